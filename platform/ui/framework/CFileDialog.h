// CFileDialog: the framework's open and save dialogs.
//
// On Linux: the dialog is run by the user-interface backend (on screen the
// desktop's file chooser; headless the answer a test queued, see
// platform/ui/backend/HeadlessBackend.h). The filter is MFC's
// "name|patterns|name|patterns||" string, patterns separated by ';'. With a
// default extension (with or without a leading "*." or "."), a chosen name
// that has none gets it, as Windows does. OFN_OVERWRITEPROMPT asks before a
// save dialog takes an existing file (on screen; headless nobody is asked).
// The dialog is modal to its owner's top-level window as a message box is
// (MessageBox.h).
// Where it differs from MFC: there is no m_ofn record and no multiple
// selection; DoModal returns IDOK or IDCANCEL only.
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/framework/CWnd.h"
#include "platform/windows/Dialogs.h"

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_EXPLORER 0x00080000u

class CFileDialog {
 public:
  explicit CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr, LPCWSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr,
                       CWnd* parent = nullptr, DWORD size = 0, BOOL vistaStyle = TRUE);
  virtual ~CFileDialog() = default;

  // IDOK with the chosen path kept, IDCANCEL when the person cancelled.
  virtual INT_PTR DoModal();

  // The chosen file's full path, its name, and its extension (without the dot).
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;

 private:
  bool open_;
  CString defaultExtension_;
  CString fileName_;
  DWORD flags_;
  CString filter_;
  CWnd* parent_;
  CString path_;
};
