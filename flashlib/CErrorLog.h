// The library's one log and progress object.
//
// Log lines go to the log hook that the caller installs (the library writes no
// file). In callback mode (entered when a flash engine is created or
// reconfigured) stage notices and progress reach the notification callback and
// every Error report ends the run: it throws flash::FlashFailure, which only the
// Ff entries catch. Outside callback mode Error only logs and the caller goes on
// with its own failure value.
//
// Progress sections: 1, 2, 3, 5, 7, 8, 10, 12, 14 are parts of the partitioned
// layout, 16 the main image of the single-image layout, 17 the preloader, 18 the
// bootcode; other sections carry no weight and send no progress.
#pragma once

#include <array>

#include "flashlib/FlashTypes.h"

class CErrorLog {
 public:
  // The process-wide instance, created on first use.
  static CErrorLog* Instance();
  // The instance if it exists, without creating it.
  static CErrorLog* Existing();
  // Deletes the instance.
  static void Release();

  void Log(const char* component, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Logs the message; in callback mode throws flash::FlashFailure{code}.
  void Error(FfStatus code, const char* message, const char* component);
  // Logs the message; in callback mode a code above 0 reaches the callback.
  void Notify(int stage, const char* message, const char* component);
  void SetHook(FfLogHook hook) { hook_ = hook; }
  // Installs callback and user data and enters callback mode (also for null).
  void SetCallback(FfNotifyCallback callback, void* userData);
  bool CallbackMode() const { return callbackMode_; }
  int CallCallback(int code, DWORD value);

  // Computes the section weights from the mask of present parts; false when no
  // weighted part is set.
  bool SetWeights(DWORD mask);
  // Announces a section (code 100) with its step count.
  void ExpectedSteps(int steps, int section);
  // Reports the steps done so far in the section (code 101 with the increase).
  void Step(int count);

  int ProgressGranularity() const { return granularity_; }
  void SetProgressGranularity(int g) { granularity_ = g > 0 ? g : 1; }
  int SectionWeight(int section) const;

  // Resets the process-wide section-16 weight (80) as at program start; tests.
  static void ResetMainImageWeight();

 private:
  CErrorLog() = default;

  FfLogHook hook_ = nullptr;
  FfNotifyCallback callback_ = nullptr;
  void* userData_ = nullptr;
  bool callbackMode_ = false;
  int granularity_ = 1;
  int lastSteps_ = 0;
  // Preloader (17), then sections 1, 2, 3, 5, 7, 8, 10, 12, 14.
  std::array<int, 10> weights_{};
};

namespace flash {
// Waits ms milliseconds on the platform clock in the library's pattern: up to
// 100 ms one sleep; up to 1000 ms steps of 100 ms; beyond, whole seconds
// (rounded up) in steps of 100 ms after logging "Waiting for %d second".
void Delay(DWORD ms);
}  // namespace flash
