// Named mutexes and events: between threads, and between processes made with
// fork(). Names carry the pid so that parallel test runs never share objects,
// and the objects live in folders of the test's own (PrivateFolders below).
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/Threads.h"
#include "platform/threads/internal/ObjectFolders.h"
#include "platform/threads/internal/SharedObject.h"
#include "platform/threads/internal/Sync.h"
#include "platform/time/Clock.h"

namespace {

using namespace std::chrono_literals;
using platform::threads::detail::ObjectFolder;
using platform::threads::detail::ObjectFolders;
using platform::threads::detail::SharedObject;
namespace fs = std::filesystem;
namespace pt = platform::time;

constexpr auto kRealWaitLimit = 10s;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string UniqueName(const char* tag, const char* prefix = "Local\\") {
  static int counter = 0;
  return Wide(std::string(prefix) + "whtest-" + tag + "-" + std::to_string(getpid()) + "-" +
              std::to_string(++counter));
}

bool SegmentExists(const std::u16string& name) { return access(SharedObject::FilePath(name).c_str(), F_OK) == 0; }

// A folder of mode `mode` exactly (the umask would take bits from mkdir's).
void MakeFolder(const fs::path& path, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The objects of this program live under a temporary folder: the user's in
// user/, Global ones in global/, shaped as the machine's
// set-up makes it but for our own group. The base can be passed through, so
// that a second user shows what the folders' own modes let them do.
class PrivateFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wh-objects-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    ASSERT_EQ(chmod(base_.c_str(), 0711), 0);
    MakeFolder(base_ / "user", 0700);
    MakeFolder(base_ / "global", 03770);
    platform::threads::detail::UseObjectFolders(
        ObjectFolders{ObjectFolder{base_ / "user"}, ObjectFolder{base_ / "global", true, getegid()}, ""});
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }
  static const fs::path& Base() { return base_; }

 private:
  static inline fs::path base_;
};

const auto* const kPrivateFolders = ::testing::AddGlobalTestEnvironment(new PrivateFolders);

// A child process running body; its exit code is body's result.
struct Child {
  pid_t pid = -1;
  int ready[2] = {-1, -1};  // child -> parent: one byte when it is ready

  explicit Child(std::function<int(int readyFd)> body) {
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      _exit(body(ready[1]));
    }
    close(ready[1]);
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      Wait();
    }
    close(ready[0]);
  }
  // Blocks until the child says it is ready; false when it ended first.
  bool WaitReady() {
    char byte;
    return read(ready[0], &byte, 1) == 1;
  }
  int Wait() {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

void TellReady(int fd) {
  char byte = 1;
  (void)!write(fd, &byte, 1);
}

TEST(NamedObjects, SecondCreateOpensTheSameMutex) {
  std::u16string name = UniqueName("same");
  SetLastError(0xdead);
  HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE second = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(second));  // initial ownership is not given to an opener
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // recursive through the other handle
  DWORD other = 0;
  std::thread([&] { other = WaitForSingleObject(second, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(first));
  EXPECT_TRUE(ReleaseMutex(second));
  std::thread([&] {
    other = WaitForSingleObject(first, 0);
    ReleaseMutex(first);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  CloseHandle(first);
  CloseHandle(second);
}

// A program finds a running instance of itself that answers nothing else by
// the processes that hold its single-instance object.
TEST(NamedObjects, TheOtherProcessesHoldingAnObjectAreTheLivingHolders) {
  std::u16string name = UniqueName("holders");
  HANDLE mine = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(platform::threads::OtherProcessesHolding(mine).empty()) << "this process alone";
  Child child([&](int ready) {
    if (OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()) == nullptr) return 1;
    TellReady(ready);
    pause();
    return 0;
  });
  ASSERT_TRUE(child.WaitReady());
  const DWORD holder = static_cast<DWORD>(child.pid);
  EXPECT_EQ(platform::threads::OtherProcessesHolding(mine), std::vector<DWORD>{holder});
  kill(child.pid, SIGKILL);
  child.Wait();
  EXPECT_TRUE(platform::threads::OtherProcessesHolding(mine).empty()) << "a holder that died";
  CloseHandle(mine);

  HANDLE unnamed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetLastError(0);
  EXPECT_TRUE(platform::threads::OtherProcessesHolding(unnamed).empty());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(unnamed);
}

TEST(NamedObjects, OpenAndCreateErrors) {
  std::u16string mutexName = UniqueName("kind");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  ASSERT_NE(mutex, nullptr);
  std::u16string missing = UniqueName("missing");
  std::u16string tooLong = u"Local\\" + std::u16string(MAX_PATH, u'x');
  struct Case {
    const char* label;
    std::function<HANDLE()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"open a mutex that does not exist", [&] { return OpenMutexW(SYNCHRONIZE, FALSE, missing.c_str()); },
       ERROR_FILE_NOT_FOUND},
      {"open an event that does not exist", [&] { return OpenEventW(EVENT_ALL_ACCESS, FALSE, missing.c_str()); },
       ERROR_FILE_NOT_FOUND},
      {"open a mutex's name as an event", [&] { return OpenEventW(EVENT_ALL_ACCESS, FALSE, mutexName.c_str()); },
       ERROR_INVALID_HANDLE},
      {"create an event on a mutex's name", [&] { return CreateEventW(nullptr, TRUE, FALSE, mutexName.c_str()); },
       ERROR_INVALID_HANDLE},
      {"open without a name", [] { return OpenMutexW(MUTEX_ALL_ACCESS, FALSE, nullptr); }, ERROR_INVALID_PARAMETER},
      {"open with an empty name", [] { return OpenEventW(EVENT_ALL_ACCESS, FALSE, u""); }, ERROR_INVALID_PARAMETER},
      {"name longer than MAX_PATH", [&] { return CreateMutexW(nullptr, FALSE, tooLong.c_str()); },
       ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(c.call(), nullptr) << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
  }
  EXPECT_FALSE(SegmentExists(missing));  // a failed open leaves nothing behind
  CloseHandle(mutex);
}

TEST(NamedObjects, ObjectLivesWhileAHandleIsOpen) {
  std::u16string name = UniqueName("life");
  HANDLE created = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(created);
  ASSERT_TRUE(SetEvent(opened));
  HANDLE again = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);  // the same, still signalled
  CloseHandle(opened);
  CloseHandle(again);
  EXPECT_FALSE(SegmentExists(name));
  SetLastError(0);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, name.c_str());  // a new object, not signalled
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
  CloseHandle(fresh);
}

TEST(NamedObjects, SegmentModeKeepsOthersOut) {
  struct Case {
    const char* label;
    const char* prefix;
    mode_t mode;
  };
  const Case cases[] = {
      {"per-user name is the user's alone", "Local\\", 0600},
      {"name without a prefix is per-user", "", 0600},
      {"global name is shared with the group", "Global\\", 0660},
  };
  for (const Case& c : cases) {
    std::u16string name = UniqueName("mode", c.prefix);
    mode_t old = umask(022);  // would take the group's write bit from a plain open
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    umask(old);
    ASSERT_NE(mutex, nullptr) << c.label;
    struct stat info;
    ASSERT_EQ(stat(SharedObject::FilePath(name).c_str(), &info), 0) << c.label;
    EXPECT_EQ(info.st_mode & 0777, c.mode) << c.label;
    CloseHandle(mutex);
  }
}

// Another local user must not get to hold or forge one of our objects. Run as
// root, the tests play that user with a child that switches to another uid.
constexpr uid_t kStranger = 65534;

// The stranger is in no group but, when given, `extraGroup`.
bool BecomeStranger(std::optional<gid_t> extraGroup = std::nullopt) {
  gid_t groups[] = {extraGroup.value_or(0)};
  return setgroups(extraGroup ? 1 : 0, groups) == 0 && setresgid(kStranger, kStranger, kStranger) == 0 &&
         setresuid(kStranger, kStranger, kStranger) == 0;
}

// A file in our folders, as it would be made by a process of the stranger.
int PlantAsStranger(const std::string& path) {
  Child stranger([&](int) {
    if (!BecomeStranger()) return 1;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    return fd >= 0 ? 0 : 2;
  });
  return stranger.Wait();
}

TEST(NamedObjects, AnotherUserCannotMakeOurNamesFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  struct Case {
    const char* label;
    const char* prefix;
  };
  const Case cases[] = {
      {"per-user name", "Local\\"},
      {"name without a prefix", ""},
      {"global name, stranger not in the folder's group", "Global\\"},
  };
  for (const Case& c : cases) {
    std::u16string name = UniqueName("planted", c.prefix);
    EXPECT_EQ(PlantAsStranger(SharedObject::FilePath(name)), 2) << c.label << ": the stranger made our name";
    SetLastError(0xdead);
    HANDLE h = CreateMutexW(nullptr, TRUE, name.c_str());
    EXPECT_NE(h, nullptr) << c.label;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << c.label;
    if (h != nullptr) CloseHandle(h);
    unlink(SharedObject::FilePath(name).c_str());
  }
}

// A Global object is shared with the users of the folder's group, whoever
// made it: what one of them makes, root opens, and the other way round.
TEST(NamedObjects, GlobalObjectsAreSharedWithTheFoldersGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  std::u16string theirs = UniqueName("seat-user-made", "Global\\");
  std::u16string ours = UniqueName("root-made", "Global\\");
  HANDLE rootMade = CreateEventW(nullptr, TRUE, FALSE, ours.c_str());
  ASSERT_NE(rootMade, nullptr);
  Child seatUser([&](int readyFd) {
    if (!BecomeStranger(getegid())) return 1;
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, theirs.c_str());
    if (made == nullptr || GetLastError() != ERROR_SUCCESS) return 2;
    HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, ours.c_str());
    if (opened == nullptr) return 3;
    SetEvent(opened);
    TellReady(readyFd);
    WaitForSingleObject(made, INFINITE);  // held open until the parent has looked
    return 0;
  });
  ASSERT_TRUE(seatUser.WaitReady());
  EXPECT_EQ(WaitForSingleObject(rootMade, 0), WAIT_OBJECT_0);
  HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, theirs.c_str());
  ASSERT_NE(opened, nullptr) << GetLastError();
  SetEvent(opened);
  EXPECT_EQ(seatUser.Wait(), 0);
  CloseHandle(opened);
  CloseHandle(rootMade);
}

// A file under our name that is not ours (given away, open to everyone, a
// link or not a plain file) is refused, never used.
TEST(NamedObjects, FileUnderOurNameThatIsNotOursIsRefused) {
  struct Case {
    const char* label;
    const char* prefix;
    bool needsRoot;
    std::function<void(const std::string& path)> spoil;
  };
  const Case cases[] = {
      {"another user's", "Local\\", true, [](const std::string& path) { ASSERT_EQ(chown(path.c_str(), kStranger, kStranger), 0); }},
      {"open to every user", "Local\\", false, [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0606), 0); }},
      {"global, another group's", "Global\\", true,
       [](const std::string& path) { ASSERT_EQ(chown(path.c_str(), kStranger, kStranger), 0); }},
      {"global, open to every user", "Global\\", false, [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0666), 0); }},
      {"a second link to the file", "Local\\", false,
       [](const std::string& path) { ASSERT_EQ(link(path.c_str(), (path + ".link").c_str()), 0); }},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;
    // A file with a real object's contents, as a stranger could copy them.
    std::u16string name = UniqueName("spoilt", c.prefix);
    std::string path = SharedObject::FilePath(name);
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(h, nullptr) << c.label;
    c.spoil(path);
    Child other([&](int) {
      HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
      if (again != nullptr) return 1;
      if (GetLastError() != ERROR_ACCESS_DENIED) return 2;
      if (OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()) != nullptr) return 3;
      return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 4;
    });
    EXPECT_EQ(other.Wait(), 0) << c.label << ": another process of ours used the file";
    CloseHandle(h);
    unlink(path.c_str());
    unlink((path + ".link").c_str());
  }

  std::u16string linked = UniqueName("symlink");
  std::string target = (PrivateFolders::Base() / "elsewhere").string();
  ASSERT_EQ(symlink(target.c_str(), SharedObject::FilePath(linked).c_str()), 0);
  SetLastError(0);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, linked.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(fs::exists(target)) << "the link was followed";
  unlink(SharedObject::FilePath(linked).c_str());
}

// Where the objects go, from XDG_RUNTIME_DIR and the Global folder's state.
TEST(NamedObjectFolders, Choice) {
  const fs::path base = PrivateFolders::Base() / "choice";
  MakeFolder(base, 0755);
  MakeFolder(base / "runtime", 0700);
  MakeFolder(base / "shared-runtime", 0750);
  MakeFolder(base / "global", 03770);
  MakeFolder(base / "open-global", 01777);
  MakeFolder(base / "unsticky-global", 02770);
  ASSERT_EQ(symlink((base / "global").c_str(), (base / "linked-global").c_str()), 0);
  // Without a usable runtime folder: the system's runtime folder of the user,
  // or a private folder in /dev/shm.
  const std::string fallback = platform::threads::detail::ChooseObjectFolders(nullptr, nullptr).user.path;
  const std::string uid = std::to_string(geteuid());
  EXPECT_TRUE(fallback == "/run/user/" + uid + "/wanderhawk-objects" ||
              fallback == "/dev/shm/wanderhawk-objects-" + uid || fallback == "/tmp/wanderhawk-objects-" + uid)
      << fallback;
  const std::string runtime = (base / "runtime").string();
  struct Case {
    const char* label;
    std::string runtimeDir;
    std::string globalDir;
    std::string userFolder;
    bool globalShared;
    const char* note;  // a part of it
  };
  const Case cases[] = {
      {"runtime folder and Global folder as the set-up makes it", runtime, (base / "global").string(),
       runtime + "/wanderhawk-objects", true, ""},
      {"no runtime folder", "", (base / "global").string(), fallback, true, ""},
      {"runtime folder the group may read", (base / "shared-runtime").string(), (base / "global").string(), fallback,
       true, ""},
      {"runtime folder that does not exist", (base / "missing").string(), (base / "global").string(), fallback, true,
       ""},
      {"relative runtime folder", "runtime", (base / "global").string(), fallback, true, ""},
      {"no Global folder", runtime, (base / "missing").string(), runtime + "/wanderhawk-objects", false,
       "does not exist (sudo scripts/install-system"},
      {"Global folder open to every user", runtime, (base / "open-global").string(), runtime + "/wanderhawk-objects",
       false, "is not safe"},
      {"Global folder its group may write without the sticky bit", runtime, (base / "unsticky-global").string(),
       runtime + "/wanderhawk-objects", false, "is not safe"},
      {"Global folder behind a link", runtime, (base / "linked-global").string(), runtime + "/wanderhawk-objects",
       false, "is not safe"},
  };
  for (const Case& c : cases) {
    ObjectFolders folders = platform::threads::detail::ChooseObjectFolders(c.runtimeDir.c_str(), c.globalDir.c_str());
    EXPECT_EQ(folders.user.path, c.userFolder) << c.label;
    EXPECT_FALSE(folders.user.shared) << c.label;
    EXPECT_EQ(folders.global.shared, c.globalShared) << c.label;
    if (c.globalShared) {
      EXPECT_EQ(folders.global.path, c.globalDir) << c.label;
      EXPECT_EQ(folders.note, "") << c.label;
    } else {
      EXPECT_EQ(folders.global.path, folders.user.path) << c.label << ": Global names are the user's own";
      EXPECT_NE(folders.note.find(c.globalDir + " " + c.note), std::string::npos) << c.label << ": " << folders.note;
    }
  }
}

// A user outside the Global folder's group keeps Global names to themselves,
// and is told which group would share them.
TEST(NamedObjectFolders, UserOutsideTheGlobalFoldersGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const std::string global = (PrivateFolders::Base() / "global").string();
  Child stranger([&](int) {
    if (!BecomeStranger()) return 1;
    ObjectFolders folders = platform::threads::detail::ChooseObjectFolders(nullptr, global.c_str());
    if (folders.global.shared || folders.global.path != folders.user.path) return 2;
    return folders.note.find("may not make objects in " + global + " (users who share them are in the group dip") !=
                   std::string::npos
               ? 0
               : 3;
  });
  EXPECT_EQ(stranger.Wait(), 0);
}

TEST(NamedObjects, FileNames) {
  // Test processes run with a namespace of their own (letters and digits).
  const char* space = std::getenv("WH_OBJECT_NAMESPACE");
  const std::string ns = space && *space ? std::string(space) + "." : "";
  const std::string user = (PrivateFolders::Base() / "user").string() + "/";
  const std::string global = (PrivateFolders::Base() / "global").string() + "/";
  struct Case {
    const char* label;
    std::u16string name;
    std::string path;
  };
  const Case cases[] = {
      {"global", u"Global\\Wanderhawk_Connect_0F25", global + "g." + ns + "Wanderhawk_Connect_0F25"},
      {"local", u"Local\\VK_Exclusive_Object_{96}", user + "u." + ns + "VK_Exclusive_Object_{96}"},
      {"no prefix is local", u"VK_Exclusive_Object_{96}", user + "u." + ns + "VK_Exclusive_Object_{96}"},
      {"slash and space escaped", u"a/b c", user + "u." + ns + "a%002fb%0020c"},
      {"backslash after the prefix escaped", u"Global\\a\\b", global + "g." + ns + "a%005cb"},
      {"non-ASCII escaped", u"\u00e9t\u00e9", user + "u." + ns + "%00e9t%00e9"},
      {"prefix case matters", u"global\\x", user + "u." + ns + "global%005cx"},
      {"dots stay inside the file name", u"..", user + "u." + ns + ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(SharedObject::FilePath(c.name), c.path) << c.label;

  std::u16string longA(MAX_PATH, u'/'), longB = longA;
  longB.back() = u'-';
  std::string a = SharedObject::FileName(longA), b = SharedObject::FileName(longB);
  EXPECT_LE(a.size(), 255u);
  EXPECT_NE(a, b);
}

// Segments that a crash or a stranger left under our names.
TEST(NamedObjects, LeftoverSegments) {
  auto makeSegment = [](const std::u16string& name, off_t size) {
    int fd = open(SharedObject::FilePath(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  };
  std::u16string empty = UniqueName("empty");  // its creator died before sizing it
  makeSegment(empty, 0);
  SetLastError(0);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, empty.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE mutex = CreateMutexW(nullptr, TRUE, empty.c_str());
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(ReleaseMutex(mutex));  // created, so initially owned
  CloseHandle(mutex);
  EXPECT_FALSE(SegmentExists(empty));

  std::u16string foreign = UniqueName("foreign");  // not one of ours
  makeSegment(foreign, 100);
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, foreign.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(SegmentExists(foreign));  // left alone
  unlink(SharedObject::FilePath(foreign).c_str());
}

TEST(NamedObjects, MutexOfAThreadThatEndedIsAbandoned) {
  std::u16string name = UniqueName("thread-end");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  std::thread([&] { ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(NamedObjects, WaiterWakesWhenAnotherThreadReleases) {
  pt::VirtualTimeScope scope;
  std::u16string name = UniqueName("release");
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  std::atomic<DWORD> result{0xffff};
  std::thread waiter([&] {
    result = WaitForSingleObject(mutex, 300'000);
    ReleaseMutex(mutex);
  });
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealWaitLimit));
  EXPECT_EQ(result, 0xffffu);
  ReleaseMutex(mutex);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST(NamedObjects, EventKeepsTheKindItWasCreatedWith) {
  std::u16string name = UniqueName("kind-wins");
  HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, name.c_str());
  HANDLE asManual = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(asManual, 0), WAIT_OBJECT_0);    // initial state of the creator
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);    // and its auto reset
  SetEvent(asManual);
  ResetEvent(autoReset);
  EXPECT_EQ(WaitForSingleObject(asManual, 0), WAIT_TIMEOUT);
  CloseHandle(autoReset);
  CloseHandle(asManual);
}

TEST(NamedObjects, EventWaitTimesOutOnTheVirtualClock) {
  pt::VirtualTimeScope scope;
  std::u16string name = UniqueName("timeout");
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  std::atomic<DWORD> result{0xffff};
  std::thread waiter([&] { result = WaitForSingleObject(event, 300'000); });
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealWaitLimit));
  pt::Advance(300'000);
  waiter.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(NamedObjects, WaitAllOverLocalAndNamedTakesNothingUntilBothAreFree) {
  std::u16string name = UniqueName("mixed-all");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE holderDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE holderHas = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    WaitForSingleObject(mutex, 0);
    SetEvent(holderHas);
    WaitForSingleObject(holderDone, INFINITE);
    ReleaseMutex(mutex);
  });
  ASSERT_EQ(WaitForSingleObject(holderHas, INFINITE), WAIT_OBJECT_0);
  HANDLE both[2] = {event, mutex};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(holderDone);
  holder.join();
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);  // the event was not consumed
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex));
  for (HANDLE h : {mutex, event, holderDone, holderHas}) CloseHandle(h);
}

std::uint64_t HubChanges() {
  auto& hub = platform::threads::detail::TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  return hub.seq;
}

// A wait-all whose named mutex is free waits for the rest without waking
// itself: watching the free mutex would wake the hub again and again.
TEST(NamedObjects, WaitAllDoesNotSpinOnAFreeNamedMutex) {
  pt::VirtualTimeScope scope;
  std::u16string name = UniqueName("no-spin");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> result{0xffff};
  std::thread waiter([&] {
    HANDLE both[2] = {mutex, event};
    result = WaitForMultipleObjects(2, both, TRUE, 60'000);
    if (result == WAIT_OBJECT_0) ReleaseMutex(mutex);
  });
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealWaitLimit));
  std::uint64_t before = HubChanges();
  for (int i = 0; i < 5000; ++i) std::this_thread::yield();
  EXPECT_EQ(HubChanges(), before);
  SetEvent(event);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(mutex);
  CloseHandle(event);
}

// A wait-all over named events waits without taking the one that is set,
// and ends at its deadline.
TEST(NamedObjects, WaitAllOverNamedEventsTimesOutAndTakesNothing) {
  pt::VirtualTimeScope scope;
  std::u16string setName = UniqueName("all-set"), unsetName = UniqueName("all-unset");
  HANDLE set = CreateEventW(nullptr, FALSE, TRUE, setName.c_str());  // auto reset: a take consumes it
  HANDLE unset = CreateEventW(nullptr, TRUE, FALSE, unsetName.c_str());
  std::atomic<DWORD> result{0xffff};
  std::thread waiter([&] {
    HANDLE both[2] = {set, unset};
    result = WaitForMultipleObjects(2, both, TRUE, 1000);
  });
  if (!pt::WaitForTimedWaiters(1, kRealWaitLimit)) {
    ADD_FAILURE() << "the wait never went to sleep";
    SetEvent(unset);
  }
  std::uint64_t before = HubChanges();
  for (int i = 0; i < 5000; ++i) std::this_thread::yield();
  EXPECT_EQ(HubChanges(), before);
  pt::Advance(1000);
  waiter.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_OBJECT_0);  // still set: nothing was taken
  CloseHandle(set);
  CloseHandle(unset);
}

TEST(NamedObjectsAcrossProcesses, SecondProcessGetsAlreadyExists) {
  std::u16string name = UniqueName("exists", "Global\\");
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(mutex, nullptr);
  DWORD parentThread = GetCurrentThreadId();
  Child child([&](int) {
    if (GetCurrentThreadId() == parentThread || GetCurrentThreadId() != static_cast<DWORD>(getpid())) return 9;
    HANDLE h = CreateMutexW(nullptr, TRUE, name.c_str());
    if (h == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    if (WaitForSingleObject(h, 0) != WAIT_TIMEOUT) return 2;  // the parent's thread owns it
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (opened == nullptr) return 3;
    CloseHandle(opened);
    CloseHandle(h);
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(SegmentExists(name));  // the child's close left the parent's object alone
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  EXPECT_FALSE(SegmentExists(name));
}

TEST(NamedObjectsAcrossProcesses, ReleaseWakesAWaiterInAnotherProcess) {
  std::u16string name = UniqueName("handover");
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  Child child([&](int ready) {
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (h == nullptr || WaitForSingleObject(h, 0) != WAIT_TIMEOUT) return 1;
    TellReady(ready);
    // Real time here: a bounded wait for a release that will come.
    if (WaitForSingleObject(h, 10'000) != WAIT_OBJECT_0) return 2;
    return ReleaseMutex(h) ? 0 : 3;
  });
  ASSERT_TRUE(child.WaitReady());
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // released by the child, not abandoned
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// This process keeps a mutex's object only through the thread that owns it
// while another process closes the last handle: that object is gone, and a
// new creation makes a new object that the other processes share.
TEST(NamedObjectsAcrossProcesses, CreatingAgainAfterTheLastHandleWentMakesANewObject) {
  std::u16string name = UniqueName("recreate");
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());  // owned by this thread
  ASSERT_NE(mutex, nullptr);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  Child holder([&](int ready) {
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (h == nullptr) return 1;
    TellReady(ready);
    char byte;
    if (read(go[0], &byte, 1) != 1) return 2;
    CloseHandle(h);  // the last handle: the object goes
    return 0;
  });
  close(go[0]);
  ASSERT_TRUE(holder.WaitReady());
  CloseHandle(mutex);
  TellReady(go[1]);
  close(go[1]);
  ASSERT_EQ(holder.Wait(), 0);
  EXPECT_FALSE(SegmentExists(name));

  SetLastError(0xdead);
  HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // a new object, not the dead one
  EXPECT_TRUE(SegmentExists(name));
  Child other([&](int) {
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    if (h == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    CloseHandle(h);
    return 0;
  });
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_TRUE(SegmentExists(name));  // the other process's close left ours alone
  CloseHandle(again);
  EXPECT_FALSE(SegmentExists(name));
}

// The child takes the mutex and is killed while it holds it.
void KillOwner(Child& child) {
  ASSERT_TRUE(child.WaitReady());
  kill(child.pid, SIGKILL);
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
}

int TakeAndHang(const std::u16string& name, int readyFd) {
  HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
  if (h == nullptr || WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return 1;
  TellReady(readyFd);
  for (;;) pause();
}

TEST(NamedObjectsAcrossProcesses, OwnerKilledBeforeTheWaitLeavesTheMutexAbandoned) {
  std::u16string name = UniqueName("killed-before");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  Child child([&](int ready) { return TakeAndHang(name, ready); });
  KillOwner(child);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(mutex));  // the parent owned it
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  EXPECT_FALSE(SegmentExists(name));  // the dead child's handle does not keep it
}

TEST(NamedObjectsAcrossProcesses, WaiterWakesAbandonedWhenTheOwnerIsKilled) {
  pt::VirtualTimeScope scope;  // only the kill can end the wait
  std::u16string name = UniqueName("killed-during");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  Child child([&](int ready) { return TakeAndHang(name, ready); });
  ASSERT_TRUE(child.WaitReady());
  std::atomic<DWORD> result{0xffff};
  std::thread waiter([&] {
    result = WaitForSingleObject(mutex, 300'000);
    if (result == WAIT_ABANDONED_0) ReleaseMutex(mutex);
  });
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealWaitLimit));
  EXPECT_EQ(result, 0xffffu);
  kill(child.pid, SIGKILL);
  waiter.join();
  EXPECT_EQ(result, WAIT_ABANDONED_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ReleaseMutex(mutex);
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);  // reaped: a process still dying would count as a holder
  CloseHandle(mutex);
  EXPECT_FALSE(SegmentExists(name));
}

// Every process that held the object died without closing it: the object is
// gone, as on Windows; its segment is reused, not its state.
TEST(NamedObjectsAcrossProcesses, ObjectOfProcessesThatAllDiedIsGone) {
  for (bool reopenOnly : {true, false}) {
    std::u16string name = UniqueName("orphan");
    Child child([&](int ready) {
      if (CreateEventW(nullptr, TRUE, TRUE, name.c_str()) == nullptr) return 1;
      TellReady(ready);
      for (;;) pause();
    });
    ASSERT_TRUE(child.WaitReady());
    kill(child.pid, SIGKILL);
    child.Wait();
    ASSERT_TRUE(SegmentExists(name));
    SetLastError(0);
    if (reopenOnly) {
      EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
      EXPECT_FALSE(SegmentExists(name));
    } else {
      HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
      ASSERT_NE(event, nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // not the dead creator's signalled state
      CloseHandle(event);
      EXPECT_FALSE(SegmentExists(name));
    }
  }
}

TEST(NamedObjectsAcrossProcesses, EventSetInAChildWakesAMixedWait) {
  pt::VirtualTimeScope scope;  // only the child's SetEvent can end the wait
  std::u16string name = UniqueName("event-up");
  HANDLE named = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
  HANDLE local = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Child child([&](int) {
    HANDLE h = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (h == nullptr || !SetEvent(h)) return 1;
    CloseHandle(h);
    return 0;
  });
  HANDLE both[2] = {local, named};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 300'000), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(named, 0), WAIT_TIMEOUT);  // auto reset: consumed by the wait
  EXPECT_EQ(child.Wait(), 0);
  CloseHandle(named);
  CloseHandle(local);
}

TEST(NamedObjectsAcrossProcesses, EventSetByTheParentWakesTheChild) {
  std::u16string name = UniqueName("event-down");
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  Child child([&](int ready) {
    HANDLE h = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (h == nullptr) return 1;
    TellReady(ready);
    // Real time here: a bounded wait for a set that will come.
    return WaitForSingleObject(h, 10'000) == WAIT_OBJECT_0 ? 0 : 2;
  });
  ASSERT_TRUE(child.WaitReady());
  SetEvent(event);
  EXPECT_EQ(child.Wait(), 0);
  CloseHandle(event);
  EXPECT_FALSE(SegmentExists(name));
}

}  // namespace
