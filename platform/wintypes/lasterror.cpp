// The thread's last error and the errno-to-Windows table.
#include "platform/wintypes/lasterror.h"

#include <cerrno>

#include "platform/wintypes/winerror.h"

namespace {
// Keeps one last error per thread and translates C library error numbers into Windows codes. A
// translation first looks at where the error arose, then at the table, and ends in a general
// failure code, so it always has an answer. Being thread-local, the value needs no lock, and a new
// thread starts with ERROR_SUCCESS.
thread_local DWORD lastError = ERROR_SUCCESS;

struct ERRNO_MAP_T {
  int err;
  DWORD code;
};

// One row per C library error number that has a Windows counterpart.
const ERRNO_MAP_T ERRNO_TO_WIN[] = {
    {EPERM, ERROR_ACCESS_DENIED},         {ENOENT, ERROR_FILE_NOT_FOUND},
    {ESRCH, ERROR_INVALID_PARAMETER},     {EINTR, ERROR_OPERATION_ABORTED},
    {EIO, ERROR_IO_DEVICE},               {ENXIO, ERROR_NOT_READY},
    {E2BIG, ERROR_BAD_ENVIRONMENT},       {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {EBADF, ERROR_INVALID_HANDLE},        {ECHILD, ERROR_WAIT_NO_CHILDREN},
    {EAGAIN, ERROR_BUSY},                 {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EACCES, ERROR_ACCESS_DENIED},        {EFAULT, ERROR_NOACCESS},
    {EBUSY, ERROR_BUSY},                  {EEXIST, ERROR_FILE_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},       {ENODEV, ERROR_DEV_NOT_EXIST},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},      {EISDIR, ERROR_ACCESS_DENIED},
    {EINVAL, ERROR_INVALID_PARAMETER},    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},  {ENOTTY, ERROR_INVALID_FUNCTION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},   {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENOSPC, ERROR_DISK_FULL},            {ESPIPE, ERROR_SEEK_ON_DEVICE},
    {EROFS, ERROR_WRITE_PROTECT},         {EMLINK, ERROR_TOO_MANY_LINKS},
    {EPIPE, ERROR_BROKEN_PIPE},           {EDOM, ERROR_INVALID_PARAMETER},
    {ERANGE, ERROR_INVALID_PARAMETER},    {EDEADLK, ERROR_POSSIBLE_DEADLOCK},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {ENOLCK, ERROR_SHARING_BUFFER_EXCEEDED},
    {ENOSYS, ERROR_NOT_SUPPORTED},        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME}, {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EOVERFLOW, ERROR_ARITHMETIC_OVERFLOW}, {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
    {ECANCELED, ERROR_OPERATION_ABORTED}, {ETIMEDOUT, ERROR_TIMEOUT},
    {ECONNREFUSED, ERROR_CONNECTION_REFUSED}, {ECONNRESET, ERROR_NETNAME_DELETED},
};
}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

DWORD platWinErrorFromErrno(int err, int site) {
  // Zero has no row, so without this test success would come out as ERROR_GEN_FAILURE.
  if (err == 0) return ERROR_SUCCESS;
  // The site tests must come before the table, which would turn EACCES into ERROR_ACCESS_DENIED.
  if (site == PLAT_SITE_SHARE && err == EACCES) return ERROR_SHARING_VIOLATION;
  // EAGAIN means a lock conflict only at this site; elsewhere the table makes it ERROR_BUSY.
  if (site == PLAT_SITE_LOCK && (err == EACCES || err == EAGAIN)) return ERROR_LOCK_VIOLATION;
  for (const ERRNO_MAP_T& m : ERRNO_TO_WIN)
    if (m.err == err) return m.code;
  return ERROR_GEN_FAILURE;
}

// Takes the error number as an argument and does not read errno itself. With err 0 it resets the
// last error to ERROR_SUCCESS.
DWORD platSetLastErrorFromErrno(int err, int site) {
  DWORD code = platWinErrorFromErrno(err, site);
  SetLastError(code);
  return code;
}
