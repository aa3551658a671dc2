// Network interfaces that are up: the count a program uses to notice other
// network connections (the Windows adapter list with each adapter's
// operational status).
//
// On Linux: the interfaces under /sys/class/net (the root moves with
// WH_SYSFS_ROOT) whose "operstate" is "up", or "unknown" (drivers that keep
// no operational state, ppp among them) with the flags IFF_UP and
// IFF_RUNNING set, leaving out the loopback interface (type 772), which
// Windows' adapter list does not show either. 0 when the folder cannot be
// read.
#pragma once

namespace platform::net {

int CountOperationalInterfaces();

}  // namespace platform::net
