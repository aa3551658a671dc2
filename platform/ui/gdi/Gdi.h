// GDI: device contexts, brushes, pens, fonts, text, bitmaps and blits, drawn
// with cairo and Pango into image surfaces.
//
// On Linux: every surface is a 32-bit image in memory (cairo ARGB32); nothing
// here talks to a display. A DC draws into a surface of its own (a "screen"
// DC from platform::gdi::CreateSurfaceDc), into the bitmap selected into a
// memory DC, or into a window's surface (below). Any DC's surface can be
// written as a PNG file (SaveDcToPng, SaveWindowToPng).
//
// Windows: the layer installs itself as the window core's painter
// (platform/windows/Painter.h) before main. Each top-level window has one
// surface the size of its window rectangle, kept while the window lives;
// BeginPaint, GetDC and GetWindowDC give DCs on it at the window's offset,
// clipped to the window and its ancestors' client areas, and kept off its
// visible children with WS_CLIPCHILDREN and its visible siblings above it
// with WS_CLIPSIBLINGS (GetClipBox still gives the bounding rectangle). What
// a window has not painted shows COLOR_BTNFACE. The window core sends no WM_NCPAINT:
// SaveWindowToPng draws a top-level window's frame and caption itself.
//
// Text is deterministic: one font, DejaVu Sans (Debian's fonts-dejavu-core),
// stands in for every face name ("MS Shell Dlg", "Tahoma", "Sans Serif", ...),
// read through a fontconfig configuration of our own that never looks at the
// machine's fonts or settings; hinting, antialiasing and metric rounding are
// fixed, so text extents and DrawTextW layouts are whole pixels and the same
// on every machine. Weights pick the nearest face the font has: below 600
// the regular face, 600 (semibold) and above the bold one. DejaVu Sans is
// larger than the Windows dialog font at one size, so sizes are scaled to
// give "MS Shell Dlg" 8 that font's metrics (Metrics.h).
//
// Where it differs from Windows:
// - Mapping modes, world transforms, regions and palettes do not exist; the
//   clip area of a DC is one rectangle (less the windows a window DC keeps
//   off). Logical and device coordinates are the same.
// - GDI objects are process-wide, as on Windows; every call takes one lock,
//   so any thread may draw, but two threads must not share one DC at a time.
// - Handles of deleted objects are never reused: a stale handle fails.
// - Deleting a brush, pen, font or bitmap that a DC has selected fails
//   (FALSE), as on Windows; stock objects cannot be deleted (TRUE, nothing
//   happens).
// - A bitmap's pixels are stored as 32-bit colour whatever its depth; a
//   1-bit bitmap holds only black and white, and blits between 1-bit and
//   colour bitmaps convert with the text and background colours as Windows
//   does. Device-independent bitmaps (CreateDIBSection) do not exist.
// - Lines are drawn only with solid, dashed and dotted pens; shapes other
//   than rectangles (ellipses, polygons, arcs) do not exist.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/core/LastError.h"
#include "platform/core/WinTypes.h"
#include "platform/files/Resources.h"
#include "platform/windows/Windows.h"

// HDC, HFONT, HBRUSH and the rectangle pointers come from Windows.h.
using HGDIOBJ = void*;
struct HPEN__;
using HPEN = HPEN__*;
using LPSIZE = SIZE*;

#define CLR_INVALID 0xFFFFFFFFu
#define GetRValue(c) (static_cast<BYTE>((c) & 0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))

// --- Records --------------------------------------------------------------

#define LF_FACESIZE 32

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
using LPLOGFONTW = LOGFONTW*;
static_assert(sizeof(LOGFONTW) == 92);

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
using LPTEXTMETRICW = TEXTMETRICW*;
static_assert(sizeof(TEXTMETRICW) == 60);

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};

struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
};

// Font weights.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define VARIABLE_PITCH 2
#define FF_SWISS 0x20
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04

// --- Stock objects and system colours -------------------------------------

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// A stock object (above); NULL for any other index. Stock objects live for
// the process; DeleteObject on them does nothing. SYSTEM_FONT and
// DEFAULT_GUI_FONT are the dialog font (Metrics.h).
HGDIOBJ GetStockObject(int index);


// --- Device contexts --------------------------------------------------------

// A memory DC with a 1 x 1 monochrome bitmap selected; `compatible` may be
// NULL (the screen) or any DC. NULL with ERROR_INVALID_HANDLE for a dead DC.
HDC CreateCompatibleDC(HDC compatible);
// Deletes a DC made by CreateCompatibleDC or CreateSurfaceDc; the objects
// selected into it become free. FALSE with ERROR_INVALID_HANDLE for another
// handle. Window DCs go back through ReleaseDC instead.
BOOL DeleteDC(HDC dc);

// Pushes the DC's state (selected objects, colours, modes, brush origin,
// current position, clip rectangle) and returns its level (1 and up); 0 for
// a dead DC.
int SaveDC(HDC dc);
// Pops back to level `saved` (a negative value counts back from the top);
// FALSE for a level that is not on the stack.
BOOL RestoreDC(HDC dc, int saved);

// Selects a brush, pen, font or bitmap (memory DCs only; a bitmap selected
// elsewhere fails) and returns the one it replaces; NULL with
// ERROR_INVALID_HANDLE for a dead DC or object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees a brush, pen, font or bitmap (see the top for the cases that fail).
BOOL DeleteObject(HGDIOBJ object);
// Copies the object's description: LOGBRUSH, LOGPEN, LOGFONTW or BITMAP
// (bmBits is NULL). A null buffer returns the size needed; a buffer too
// small for the record returns 0; a dead handle 0 with ERROR_INVALID_HANDLE.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
#define GetObject GetObjectW

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10
// The object of that type selected into the DC; NULL for other types.
HGDIOBJ GetCurrentObject(HDC dc, UINT type);

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define LOGPIXELSX 88
#define LOGPIXELSY 90
// HORZRES and VERTRES: the screen (Metrics.h) for a screen or window DC, the
// selected bitmap for a memory DC. BITSPIXEL 32 (1 for a memory DC holding a
// monochrome bitmap), PLANES 1, NUMCOLORS -1, LOGPIXELSX/Y 96; 0 otherwise.
int GetDeviceCaps(HDC dc, int index);

#define TRANSPARENT 1
#define OPAQUE 2
// Each returns the previous value; CLR_INVALID (colours) or 0 (mode) for a
// dead DC or a mode that is neither TRANSPARENT nor OPAQUE.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

// The brush origin, in device coordinates of the DC: pattern brushes repeat
// from it. The old origin goes to *previous when given.
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetBrushOrgEx(HDC dc, LPPOINT origin);

// The clip rectangle in the DC's coordinates (the DC's whole area unless
// narrowed); SIMPLEREGION, NULLREGION when it is empty, 0 for a dead DC.
#define NULLREGION 1
#define SIMPLEREGION 2
int GetClipBox(HDC dc, LPRECT rect);
// Narrows the clip rectangle; returns SIMPLEREGION, NULLREGION when nothing
// is left, 0 for a dead DC.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);

// --- Brushes and pens -------------------------------------------------------

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_PATTERN 3

HBRUSH CreateSolidBrush(COLORREF color);
// A brush that repeats the bitmap (copied: the bitmap may be deleted after).
// NULL with ERROR_INVALID_HANDLE for a dead bitmap.
HBRUSH CreatePatternBrush(HBITMAP bitmap);

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5
// Width 0 draws one pixel wide. PS_DASH and PS_DOT draw one pixel wide.
// NULL with ERROR_INVALID_PARAMETER for another style.
HPEN CreatePen(int style, int width, COLORREF color);

// --- Fonts and text ---------------------------------------------------------

// A font from the description (see the top for faces and weights). Height:
// negative is the character height (em size) in pixels, drawn at 10/11 of it
// (Metrics.h), positive the cell height (ascent plus descent), 0 the dialog
// font's. Width, escapement and
// orientation are ignored. NULL with ERROR_INVALID_PARAMETER for a null
// pointer.
HFONT CreateFontIndirectW(const LOGFONTW* font);

// Metrics of the selected font. tmAveCharWidth is the Windows dialog average
// ((extent of "A".."Z" "a".."z" / 26 + 1) / 2).
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
// Width and height of one line of text in the selected font (no prefix or
// tab handling); cy is tmHeight.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);

// Draws one line at (x, y) (its top-left corner): in OPAQUE mode the text's
// box is first filled with the background colour.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

// The fonts and sizes of the windows' frames (SystemParametersInfoW with
// SPI_GETNONCLIENTMETRICS). The caption font is the one the frame's title
// is drawn in (SaveWindowToPng): the dialog font at FW_BOLD; the small
// caption, menu, status and message fonts are the dialog font. Sizes are
// those of GetSystemMetrics. cbSize must be 500 (the older record, without
// iPaddedBorderWidth) or sizeof(NONCLIENTMETRICSW).
struct NONCLIENTMETRICSW {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  int iPaddedBorderWidth;
};
static_assert(sizeof(NONCLIENTMETRICSW) == 504);
#define SPI_GETNONCLIENTMETRICS 0x0029u
#define SPI_GETWORKAREA 0x0030u
// SPI_GETNONCLIENTMETRICS (param: the record's size, data: the record) and
// SPI_GETWORKAREA (data: a RECT, param unused; the desktop's work area, see
// platform/windows/WorkArea.h); FALSE with ERROR_INVALID_PARAMETER for a
// wrong size, a null record or another action, the record left as it was.
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni);

#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_NOCLIP 0x00000100u
#define DT_CALCRECT 0x00000400u
#define DT_NOPREFIX 0x00000800u
#define DT_EDITCONTROL 0x00002000u
#define DT_END_ELLIPSIS 0x00008000u
#define DT_HIDEPREFIX 0x00100000u

// Formats text into *rect with the selected font and colours. Lines end at
// "\r\n", "\n" or "\r" unless DT_SINGLELINE (which shows them as they are).
// DT_WORDBREAK breaks lines between words at the rectangle's width; a word
// wider than the rectangle stays whole and sticks out (DT_EDITCONTROL breaks
// it between characters instead). "&" underlines the character after it and
// "&&" shows one "&", unless DT_NOPREFIX; DT_HIDEPREFIX removes the marks
// without underlining. DT_END_ELLIPSIS ends each line that does not fit with
// "...". DT_VCENTER and DT_BOTTOM apply to DT_SINGLELINE only. Text is clipped
// to the rectangle unless DT_NOCLIP. Lines are tmHeight apart. In OPAQUE
// mode each line's box is first filled with the background colour.
// DT_CALCRECT draws nothing: it sets rect->right to left + the widest line
// and rect->bottom to top + the lines' height (with DT_WORDBREAK the lines are
// broken at the given width first).
// Returns the text's height, or with DT_VCENTER/DT_BOTTOM the offset from
// rect->top to the bottom of the text; 0 for empty text (DT_CALCRECT then
// empties the rectangle), a dead DC or null text or rect.
// count -1 means a terminated string.
int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format);

// --- Filling and lines ------------------------------------------------------

// Fills [left, right) x [top, bottom) with the brush (a system colour index
// + 1 also names a brush, as on Windows). FALSE for a dead DC or brush.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// A one-pixel frame along the inside of the rectangle.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Frame with the selected pen, inside filled with the selected brush; the
// frame's right and bottom edges are at right - 1 and bottom - 1.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// The current position; the old one goes to *previous.
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
// A line with the selected pen from the current position up to (not
// including) (x, y), which becomes the current position.
BOOL LineTo(HDC dc, int x, int y);

// One pixel (CLR_INVALID outside the DC's surface or clip rectangle).
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// --- Edges and frame controls ----------------------------------------------

#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_DIAGONAL 0x0010
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

// A 3-D edge of one-pixel rings along the sides in `flags`, outer ring on
// the rectangle's edge: raised outer 3DLIGHT/3DDKSHADOW, raised inner
// BTNHIGHLIGHT/BTNSHADOW, sunken outer BTNSHADOW/BTNHIGHLIGHT, sunken inner
// 3DDKSHADOW/3DLIGHT (top-left/bottom-right); BF_SOFT swaps the top-left
// colours of the two rings, BF_FLAT and BF_MONO draw plain frames.
// BF_MIDDLE fills the inside with BTNFACE (WINDOW with BF_MONO); BF_ADJUST
// leaves the inside in *rect. Diagonal edges do not exist here
// (ERROR_INVALID_PARAMETER).
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);

#define DFC_BUTTON 4
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_FLAT 0x4000
#define DFCS_MONO 0x8000
// DFC_BUTTON frames only (other types: FALSE, ERROR_INVALID_PARAMETER):
// a push button (raised soft edge on BTNFACE; pushed or checked: a dark
// frame around a flat shadow), a check box or radio button glyph in the
// largest square at the rectangle's left, vertically centred (sunken, WINDOW
// inside, BTNFACE when inactive or pushed; the mark or dot in WINDOWTEXT,
// BTNSHADOW when inactive; a checked 3-state box is greyed).
BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state);

// Inverts every other pixel of the rectangle's one-pixel frame (so drawing
// it twice takes it away).
BOOL DrawFocusRect(HDC dc, const RECT* rect);

// --- Bitmaps ----------------------------------------------------------------

// A bitmap of the DC's depth (32 bits; 1 bit for a memory DC holding a
// monochrome bitmap), black. NULL with ERROR_INVALID_PARAMETER for a size
// below 1 or above 16384 on a side, ERROR_INVALID_HANDLE for a dead DC.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

// A bitmap from bits in the device-dependent layout: 1 bit per pixel (rows
// padded to 16 bits, the high bit first, 1 white), or 32 (B, G, R and an
// unused byte). Null bits give a black bitmap. NULL with
// ERROR_INVALID_PARAMETER for other depths, planes other than 1 or a size
// outside 1..16384.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

// --- Blits --------------------------------------------------------------------

// Raster operations (the Windows ternary codes; any code works, these are
// the named ones).
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Combines a source rectangle, the destination's brush and the destination
// by the raster operation. Source pixels outside the source's surface leave
// the destination as it is. Between a monochrome and a colour bitmap the
// pixels convert as Windows converts them: monochrome black becomes the
// destination's text colour and white its background colour; a colour pixel
// becomes white where it equals the source's background colour, else black.
// A blit inside one surface reads the source before writing.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
// As BitBlt, scaling the source rectangle to the destination's (nearest
// pixel); a negative width or height mirrors.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh, DWORD rop);
// Copies (and scales) leaving out the source pixels of colour `transparent`.
// Negative sizes: FALSE, ERROR_INVALID_PARAMETER.
BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                    UINT transparent);
// A raster operation of brush and destination only (PATCOPY, PATINVERT,
// DSTINVERT, BLACKNESS, WHITENESS, ...); one that needs a source: FALSE.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);

// --- Icons and images from files and resources --------------------------------

#ifndef IMAGE_BITMAP
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#endif
#define LR_DEFAULTCOLOR 0x00000000u
#define LR_LOADFROMFILE 0x00000010u
#define LR_LOADTRANSPARENT 0x00000020u
#define LR_DEFAULTSIZE 0x00000040u
#define LR_CREATEDIBSECTION 0x00002000u
#define LR_SHARED 0x00008000u
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_ERROR IDI_HAND
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_INFORMATION IDI_ASTERISK
#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
#define DI_NORMAL 0x0003u
#define DI_DEFAULTSIZE 0x0008u

// A bitmap (IMAGE_BITMAP) or icon (IMAGE_ICON) from the module's resources
// (null module: the program; see platform/files/Resources.h) or, with
// LR_LOADFROMFILE, from the file `name`. A BITMAP resource holds a BMP file
// (or a bare DIB), an ICON resource a whole ICO file with all its sizes
// (ImageReaders.h says which BMP and ICO forms are read). A bitmap keeps
// its size unless cx or cy asks for another; an icon takes the image that
// best fits cx x cy (0 with LR_DEFAULTSIZE: 32; 0 without it: the first
// image's size), scaled to that size. LR_SHARED gives the same handle for
// the same module, name, kind and size, kept for the process (deleting it
// does nothing); LR_CREATEDIBSECTION and LR_LOADTRANSPARENT change nothing.
// NULL with the resource lookup's error, ERROR_FILE_NOT_FOUND for a missing
// file, ERROR_INVALID_DATA for damaged data, ERROR_INVALID_PARAMETER for
// cursors and other kinds.
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
// An icon of the module at 32 x 32, shared. With a null module and an IDI_
// id: a system icon of ours (application, error, question, warning,
// information), drawn at 32 x 32.
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
// LoadImageW of a bitmap at its own size.
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
// FALSE with ERROR_INVALID_HANDLE for a handle that is not a live icon;
// shared and system icons stay.
BOOL DestroyIcon(HICON icon);
// Draws the icon scaled to cx x cy (0: its own size, or 32 with
// DI_DEFAULTSIZE). DI_NORMAL blends it by its mask; DI_IMAGE copies the
// image without the mask (hidden pixels black); DI_MASK draws the mask
// (black where the icon shows, white elsewhere). A background brush fills
// the rectangle first. `step` (animated cursors) is ignored.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);
// DrawIconEx at 32 x 32.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

namespace platform::gdi {

// A DC over an image surface of its own, as a screen or a window's backing
// store would be: width x height pixels, filled white. Delete it with
// DeleteDC. NULL with ERROR_INVALID_PARAMETER for a size below 1 or above
// 16384.
HDC CreateSurfaceDc(int width, int height);

// Writes what the DC's area shows (the surface DC, the bitmap of a memory
// DC, the window of a window DC) as a PNG file. FALSE with the Windows error
// when the file cannot be written or the DC has no surface.
BOOL SaveDcToPng(HDC dc, const std::filesystem::path& file);

// Paints what the window and its children have pending (RedrawWindow with
// RDW_UPDATENOW | RDW_ALLCHILDREN, on the calling thread, which must own
// them), draws the frame of a top-level window (BTNFACE inside a raised
// edge; with WS_CAPTION the caption bar in ACTIVECAPTION and the title in
// the bold dialog font), then writes the window rectangle as a PNG file
// (for a child, its rectangle as its top-level window shows it). FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a dead window, else as SaveDcToPng.
BOOL SaveWindowToPng(HWND window, const std::filesystem::path& file);

// What a top-level window shows, prepared as SaveWindowToPng prepares it
// (pending paint done, frame drawn): `use` gets its pixels (cairo ARGB32,
// premultiplied, native byte order, `stride` bytes a row) while the drawing
// layer is locked; it must not call back into it. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a dead window or a child.
BOOL UseWindowPixels(HWND window,
                     const std::function<void(const unsigned char* pixels, int width, int height, int stride)>& use);

}  // namespace platform::gdi
