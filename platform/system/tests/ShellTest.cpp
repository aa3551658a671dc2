#include "platform/system/Shell.h"

#include <gtest/gtest.h>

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

}  // namespace
