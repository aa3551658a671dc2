// A flashing library wired to the simulated modem, in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "flashlib/CErrorLog.h"
#include "flashlib/FlashApi.h"
#include "flashlib/tests/support/PackageBuilder.h"
#include "flashlib/tests/support/SimPorts.h"
#include "platform/time/Clock.h"

namespace flashtest {

class FlashFixture : public ::testing::Test {
 protected:
  FlashFixture();
  ~FlashFixture() override;

  static int Hook(const WCHAR* text);
  static int Notify(int code, DWORD value, void* user);

  bool Logged(const std::string& text) const;
  // Calls fn while it answers 0x10000003, waiting for the device to come
  // back before each call; at most `rounds` calls.
  FfStatus UntilSettled(const std::function<FfStatus()>& fn, int rounds = 4);
  FfStatus PreFlash(int model) { return FfPreFlash(model, kDiagName, kAppName, &Notify, this); }
  FfStatus Flash(int model, bool firmware, bool software) {
    return FfFlash(model, kDiagName, kAppName, firmware, software, package.data(), static_cast<DWORD>(package.size()),
                   &Notify, this);
  }
  // Bytes of every stored image must equal the package's image of the type.
  std::vector<std::uint8_t> PackageImage(int type) const;
  // The flash holds exactly these partitions (open type to image type), each
  // its image of the package byte for byte.
  void ExpectPartitionsFromPackage(const std::map<int, int>& openTypeToImageType);

  platform::time::VirtualTimeScope time_;
  modemsim::download::DownloadTarget target;
  AtScript at = OnlineModemScript();
  SimPorts ports{target, at};
  TimePump pump_;
  std::vector<std::uint8_t> package;
  std::vector<std::pair<int, DWORD>> notices;
  std::vector<std::string> lines;
  // Called with every notice (after it is recorded).
  std::function<void(int, DWORD)> onNotice;

  static FlashFixture* current_;
};

}  // namespace flashtest
