// A simulated Plug and Play manager for one driver: loads it (DriverEntry),
// adds a device over a physical device, and sends the Plug and Play and power
// IRPs that Windows sends, in Windows' order: start, bus relations and, for
// each new child, its identity queries and start; stop and restart;
// query-remove and cancel; surprise removal; removal (children first). IRPs
// start with STATUS_NOT_SUPPORTED, as the PnP manager's do. The manager keeps
// a reference on every child it was told about and drops it when the child
// is removed, so a device object the driver deleted is freed then.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/Wdm.h"

namespace platform::kernel {

struct ChildInfo {
  PDEVICE_OBJECT device = nullptr;
  std::u16string deviceId;
  std::u16string instanceId;
  std::vector<std::u16string> hardwareIds;
  std::vector<std::u16string> compatibleIds;
  NTSTATUS textStatus = STATUS_NOT_SUPPORTED;
  std::u16string description;
  DEVICE_CAPABILITIES capabilities{};
  PNP_BUS_INFORMATION busInformation{};
  NTSTATUS startStatus = STATUS_NOT_SUPPORTED;
};

class PnpManager {
 public:
  explicit PnpManager(PDRIVER_INITIALIZE entry);
  ~PnpManager();
  PnpManager(const PnpManager&) = delete;
  PnpManager& operator=(const PnpManager&) = delete;

  NTSTATUS EntryStatus() const { return entryStatus_; }
  PDRIVER_OBJECT Driver() { return &driver_; }

  // Calls the driver's AddDevice for the physical device.
  NTSTATUS AddDevice(PDEVICE_OBJECT physical);
  // Top of the physical device's stack (the bus device once added).
  PDEVICE_OBJECT Top() const;

  // One PnP IRP to the top of device's stack; setup fills the stack location.
  IO_STATUS_BLOCK Send(PDEVICE_OBJECT device, UCHAR minor,
                       const std::function<void(PIO_STACK_LOCATION)>& setup = {}, ULONG_PTR information = 0);
  IO_STATUS_BLOCK SendPower(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state);
  // Whether the last power IRP sent through SendPower saw PoStartNextPowerIrp.
  bool LastPowerIrpStartedNext() const { return lastNextPowerStarted_; }

  // Start of the bus device, then enumeration.
  NTSTATUS StartBus();
  // Bus relations: new children are queried and started, missing ones removed.
  NTSTATUS Enumerate();
  const std::vector<ChildInfo>& Children() const { return children_; }
  // The device objects the last bus relations query returned (references dropped).
  const std::vector<PDEVICE_OBJECT>& LastRelations() const { return lastRelations_; }

  NTSTATUS StopBus();  // query stop, stop
  NTSTATUS RestartBus();  // start after stop
  NTSTATUS QueryRemoveBus();
  NTSTATUS CancelRemoveBus();
  NTSTATUS SurpriseRemoveBus();  // children first, then the bus device
  NTSTATUS RemoveBus();          // children first, then the bus device

  // Child queries (the answer's pool is freed here).
  std::u16string QueryId(PDEVICE_OBJECT child, BUS_QUERY_ID_TYPE type, NTSTATUS* status);
  std::u16string QueryText(PDEVICE_OBJECT child, DEVICE_TEXT_TYPE type, NTSTATUS* status);
  NTSTATUS QueryCapabilities(PDEVICE_OBJECT device, DEVICE_CAPABILITIES* caps);

 private:
  ChildInfo Interrogate(PDEVICE_OBJECT child);
  void ReleaseChild(const ChildInfo& child);

  DRIVER_OBJECT driver_{};
  NTSTATUS entryStatus_ = STATUS_UNSUCCESSFUL;
  PDEVICE_OBJECT physical_ = nullptr;
  std::vector<ChildInfo> children_;
  std::vector<PDEVICE_OBJECT> lastRelations_;
  bool lastNextPowerStarted_ = false;
};

// Splits a wide multi-string (each entry terminated, one more terminator at the end).
std::vector<std::u16string> SplitMultiString(const WCHAR* text);

}  // namespace platform::kernel
