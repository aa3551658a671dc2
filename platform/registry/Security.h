// Security descriptors, as far as the registry's key security needs them.
//
// On Linux: a descriptor is the Windows record (absolute form, same layout)
// but only its DACL fields mean anything. The registry models one DACL form:
// a descriptor whose DACL is present and null ("everyone has full access"),
// which lifts a key's delete protection (see Registry.h). ACL contents are not
// modelled; functions that would read them do not exist.
#pragma once

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

using SECURITY_INFORMATION = DWORD;
using PSECURITY_INFORMATION = SECURITY_INFORMATION*;
using SECURITY_DESCRIPTOR_CONTROL = WORD;
using PSID = void*;

struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};
using PACL = ACL*;

struct SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
};
using PSECURITY_DESCRIPTOR = void*;

#define SECURITY_DESCRIPTOR_REVISION 1
#define SECURITY_DESCRIPTOR_MIN_LENGTH 20
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define SACL_SECURITY_INFORMATION 0x00000008L

// Fills an absolute descriptor: no owner, group or ACLs. Revision other than
// SECURITY_DESCRIPTOR_REVISION: FALSE, ERROR_UNKNOWN_REVISION; null: FALSE,
// ERROR_INVALID_PARAMETER.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);

// Sets the descriptor's DACL fields (present flag, ACL pointer kept as given,
// defaulted flag). A descriptor not initialised to revision 1: FALSE,
// ERROR_INVALID_SECURITY_DESCR.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                               BOOL daclDefaulted);
