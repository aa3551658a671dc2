#include "platform/system/Shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

int Code(HINSTANCE h) { return static_cast<int>(reinterpret_cast<INT_PTR>(h)); }

class ShellExecute : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::system::SetShellExecuteHook([this](const platform::system::ShellExecuteCall& call) {
      calls_.push_back(call);
      return 42;
    });
  }
  void TearDown() override { platform::system::SetShellExecuteHook({}); }
  std::vector<platform::system::ShellExecuteCall> calls_;
};

TEST_F(ShellExecute, ProgramsGetAnArgumentVectorWithoutAShell) {
  struct Row {
    const char* label;
    const char16_t* parameters;
    std::vector<std::string> argv;
  } rows[] = {
      {"no parameters", nullptr, {"/bin/sh"}},
      {"blank-separated", u" /noshow  /log", {"/bin/sh", "/noshow", "/log"}},
      {"quoted parameter keeps blanks", u"\"a b\" c", {"/bin/sh", "a b", "c"}},
      {"shell syntax stays literal", u"; rm -rf $HOME `x`", {"/bin/sh", ";", "rm", "-rf", "$HOME", "`x`"}},
  };
  for (const Row& r : rows) {
    calls_.clear();
    EXPECT_GT(Code(ShellExecuteW(nullptr, u"open", u"/bin/sh", r.parameters, nullptr, SW_SHOWNORMAL)), 32) << r.label;
    ASSERT_EQ(calls_.size(), 1u) << r.label;
    EXPECT_EQ(calls_[0].argv, r.argv) << r.label;
  }
}

TEST_F(ShellExecute, DocumentsAndUrlsGoThroughXdgOpen) {
  EXPECT_GT(Code(ShellExecuteW(nullptr, nullptr, u"https://example.invalid/help", nullptr, nullptr, SW_SHOW)), 32);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].argv, (std::vector<std::string>{"xdg-open", "https://example.invalid/help"}));
  // A document named as the layer hands paths out ('\\' separators): the
  // Linux path, as one argument.
  namespace fs = std::filesystem;
  fs::path document = fs::path(::testing::TempDir()) / ("wh-shell-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(document) << "%PDF";
  fs::permissions(document, fs::perms::owner_read | fs::perms::owner_write);
  std::u16string handedOut;
  for (char c : document.string()) handedOut += c == '/' ? u'\\' : static_cast<char16_t>(c);
  calls_.clear();
  EXPECT_GT(Code(ShellExecuteW(nullptr, u"open", handedOut.c_str(), nullptr, nullptr, SW_SHOW)), 32);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].argv, (std::vector<std::string>{"xdg-open", document.string()}));
  fs::remove(document);
}

TEST_F(ShellExecute, Failures) {
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", u"/no/such/program", nullptr, nullptr, 1)), SE_ERR_FNF);
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"open", nullptr, nullptr, nullptr, 1)), SE_ERR_FNF);
  EXPECT_EQ(Code(ShellExecuteW(nullptr, u"print", u"/bin/sh", nullptr, nullptr, 1)), SE_ERR_NOASSOC);
  EXPECT_TRUE(calls_.empty());
}

TEST(ShellExecuteReal, StartsAProgram) {
  EXPECT_GT(Code(ShellExecuteW(nullptr, u"open", u"/bin/true", u"ignored", u"/", SW_HIDE)), 32);
}


// A relative program name means the file that was checked, in the caller's
// current directory: never one found on PATH, nor one under the working
// directory given for the program.
TEST(ShellExecuteReal, RelativeProgramIsTheFileInTheCurrentDirectory) {
  namespace fs = std::filesystem;
  char base[] = "/tmp/wh-shell-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const fs::path root = base, marker = root / "ran";
  auto script = [&](const fs::path& path, const char* who) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\necho " << who << " > " << marker.string() << "\n";
    fs::permissions(path, fs::perms::owner_all);
  };
  script(root / "here" / "whprog", "current");
  script(root / "here" / "sub" / "whprog", "current");
  script(root / "onpath" / "whprog", "path");
  script(root / "workdir" / "sub" / "whprog", "workdir");
  const fs::path cwd = fs::current_path();
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((root / "onpath").string() + ":" + path).c_str(), 1);
  fs::current_path(root / "here");
  struct Row {
    const char* label;
    const char16_t* file;
    bool withWorkDir;
  } rows[] = {
      {"bare name", u"whprog", false},
      {"bare name with a working directory", u"whprog", true},
      {"relative path with a working directory", u"sub/whprog", true},
  };
  std::u16string workdir;
  for (char c : (root / "workdir").string()) workdir += static_cast<char16_t>(c);
  ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
  for (const Row& r : rows) {
    // Opened for writing too: with no writer of its own a reader's poll can
    // report a hang-up before the script has written, and the script's late
    // line is then read by the next row.
    int fifo = ::open(marker.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    EXPECT_GT(Code(ShellExecuteW(nullptr, u"open", r.file, nullptr, r.withWorkDir ? workdir.c_str() : nullptr, 1)), 32)
        << r.label;
    // Real time: a bounded wait for the started script's line, long enough
    // for a shell to start on a loaded machine (the line normally comes at once).
    pollfd ready{fifo, POLLIN, 0};
    char line[16] = {};
    if (::poll(&ready, 1, 60000) == 1) (void)!::read(fifo, line, sizeof line - 1);
    ::close(fifo);
    EXPECT_EQ(std::string(line), "current\n") << r.label;
  }
  fs::current_path(cwd);
  ::setenv("PATH", path.c_str(), 1);
  fs::remove_all(root);
}

}  // namespace
