// Drives the updater's wizard headless as a person would: the sheet runs
// modally, and at every idle step the driver presses Next on the pages that
// wait for it (Welcome, Confirmation) once their action is done, and Finish
// on the last page.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/backend/HeadlessBackend.h"
#include "platform/ui/controls/Controls.h"
#include "updater/Resolver.h"
#include "updater/Theme.h"
#include "updater/Wizard.h"

namespace updater::test {

// Called at every idle step with the active page's index while its action is
// not running (done, failed or not started); returns false to stop driving
// (the caller pressed a button itself).
using AtPage = std::function<bool(CSheetMain&, int index)>;

// Runs the sheet and returns DoModal's result; `visited` gets the index of
// each page seen at an idle step. `setUp` gets the backend before the sheet
// is built (answers to boxes, strictness).
inline INT_PTR DriveWizard(const AtPage& atPage, std::vector<int>& visited,
                           const std::function<void(platform::ui::HeadlessBackend&)>& setUp = {}) {
  auto headless = std::make_unique<platform::ui::HeadlessBackend>();
  platform::ui::HeadlessBackend* backend = headless.get();
  if (setUp) setUp(*backend);
  auto previous = platform::ui::SetBackend(std::move(headless));
  platform::ui::RegisterControlClasses();
  CTheme::Load(&Placeholders());
  WizardUi ui;
  SetUiApi(&ui);
  INT_PTR result = 0;
  {
    CSheetMain sheet;
    std::function<void()> drive = [&] {
      int index = sheet.GetActiveIndex();
      if (visited.empty() || visited.back() != index) visited.push_back(index);
      WizardPage& page = sheet.Page(index);
      if (!page.IsRunning() && atPage && !atPage(sheet, index)) return;
      if (page.IsDone() && (index == 0 || index == 2)) {
        sheet.PressButton(PSBTN_NEXT);
      } else if (page.IsDone() && index == 4) {
        sheet.PressButton(PSBTN_FINISH);
        return;
      }
      backend->QueueIdleStep(drive);
    };
    backend->QueueIdleStep(drive);
    result = sheet.DoModal();
  }
  SetUiApi(nullptr);
  CTheme::Unload();
  platform::ui::SetBackend(std::move(previous));
  return result;
}

}  // namespace updater::test
