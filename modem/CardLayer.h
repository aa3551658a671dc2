// The device's view of card detection: the calls of the card detection
// library that the device and the communicator window make. VkCardLayer
// forwards to the library; tests put a fake in its place.
#pragma once

#include "carddetect/Veskor.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class CardLayer {
 public:
  virtual ~CardLayer() = default;
  virtual VkResult Initialize(HMODULE module) = 0;
  virtual VkResult Shutdown() = 0;
  virtual VkResult RegisterListener(HWND window, UINT message) = 0;
  virtual VkResult UnregisterListener() = 0;
  virtual VkResult GetCardInfo(VkCardInfo* info) = 0;
  // The answer to another program's suspension request once the device is down.
  virtual VkResult AcknowledgeSuspension() = 0;
  // Whether the removal query now arriving is the fake one that follows the
  // first insertion of a card with a smart card reader.
  virtual BOOL IsFirstInsertionsFakeRemoval() = 0;
  // Whether this user may not open the card's application port.
  virtual BOOL IsApplicationPortDenied() = 0;
};

// The card detection library itself.
class VkCardLayer : public CardLayer {
 public:
  VkResult Initialize(HMODULE module) override;
  VkResult Shutdown() override;
  VkResult RegisterListener(HWND window, UINT message) override;
  VkResult UnregisterListener() override;
  VkResult GetCardInfo(VkCardInfo* info) override;
  VkResult AcknowledgeSuspension() override;
  BOOL IsFirstInsertionsFakeRemoval() override;
  BOOL IsApplicationPortDenied() override;
};

}  // namespace GSM
