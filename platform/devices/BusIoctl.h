// Control requests of the modem's bus device "\\.\whpxrbus<n>" (the maker's
// bus driver, outside this system): USB selective suspend. Device type 0x1B,
// buffered, any access.
#pragma once

#include <cstdint>

#include "platform/devices/IoControl.h"

namespace whpxrbus {

// Output: SelectiveSuspendState (8 bytes).
inline constexpr DWORD IOCTL_WH_BUS_QUERY_SELECTIVE_SUSPEND = CTL_CODE(0x1B, 0x003, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Input and output none.
inline constexpr DWORD IOCTL_WH_BUS_DISABLE_SELECTIVE_SUSPEND = CTL_CODE(0x1B, 0x002, METHOD_BUFFERED, FILE_ANY_ACCESS);
static_assert(IOCTL_WH_BUS_QUERY_SELECTIVE_SUSPEND == 0x1B000C);
static_assert(IOCTL_WH_BUS_DISABLE_SELECTIVE_SUSPEND == 0x1B0008);

inline constexpr std::uint32_t kSelSuspendSupported = 0x1;
inline constexpr std::uint32_t kSelSuspendEnabled = 0x2;
inline constexpr std::uint32_t kSelSuspendActive = 0x4;

struct SelectiveSuspendState {
  std::uint32_t flags;    // kSelSuspend* bits
  std::uint32_t timeout;  // the driver's idle time-out
};
static_assert(sizeof(SelectiveSuspendState) == 8);

}  // namespace whpxrbus
