// The language dialog of start-up (dialog 132, "Select language"): a sorted
// list (3002) of the languages whose libraries lie beside the program, with
// English added and selected, OK and Cancel (3005).
//
//   OK, Enter or a double click      the selected language (IDOK)
//   Cancel, the title bar's close    the program ends (kLanguageCancelled)
//   Escape, a selection emptied      the dialog closes; English (IDCANCEL)
//
// Only one updater asks: a second one, started while the first runs (its
// language-dialog guard already existed), brings the first one's dialog
// forward and does not show its own. Runs on the user-interface thread
// before any other window; the dialog and its strings come from the
// program's own resources.
#pragma once

#include <vector>

#include "platform/core/CString.h"
#include "platform/ui/framework/CDialog.h"
#include "updater/AppMain.h"

namespace updater {

// The dialog's title, by which a second updater finds it.
inline constexpr const char16_t* kSelectLanguageTitle = u"Select language";
// DoModal's result when the user cancelled (the program ends).
inline constexpr int kLanguageCancelled = 3005;

class CSelectLanguage : public CDialog {
 public:
  enum { IDD = 132 };
  static constexpr int kList = 3002;
  static constexpr int kCancel = 3005;

  // `names`: the display names of the languages found (FindLanguages);
  // `guard`: the language-dialog guard made at start-up.
  CSelectLanguage(std::vector<CString> names, const CSingleInstance& guard);

  // IDOK with Code() chosen, IDCANCEL (English) or kLanguageCancelled; -1
  // when the dialog could not be made. A second updater gets IDCANCEL at
  // once, with the first one's dialog asked to come forward.
  INT_PTR DoModal() override;
  // The chosen language's code ("EN" until another is selected).
  const CString& Code() const { return code_; }

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  afx_msg void OnSelChange();
  afx_msg void OnDoubleClick();
  afx_msg void OnCancelButton();
  afx_msg void OnClose();
  afx_msg LRESULT OnBringForward(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void SetButtonCaptions();
  // The selected row's code becomes the chosen one; false with no selection.
  bool TakeSelection();

  const CSingleInstance& guard_;
  std::vector<CString> names_;
  CString code_ = u"EN";
};

// Start-up's language chooser (StartupHooks::chooseLanguage): runs the
// dialog over `names`; false when the user cancelled, else true with `code`
// ("EN" when the dialog closed without a choice).
bool ChooseLanguage(const std::vector<CString>& names, const CSingleInstance& guard, CString& code);

}  // namespace updater
