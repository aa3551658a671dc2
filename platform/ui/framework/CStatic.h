// CStatic: the framework's object for a static control (see CButton.h).
#pragma once

#include "platform/ui/controls/Static.h"
#include "platform/ui/framework/CWnd.h"

class CStatic : public CWnd {
 public:
  BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  // Each returns the image that was shown before.
  HICON SetIcon(HICON icon);
  HICON GetIcon() const;
  HBITMAP SetBitmap(HBITMAP bitmap);
  HBITMAP GetBitmap() const;
};
