/*
 * Table tests for how a port's detection setting becomes a method number and an event mask, and
 * for what that pair then switches on. The first table sends a kind, a card name and an optional
 * text through DetermineDetectionMethod and checks the pair and the warning. The second puts
 * ready-made pairs into a CardContext and asks StepsForPolling or StepsForEvent which detection
 * steps to run. Between them, a plain test checks how pairs are logged. No device is plugged in
 * and the library is never started; the functions are called directly.
 */
#include "carddetect/DetectionMethod.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

#include "carddetect/internal/VkState.h"
#include "carddetect/tests/LogCapture.h"

namespace veskor {
namespace {

using test::LogCapture;
using test::Narrow;

struct MethodRow {
  const char* label;
  DetectionKind kind;
  const char16_t* card;           // null: no card known
  // Absent and empty are different cases: without a value the method is 0, detection disabled,
  // while an empty text gives method 1, polling, and a warning.
  std::optional<std::u16string> value;
  DWORD method;
  DWORD mask;
  // Looked for as a part of the log, so a row may give just the telling piece of the message.
  const char16_t* warning;        // expected warning, or null for none
};

class DetectionMethodTable : public ::testing::TestWithParam<MethodRow> {};

TEST_P(DetectionMethodTable, Reads) {
  const MethodRow& row = GetParam();
  // Must exist before the call below, or the warning would be missed.
  LogCapture log;
  const DetectionMethod m = DetermineDetectionMethod(row.kind, row.card, row.value);
  EXPECT_EQ(m.method, row.method);
  EXPECT_EQ(m.mask, row.mask);
  if (row.warning != nullptr) {
    EXPECT_TRUE(log.Has(row.warning)) << Narrow(row.warning);
  } else {
    // A row without a warning demands silence, so a correct pair that is logged as doubtful still
    // fails.
    EXPECT_EQ(log.Count(u"Warning"), 0);
    EXPECT_EQ(log.Count(u"Unknown"), 0);
  }
}

using K = DetectionKind;
// The text is a hexadecimal method, then a comma and a mask where the method needs one: "0x2,0x11"
// gives method 2 and mask 0x11, while "0x2" alone counts as corrupted and falls back to 1 and 0.
// "0x1,0x40" still polls, and its mask is dropped. Methods 3 and 4 are valid for the application
// port but not for the modem. An unsupported number is called corrupted when it stands alone and
// unknown when a mask follows.
const MethodRow kRows[] = {
    {"no card known", K::Modem, nullptr, u"0x1", 0, 0,
     u"Vk: DetermineModemDetectionMethod(): Warning, no card is detected"},
    {"absent key disables", K::Modem, u"C", std::nullopt, 0, 0, nullptr},
    {"empty value polls", K::Modem, u"C", u"", 1, 0,
     u"Vk: DetermineModemDetectionMethod(): Warning, modem detection string for card C is empty, using default "
     u"polling method"},
    {"modem polling", K::Modem, u"C", u"0x1", 1, 0, nullptr},
    {"modem event based with mask", K::Modem, u"C", u"0x2,0x2", 2, 2, nullptr},
    {"Broadcom modem method with mask", K::Modem, u"C", u"0x2,0x11", 2, 0x11, nullptr},
    {"event method without mask is corrupted", K::Modem, u"C", u"0x2", 1, 0,
     u"Vk: DetermineModemDetectionMethod(): Warning, modem detection string for card C is corrupted, using default "
     u"polling method"},
    {"event method with unreadable mask", K::DbgPort, u"C", u"0x2,zz", 1, 0,
     u"Vk: DetermineDbgPortDetectionMethod(): Warning, debug port detection parameter for card C & method 2 is "
     u"corrupted, using default polling method"},
    {"Broadcom polling for application port", K::AppPort, u"C", u"0x03", 3, 0, nullptr},
    {"Broadcom events for application port", K::AppPort, u"C", u"0x4,0x11", 4, 0x11, nullptr},
    {"Broadcom polling is unknown for the modem", K::Modem, u"C", u"0x3", 1, 0,
     u"modem detection string for card C is corrupted"},
    {"unknown application port method alone is corrupted", K::AppPort, u"C", u"0x5", 1, 0,
     u"Vk: DetermineAppPortDetectionMethod(): Warning, application port detection string for card C is corrupted"},
    {"unknown application port method with mask", K::AppPort, u"C", u"0x5,0x1", 1, 0,
     u"Vk: DetermineAppPortDetectionMethod(): Unknown application port detection method (5), using default polling "
     u"method"},
    {"secondary port texts", K::App2Port, u"C", u"", 1, 0,
     u"Vk: DetermineApp2PortDetectionMethod(): Warning, application2 port detection string for card C is empty"},
    {"decimal without 0x is corrupted", K::Modem, u"C", u"1", 1, 0, u"is corrupted"},
    {"polling with trailing text still polls", K::DbgPort, u"C", u"0x1,0x40", 1, 0, nullptr},
    {"disabled number with mask is unknown", K::Modem, u"C", u"0x0,0x1", 1, 0,
     u"Unknown modem detection method (0)"},
};

INSTANTIATE_TEST_SUITE_P(Rows, DetectionMethodTable, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name;
  // Other characters become underscores because googletest refuses them in test names.
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// The same number is worded by kind: 4 has a name for the application port, while 3 is unknown for
// the modem and gives a warning. The secondary port shares the method names of the application
// port.
TEST(DetectionMethod, LogLines) {
  LogCapture log;
  LogDetectionMethod(K::Modem, {2, 0x2});
  LogDetectionMethod(K::AppPort, {4, 0x11});
  LogDetectionMethod(K::App2Port, {1, 0});
  LogDetectionMethod(K::DbgPort, {0, 0});
  LogDetectionMethod(K::Modem, {3, 0});
  EXPECT_TRUE(log.Has(u"Vk: Modem detection method is set to ModemDetMethodDefaultEventBased, insertion event mask=0x2"));
  EXPECT_TRUE(log.Has(
      u"Vk: Application port detection method is set to AppPortDetMethodBroadcomEventBased, insertion event mask=0x11"));
  EXPECT_TRUE(log.Has(u"Vk: Application2 port detection method is set to AppPortDetMethodDefaultPolling"));
  EXPECT_TRUE(log.Has(u"Vk: Debug port detection is disabled"));
  EXPECT_TRUE(log.Has(u"Vk: LogModemDetectionMethod(): Warning, unknown modem detection method (0x3)"));
}

// Which sub-detections a detection step runs: on the polling timer, and on a
// device event by the card's methods and insertion-event masks.
struct GatingRow {
  const char* label;
  DetectionMethod modem, appPort, app2Port, dbgPort;
  bool polling;  // the polling timer, else the device event below
  // Read only when polling is false; the timer rows leave it at 0.
  DWORD event;
  const char* runs;  // the steps, by name, in the order of DetectionSteps
};
// Makes googletest show the label in failure messages instead of a byte dump.
void PrintTo(const GatingRow& row, std::ostream* out) { *out << row.label; }

class DetectionGating : public ::testing::TestWithParam<GatingRow> {};

TEST_P(DetectionGating, RunsTheStepsOfTheTable) {
  const GatingRow& row = GetParam();
  CardContext card;
  card.modem = row.modem;
  card.appPort = row.appPort;
  card.app2Port = row.app2Port;
  card.dbgPort = row.dbgPort;
  DetectionSteps expected;
  // Splits the list at blanks, so each step name is one word; steps not named keep the defaults of
  // DetectionSteps.
  std::istringstream names(row.runs);
  for (std::string name; names >> name;) {
    bool* step = name == "modem"          ? &expected.modem
                 : name == "appPortMux"   ? &expected.appPortMux
                 : name == "appPortNoMux" ? &expected.appPortNoMux
                 : name == "wwan"         ? &expected.wwan
                 : name == "reader"       ? &expected.reader
                 : name == "app2"         ? &expected.app2
                 : name == "dbg"          ? &expected.dbg
                 : name == "gps"          ? &expected.gps
                                          : nullptr;
    // A misspelt name in the table stops the test here instead of quietly weakening what is
    // expected.
    ASSERT_NE(step, nullptr) << name;
    *step = true;
  }
  const DetectionSteps steps = row.polling ? StepsForPolling(card) : StepsForEvent(card, row.event);
  // Compared one by one so that a failure names the step that differs.
  EXPECT_EQ(steps.modem, expected.modem);
  EXPECT_EQ(steps.appPortMux, expected.appPortMux);
  EXPECT_EQ(steps.appPortNoMux, expected.appPortNoMux);
  EXPECT_EQ(steps.wwan, expected.wwan);
  EXPECT_EQ(steps.reader, expected.reader);
  EXPECT_EQ(steps.app2, expected.app2);
  EXPECT_EQ(steps.dbg, expected.dbg);
  EXPECT_EQ(steps.gps, expected.gps);
}

// Method 0 switches detection off and method 1 polls; neither uses the mask.
constexpr DetectionMethod kOff{0, 0};
constexpr DetectionMethod kPoll{1, 0};
constexpr DWORD kModemIf = DetEvModemDevIfArrived;
constexpr DWORD kComPortIf = DetEvComPortDevIfArrived;
constexpr DWORD kPort = DetEvPortArrived;
constexpr DWORD kNet = DetEvNetworkDevIfArrived;

// An event-based method runs its step when its mask shares a bit with the event: a mask of kPort
// and kComPortIf accepts kPort. appPortNoMux follows the modem's method and not the application
// port's: event rows have it wherever the modem uses method 2, even with the application port off,
// and timer rows only where the modem polls. The adapter, reader and GPS steps run in all the
// timer rows, but an event leaves them out if it is a mere device tree change, if the modem polls
// or if the application port uses method 3.
const GatingRow kGatingRows[] = {
    {"event in the modem's mask", {2, kModemIf}, {2, kModemIf}, kOff, {2, kPort}, false, kModemIf,
     "modem appPortMux appPortNoMux wwan reader gps"},
    {"event outside every mask", {2, kModemIf}, {2, kModemIf}, kOff, {2, kPort}, false, kComPortIf,
     "appPortNoMux wwan reader gps"},
    {"port arrival in the debug port's mask", {2, kModemIf}, {2, kModemIf}, kOff, {2, kPort}, false, kPort,
     "appPortNoMux wwan reader dbg gps"},
    {"port arrival in the secondary port's mask", {2, kModemIf}, kOff, {2, kPort | kComPortIf}, kOff, false, kPort,
     "appPortNoMux wwan reader app2 gps"},
    {"device tree change leaves adapter, reader and GPS alone", {2, kModemIf}, {2, kModemIf}, kOff, kOff, false,
     DetEvDeviceNodeChanged, "appPortNoMux"},
    {"Broadcom event-based application port", kOff, {4, kNet | kComPortIf}, kOff, kOff, false, kNet,
     "appPortMux wwan reader gps"},
    {"polling modem leaves adapter, reader and GPS to the timer", kPoll, {2, kComPortIf}, kOff, kOff, false,
     kComPortIf, "appPortMux"},
    {"Broadcom polling application port does too", {2, kModemIf}, {3, 0}, kOff, kOff, false, kModemIf,
     "modem appPortNoMux"},
    {"polling timer, every method polling", kPoll, kPoll, kPoll, kPoll, true, 0,
     "modem appPortMux appPortNoMux wwan reader app2 dbg gps"},
    {"polling timer, event-based modem and Broadcom polling port", {2, kModemIf}, {3, 0}, {2, kPort}, kPoll, true, 0,
     "appPortMux wwan reader dbg gps"},
    {"polling timer, every method event-based", {2, kModemIf}, {2, kModemIf}, {2, kPort}, {2, kPort}, true, 0,
     "wwan reader gps"},
};

INSTANTIATE_TEST_SUITE_P(Table, DetectionGating, ::testing::ValuesIn(kGatingRows),
                         [](const ::testing::TestParamInfo<GatingRow>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p != 0; ++p) {
                             // Unlike the suite above, this one drops other characters, so labels
                             // must still differ once only letters and digits are left.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
}  // namespace veskor
