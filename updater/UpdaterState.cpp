/*
 * Holds the process-wide state and the card lock as function-local statics, built at their first
 * use, and answers path and string lookups from that state.
 */
#include "updater/UpdaterState.h"

#include "platform/files/Files.h"
#include "platform/files/Resources.h"

namespace updater {

namespace {

CRITICAL_SECTION* MakeCardLock() {
  static CRITICAL_SECTION section;
  // Runs once, from the static in CardLock(); a second initialisation would wreck a section that a
  // thread holds.
  InitializeCriticalSection(&section);
  return &section;
}

}  // namespace

State& AppState() {
  static State state;
  return state;
}

void ResetState() { AppState() = State{}; }

CRITICAL_SECTION& CardLock() {
  static CRITICAL_SECTION* lock = MakeCardLock();
  return *lock;
}

std::u16string ProgramPath() {
  if (!AppState().programPath.empty()) return AppState().programPath;
  WCHAR buffer[MAX_PATH * 4] = {};
  DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  return std::u16string(buffer, n);
}

bool LoadUiString(UINT id, CString& text) {
  return text.LoadString(AppState().resourceModule, id) != FALSE;
}

}  // namespace updater
