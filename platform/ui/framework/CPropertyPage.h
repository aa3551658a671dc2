// CPropertyPage: one page of a CPropertySheet, a child dialog from its own
// template that the sheet creates the first time it shows the page.
//
// On Linux as in MFC, the sheet calls the page's virtual operations:
// OnSetActive when the page is about to show (FALSE: the page is skipped),
// OnKillActive when it is about to be left (FALSE: it stays), and in wizard
// mode OnWizardNext / OnWizardBack (0: the next or previous page, -1: stay,
// another value: the page whose template id it is) and OnWizardFinish (TRUE:
// the sheet may close). OnQueryCancel (FALSE: the sheet stays) comes before
// Cancel, then OnReset (OnCancel) on every page that was created.
#pragma once

#include "platform/ui/framework/CDialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT idTemplate, UINT idCaption = 0);
  // A page from a template built in code; idTemplate names it for
  // OnWizardNext's and OnWizardBack's answers.
  CPropertyPage(const DialogTemplate* pageTemplate, UINT idTemplate);

  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
  virtual BOOL OnQueryCancel();
  virtual void OnReset();
  virtual LRESULT OnWizardBack();
  virtual LRESULT OnWizardNext();
  virtual BOOL OnWizardFinish();
  // A page neither ends nor hides the sheet on Enter or Escape: the sheet's
  // buttons do.
  void OnOK() override;
  void OnCancel() override;
  // Keys go to the sheet's dialog navigation, not the page's.
  BOOL PreTranslateMessage(MSG* msg) override;

  // The template id the page was built with (the target of OnWizardNext's
  // and OnWizardBack's answers).
  UINT TemplateId() const { return templateId_; }
  CPropertySheet* Sheet() const { return sheet_; }

 private:
  UINT templateId_;
  const DialogTemplate* codeTemplate_ = nullptr;
  CPropertySheet* sheet_ = nullptr;
  bool firstSetActive_ = true;
  friend class CPropertySheet;
};
