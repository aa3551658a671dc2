// Where the device tree's uevents come from. For the machine's own tree
// (/sys) that is the kernel's netlink group. For a tree under a moved root
// ($WH_SYSFS_ROOT, a simulated device) each listener binds a Unix datagram
// socket under <root>/.uevents/, and the simulated device sends its
// kernel-style messages to every socket there (SendUevent, Sysfs.h).
#pragma once

namespace platform::devices::detail {

// A non-blocking descriptor to read uevent datagrams from; -1 on failure.
int OpenUeventSource();
// Closes a descriptor from OpenUeventSource and removes its socket file.
void CloseUeventSource(int fd);

}  // namespace platform::devices::detail
