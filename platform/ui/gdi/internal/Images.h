// Icons and image surfaces shared by the image, icon and image-list code.
#pragma once

#include "platform/ui/gdi/ImageReaders.h"
#include "platform/ui/gdi/internal/Objects.h"

namespace platform::gdi::detail {

struct Icon : Object {
  Kind kind() const override { return Kind::Icon; }
  SurfaceRef surface;  // premultiplied ARGB32: alpha is the mask
  int width = 0;
  int height = 0;
};

// A surface of a decoded image (alpha premultiplied as cairo keeps it).
SurfaceRef SurfaceFromImage(const DecodedImage& image);
// The surface scaled to width x height (smoothly); a new reference to the
// same surface when the size is already right.
SurfaceRef ScaleSurface(cairo_surface_t* source, int width, int height);
// A new icon handle owning the surface.
HICON NewIcon(SurfaceRef surface);

}  // namespace platform::gdi::detail
