// The calls only the connection manager's build carries.
#ifndef VK_UPDATER_BUILD

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "carddetect/VeskorConnMgr.h"
#include "carddetect/tests/LibraryFixture.h"
#include "platform/devices/SetupApi.h"

namespace veskor::test {
namespace {

class ConnMgrCallsTest : public LibraryTest {};

// Nothing calls Start() here, so the calls that return a VkResult must report ERROR_NOT_READY,
// even with usable arguments. The last one can only return a truth value and answers false.
TEST_F(ConnMgrCallsTest, CallsBeforeInitialisation) {
  VkCardInfo info{};
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  COMMTIMEOUTS timeouts{};
  EXPECT_EQ(VkUnregisterListenerCallback(), static_cast<VkResult>(ERROR_NOT_READY));
  EXPECT_EQ(VkGetDefaultCommSettings(&info, &dcb, &timeouts), static_cast<VkResult>(ERROR_NOT_READY));
  EXPECT_FALSE(VkIsFirstInsertionsFakeRemoval());
}

// One call of VkGetDefaultCommSettings: the two null flags replace a pointer with null, and
// dcbLength is what the caller claims in DCBlength.
struct CommRow {
  const char* label;
  bool nullInfo;
  DWORD dcbLength;
  bool nullTimeouts;
  LONG portType;
  VkResult expected;
};
// googletest finds this by argument-dependent lookup and prints the label in place of the raw
// bytes of the row.
void PrintTo(const CommRow& row, std::ostream* os) { *os << row.label; }

class DefaultCommSettingsTest : public LibraryTest, public testing::WithParamInterface<CommRow> {};

TEST_P(DefaultCommSettingsTest, FillsOrRefuses) {
  const CommRow& row = GetParam();
  Start();
  VkCardInfo info{};
  info.PortType = row.portType;
  DCB dcb;
  // A non-zero fill makes an untouched field distinguishable from one set to zero, which the
  // XonLim check below depends on.
  std::memset(&dcb, 0xA5, sizeof dcb);
  // Set after the fill, which would otherwise overwrite the length.
  dcb.DCBlength = row.dcbLength;
  COMMTIMEOUTS timeouts;
  std::memset(&timeouts, 0xA5, sizeof timeouts);
  // Copied once the length is in place, so on failure the whole structure can be compared with
  // what the caller passed.
  const DCB before = dcb;
  EXPECT_EQ(VkGetDefaultCommSettings(row.nullInfo ? nullptr : &info, &dcb, row.nullTimeouts ? nullptr : &timeouts),
            row.expected);
  if (row.expected != ERROR_SUCCESS) {
    EXPECT_EQ(std::memcmp(&dcb, &before, sizeof dcb), 0) << "nothing written on failure";
    return;
  }
  EXPECT_EQ(dcb.BaudRate, 115200u);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fTXContinueOnXoff, 1u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.XonLim, before.XonLim) << "other fields as they were";
  EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 500u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DefaultCommSettingsTest,
    testing::Values(CommRow{"serial port", false, sizeof(DCB), false, CardApplicationPortTypeSerial, ERROR_SUCCESS},
                    CommRow{"null card information", true, sizeof(DCB), false, 0, ERROR_INVALID_PARAMETER},
                    CommRow{"DCB length 0", false, 0, false, 0, ERROR_INSUFFICIENT_BUFFER},
                    CommRow{"null time-outs", false, sizeof(DCB), true, 0, ERROR_INSUFFICIENT_BUFFER},
                    CommRow{"port that is not serial", false, sizeof(DCB), false, CardApplicationPortTypeOther,
                            ERROR_NOT_SUPPORTED}),
    [](const testing::TestParamInfo<CommRow>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "null time-outs" becomes
      // null_time_outs. The cast keeps isalnum defined for negative char values.
      for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// Setting the level already in force must log nothing; only a real change does. The test needs a
// starting level other than 3, and it puts that level back at the end for whatever runs next.
TEST_F(ConnMgrCallsTest, LoggingLevelChangeIsLoggedOnce) {
  const WORD level = VkGetLoggingLevel();
  VkSetLoggingLevel(level);
  EXPECT_FALSE(log_.Has(u"Vk: Logging level has been set to"));
  VkSetLoggingLevel(3);
  EXPECT_EQ(VkGetLoggingLevel(), 3);
  EXPECT_TRUE(log_.Has(u"Vk: Logging level has been set to 3"));
  VkSetLoggingLevel(level);
}

TEST_F(ConnMgrCallsTest, FakeRemovalIsAnsweredOncePerCardWithReader) {
  auto card = Card2700();
  card.SmartCardReader(3, u"Smart Card Interface");
  Tree().Plug(card);
  Start();
  ASSERT_EQ(State(), CardStateStarted);
  VkCardInfo info{};
  // The size tells the library which version of the record the caller holds, so it is filled in
  // before the call.
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  // The node stays started but now carries a problem code, which together with the smart card
  // reader makes up the fake removal.
  Tree().SetStarted(info.DevNode, true, 1);
  // Asking uses up the answer: the first query gives true and the next one, with nothing changed
  // in between, gives false.
  EXPECT_TRUE(VkIsFirstInsertionsFakeRemoval());
  EXPECT_TRUE(log_.Has(u"Vk: Fake removal detected due to the first insertion of a device with a smart card reader"));
  EXPECT_FALSE(VkIsFirstInsertionsFakeRemoval()) << "the second query of the same card is real";
  if (HasFailure()) {
    // Printed only after a failed check. Each UTF-16 unit is cut to one char, so text beyond ASCII
    // comes out garbled.
    for (const auto& line : log_.Lines()) std::printf("%s\n", std::string(line.begin(), line.end()).c_str());
  }
}

// This card has no reader and its node no problem code, so even the first query must answer false.
TEST_F(ConnMgrCallsTest, NoFakeRemovalWithoutReaderOrProblem) {
  Tree().Plug(Card2700());
  Start();
  ASSERT_EQ(State(), CardStateStarted);
  EXPECT_FALSE(VkIsFirstInsertionsFakeRemoval());
}

TEST_F(ConnMgrCallsTest, ExclusiveModeIsNotActiveWhileNobodyHoldsIt) { EXPECT_FALSE(VkIsExclusiveModeActive()); }

class ApplicationPortTest : public PtyAppPortTest {
 protected:
  VkCardInfo StartedCard() {
    Tree().Plug(Card2700());
    Start();
    VkCardInfo info{};
    info.cbSize = VkCardInfoSizeDriverVersionLS;
    // A non-fatal check, because ASSERT_ macros can't be used in a function that returns a value.
    EXPECT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
    EXPECT_EQ(info.State, CardStateStarted);
    return info;
  }
};

TEST_F(ApplicationPortTest, OpensThePortWithTheDefaultSettings) {
  HANDLE port = nullptr;
  VkCardInfo info{};
  // This has to come before StartedCard(), which starts the library; afterwards ERROR_NOT_READY
  // could no longer be seen.
  EXPECT_EQ(VkOpenApplicationPort(&info, &port), static_cast<VkResult>(ERROR_NOT_READY));
  info = StartedCard();
  EXPECT_EQ(VkOpenApplicationPort(nullptr, &port), static_cast<VkResult>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(VkOpenApplicationPort(&info, nullptr), static_cast<VkResult>(ERROR_INVALID_PARAMETER));

  ASSERT_EQ(VkOpenApplicationPort(&info, &port), static_cast<VkResult>(ERROR_SUCCESS));
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // The settings are read back from the open port, which shows that opening applied them and did
  // not merely compute them.
  ASSERT_TRUE(GetCommState(port, &dcb));
  EXPECT_EQ(dcb.BaudRate, 115200u);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  COMMTIMEOUTS timeouts{};
  ASSERT_TRUE(GetCommTimeouts(port, &timeouts));
  EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 500u);

  // Opened without sharing: a second opener is refused and gets no handle.
  HANDLE second = nullptr;
  EXPECT_EQ(VkOpenApplicationPort(&info, &second), static_cast<VkResult>(ERROR_ACCESS_DENIED));
  // The handle began as null, so this value proves that the failed open wrote to the output.
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(VkCloseApplicationPort(port), static_cast<VkResult>(ERROR_SUCCESS));
  // Closing the same handle again is reported as an error instead of passing silently.
  EXPECT_EQ(VkCloseApplicationPort(port), static_cast<VkResult>(ERROR_INVALID_HANDLE));

  // A port that is not there: its error, no handle.
  std::u16string missing = u"\\\\.\\COM55";
  // The extra character is the terminating null; without it the tail of the longer old name could
  // remain.
  std::copy_n(missing.c_str(), missing.size() + 1, info.ApplicationPortName);
  port = nullptr;
  EXPECT_EQ(VkOpenApplicationPort(&info, &port), static_cast<VkResult>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(port, INVALID_HANDLE_VALUE);
  // The failure must come from opening the port, before its settings are touched.
  EXPECT_FALSE(log_.Has(u"Vk: VkOpenApplicationPortEx(): GetCommState() failed"));
}

TEST_F(ApplicationPortTest, DeviceStateChangeThroughTheClassInstaller) {
  // The library is not started yet, and still the answer is the parameter error and not
  // ERROR_NOT_READY.
  EXPECT_EQ(VkChangeDeviceState(nullptr, DICS_DISABLE), static_cast<VkResult>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(VkChangeDeviceState(u"", DICS_DISABLE), static_cast<VkResult>(ERROR_INVALID_PARAMETER));
  StartedCard();
  // The node is looked up separately from the id string, so the status checks below don't rely on
  // the call under test.
  const DEVINST port = Tree().Find(u"&MI_01");
  const std::u16string id = u"USB\\VID_2A5D&PID_2700&MI_01\\SN2700&0001";
  ASSERT_EQ(VkChangeDeviceState(id.c_str(), DICS_DISABLE), static_cast<VkResult>(ERROR_SUCCESS));
  ULONG status = 0;
  ULONG problem = 0;
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, port, 0), CR_SUCCESS);
  EXPECT_EQ(problem, CM_PROB_DISABLED);
  // The 2 in the text is the value of DICS_DISABLE.
  EXPECT_TRUE(log_.Has(u"Vk: Device action 2 successfully done on device " + id));
  ASSERT_EQ(VkChangeDeviceState(id.c_str(), DICS_ENABLE), static_cast<VkResult>(ERROR_SUCCESS));
  ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, port, 0), CR_SUCCESS);
  EXPECT_EQ(problem, 0u);

  EXPECT_EQ(VkChangeDeviceState(u"USB\\VID_FFFF&PID_FFFF\\1", DICS_ENABLE), ERROR_NO_SUCH_DEVINST);
  // 0xe000020b is ERROR_NO_SUCH_DEVINST, the same code the call returned, so the SetupAPI error is
  // passed on unchanged.
  EXPECT_TRUE(log_.Has(u"Vk: VkChangeDeviceState(): SetupDiOpenDeviceInfo failed with 0xe000020b"));
  // 9 is no DICS_ value. The device is opened first and the class installer parameters are what
  // gets refused, with 0x57, which is ERROR_INVALID_PARAMETER.
  EXPECT_EQ(VkChangeDeviceState(id.c_str(), 9), static_cast<VkResult>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(log_.Has(u"Vk: VkChangeDeviceState(): SetupDiSetClassInstallParams/1 failed with 0x57"));
}

TEST_F(ApplicationPortTest, EjectedCardStops) {
  const VkCardInfo info = StartedCard();
  // Starts at a value that is not a veto type, so the check after the eject proves it was written.
  PNP_VETO_TYPE veto = -1;
  WCHAR name[MAX_PATH] = {u'x', 0};
  ASSERT_EQ(VkEjectDevice(info.DevNode, &veto, name, MAX_PATH), CR_SUCCESS);
  EXPECT_EQ(veto, PNP_VetoTypeUnknown);
  // Pending messages are handled first, so that the library has seen the removal before its state
  // is read.
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStopped);
  // The node is gone after the first eject; the call must also cope with null outputs and a zero
  // length.
  EXPECT_EQ(VkEjectDevice(info.DevNode, nullptr, nullptr, 0), CR_NO_SUCH_DEVINST);
}

}  // namespace
}  // namespace veskor::test

#endif
