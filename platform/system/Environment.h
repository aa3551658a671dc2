// The process environment: GetEnvironmentVariableW, SetEnvironmentVariableW.
//
// On Linux: the C library's environment, names and values converted between
// UTF-16 and UTF-8. Names are compared as Linux compares them (case matters).
// Changing the environment is not safe while other threads read it; the
// programs do it only at start-up and tests only on their own thread.
#pragma once

#include "platform/core/WinTypes.h"

// Copies the value with a terminator and returns its length; when the buffer
// is too small returns the size needed with the terminator, buffer untouched.
// Missing: 0, ERROR_ENVVAR_NOT_FOUND.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// Sets the variable; a null value removes it. A name that is empty or holds
// '=': FALSE, ERROR_INVALID_PARAMETER.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
