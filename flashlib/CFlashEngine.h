// One flashing run on the modem.
//
// Flow of every sequence (one function per step, below in CFlashEngine.cpp):
//   GetState -> [online: leave online mode -> goToDload] -> preloader mode
//   -> (ReadBootBlockVersion) -> LoadPreloader -> programmer mode
//   A: CheckBootcode -> WriteBootcode? -> WriteFirmware
//   B/C/D: hello V3 -> security mode -> CheckPartitionTable -> WritePart...
//   -> Finish (write check notice, reset, close).
// Sequences C and D (and Prepare) let the device re-enumerate: they end the
// call with 0x10000003 and the caller calls again when the device is back.
//
// Inside a run every Error report raises its code (flash::FlashFailure); the
// service's entry turns it into the call's result.
#pragma once

#include <string>

#include "flashlib/CArmprg6Interface.h"
#include "flashlib/CComPort.h"
#include "flashlib/CDataProvider.h"
#include "flashlib/CDeviceInfo.h"
#include "flashlib/CSDI.h"
#include "flashlib/Cdmss.h"

class CFlashEngine {
 public:
  CFlashEngine(const char* component, const CDeviceInfo& config);
  virtual ~CFlashEngine();
  CFlashEngine(const CFlashEngine&) = delete;
  CFlashEngine& operator=(const CFlashEngine&) = delete;

  void Reconfigure(const CDeviceInfo& config);
  // Installs the caller's callback for this call (callback mode on).
  void RefreshCallback(FfNotifyCallback callback, void* userData);
  void ApplyPresentParts();
  bool Prepare();
  bool FlashSequenceA();
  bool FlashSequenceB();
  bool FlashSequenceC();
  bool FlashSequenceD();

  const CDeviceInfo& Config() const { return config_; }
  const std::string& BootBlockText() const { return bootBlock_; }

 private:
  int GetState();
  void EnterDownloadMode();
  int goToDload(bool reenumerate);
  void LeaveOnlineMode(WORD nvItem, bool reenumerate);
  void ReadBootBlockVersion();
  void LoadPreloader();
  void EnterProgrammerMode(DWORD baud);
  int CheckBootcode();
  bool WriteBootcode();
  bool WriteFirmware();
  int CheckPartitionTable();
  bool WritePart(int part);
  // Hello, security mode, partition table, parts (skipping the parts of skip).
  bool WritePartitioned(DWORD skip);
  bool Finish();
  CComPort& Diag();
  [[noreturn]] void Fail(FfStatus code, const char* message, const char* component);

  CDataProvider images_;
  CArmprg6Interface streaming_;
  Cdmss dmss_;
  CSDI diagnostics_;
  CAtCommands at_;
  CDeviceInfo config_;
  bool bootcodeNeeded_ = false;
  std::string bootBlock_;
  CErrorLog* log_;
  std::string component_;
};
