/*
 * Supplies the texts of framework exceptions and shows them. ReportError asks the virtual
 * GetErrorMessage first, so a derived class with its own text needs no other override.
 */
#include "platform/ui/framework/CException.h"

#include <algorithm>

#include "platform/ui/framework/MessageBox.h"

void CException::Delete() {
  // The object may be gone after this call, so the caller must not touch it again.
  if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPWSTR buffer, UINT maxChars, UINT* helpContext) const {
  if (helpContext != nullptr) *helpContext = 0;
  if (buffer != nullptr && maxChars > 0) buffer[0] = 0;
  return FALSE;
}

int CException::ReportError(UINT type, UINT messageId) const {
  WCHAR text[512];
  if (GetErrorMessage(text, 512)) return AfxMessageBox(text, type);
  CString fallback;
  // Also covers an id whose string cannot be loaded.
  if (messageId == 0 || !fallback.LoadString(messageId)) fallback = u"An unsupported operation was attempted.";
  return AfxMessageBox(fallback.GetString(), type);
}

BOOL CResourceException::GetErrorMessage(LPWSTR buffer, UINT maxChars, UINT* helpContext) const {
  if (helpContext != nullptr) *helpContext = 0;
  if (buffer == nullptr || maxChars == 0) return FALSE;
  static constexpr char16_t kText[] = u"A required resource was unavailable.";
  // Leaves room for the terminator: maxChars 11 copies 10 characters, "A required".
  std::size_t length = std::min<std::size_t>(maxChars - 1, sizeof(kText) / sizeof(kText[0]) - 1);
  std::copy(kText, kText + length, buffer);
  buffer[length] = 0;
  return TRUE;
}

void AfxThrowResourceException() { throw new CResourceException(); }
