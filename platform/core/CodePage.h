// Code pages: MultiByteToWideChar, WideCharToMultiByte and their queries.
//
// On Linux: the code pages are
// - 1252 (Western European), from its table: 0x00-0x7F and 0xA0-0xFF are the
//   Unicode characters of the same value; 0x80-0x9F hold the Windows
//   typography characters (euro sign, quotes, dashes, ...). The five bytes the
//   table leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
//   control characters of the same value and back, as Windows maps them, so
//   every byte string survives a round trip.
// - CP_ACP, CP_THREAD_ACP and CP_OEMCP: all three stand for 1252 here. Windows
//   takes them from the system locale (an English system has ANSI 1252 and OEM
//   437); we have one Western code page for both so that text the OEM calls
//   write (adapter credentials, device property strings) reads back the same
//   through the ANSI calls.
// - CP_UTF8 (65001): UTF-8 with surrogate pairs for characters above U+FFFF.
//   Invalid input (stray continuation bytes, overlong forms, encoded
//   surrogates, values above U+10FFFF, truncated sequences) becomes U+FFFD per
//   maximal invalid subpart, or fails with ERROR_NO_UNICODE_TRANSLATION under
//   MB_ERR_INVALID_CHARS. An unpaired surrogate written as UTF-8 becomes
//   U+FFFD, or fails under WC_ERR_INVALID_CHARS.
// - 949 (Korean, Unified Hangul Code) through the C library's iconv ("CP949");
//   IsValidCodePage(949) is FALSE where the system lacks that converter. An
//   invalid or truncated double-byte sequence becomes U+FFFD (Windows puts
//   the code page's own default character there).
// - 932 (Japanese, Shift JIS) the same way through "CP932"; bytes 0xA1-0xDF
//   are single-byte half-width katakana, 0x81-0x9F and 0xE0-0xFC lead bytes.
//
// Rules shared by every code page, as on Windows: a length of -1 converts up
// to and including the terminator; an output size of 0 asks for the size
// needed; an output that is too small receives what fits and the call fails
// with ERROR_INSUFFICIENT_BUFFER; a zero or invalid input length, a null
// input, a negative output size or an output overlapping the input fail with
// ERROR_INVALID_PARAMETER; an unknown code page fails with
// ERROR_INVALID_PARAMETER.
//
// Where we differ: WideCharToMultiByte never maps a character "best fit" to a
// similar one (Windows turns U+0100 into 'A' unless WC_NO_BEST_FIT_CHARS is
// given); every character the code page lacks becomes the default character
// and sets the used-default flag, with or without WC_NO_BEST_FIT_CHARS.
// MB_COMPOSITE, MB_USEGLYPHCHARS and WC_COMPOSITECHECK are not offered and
// fail with ERROR_INVALID_FLAGS.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/WinTypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Converts cbMultiByte bytes (-1: up to and including the terminator) of
// lpMultiByteStr in the code page to UTF-16. Flags: MB_PRECOMPOSED (no effect,
// every code page here yields precomposed characters) and
// MB_ERR_INVALID_CHARS; for CP_UTF8 only MB_ERR_INVALID_CHARS. Returns the
// number of characters written, or with cchWideChar 0 the number needed;
// 0 with the last error on failure.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);

// Converts cchWideChar characters (-1: up to and including the terminator) to
// the code page. Flags: WC_NO_BEST_FIT_CHARS (see above), and for CP_UTF8 only
// WC_ERR_INVALID_CHARS. lpDefaultChar (null: "?") replaces a character the code
// page lacks, and *lpUsedDefaultChar (when given) tells whether that happened;
// both must be null for CP_UTF8 (ERROR_INVALID_PARAMETER). Returns the number
// of bytes written, or with cbMultiByte 0 the number needed; 0 with the last
// error on failure.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);

// TRUE for the code pages listed above (949 only where iconv has it).
BOOL IsValidCodePage(UINT CodePage);

// The ANSI and OEM code pages: both 1252.
UINT GetACP();
UINT GetOEMCP();

namespace platform {

// Whole-string conversions through the ANSI code page, for the layer's own
// use (CString's narrow constructor, %S in the formatter). Characters the code
// page lacks become '?'.
std::u16string WideFromAnsi(std::string_view text);
std::string AnsiFromWide(std::u16string_view text);

}  // namespace platform
