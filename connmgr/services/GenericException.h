// The exception that user-interface and service code throws for a failure
// that no caller can handle (a brush that cannot be made, a missing built-in
// string). Nothing in the program catches it below the framework's message
// handling, which ends the message in which it was thrown.
#pragma once

#include <exception>

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

class CGenericException : public std::exception {
 public:
  CGenericException(DWORD code, LPCWSTR text, LPCWSTR source, int line)
      : code_(code), text_(text), source_(source), line_(line) {}

  DWORD GetCode() const { return code_; }
  const CString& GetText() const { return text_; }
  const CString& GetSource() const { return source_; }
  int GetLine() const { return line_; }
  const char* what() const noexcept override { return "CGenericException"; }

 private:
  DWORD code_;
  CString text_;
  CString source_;
  int line_;
};

// Logs "Dv: AfxThrowGenericException: 0x%x %s %s %d" (a null text or source as
// "-") at severity 3, then throws a CGenericException with the same values.
[[noreturn]] void AfxThrowGenericException(DWORD code, LPCWSTR text, LPCWSTR source, int line);
