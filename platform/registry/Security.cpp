/*
 * Builds and reads the byte records that decide whether a registry key may be deleted.
 * InitializeAcl has to stamp an empty list before the two Add functions can append entries through
 * AddAce, and the SID they take can come from the process token by way of GetTokenInformation.
 * ProtectionFromDacl walks the same layout for reading and reduces it to one answer. The entry
 * count in the list's header drives both walks, so it must match the entries that follow.
 */
#include "platform/registry/Security.h"

#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <memory>

#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/registry/Registry.h"
#include "platform/registry/internal/Dacl.h"

namespace {

constexpr SID_IDENTIFIER_AUTHORITY kWorldAuthority = {{0, 0, 0, 0, 0, 1}};
constexpr SID_IDENTIFIER_AUTHORITY kUnixAuthority = {{0, 0, 0, 0, 0, 22}};

struct Token : platform::HandleObject {};

DWORD SidLength(const SID* sid) { return 8 + 4 * static_cast<DWORD>(sid->SubAuthorityCount); }

// The list stores no fill level, so the end is found by adding up the sizes of the entries already
// there. With a 12-byte SID an entry takes 4 + 4 + 12 = 20 bytes: a 64-byte list holds two (8 + 40
// = 48), and a third would reach 68 and is refused with the list unchanged.
BOOL AddAce(PACL acl, DWORD revision, BYTE type, ACCESS_MASK mask, PSID sid) {
  if (acl == nullptr || !IsValidSid(sid) || (revision != ACL_REVISION && revision != 4)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* base = reinterpret_cast<BYTE*>(acl);
  DWORD used = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    ACE_HEADER header;
    std::memcpy(&header, base + used, sizeof header);
    used += header.AceSize;
  }
  DWORD sidLength = GetLengthSid(sid);
  DWORD aceSize = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + sidLength;
  if (used + aceSize > acl->AclSize) {
    SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
    return FALSE;
  }
  ACE_HEADER header{type, 0, static_cast<WORD>(aceSize)};
  std::memcpy(base + used, &header, sizeof header);
  std::memcpy(base + used + sizeof header, &mask, sizeof mask);
  std::memcpy(base + used + sizeof header + sizeof mask, sid, sidLength);
  ++acl->AceCount;
  return TRUE;
}

}  // namespace

BOOL InitializeAcl(PACL acl, DWORD size, DWORD revision) {
  // AclSize is a 16-bit field, hence the upper limit. The stored size is rounded down to a
  // multiple of 4, so 67 bytes count as 64.
  if (acl == nullptr || (revision != ACL_REVISION && revision != 4) || size > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (size < sizeof(ACL)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *acl = ACL{static_cast<BYTE>(revision), 0, static_cast<WORD>(size & ~3u), 0, 0};
  return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid) {
  return AddAce(acl, revision, ACCESS_ALLOWED_ACE_TYPE, mask, sid);
}

BOOL AddAccessDeniedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid) {
  return AddAce(acl, revision, ACCESS_DENIED_ACE_TYPE, mask, sid);
}

BOOL IsValidSid(PSID sid) {
  auto* s = static_cast<const SID*>(sid);
  return s != nullptr && s->Revision == SID_REVISION && s->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

DWORD GetLengthSid(PSID sid) { return IsValidSid(sid) ? SidLength(static_cast<const SID*>(sid)) : 0; }

// An invalid SID equals nothing, not even itself. Comparing lengths first keeps memcmp within both
// records.
BOOL EqualSid(PSID a, PSID b) {
  if (!IsValidSid(a) || !IsValidSid(b)) return FALSE;
  DWORD length = GetLengthSid(a);
  return length == GetLengthSid(b) && std::memcmp(a, b, length) == 0;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
  if (token == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *token = platform::NewHandle(std::make_shared<Token>());
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information, LPVOID buffer, DWORD length,
                         PDWORD returnLength) {
  if (platform::LookupHandleAs<Token>(token) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (information != TokenUser || returnLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SID user = platform::registry::internal::CurrentUserSid();
  // Written out even when the call fails, so a caller can ask with a null buffer, allocate, and
  // call again. With 8-byte pointers this is 16 + 12 = 28. The returned Sid points into the
  // caller's buffer and lives as long as it does.
  DWORD needed = sizeof(TOKEN_USER) + GetLengthSid(&user);
  *returnLength = needed;
  if (buffer == nullptr || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* result = static_cast<TOKEN_USER*>(buffer);
  auto* sid = reinterpret_cast<BYTE*>(result + 1);
  std::memcpy(sid, &user, GetLengthSid(&user));
  result->User.Sid = sid;
  result->User.Attributes = 0;
  return TRUE;
}

namespace platform::registry::internal {

SID EveryoneSid() { return SID{SID_REVISION, 1, kWorldAuthority, {0}}; }

// Uses the real uid, not the effective one.
SID CurrentUserSid() {
  return SID{SID_REVISION, 1, kUnixAuthority, {static_cast<DWORD>(::getuid())}};
}

std::optional<bool> ProtectionFromDacl(const SECURITY_DESCRIPTOR_CONTROL control, const BYTE* acl, std::size_t limit) {
  if (!(control & SE_DACL_PRESENT) || acl == nullptr) return false;
  if (limit < sizeof(ACL)) return std::nullopt;
  ACL header;
  std::memcpy(&header, acl, sizeof header);
  if (header.AclSize < sizeof(ACL) || header.AclSize > limit) return std::nullopt;
  SID everyone = EveryoneSid(), user = CurrentUserSid();
  bool allowed = false, denied = false;
  std::size_t offset = sizeof(ACL);
  for (WORD i = 0; i < header.AceCount; ++i) {
    ACE_HEADER ace;
    if (offset + sizeof ace > header.AclSize) return std::nullopt;
    std::memcpy(&ace, acl + offset, sizeof ace);
    // The smallest entry is 4 + 4 + 8 = 16 bytes, 8 being a SID without sub-authorities. The lower
    // bound also guarantees that the offset advances.
    if (ace.AceSize < sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + 8 || offset + ace.AceSize > header.AclSize)
      return std::nullopt;
    ACCESS_MASK mask;
    std::memcpy(&mask, acl + offset + sizeof ace, sizeof mask);
    const BYTE* sid = acl + offset + sizeof ace + sizeof mask;
    std::size_t sidRoom = ace.AceSize - sizeof ace - sizeof mask;
    SID s;
    std::memset(&s, 0, sizeof s);
    // A longer SID is cut to the 12-byte record. Its count still gives the full length, say 16 for
    // two sub-authorities, so EqualSid rejects it by length without reading past the copy.
    std::memcpy(&s, sid, std::min(sidRoom, sizeof s));
    bool known = IsValidSid(&s) && SidLength(&s) <= sidRoom && (EqualSid(&s, &everyone) || EqualSid(&s, &user));
    if (mask & DELETE) {
      if (ace.AceType == ACCESS_DENIED_ACE_TYPE) denied = true;
      if (ace.AceType == ACCESS_ALLOWED_ACE_TYPE && known) allowed = true;
    }
    offset += ace.AceSize;
  }
  // Evaluated after the whole walk, so the order of entries does not matter and a malformed later
  // entry still rejects the list. An empty list yields true.
  return denied || !allowed;
}

}  // namespace platform::registry::internal
