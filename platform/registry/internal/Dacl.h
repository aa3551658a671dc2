// How the registry reads delete protection out of a DACL.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/registry/Security.h"

namespace platform::registry::internal {

SID EveryoneSid();
// S-1-22-1... would need two sub-authorities; the current user is modelled
// with one, S-1-22-<uid>, which keeps the SID inside the fixed record.
SID CurrentUserSid();

// Whether a DACL protects its key from deletion; nullopt for an ACL that does
// not parse within `limit` bytes. `acl` null or the DACL absent: not protected.
std::optional<bool> ProtectionFromDacl(SECURITY_DESCRIPTOR_CONTROL control, const BYTE* acl, std::size_t limit);

}  // namespace platform::registry::internal
