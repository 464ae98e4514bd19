/*
 * Checks that the last error belongs to the thread that set it, and that C library error numbers
 * turn into the expected Windows codes both with and without a site.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
TEST(LastError, PerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at a value other than ERROR_SUCCESS, so the check fails if the new thread does not
  // write it.
  DWORD other = 1;
  std::thread([&] { other = GetLastError(); SetLastError(ERROR_BROKEN_PIPE); }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(LastError, FromErrno) {
  struct ErrnoCase {
    int err;
    int site;
    DWORD code;
  };
  // EACCES appears once per site because the site alone decides its code. ENOENT at the lock site
  // keeps its plain code, and EHWPOISON is the number without a Windows counterpart.
  const ErrnoCase cases[] = {
      {0, PLAT_SITE_ANY, ERROR_SUCCESS},
      {ENOENT, PLAT_SITE_ANY, ERROR_FILE_NOT_FOUND},
      {EACCES, PLAT_SITE_ANY, ERROR_ACCESS_DENIED},
      {EACCES, PLAT_SITE_SHARE, ERROR_SHARING_VIOLATION},
      {EACCES, PLAT_SITE_LOCK, ERROR_LOCK_VIOLATION},
      {EAGAIN, PLAT_SITE_LOCK, ERROR_LOCK_VIOLATION},
      {ENOENT, PLAT_SITE_LOCK, ERROR_FILE_NOT_FOUND},
      {EEXIST, PLAT_SITE_ANY, ERROR_FILE_EXISTS},
      {ENOSPC, PLAT_SITE_ANY, ERROR_DISK_FULL},
      {EPIPE, PLAT_SITE_ANY, ERROR_BROKEN_PIPE},
      {ENAMETOOLONG, PLAT_SITE_ANY, ERROR_FILENAME_EXCED_RANGE},
      {EBADF, PLAT_SITE_ANY, ERROR_INVALID_HANDLE},
      {EMFILE, PLAT_SITE_ANY, ERROR_TOO_MANY_OPEN_FILES},
      {ENOTEMPTY, PLAT_SITE_ANY, ERROR_DIR_NOT_EMPTY},
      {EHWPOISON, PLAT_SITE_ANY, ERROR_GEN_FAILURE},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(platWinErrorFromErrno(c.err, c.site), c.code) << c.err << " at " << c.site;
  }
  EXPECT_EQ(platSetLastErrorFromErrno(ENOMEM), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}
}  // namespace
