// Formatted text: the printf family with the rules of the Windows C runtime,
// and a wide scanner with the rules of its swscanf.
//
// On Linux: wchar_t is 32 bits, so the C library's wide functions cannot
// serve WCHAR (char16_t) text; these are our own, over char16_t, and take the
// Windows meaning of each directive:
// - In a wide format %s and %c take WCHAR text, %S and %C take 8-bit text
//   (converted through the ANSI code page); in an 8-bit format the other way
//   round. %hs/%hc are always 8-bit, %ls/%lc/%ws always wide. A null string
//   prints "(null)".
// - Integer sizes are those of Windows: plain and l are 32 bits (pass DWORD,
//   LONG, int, UINT - never a Linux long), h 16, hh 8, ll, I64 64 bits, I32 32,
//   I, z, j and t pointer-sized (64 bits). Conversions d i u o x X with flags
//   - + space 0 # (%#x writes "0x" except for zero), width and precision,
//   either of them as *. %p writes 16 upper-case hex digits, as 64-bit Windows.
// - e E f F g G a A take a double (L too: Windows' long double is a double).
// - %n is refused, as the Windows runtime refuses it by default.
// A malformed directive (unknown conversion, format ending inside a
// directive) makes the C-style calls return -1; FormatV returns the text
// formatted before it.
//
// Where Windows calls its invalid-parameter handler (which ends the program)
// - a buffer too small for swprintf_s or sprintf_s, a null buffer or format -
// these functions return -1 and, where there is a buffer, leave it empty.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/core/WinTypes.h"

// Writes at most sizeOfBuffer characters including the terminator. Returns the
// number of characters written without the terminator; -1 with an empty
// buffer when the text does not fit.
int swprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, ...);
int vswprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, va_list args);
int sprintf_s(char* buffer, std::size_t sizeOfBuffer, const char* format, ...);
int vsprintf_s(char* buffer, std::size_t sizeOfBuffer, const char* format, va_list args);

// The ISO form: writes at most count characters including the terminator;
// returns the length, or -1 when the text did not fit (the buffer then holds
// the truncated text, terminated).
int swprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);

// Writes at most count characters. Returns the length when it is below count
// (text terminated), count when the text fills the buffer exactly (NOT
// terminated), -1 when it is longer (count characters written, not terminated).
// A null buffer with count 0 asks for the length.
int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args);
int _snprintf(char* buffer, std::size_t count, const char* format, ...);
int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args);

// The number of characters the text needs, without the terminator; -1 for a
// malformed format.
int _scwprintf(const WCHAR* format, ...);
int _vscwprintf(const WCHAR* format, va_list args);
int _scprintf(const char* format, ...);
int _vscprintf(const char* format, va_list args);

// Writes at most 1024 characters including the terminator, as Windows does;
// returns the number written without the terminator (-1 for a malformed
// format). The buffer must hold the text or 1024 characters.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);

// Reads fields from input as format says and stores them through the
// arguments. Returns the number of fields stored, or EOF (-1) when the input
// ends before the first conversion. Directives: white space (any amount of
// input white space, none included); other characters match themselves;
// %d %i %u %o %x %X with the sizes above (numbers skip leading white space,
// take a sign, %x and %i an optional 0x, %i a leading 0 for octal; a value
// too large wraps, as on Windows); %s (skips white space, reads up to the
// next), %c (width characters, default 1, no skipping), %[set] and %[^set]
// (ranges a-z allowed), each into WCHAR text or, with S, C, h, into 8-bit text
// through the ANSI code page; %n stores the characters read so far (not
// counted); * reads a field without storing it; a width limits every field.
// Strings are stored with a terminator (not %c) and without a size check, as
// swscanf does. An unknown conversion ends the scan.
int swscanf(const WCHAR* input, const WCHAR* format, ...);

namespace platform {

// The formatted text (see above for a malformed format).
std::u16string FormatV(const WCHAR* format, va_list args);
std::u16string Format(const WCHAR* format, ...);
std::string FormatV(const char* format, va_list args);

// swscanf with a va_list.
int ScanV(const WCHAR* input, const WCHAR* format, va_list args);

}  // namespace platform
