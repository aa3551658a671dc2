/*
 * Registers the control window classes by calling one function per control, in a fixed sequence.
 * InitCommonControlsEx checks its record and then runs the same sequence, so either entry point
 * gives the same set of classes.
 */
#include "platform/ui/controls/Controls.h"

namespace platform::ui::controls::detail {
bool RegisterButton();
bool RegisterStatic();
bool RegisterEdit();
bool RegisterProgressBar();
bool RegisterStatusBar();
bool RegisterListView();
bool RegisterListBox();
bool RegisterToolTip();
bool RegisterSysLink();
bool RegisterToolBar();
}  // namespace platform::ui::controls::detail

namespace platform::ui {

void RegisterControlClasses() {
  using namespace platform::ui::controls::detail;
  RegisterButton();
  RegisterStatic();
  RegisterEdit();
  RegisterProgressBar();
  RegisterStatusBar();
  RegisterListView();
  RegisterListBox();
  RegisterToolTip();
  RegisterSysLink();
  RegisterToolBar();
}

}  // namespace platform::ui

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  // NULL is tested first, so dwSize is read from a real record.
  if (init == nullptr || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  platform::ui::RegisterControlClasses();
  return TRUE;
}
