// Linked into every test program: each test process gets state of its own.
//
// ctest runs every test case as a process of its own, many at once; a
// registry root, device directory, window socket directory, named-object
// namespace or data folder shared between them lets one case see another's keys, sockets
// and mutexes. Before main, this makes a fresh directory for the process and
// points the platform's roots there. A child the test starts inherits its
// parent's state, so both sides of a test still meet.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TestState {
  TestState() {
    if (const char* inherited = std::getenv("WH_TEST_STATE"); inherited && *inherited) return;
    std::string base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) base = tmp;
    std::string name = base + "/wh-test-XXXXXX";
    if (!mkdtemp(name.data())) return;
    dir = name;
    creator = getpid();
    ::setenv("WH_TEST_STATE", dir.c_str(), 1);
    // A root a test program chose for itself before main is kept.
    ::setenv("WH_REGISTRY_ROOT", (dir + "/registry").c_str(), 0);
    ::setenv("WH_DEVICE_ROOT", (dir + "/dev").c_str(), 0);
    ::setenv("WH_WINDOWS_DIR", (dir + "/windows").c_str(), 0);
    ::setenv("WH_OBJECT_NAMESPACE", ("t" + dir.substr(dir.size() - 6)).c_str(), 0);
    // Per-user data (history files, logs, settings files) never goes to the user's own folders
    // nor to another case's: two cases that store and delete the same month file side by side
    // would see each other's files.
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  }
  ~TestState() {
    // A forked child that exits must not take its parent's state with it.
    if (dir.empty() || getpid() != creator) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
  pid_t creator = 0;
};

TestState state;

}  // namespace
