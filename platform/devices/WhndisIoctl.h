// Control requests of the modem's network adapter driver, sent to its NDIS
// port's control device "\\.\WHNDIS<n>" (on the Broadcom stack through the
// open application port), and the records they carry. Every code is of device
// type 0x1B (the maker's), buffered, any access. The driver itself stands
// outside this system; whatever takes its place (the simulated modem, a test)
// answers with these codes, sizes and values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/devices/IoControl.h"

namespace whndis {

inline constexpr DWORD kDeviceType = 0x1B;

// Input: ConnectRequest (kConnectRequestSize; kBroadcomConnectRequestSize
// through the Broadcom port). Output: none (8 bytes through the Broadcom port).
inline constexpr DWORD IOCTL_WH_NDIS_GPRS_CONNECT = CTL_CODE(kDeviceType, 0x80B, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Input none. Output none (8 bytes through the Broadcom port).
inline constexpr DWORD IOCTL_WH_NDIS_GPRS_DISCONNECT = CTL_CODE(kDeviceType, 0x80C, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Output: DriverState (8 bytes).
inline constexpr DWORD IOCTL_WH_NDIS_GET_STATE = CTL_CODE(kDeviceType, 0x80D, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Output: Statistics (24 bytes).
inline constexpr DWORD IOCTL_WH_NDIS_GET_STATISTICS = CTL_CODE(kDeviceType, 0x80E, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Input: the configuration block (kConfigSize bytes). Output none.
inline constexpr DWORD IOCTL_WH_NDIS_SET_CONFIG = CTL_CODE(kDeviceType, 0xA02, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Output: the configuration block (kConfigSize bytes).
inline constexpr DWORD IOCTL_WH_NDIS_GET_CONFIG = CTL_CODE(kDeviceType, 0xA03, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Output: up to kInstanceIdBytes: the owning adapter's NetCfgInstanceId as
// kInstanceIdChars wide characters, no terminator.
inline constexpr DWORD IOCTL_WH_NDIS_GET_INSTANCE_ID = CTL_CODE(kDeviceType, 0xA10, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Input: 4 bytes, the TCP receive window size. Output none.
inline constexpr DWORD IOCTL_WH_NDIS_SET_TCP_WINDOW = CTL_CODE(kDeviceType, 0xA11, METHOD_BUFFERED, FILE_ANY_ACCESS);

static_assert(IOCTL_WH_NDIS_GPRS_CONNECT == 0x1B202C);
static_assert(IOCTL_WH_NDIS_GPRS_DISCONNECT == 0x1B2030);
static_assert(IOCTL_WH_NDIS_GET_STATE == 0x1B2034);
static_assert(IOCTL_WH_NDIS_GET_STATISTICS == 0x1B2038);
static_assert(IOCTL_WH_NDIS_SET_CONFIG == 0x1B2808);
static_assert(IOCTL_WH_NDIS_GET_CONFIG == 0x1B280C);
static_assert(IOCTL_WH_NDIS_GET_INSTANCE_ID == 0x1B2840);
static_assert(IOCTL_WH_NDIS_SET_TCP_WINDOW == 0x1B2844);

// Connect request: 8-bit text in the OEM code page, every unused byte zero.
inline constexpr std::size_t kConnectRequestSize = 225;
inline constexpr std::size_t kBroadcomConnectRequestSize = 228;
inline constexpr std::size_t kBroadcomAnswerSize = 8;
inline constexpr std::size_t kConnectDialOffset = 0;  // 128 bytes
inline constexpr std::size_t kConnectDialSize = 128;
inline constexpr std::size_t kConnectUserOffset = 129;  // 40 bytes, zero-terminated
inline constexpr std::size_t kConnectPasswordOffset = 169;  // 40 bytes, zero-terminated
inline constexpr std::size_t kCredentialSize = 40;

// Configuration block: only these fields are the system's; every other byte
// is the driver's and is written back as read.
inline constexpr std::size_t kConfigSize = 3813;
inline constexpr std::size_t kConfigUserOffset = 129;  // 40 bytes
inline constexpr std::size_t kConfigPasswordOffset = 169;  // 40 bytes
inline constexpr std::size_t kConfigPollingOffset = 2017;  // seven entries
inline constexpr std::size_t kConfigPollingEntrySize = 256;
inline constexpr std::size_t kConfigPollingEntries = 7;
static_assert(kConfigPollingOffset + kConfigPollingEntries * kConfigPollingEntrySize <= kConfigSize);

inline constexpr std::size_t kInstanceIdChars = 48;
inline constexpr std::size_t kInstanceIdBytes = 96;

// Driver states (first word of the GET_STATE answer).
inline constexpr std::uint32_t kStateConnected = 1;
inline constexpr std::uint32_t kStateDisconnected = 2;
inline constexpr std::uint32_t kStateConnectingFirst = 3;
inline constexpr std::uint32_t kStateConnectingLast = 5;
inline constexpr std::uint32_t kStateDisconnecting = 6;
inline constexpr std::uint32_t kStateFailed = 7;

struct DriverState {
  std::uint32_t state;
  std::uint32_t reason;  // a failure reason n reaches the application as 0x84040000 | n
};
static_assert(sizeof(DriverState) == 8);

struct Statistics {
  std::uint32_t bytesSent;
  std::uint32_t bytesReceived;
  std::uint32_t reserved[3];  // the driver's; not read
  std::uint32_t duration;
};
static_assert(sizeof(Statistics) == 24);
static_assert(offsetof(Statistics, duration) == 20);

}  // namespace whndis
