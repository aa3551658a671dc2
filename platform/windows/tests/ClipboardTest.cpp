// The clipboard: the process's own, and the desktop's behind it for text.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/Clipboard.h"

namespace clipboardtest {

// A desktop clipboard that other programs would share: what the process put
// there, and what "another program" put there.
class FakeDesktop : public platform::windows::DesktopClipboard {
 public:
  // Takes the place of whatever desktop clipboard was set and keeps the one the call returns, so
  // the destructor can put it back. Without that, the clipboard code would be left holding a
  // pointer to a destroyed test object.
  FakeDesktop() : previous_(platform::windows::SetDesktopClipboard(this)) {}
  ~FakeDesktop() override { platform::windows::SetDesktopClipboard(previous_); }
  void SetText(const std::u16string& text) override {
    sets.push_back(text);
    held = text;
  }
  // Counts the call before looking at what is held, so a test can prove that the desktop was not
  // even asked. False means no text at all, which differs from holding an empty string.
  bool GetText(std::u16string& text) override {
    ++reads;
    if (!held) return false;
    text = *held;
    return true;
  }
  std::optional<std::u16string> held;
  std::vector<std::u16string> sets;
  int reads = 0;

 private:
  platform::windows::DesktopClipboard* previous_;
};

// The size counts the closing zero: "x" takes (1 + 1) * 2 = 4 bytes. The caller owns the block
// until SetClipboardData accepts it.
HGLOBAL Block(const std::u16string& text) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(h);
  return h;
}

// Emptying first drops the earlier formats, so the new block is the only one left.
bool Put(UINT format, const std::u16string& text) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  bool ok = SetClipboardData(format, Block(text)) != nullptr;
  CloseClipboard();
  return ok;
}

std::optional<std::u16string> Take(UINT format) {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::u16string> out;
  if (HANDLE h = GetClipboardData(format)) {
    // The text is copied out while the block is locked and the clipboard open, because the handle
    // belongs to the clipboard and not to the reader.
    out = static_cast<const char16_t*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

TEST(Clipboard, UnicodeTextReachesTheDesktopAndOtherFormatsStayHere) {
  FakeDesktop desktop;
  ASSERT_TRUE(Put(CF_UNICODETEXT, u"APN\tinternet"));
  EXPECT_EQ(desktop.sets, (std::vector<std::u16string>{u"APN\tinternet"}));
  ASSERT_TRUE(Put(CF_TEXT, u"narrow"));
  EXPECT_EQ(desktop.sets.size(), 1u) << "only Unicode text goes to the desktop";
  // Reading back what the process itself put there takes nothing in.
  ASSERT_TRUE(Put(CF_UNICODETEXT, u"mine"));
  EXPECT_EQ(Take(CF_UNICODETEXT), u"mine");
}

TEST(Clipboard, TextAnotherProgramCopiedIsPastedHereAlone) {
  FakeDesktop desktop;
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, Block(u"ours"));
  SetClipboardData(CF_TEXT, Block(u"ours too"));
  CloseClipboard();
  // Changing the held text directly, without SetText, is how a copy by another program looks from
  // here: the desktop no longer holds what this process gave it.
  desktop.held = u"from another program";
  EXPECT_EQ(Take(CF_UNICODETEXT), u"from another program");
  EXPECT_EQ(Take(CF_TEXT), std::nullopt) << "our older formats went with our text";
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  // An empty process clipboard still offers the desktop's text.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  desktop.held = u"later";
  // Asked without opening the clipboard, so the query itself has to notice the desktop's text.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  // A desktop holding no text leaves the process's clipboard as it is.
  ASSERT_TRUE(Put(CF_UNICODETEXT, u"kept"));
  desktop.held.reset();
  EXPECT_EQ(Take(CF_UNICODETEXT), u"kept");
}

TEST(Clipboard, OtherThreadsKeepToTheProcessClipboard) {
  FakeDesktop desktop;
  desktop.held = u"desktop";
  std::thread other([] {
    ASSERT_TRUE(Put(CF_UNICODETEXT, u"from a worker"));
    EXPECT_EQ(Take(CF_UNICODETEXT), u"from a worker");
  });
  // The join comes before the checks because the fake's fields have no lock.
  other.join();
  EXPECT_TRUE(desktop.sets.empty());
  EXPECT_EQ(desktop.reads, 0);
  // The worker's text is still in the process clipboard, yet this thread's read gives the
  // desktop's.
  EXPECT_EQ(Take(CF_UNICODETEXT), u"desktop") << "the connected thread sees the desktop's";
}

TEST(Clipboard, OneThreadAtATimeHasItOpen) {
  // Both threads open with a null window, so only the thread can tell the holder from the other
  // one.
  ASSERT_TRUE(OpenClipboard(nullptr));
  std::thread other([] {
    SetLastError(0);
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HGLOBAL block = Block(u"x");
    EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
    // A refused SetClipboardData leaves the block with the caller, who must free it.
    GlobalFree(block);
  });
  other.join();
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
}

}  // namespace clipboardtest
