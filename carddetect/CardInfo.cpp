/*
 * Accepts just the listed card info sizes and answers FALSE for others. The GPS data port size
 * passes only in builds that define VK_UPDATER_BUILD.
 */
#include "carddetect/Veskor.h"

BOOL VkIsValidCardInfoSize(DWORD size) {
  switch (size) {
    case VkCardInfoSizeWwanNicName:
    case VkCardInfoSizeSmartCardReaderName:
    case VkCardInfoSizeWwanNicNetCfgInstanceId:
    case VkCardInfoSizeDebugPortName:
    case VkCardInfoSizeApp2PortName:
    case VkCardInfoSizeBusDeviceName:
    case VkCardInfoSizeDeviceInstanceId:
    case VkCardInfoSizeDriverVersionLS:
      return TRUE;
#ifdef VK_UPDATER_BUILD
    case VkCardInfoSizeGpsDataPortName:
      return TRUE;
#endif
    default:
      return FALSE;
  }
}
