// The open and save dialogs through the backend: what the backend is asked,
// the default extension added only to a name that has none, and a cancel.
#include <gtest/gtest.h>

#include <optional>
#include <cctype>
#include <string>

#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/framework/CFileDialog.h"
#include "platform/ui/framework/CWinApp.h"

namespace {

// One parameterized test runs the save dialog against a table of answers from a headless backend.
// Each row holds the default extension, the path the person picks and what the dialog must report
// afterwards. The answer is queued before DoModal, which takes it instead of showing anything, and
// the backend keeps the request so that the test can check what was asked. The path, name and
// extension are read from the dialog once DoModal has returned.
struct NameRow {
  const char* label;
  const char16_t* defaultExtension;
  std::optional<std::u16string> answer;  // nullopt: the person cancels
  INT_PTR result;
  const char16_t* path;
  const char16_t* name;
  const char16_t* extension;
};

// GoogleTest finds this overload by the argument's type and prints the label for a failing row
// instead of its raw bytes.
void PrintTo(const NameRow& row, std::ostream* os) { *os << row.label; }

class FileDialogs : public ::testing::TestWithParam<NameRow> {
 protected:
  void SetUp() override {
    auto headless = std::make_unique<platform::ui::HeadlessBackend>();
    // Taken before the move, because SetBackend receives the ownership; it stays usable until
    // TearDown restores the previous backend.
    backend = headless.get();
    previous = platform::ui::SetBackend(std::move(headless));
  }
  void TearDown() override { platform::ui::SetBackend(std::move(previous)); }
  platform::ui::HeadlessBackend* backend = nullptr;
  std::unique_ptr<platform::ui::Backend> previous;
};

TEST_P(FileDialogs, SaveDialogAnswers) {
  const NameRow& row = GetParam();
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", 0, 0, 0, 1, 1, nullptr, nullptr));
  backend->QueueFileDialogAnswer(row.answer);
  // FALSE asks for a save dialog, and "report" is just the name suggested at first.
  CFileDialog dialog(FALSE, row.defaultExtension, u"report", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     u"Text files (*.txt)|*.txt|All files (*.*)|*.*||", &owner);
  EXPECT_EQ(dialog.DoModal(), row.result);
  // After a cancel all three strings are empty: the suggested name "report" does not show through
  // as a result.
  EXPECT_EQ(dialog.GetPathName(), CString(row.path));
  EXPECT_EQ(dialog.GetFileName(), CString(row.name));
  EXPECT_EQ(dialog.GetFileExt(), CString(row.extension));

  ASSERT_EQ(backend->FileDialogs().size(), 1u);
  const platform::ui::FileDialogRequest asked = backend->FileDialogs()[0];
  EXPECT_TRUE(asked.save);
  EXPECT_EQ(asked.owner, owner.m_hWnd);
  EXPECT_EQ(asked.initialName, u"report");
  EXPECT_EQ(asked.filter, u"Text files (*.txt)|*.txt|All files (*.*)|*.*||");
  EXPECT_EQ(asked.flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
  // The owner is enabled again once the dialog has closed, after a cancel as well, since each row
  // passes here.
  EXPECT_TRUE(::IsWindowEnabled(owner.m_hWnd));
  owner.DestroyWindow();
}

// The default may be written "*.txt", ".txt" or "txt", and each adds ".txt". Only a dot after the
// last slash counts as an extension, so /home/u.v/report becomes /home/u.v/report.txt while
// report.log keeps its own.
INSTANTIATE_TEST_SUITE_P(
    CFileDialog, FileDialogs,
    ::testing::Values(
        NameRow{"name without extension gets the default", u"*.txt", u"/home/u/report", IDOK, u"/home/u/report.txt",
            u"report.txt", u"txt"},
        NameRow{"default given with a dot only", u".txt", u"/home/u/report", IDOK, u"/home/u/report.txt", u"report.txt",
            u"txt"},
        NameRow{"name with its own extension keeps it", u"*.txt", u"/home/u/report.log", IDOK, u"/home/u/report.log",
            u"report.log", u"log"},
        NameRow{"a dot in a folder name is no extension", u"txt", u"/home/u.v/report", IDOK, u"/home/u.v/report.txt",
            u"report.txt", u"txt"},
        NameRow{"no default extension", nullptr, u"/home/u/report", IDOK, u"/home/u/report", u"report", u""},
        NameRow{"cancelled", u"*.txt", std::nullopt, IDCANCEL, u"", u"", u""},
        NameRow{"an empty answer is a cancel", u"*.txt", u"", IDCANCEL, u"", u"", u""}),
    [](const ::testing::TestParamInfo<NameRow>& info) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores in these names, so "no default
      // extension" becomes no_default_extension. Labels must stay distinct after this change. The
      // cast is needed because isalnum is undefined for negative char values.
      for (const char* c = info.param.label; *c != 0; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
