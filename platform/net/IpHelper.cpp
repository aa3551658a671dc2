// IP Helper over the system's interfaces (see IpHelper.h).
#include "platform/net/IpHelper.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/devices/Sysfs.h"

namespace platform::net {
namespace {

// Answers the two IP Helper queries from one list of interfaces. A query takes the list from the
// replaceable source or, without one, from SystemInterfaces, which merges what getifaddrs reports
// with the adapter ids found in sysfs. It then checks the caller's buffer and fills it with
// fixed-size records. The source is the only shared state and this lock guards it; the lists are
// built anew for each query, so an asked size can be outdated by the next call.
std::mutex g_lock;
InterfaceSource g_source;

std::vector<InterfaceInfo> Current() {
  // The source is copied under the lock and called outside it, so a slow source blocks nobody and
  // one that calls SetInterfaceSource does not deadlock.
  InterfaceSource source;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    source = g_source;
  }
  return source ? source() : SystemInterfaces();
}

DWORD ParseAddress(const std::string& text) {
  in_addr a{};
  if (text.empty() || ::inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
  return a.s_addr;
}

void CopyText(char* out, std::size_t capacity, const std::string& text) {
  // The capacity must be at least 1, since 0 - 1 would wrap round. With 16, a text of 20
  // characters keeps 15 and the terminator.
  const std::size_t n = std::min(capacity - 1, text.size());
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

void SetInterfaceSource(InterfaceSource source) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_source = std::move(source);
}

std::vector<InterfaceInfo> SystemInterfaces() {
  std::vector<InterfaceInfo> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  // Holds positions in out, not pointers, because push_back may move the elements.
  std::map<std::string, std::size_t> byName;
  // getifaddrs gives an entry per address, so one interface can appear several times; the entries
  // are merged by name.
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_name == nullptr) continue;
    const std::string name = a->ifa_name;
    auto it = byName.find(name);
    if (it == byName.end()) {
      InterfaceInfo info;
      info.name = name;
      info.index = ::if_nametoindex(a->ifa_name);
      it = byName.emplace(name, out.size()).first;
      out.push_back(info);
    }
    InterfaceInfo& info = out[it->second];
    // The first IPv4 address wins and later ones are passed over. An interface without any stays
    // listed with an empty address.
    if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET && info.address.empty()) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
      info.address = text;
      if (a->ifa_netmask != nullptr) {
        char mask[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr, mask, sizeof mask);
        info.mask = mask;
      }
    }
  }
  ::freeifaddrs(list);

  const std::string root = devices::SysfsRoot();
  // Only a moved sysfs root may add interfaces the system lacks; under the real one the scan just
  // supplies adapter ids.
  const bool simulated = root != "/sys";
  DWORD nextIndex = 1000;
  for (const devices::NetInterfaceOwner& owner : devices::ScanNetInterfaces(root)) {
    const std::string id(owner.netCfgInstanceId.begin(), owner.netCfgInstanceId.end());
    auto it = byName.find(owner.name);
    if (it != byName.end()) {
      out[it->second].adapterName = id;
    } else if (simulated) {
      InterfaceInfo info;
      info.name = owner.name;
      info.adapterName = id;
      info.index = nextIndex++;
      if (ParseAddress(owner.address) != 0) {
        // The address is given a mask that covers this one host.
        info.address = owner.address;
        info.mask = "255.255.255.255";
      }
      out.push_back(info);
    }
  }
  return out;
}

}  // namespace platform::net

DWORD GetIpAddrTable(MIB_IPADDRTABLE* table, PULONG size, BOOL order) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<platform::net::InterfaceInfo> interfaces = platform::net::Current();
  interfaces.erase(std::remove_if(interfaces.begin(), interfaces.end(),
                                  [](const platform::net::InterfaceInfo& i) { return i.address.empty(); }),
                   interfaces.end());
  if (order) {
    std::sort(interfaces.begin(), interfaces.end(), [](const auto& a, const auto& b) {
      return ntohl(platform::net::ParseAddress(a.address)) < ntohl(platform::net::ParseAddress(b.address));
    });
  }
  // The table type always contains one row, so an empty list still needs 4 + 24 = 28 bytes; two
  // addresses need 52.
  const ULONG needed = static_cast<ULONG>(sizeof(DWORD) + std::max<std::size_t>(interfaces.size(), 1) * sizeof(MIB_IPADDRROW));
  if (table == nullptr || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  table->dwNumEntries = static_cast<DWORD>(interfaces.size());
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    MIB_IPADDRROW& row = table->table[i];
    row = MIB_IPADDRROW{};
    row.dwAddr = platform::net::ParseAddress(interfaces[i].address);
    row.dwIndex = interfaces[i].index;
    row.dwMask = platform::net::ParseAddress(interfaces[i].mask);
    row.dwBCastAddr = 1;
    row.dwReasmSize = 65535;
    row.wType = 1;
  }
  return ERROR_SUCCESS;
}

DWORD GetAdaptersInfo(IP_ADAPTER_INFO* adapters, PULONG size) {
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  const std::vector<platform::net::InterfaceInfo> interfaces = platform::net::Current();
  if (interfaces.empty()) return ERROR_NO_DATA;
  const ULONG needed = static_cast<ULONG>(interfaces.size() * sizeof(IP_ADAPTER_INFO));
  if (adapters == nullptr || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    IP_ADAPTER_INFO& a = adapters[i];
    a = IP_ADAPTER_INFO{};
    const platform::net::InterfaceInfo& info = interfaces[i];
    // The links point into the caller's buffer, so the list breaks if that buffer is copied
    // elsewhere or freed.
    a.Next = i + 1 < interfaces.size() ? &adapters[i + 1] : nullptr;
    a.ComboIndex = info.index;
    a.Index = info.index;
    platform::net::CopyText(a.AdapterName, sizeof a.AdapterName, info.adapterName.empty() ? info.name : info.adapterName);
    platform::net::CopyText(a.Description, sizeof a.Description, info.name);
    a.Type = 6;
    a.DhcpEnabled = info.dhcp ? 1 : 0;
    a.CurrentIpAddress = nullptr;
    // 16 is the size of both text fields and fits the longest dotted address, 15 characters and
    // the terminator.
    platform::net::CopyText(a.IpAddressList.IpAddress, 16, info.address);
    platform::net::CopyText(a.IpAddressList.IpMask, 16, info.mask);
  }
  return ERROR_SUCCESS;
}
