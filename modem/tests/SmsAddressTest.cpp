/*
 * Checks that typed phone numbers become packed digit octets and come back as text, and that SMS
 * time stamp text becomes a FILETIME. Address rows feed one parameterized test, which encodes into
 * a dirty record, compares the count and octets, and decodes the same record. Time stamps are
 * compared as 64-bit tick counts so that they can be ordered and subtracted; a zero FILETIME is
 * the sign of failure.
 */
#include "modem/SmsAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>
#include <string>

#include "modem/SmsTimeStamp.h"

namespace {

using namespace SMS;

struct AddressCase {
  const char* label;
  std::u16string text;
  BYTE international;
  std::vector<BYTE> bytes;  // digit count, then the digit octets
  std::u16string decoded;
};

class EncodeAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(EncodeAddressTest, Encodes) {
  const AddressCase& c = GetParam();
  AddressRecord record;
  // The junk fill exposes a field that EncodeAddress leaves unset; the empty row, for instance,
  // needs a digitCount of 0 that was really written.
  std::memset(&record, 0xCC, sizeof record);
  EncodeAddress(c.text, record);
  EXPECT_EQ(record.international, c.international);
  ASSERT_FALSE(c.bytes.empty());
  EXPECT_EQ(record.digitCount, c.bytes[0]);
  // The first digit of a pair sits in the low nibble, so "12345" gives 21 43 F5, with F filling
  // the odd place. Octets beyond those listed are not compared.
  for (std::size_t i = 1; i < c.bytes.size(); ++i) EXPECT_EQ(record.digits[i - 1], c.bytes[i]) << "octet " << i - 1;
  EXPECT_EQ(DecodeAddressRecord(record), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(Table, EncodeAddressTest, testing::Values(
    AddressCase{"international_with_separators", u"+49 (171) 123-4567", 1,
                {12, 0x94, 0x71, 0x11, 0x32, 0x54, 0x76}, u"+491711234567"},
    AddressCase{"odd_count_gets_filler", u"12345", 0, {5, 0x21, 0x43, 0xF5}, u"12345"},
    AddressCase{"asterisk_ends_the_number", u"12*34", 0, {2, 0x21}, u"12"},
    AddressCase{"other_character_ends_the_number", u"+1 555,123", 1, {4, 0x51, 0x55}, u"+1555"},
    AddressCase{"letters_become_keypad_digits", u"1-800-FLowers", 0,
                {11, 0x81, 0x00, 0x53, 0x96, 0x73, 0xF7}, u"18003569377"},
    AddressCase{"hash_kept", u"#100#", 0, {5, 0x1B, 0x00, 0xFB}, u"#100#"},
    AddressCase{"empty", u"", 0, {0}, u""},
    AddressCase{"plus_alone", u"+", 1, {0}, u"+"},
    AddressCase{"twenty_digits_at_most", u"123456789012345678901234", 0,
                {20, 0x21, 0x43, 0x65, 0x87, 0x09, 0x21, 0x43, 0x65, 0x87, 0x09}, u"12345678901234567890"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DecodeAddressRecordTest, BadCountIsBounded) {
  AddressRecord record{};
  record.digitCount = 200;  // more than the record holds
  for (BYTE& b : record.digits) b = 0x21;
  EXPECT_EQ(DecodeAddressRecord(record), u"12121212121212121212");
}

ULONGLONG Ticks(const FILETIME& ft) { return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
constexpr ULONGLONG kDay = 86400ULL * 10000000ULL;

TEST(TimeStampToFileTimeTest, YearPivot) {
  // 99 is 1999 and 00 is 2000: one day apart.
  EXPECT_EQ(Ticks(TimeStampToFileTime(u"00/01/01,12:00:00+00")) - Ticks(TimeStampToFileTime(u"99/12/31,12:00:00+00")),
            kDay);
  // 89 is 2089, 90 is 1990.
  EXPECT_GT(Ticks(TimeStampToFileTime(u"89/12/31,00:00:00+00")), Ticks(TimeStampToFileTime(u"90/01/01,00:00:00+00")));
}

TEST(TimeStampToFileTimeTest, IsLocalTimeAsUtcAndIgnoresTheZone) {
  const FILETIME ft = TimeStampToFileTime(u"24/03/05,14:30:07-28");
  ASSERT_NE(Ticks(ft), 0u);
  EXPECT_EQ(Ticks(ft), Ticks(TimeStampToFileTime(u"24/03/05,14:30:07+04")));
  // Ticks are 100 ns units since 1601, and 11644473600 is the number of seconds from 1601 to 1970.
  // localtime then undoes the local-to-UTC step, so the fields read as typed whatever zone the
  // machine is in.
  const std::time_t t = static_cast<std::time_t>(Ticks(ft) / 10000000ULL - 11644473600ULL);
  const std::tm local = *std::localtime(&t);
  EXPECT_EQ(local.tm_year, 124);
  EXPECT_EQ(local.tm_mon, 2);
  EXPECT_EQ(local.tm_mday, 5);
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(local.tm_min, 30);
  EXPECT_EQ(local.tm_sec, 7);
}

TEST(TimeStampToFileTimeTest, RejectsWhatDoesNotParseOrExist) {
  // The rows cover missing seconds, a letter among the digits, wrong separators and values out of
  // range, such as 30 February, hour 24 and second 61.
  for (const char16_t* text : {u"", u"24/03/05,14:30", u"2A/03/05,14:30:00+04", u"24-03-05,14:30:00",
                               u"24/13/05,14:30:00", u"24/00/05,14:30:00", u"24/02/30,14:30:00",
                               u"24/03/05,24:00:00", u"24/03/05,14:60:00", u"24/03/05,14:30:61"})
    EXPECT_EQ(Ticks(TimeStampToFileTime(text)), 0u) << std::string(text, text + std::char_traits<char16_t>::length(text));
}

}  // namespace
