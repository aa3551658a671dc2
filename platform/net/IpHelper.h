// IP Helper: the IPv4 address table and the adapter list.
//
// On Linux: both come from the interfaces the system lists (getifaddrs and
// if_nametoindex), through a source that tests replace (SetInterfaceSource).
// An interface of a USB function is named, as its adapter, by the
// NetCfgInstanceId the device tree gives that function (ScanNetInterfaces in
// platform/devices/Sysfs.h), so a card's adapter is found under the id card
// detection reports; any other adapter's name is the interface name. Under a
// moved sysfs root (a simulated card) the card's interfaces that the system
// does not have are listed too, with the address the simulator gives them.
// Sizes are asked first, as on Windows: a buffer too small gives
// ERROR_INSUFFICIENT_BUFFER (GetIpAddrTable) or ERROR_BUFFER_OVERFLOW
// (GetAdaptersInfo) with the size needed; no adapter gives ERROR_NO_DATA.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"


struct MIB_IPADDRROW {
  DWORD dwAddr;  // network byte order
  DWORD dwIndex;
  DWORD dwMask;
  DWORD dwBCastAddr;
  DWORD dwReasmSize;
  unsigned short unused1;
  unsigned short wType;
};
static_assert(sizeof(MIB_IPADDRROW) == 24);

struct MIB_IPADDRTABLE {
  DWORD dwNumEntries;
  MIB_IPADDRROW table[1];
};

struct IP_ADDR_STRING {
  IP_ADDR_STRING* Next;
  char IpAddress[16];
  char IpMask[16];
  DWORD Context;
};

struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[260];
  char Description[132];
  UINT AddressLength;
  BYTE Address[8];
  DWORD Index;
  UINT Type;
  UINT DhcpEnabled;
  IP_ADDR_STRING* CurrentIpAddress;
  IP_ADDR_STRING IpAddressList;
  IP_ADDR_STRING GatewayList;
  IP_ADDR_STRING DhcpServer;
};

DWORD GetIpAddrTable(MIB_IPADDRTABLE* table, PULONG size, BOOL order);
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* adapters, PULONG size);

namespace platform::net {

struct InterfaceInfo {
  std::string name;         // "ppp0"
  std::string adapterName;  // empty: the name
  DWORD index = 0;
  std::string address;      // dotted IPv4, empty when it has none
  std::string mask;
  bool dhcp = true;
};

using InterfaceSource = std::function<std::vector<InterfaceInfo>()>;
// Null: the system's interfaces.
void SetInterfaceSource(InterfaceSource source);
std::vector<InterfaceInfo> SystemInterfaces();

}  // namespace platform::net
