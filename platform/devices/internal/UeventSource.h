// Where the device tree's change events come from.
// - The machine's own tree (/sys) where udev runs (/run/udev/control exists):
//   udev's monitor through libudev, filtered to the subsystems the tree reads;
//   udev announces a device once its node exists with its group, permissions
//   and access list, so a port is not looked at before the user may open it.
//   The monitor receives before the tree is first read (the order libudev
//   documents), so nothing that happens in between is missed.
// - The machine's own tree without udev (a container): the kernel's uevent
//   group, accepting only what the kernel sent (sender port id 0 and uid 0 in
//   the credentials the socket passes along).
// - A tree under a moved root ($WH_SYSFS_ROOT, a simulated device): each
//   listener binds a Unix datagram socket under <root>/.uevents/, and the
//   simulated device sends its kernel-style messages to every socket there
//   (SendUevent, Sysfs.h).
// A source that drops messages (a receive buffer overrun, ENOBUFS; under a
// moved root a gap in the messages' SEQNUM) says so, and the tree is read
// again in full.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::devices::detail {

// A non-blocking descriptor to wait on; -1 on failure, with the reason in
// `why` ("socket: Permission denied").
int OpenUeventSource(std::string* why = nullptr);
// Closes a descriptor from OpenUeventSource and whatever goes with it.
void CloseUeventSource(int fd);

struct Drained {
  bool changed = false;  // an event after which the tree may look different
  bool overrun = false;  // events were lost
};
// Reads everything waiting on a source (a descriptor of another origin is
// read as a listener's plain datagrams).
Drained DrainUeventSource(int fd);

// Whether a message on the kernel's group came from the kernel: sender port
// id 0 and credentials of uid 0 (none: refused).
bool FromKernel(unsigned senderPortId, std::optional<unsigned> senderUid);

// The SEQNUM of a message, if it has one.
std::optional<unsigned long long> SequenceOf(std::string_view message);

}  // namespace platform::devices::detail
