// Controls of the kernel stand-in that a test (or the harness) uses to look
// inside the simulated kernel and to inject failures. Nothing here exists in
// Windows; a driver never calls it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/kernel/Wdm.h"

namespace platform::kernel {

// What MmProbeAndLockPages raises in place of a structured exception.
class KernelException : public std::runtime_error {
 public:
  explicit KernelException(NTSTATUS status) : std::runtime_error("kernel exception"), status_(status) {}
  NTSTATUS Status() const { return status_; }

 private:
  NTSTATUS status_;
};

// Stops the process with a message, as a bug check stops Windows.
[[noreturn]] void BugCheck(const char* what);

// Waits (real time) up to the limit for an event; true when it is signalled.
// For harness code that must not hang a test on a driver fault.
bool WaitEventFor(PKEVENT event, unsigned milliseconds);

// ---- pool ----
std::size_t PoolLiveCount();
std::size_t PoolLiveCount(ULONG tag);
std::size_t PoolLiveBytes(ULONG tag);
// The n-th allocation from now (1 = the next) fails; 0 switches this off.
// Allocations of the given tag only when tag is not 0.
void PoolFailNth(std::size_t n, ULONG tag = 0);
// Number of allocations made so far (a test counts a path's allocations).
std::size_t PoolAllocationCount();
// Tags the stand-in uses for its own blocks.
inline constexpr ULONG kTagIrp = 0x20707249;     // "Irp "
inline constexpr ULONG kTagMdl = 0x206C644D;     // "Mdl "
inline constexpr ULONG kTagDevice = 0x69766544;  // "Devi"
inline constexpr ULONG kTagString = 0x6E727453;  // "Strn"

// ---- probing ----
// Registers [address, +length) as memory of the calling process (the I/O
// manager does this for its callers' buffers); only such ranges probe.
void RegisterUserRange(const void* address, std::size_t length);
void UnregisterUserRange(const void* address);
// The next probes fail with this status (count times); 0 stops.
void FailNextProbe(NTSTATUS status, int count = 1);
// Memory below 4 GB that a 32-bit caller can name in a 32-bit pointer field;
// registered as the caller's. Free with FreeUser32.
void* AllocateUser32(std::size_t length);
void FreeUser32(void* address, std::size_t length);

// ---- power ----
// The next PoRequestPowerIrp calls fail with this status (count times).
void FailNextPowerRequest(NTSTATUS status, int count = 1);
// The last state a driver told the power manager for a device.
DEVICE_POWER_STATE ReportedDevicePowerState(PDEVICE_OBJECT device);
// Waits (real time, bounded) until every power IRP the power manager sent has
// been completed and its completion function run; false on the limit.
bool WaitPowerIdle();

// ---- objects ----
bool ObjectNameExists(const std::u16string& name);
// Target of a symbolic link, empty when there is none.
std::u16string SymbolicLinkTarget(const std::u16string& link);
std::vector<std::u16string> SymbolicLinks();
// Registered device interfaces and their state.
struct InterfaceInfo {
  std::u16string link;
  bool enabled;
};
std::vector<InterfaceInfo> DeviceInterfaces();
// Live device objects (created and not yet freed).
std::size_t LiveDeviceObjects();

// ---- registry ----
// Sets a value in the device's hardware key (IoOpenDeviceRegistryKey).
void SetDeviceRegistryValue(PDEVICE_OBJECT device, const std::u16string& name, ULONG type,
                            const std::vector<BYTE>& data);
// Sets a value under a full key path ("\Registry\Machine\System\...").
void SetRegistryValue(const std::u16string& keyPath, const std::u16string& name, ULONG type,
                      const std::vector<BYTE>& data);
// Forgets every key and value, name, link and interface (between tests).
void ResetKernelState();

// ---- clock ----
// Milliseconds the simulated clock has advanced (every delay adds its interval).
ULONGLONG SimulatedMilliseconds();

// ---- version ----
// The WDM version IoIsWdmVersionAvailable reports (default 1.0x30).
void SetWdmVersion(UCHAR major, UCHAR minor);

}  // namespace platform::kernel
