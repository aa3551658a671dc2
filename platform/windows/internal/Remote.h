// Windows of other processes: the per-user socket directory, this process's
// window server and the client calls of FindWindowW, PostMessageW and IsWindow.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/windows/Windows.h"
#include "platform/windows/internal/State.h"

namespace platform::windows::detail {

struct RemoteTarget {
  DWORD pid = 0;
  std::uint64_t hwnd = 0;
  std::uint64_t nonce = 0;  // the serving process's, as its find reply gave it
};

struct RemoteWindowInfo {
  DWORD pid = 0;
  DWORD tid = 0;
  std::uint64_t hwnd = 0;
  std::uint64_t nonce = 0;
};

inline RemoteTarget TargetOf(const Window& proxy) {
  return RemoteTarget{proxy.remotePid, proxy.remoteHwnd, proxy.remoteNonce};
}

// Whether a published window takes this message from another process: only
// messages that carry no pointer (see PublishWindow).
bool AcceptsFromOtherProcesses(const Window& w, UINT msg);

// Starts this process's window server once (again in a forked child); false
// when it cannot, which leaves this process's windows unreachable from others.
bool StartWindowServer();

BOOL PostRemote(const RemoteTarget& target, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL RemoteIsWindow(const RemoteTarget& target);
std::optional<RemoteWindowInfo> FindRemoteWindow(LPCWSTR className, LPCWSTR windowName);

// The socket directory: WH_WINDOWS_DIR, else $XDG_RUNTIME_DIR/wanderhawk-windows,
// else /tmp/wanderhawk-windows-<uid>. Made with mode 0700 when missing; empty
// when it is not a directory of this user closed to others.
std::string SocketDirectory();
// Makes `dir` (mode 0700) when missing and returns it when it is a directory
// of this user that no one else may enter; empty otherwise.
std::string PrepareSocketDirectory(const std::string& dir);

// Lookups for the server (S().mu held).
std::shared_ptr<Window> FindPublishedLocked(std::uint64_t hwnd);
std::shared_ptr<Window> FindLocalTopLevelLocked(LPCWSTR className, LPCWSTR windowName, bool publishedOnly);
HWND ProxyForLocked(const RemoteWindowInfo& info);

}  // namespace platform::windows::detail
