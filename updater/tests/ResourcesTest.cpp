// The updater's data: package and post-flash list from a file beside the
// program or from the resources, string sets, answer matching and the log file.
#include <gtest/gtest.h>

#include <thread>

#include "platform/files/Files.h"
#include "platform/system/Debug.h"
#include "updater/Resources.h"
#include "updater/UpdaterState.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

struct SplitRow {
  const char* label;
  const char16_t* text;
  std::vector<std::u16string> items;
};
void PrintTo(const SplitRow& row, std::ostream* os) { *os << row.label; }

class StringSetSplit : public ::testing::TestWithParam<SplitRow> {};

TEST_P(StringSetSplit, Items) {
  CStringSet set;
  set.Split(GetParam().text);
  std::vector<std::u16string> items;
  for (const auto& item : set) items.emplace_back(item.View());
  EXPECT_EQ(items, GetParam().items);
}

// Text is cut at ~, then each piece is trimmed and dropped if empty: "A~ B ~~C" gives A, " B ", an
// empty piece and C, and ends as three items. The dash rule looks at the whole text before
// trimming, which is why " - " still yields an item.
INSTANTIATE_TEST_SUITE_P(
    Rows, StringSetSplit,
    ::testing::Values(SplitRow{"dash is no item", u"-", {}},
                      SplitRow{"pieces trimmed and empty ones dropped", u"A~ B ~~C", {u"A", u"B", u"C"}},
                      SplitRow{"one item", u"K3565", {u"K3565"}},
                      SplitRow{"empty text", u"", {}},
                      SplitRow{"only separators", u"~~ ~", {}},
                      SplitRow{"dash with blanks is an item", u" - ", {u"-"}},
                      SplitRow{"trailing separator", u"X~", {u"X"}}),
    [](const auto& info) {
      std::string name = info.param.label;
      // Labels hold blanks, which googletest does not accept in names. Two labels differing only
      // in punctuation would collide, so keep them distinct.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(StringSet, ContainsIgnoresCaseAndBlanks) {
  CStringSet set;
  set.Split(u"A~B~wh-k3565");
  EXPECT_TRUE(set.Contains(u"b"));
  // The text asked for is trimmed as well, line end included, so a raw modem answer can be passed.
  // An empty text is never found, because Split stores no empty items.
  EXPECT_TRUE(set.Contains(u"  WH-K3565\r"));
  EXPECT_FALSE(set.Contains(u"C"));
  EXPECT_FALSE(set.Contains(u""));
}

TEST(StringSet, InitReadsTheProgramsStrings) {
  CStringSet names, codes, missing;
  // A string that yields no items counts as success with an empty set; only a string that cannot
  // be read, as 2047 below, returns kErrStringSet.
  EXPECT_EQ(names.Init(nullptr, 2048), 0u);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(codes.Init(nullptr, 2049), 0u);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], u"WH-K3565");
  EXPECT_EQ(missing.Init(nullptr, 2047), kErrStringSet);
}

struct MatchRow {
  const char* label;
  const char16_t* list;
  const char16_t* answer;
  bool matches;
};
void PrintTo(const MatchRow& row, std::ostream* os) { *os << row.label; }

class MatchesAnyRows : public ::testing::TestWithParam<MatchRow> {};

TEST_P(MatchesAnyRows, Match) {
  EXPECT_EQ(MatchesAny(GetParam().list, GetParam().answer) != FALSE, GetParam().matches);
}

// The whole answer is compared with each alternative after trimming and without regard to case;
// blanks inside it still count. The list follows the splitting rules above, so "-" has no
// alternatives and the empty piece after "OK~" does not match an empty answer.
INSTANTIATE_TEST_SUITE_P(Rows, MatchesAnyRows,
                         ::testing::Values(MatchRow{"OK line", u"OK", u"OK", true},
                                           MatchRow{"lower case answer with line end", u"OK", u"ok\r", true},
                                           MatchRow{"second alternative", u"OK~ERROR", u"ERROR", true},
                                           MatchRow{"dash expects nothing", u"-", u"-", false},
                                           MatchRow{"a prefix is no match", u"OK", u"OK1", false},
                                           MatchRow{"empty answer", u"OK~", u"", false},
                                           MatchRow{"blank inside an answer", u"_OPCSC: 0", u" _opcsc: 0 ", true}),
                         [](const auto& info) {
                           std::string name = info.param.label;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The time is in milliseconds, split into seconds and remainder, each padded to three places with
// blanks. 5007 gives 5 and 7, written "  5.  7", so the part after the point is a count of
// milliseconds and not a decimal fraction.
TEST(LogToFile, LineFormatPadsWithBlanks) {
  EXPECT_EQ(CLogToFile::FormatLine(65432, u"x"), u" 65.432: x\r\n");
  EXPECT_EQ(CLogToFile::FormatLine(5007, u"y"), u"  5.  7: y\r\n");
  EXPECT_EQ(CLogToFile::FormatLine(0, u""), u"  0.  0: \r\n");
}

std::u16string FileText(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

TEST(LogToFile, WritesUtf16LinesAndDeletesOnRequest) {
  ProgramFolder folder;
  XSetLogLevel(1);
  std::u16string name = platform::files::WindowsPath(folder.File("Kestrino.log").string());
  {
    CLogToFile log;
    // Opening redirects XLog and XLogEx for the whole process, which is why the calls below never
    // name this object.
    ASSERT_TRUE(log.Open(name.c_str()));
    XLogEx(XLOG_ERROR, u"first %d", 1);
    XLog(u"zweite Zeile \u00e4");
    log.Close();
    XLog(u"after close");  // back to the debugger output
    std::u16string text = FileText(folder.Read("Kestrino.log"));
    EXPECT_NE(text.find(u": first 1\r\n"), std::u16string::npos) << Narrow(text);
    EXPECT_NE(text.find(u": zweite Zeile \u00e4\r\n"), std::u16string::npos);
    EXPECT_EQ(text.find(u"after close"), std::u16string::npos);
    EXPECT_EQ(text.find(u'\xFEFF'), std::u16string::npos);  // no byte-order mark

    // Reopened so that CloseAndDelete acts on an open log; the existence check first makes the
    // later absence prove the deletion.
    ASSERT_TRUE(log.Open(name.c_str()));
    EXPECT_TRUE(std::filesystem::exists(folder.File("Kestrino.log")));
    log.CloseAndDelete();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(folder.File("Kestrino.log")));
  }
}

// Page threads log while the user clears the log box on the user-interface
// thread: every line that reaches the file is whole, and nothing writes to a
// closed handle.
TEST(LogToFile, LinesFromManyThreadsWhileTheFileCloses) {
  ProgramFolder folder;
  XSetLogLevel(1);
  std::u16string name = platform::files::WindowsPath(folder.File("Kestrino.log").string());
  // The capture swallows the lines logged once the file is closed. Several threads may call it at
  // once, so it touches no shared data.
  platform::system::SetDebugOutputCapture([](const std::u16string&) {});  // lines after the close
  CLogToFile log;
  ASSERT_TRUE(log.Open(name.c_str()));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) XLog(u"thread %d line %d end", t, i);
    });
  }
  // Closing races with the four threads on purpose. Anything from none to all 800 lines may reach
  // the file, so the test checks that lines are whole and not how many there are.
  log.Close();
  // Joining must come before the capture is removed and before the file is read; destroying a
  // thread that is still joinable would also end the program.
  for (auto& thread : threads) thread.join();
  platform::system::SetDebugOutputCapture(nullptr);
  std::u16string text = FileText(folder.Read("Kestrino.log"));
  // Walks from one line end to the next. A torn last line has no \r\n and fails the assertion, an
  // interleaved one lacks " end", and an empty file passes.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    ASSERT_NE(end, std::u16string::npos);
    std::u16string line = text.substr(start, end - start);
    EXPECT_EQ(line.substr(line.size() - 4), u" end") << Narrow(line);
    start = end + 2;
  }
}

TEST(ResourceData, BuiltInListAndPackage) {
  ProgramFolder folder;
  // The package lookup below depends on the family that this call stores in the shared locator, so
  // it must come first.
  ASSERT_EQ(PackageLocator().Init(nullptr, u"DATA_FILE"), 0u);
  ASSERT_EQ(PackageLocator().GetCount(), 1u);
  EXPECT_EQ(PackageLocator().Get(0), 7168u);

  CResourceData list;
  ASSERT_EQ(list.Init(kPostFlashKey), 0u);
  EXPECT_FALSE(list.IsOwned());
  // Guards the two reads below. FF FE is the UTF-16 little-endian byte-order mark, which the list
  // carries although the log file is written without one.
  ASSERT_GT(list.GetSize(), 2u);
  EXPECT_EQ(list.GetData()[0], 0xFF);
  EXPECT_EQ(list.GetData()[1], 0xFE);

  CResourceData package;
  ASSERT_EQ(package.Init(kPackageKey), 0u);
  EXPECT_FALSE(package.IsOwned());
  EXPECT_GT(package.GetSize(), 1000u);
}

TEST(ResourceData, FileBesideTheProgramReplacesTheResource) {
  ProgramFolder folder;
  PackageLocator().Init(nullptr, u"DATA_FILE");
  folder.Write("Other.PCK", "not a real package");
  CResourceData package;
  ASSERT_EQ(package.Init(kPackageKey), 0u);
  // Owned means that the object holds its own block with the file's bytes; resource data above is
  // only pointed to. Init takes the file although its content is no package, so validity is not
  // checked at this stage.
  EXPECT_TRUE(package.IsOwned());
  // The length is passed explicitly because the block need not end with a zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(package.GetData()), package.GetSize()), "not a real package");
  // A second Init releases the block first and reads again.
  folder.Write("Other.PCK", "x");
  ASSERT_EQ(package.Init(kPackageKey), 0u);
  EXPECT_EQ(package.GetSize(), 1u);
}

TEST(ResourceData, FamilyWithoutPackageIsNotFound) {
  ProgramFolder folder;
  CResourceImageLocator empty;
  // This overwrites the shared locator and nothing restores it, so a test that needs the built-in
  // package has to call Init itself, as the two above do.
  PackageLocator() = empty;  // family 0: resource 2099, which the program lacks
  LogCapture log;
  CResourceData package;
  // The folder holds no package file here, so the search falls through to the resources and fails
  // there; the data pointer then stays null.
  EXPECT_EQ(package.Init(kPackageKey), kErrNotFound);
  EXPECT_TRUE(log.Has(u"CResourceData::Init: unable to initialize package from resources"));
  EXPECT_EQ(package.GetData(), nullptr);
}

}  // namespace
}  // namespace updater::test
