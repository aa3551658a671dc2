// Image lists: rows of equal-sized images for toolbars and list views,
// drawn with their masks.
//
// On Linux: an image list keeps each image as a 32-bit image whose alpha is
// its mask, on the drawing layer's surfaces; handles are GDI objects (not
// kernel handles). Only what the programs use exists: creating, adding
// bitmaps with a mask bitmap or a mask colour, adding icons, drawing,
// counting and destroying.
#pragma once

#include "platform/ui/gdi/Gdi.h"

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

#define ILC_MASK 0x00000001u
#define ILC_COLOR 0x00000000u
#define ILC_COLOR4 0x00000004u
#define ILC_COLOR8 0x00000008u
#define ILC_COLOR16 0x00000010u
#define ILC_COLOR24 0x00000018u
#define ILC_COLOR32 0x00000020u
#define ILD_NORMAL 0x00000000u
#define ILD_TRANSPARENT 0x00000001u
#define ILD_MASK 0x00000010u

// An empty list of cx x cy images; the colour depth flags are accepted and
// every image is kept in 32 bits. `initial` and `grow` only reserve room.
// NULL with ERROR_INVALID_PARAMETER for sizes outside 1..16384.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Adds the images of a bitmap cut into cx-wide pieces, left to right (a
// remainder narrower than cx is dropped). With ILC_MASK a monochrome mask
// bitmap's white pixels are transparent (no mask: all opaque); a 32-bit
// bitmap with alpha keeps it. Returns the index of the first new image, or
// -1 (ERROR_INVALID_HANDLE) for a dead list or bitmap.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As ImageList_Add, the pixels of colour `mask` transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// Replaces image `index` with the icon (scaled to the list's size), or adds
// it for index -1; returns its index, -1 for a bad index or handle.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
#define ImageList_AddIcon(list, icon) ImageList_ReplaceIcon(list, -1, icon)
// Draws image `index` at (x, y): ILD_NORMAL and ILD_TRANSPARENT blend it by
// its mask, ILD_MASK draws the mask (black opaque, white transparent).
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
