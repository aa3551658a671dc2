// The About box (template 100): the application's name and version and the
// maker's legal notice. A name too wide for the caption widens the box.
#pragma once

#include "connmgr/ui/DlgBase.h"


class CDlgAbout : public CDlgBase {
 public:
  static constexpr UINT IDD = 100;

  explicit CDlgAbout(CWnd* parent = nullptr) : CDlgBase(CDlgAbout::IDD, parent) {}

  BOOL OnInitDialog() override;

 protected:
  // Widens the box, the name and moves OK right by as much as the caption
  // text is wider than 225 pixels.
  void FitToCaption();
};
