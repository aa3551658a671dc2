/*
 * Pins down the numeric layout of the library's result codes, the conversion of Windows errors,
 * and the text helpers that fill and read fixed-size fields. The values are written out as
 * literals, so a change to a facility or a shift shows up here even if the helpers still agree
 * with each other.
 */
#include "modem/CxResult.h"

#include <gtest/gtest.h>

#include <string>

#include "modem/CxTypes.h"

namespace {

TEST(CxResultTest, FacilityTestsNeedTheFailureBit) {
  EXPECT_TRUE(CxIsLibraryError(static_cast<HRESULT>(0x84000008u)));
  EXPECT_FALSE(CxIsLibraryError(0x04000008));  // same facility, bit 31 clear
  EXPECT_EQ(CxMakeLibraryError(CX_E_DEVICE_NOT_READY), static_cast<HRESULT>(0x84000008u));
}

TEST(CxResultTest, CmeBusyIsACmeErrorOnly) {
  EXPECT_EQ(CX_E_CME_BUSY, static_cast<HRESULT>(0x84010301u));
  EXPECT_TRUE(CxIsCmeError(CX_E_CME_BUSY));
  EXPECT_FALSE(CxIsCmsError(CX_E_CME_BUSY));
  EXPECT_FALSE(CxIsLibraryError(CX_E_CME_BUSY));
  EXPECT_TRUE(CxIsCmsError(CxMakeCmsError(500)));
  EXPECT_TRUE(CxIsConnectionError(CxMakeConnectionError(3)));
}

TEST(CxResultTest, WindowsErrorsBecomeFailures) {
  EXPECT_EQ(CxResultFromWin32(0), E_FAIL);  // a failing call with no error is still a failure
  EXPECT_EQ(CxResultFromWin32(ERROR_ACCESS_DENIED), static_cast<HRESULT>(0x80070005u));
  EXPECT_EQ(CxResultFromWin32(static_cast<DWORD>(E_OUTOFMEMORY)), E_OUTOFMEMORY);  // already a result
}

TEST(CxResultTest, ThrownCodesKeepTheirValue) {
  try {
    CxThrowLibraryError(CX_E_CORRUPTED_PDU);
    FAIL();
  } catch (const CxException& e) {
    EXPECT_EQ(e.Code(), static_cast<HRESULT>(0x84000010u));
  }
}

TEST(CxTextOutTest, CutsAndAlwaysTerminates) {
  CxUssdResult result;
  std::fill(std::begin(result.text), std::end(result.text), u'#');
  const std::u16string longText(300, u'x');
  // The field holds 257 units: of the 300 given, 256 are kept and the last place takes the
  // terminator. The '#' fill proves that the terminator was written and was not there already.
  CxTextOut(result.text, std::size(result.text), longText);
  EXPECT_EQ(std::u16string(result.text), std::u16string(256, u'x'));
  EXPECT_EQ(result.text[256], u'\0');

  WCHAR buffer[6];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  CxTextOut(buffer, std::size(buffer), u"ab");
  // The explicit length 6 makes the comparison run past the first zero, so a leftover '#' would be
  // seen.
  EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"ab\0\0\0\0", 6));  // zero-filled, not just terminated
}

TEST(CxTypesTest, StateNames) {
  EXPECT_EQ(DeviceStateName(DeviceStateInitialized), u"Initialized");
  EXPECT_EQ(DeviceStateName(4), u"<unknown DeviceState>");
  EXPECT_EQ(DeviceStateName(-1), u"<unknown DeviceState>");
  EXPECT_EQ(AccessTechnologyName(PacketSwitchedTechnologyUmts), u"PacketSwitchedTechnologyUmts");
  EXPECT_EQ(AccessTechnologyName(3), u"<unknown AccessTechnology>");
  EXPECT_EQ(NetworkStateName(NetworkStateRegisteredRoaming), u"RegisteredRoaming");
}

TEST(CxTypesTest, FieldTextStopsAtTheFieldEnd) {
  WCHAR field[4] = {u'a', u'b', u'c', u'd'};  // no terminator
  EXPECT_EQ(CxFieldText(field), u"abcd");
  // A zero inside the field ends the text early, so the 'd' behind it is not returned.
  field[2] = 0;
  EXPECT_EQ(CxFieldText(field), u"ab");
}

}  // namespace
