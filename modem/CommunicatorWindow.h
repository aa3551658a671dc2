// The communicator window: the library's hidden window on the client's
// thread. Everything that happens outside a call of the client (card
// detection events, unsolicited results, connection failures, port loss)
// reaches the client through it: other threads post, its procedure runs on
// the client's thread and calls the client's callbacks there.
//
// Records that travel with a message (the event records of events 10, 12,
// 13 and 17, the error pair) belong to the window once posted: it hands them
// to the callback, or frees them when there is no callback, and frees every
// record still queued when it is torn down. A post that fails frees its
// record at once.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "modem/CardLayer.h"
#include "modem/Communicator.h"
#include "modem/CxTypes.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Device;

class CommunicatorWindow : public Communicator {
 public:
  CommunicatorWindow() = default;
  ~CommunicatorWindow() override;

  // The device that handles card events and internal steps.
  void SetDevice(Device* device) { device_ = device; }

  // Registers the class, creates the window on the calling thread, stores the
  // callbacks and registers the window with card detection. 0 or the failure
  // (the Windows error as a result code); on failure nothing stays.
  HRESULT Create(HINSTANCE instance, CxEventCallback eventCallback, CxErrorCallback errorCallback,
                 CardLayer& cardLayer);
  // Ends card detection, stops the timers, frees the records still queued,
  // destroys the window and unregisters the class. Window thread only.
  void Destroy();
  void SetInitialized(bool on) { initialized_.store(on); }
  void SetCallbacks(CxEventCallback eventCallback, CxErrorCallback errorCallback);
  HWND Window() const { return window_.load(); }
  DWORD ThreadId() const { return threadId_; }
  bool OnWindowThread() const;

  // Communicator
  bool IsInitialized() const override { return initialized_.load(); }
  HRESULT PostEvent(DWORD event, UINT_PTR parameter) override;
  HRESULT PostError(DWORD type, HRESULT primary) override;
  HRESULT PostInternal(UINT message, WPARAM wParam, LPARAM lParam) override;
  void StartTimer(UINT_PTR timer, bool immediateTick) override;
  void StopTimer(UINT_PTR timer) override;
  bool IsTimerRunning(UINT_PTR timer) const override;
  void RegisterPortNotification(HANDLE port) override;

  // Whether an event's parameter is a record that the receiver frees.
  static bool CarriesRecord(DWORD event);

 private:
  static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR timer);
  void OnCardEvent(DWORD reason);
  void OnEnableExtendedErrors();
  void ApplyTimer(UINT_PTR timer);
  // Frees the record a queued or undelivered message carries.
  static void FreeRecord(UINT message, WPARAM wParam, LPARAM lParam);
  void DrainQueue();

  Device* device_ = nullptr;
  CardLayer* cardLayer_ = nullptr;
  std::atomic<HWND> window_{nullptr};
  DWORD threadId_ = 0;
  HINSTANCE instance_ = nullptr;
  std::atomic<CxEventCallback> eventCallback_{nullptr};
  std::atomic<CxErrorCallback> errorCallback_{nullptr};
  bool cardDetectionRegistered_ = false;
  std::atomic<bool> initialized_{false};
  // What each timer should be doing; the window's thread makes it so.
  std::array<std::atomic<bool>, 4> timers_{};
  void* portNotification_ = nullptr;
  HANDLE portHandle_ = nullptr;
};

}  // namespace GSM
