// Windows error codes to errno and the operating-system error number.
#include "syserrno.h"

#include <cerrno>

#include "platform/wintypes/lasterror.h"

namespace {
// Kept per thread, as errno is, so that the two numbers of one failure belong together.
thread_local int32_t osErrorNumber = 0;

struct CODE_RUN_T {
  uint16_t first;   // codes first .. last map to err
  uint16_t last;
  uint8_t err;
};

// Runs of Windows codes with the errno value they map to; every code from 0
// to 298 lies in exactly one run.
const CODE_RUN_T CODE_RUNS[] = {
    {0, 0, 0},           {1, 1, EINVAL},      {2, 3, ENOENT},      {4, 4, EMFILE},
    {5, 5, EACCES},      {6, 6, EBADF},       {7, 9, ENOMEM},      {10, 10, E2BIG},
    {11, 11, ENOEXEC},   {12, 12, EACCES},    {13, 13, EINVAL},    {14, 14, EFAULT},
    {15, 16, EACCES},    {17, 17, EINVAL},    {18, 18, ENOENT},    {19, 19, EROFS},
    {20, 20, ENXIO},     {21, 21, EBUSY},     {22, 26, EIO},       {27, 27, ENXIO},
    {28, 28, EBUSY},     {29, 31, EIO},       {32, 33, EACCES},    {34, 34, ENXIO},
    {35, 36, ENFILE},    {37, 49, EFAULT},    {50, 50, ENODEV},    {51, 51, EBUSY},
    {52, 52, EEXIST},    {53, 53, ENOENT},    {54, 54, EBUSY},     {55, 55, ENODEV},
    {56, 56, EAGAIN},    {57, 59, EIO},       {60, 60, EINVAL},    {61, 61, EFBIG},
    {62, 62, ENOSPC},    {63, 64, ENOENT},    {65, 65, EACCES},    {66, 66, ENODEV},
    {67, 67, ENOENT},    {68, 68, ENFILE},    {69, 69, EIO},       {70, 70, EAGAIN},
    {71, 71, EINVAL},    {72, 72, EAGAIN},    {73, 79, EFAULT},    {80, 80, EEXIST},
    {81, 81, EFAULT},    {82, 82, ENOSPC},    {83, 83, EIO},       {84, 84, ENFILE},
    {85, 85, EEXIST},    {86, 86, EPERM},     {87, 87, EINVAL},    {88, 88, EIO},
    {89, 89, EAGAIN},    {90, 98, EINVAL},    {99, 99, EBUSY},     {100, 101, EAGAIN},
    {102, 106, EINVAL},  {107, 107, EXDEV},   {108, 108, EAGAIN},  {109, 109, EPIPE},
    {110, 110, ENOENT},  {111, 111, EINVAL},  {112, 112, ENOSPC},  {113, 113, EMFILE},
    {114, 114, EBADF},   {115, 115, EFAULT},  {116, 122, EINVAL},  {123, 123, ENOENT},
    {124, 126, EINVAL},  {127, 127, ESRCH},   {128, 129, ECHILD},  {130, 131, EINVAL},
    {132, 132, ESPIPE},  {133, 141, EINVAL},  {142, 142, EAGAIN},  {143, 144, EINVAL},
    {145, 145, EACCES},  {146, 157, EINVAL},  {158, 158, EACCES},  {159, 166, EINVAL},
    {167, 167, EACCES},  {168, 182, EINVAL},  {183, 183, EEXIST},  {184, 184, ECHILD},
    {185, 205, EINVAL},  {206, 206, ENAMETOOLONG}, {207, 229, EINVAL}, {230, 230, EPIPE},
    {231, 231, EAGAIN},  {232, 232, EINVAL},  {233, 233, EPIPE},   {234, 298, EINVAL},
};

// The first run that holds the code decides, and as no two runs overlap, their order does not
// affect the result. The EINVAL at the end covers codes outside the table; the callers here pass
// only codes from 0 to 298.
int errnoOfCode(int32_t code) {
  for (const CODE_RUN_T& r : CODE_RUNS)
    if (code >= r.first && code <= r.last) return r.err;
  return EINVAL;
}
}  // namespace

// Always answers -1, even for code 0, which sets errno to 0. Code -13 sets errno 13 and the system
// number -1; code 2 sets ENOENT and 2; code 5000 is outside the table and counts as code 1.
int sysSetErrnoFromOsError(int32_t code) {
  // The bound itself is excluded: -42 is the last value taken as an errno, and -43 falls through
  // to the final branch.
  if (code < 0 && code > -SYS_ERRNO_BOUND) {
    errno = -code;
    osErrorNumber = -1;
  } else if (code >= 0 && code < SYS_WIN_ERROR_TABLE_SIZE) {
    osErrorNumber = code;
    errno = errnoOfCode(code);
  } else {
    // An unknown code is reported as code 1 in both numbers, so the caller's own value is not
    // kept.
    osErrorNumber = 1;
    errno = errnoOfCode(1);
  }
  return -1;
}

// The mask keeps the value from being negative, so the errno branch is not taken. For example,
// 0x80070005 becomes 5 and sets EACCES, while a masked value above 298 counts as code 1.
int sysSetErrnoFromLastError() { return sysSetErrnoFromOsError(int32_t(GetLastError() & 0xFFFF)); }

// Starts at 0 in each thread and changes only when a failure is recorded here, so it means
// something only right after one.
int32_t sysOsErrorNumber() { return osErrorNumber; }
