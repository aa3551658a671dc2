/*
 * Keeps a small, never shown window whose procedure copies device-change and power messages into
 * the object's list, where a test reads them. The constructor writes the object's address into the
 * window's user data, and the procedure finds its list through that slot. Registrations made along
 * the way are kept so that the destructor can end them before it destroys the window. Messages
 * reach the list only while the owning thread dispatches them.
 */
#include "platform/devices/tests/DeviceTestSupport.h"

#include <cstring>

namespace platform::devices::testing {

namespace {
constexpr char16_t kClass[] = u"WhDeviceTestRecorder";
}

RecordingWindow::RecordingWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);  // a second window finds it registered
  hwnd_ = CreateWindowExW(0, kClass, u"recorder", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

RecordingWindow::~RecordingWindow() {
  // The registrations name the window as their receiver, so they end while it still exists.
  for (HDEVNOTIFY r : registrations_) UnregisterDeviceNotification(r);
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

HDEVNOTIFY RecordingWindow::Register(const GUID& interfaceClass) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = interfaceClass;
  HDEVNOTIFY r = RegisterDeviceNotificationW(hwnd_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (r != nullptr) registrations_.push_back(r);
  return r;
}

LRESULT CALLBACK RecordingWindow::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages sent during CreateWindowExW come before the user data is set. They need the default
  // handling, since creation fails if WM_NCCREATE is not answered with TRUE.
  if (self == nullptr || (msg != WM_DEVICECHANGE && msg != WM_POWERBROADCAST))
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  Seen s;
  s.message = msg;
  s.wParam = wParam;
  // Without a record, recordType keeps its 0xFFFFFFFF, so a test can tell this case apart.
  if (lParam != 0) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    s.recordType = header->dbch_devicetype;
    s.recordSize = header->dbch_size;
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
      const auto* r = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
      s.interfaceClass = r->dbcc_classguid;
      s.name = r->dbcc_name;
    } else if (header->dbch_devicetype == DBT_DEVTYP_PORT) {
      s.name = reinterpret_cast<const DEV_BROADCAST_PORT_W*>(lParam)->dbcp_name;
    } else if (header->dbch_devicetype == DBT_DEVTYP_HANDLE) {
      const auto* r = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(lParam);
      s.handle = r->dbch_handle;
      s.notification = r->dbch_hdevnotify;
    }
  }
  self->seen_.push_back(s);
  // For a removal query, TRUE means the window agrees.
  return TRUE;
}

}  // namespace platform::devices::testing
