// What the rest of the kernel stand-in asks the pool.
#pragma once

#include <cstddef>

namespace platform::kernel {

// True when [address, +length) overlaps a live block of paged pool.
bool InPagedPool(const void* address, std::size_t length);

}  // namespace platform::kernel
