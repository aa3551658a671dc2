/*
 * Posts card events to the registered window's queue; registering stores the window first, because
 * a notification without one is dropped.
 */
#include "modem/tests/DeviceTestSupport.h"

#include "platform/windows/Windows.h"

namespace GSM::testing_support {

VkResult FakeCardLayer::RegisterListener(HWND window, UINT message) {
  listener = window;
  listenerMessage = message;
  Notify(VkEventReasonListenerRegistered);
  return 0;
}

void FakeCardLayer::Notify(DWORD reason) {
  if (listener != nullptr) PostMessageW(listener, listenerMessage, reason, 0);
}

}  // namespace GSM::testing_support
