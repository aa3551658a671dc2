// Build without the platform's serial family: no port opens by name.
#include "flashlib/CPortDevice.h"

namespace flash {
std::unique_ptr<CPortDevice> NewSerialPortDevice() { return nullptr; }
}  // namespace flash
