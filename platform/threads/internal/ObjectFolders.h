// Where the files of named mutexes and events live.
//
// A user's own names (Local\ and names without prefix) live in a folder that
// only that user can write, so no other user can make one of them first:
// <runtime>/wanderhawk-objects, where runtime is $XDG_RUNTIME_DIR when it is a
// directory of this user closed to everyone else (mode 0700), else
// /run/user/<uid> when that one is. Without either (a session without a
// runtime folder, such as a cron job or `su` without a login), the folder is
// /dev/shm/wanderhawk-objects-<uid> (/tmp/... on a system without /dev/shm).
// That one is made in a folder every user may write: another user can make it
// first, and then every per-user object fails with ERROR_ACCESS_DENIED, so the
// program refuses to run instead of sharing its objects with that user.
//
// Global names live in /run/wanderhawk-objects (WH_GLOBAL_OBJECT_DIR moves it),
// which the one-time root set-up (scripts/install-system) makes: owner root,
// group dip, mode 3770, so that only root and the group's users create objects
// there, an object takes the folder's group, and nobody removes another's.
// When that folder is missing, is not safe (not root's nor the caller's, open
// to every user, or group-writable without the sticky bit), or the caller may
// not write it, Global names are the caller's own: they live in the user's
// folder, shared by this user's processes only, and a note that says what is
// missing goes once to standard error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/WinTypes.h"

namespace platform::threads::detail {

struct ObjectFolder {
  std::string path;
  // A Global folder of the seat's users: its objects are mode 0660 and the
  // folder's group may open them; a private folder's objects are 0600.
  bool shared = false;
  std::uint32_t group = 0;  // the shared folder's group id
};

struct ObjectFolders {
  ObjectFolder user;
  ObjectFolder global;  // the user's folder when there is no Global one to use
  std::string note;     // empty, or why Global names are the user's own
};

// The folders for these settings: runtimeDir is $XDG_RUNTIME_DIR and
// globalDir the Global folder (each null or empty when not set). Looks at the
// file system and makes nothing.
ObjectFolders ChooseObjectFolders(const char* runtimeDir, const char* globalDir);

// The folders of this process, chosen from the environment on first use.
const ObjectFolders& TheObjectFolders();

// Tests: the folders to use from now on (before any named object is open).
void UseObjectFolders(ObjectFolders folders);

// Makes the user's folder (0700) when it is missing, and checks that the
// folder is a directory (not a link) that others cannot write into as they
// please. 0, or ERROR_ACCESS_DENIED for a folder that another user made or
// opened, or the error of the failed call.
DWORD PrepareObjectFolder(const ObjectFolder& folder);

// Standard error gets the note once per process (when there is one).
void TellObjectFoldersNote();

}  // namespace platform::threads::detail
