// CException and the framework's exceptions, as MFC code throws and catches
// them: by pointer (`throw new ...` through the AfxThrow... functions, `catch
// (CException* e)`, then e->Delete()).
//
// On Linux: the same; Delete frees an exception made on the heap by the
// framework (m_bAutoDelete) and does nothing for one that is not.
// GetErrorMessage gives the text that ReportError shows in a message box.
#pragma once

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

class CException {
 public:
  explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
  virtual ~CException() = default;
  CException(const CException&) = delete;
  CException& operator=(const CException&) = delete;

  // Frees the exception when the framework made it on the heap.
  void Delete();

  // Copies the exception's text (cut to maxChars - 1, terminated) and, when
  // helpContext is given, sets it to 0. FALSE when the exception has no text.
  virtual BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars, UINT* helpContext = nullptr) const;

  // Shows the text in a message box (AfxMessageBox) with `type`; when the
  // exception has no text, string messageId of the current resource module,
  // or "An unsupported operation was attempted." without one. Returns the box's
  // answer.
  virtual int ReportError(UINT type = 0x30 /* MB_ICONEXCLAMATION */, UINT messageId = 0) const;

  BOOL m_bAutoDelete;
};

// A resource (string, dialog, menu, bitmap, icon) could not be found or loaded.
class CResourceException : public CException {
 public:
  using CException::CException;
  BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars, UINT* helpContext = nullptr) const override;
};

// Throws a new CResourceException (auto-deleted).
[[noreturn]] void AfxThrowResourceException();
