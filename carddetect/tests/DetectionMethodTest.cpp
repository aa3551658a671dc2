#include "carddetect/DetectionMethod.h"

#include <gtest/gtest.h>

#include "carddetect/tests/LogCapture.h"

namespace veskor {
namespace {

using test::LogCapture;
using test::Narrow;

struct MethodRow {
  const char* label;
  DetectionKind kind;
  const char16_t* card;           // null: no card known
  std::optional<std::u16string> value;
  DWORD method;
  DWORD mask;
  const char16_t* warning;        // expected warning, or null for none
};

class DetectionMethodTable : public ::testing::TestWithParam<MethodRow> {};

TEST_P(DetectionMethodTable, Reads) {
  const MethodRow& row = GetParam();
  LogCapture log;
  const DetectionMethod m = DetermineDetectionMethod(row.kind, row.card, row.value);
  EXPECT_EQ(m.method, row.method);
  EXPECT_EQ(m.mask, row.mask);
  if (row.warning != nullptr) {
    EXPECT_TRUE(log.Has(row.warning)) << Narrow(row.warning);
  } else {
    EXPECT_EQ(log.Count(u"Warning"), 0);
    EXPECT_EQ(log.Count(u"Unknown"), 0);
  }
}

using K = DetectionKind;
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
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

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

}  // namespace
}  // namespace veskor
