// Blocks, strings and closers of the support layer.
//
// Every block handed out here comes from the process-local heap (LocalAlloc,
// fixed) and belongs to whoever received it; it goes back through XRelease
// (or XFree where the caller handles the failure). Functions that return a
// block return null with the failure as the thread's last error, and set the
// last error to 0 on success. Releasing and closing keep the caller's last
// error and log a failure.
#pragma once

#include "platform/core/WinTypes.h"

// A fixed block of `bytes` bytes.
LPVOID XAlloc(SIZE_T bytes);
// A block of `count` wide characters.
LPWSTR XAllocChars(SIZE_T count);
// A copy of `text` with its terminator; null text: ERROR_INVALID_PARAMETER.
LPWSTR XStrDup(LPCWSTR text);
// `format` (with one "%s") filled with `text`; either null: ERROR_INVALID_PARAMETER.
LPWSTR XFormatAlloc(LPCWSTR format, LPCWSTR text);
// `format` (with two "%s") filled with both texts; any null: ERROR_INVALID_PARAMETER.
LPWSTR XFormatAlloc2(LPCWSTR format, LPCWSTR first, LPCWSTR second);
// Frees a block: TRUE and last error 0 for null or success, FALSE with the
// heap's error otherwise.
BOOL XFree(LPVOID block);
// XFree, logging a failure; keeps the caller's last error.
void XRelease(LPVOID block);

// Closers: each keeps the caller's last error and logs a failure.
void XCloseHandle(HANDLE handle);
void XRegCloseKey(HKEY key);
