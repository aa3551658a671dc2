/*
 * Drives the registry through its public calls against real files in a temporary directory. The
 * fixture points WH_REGISTRY_ROOT at a directory that does not exist yet, so the registry creates
 * it, and afterwards checks that no key handle stayed open. Several tests read or plant hive files
 * directly to check what is stored, what is refused and what is left in place. Where another
 * process or a change of user matters, a forked child does the work and reports through its exit
 * status.
 */
#include "platform/registry/Registry.h"
#include "platform/core/Handle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/core/LastError.h"

namespace {

namespace fs = std::filesystem;

constexpr BYTE kPattern = 0xCD;
// Output handles start with this value, so a failed call that still wrote to its output is
// noticed. It also serves as a handle that was not opened.
const HKEY kPatternKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x5A5A5A5A));

// Gives the stored form of a string: UTF-16 with the low byte first, plus two zero bytes unless
// switched off. "abcd" becomes 10 bytes, and "AB" without terminator 4.
std::vector<BYTE> Wide(std::u16string_view s, bool terminate = true) {
  std::vector<BYTE> out;
  for (char16_t c : s) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminate) out.insert(out.end(), {0, 0});
  return out;
}

// A file that cannot be opened reads as an empty string, so a missing hive shows up as a failed
// content check rather than as an error here.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The store lies one level below the temporary directory, which leaves room beside it for link
// targets and alternative roots that do not belong to the registry.
class Registry : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/wh-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    base_ = templ;
    root_ = base_ / "store";
    ::setenv("WH_REGISTRY_ROOT", root_.c_str(), 1);
    keysBefore_ = platform::registry::OpenKeyCount();
  }
  void TearDown() override {
    // Compares with the count taken in SetUp instead of zero, so handles already open before this
    // test are not blamed on it.
    EXPECT_EQ(platform::registry::OpenKeyCount(), keysBefore_) << "key handles leaked";
    ::unsetenv("WH_REGISTRY_ROOT");
    fs::remove_all(base_);
  }

  // Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failure
  // the caller gets kPatternKey, and later calls on it should fail too. The caller owns the handle
  // and must close it, or TearDown reports a leak.
  HKEY Create(HKEY parent, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = kPatternKey;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, access, nullptr, &key, &disposition), ERROR_SUCCESS);
    return key;
  }

  void SetString(HKEY key, const char16_t* name, std::u16string_view value) {
    auto data = Wide(value);
    // The size counts bytes and includes the terminator. A failed ASSERT leaves this helper but
    // not the test that called it.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
  }

  fs::path base_;
  fs::path root_;
  std::size_t keysBefore_ = 0;
};

TEST_F(Registry, CreateReportsDispositionAndOpenFindsTheKey) {
  HKEY key = kPatternKey;
  DWORD disposition = 0xDEAD;
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u".DEFAULT\\Software\\Vendor", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // The same path a second time opens the existing key, and the disposition must change
  // accordingly.
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u".DEFAULT\\Software\\Vendor", 0, nullptr, 0, KEY_READ, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // The first call named the full path alone, so finding "Software" shows that missing parents are
  // created along the way.
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, u".DEFAULT\\Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);

  // The keys are in the file, readable, and the hive is private.
  std::string text = ReadFile(root_ / "HKU.reg");
  EXPECT_NE(text.find("[HKEY_USERS\\.DEFAULT\\Software\\Vendor]"), std::string::npos) << text;
  struct stat st;
  ASSERT_EQ(::stat((root_ / "HKU.reg").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. The file is readable and writable by its owner
  // only, and the directory below can be entered by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(root_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Registry, OpenFailuresLeaveTheOutputAlone) {
  struct Row {
    const char* label;
    HKEY parent;
    const char16_t* path;
    DWORD options;
    LONG expected;
  } rows[] = {
      {"missing key", HKEY_LOCAL_MACHINE, u"Software\\Missing", 0, ERROR_FILE_NOT_FOUND},
      {"missing parent", HKEY_LOCAL_MACHINE, u"No\\Such\\Path", 0, ERROR_FILE_NOT_FOUND},
      {"classes root not provided", HKEY_CLASSES_ROOT, u"x", 0, ERROR_INVALID_HANDLE},
      {"stale handle", reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7777)), u"x", 0, ERROR_INVALID_HANDLE},
      {"nonzero options", HKEY_LOCAL_MACHINE, u"x", 1, ERROR_INVALID_PARAMETER},
      {"control character in name", HKEY_LOCAL_MACHINE, u"a\nb", 0, ERROR_INVALID_PARAMETER},
  };
  // The handle is set afresh for each row, so a stray write in one row cannot hide in the next.
  for (const auto& r : rows) {
    HKEY key = kPatternKey;
    EXPECT_EQ(RegOpenKeyExW(r.parent, r.path, r.options, KEY_READ, &key), r.expected) << r.label;
    EXPECT_EQ(key, kPatternKey) << r.label;
  }
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  HKEY key = kPatternKey;
  // Volatile keys are refused outright rather than stored as lasting ones.
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"x", 0, nullptr, REG_OPTION_VOLATILE, KEY_READ, nullptr, &key,
                            nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key, kPatternKey);
  // Closing a handle that was not opened is reported as an error.
  EXPECT_EQ(RegCloseKey(kPatternKey), ERROR_INVALID_HANDLE);
}

// Covers case folding beyond ASCII: U+0416 and U+0436 are one letter in two cases, as are U+00E9
// and U+00C9. The spellings also add leading, doubled and trailing separators, which must not
// matter.
TEST_F(Registry, NamesIgnoreCaseAndSeparatorsCollapse) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Vendor\\\u0416\u00e9");  // Cyrillic Zhe, e acute
  SetString(key, u"ModemName", u"wh");
  RegCloseKey(key);

  const char16_t* spellings[] = {u"SOFTWARE\\VENDOR\\\u0436\u00c9", u"\\\\software\\\\vendor\\\u0416\u00e9\\",
                                 u"Software\\Vendor\\\u0436\u00e9"};
  for (const char16_t* path : spellings) {
    HKEY k = kPatternKey;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"MODEMNAME", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // "wh" plus its terminator is three 16-bit units, so 6 bytes.
    EXPECT_EQ(size, 6u);
    RegCloseKey(k);
  }

  // Names keep the case they were created with.
  HKEY vendor;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\vendor", 0, KEY_READ, &vendor), ERROR_SUCCESS);
  WCHAR name[16];
  // On input this is the room in characters, terminator included; on return it is the length
  // without it, which is why the string below is built from it.
  DWORD chars = 16;
  ASSERT_EQ(RegEnumKeyExW(vendor, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"\u0416\u00e9");
  RegCloseKey(vendor);
  // A write in another case replaces the value rather than adding one.
  key = Create(HKEY_LOCAL_MACHINE, u"software\\vendor\\\u0436\u00c9");
  SetString(key, u"modemname", u"other");
  DWORD values = 0;
  EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 1u);
  RegCloseKey(key);
}

// Each row describes one call and what it may touch. A buffer that is too small still gets the
// type and the needed size but no data: 2 bytes offered for 10 gives ERROR_MORE_DATA and size 10.
// A missing value leaves size, type and buffer as they were.
TEST_F(Registry, QueryValueSizesAndBuffers) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Q");
  SetString(key, u"Text", u"abcd");  // 10 bytes with terminator
  const DWORD dword = 0x12345678;
  ASSERT_EQ(RegSetValueExW(key, u"Num", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4), ERROR_SUCCESS);

  struct Row {
    const char* label;
    const char16_t* name;
    bool withData;
    bool withSize;
    DWORD bufferSize;
    LONG expected;
    DWORD expectedSize;  // kPatternSize when the size must stay as passed
    DWORD expectedType;  // 0xCDCDCDCD when untouched
    bool bufferWritten;
  } rows[] = {
      {"size query without buffer", u"Text", false, true, 0, ERROR_SUCCESS, 10, REG_SZ, false},
      {"two bytes for ten", u"Text", true, true, 2, ERROR_MORE_DATA, 10, REG_SZ, false},
      {"exact buffer", u"Text", true, true, 10, ERROR_SUCCESS, 10, REG_SZ, true},
      {"larger buffer", u"Text", true, true, 64, ERROR_SUCCESS, 10, REG_SZ, true},
      {"data without size", u"Text", true, false, 0, ERROR_INVALID_PARAMETER, 0, 0xCDCDCDCD, false},
      {"missing value", u"Nope", true, true, 64, ERROR_FILE_NOT_FOUND, 64, 0xCDCDCDCD, false},
      {"dword", u"num", true, true, 4, ERROR_SUCCESS, 4, REG_DWORD, true},
      {"default value not set", nullptr, true, true, 64, ERROR_FILE_NOT_FOUND, 64, 0xCDCDCDCD, false},
  };
  for (const auto& r : rows) {
    // Filled with the pattern before each call, so both a forbidden write and a write past the end
    // can be seen. At 64 bytes it is larger than the stored values, which leaves a byte behind
    // each to inspect.
    BYTE buffer[64];
    std::memset(buffer, kPattern, sizeof buffer);
    DWORD type = 0xCDCDCDCD;
    DWORD size = r.bufferSize;
    LONG result = RegQueryValueExW(key, r.name, nullptr, &type, r.withData ? buffer : nullptr,
                                   r.withSize ? &size : nullptr);
    EXPECT_EQ(result, r.expected) << r.label;
    if (r.withSize) {
      EXPECT_EQ(size, r.expectedSize) << r.label;
    }
    EXPECT_EQ(type, r.expectedType) << r.label;
    if (r.bufferWritten) {
      // Looks at the first byte after the value: index 10 for the text, index 4 for the number.
      EXPECT_EQ(buffer[r.expectedSize], kPattern) << r.label << ": wrote past the value";
    } else {
      EXPECT_EQ(buffer[0], kPattern) << r.label << ": buffer touched";
    }
  }
  RegCloseKey(key);
}

TEST_F(Registry, RawBytesSurviveTheFile) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Raw");
  // Four bytes with no terminator. A quoted string in the file would imply one, so this value has
  // to be stored as hex to come back unchanged.
  auto unterminated = Wide(u"AB", false);
  ASSERT_EQ(RegSetValueExW(key, u"Bare", 0, REG_SZ, unterminated.data(), 4), ERROR_SUCCESS);
  auto empty = Wide(u"");
  ASSERT_EQ(RegSetValueExW(key, u"Empty", 0, REG_SZ, empty.data(), 2), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"None", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);
  auto expand = Wide(u"%TEMP%\\x");
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_EXPAND_SZ, expand.data(), static_cast<DWORD>(expand.size())),
            ERROR_SUCCESS);
  // Null data is accepted with size 0, as for "None" above, but not with a nonzero size.
  EXPECT_EQ(RegSetValueExW(key, u"Bad", 0, REG_BINARY, nullptr, 3), ERROR_NOACCESS);
  RegCloseKey(key);

  std::string text = ReadFile(root_ / "HKLM.reg");
  EXPECT_NE(text.find("\"Bare\"=hex(1):41,00,42,00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Empty\"=\"\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@=expand:\"%TEMP%\\\\x\"\n"), std::string::npos) << text;

  // Another process sees the same bytes after reading the file afresh.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child does without test macros and leaves through _exit, so neither the fixture's TearDown
  // nor the test runner's own ending runs a second time. The combined result travels back as exit
  // status 0 or 1.
  if (child == 0) {
    HKEY k;
    BYTE buffer[8];
    DWORD type = 0, size = sizeof buffer;
    bool ok = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"raw", 0, KEY_READ, &k) == ERROR_SUCCESS &&
              RegQueryValueExW(k, u"bare", nullptr, &type, buffer, &size) == ERROR_SUCCESS && type == REG_SZ &&
              size == 4 && std::memcmp(buffer, unterminated.data(), 4) == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Subkeys come back sorted by name whatever order they were created in, while values keep the
// order in which they were set. Both lists are created unsorted so that the two rules can be told
// apart.
TEST_F(Registry, EnumerationOrderIsStable) {
  HKEY key = Create(HKEY_USERS, u"E");
  for (const char16_t* sub : {u"beta", u"Alpha", u"gamma"}) RegCloseKey(Create(key, sub));
  for (const char16_t* value : {u"z", u"a", u"M"}) SetString(key, value, u"v");

  std::vector<std::u16string> subkeys, values;
  for (DWORD i = 0;; ++i) {
    WCHAR name[32];
    // Set again on each pass, because the call replaces the room offered with the length of the
    // name it returned.
    DWORD chars = 32;
    LONG r = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    subkeys.emplace_back(name, chars);
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[32];
    DWORD chars = 32, type = 0;
    BYTE data[16];
    DWORD size = sizeof data;
    LONG r = RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 4u);
    values.emplace_back(name, chars);
  }
  EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
  EXPECT_EQ(values, (std::vector<std::u16string>{u"z", u"a", u"M"}));

  // A name that does not fit: ERROR_MORE_DATA and the buffer untouched.
  WCHAR small[5];
  std::fill(std::begin(small), std::end(small), u'#');
  DWORD chars = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(key, 0, small, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(small[0], u'#');
  // Room for one character is too little even for "z", which needs two with its terminator.
  chars = 1;
  EXPECT_EQ(RegEnumValueW(key, 0, small, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

  // Starts from 99 so that an output left unwritten cannot pass for a result. Name lengths are in
  // characters without terminator, 5 for "Alpha" and "gamma"; data length is in bytes with it, 4
  // for "v".
  DWORD subCount = 99, longestSub = 99, valueCount = 99, longestName = 99, longestData = 99;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subCount, &longestSub, nullptr, &valueCount,
                             &longestName, &longestData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subCount, 3u);
  EXPECT_EQ(longestSub, 5u);
  EXPECT_EQ(valueCount, 3u);
  EXPECT_EQ(longestName, 1u);
  EXPECT_EQ(longestData, 4u);
  RegCloseKey(key);
}

// Rights belong to the handle as requested at opening, not to the key. Two handles on one key with
// different rights therefore give different answers to the same call.
TEST_F(Registry, AccessRightsOfTheHandleAreChecked) {
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"A"));
  HKEY readOnly, writeOnly;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, KEY_READ | KEY_WOW64_64KEY, &readOnly), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(readOnly, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExW(writeOnly, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(writeOnly, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  // The read handle was opened before the value existed, yet it sees what the other handle wrote.
  EXPECT_EQ(RegQueryValueExW(readOnly, u"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  HKEY sub = kPatternKey;
  // Creating a subkey needs a right on the parent handle; asking for mere read access to the new
  // key does not help.
  EXPECT_EQ(RegCreateKeyExW(readOnly, u"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(sub, kPatternKey);
  EXPECT_EQ(RegDeleteValueW(readOnly, u"v"), ERROR_ACCESS_DENIED);
  // The first delete removes the value and the second finds nothing, so deleting is not silently
  // repeatable.
  EXPECT_EQ(RegDeleteValueW(writeOnly, u"v"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(writeOnly, u"v"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(readOnly);
  RegCloseKey(writeOnly);
}

// A key with subkeys and a protected key are both refused with ERROR_ACCESS_DENIED, so the test
// removes one obstacle at a time. L2 has to go before L1, since deletion does not descend.
TEST_F(Registry, DeleteKeyRefusesSubkeysAndProtection) {
  RegCloseKey(Create(HKEY_USERS, u"T\\L1\\L2"));
  EXPECT_EQ(RegDeleteKeyW(HKEY_USERS, u"T\\L1"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_USERS, u"T\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_USERS, nullptr), ERROR_INVALID_PARAMETER);

  // Kept open until the end of the test to see what becomes of a handle whose key is deleted. Its
  // KEY_READ access also serves for the refused security change below.
  HKEY open;
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, u"T\\L1\\L2", 0, KEY_READ, &open), ERROR_SUCCESS);
  ASSERT_EQ(platform::registry::SetDeleteProtected(HKEY_USERS, u"T\\L1\\L2", true), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_USERS, u"T\\L1\\L2"), ERROR_ACCESS_DENIED);
  EXPECT_NE(ReadFile(root_ / "HKU.reg").find("!protected"), std::string::npos);

  // The owner re-secures it: a handle with WRITE_DAC and a null DACL.
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
  EXPECT_EQ(RegSetKeySecurity(open, DACL_SECURITY_INFORMATION, &sd), ERROR_ACCESS_DENIED);  // no WRITE_DAC
  HKEY dac;
  // Requests WRITE_DAC and nothing else, which shows that this right is enough to change the
  // protection.
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, u"T\\L1\\L2", 0, WRITE_DAC, &dac), ERROR_SUCCESS);
  EXPECT_EQ(RegSetKeySecurity(dac, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
  RegCloseKey(dac);
  EXPECT_EQ(RegDeleteKeyW(HKEY_USERS, u"T\\L1\\L2"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_USERS, u"T\\L1"), ERROR_SUCCESS);

  // The handle left on the deleted key fails, and closing it still works.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(open, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(open), ERROR_SUCCESS);
}

TEST_F(Registry, SecurityDescriptorCallsFollowWindows) {
  SECURITY_DESCRIPTOR sd;
  // Fills the descriptor with a pattern so that its revision is wrong. The refused call leaves it
  // that way, which is why the DACL call after it must fail as well.
  std::memset(&sd, 0xCD, sizeof sd);
  // Clears the last error first, so the codes read below can be traced to these calls.
  SetLastError(0);
  EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
  EXPECT_FALSE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SECURITY_DESCR));
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  EXPECT_EQ(sd.Control, 0);
  EXPECT_EQ(sd.Dacl, nullptr);

  HKEY key = Create(HKEY_LOCAL_MACHINE, u"S");
  ACL acl{};  // not initialised: does not parse
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE));
  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd), ERROR_INVALID_SECURITY_DESCR);
  // Puts the acceptable null DACL back, so the refusal that follows can be due to nothing but the
  // owner flag.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
  EXPECT_EQ(RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION, &sd), ERROR_NOT_SUPPORTED);
  RegCloseKey(key);
}

// Both children change the same hive file at once, under distinct names: a0 to a39 and b0 to b39.
// If one writer saved a state it had read before the other's change, values would vanish and the
// total would fall below 80.
TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  RegCloseKey(Create(HKEY_USERS, u"Shared"));
  constexpr int kPerWriter = 40;
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = ::fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      HKEY key;
      // The key is opened after the fork, so each child works with a handle of its own. Exit
      // status 2 means that the open failed, 3 that a write did.
      if (RegOpenKeyExW(HKEY_USERS, u"Shared", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) ::_exit(2);
      for (int i = 0; i < kPerWriter; ++i) {
        std::u16string name = (w == 0 ? u"a" : u"b");
        for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
        // The number encodes the writer and its step: the second child at step 39 stores 1 * 1000
        // + 39 = 1039, which is read back below.
        DWORD v = static_cast<DWORD>(w * 1000 + i);
        if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != ERROR_SUCCESS) {
          ::_exit(3);
        }
      }
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checks for a normal exit first, because the exit status has no meaning for a child killed by
    // a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, u"Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 2u * kPerWriter);
  DWORD v = 0, size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"b39", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 1039u);
  RegCloseKey(key);
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST_F(Registry, DamagedHiveIsReportedAndKeptAside) {
  fs::create_directories(root_);
  // Ends in the middle of a value on the third line, as after an interrupted write. The expected
  // log message names that line.
  const std::string damaged = "WANDERHAWK REGISTRY 1\n[HKEY_LOCAL_MACHINE\\Software]\n\"Count\"=dword:00";
  { std::ofstream(root_ / "HKLM.reg") << damaged; }

  testing::internal::CaptureStderr();
  HKEY key = kPatternKey;
  // The open call reports the damage rather than a missing key, which would look as if the
  // settings had never existed.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(key, kPatternKey);
  EXPECT_NE(log.find("HKLM.reg is damaged (line 3"), std::string::npos) << log;

  int asideCount = 0;
  for (const auto& entry : fs::directory_iterator(root_)) {
    if (entry.path().filename().string().starts_with("HKLM.reg.damaged-")) {
      ++asideCount;
      // The file set aside must hold the damaged text unchanged, so that its content can still be
      // recovered by hand.
      EXPECT_EQ(ReadFile(entry.path()), damaged);
    }
  }
  EXPECT_EQ(asideCount, 1);
  EXPECT_FALSE(fs::exists(root_ / "HKLM.reg"));

  // Other hives are not affected, and the damaged one starts again empty.
  RegCloseKey(Create(HKEY_USERS, u"Fine"));
  // With the damaged file moved away the hive counts as empty, so the same call now reports a
  // missing key. A create then writes a fresh file.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software"));
  EXPECT_TRUE(fs::exists(root_ / "HKLM.reg"));
}

// A missing file means an empty hive, as the other tests rely on, but a file of zero bytes lacks
// the magic line and counts as damage. Even a create call must report this instead of quietly
// writing over it.
TEST_F(Registry, EmptyHiveFileIsDamageNotAnEmptyHive) {
  fs::create_directories(root_);
  { std::ofstream(root_ / "HKU.reg"); }
  // Keeps the expected message out of the test output; its text is not examined here.
  testing::internal::CaptureStderr();
  HKEY key = kPatternKey;
  DWORD disposition = 0;
  EXPECT_EQ(RegCreateKeyExW(HKEY_USERS, u"X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_REGISTRY_CORRUPT);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(key, kPatternKey);
}

// The variable is consulted again during the process: after the switch the key is gone, and after
// switching back it is found again.
TEST_F(Registry, EnvironmentVariableMovesTheRoot) {
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Here"));
  EXPECT_EQ(platform::registry::RootDirectory(), root_.string());
  ::setenv("WH_REGISTRY_ROOT", (base_ / "other").c_str(), 1);
  HKEY key = kPatternKey;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Here", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  ::setenv("WH_REGISTRY_ROOT", root_.c_str(), 1);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Here", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);

  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  // Copied because the pointer from getenv may no longer be valid once the variable changes. The
  // pointer itself is kept to tell an unset variable from an empty one.
  std::string savedXdg = oldXdg ? oldXdg : "";
  ::unsetenv("WH_REGISTRY_ROOT");
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  EXPECT_EQ(platform::registry::RootDirectory(), "/xdg/data/wanderhawk/registry");
  if (oldXdg) {
    ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  ::setenv("WH_REGISTRY_ROOT", root_.c_str(), 1);
}

// The root must be this user's own directory, in which no one else writes:
// anyone who can write in it can plant links or replace the hives. As root
// the test makes the root another user's (a second uid) with chown.
TEST_F(Registry, RootThatOthersCouldReachIsRefused) {
  // Each case damages a freshly made directory in one way through `spoil`. A failed ASSERT inside
  // it leaves the lambda alone, and the loop carries on.
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> spoil;
    bool needsRoot;
  };
  const Case cases[] = {
      {"owned by another user", [](const fs::path& dir) { ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0); }, true},
      {"writable by the group", [](const fs::path& dir) { ASSERT_EQ(::chmod(dir.c_str(), 0770), 0); }, false},
      {"writable by everyone", [](const fs::path& dir) { ASSERT_EQ(::chmod(dir.c_str(), 0777), 0); }, false},
      {"a link to our own directory",
       [this](const fs::path& dir) {
         fs::path real = base_ / "real";
         ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
         fs::remove(dir);
         fs::create_directory_symlink(real, dir);
       },
       false},
  };
  for (const Case& c : cases) {
    // Giving a directory to another user takes root rights, so this case is passed over otherwise.
    if (c.needsRoot && ::geteuid() != 0) continue;
    // Starts each case from a clean directory. When the root is a link from an earlier case,
    // remove_all takes the link away and not its target, so the target is removed by its own call.
    fs::remove_all(base_ / "real");
    fs::remove_all(root_);
    ASSERT_EQ(::mkdir(root_.c_str(), 0700), 0);
    c.spoil(root_);
    HKEY key = kPatternKey;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Planted", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_ACCESS_DENIED)
        << c.label;
    EXPECT_EQ(key, kPatternKey) << c.label;
    // Reading is refused as well as writing; otherwise keys planted by someone else could be
    // believed.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), ERROR_ACCESS_DENIED) << c.label;
    EXPECT_FALSE(fs::exists(fs::path(root_) / "HKCU.reg")) << c.label;
    // For the linked case this looks at the real directory directly, to be sure nothing was
    // written through the link.
    EXPECT_FALSE(fs::exists(base_ / "real" / "HKCU.reg")) << c.label;
  }
  fs::remove_all(root_);
}

// Links left beside a hive never redirect what the registry writes.
TEST_F(Registry, PlantedLinksDoNotRedirectAWrite) {
  // Creates the root and the hive first, so that the links below are planted beside an existing
  // file.
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software"));
  const fs::path victim = base_ / "victim";
  std::ofstream(victim) << "keep";
  // This is the temporary name the registry would use in this process. The link has to carry the
  // current pid to stand in its way.
  const fs::path temp = root_ / ("HKCU.reg.tmp-" + std::to_string(::getpid()));
  fs::create_symlink(victim, temp);
  // The write has to succeed in spite of the link: the link is cleared away, its target stays as
  // it was, and the new key reaches the hive.
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Linked");
  RegCloseKey(key);
  EXPECT_EQ(ReadFile(victim), "keep");
  EXPECT_NE(ReadFile(root_ / "HKCU.reg").find("Linked"), std::string::npos);
  // fs::exists follows links and the target still exists, so false means that the link itself is
  // gone.
  EXPECT_FALSE(fs::exists(temp));

  // A link as the lock file or as the hive itself is refused, not followed.
  const fs::path made = base_ / "made-by-the-registry";
  // The target does not exist. Opening the lock file with creation through this link would bring
  // it into being, which is what the check on `made` looks for.
  fs::create_symlink(made, root_ / "HKU.reg.lock");
  key = kPatternKey;
  DWORD disposition = 0;
  EXPECT_NE(RegCreateKeyExW(HKEY_USERS, u"Lock", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(made));
  fs::create_symlink(victim, root_ / "HKLM.reg");
  // Any error will do here; what matters is that the call fails and the linked file keeps its
  // content.
  EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Hive", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(victim), "keep");
}

// A FIFO planted under a hive's name would block whoever opens it for
// reading until a writer came: it is refused at once. A thread makes the call
// so that a blocking one shows as a failure, not as a hung test.
TEST_F(Registry, SomethingOtherThanAFileUnderAHivesNameIsRefusedWithoutWaiting) {
  fs::create_directories(root_);
  const fs::path fifo = root_ / "HKCU.reg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  // Carries both results out of the thread, so the comparisons run in the test's own thread. The
  // promise is captured by reference and outlives the thread, because both paths below join it.
  std::promise<std::pair<LSTATUS, LSTATUS>> done;
  std::future<std::pair<LSTATUS, LSTATUS>> result = done.get_future();
  std::thread caller([&done] {
    HKEY key = kPatternKey;
    DWORD disposition = 0;
    LSTATUS open = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key);
    LSTATUS create = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                     &disposition);
    done.set_value({open, create});
  });
  // The wait is long so that a slow machine does not fail the test. A call still blocked then is
  // released by opening the other end of the FIFO, and the thread is joined before FAIL returns,
  // since destroying a running std::thread ends the process.
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Let the blocked reader go before failing.
    int writer = ::open(fifo.c_str(), O_WRONLY);
    ::close(writer);
    caller.join();
    testing::internal::GetCapturedStderr();
    FAIL() << "the call waited on the FIFO";
  }
  caller.join();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.get(), std::make_pair(LSTATUS{ERROR_REGISTRY_IO_FAILED}, LSTATUS{ERROR_REGISTRY_IO_FAILED}));
  // The log has to give the reason, because the status code alone would fit other read and write
  // failures too.
  EXPECT_NE(log.find("HKCU.reg is not a regular file"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_fifo(fifo)) << "left for the user to look at";
}

// A writer killed between creating its temporary file and renaming it leaves
// the file behind; the next write to that hive removes it, whatever the pid.
TEST_F(Registry, TemporaryFilesOfKilledWritersAreRemoved) {
  fs::create_directories(root_);
  const std::string left[] = {"HKCU.reg.tmp-1", "HKCU.reg.tmp-4194303"};
  // Near misses that must survive: a suffix that is not purely digits, an empty suffix, another
  // hive's temporary file, and digits followed by more text.
  const std::string kept[] = {"HKCU.reg.tmp-x1", "HKCU.reg.tmp-", "HKLM.reg.tmp-7", "HKCU.reg.tmp-1.txt"};
  for (const std::string& name : left) std::ofstream(root_ / name) << "half";
  for (const std::string& name : kept) std::ofstream(root_ / name) << "other";
  // Any write to this hive triggers the cleaning. Neither of the leftover names needs to match
  // this process's pid.
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\After"));
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(root_ / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(root_ / name)) << name;
  EXPECT_NE(ReadFile(root_ / "HKCU.reg").find("After"), std::string::npos);
}

// Values are found by name without walking the key: a key with many values
// loads and answers as one with few (the time is measured in bench/).
TEST_F(Registry, AKeyWithManyValuesLoadsAndAnswers) {
  fs::create_directories(root_);
  {
    std::ofstream out(root_ / "HKCU.reg");
    out << "WANDERHAWK REGISTRY 1\n[HKEY_CURRENT_USER\\Many]\n";
    // Names count in decimal and data in eight hex digits, so the stream is switched back after
    // each number: Value1321 holds 00000529. The width applies to one output and is set anew each
    // time.
    for (int i = 0; i < 2000; ++i) out << "\"Value" << i << "\"=dword:" << std::hex << std::setw(8) << std::setfill('0') << i << std::dec << "\n";
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Many", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"VALUE1321", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 1321u);
  // Removes a value from the middle of the list. The last one, Value1999, must still be found
  // although its position has changed.
  EXPECT_EQ(RegDeleteValueW(key, u"value10"), ERROR_SUCCESS);
  // The call uses this both as the room offered and as the size returned, so it is set again
  // before reuse.
  size = sizeof value;
  ASSERT_EQ(RegQueryValueExW(key, u"Value1999", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS)
      << "positions after a removed value move up";
  EXPECT_EQ(value, 1999u);
  EXPECT_EQ(RegQueryValueExW(key, u"Value10", nullptr, &type, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(count, 1999u);
  RegCloseKey(key);
}

// Without HOME the root comes from the password database, never from a
// shared folder; a user without a home has no registry. The second case runs
// in a child that takes a uid without an entry (needs root).
TEST_F(Registry, WithoutHomeTheRootComesFromThePasswordDatabase) {
  ::unsetenv("WH_REGISTRY_ROOT");
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  // Copies both values before the variables are removed, as the pointers may not stay valid.
  std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(platform::registry::RootDirectory(), std::string(entry->pw_dir) + "/.local/share/wanderhawk/registry");
  if (::geteuid() == 0) {
    // Giving up root rights cannot be undone, so it happens in a child and the parent keeps its
    // own user.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      constexpr uid_t kNoEntry = 54321;
      // Exit status 1 here means that the chosen uid does have an entry, so the case cannot be
      // tested. Statuses 2 to 4 name the later step that failed.
      if (::getpwuid(kNoEntry) != nullptr) ::_exit(1);
      // The group is changed before the user, because without root rights the group could no
      // longer be changed. Setting the real, effective and saved ids together leaves no way back.
      if (::setresgid(kNoEntry, kNoEntry, kNoEntry) != 0 || ::setresuid(kNoEntry, kNoEntry, kNoEntry) != 0) ::_exit(2);
      if (!platform::registry::RootDirectory().empty()) ::_exit(3);
      HKEY key;
      DWORD disposition;
      LSTATUS status =
          RegCreateKeyExW(HKEY_CURRENT_USER, u"Nowhere", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition);
      ::_exit(status == ERROR_PATH_NOT_FOUND ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Restored just when it was set before, so later tests see the same environment, including a
  // variable that was set but empty.
  if (oldXdg) ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
  ::setenv("WH_REGISTRY_ROOT", root_.c_str(), 1);
}

// Registry calls report through their return value. A failing call must leave the marker 1234 in
// place, unlike the descriptor and ACL functions, which set the last error.
TEST_F(Registry, RegistryCallsLeaveTheLastErrorAlone) {
  SetLastError(1234);
  HKEY key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Nope", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace

TEST_F(Registry, DaclsDecideDeleteProtectionAndRestoreFromASavedDescriptor) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Guarded", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(platform::registry::SetDeleteProtected(HKEY_CURRENT_USER, u"Software\\Guarded", true), ERROR_SUCCESS);

  // Save the protected descriptor.
  DWORD size = 0;
  // The first call offers no buffer and learns the size; the second fetches the record. This size
  // is also compared further down.
  EXPECT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> saved(size);
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, saved.data(), &size), ERROR_SUCCESS);

  // A DACL granting only DELETE to the current user lifts the protection.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  // Holds the SID as well as the record pointing to it, so the vector has to outlive the uses of
  // `sid` below. The token may be closed earlier.
  std::vector<BYTE> user(needed);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), needed, &needed));
  CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  // A plain byte array may start at any address; the alignment is needed because it is used as an
  // ACL through a cast. Of its 64 bytes the header and one entry take 8 + 20 = 28.
  alignas(DWORD) BYTE aclBuffer[64];
  auto* acl = reinterpret_cast<PACL>(aclBuffer);
  ASSERT_TRUE(InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, DELETE, sid));
  SECURITY_DESCRIPTOR sd;
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
  // The list holds one allowing entry with DELETE for the current user and no denying one, so
  // ProtectionFromDacl yields false and the key becomes deletable.
  ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
  DWORD openSize = 0;
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &openSize);
  EXPECT_LT(openSize, size);  // no denying ACE any more

  // The saved descriptor puts the protection back.
  ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, saved.data()), ERROR_SUCCESS);
  RegCloseKey(key);
  // Refused again although the key has no subkeys, so the protection did come back with the saved
  // record.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Guarded"), ERROR_ACCESS_DENIED);

  // An ACL that allows DELETE to nobody it knows protects too.
  ASSERT_TRUE(InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION));
  // A null SID fails IsValidSid, so AddAce returns before it touches the list and the entry count
  // stays 0.
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, DELETE, nullptr));
}
