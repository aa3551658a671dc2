// SetupAPI over the fake tree: sets, properties, instance ids, device keys
// and driver lists, with Windows return values and last errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/devices/CfgMgr.h"
#include "platform/devices/FakeDeviceTree.h"
#include "platform/devices/SetupApi.h"
#include "platform/devices/tests/DeviceTestSupport.h"

namespace platform::devices {
namespace {

// Serves as the adapter's configured id and as the value expected back from its NetCfgInstanceId
// registry entry.
constexpr char16_t kNetId[] = u"{4E0C2F43-8A52-4F7E-9F2B-1D6A3C5B7E90}";

// A composite card with functions 0, 1 and 3. The gap at 2 makes set positions differ from
// interface numbers: in a USB set the card is member 0, the modem 1, the port 2 and the adapter,
// MI_03, member 3.
DeviceSpec Card() {
  return DeviceSpec::UsbCard(0x12D1, 0x1001, u"0123456789")
      .Modem(0, u"Wanderhawk HSPA Modem", u"COM7")
      .Port(1, u"Wanderhawk Application Interface", u"COM8")
      .NetAdapter(3, u"Wanderhawk Mobile Broadband Adapter", kNetId)
      .WithDriverVersion(0x00050001, 0x00020003);
}

// Each test gets its own tree_, which starts without this file's card until the test plugs it. The
// helpers turn a device set into values that are easy to compare.
class SetupApiTest : public testing::DeviceTest {
 protected:
  // The members of a set as instance ids.
  std::vector<std::u16string> Ids(HDEVINFO set) {
    std::vector<std::u16string> ids;
    SP_DEVINFO_DATA data{};
    // The call checks cbSize before it fills the record, so it must be set first.
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      WCHAR id[256];
      EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &data, id, 256, nullptr));
      ids.emplace_back(id);
    }
    // Enumeration also stops on a bad handle or a bad record, so the last error is checked to
    // prove that the loop really ran to the end of the set.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    return ids;
  }
  // A failed lookup is recorded as a test failure, but the test goes on with a record that holds
  // nothing except its size.
  SP_DEVINFO_DATA Member(HDEVINFO set, DWORD index) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, index, &data));
    return data;
  }
  FakeDeviceTree tree_;
};

TEST_F(SetupApiTest, EnumeratorSetListsTheCardAndItsFunctionsInTreeOrder) {
  tree_.Plug(Card());
  // With no class given, DIGCF_ALLCLASSES is required; the enumerator "USB" then does the
  // filtering. The card comes before its functions, and the tests below rely on that order when
  // they pick members by index.
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Ids(set),
            (std::vector<std::u16string>{
                u"USB\\VID_12D1&PID_1001\\0123456789", u"USB\\VID_12D1&PID_1001&MI_00\\0123456789&0000",
                u"USB\\VID_12D1&PID_1001&MI_01\\0123456789&0001", u"USB\\VID_12D1&PID_1001&MI_03\\0123456789&0003"}));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(SetupApiTest, ClassSetKeepsOnlyThatClass) {
  tree_.Plug(Card());
  // No enumerator is needed when a class is given. The modem also has a COM port name, but its
  // class is not Ports, so only MI_01 remains.
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Ids(set), (std::vector<std::u16string>{u"USB\\VID_12D1&PID_1001&MI_01\\0123456789&0001"}));
  SP_DEVINFO_DATA data = Member(set, 0);
  EXPECT_TRUE(data.ClassGuid == GUID_DEVCLASS_PORTS);
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApiTest, SetFailures) {
  struct Row {
    const char* label;
    const GUID* cls;
    const char16_t* enumerator;
    DWORD flags;
    DWORD error;
  } rows[] = {
      {"enumerator no device has", nullptr, u"PCMCIA", DIGCF_PRESENT | DIGCF_ALLCLASSES, ERROR_INVALID_DATA},
      {"no class without all classes", nullptr, nullptr, DIGCF_PRESENT, ERROR_INVALID_PARAMETER},
      {"interface sets are not offered", &GUID_DEVINTERFACE_COMPORT, nullptr, DIGCF_DEVICEINTERFACE,
       ERROR_INVALID_FLAGS},
      {"unknown flag", nullptr, nullptr, DIGCF_ALLCLASSES | 0x100, ERROR_INVALID_FLAGS},
  };
  // The card is plugged in so that no row fails merely because the tree is empty.
  tree_.Plug(Card());
  for (const auto& row : rows) {
    // A marker value proves that the call itself set the error, rather than leaving one from the
    // row before.
    SetLastError(0xDEAD);
    EXPECT_EQ(SetupDiGetClassDevsW(row.cls, row.enumerator, nullptr, row.flags), INVALID_HANDLE_VALUE) << row.label;
    EXPECT_EQ(GetLastError(), row.error) << row.label;
  }
}

TEST_F(SetupApiTest, EnumDeviceInfoChecksItsArguments) {
  tree_.Plug(Card());
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA data{};
  // One byte off the structure's size is enough to be refused, even though the index is valid.
  data.cbSize = sizeof data - 1;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  data.cbSize = sizeof data;
  // The set has four members, 0 to 3, so index 4 is the first past the end.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 4, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);
  // Once destroyed, the handle is unknown to every later call tried here, a second destroy
  // included.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SetupApiTest, PropertiesInBothCharacterSets) {
  tree_.Plug(Card());
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA card = Member(set, 0);
  SP_DEVINFO_DATA port = Member(set, 2);

  // Hardware ids, 8-bit: a multi-string with its double terminator.
  BYTE narrow[200];
  // The fill pattern shows afterwards how far the call wrote: the byte right after the value must
  // still be 0xCC.
  std::memset(narrow, 0xCC, sizeof narrow);
  DWORD type = 0xCCCC;
  DWORD required = 0xCCCC;
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &card, SPDRP_HARDWAREID, &type, narrow, sizeof narrow, &required));
  // The written \0 ends the second string and the literal's own terminator ends the list, so
  // sizeof counts the whole multi-string: 30 + 1 + 21 + 1 + 1 = 54 bytes.
  const char expected[] = "USB\\VID_12D1&PID_1001&REV_0000\0USB\\VID_12D1&PID_1001\0";
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(required, sizeof expected);
  EXPECT_EQ(std::memcmp(narrow, expected, sizeof expected), 0);
  EXPECT_EQ(narrow[sizeof expected], 0xCC);

  // Friendly name, wide.
  WCHAR wide[64];
  std::fill(std::begin(wide), std::end(wide), u'\x2222');
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &port, SPDRP_FRIENDLYNAME, &type, reinterpret_cast<BYTE*>(wide),
                                                sizeof wide, &required));
  EXPECT_EQ(std::u16string(wide), u"Wanderhawk Application Interface");
  // The size is in bytes for the wide call too: 32 characters and a terminator, two bytes each,
  // make 66. Element 33 is therefore the first one that must keep its fill.
  EXPECT_EQ(required, (32u + 1) * 2);
  EXPECT_EQ(wide[33], u'\x2222');
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApiTest, PropertyFailures) {
  tree_.Plug(Card());
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA card = Member(set, 0);
  // A well-formed record whose device number is not in the set, so that the set lookup fails and
  // not the cbSize check.
  SP_DEVINFO_DATA gone = card;
  gone.DevInst = 0x7777;
  struct Row {
    const char* label;
    SP_DEVINFO_DATA* data;
    DWORD property;
    DWORD size;
    DWORD error;
    // The needed size is reported only when the buffer is too small. The description takes 21
    // bytes with its terminator, so both 0 and 20 bytes fall short; the other failures leave the
    // caller's variable alone.
    DWORD required;  // 0xCCCC: untouched
  } rows[] = {
      {"size asked first", &card, SPDRP_DEVICEDESC, 0, ERROR_INSUFFICIENT_BUFFER, 21},
      {"one byte short", &card, SPDRP_DEVICEDESC, 20, ERROR_INSUFFICIENT_BUFFER, 21},
      {"card has no friendly name", &card, SPDRP_FRIENDLYNAME, 100, ERROR_INVALID_DATA, 0xCCCC},
      {"unknown property code", &card, 0x99, 100, ERROR_INVALID_REG_PROPERTY, 0xCCCC},
      {"device not in the set", &gone, SPDRP_DEVICEDESC, 100, ERROR_NO_SUCH_DEVINST, 0xCCCC},
  };
  for (const auto& row : rows) {
    BYTE buffer[100];
    std::memset(buffer, 0xCC, sizeof buffer);
    DWORD required = 0xCCCC;
    SetLastError(0);
    // A size of zero goes with a null buffer, the usual way to ask for the length first. The type
    // pointer may be null as well.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, row.data, row.property, nullptr, row.size ? buffer : nullptr,
                                                   row.size, &required))
        << row.label;
    EXPECT_EQ(GetLastError(), row.error) << row.label;
    EXPECT_EQ(required, row.required) << row.label;
    // No partial value may be written when the call fails.
    EXPECT_EQ(buffer[0], 0xCC) << row.label;
  }
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApiTest, InstanceIdSizes) {
  tree_.Plug(Card());
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA card = Member(set, 0);
  const std::u16string id = u"USB\\VID_12D1&PID_1001\\0123456789";
  WCHAR buffer[64];
  std::fill(std::begin(buffer), std::end(buffer), u'\x2222');
  DWORD required = 0;
  // This size counts characters, not bytes as the registry properties do. The id has 32
  // characters, so a buffer of 32 lacks room for the terminator and 33 are required.
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set, &card, buffer, static_cast<DWORD>(id.size()), &required));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(required, id.size() + 1);
  EXPECT_EQ(buffer[0], u'\x2222');
  EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &card, buffer, static_cast<DWORD>(id.size() + 1), &required));
  EXPECT_EQ(std::u16string(buffer), id);
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApiTest, SetKeepsItsSnapshotAfterTheCardLeaves) {
  DEVINST node = tree_.Plug(Card());
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
  // The node is unplugged between building the set and reading from it. Member and the property
  // call must then answer from what the set stored.
  ASSERT_TRUE(tree_.Unplug(node));
  SP_DEVINFO_DATA card = Member(set, 0);
  BYTE buffer[100];
  EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &card, SPDRP_DEVICEDESC, nullptr, buffer, sizeof buffer, nullptr));
  SetupDiDestroyDeviceInfoList(set);
  // A new set looks at the present tree. With the only USB device gone, the enumerator is unknown
  // again and the call fails as it does for PCMCIA above.
  EXPECT_EQ(SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(SetupApiTest, DeviceKeysHoldPortNameSymbolicNameAndNetCfgInstanceId) {
  tree_.Plug(Card());
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"USB", nullptr, DIGCF_ALLCLASSES);
  // Returns a marker text for a missing value, so that a failed read shows up in the comparison
  // instead of ending the test.
  auto read = [](HKEY key, const char16_t* name) {
    WCHAR value[128] = {};
    // Two bytes are held back from the zeroed buffer: 256 - 2 = 254. The last character stays
    // zero, so the text is terminated even if the stored value is not.
    DWORD size = sizeof value - 2;
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    return status == ERROR_SUCCESS ? std::u16string(value) : std::u16string(u"<missing>");
  };
  SP_DEVINFO_DATA card = Member(set, 0);
  HKEY key = SetupDiOpenDevRegKey(set, &card, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  ASSERT_NE(key, static_cast<HKEY>(INVALID_HANDLE_VALUE));
  EXPECT_EQ(read(key, u"SymbolicName"),
            u"\\??\\USB#VID_12D1&PID_1001#0123456789#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  RegCloseKey(key);

  SP_DEVINFO_DATA modem = Member(set, 1);
  key = SetupDiOpenDevRegKey(set, &modem, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  ASSERT_NE(key, static_cast<HKEY>(INVALID_HANDLE_VALUE));
  EXPECT_EQ(read(key, u"PortName"), u"COM7");
  RegCloseKey(key);

  SP_DEVINFO_DATA adapter = Member(set, 3);
  // DIREG_DRV opens the driver's key, which is where the network id is kept. SymbolicName and
  // PortName above are read from the device's hardware key, DIREG_DEV.
  key = SetupDiOpenDevRegKey(set, &adapter, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
  ASSERT_NE(key, static_cast<HKEY>(INVALID_HANDLE_VALUE));
  EXPECT_EQ(read(key, u"NetCfgInstanceId"), kNetId);
  RegCloseKey(key);

  // The adapter has no hardware-key values; the card's key type must be known.
  SetLastError(0);
  EXPECT_EQ(SetupDiOpenDevRegKey(set, &adapter, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ),
            static_cast<HKEY>(INVALID_HANDLE_VALUE));
  // The failure is specific: the adapter is a valid member, but it has no hardware key to open.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_KEY_DOES_NOT_EXIST));
  // Type 3 is neither DIREG_DEV nor DIREG_DRV, so the call is refused before any key matters.
  EXPECT_EQ(SetupDiOpenDevRegKey(set, &card, DICS_FLAG_GLOBAL, 0, 3, KEY_READ),
            static_cast<HKEY>(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

  // The class of a device is in its Enum key, where a child search reads it.
  HKEY enumKey = nullptr;
  // The path below Enum is the device's instance id itself, so the key can be opened without a
  // device set.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_12D1&PID_1001&MI_00\\0123456789&0000", 0,
                          KEY_READ, &enumKey),
            ERROR_SUCCESS);
  EXPECT_EQ(read(enumKey, u"ClassGUID"), u"{4d36e96d-e325-11ce-bfc1-08002be10318}");
  RegCloseKey(enumKey);
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApiTest, DriverKeySurvivesReplug) {
  DEVINST node = tree_.Plug(Card());
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, nullptr, nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA adapter = Member(set, 0);
  // Opened for writing, because the test leaves a value of its own in the driver's key to look for
  // later.
  HKEY first = SetupDiOpenDevRegKey(set, &adapter, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_ALL_ACCESS);
  ASSERT_NE(first, static_cast<HKEY>(INVALID_HANDLE_VALUE));
  DWORD mark = 42;
  RegSetValueExW(first, u"Mark", 0, 4, reinterpret_cast<BYTE*>(&mark), 4);
  RegCloseKey(first);
  SetupDiDestroyDeviceInfoList(set);
  tree_.Unplug(node);
  tree_.Plug(Card());
  // The old set names the node that was unplugged, so the set and its member are fetched again for
  // the new one. The value can be read back only if the driver key outlived the device.
  set = SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, nullptr, nullptr, DIGCF_PRESENT);
  adapter = Member(set, 0);
  HKEY again = SetupDiOpenDevRegKey(set, &adapter, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
  DWORD value = 0;
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(again, u"Mark", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 42u);
  RegCloseKey(again);
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApiTest, DriverVersionThroughTheCompatibleList) {
  DeviceSpec noVersion = DeviceSpec::UsbCard(0x12D1, 0x2002, u"77").Port(0, u"Bare Port", u"COM3");
  tree_.Plug(Card());
  tree_.Plug(noVersion);
  // Starts as an empty set; devices are put in one at a time by instance id.
  HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  // The id is written in lower case on purpose: the lookup ignores case.
  ASSERT_TRUE(SetupDiOpenDeviceInfoW(set, u"usb\\vid_12d1&pid_1001&mi_03\\0123456789&0003", nullptr, 0, &data));
  ASSERT_TRUE(SetupDiBuildDriverInfoList(set, &data, SPDIT_COMPATDRIVER));
  SP_DRVINFO_DATA_W info;
  std::memset(&info, 0xCC, sizeof info);
  info.cbSize = sizeof info;
  ASSERT_TRUE(SetupDiEnumDriverInfoW(set, &data, SPDIT_COMPATDRIVER, 0, &info));
  // The two 32-bit halves given in Card() are joined, the first one on top: 0x00050001 and
  // 0x00020003 give 0x0005000100020003.
  EXPECT_EQ(info.DriverVersion, 0x0005000100020003ull);
  EXPECT_EQ(std::u16string(info.ProviderName), u"Wanderhawk");
  // The list holds a single driver, so index 1 already ends it.
  EXPECT_FALSE(SetupDiEnumDriverInfoW(set, &data, SPDIT_COMPATDRIVER, 1, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

  // The V1 record has no date and version: the bytes beyond it stay.
  SP_DRVINFO_DATA_W v1;
  std::memset(&v1, 0xCC, sizeof v1);
  // The caller's cbSize selects the record layout, so the same variable can ask for the shorter
  // one.
  v1.cbSize = sizeof(SP_DRVINFO_DATA_V1_W);
  ASSERT_TRUE(SetupDiEnumDriverInfoW(set, &data, SPDIT_COMPATDRIVER, 0, &v1));
  EXPECT_EQ(v1.DriverVersion, 0xCCCCCCCCCCCCCCCCull);
  v1.cbSize = 100;
  EXPECT_FALSE(SetupDiEnumDriverInfoW(set, &data, SPDIT_COMPATDRIVER, 0, &v1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  EXPECT_TRUE(SetupDiDestroyDriverInfoList(set, &data, SPDIT_COMPATDRIVER));

  // A device whose driver lists no version: an empty list.
  SP_DEVINFO_DATA bare{};
  bare.cbSize = sizeof bare;
  ASSERT_TRUE(SetupDiOpenDeviceInfoW(set, u"USB\\VID_12D1&PID_2002&MI_00\\77&0000", nullptr, 0, &bare));
  // Building the list succeeds even when it comes out empty. The lack of a version shows only in
  // the enumeration, as no more items.
  ASSERT_TRUE(SetupDiBuildDriverInfoList(set, &bare, SPDIT_COMPATDRIVER));
  info.cbSize = sizeof info;
  EXPECT_FALSE(SetupDiEnumDriverInfoW(set, &bare, SPDIT_COMPATDRIVER, 0, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

  EXPECT_FALSE(SetupDiOpenDeviceInfoW(set, u"USB\\VID_FFFF&PID_FFFF\\1", nullptr, 0, &bare));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApiTest, PropertyChangeThroughTheClassInstaller) {
  tree_.Plug(Card());
  // Kept apart from the set, so that the port's status can be read from the tree after each
  // change.
  const DEVINST port = tree_.Find(u"&MI_01");
  HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiOpenDeviceInfoW(set, u"USB\\VID_12D1&PID_1001&MI_01\\0123456789&0001", nullptr, 0, &data));
  // The installer works on parameters stored beforehand for this member, so calling it first is an
  // error.
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data)) << "no parameters yet";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  SP_PROPCHANGE_PARAMS params{};
  // The header states its own size, not that of the whole structure. The full size is passed
  // separately to the call that stores the parameters.
  params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
  params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
  params.Scope = DICS_FLAG_GLOBAL;
  struct Row {
    const char* label;
    DWORD change;
    ULONG status;  // of the port afterwards
    ULONG problem;
  } rows[] = {
      {"disable", DICS_DISABLE, DN_DRIVER_LOADED | DN_HAS_PROBLEM, CM_PROB_DISABLED},
      {"enable", DICS_ENABLE, DN_DRIVER_LOADED | DN_STARTED, 0},
      {"stop", DICS_STOP, DN_DRIVER_LOADED, 0},
      {"start", DICS_START, DN_DRIVER_LOADED | DN_STARTED, 0},
      {"restart", DICS_PROPCHANGE, DN_DRIVER_LOADED | DN_STARTED, 0},
  };
  // The rows run in order on one port, each starting from the state the row before left: "enable"
  // undoes "disable", and "start" undoes "stop". Reordering them changes what each one proves.
  for (const auto& row : rows) {
    params.StateChange = row.change;
    // Two steps are needed for every change: the parameters are stored with the device, then the
    // class installer carries them out.
    ASSERT_TRUE(SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof params)) << row.label;
    ASSERT_TRUE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data)) << row.label;
    ULONG status = 0;
    ULONG problem = 0;
    // Disabled and stopped differ: a disabled port reports a problem code, while a stopped one
    // merely lacks DN_STARTED.
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, port, 0), CR_SUCCESS) << row.label;
    EXPECT_EQ(status, row.status) << row.label;
    EXPECT_EQ(problem, row.problem) << row.label;
  }

  // Each row spoils one value of an otherwise valid request, so the error belongs to that value.
  // Header size 8 is the right one, and 12 bytes are too few for the whole parameter structure.
  struct Bad {
    const char* label;
    DWORD headerSize;
    DI_FUNCTION function;
    DWORD change;
    DWORD scope;
    DWORD size;
    DWORD error;
  } bad[] = {
      {"header size", 4, DIF_PROPERTYCHANGE, DICS_ENABLE, DICS_FLAG_GLOBAL, sizeof params, ERROR_INVALID_USER_BUFFER},
      {"parameter size", 8, DIF_PROPERTYCHANGE, DICS_ENABLE, DICS_FLAG_GLOBAL, 12, ERROR_INVALID_USER_BUFFER},
      {"another function", 8, 0x1, DICS_ENABLE, DICS_FLAG_GLOBAL, sizeof params, ERROR_INVALID_PARAMETER},
      {"unknown change", 8, DIF_PROPERTYCHANGE, 6, DICS_FLAG_GLOBAL, sizeof params, ERROR_INVALID_PARAMETER},
      {"unknown scope", 8, DIF_PROPERTYCHANGE, DICS_ENABLE, 4, sizeof params, ERROR_INVALID_PARAMETER},
  };
  for (const auto& row : bad) {
    params.ClassInstallHeader.cbSize = row.headerSize;
    params.ClassInstallHeader.InstallFunction = row.function;
    params.StateChange = row.change;
    params.Scope = row.scope;
    // These are refused when the parameters are stored, before any class installer call.
    EXPECT_FALSE(SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, row.size)) << row.label;
    EXPECT_EQ(GetLastError(), row.error) << row.label;
  }
  // The installer checks the function code on its own as well, whatever parameters the member has.
  EXPECT_FALSE(SetupDiCallClassInstaller(0x1, set, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The device goes while the set still names it.
  tree_.Unplug(tree_.Find(u"0123456789"));
  // The port left together with its card. The set still has the member, but a change needs a live
  // device, so the installer reports that there is none.
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace
}  // namespace platform::devices
