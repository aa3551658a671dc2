// CProgressCtrl: the framework's object for a progress bar (see CButton.h).
#pragma once

#include "platform/ui/controls/ProgressBar.h"
#include "platform/ui/framework/CWnd.h"

class CProgressCtrl : public CWnd {
 public:
  void SetRange32(int lower, int upper);
  void GetRange(int& lower, int& upper) const;
  // Each returns the previous position.
  int SetPos(int position);
  int OffsetPos(int delta);
  int GetPos() const;
};
