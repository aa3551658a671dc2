/*
 * Pins the behavior of CString, from building and comparing to searching, editing, formatting, raw
 * buffer access and string loading. Much of it is table driven: a row holds an input or a finished
 * result, the expected outcome and a label that is printed on failure. Where a call changes the
 * string, the row carries a small function that runs on a fresh CString, and both the return value
 * and the text may be checked. Show makes both sides of many comparisons printable. The loading
 * test swaps a loader that lives outside the strings, so it sets the loader before its checks and
 * clears it at the end.
 */
#include "platform/core/CString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string Show(const CString& s) {
  std::string out;
  for (char16_t c : s.View()) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      // A code unit has at most four hex digits, so six characters and the terminator fit easily.
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

TEST(CString, Construction) {
  struct Row {
    const char* label;
    CString value;
    std::u16string expected;
  } rows[] = {
      {"empty", CString(), u""},
      {"wide text", CString(u"AT+CSQ"), u"AT+CSQ"},
      {"null wide pointer is empty", CString(static_cast<LPCWSTR>(nullptr)), u""},
      {"null narrow pointer is empty", CString(static_cast<const char*>(nullptr)), u""},
      {"narrow text through code page 1252", CString("caf\xE9 \x80"), u"caf\u00E9 \u20AC"},
      {"counted text keeps NULs", CString(u"a\0b", 3), std::u16string(u"a\0b", 3)},
      {"negative count is empty", CString(u"abc", -1), u""},
      {"repeated character", CString(u'-', 3), u"---"},
      {"zero repeats", CString(u'-', 0), u""},
  };
  // The comparison covers the length too: a value cut at its embedded NUL would have 1 character
  // instead of 3 and fail.
  for (const Row& r : rows) EXPECT_EQ(r.value.View(), r.expected) << r.label;
}

TEST(CString, ConvertsAndCompares) {
  CString s(u"Main");
  // The implicit conversion must give NUL-terminated text, because length() walks to the
  // terminator.
  LPCWSTR p = s;
  EXPECT_EQ(std::char_traits<char16_t>::length(p), 4u);
  EXPECT_TRUE(s == u"Main");
  EXPECT_TRUE(u"Main" == s);
  EXPECT_TRUE(s != u"main");
  EXPECT_TRUE(s == CString(u"Main"));
  EXPECT_TRUE(CString(u"A") < CString(u"B"));
  EXPECT_TRUE(CString(u"B") > u"A");
  // A string that is a prefix of another orders before it.
  EXPECT_TRUE(u"A" < CString(u"AB"));
  EXPECT_TRUE(CString() == static_cast<LPCWSTR>(nullptr)) << "null compares as empty";

  // Compare goes by code unit: 'A' (0x41) is below 'a' (0x61), and U+00E9 is above 'z' (0x7A).
  // CompareNoCase folds ASCII letters alone, so U+00C9 and U+00E9 still differ. The results are
  // pinned as exactly -1, 0 or 1, not merely by sign.
  struct Row {
    const char* label;
    const char16_t* a;
    const char16_t* b;
    int compare;
    int noCase;
  } rows[] = {
      {"equal", u"abc", u"abc", 0, 0},
      {"case only", u"ABC", u"abc", -1, 0},
      {"prefix is smaller", u"ab", u"abc", -1, -1},
      {"ordinal by code unit", u"\u00E9", u"z", 1, 1},
      {"non-ASCII letters keep their case", u"\u00C9", u"\u00E9", -1, -1},
      {"month name", u"Mar", u"mar", -1, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CString(r.a).Compare(r.b), r.compare) << r.label;
    EXPECT_EQ(CString(r.a).CompareNoCase(r.b), r.noCase) << r.label;
  }
}

TEST(CString, ConcatenatesAndAssigns) {
  CString s(u"AT");
  s += u"+CPIN";
  s += u'=';
  s += CString(u"\"X\"");
  EXPECT_EQ(s, u"AT+CPIN=\"X\"");
  // Evaluation runs left to right, so the first + must already involve a CString; two bare
  // literals cannot be added.
  EXPECT_EQ(u"<" + CString(u"x") + u">", u"<x>");
  EXPECT_EQ(u'(' + CString(u"y") + u')', u"(y)");
  s = "narrow";
  EXPECT_EQ(s, u"narrow");
  s = u'z';
  EXPECT_EQ(s, u"z");
  // Appending a string to itself, through its own pointer.
  CString self(u"ab");
  // The argument points into the string's own storage. An append that reallocated before copying
  // would read freed memory.
  self += self.GetString();
  EXPECT_EQ(self, u"abab");
}

TEST(CString, CharacterAccess) {
  CString s(u"abc");
  EXPECT_EQ(s[1], u'b');
  EXPECT_EQ(s.GetAt(2), u'c');
  s.SetAt(0, u'X');
  EXPECT_EQ(s, u"Xbc");
  // Index 3 equals the length, the place of the terminator, and is already out of range.
  EXPECT_THROW(s.GetAt(3), std::out_of_range);
  EXPECT_THROW(s.GetAt(-1), std::out_of_range);
  EXPECT_THROW(s.SetAt(3, u'x'), std::out_of_range);
  EXPECT_FALSE(s.IsEmpty());
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetLength(), 0);
}

TEST(CString, Pieces) {
  const CString s(u"Hello World");
  // Out-of-range arguments are clamped, not refused. Mid moves a negative start to 0 and keeps the
  // count, so Mid(-3, 2) gives the first two characters; a negative count gives empty text.
  struct Row {
    const char* label;
    CString got;
    const char16_t* expected;
  } rows[] = {
      {"mid to the end", s.Mid(6), u"World"},
      {"mid with count", s.Mid(1, 4), u"ello"},
      {"mid count beyond the end", s.Mid(6, 100), u"World"},
      {"mid start beyond the end", s.Mid(50, 2), u""},
      {"mid negative start", s.Mid(-3, 2), u"He"},
      {"mid negative count", s.Mid(2, -1), u""},
      {"left", s.Left(5), u"Hello"},
      {"left beyond", s.Left(99), u"Hello World"},
      {"left negative", s.Left(-1), u""},
      {"right", s.Right(5), u"World"},
      {"right beyond", s.Right(99), u"Hello World"},
      {"right negative", s.Right(-2), u""},
  };
  for (const Row& r : rows) EXPECT_EQ(Show(r.got), Show(CString(r.expected))) << r.label;
}

TEST(CString, Searching) {
  // Positions used below: ':' at 5, commas at 8, 19 and 20, "READ" at 14, length 23. An empty
  // search text matches at the start position, while an empty set in FindOneOf matches nothing.
  const CString s(u"+CMGL: 1,\"REC READ\",,23");
  struct Row {
    const char* label;
    int got;
    int expected;
  } rows[] = {
      {"character", s.Find(u','), 8},
      {"character from a start", s.Find(u',', 9), 19},
      {"character absent", s.Find(u'#'), -1},
      {"start at the end", s.Find(u'+', s.GetLength()), -1},
      {"negative start", s.Find(u'+', -1), -1},
      {"text", s.Find(u"READ"), 14},
      {"text from a start past it", s.Find(u"READ", 15), -1},
      {"empty text finds the start", s.Find(u"", 3), 3},
      {"null text", s.Find(static_cast<LPCWSTR>(nullptr)), -1},
      {"reverse", s.ReverseFind(u','), 20},
      {"reverse absent", s.ReverseFind(u'#'), -1},
      {"one of", s.FindOneOf(u"\",:"), 5},
      {"one of none", s.FindOneOf(u"#$"), -1},
      {"one of empty set", s.FindOneOf(u""), -1},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.expected) << r.label;
}

TEST(CString, Editing) {
  struct Row {
    const char* label;
    const char16_t* start;
    // The function gets the string by reference and passes on the return value of the call: the
    // number of changes for Replace and Remove, the new length for Insert and Delete.
    std::function<int(CString&)> edit;
    int ret;
    const char16_t* expected;
  } rows[] = {
      {"replace character", u"a~b~c", [](CString& s) { return s.Replace(u'~', u','); }, 2, u"a,b,c"},
      {"replace text", u"a&b&&c", [](CString& s) { return s.Replace(u"&", u"&&"); }, 3, u"a&&b&&&&c"},
      {"replace with nothing", u"x--y--", [](CString& s) { return s.Replace(u"--", u""); }, 2, u"xy"},
      {"replace null with", u"abc", [](CString& s) { return s.Replace(u"b", nullptr); }, 1, u"ac"},
      {"replace empty finds nothing", u"abc", [](CString& s) { return s.Replace(u"", u"x"); }, 0, u"abc"},
      {"replace with own text", u"ab", [](CString& s) { return s.Replace(u"a", s.GetString()); }, 1, u"abb"},
      {"remove", u"\r\nOK\r\n", [](CString& s) { return s.Remove(u'\r'); }, 2, u"\nOK\n"},
      {"insert character", u"ac", [](CString& s) { return s.Insert(1, u'b'); }, 3, u"abc"},
      {"insert text", u"AT", [](CString& s) { return s.Insert(2, u"+CSQ"); }, 6, u"AT+CSQ"},
      {"insert past the end appends", u"ab", [](CString& s) { return s.Insert(10, u'c'); }, 3, u"abc"},
      {"insert before the start prepends", u"bc", [](CString& s) { return s.Insert(-4, u"a"); }, 3, u"abc"},
      {"delete one", u"abc", [](CString& s) { return s.Delete(1); }, 2, u"ac"},
      {"delete beyond the end", u"abc", [](CString& s) { return s.Delete(1, 10); }, 1, u"a"},
      {"delete at the end", u"abc", [](CString& s) { return s.Delete(3, 1); }, 3, u"abc"},
      {"delete negative count", u"abc", [](CString& s) { return s.Delete(0, -2); }, 3, u"abc"},
  };
  for (const Row& r : rows) {
    // A new string per row, since the edit modifies it. Replace must not scan text it has just
    // inserted: doubling each '&' in "a&b&&c" makes 3 changes and stops. In the own-text row the
    // replacement points into the string being edited, and "ab" still becomes "abb".
    CString s(r.start);
    EXPECT_EQ(r.edit(s), r.ret) << r.label;
    EXPECT_EQ(Show(s), Show(CString(r.expected))) << r.label;
  }
}

TEST(CString, TrimmingAndCase) {
  // Trimming without an argument also removes Unicode spaces such as U+3000, U+00A0 and U+2003,
  // whereas the case functions change ASCII letters alone. Trim returns the string itself, which
  // lets the last row chain MakeUpper onto it.
  struct Row {
    const char* label;
    const char16_t* start;
    std::function<void(CString&)> edit;
    const char16_t* expected;
  } rows[] = {
      {"trim both sides", u" \t skipswinstallation \r\n", [](CString& s) { s.Trim(); }, u"skipswinstallation"},
      {"trim Unicode spaces", u"\u3000\u00A0x\u2003", [](CString& s) { s.Trim(); }, u"x"},
      {"trim only blanks", u"   ", [](CString& s) { s.Trim(); }, u""},
      {"trim left", u"  a  ", [](CString& s) { s.TrimLeft(); }, u"a  "},
      {"trim right", u"  a  ", [](CString& s) { s.TrimRight(); }, u"  a"},
      {"trim a character", u"\"quoted\"", [](CString& s) { s.Trim(u'"'); }, u"quoted"},
      {"trim a set", u"\r\n\r\nOK\r\n", [](CString& s) { s.Trim(u"\r\n"); }, u"OK"},
      {"trim left a set", u"00120", [](CString& s) { s.TrimLeft(u"0"); }, u"120"},
      {"trim right a character", u"1.500", [](CString& s) { s.TrimRight(u'0'); }, u"1.5"},
      {"upper ASCII", u"at+cops?", [](CString& s) { s.MakeUpper(); }, u"AT+COPS?"},
      {"upper leaves other letters", u"\u00E9a", [](CString& s) { s.MakeUpper(); }, u"\u00E9A"},
      {"lower", u"JAN", [](CString& s) { s.MakeLower(); }, u"jan"},
      {"chained", u" at ", [](CString& s) { s.Trim().MakeUpper(); }, u"AT"},
  };
  for (const Row& r : rows) {
    CString s(r.start);
    r.edit(s);
    EXPECT_EQ(Show(s), Show(CString(r.expected))) << r.label;
  }
}

TEST(CString, Tokenize) {
  struct Row {
    const char* label;
    const char16_t* text;
    const char16_t* separators;
    std::vector<std::u16string> tokens;
  } rows[] = {
      {"tilde list", u"log~ nosplash ~x", u"~", {u"log", u" nosplash ", u"x"}},
      {"empty pieces are skipped", u"~~a~~b~", u"~", {u"a", u"b"}},
      {"several separators", u"a, b;c", u",; ", {u"a", u"b", u"c"}},
      {"only separators", u"~~~", u"~", {}},
      {"empty text", u"", u"~", {}},
      {"no separators gives the rest", u"whole", u"", {u"whole"}},
  };
  for (const Row& r : rows) {
    CString text(r.text);
    std::vector<std::u16string> got;
    int pos = 0;
    // The position is tested after each call, so -1 must mean that the call found no token. The
    // call that returns the last token has to leave another value, or the loop would drop that
    // token: "whole" without separators takes one call for the text and a second to get -1.
    for (CString tok = text.Tokenize(r.separators, pos); pos != -1; tok = text.Tokenize(r.separators, pos)) {
      got.emplace_back(tok.View());
      // The longest row has three tokens, so reaching ten means the position no longer advances;
      // the assertion ends the test instead of looping forever.
      ASSERT_LT(got.size(), 10u) << r.label << ": the walk does not end";
    }
    EXPECT_EQ(got, r.tokens) << r.label;
  }
  // A negative start position ends the walk at once and is normalized to -1.
  int negative = -5;
  EXPECT_TRUE(CString(u"a").Tokenize(u"~", negative).IsEmpty());
  EXPECT_EQ(negative, -1);
}

TEST(CString, Formatting) {
  CString s;
  s.Format(u"Dv: Log started     : %d-%02d-%02d, %d:%02d:%02d", 2008, 3, 5, 9, 7, 0);
  EXPECT_EQ(s, u"Dv: Log started     : 2008-03-05, 9:07:00");
  // In a wide format %s takes wide text and %S narrow text.
  s.AppendFormat(u" [%s|%S|%#x]", u"w", "n", 26u);
  EXPECT_EQ(s, u"Dv: Log started     : 2008-03-05, 9:07:00 [w|n|0x1a]");
  // The argument points to the text being replaced, so the result must be complete before the old
  // text is given up.
  s.Format(u"%s", s.GetString());
  EXPECT_EQ(s, u"Dv: Log started     : 2008-03-05, 9:07:00 [w|n|0x1a]") << "formatting its own text";
  // %y is no known conversion: output stops there, but "ok 1 then " is kept.
  s.Format(u"ok %d then %y", 1);
  EXPECT_EQ(s, u"ok 1 then ") << "malformed format keeps the text before it";
}

TEST(CString, GetBufferAndReleaseBuffer) {
  // The buffer pattern of Windows calls: get room, let the call write, release.
  CString s(u"old");
  LPWSTR buf = s.GetBuffer(8);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::u16string(buf, 3), u"old") << "the buffer holds the text";
  EXPECT_EQ(buf[8], 0) << "a terminator after the requested room";
  // Copies seven letters and the terminator, 8 units in all, which fills the requested room
  // exactly. ReleaseBuffer then finds the length 7 from that terminator.
  std::memcpy(buf, u"written", 8 * sizeof(WCHAR));
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"written");
  EXPECT_EQ(s.GetLength(), 7);

  // With -1 the length is found by looking for the first NUL; with a count it is set directly and
  // NULs inside are kept. A count beyond the room is cut to it, so 99 with room 4 keeps 4 units,
  // the written NUL among them.
  struct Row {
    const char* label;
    int room;
    std::u16string written;  // what the "Windows call" writes into the buffer
    int release;
    std::u16string expected;
  } rows[] = {
      {"release -1 stops at the first NUL", 10, std::u16string(u"ab\0cd\0", 6), -1, u"ab"},
      {"release n keeps n characters", 10, u"abcdef", 3, u"abc"},
      {"release n keeps embedded NULs", 10, std::u16string(u"a\0c", 3), 3, std::u16string(u"a\0c", 3)},
      {"release beyond the buffer is clamped", 4, std::u16string(u"abc\0", 4), 99, std::u16string(u"abc\0", 4)},
      {"no terminator written: the buffer's end", 4, u"xxxx", -1, u"xxxx"},
      {"zero length", 4, u"abc", 0, u""},
  };
  for (const Row& r : rows) {
    CString t;
    LPWSTR b = t.GetBuffer(r.room);
    // Nothing checks the size here: a row must not write more units than its room.
    std::memcpy(b, r.written.data(), r.written.size() * sizeof(WCHAR));
    t.ReleaseBuffer(r.release);
    // Built with an explicit count, because expected text may contain NULs.
    EXPECT_EQ(Show(t), Show(CString(r.expected.data(), static_cast<int>(r.expected.size())))) << r.label;
  }

  CString shortened(u"abcdef");
  // Cuts the text to 3 characters and puts a terminator behind them, which is where the release
  // below stops.
  LPWSTR exact = shortened.GetBufferSetLength(3);
  EXPECT_EQ(std::u16string(exact, 3), u"abc");
  EXPECT_EQ(exact[3], 0);
  shortened.ReleaseBuffer();
  EXPECT_EQ(shortened, u"abc");

  CString smaller(u"keep");
  // The room is less than the 4 characters held, and the request must not shorten the text.
  smaller.GetBuffer(2);
  smaller.ReleaseBuffer();
  EXPECT_EQ(smaller, u"keep") << "asking for less room keeps the text";
}

// Knows the single id 222 and picks the text by whether a module was given. For other ids it
// returns false without touching text.
bool FakeLoader(HINSTANCE module, UINT id, std::u16string& text) {
  if (id == 222 && module == nullptr) {
    text = u"%d bytes";
    return true;
  }
  if (id == 222) {
    text = u"from the language library";
    return true;
  }
  return false;
}

TEST(CString, LoadStringThroughTheLoader) {
  CString s(u"unchanged");
  // The loader is shared beyond this string, so the test first makes sure that none is installed.
  platform::SetStringLoader(nullptr);
  EXPECT_FALSE(s.LoadString(222)) << "no loader installed";
  EXPECT_EQ(s, u"unchanged");

  platform::SetStringLoader(FakeLoader);
  // Loading without a module reaches the loader with a null module, which selects the format text.
  EXPECT_TRUE(s.LoadString(222));
  EXPECT_EQ(s, u"%d bytes");
  CString fmt = s;
  s.Format(fmt, 512);
  EXPECT_EQ(s, u"512 bytes");
  // The module value is never dereferenced; FakeLoader merely compares it with null.
  EXPECT_TRUE(s.LoadString(reinterpret_cast<HINSTANCE>(0x1000), 222));
  EXPECT_EQ(s, u"from the language library");
  EXPECT_FALSE(s.LoadString(9999));
  EXPECT_EQ(s, u"from the language library") << "a failed load leaves the text";
  // Leaves no loader behind for tests that run later in the same process.
  platform::SetStringLoader(nullptr);
}

}  // namespace
