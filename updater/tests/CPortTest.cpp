// The application port client against an in-memory port that answers from a
// script, in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/serial/MemoryPortPair.h"
#include "platform/time/Clock.h"
#include "updater/CPort.h"
#include "updater/UpdaterState.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

struct ClassRow {
  const char* label;
  const char* line;
  // 0 for OK, an error code for the error lines, kAtNotFinal for a line after which more may
  // follow.
  DWORD result;  // what ClassifyResult returns
  DWORD code;    // the class code (final lines only)
};
void PrintTo(const ClassRow& row, std::ostream* os) { *os << row.label; }

class ClassifyRows : public ::testing::TestWithParam<ClassRow> {};

TEST_P(ClassifyRows, Class) {
  // A start value that no row expects: if the function forgot to set the code for "OK", a variable
  // starting at 0 would hide it.
  DWORD code = 0xDEADBEEF;
  EXPECT_EQ(CPort::ClassifyResult(GetParam().line, code), GetParam().result);
  // For a line that is not final the code has no meaning, so it is not compared.
  if (GetParam().result != kAtNotFinal) {
    EXPECT_EQ(code, GetParam().code);
  }
}

// An error code is the base of its class plus the number in the line, capped at 0xFFF. So 10 gives
// kAtCmeError + 10, while 4096, which is 0x1000, gives kAtCmeError + 0xFFF. Text in place of a
// number also gives 0xFFF, and nothing after the colon gives 0. Letter case and surrounding blanks
// do not matter.
INSTANTIATE_TEST_SUITE_P(
    Rows, ClassifyRows,
    ::testing::Values(ClassRow{"OK with line end", "OK\r\n", 0, 0},
                      ClassRow{"lower case ok", " ok ", 0, 0},
                      ClassRow{"ERROR", "ERROR", kAtError, kAtError},
                      ClassRow{"CME error 10", "+CME ERROR: 10", kAtCmeError + 10, kAtCmeError + 10},
                      ClassRow{"CME error with letters", "+CME ERROR: SIM busy", kAtCmeError + 0xFFF, kAtCmeError + 0xFFF},
                      ClassRow{"CME error with no number", "+CME ERROR:", kAtCmeError, kAtCmeError},
                      ClassRow{"CME error 4095", "+CME ERROR: 4095", kAtCmeError + 0xFFF, kAtCmeError + 0xFFF},
                      // 4096 and up would land in the +CMS class without the clamp
                      ClassRow{"CME error 4096 stays in its class", "+CME ERROR: 4096", kAtCmeError + 0xFFF,
                               kAtCmeError + 0xFFF},
                      ClassRow{"CME error 9999", "+cme error: 9999", kAtCmeError + 0xFFF, kAtCmeError + 0xFFF},
                      ClassRow{"CMS error five digits", "+CMS ERROR: 12345", kAtCmsError + 0xFFF, kAtCmsError + 0xFFF},
                      ClassRow{"CMS error 500 with a comma", "+CMS ERROR: 500,1", kAtCmsError + 500, kAtCmsError + 500},
                      ClassRow{"information line", "_OPCSC: 1", kAtNotFinal, 0},
                      ClassRow{"empty line", "", kAtNotFinal, 0},
                      ClassRow{"OK inside a word", "NOT OK", kAtNotFinal, 0}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The return value is the status, and the number goes into the second argument. Nothing after the
// colon is a valid 0; a missing colon, a minus sign or five digits are refused.
TEST(ReadNumber, Forms) {
  DWORD n = 7;
  EXPECT_EQ(CPort::ReadNumber("+CME ERROR: 10", n), 0u);
  EXPECT_EQ(n, 10u);
  // The variable still holds 10 from the call before, so the 0 checked next was really written.
  EXPECT_EQ(CPort::ReadNumber("X: ", n), 0u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(CPort::ReadNumber("no colon", n), kAtBadNumber);
  EXPECT_EQ(CPort::ReadNumber("X: -1", n), kAtBadNumber);
  EXPECT_EQ(CPort::ReadNumber("X: 12345", n), kAtBadNumber);
}

// A modem on a memory port: each command line (ending in CR) gets the answers
// queued for it, in order; an unknown command gets "ERROR".
class PortTest : public ::testing::Test {
 protected:
  // The card names the in-memory port as its application port, so a CPort built from it talks to
  // the receiver below.
  PortTest() {
    card.cbSize = VkCardInfoSizeGpsDataPortName;
    card.cardDriverCapabilities = CardDriverCapabilitiesPrimaryAppPort;
    std::u16string path = line.Path();
    std::copy(path.begin(), path.end(), card.ApplicationPortName);
    // Bytes are gathered until a CR, as a command may arrive in several writes. The CR itself is
    // cut off before the lookup in the script.
    line.SetReceiver([this](std::string_view bytes) {
      for (char c : bytes) {
        received += c;
        if (c != '\r') continue;
        std::string command = received.substr(0, received.size() - 1);
        received.clear();
        commands.push_back(command);
        auto it = script.find(command);
        // A command without an entry in the script gets no answer at all; SilentModemTimesOut
        // depends on that.
        if (it == script.end() || it->second.empty()) continue;
        std::string answer = it->second.front();
        // The last answer stays in the list and is given again for each repeat. A single entry is
        // thus enough for a command sent in several rounds.
        if (it->second.size() > 1) it->second.erase(it->second.begin());
        line.Write(answer);
      }
    });
  }

  platform::time::VirtualTimeScope time;
  platform::serial::MemoryPortPair line{"updater-cport"};
  flashtest::TimePump pump;
  VkCardInfo card{};
  std::map<std::string, std::vector<std::string>> script;
  std::vector<std::string> commands;
  std::string received;
  LogCapture log;
};

TEST_F(PortTest, NoApplicationPortNeedsNoSystemCall) {
  // The port name is still filled in, so it is the missing capability alone that makes Open
  // refuse.
  card.cardDriverCapabilities = 0;
  CPort port(card);
  EXPECT_EQ(port.Open(CString(), true), kErrAppPort);
  EXPECT_TRUE(log.Has(u"CPort::Open: Application port is not available on this card."));
  EXPECT_FALSE(line.IsOpen());
  card.ApplicationPortName[0] = 0;
  EXPECT_EQ(port.OpenUsingFlashEngine(7168), kErrAppPort);
}

TEST_F(PortTest, TransactionPrefixesAndUpperCasesTheCommand) {
  script["AT+CGMI"] = {"\r\nWanderhawk\r\n\r\nOK\r\n"};
  script["AT+CGMM"] = {"\r\nK3565\r\nOK\r\n"};
  CPort port(card);
  ASSERT_EQ(port.Open(CString(line.Path()), true), 0u);
  std::string answer;
  // Blanks around the command are dropped, it is put in capitals, and "AT" goes in front where it
  // is missing: " at+cgmi " and "+cgmm" arrive as "AT+CGMI" and "AT+CGMM".
  EXPECT_EQ(port.AtTransaction(" at+cgmi ", answer, "=OK"), 0u);
  EXPECT_EQ(answer, "OK");
  // A token without '=' matches the beginning of a line, so "K35" finds "K3565".
  EXPECT_EQ(port.AtTransaction("+cgmm", answer, "K35"), 0u);
  EXPECT_EQ(answer, "K3565");
  EXPECT_EQ(commands, (std::vector<std::string>{"AT+CGMI", "AT+CGMM"}));
  EXPECT_EQ(line.Line().BaudRate, 115200u);
}

TEST_F(PortTest, ExactTokenSkipsLinesThatOnlyBeginWithIt) {
  script["AT_OPCSC=0"] = {"ERRORS\r\n+CME ERROR: 3\r\n"};
  CPort port(card);
  ASSERT_EQ(port.Open(CString(line.Path()), true), 0u);
  std::string answer;
  // The tokens are separated by semicolons. "=ERROR" wants the whole line and passes over
  // "ERRORS"; "+CME ERROR:" has no '=' and matches as a beginning. The result is 0 even for an
  // error line, since it says that an awaited line came, not that the command succeeded.
  EXPECT_EQ(port.AtTransaction("_OPCSC=0", answer, "=OK; =ERROR; +CME ERROR:"), 0u);
  EXPECT_EQ(answer, "+CME ERROR: 3");
}

TEST_F(PortTest, SilentModemTimesOut) {
  CPort port(card);
  ASSERT_EQ(port.Open(CString(line.Path()), true), 0u);
  std::string answer;
  // The script is empty, so the read runs into its time limit, which passes in virtual time.
  EXPECT_EQ(port.AtTransaction("AT", answer, "=OK"), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_TRUE(log.Has(u"Error reading line."));
}

TEST_F(PortTest, PostFlashAnswerInPiecesIsCollected) {
  // "O" now and "K" only after the next poll: a test of the last read alone
  // would never see "OK".
  script["at_ozero=4"] = {"\r\nO"};
  CPort port(card);
  // "K" comes during the wait after the first read (500 ms after the command).
  std::atomic<bool> asked{false}, sent{false};
  std::atomic<platform::time::Ms> askedAt{0};
  line.SetReceiver([&](std::string_view bytes) {
    if (bytes.find('\r') != std::string_view::npos) {
      line.Write("\r\nO");
      // The time is stored before the flag. The listener tests the flag first, so it cannot
      // calculate with a time that is not set yet.
      askedAt = platform::time::Now();
      asked = true;
    }
  });
  // Called whenever the virtual time moves on. The exchange comes last in the condition, so the
  // flag is set just when "K" really goes out, and it goes out once.
  auto rest = platform::time::AddAdvanceListener([&] {
    if (asked.load() && platform::time::Now() - askedAt.load() >= 900 && !sent.exchange(true)) line.Write("K\r\n");
  });
  std::string answer;
  EXPECT_EQ(ProcessAtCustom(port, "at_ozero=4", answer, 500), 0u);
  // The listener refers to variables of this test and has to be gone before they are.
  platform::time::RemoveAdvanceListener(rest);
  EXPECT_EQ(answer, "\r\nOK\r\n");
}

TEST_F(PortTest, PostFlashAnswerWithoutAnOkLineFails) {
  script["AT_OLPR=1"] = {"\r\nNOT OK\r\n"};
  CPort port(card);
  std::string answer;
  // "OK" must be a line of its own; "NOT OK" does not count. The text received is handed back all
  // the same.
  EXPECT_EQ(ProcessAtCustom(port, "AT_OLPR=1", answer, 500), kErrNoOk);
  EXPECT_EQ(answer, "\r\nNOT OK\r\n");
  EXPECT_TRUE(log.Has(u"CFlashServices::ProcessAtCustom: Fail to read from the Application port"));
}

TEST_F(PortTest, PostFlashCommandWithWaitZeroIsOnlyWritten) {
  script["AT+X"] = {"\r\nOK\r\n"};
  CPort port(card);
  // Filled beforehand to show that the answer is emptied even when nothing is read.
  std::string answer = "stale";
  EXPECT_EQ(ProcessAtCustom(port, "AT+X", answer, 0), 0u);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(commands, std::vector<std::string>{"AT+X"});
}

TEST_F(PortTest, RebootCommandClosesThePort) {
  CPort port(card);
  // Nothing answers this command, yet the call succeeds: it does not wait for a reply. The port is
  // closed afterwards, and the test never had to open it.
  EXPECT_EQ(port.SendCommand("AT_OMSIDSW"), 0u);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(commands, std::vector<std::string>{"AT_OMSIDSW"});
}

TEST_F(PortTest, SmartCardDriverSwitchedOffOnTheOpenedPort) {
  // Two answers for the same query, used in turn: on at first, off after the command. The second
  // query confirms the change, as the "OK" to the command alone would not prove it.
  script["AT_OPCSC?"] = {"\r\n_OPCSC: 1\r\n\r\nOK\r\n", "\r\n_OPCSC: 0\r\n\r\nOK\r\n"};
  script["AT_OPCSC=0"] = {"\r\nOK\r\n"};
  CPort port(card);
  EXPECT_EQ(EnsureSmartCardDriverDisabled(port, 7168), 0u);
  EXPECT_EQ(commands, (std::vector<std::string>{"AT_OPCSC?", "AT_OPCSC=0", "AT_OPCSC?"}));
  EXPECT_TRUE(log.Has(u"CFlashServices::EnsureSmartCardDriverDisabled: OK."));
}

TEST_F(PortTest, SmartCardDriverThatStaysOnGivesUpAfterFourRounds) {
  // The one answer is repeated for each query, so the driver appears to stay on however often it
  // is switched off.
  script["AT_OPCSC?"] = {"\r\n_OPCSC: 1\r\n\r\nOK\r\n"};
  script["AT_OPCSC=0"] = {"\r\n+CME ERROR: 3\r\n"};
  CPort port(card);
  EXPECT_EQ(EnsureSmartCardDriverDisabled(port, 7168), kErrSmartCard);
  // One failed command is logged per round. The 3 at the end of the code is the number from "+CME
  // ERROR: 3", added to the base of its class.
  EXPECT_EQ(log.Count(u"EnsureSmartCardDriverDisabled, Set: 0x20002003."), 4);
}

}  // namespace
}  // namespace updater::test
