#include <gtest/gtest.h>

#include <cerrno>

#include "platform/wintypes/lasterror.h"
#include "syserrno.h"

namespace {
TEST(SysErrno, WindowsCodesToErrno) {
  struct CodeCase {
    int32_t code;
    int err;
    int32_t osError;
  };
  const CodeCase cases[] = {
      {0, 0, 0},
      {5, EACCES, 5},                   // access denied
      {33, EACCES, 33},                 // lock violation
      {32, EACCES, 32},                 // sharing violation
      {80, EEXIST, 80},
      {112, ENOSPC, 112},
      {109, EPIPE, 109},
      {206, ENAMETOOLONG, 206},         // this C library's number, whatever it is
      {2, ENOENT, 2},
      {8, ENOMEM, 8},
      {86, EPERM, 86},
      {127, ESRCH, 127},
      {132, ESPIPE, 132},
      {298, EINVAL, 298},
      {-2, ENOENT, -1},                 // a negated errno value passes through
      {-42, 42, -1},
      {-43, EINVAL, 1},                 // past the bound
      {299, EINVAL, 1},
      {1000, EINVAL, 1},
      {INT32_MIN, EINVAL, 1},
  };
  for (const CodeCase& c : cases) {
    errno = 12345;
    EXPECT_EQ(sysSetErrnoFromOsError(c.code), -1);
    EXPECT_EQ(errno, c.err) << c.code;
    EXPECT_EQ(sysOsErrorNumber(), c.osError) << c.code;
  }
}

TEST(SysErrno, FromTheLastErrorLowHalf) {
  SetLastError(0x00070000u | 112u);   // only the low 16 bits count
  EXPECT_EQ(sysSetErrnoFromLastError(), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(sysOsErrorNumber(), 112);
}
}  // namespace
