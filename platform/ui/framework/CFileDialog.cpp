/*
 * Runs a file chooser and keeps the chosen path. DoModal turns the constructor's settings into a
 * request, has the current backend show it, and stores the result in path_, from which the getters
 * derive the name and extension. After a cancel, path_ keeps its former value.
 */
#include "platform/ui/framework/CFileDialog.h"

#include <string>

#include "platform/ui/backend/Backend.h"
#include "platform/ui/framework/internal/OwnedBox.h"
#include "platform/windows/ModalLoop.h"

namespace {

// Maps null to an empty string, since building a string from a null pointer is undefined.
std::u16string Of(LPCWSTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// Where the last path component starts.
std::size_t NameStart(const std::u16string& path) {
  // Without a slash the whole path is the name.
  std::size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? 0 : slash + 1;
}

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension, LPCWSTR fileName, DWORD flags, LPCWSTR filter,
                         CWnd* parent, DWORD /*size*/, BOOL /*vistaStyle*/)
    : open_(openFileDialog != FALSE),
      defaultExtension_(Of(defaultExtension).c_str()),
      fileName_(Of(fileName).c_str()),
      flags_(flags),
      filter_(Of(filter).c_str()),
      parent_(parent) {}

INT_PTR CFileDialog::DoModal() {
  CWnd* owner = parent_ != nullptr ? parent_ : AfxGetMainWnd();
  platform::ui::FileDialogRequest request;
  request.owner = owner != nullptr && ::IsWindow(owner->m_hWnd) ? owner->m_hWnd : nullptr;
  request.save = !open_;
  request.filter = filter_.GetString();
  std::u16string extension = defaultExtension_.GetString();
  // "*.txt", ".txt" and "txt" all become "txt", because the dot is added again below.
  if (extension.rfind(u"*.", 0) == 0)
    extension.erase(0, 2);
  else if (extension.rfind(u".", 0) == 0)
    extension.erase(0, 1);
  request.defaultExtension = extension;
  request.initialName = fileName_.GetString();
  request.flags = flags_;

  std::u16string path;
  bool chosen = false;
  {
    platform::ui::detail::OwnedBox box(request.owner);
    request.owner = box.Owner();
    platform::windows::ModalLoop loop;
    if (!loop.Ended()) chosen = platform::ui::CurrentBackend().FileDialog(request, path);
    // A choice made while the loop was ended counts as a cancel.
    if (loop.Ended()) chosen = false;
  }
  if (!chosen || path.empty()) return IDCANCEL;
  // Looks for a dot in the name alone: with "txt", "/a.b/notes" becomes "/a.b/notes.txt", while
  // "notes.md" stays.
  if (!extension.empty() && path.find(u'.', NameStart(path)) == std::u16string::npos) path += u"." + extension;
  path_ = path.c_str();
  return IDOK;
}

CString CFileDialog::GetPathName() const { return path_; }

CString CFileDialog::GetFileName() const {
  std::u16string path = path_.GetString();
  return CString(path.substr(NameStart(path)).c_str());
}

CString CFileDialog::GetFileExt() const {
  std::u16string name = GetFileName().GetString();
  // The last dot decides: "a.tar.gz" gives "gz", without the dot.
  std::size_t dot = name.find_last_of(u'.');
  return dot == std::u16string::npos ? CString() : CString(name.substr(dot + 1).c_str());
}
