/*
 * Supplies a page's default answers to its sheet: moves are allowed and data is exchanged with the
 * controls on entering and leaving.
 */
#include "platform/ui/framework/CPropertyPage.h"

CPropertyPage::CPropertyPage(UINT idTemplate, UINT /*idCaption*/)
    : CDialog(idTemplate), templateId_(idTemplate) {}

CPropertyPage::CPropertyPage(const DialogTemplate* pageTemplate, UINT idTemplate)
    : templateId_(idTemplate), codeTemplate_(pageTemplate) {}

BOOL CPropertyPage::OnSetActive() {
  // The first activation skips the refresh; later ones reload the controls from the members.
  if (firstSetActive_)
    firstSetActive_ = false;
  else
    UpdateData(FALSE);
  return TRUE;
}

// Failed validation returns FALSE and so keeps the page active.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnQueryCancel() { return TRUE; }

void CPropertyPage::OnReset() { OnCancel(); }

LRESULT CPropertyPage::OnWizardBack() { return 0; }

LRESULT CPropertyPage::OnWizardNext() { return 0; }

BOOL CPropertyPage::OnWizardFinish() { return TRUE; }

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::PreTranslateMessage(MSG* msg) { return CWnd::PreTranslateMessage(msg); }
