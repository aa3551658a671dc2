/*
 * Passes each call straight to the matching function of the card detection library and returns its
 * result unchanged. It keeps no state, so the rules on call order and the result codes are those
 * of the library.
 */
#include "modem/CardLayer.h"

#include "carddetect/VeskorConnMgr.h"

namespace GSM {

VkResult VkCardLayer::Initialize(HMODULE module) { return VkInitialize(module); }
VkResult VkCardLayer::Shutdown() { return VkShutdown(); }
VkResult VkCardLayer::RegisterListener(HWND window, UINT message) { return VkRegisterListener(window, message); }
VkResult VkCardLayer::UnregisterListener() { return VkUnregisterListener(); }
VkResult VkCardLayer::GetCardInfo(VkCardInfo* info) { return VkGetCardInfo(info); }
VkResult VkCardLayer::AcknowledgeSuspension() { return VkAcknowledgeSuspension(); }
BOOL VkCardLayer::IsFirstInsertionsFakeRemoval() { return VkIsFirstInsertionsFakeRemoval(); }
BOOL VkCardLayer::IsApplicationPortDenied() { return VkIsApplicationPortDenied(); }

}  // namespace GSM
