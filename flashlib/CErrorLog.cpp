/*
 * Formats log lines for the hook and turns the work of a run into weighted progress for the
 * notification callback. SetWeights shares out 100 among the sections, ExpectedSteps then opens a
 * section with its weight and step count, and Step sends increases within it. SetCallback has to
 * come before these reports, since without callback mode nothing is sent. The main image weight
 * lives outside the object and so survives Release.
 */
#include "flashlib/CErrorLog.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "flashlib/CFlashString.h"
#include "platform/time/Clock.h"

namespace {

CErrorLog* g_log = nullptr;
// Weight of the single-image main section; 70 once a bootcode section was
// announced, for the rest of the process.
WORD g_mainImageWeight = 80;

// A section's position here is its index in weights_, so both must keep the same order.
constexpr int kSections[10] = {17, 1, 2, 3, 5, 7, 8, 10, 12, 14};

int SlotOf(int section) {
  for (int i = 0; i < 10; ++i)
    if (kSections[i] == section) return i;
  return -1;
}

}  // namespace

CErrorLog* CErrorLog::Instance() {
  // Stays null when memory runs out, so callers check the result; the next call tries again.
  if (g_log == nullptr) g_log = new (std::nothrow) CErrorLog();
  return g_log;
}

CErrorLog* CErrorLog::Existing() { return g_log; }

void CErrorLog::Release() {
  delete g_log;
  g_log = nullptr;
}

void CErrorLog::ResetMainImageWeight() { g_mainImageWeight = 80; }

void CErrorLog::Log(const char* component, const char* format, ...) {
  (void)component;  // the component does not reach the hook
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters plus the terminator.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (hook_ != nullptr) {
    const std::u16string text = flash::Widen(buffer);
    hook_(text.c_str());
  }
}

void CErrorLog::Error(FfStatus code, const char* message, const char* component) {
  Log(component, "%s", message);
  // Thrown only after logging, so the hook still receives the message.
  if (callbackMode_) throw flash::FlashFailure{code};
}

void CErrorLog::Notify(int stage, const char* message, const char* component) {
  Log(component, "%s", message);
  if (callbackMode_ && stage > 0) CallCallback(stage, 0);
}

void CErrorLog::SetCallback(FfNotifyCallback callback, void* userData) {
  callback_ = callback;
  userData_ = userData;
  callbackMode_ = true;
}

int CErrorLog::CallCallback(int code, DWORD value) {
  if (callback_ == nullptr) return 0;
  return callback_(code, value, userData_);
}

int CErrorLog::SectionWeight(int section) const {
  if (section == 16) return g_mainImageWeight;
  if (section == 18) return 10;
  const int slot = SlotOf(section);
  return slot < 0 ? 0 : weights_[slot];
}

bool CErrorLog::SetWeights(DWORD mask) {
  struct Bit {
    DWORD bit;
    int slot;
    int first;
  };
  // Sections 1, 2, 3, 5, 8, 10, 12, 14 (part bits) with their first weights.
  static constexpr Bit kBits[8] = {{0x2, 1, 5},    {0x4, 2, 5},     {0x8, 3, 5},     {0x20, 4, 10},
                                   {0x100, 6, 20}, {0x400, 7, 5},   {0x1000, 8, 20}, {0x4000, 9, 5}};
  // Each run weighs its own parts: nothing of an earlier mask stays.
  weights_.fill(0);
  weights_[0] = 10;
  int n = 1;
  for (const Bit& b : kBits) {
    if (mask & b.bit) {
      weights_[b.slot] = b.first;
      ++n;
    }
  }
  if (mask & 0x80) {
    int sum = 0;
    for (const Bit& b : kBits) sum += weights_[b.slot];
    // Part 7 takes what the others leave: mask 0x182 also holds parts 1 and 8, so it gets 90 - (5
    // + 20) = 65.
    weights_[5] = 90 - sum;
    return true;
  }
  // Both tables are indexed by n, the preloader plus the parts found, and make 100 in total: three
  // parts give n = 4 and 25 + 3 * 25.
  static constexpr int kPreloader[10] = {0, 20, 50, 20, 25, 20, 10, 10, 9, 12};
  static constexpr int kEach[10] = {0, 0, 50, 40, 25, 20, 18, 15, 13, 11};
  weights_[0] = kPreloader[n];
  // The preloader keeps 20 here, which completes the main image's 80, or its 70 plus 10 for the
  // bootcode.
  if (n == 1) return false;
  for (const Bit& b : kBits)
    if (mask & b.bit) weights_[b.slot] = kEach[n];
  return true;
}

void CErrorLog::ExpectedSteps(int steps, int section) {
  if (!callbackMode_) return;
  int weight = 0;
  if (section == 18) {
    weight = 10;
    g_mainImageWeight = 70;
  } else {
    weight = SectionWeight(section);
  }
  // Weight in the upper half, steps in the lower: weight 10 with 300 steps gives 655660.
  const DWORD value = (static_cast<DWORD>(weight) << 16) | (static_cast<DWORD>(steps) & 0xFFFF);
  if (weight != 0 && value != 0) {
    Log("progress", "expected_steps: %d range: %d range_percentage: %d", static_cast<int>(value), steps, weight);
    CallCallback(100, value);
  }
  lastSteps_ = 0;
}

void CErrorLog::Step(int count) {
  if (!callbackMode_) return;
  // Callers pass running totals: Step(5) and then Step(8) send 5 and 3.
  CallCallback(101, static_cast<DWORD>(count - lastSteps_));
  lastSteps_ = count;
}

namespace flash {

void Delay(DWORD ms) {
  if (ms <= 100) {
    Sleep(ms);
    return;
  }
  if (ms <= 1000) {
    DWORD left = ms;
    // 250 ms becomes 100, 100 and a last sleep of 50.
    while (left > 100) {
      Sleep(100);
      left -= 100;
    }
    Sleep(left);
    return;
  }
  if (CErrorLog* log = CErrorLog::Instance()) log->Log("Delay", "Waiting for %d second", static_cast<int>(ms / 1000));
  const DWORD seconds = (ms + 999) / 1000;
  for (DWORD s = 0; s < seconds * 10; ++s) Sleep(100);
}

}  // namespace flash
