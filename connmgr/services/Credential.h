// The reversible scrambling of stored user names and passwords.
//
// Scrambled form: the text as UTF-16LE bytes with its terminator, padded with
// random bytes to 256 bytes (a longer text is not padded), behind a 4-byte
// little-endian checksum; every byte as two upper-case hexadecimal digits
// (520 digits for a text of up to 127 characters). Stored values and their
// readers depend on this form. It hides a value from a glance, nothing more:
// the registry file's permissions (0600) are what protect it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/CString.h"

// Gives one pseudo-random byte for the padding.
using CredentialRandom = std::function<std::uint8_t()>;

// The scrambled text; a null text counts as empty. Without a random source
// the padding comes from one process-wide generator seeded from the system's
// entropy, so no two calls pad alike.
CString EncodeCredential(LPCWSTR text, const CredentialRandom& random = nullptr);
// The plain text: empty for an empty, odd-length, non-hexadecimal or too
// short (below 5 bytes) input. Ends at the first zero character; characters
// 1 to 31 are trimmed from both ends.
CString DecodeCredential(LPCWSTR scrambled);
