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

// ---- ACLs, SIDs and the process token -------------------------------------
//
// ACLs are the Windows records (ACL header followed by ACEs). Of their
// contents the registry reads only what decides a key's delete protection:
// an ACCESS_DENIED ACE whose mask has DELETE protects the key; otherwise an
// ACCESS_ALLOWED ACE with DELETE for Everyone or for the current user leaves
// it deletable; an ACL with neither protects it (nobody may delete).
// SIDs are Windows SIDs; the current user is S-1-22-<uid> (the authority
// Unix users take in Windows networks, with one sub-authority so the SID fits
// the fixed record), Everyone S-1-1-0.

using ACCESS_MASK = DWORD;

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
};
#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15
#define SECURITY_MAX_SID_SIZE (sizeof(SID) - sizeof(DWORD) + SID_MAX_SUB_AUTHORITIES * sizeof(DWORD))

struct ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
};
struct ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
};
struct ACCESS_DENIED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
};
#define ACL_REVISION 2
#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1

// The self-relative form that RegGetKeySecurity hands out: offsets from the
// record's start instead of pointers (0: none).
struct SECURITY_DESCRIPTOR_RELATIVE {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  DWORD Owner;
  DWORD Group;
  DWORD Sacl;
  DWORD Dacl;
};
#define SE_SELF_RELATIVE 0x8000

static_assert(sizeof(SID) == 12 && sizeof(ACL) == 8 && sizeof(ACE_HEADER) == 4);
static_assert(sizeof(ACCESS_ALLOWED_ACE) == 12 && sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20);

// An empty ACL in `size` bytes; too small or a wrong revision: FALSE,
// ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_PARAMETER.
BOOL InitializeAcl(PACL acl, DWORD size, DWORD revision);
// Appends an ACE; no room: FALSE, ERROR_ALLOTTED_SPACE_EXCEEDED.
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid);
BOOL AddAccessDeniedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid);
DWORD GetLengthSid(PSID sid);
BOOL IsValidSid(PSID sid);
BOOL EqualSid(PSID a, PSID b);

#define TOKEN_QUERY 0x0008
enum TOKEN_INFORMATION_CLASS { TokenUser = 1 };
struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};

// The pseudo handle of the current process, (HANDLE)-1 as on Windows.
HANDLE GetCurrentProcess();
// Opens the access token of the current process (GetCurrentProcess()'s
// pseudo handle, (HANDLE)-1; any other process: ERROR_ACCESS_DENIED). The
// handle is closed with CloseHandle.
BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
// TokenUser only: a TOKEN_USER whose SID follows it in the buffer. Too small:
// FALSE, ERROR_INSUFFICIENT_BUFFER, *returnLength the size needed.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information, LPVOID buffer, DWORD length,
                         PDWORD returnLength);
