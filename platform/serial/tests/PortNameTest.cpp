/*
 * Table-driven tests for turning a port name into a target and for looking up a COM port in a
 * table written as text. Parsing takes its lookup as a callback, so the tests pass a fixed map
 * instead of the machine's own ports. The device root cases change an environment variable of the
 * whole process and remove it at the end, so that later tests see the default again.
 */
#include "platform/serial/internal/PortName.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/serial/Serial.h"

namespace {

using platform::serial::detail::FindComPortIn;
using platform::serial::detail::ParsePortName;
using platform::serial::detail::PortTarget;

// The match is exact and the keys are upper case, so the lower-case row below passes only if the
// parser hands over the name in upper case. COM7 has no entry and yields nullopt.
std::optional<std::string> Table(const std::string& com) {
  static const std::map<std::string, std::string> table = {{"COM3", "/dev/ttyUSB0"}, {"COM12", "/dev/ttyACM1"}};
  auto it = table.find(com);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

TEST(PortName, NamesAndWhereTheyLead) {
  struct Row {
    const char* label;
    std::u16string name;
    bool isPort;
    // For rows with isPort false, kind and path are fillers that the loop never compares.
    PortTarget::Kind kind;
    // Empty together with isPort true means a well-formed COM name that the lookup does not know,
    // which is a different result from a name that is no port.
    std::string path;
  } rows[] = {
      {"device form of a mapped COM port", u"\\\\.\\COM3", true, PortTarget::kTty, "/dev/ttyUSB0"},
      {"short form of a COM port", u"COM12", true, PortTarget::kTty, "/dev/ttyACM1"},
      {"COM port in lower case", u"\\\\.\\com3", true, PortTarget::kTty, "/dev/ttyUSB0"},
      {"unmapped COM port is a port that does not exist", u"\\\\.\\COM7", true, PortTarget::kTty, ""},
      {"tty by kernel name", u"\\\\.\\ttyUSB2", true, PortTarget::kTty, "/dev/ttyUSB2"},
      {"tty by device path", u"/dev/ttyACM0", true, PortTarget::kTty, "/dev/ttyACM0"},
      {"pty slave", u"/dev/pts/17", true, PortTarget::kTty, "/dev/pts/17"},
      {"pty slave 0", u"/dev/pts/0", true, PortTarget::kTty, "/dev/pts/0"},
      {"memory line", u"mem:modem-1.app", true, PortTarget::kMemory, "modem-1.app"},
      {"COM0 is no port", u"COM0", false, PortTarget::kTty, ""},
      {"COM with leading zero", u"COM03", false, PortTarget::kTty, ""},
      {"COM with trailing text", u"COM3x", false, PortTarget::kTty, ""},
      {"network device path", u"\\\\.\\WHNDIS0", false, PortTarget::kTty, ""},
      {"kernel name climbing out of /dev", u"\\\\.\\tty/../../etc/passwd", false, PortTarget::kTty, ""},
      {"device path climbing out of /dev", u"/dev/tty/../sda", false, PortTarget::kTty, ""},
      {"pty with a path after it", u"/dev/pts/1/x", false, PortTarget::kTty, ""},
      {"pty number with leading zero", u"/dev/pts/01", false, PortTarget::kTty, ""},
      {"ordinary file", u"/tmp/modem.log", false, PortTarget::kTty, ""},
      {"memory line without name", u"mem:", false, PortTarget::kTty, ""},
      {"memory line with a slash", u"mem:a/b", false, PortTarget::kTty, ""},
      {"non-ASCII name", u"\\\\.\\COM3\u00e9", false, PortTarget::kTty, ""},
      {"empty name", u"", false, PortTarget::kTty, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto target = ParsePortName(row.name, Table);
    // A fatal check, because the lines after it dereference target. A mismatch ends the whole
    // test, and the trace label tells which row it was.
    ASSERT_EQ(target.has_value(), row.isPort);
    if (!row.isPort) continue;
    EXPECT_EQ(target->kind, row.kind);
    EXPECT_EQ(target->path, row.path);
  }
}

// A simulated device tree's nodes: kernel names lead under $WH_DEVNODE_ROOT,
// device paths stay as written, a relative root is not taken.
TEST(PortName, KernelNamesUnderTheDeviceNodeRoot) {
  ::setenv("WH_DEVNODE_ROOT", "/tmp/sim/dev", 1);
  EXPECT_EQ(ParsePortName(u"\\\\.\\ttyUSB1", Table)->path, "/tmp/sim/dev/ttyUSB1");
  EXPECT_EQ(ParsePortName(u"/dev/ttyUSB1", Table)->path, "/dev/ttyUSB1");
  // Another root does not loosen the check on the name: a slash after tty is still refused.
  EXPECT_FALSE(ParsePortName(u"\\\\.\\tty/../x", Table).has_value());
  ::setenv("WH_DEVNODE_ROOT", "sim/dev", 1);
  // With a relative root the name falls back to /dev. This and the last expectation hold only if
  // the variable is read anew on each parse.
  EXPECT_EQ(ParsePortName(u"\\\\.\\ttyUSB1", Table)->path, "/dev/ttyUSB1");
  ::unsetenv("WH_DEVNODE_ROOT");
  EXPECT_EQ(ParsePortName(u"\\\\.\\ttyUSB1", Table)->path, "/dev/ttyUSB1");
}

TEST(PortName, ComPortTableFromTheEnvironmentForm) {
  struct Row {
    const char* label;
    std::string table;
    std::string com;
    // nullopt stands for no usable entry. An entry that is skipped does not end the search: in
    // "COM3;COM3=/dev/ttyS0" the second one is found.
    std::optional<std::string> path;
  } rows[] = {
      {"single entry", "COM3=/dev/ttyUSB0", "COM3", "/dev/ttyUSB0"},
      {"second of two", "COM3=/dev/ttyUSB0;COM4=/dev/ttyUSB2", "COM4", "/dev/ttyUSB2"},
      {"name in lower case", "com5=/dev/ttyACM0", "COM5", "/dev/ttyACM0"},
      {"missing entry", "COM3=/dev/ttyUSB0", "COM4", std::nullopt},
      {"relative path is skipped", "COM3=ttyUSB0", "COM3", std::nullopt},
      {"entry without '='", "COM3;COM3=/dev/ttyS0", "COM3", "/dev/ttyS0"},
      {"empty entries", ";;COM3=/dev/ttyS1;", "COM3", "/dev/ttyS1"},
      {"empty table", "", "COM3", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Compares whole optionals, so an empty string returned in place of nullopt would fail.
    EXPECT_EQ(FindComPortIn(row.table, row.com), row.path);
  }
}

}  // namespace
