// SHA-256 (FIPS 180-4) of a byte range, as lowercase hexadecimal text: what
// the simulated modem shows of the images in its flash, so that they can be
// compared with the images of a firmware package (sha256sum prints the same).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace modemsim::download {

std::string Sha256Hex(const std::uint8_t* data, std::size_t length);

}  // namespace modemsim::download
