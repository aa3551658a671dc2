// Queuing device-change notifications for the registered windows.
#pragma once

#include <cstddef>

#include "platform/devices/internal/Tree.h"

namespace platform::devices::detail {

// Queues what changed from `old` (null: nothing was known, so nothing is
// announced) to `next` for every registration it concerns.
void QueueTreeChanges(const Snapshot* old, const Snapshot& next);

// Reads every datagram waiting on a uevent socket and, when one of them may
// have changed the USB part of the tree (and no fake tree is in force), reads
// the sysfs tree again, which queues the notifications of the difference.
void ReadUevents(int fd);

// Queues DBT_DEVICEQUERYREMOVE for every handle registration; returns how many.
std::size_t QueueHandleQueryRemove();

}  // namespace platform::devices::detail
