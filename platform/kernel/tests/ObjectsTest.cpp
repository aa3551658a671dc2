// Device objects and names, symbolic links, interfaces, registry values.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/KernelControl.h"
#include "platform/kernel/Wdm.h"

namespace {

using namespace platform::kernel;

// Checks the kernel's named and counted state: device objects and their names, symbolic links,
// device interfaces and registry values. That state is global and outlives a single test, so the
// fixture resets it both before and after each one. Tests that count objects or strings take a
// baseline first and compare against it.
class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetKernelState(); }
  void TearDown() override { ResetKernelState(); }
  DRIVER_OBJECT driver{};
};

TEST_F(ObjectsTest, NamesCollideIgnoringCaseAndFreeOnDelete) {
  UNICODE_STRING a, b;
  RtlInitUnicodeString(&a, u"\\Device\\Thing0");
  // Differs from the first name only in case, so the second create must fail and leave d2 null.
  RtlInitUnicodeString(&b, u"\\DEVICE\\thing0");
  PDEVICE_OBJECT d1 = nullptr, d2 = nullptr;
  ASSERT_EQ(IoCreateDevice(&driver, 16, &a, FILE_DEVICE_UNKNOWN, 0, FALSE, &d1), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateDevice(&driver, 16, &b, FILE_DEVICE_UNKNOWN, 0, FALSE, &d2), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(d2, nullptr);
  EXPECT_EQ(driver.DeviceObject, d1);
  // A reference keeps the object after deletion; the name goes at once.
  ObReferenceObject(d1);
  // Counted after the extra reference and before the delete. Deleting leaves the count as it is;
  // dropping the last reference lowers it by one.
  std::size_t live = LiveDeviceObjects();
  IoDeleteDevice(d1);
  EXPECT_FALSE(ObjectNameExists(u"\\Device\\Thing0"));
  EXPECT_EQ(LiveDeviceObjects(), live);
  ObDereferenceObject(d1);
  EXPECT_EQ(LiveDeviceObjects(), live - 1);
}

TEST_F(ObjectsTest, SymbolicLinksCollideAndDelete) {
  UNICODE_STRING link, target;
  RtlInitUnicodeString(&link, u"\\DosDevices\\Modem0");
  RtlInitUnicodeString(&target, u"\\Device\\X");
  EXPECT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_OBJECT_NAME_COLLISION);
  // The lookup ignores case as well, and returns the target as it was given.
  EXPECT_EQ(SymbolicLinkTarget(u"\\dosdevices\\MODEM0"), u"\\Device\\X");
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_SUCCESS);
  EXPECT_EQ(IoDeleteSymbolicLink(&link), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(ObjectsTest, InterfaceNameIsSystemAllocatedAndStateTracked) {
  PDEVICE_OBJECT pdo = nullptr;
  ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &pdo), STATUS_SUCCESS);
  GUID g{0x0337BE5F, 0x2184, 0x4674, {0x96, 0xDE, 0x50, 0x58, 0x06, 0xC8, 0x35, 0x01}};
  UNICODE_STRING name{};
  // The baseline shows that registering allocates exactly one string, which the caller owns until
  // RtlFreeUnicodeString.
  std::size_t strings = PoolLiveCount(kTagString);
  ASSERT_EQ(IoRegisterDeviceInterface(pdo, &g, nullptr, &name), STATUS_SUCCESS);
  EXPECT_EQ(PoolLiveCount(kTagString), strings + 1);
  // Length counts bytes, so half of it is the number of UTF-16 units.
  std::u16string link(name.Buffer, name.Length / 2);
  EXPECT_NE(link.find(u"{0337BE5F-2184-4674-96DE-505806C83501}"), std::u16string::npos);
  EXPECT_EQ(IoSetDeviceInterfaceState(&name, TRUE), STATUS_SUCCESS);
  ASSERT_EQ(DeviceInterfaces().size(), 1u);
  EXPECT_TRUE(DeviceInterfaces()[0].enabled);
  EXPECT_EQ(IoSetDeviceInterfaceState(&name, FALSE), STATUS_SUCCESS);
  EXPECT_FALSE(DeviceInterfaces()[0].enabled);
  RtlFreeUnicodeString(&name);
  EXPECT_EQ(PoolLiveCount(kTagString), strings);
  IoDeleteDevice(pdo);
}

TEST_F(ObjectsTest, QueryValueReportsFullSizeWhenTheBufferIsShort) {
  PDEVICE_OBJECT pdo = nullptr;
  ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &pdo), STATUS_SUCCESS);
  // Six bytes: the two letters and the terminator, each as a little-endian UTF-16 unit.
  std::vector<BYTE> data = {'M', 0, 'X', 0, 0, 0};
  SetDeviceRegistryValue(pdo, u"ExtraDeviceName", REG_SZ, data);
  HANDLE key;
  ASSERT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key), STATUS_SUCCESS);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"extradevicename");
  alignas(8) BYTE buffer[128];
  std::memset(buffer, 0xCC, sizeof buffer);
  ULONG size = 0;
  struct Row {
    const char* label;
    ULONG length;
    NTSTATUS status;
  };
  // The name's 15 characters take 30 bytes after the 20-byte header, which makes 50; rounded up to
  // a multiple of 8 the data starts at 56, and its 6 bytes give 62.
  ULONG full = ((offsetof(KEY_VALUE_FULL_INFORMATION, Name) + 30 + 7) & ~7u) + 6;
  const Row rows[] = {
      {"no room for the header", 8, STATUS_BUFFER_TOO_SMALL},
      {"header only", 24, STATUS_BUFFER_OVERFLOW},
      {"exactly the full size", full, STATUS_SUCCESS},
  };
  // The full size is reported even on failure, so a caller can allocate that much and ask again.
  // The successful row comes last because the checks after the loop read what it left in buffer.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValueFullInformation, buffer, r.length, &size), r.status);
    EXPECT_EQ(size, full);
  }
  auto* info = reinterpret_cast<KEY_VALUE_FULL_INFORMATION*>(buffer);
  EXPECT_EQ(info->Type, static_cast<ULONG>(REG_SZ));
  EXPECT_EQ(info->DataLength, 6u);
  // DataOffset counts from the start of the structure, not from the end of the name.
  EXPECT_EQ(std::memcmp(buffer + info->DataOffset, data.data(), 6), 0);
  UNICODE_STRING missing;
  RtlInitUnicodeString(&missing, u"Nothing");
  // The whole buffer is offered, so the missing name is the only reason to fail.
  EXPECT_EQ(ZwQueryValueKey(key, &missing, KeyValueFullInformation, buffer, sizeof buffer, &size),
            STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
  IoDeleteDevice(pdo);
}

}  // namespace
