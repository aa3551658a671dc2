/*
 * Drives a progress bar by sending PBM_ messages to its window, which keeps the range and position
 * itself.
 */
#include "platform/ui/framework/CProgressCtrl.h"

void CProgressCtrl::SetRange32(int lower, int upper) {
  SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  // PBM_GETRANGE returns one limit per call, TRUE asking for the lower and FALSE for the upper.
  lower = static_cast<int>(SendMessage(PBM_GETRANGE, TRUE));
  upper = static_cast<int>(SendMessage(PBM_GETRANGE, FALSE));
}

int CProgressCtrl::SetPos(int position) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position))); }

int CProgressCtrl::OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }

int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
