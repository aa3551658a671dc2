#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <signal.h>
#include <vector>

#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "platform/windows/internal/Remote.h"
#include "platform/windows/tests/ChildProcess.h"

namespace {

using testwin::ChildProcess;

// Every process of this test program shares one private socket directory, so
// the tests never meet (or publish to) the user's real one.
const std::string kSocketDir = platform::windows::UsePrivateSocketDirectory();

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string UniqueName(const char* base) {
  return std::string(base) + "-" + std::to_string(getpid());
}

bool SocketOf(int pid) { return std::filesystem::exists(kSocketDir + "/" + std::to_string(pid) + ".sock"); }

// --- child roles ------------------------------------------------------------

constexpr UINT kDeviceChange = 0x0219;  // WM_DEVICECHANGE: its lParam points at a record

// Serves a top-level window of class ARG0 titled "Remote Title", published
// with WM_APP+1, WM_APP+2 and WM_TIMER listed as accepted from other
// processes (the last is refused all the same), a top-level window
// of class ARG0-private that is not published, and a message-only window of
// class ARG0-hidden. WM_APP+1, WM_APP+5 and WM_DEVICECHANGE report the
// message and its parameters to the parent; WM_APP+2 destroys the window and
// then waits for the parent before the process ends.
TEST(RemoteChild, DISABLED_Serve) {
  static std::u16string cls = Wide(ChildProcess::Arg(0));
  static std::u16string hidden = cls + u"-hidden";
  static std::u16string unpublished = cls + u"-private";
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_APP + 1 || msg == WM_APP + 5 || msg == kDeviceChange) {
      std::uint64_t values[3] = {msg, wParam, static_cast<std::uint64_t>(lParam)};
      EXPECT_EQ(write(ChildProcess::ToParent(), values, sizeof values), static_cast<ssize_t>(sizeof values));
      return 0;
    }
    if (msg == WM_APP + 2) {
      DestroyWindow(hwnd);
      EXPECT_EQ(write(ChildProcess::ToParent(), "D", 1), 1);
      char c;
      EXPECT_EQ(read(ChildProcess::FromParent(), &c, 1), 1);
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  };
  wc.lpszClassName = cls.c_str();
  ASSERT_NE(RegisterClassW(&wc), 0);
  wc.lpszClassName = hidden.c_str();
  ASSERT_NE(RegisterClassW(&wc), 0);
  wc.lpszClassName = unpublished.c_str();
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND main = CreateWindowExW(0, cls.c_str(), u"Remote Title", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(platform::windows::PublishWindow(main, {WM_APP + 1, WM_APP + 2, WM_TIMER}));
  ASSERT_NE(CreateWindowExW(0, unpublished.c_str(), u"Remote Title", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  ASSERT_NE(CreateWindowExW(0, hidden.c_str(), u"Remote Title", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                            nullptr),
            nullptr);
  ASSERT_EQ(write(ChildProcess::ToParent(), "R", 1), 1);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
}

// Registers messages in its own order and reports the numbers in ARG0's order.
TEST(RemoteChild, DISABLED_Messages) {
  RegisterWindowMessageW(u"only-in-the-child");
  std::vector<std::u16string> names;
  for (std::string rest = ChildProcess::Arg(0); !rest.empty();) {
    auto bar = rest.find('|');
    names.push_back(Wide(rest.substr(0, bar)));
    rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
  }
  for (auto it = names.rbegin(); it != names.rend(); ++it) RegisterWindowMessageW(it->c_str());
  for (auto& n : names) {
    UINT id = RegisterWindowMessageW(n.c_str());
    ASSERT_EQ(write(ChildProcess::ToParent(), &id, sizeof id), static_cast<ssize_t>(sizeof id));
  }
}

// --- tests ------------------------------------------------------------------

TEST(RemoteWindow, FindAndPostAcrossProcesses) {
  ASSERT_FALSE(kSocketDir.empty());
  std::string cls = UniqueName("WhRemote");
  std::u16string wcls = Wide(cls);
  ChildProcess child("Serve", {cls});
  const int childPid = child.pid();
  char ready = 0;
  ASSERT_TRUE(child.Read(&ready, 1));
  ASSERT_EQ(ready, 'R');

  HWND hwnd = FindWindowW(wcls.c_str(), nullptr);
  ASSERT_NE(hwnd, nullptr);
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(hwnd, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(childPid));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(FindWindowW(wcls.c_str(), u"remote title"), hwnd);  // same handle again, title ignoring case
  EXPECT_EQ(FindWindowW(wcls.c_str(), u"Other Title"), nullptr);
  EXPECT_EQ(FindWindowW((wcls + u"-hidden").c_str(), nullptr), nullptr);  // message-only: not findable

  ASSERT_TRUE(PostMessageW(hwnd, WM_APP + 1, 0x1122334455667788u, -5));
  std::uint64_t values[3] = {};
  ASSERT_TRUE(child.Read(values, sizeof values));
  EXPECT_EQ(values[0], WM_APP + 1u);
  EXPECT_EQ(values[1], 0x1122334455667788u);
  EXPECT_EQ(static_cast<std::int64_t>(values[2]), -5);

  EXPECT_EQ(SendMessageW(hwnd, WM_APP + 1, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SetTimer(hwnd, 1, 100, nullptr), 0u);

  // The window goes while its process lives: posts fail and it is not found.
  ASSERT_TRUE(PostMessageW(hwnd, WM_APP + 2, 0, 0));
  char destroyed = 0;
  ASSERT_TRUE(child.Read(&destroyed, 1));
  EXPECT_EQ(destroyed, 'D');
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(hwnd, WM_APP + 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindowW(wcls.c_str(), nullptr), nullptr);

  // Then the process ends: its socket goes with it.
  ASSERT_TRUE(child.Write("Q", 1));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(SocketOf(childPid));
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(hwnd, WM_APP + 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Windows are private to their process unless published, and a published
// window takes from other processes only messages that carry no pointer: a
// message whose lParam the receiver would follow never arrives.
TEST(RemoteWindow, OnlyPublishedWindowsAndValueMessagesCrossProcesses) {
  std::string cls = UniqueName("WhPublished");
  std::u16string wcls = Wide(cls);
  ChildProcess child("Serve", {cls});
  char ready = 0;
  ASSERT_TRUE(child.Read(&ready, 1));
  EXPECT_EQ(FindWindowW((wcls + u"-private").c_str(), nullptr), nullptr);  // not published
  HWND hwnd = FindWindowW(wcls.c_str(), nullptr);
  ASSERT_NE(hwnd, nullptr);

  struct Refused {
    const char* label;
    UINT msg;
  };
  const Refused refused[] = {
      {"device change, lParam points at a record", kDeviceChange},
      {"private message the window did not list", WM_APP + 5},
      {"registered message the window did not list", RegisterWindowMessageW(u"WhRemoteNotListed")},
      {"system message the window did not list", WM_CLOSE},
      {"timer, lParam is a procedure, though listed", WM_TIMER},
  };
  for (const Refused& r : refused) {
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(hwnd, r.msg, 1, 0x7fff12345678)) << r.label;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << r.label;
  }
  // The next message the window reports is the accepted one: none of the
  // refused ones reached it.
  ASSERT_TRUE(PostMessageW(hwnd, WM_APP + 1, 2, 3));
  std::uint64_t values[3] = {};
  ASSERT_TRUE(child.Read(values, sizeof values));
  EXPECT_EQ(values[0], WM_APP + 1u);
  EXPECT_EQ(values[1], 2u);
  EXPECT_EQ(values[2], 3u);
}

// A peer that was stopped with its listen backlog full takes no connection:
// finding, posting and asking must come back at once, not wait for it.
TEST(RemoteWindow, StoppedPeerWithAFullBacklogDoesNotHoldTheCaller) {
  std::string cls = UniqueName("WhStopped");
  std::u16string wcls = Wide(cls);
  ChildProcess child("Serve", {cls});
  char ready = 0;
  ASSERT_TRUE(child.Read(&ready, 1));
  HWND hwnd = FindWindowW(wcls.c_str(), nullptr);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_EQ(kill(child.pid(), SIGSTOP), 0);
  // The stop is delivered later: until it is, the peer may still accept and
  // so empty the backlog this test fills next.
  int status = 0;
  ASSERT_EQ(waitpid(child.pid(), &status, WUNTRACED), child.pid());
  ASSERT_TRUE(WIFSTOPPED(status));

  std::string path = kSocketDir + "/" + std::to_string(child.pid()) + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), addr.sun_path);
  std::vector<int> queued;
  for (int i = 0; i < 1000; ++i) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      break;
    }
    queued.push_back(fd);
  }
  ASSERT_LT(queued.size(), 1000u);

  auto calls = std::async(std::launch::async, [&] {
    bool found = FindWindowW(wcls.c_str(), nullptr) != nullptr;
    bool alive = IsWindow(hwnd) != FALSE;
    bool posted = PostMessageW(hwnd, WM_APP + 1, 0, 0) != FALSE;
    return !found && !alive && !posted;
  });
  // Real time: a bounded wait for calls that must not block at all.
  bool returned = calls.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "a call waited for the stopped peer";
  if (!returned) kill(child.pid(), SIGKILL);  // frees the blocked call
  EXPECT_TRUE(calls.get());
  for (int fd : queued) close(fd);
  kill(child.pid(), SIGKILL);
}

// A window found in one process is never taken for a window of a later
// process that got the same process id. As root the test gives the second
// child the first one's id (clone3 with set_tid).
TEST(RemoteWindow, AFoundWindowNeverReachesALaterProcessWithTheSameId) {
  std::string cls = UniqueName("WhReused");
  std::u16string wcls = Wide(cls);
  int firstPid;
  HWND hwnd;
  {
    ChildProcess first("Serve", {cls});
    firstPid = first.pid();
    char ready = 0;
    ASSERT_TRUE(first.Read(&ready, 1));
    hwnd = FindWindowW(wcls.c_str(), nullptr);
    ASSERT_NE(hwnd, nullptr);
  }  // killed and reaped: its id is free again
  ChildProcess second("Serve", {cls}, firstPid);
  if (second.pid() != firstPid) GTEST_SKIP() << "cannot give a process a chosen id here (needs root)";
  char ready = 0;
  ASSERT_TRUE(second.Read(&ready, 1));
  EXPECT_FALSE(IsWindow(hwnd));
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(hwnd, WM_APP + 1, 7, 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  HWND again = FindWindowW(wcls.c_str(), nullptr);  // the new process's window is a new handle
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, hwnd);
  ASSERT_TRUE(PostMessageW(again, WM_APP + 1, 1, 2));
  std::uint64_t values[3] = {};
  ASSERT_TRUE(second.Read(values, sizeof values));
  EXPECT_EQ(values[1], 1u);  // not the 7 meant for the first process
}

TEST(RemoteWindow, SocketOfADeadProcessIsRemoved) {
  ASSERT_FALSE(kSocketDir.empty());
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  std::string path = kSocketDir + "/" + std::to_string(dead) + ".sock";
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::copy(path.begin(), path.end(), addr.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);  // bound, never listening: what a crashed process leaves
  EXPECT_EQ(FindWindowW(u"WhNoSuchWindowAnywhere", nullptr), nullptr);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RemoteWindow, RegisteredMessagesAgreeAcrossProcesses) {
  std::vector<std::string> names = {"UWM_CARD_STATE_CHANGED-{07AFCBEA-DF59-43e4-9348-E2213D681348}",
                                    "UWM_APP_SEND-{02848BB3-7C66-4a6b-8082-AF282443BCD9}",
                                    "UWM_CARD_DETECTION_STATE_MSG-{E1849114-AF0E-4e11-AE72-804133007E76}",
                                    "UWM_REGISTER_WINDOW_HANDLE-{BA91E27E-32D5-4796-B1D1-13D27E7BED2E}", "a", "b"};
  std::string joined;
  for (auto& n : names) joined += (joined.empty() ? "" : "|") + n;
  ChildProcess child("Messages", {joined});
  for (auto& n : names) {
    UINT theirs = 0;
    ASSERT_TRUE(child.Read(&theirs, sizeof theirs));
    EXPECT_EQ(RegisterWindowMessageW(Wide(n).c_str()), theirs) << n;
  }
  EXPECT_EQ(child.Wait(), 0);
}

struct DirRow {
  const char* label;
  std::function<std::string(const std::string& base)> make;  // returns the path to check
  bool accepted;
};

class SocketDirectories : public ::testing::TestWithParam<DirRow> {};

TEST_P(SocketDirectories, OnlyAPrivateDirectoryOfThisUserIsUsed) {
  char base[] = "/tmp/wh-dir-test-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  std::string path = GetParam().make(base);
  std::string got = platform::windows::detail::PrepareSocketDirectory(path);
  EXPECT_EQ(got, GetParam().accepted ? path : "");
  if (GetParam().accepted) {
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  std::filesystem::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SocketDirectories,
    ::testing::Values(
        DirRow{"missing_directory_is_made_private", [](const std::string& b) { return b + "/new"; }, true},
        DirRow{"existing_private_directory", [](const std::string& b) { return b; }, true},
        DirRow{"directory_open_to_others",
               [](const std::string& b) {
                 chmod(b.c_str(), 0755);
                 return b;
               },
               false},
        DirRow{"symbolic_link_to_a_private_directory",
               [](const std::string& b) {
                 mkdir((b + "/real").c_str(), 0700);
                 symlink((b + "/real").c_str(), (b + "/link").c_str());
                 return b + "/link";
               },
               false},
        DirRow{"plain_file",
               [](const std::string& b) {
                 std::string f = b + "/file";
                 close(creat(f.c_str(), 0600));
                 return f;
               },
               false},
        DirRow{"parent_missing", [](const std::string& b) { return b + "/no/such"; }, false},
        DirRow{"empty_path", [](const std::string&) { return std::string(); }, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
