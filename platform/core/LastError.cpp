/*
 * Keeps one error code per thread and translates errno values into such codes.
 * SetLastErrorFromErrno maps the value with WinErrorFromErrno, stores the result and returns it,
 * so a caller can record and test it in one step.
 */
#include "platform/core/LastError.h"

#include <cerrno>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

namespace platform {

// Depends only on its argument and leaves the stored code alone. Several values share a result, so
// the errno cannot be recovered from it: EACCES, EPERM and EROFS all give ERROR_ACCESS_DENIED.
DWORD WinErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    // On Linux EWOULDBLOCK has the same value, so a separate case for it would be a duplicate
    // label.
    case EAGAIN: return ERROR_NO_DATA;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENODEV:
    case ENXIO: return ERROR_DEVICE_NOT_CONNECTED;
    case EIO: return ERROR_GEN_FAILURE;
    case ECANCELED:
    case EINTR: return ERROR_OPERATION_ABORTED;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EISDIR: return ERROR_DIRECTORY;
    case ESPIPE: return ERROR_NEGATIVE_SEEK;
    case EFAULT: return ERROR_NOACCESS;
    case ECONNREFUSED:
    case ENOTCONN: return ERROR_PIPE_NOT_CONNECTED;
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD SetLastErrorFromErrno(int err) {
  DWORD code = WinErrorFromErrno(err);
  SetLastError(code);
  return code;
}

}  // namespace platform
