// The service object behind every Ff call: device and package information,
// the bootcode decision and the flash engine.
#pragma once

#include <array>
#include <memory>

#include "flashlib/CComPort.h"
#include "flashlib/CDeviceInfo.h"
#include "flashlib/CFileType.h"
#include "flashlib/CFlashEngine.h"

class CServices {
 public:
  CServices();
  ~CServices();
  CServices(const CServices&) = delete;
  CServices& operator=(const CServices&) = delete;

  // --- called by the call layer ---
  void SetCardModel(int model) { cardModel_ = model; }
  int CardModel() const { return cardModel_; }
  // Platform, storage open type and run flags from the card model.
  void SetPlatform();
  CDeviceInfo& DeviceInformation() { return info_; }
  // Gives each non-null port its name and time-out mode 0.
  FfStatus BindPorts(CComPort* application, CComPort* diagnostics);
  void SetPackage(const BYTE* data, DWORD size);

  FfStatus GetInfo(bool fromDevice, bool fromPackage, int which, FirmwareInfo* record, DWORD* downloadMode);
  FfStatus CompareInfo(DWORD flags, const FirmwareInfo& device, const FirmwareInfo& package, int* order, int* allowed);
  // Every package reader and every run starts here, before anything is read
  // from the package or written to the device: 0x20000028 for a package too
  // short, 0x2000002A for one whose carried checksum differs from its
  // contents', 0x20000029 for one that differs from the first package.
  FfStatus CheckPackageChecksum();
  FfStatus CheckBootcode(const FirmwareInfo& device, const FirmwareInfo& package);
  FfStatus ForceBootcodeUpgrade(const FirmwareInfo& package);
  FfStatus ReadFlashStatus(DWORD* status);
  FfStatus Prepare();
  FfStatus Flash();

  // Sequence of a card model: 'A'..'D', or 0 when none.
  static char SequenceOf(int model);

  // State of the call layer's bootcode decision and caches.
  bool readDeviceFirmware = false;
  bool readDeviceSoftware = false;
  bool readPackageFirmware = false;
  bool readPackageSoftware = false;
  bool bootcodeDecided = false;
  bool bootcodeForced = false;
  bool downgrade = false;
  FirmwareInfo deviceFirmware{};
  FirmwareInfo deviceSoftware{};
  FirmwareInfo packageFirmware{};
  FirmwareInfo packageSoftware{};
  const CFlashEngine* Engine() const { return engine_.get(); }

 private:
  FfStatus ReadDeviceFirmwareInfo(FirmwareInfo& record, DWORD* downloadMode);
  FfStatus ReadDeviceSoftwareInfo(FirmwareInfo& record, DWORD* downloadMode);
  FfStatus ReadPackageFirmwareInfo(FirmwareInfo& record);
  FfStatus ReadPackageSoftwareInfo(FirmwareInfo& record);
  FfStatus ReadProductInfo(FirmwareInfo& record);
  // Checkstate on a freshly opened diagnostics port, closed after.
  int ProbeMode(bool& opened);
  void CloseBoth();
  // Whether image type 8 or 10 is in the package.
  bool HasBootParts();

  int cardModel_ = 0;
  CDeviceInfo info_;
  const BYTE* packageData_ = nullptr;
  DWORD packageSize_ = 0;
  bool checksumTaken_ = false;
  std::array<BYTE, 4> firstChecksum_{};
  CPckFile package_;
  std::unique_ptr<CFlashEngine> engine_;
  CAtCommands at_;
  CErrorLog* log_;
};
