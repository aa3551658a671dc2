// The port-side device of a MemoryPortPair.
#pragma once

#include <memory>
#include <string>

#include "platform/serial/PortDevice.h"

namespace platform::serial::detail {

// Opens the line "mem:<name>" for a new port: null with the last error set
// when no such line exists (ERROR_FILE_NOT_FOUND) or it is open already
// (ERROR_ACCESS_DENIED).
std::unique_ptr<PortDevice> OpenMemoryDevice(const std::string& name);

}  // namespace platform::serial::detail
