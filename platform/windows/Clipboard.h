// The clipboard and the global memory blocks it holds.
//
// On Linux: the clipboard is this process's own (an in-process model), and
// the desktop's for Unicode text where a backend that shows windows on a
// desktop connects it (SetDesktopClipboard): on the thread that connected it
// (the user-interface thread), CF_UNICODETEXT that SetClipboardData stores
// goes to the desktop's clipboard at once, and OpenClipboard takes in the
// desktop's text when another program put different text there (the
// clipboard then holds that text alone, as CF_UNICODETEXT, with no owner).
// On other threads, and for other formats, it stays the process's own.
// EmptyClipboard does not empty the desktop's clipboard. One thread at a
// time has it open; the data of each format is a global memory block that
// belongs to the clipboard once SetClipboardData took it. CF_UNICODETEXT is
// UTF-16 with a terminator; CF_TEXT is not made from it (nor the other way
// round).
//
// Global memory blocks: GlobalAlloc gives a handle that GlobalLock turns
// into a pointer; blocks never move, so the lock count only counts.
#pragma once

#include "platform/windows/Windows.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_UNICODETEXT 13

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// A block of `bytes` bytes (zeroed with GMEM_ZEROINIT); NULL with
// ERROR_NOT_ENOUGH_MEMORY. Unknown flags: NULL, ERROR_INVALID_PARAMETER.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's memory; NULL with ERROR_INVALID_HANDLE for a handle that is not
// a live block.
LPVOID GlobalLock(HGLOBAL block);
// FALSE once the lock count is back to 0 (last error NO_ERROR then).
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
// NULL on success; the handle back (ERROR_INVALID_HANDLE) when it is not a
// live block.
HGLOBAL GlobalFree(HGLOBAL block);

// FALSE with ERROR_ACCESS_DENIED while another thread has it open.
BOOL OpenClipboard(HWND owner);
// FALSE with ERROR_CLIPBOARD_NOT_OPEN when this thread does not have it open.
BOOL CloseClipboard();
// Frees every format's block; the clipboard's owner becomes the window that
// opened it. Needs the clipboard open.
BOOL EmptyClipboard();
// Stores `data` for `format` (replacing and freeing an older block) and takes
// ownership of it. Needs the clipboard open; NULL data is refused
// (ERROR_INVALID_PARAMETER: delayed rendering does not exist here).
HANDLE SetClipboardData(UINT format, HANDLE data);
// The block of `format` (the clipboard's; do not free it), NULL when there is
// none. Needs the clipboard open.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
HWND GetClipboardOwner();

#include <string>

namespace platform::windows {

// The desktop's clipboard for text, as a backend reaches it.
class DesktopClipboard {
 public:
  virtual ~DesktopClipboard() = default;
  // Puts `text` on the desktop's clipboard: other programs paste it.
  virtual void SetText(const std::u16string& text) = 0;
  // The desktop's text; false when it holds none.
  virtual bool GetText(std::u16string& text) = 0;
};

// Connects the desktop's clipboard (null disconnects) for the calling thread
// and returns the one connected before. The caller keeps ownership.
DesktopClipboard* SetDesktopClipboard(DesktopClipboard* desktop);

}  // namespace platform::windows
