// Operating-system file services of the runtime: opening with the standard
// library's open and share modes, positioning, committing, byte-range locks
// with their wait, wildcard patterns, directory searches, current
// directories and drives, free space, modes, temporary names and file times.
// Names are the runtime's own (Windows-style); the platform layer maps them
// once. Unless said otherwise a service answers 0 for success and -1 for
// failure with errno set.
#pragma once
#include <cstdint>

struct FIO_FILE_T;

// Open modes: the standard library's low-level flag values.
enum SYS_OPEN_MODE : uint32_t {
  SYS_O_RDONLY = 0, SYS_O_WRONLY = 1, SYS_O_RDWR = 2, SYS_O_ACCESS = 3,
  SYS_O_APPEND = 0x8, SYS_O_CREAT = 0x100, SYS_O_TRUNC = 0x200, SYS_O_EXCL = 0x400,
  SYS_O_TEXT = 0x4000, SYS_O_BINARY = 0x8000,
  SYS_O_FILE_ONLY = 0x10000,  // the runtime's own: only a regular file opens, a FIFO never waits
};
// Share modes.
enum SYS_SHARE_MODE : uint32_t {
  SYS_SH_DENYRW = 0x10, SYS_SH_DENYWR = 0x20, SYS_SH_DENYRD = 0x30, SYS_SH_DENYNO = 0x40,
};
enum SYS_SEEK_ORIGIN : int { SYS_SEEK_SET = 0, SYS_SEEK_CUR = 1, SYS_SEEK_END = 2 };
enum SYS_FIND_TYPE : int { SYS_FIND_FILE = 1, SYS_FIND_DIR = 2 };
enum : uint32_t {
  SYS_NAME_CHECK_MAX = 260, SYS_CURRENT_DIR_MAX = 1024, SYS_FIND_NAME_MAX = 260,
  SYS_DIR_PATH_MAX = 256,        // longest path or pattern a directory search takes
  SYS_DRIVE_DIR_MAX = 4096,      // a drive's current directory is shorter
  SYS_WILDCARD_SIZE = 256,       // the compiled pattern's buffer
};
enum : int32_t {
  SYS_MODE_READ_ONLY = 256, SYS_MODE_READ_WRITE = 384,   // sysFileModeGet
  SYS_PERMISSION_WRITE = 0x80,                           // bit 7 of a permission byte
  SYS_DISK_FREE_MAX = 2147483647,
};
enum : int { ERR_LOCK_TIMEOUT = 4106, ERR_EXCLUSIVE_ACCESS = 4177 };

// ---- Open files ------------------------------------------------------------

// Opens a file (created with permission read-write for everyone, less the
// umask). Returns the handle, or -1 with sysLastError set. Deny-read-write
// with a mode other than binary read-write fails at once (access denied).
// Access denied under deny-read-write, or for an open without the read-write
// bit of an existing readable file, records error 4177 with the name as extra
// text. With the
// setting NT_SHARED a successful open is closed and made again.
int sysFileOpenShared(const char* name, uint32_t mode, uint32_t share);
int sysCloseFile(int handle);
int32_t sysReadFile(int handle, void* buffer, uint32_t count);
int32_t sysWriteFile(int handle, const void* bytes, uint32_t count);
// Transfers at a byte offset; the handle's position is left where it was.
int32_t sysReadFileAt(int handle, void* buffer, uint32_t count, int64_t offset);
int32_t sysWriteFileAt(int handle, const void* bytes, uint32_t count, int64_t offset);
// Moves the handle's position; answers the new position (all 64 bits) or -1.
int64_t sysFileSeek(int handle, int64_t offset, int origin);
// False for a handle without a position (a pipe, FIFO or terminal): its
// transfers go in order and ignore their offsets.
bool sysFileCanSeek(int handle);
// The standard library's error number of the last failed file service.
int sysLastError();
bool sysErrorIsAccessDenied(int number);
bool sysErrorIsTooManyFiles(int number);
bool sysErrorIsReadOnlyMedium(int number);
bool sysErrorIsBrokenPipe(int number);
int sysDeleteFile(const char* name);

// Commits the record's writes to disk through a duplicate of its handle
// (byte-range locks of the handle stay held); out of descriptors, closes the
// least recently used file and tries again until an error is pending.
void sysFileCommit(FIO_FILE_T* file);

// ---- Byte-range locks --------------------------------------------------------

// Locks a byte range: 0 when locked. While another process holds it, waits
// the lock delay between attempts (on the platform clock); once the clock in
// whole seconds is past the start plus the lock time-out rounded up to whole
// seconds, records error 4106 and answers -1. Other failures answer -1 at once.
int sysLockRange(int handle, int64_t offset, int64_t length);
int sysUnlockRange(int handle, int64_t offset, int64_t length);
// One attempt each; -1 (EACCES) when another process holds the range.
int sysLockFile(int handle, int64_t offset, int64_t length);
int sysUnlockFile(int handle, int64_t offset, int64_t length);

// ---- Wildcards ---------------------------------------------------------------

// Compiles the one process-wide pattern: "*" any run, "?" any character, "^"
// skipped, "." directly before "*" skipped (so "x.*" matches "x" too), "~"
// makes the next character plain; with the ignore-case flag characters go
// through the runtime's upper-case table. -1 when it does not fit 256 bytes.
int sysWildcardCompile(const char* pattern);
// 1 when the name matches the compiled pattern, else 0; in time bounded by
// the name's length times the pattern's.
int sysWildcardMatch(const char* name);
void sysWildcardCaseSet(uint8_t ignoreCase);   // 1 at start
uint8_t sysWildcardCaseGet();

// ---- Directory searches --------------------------------------------------------

// Starts a search. An empty path, or one ending in ":", "\" or "/", gets
// "*.*" appended; the name of a directory gets "\*.*"; "X:" alone is drive
// X's current directory. 0, or -1 with *search 0 when nothing matches or the
// path is longer than 256 characters. Hidden entries are never delivered.
struct SYS_DIR_T;
int sysDirOpen(const char* path, SYS_DIR_T** search);
// The next entry (the first one after sysDirOpen): 0, the name (at most
// SYS_FIND_NAME_MAX characters) and its kind; -1 at the end.
int sysDirNext(SYS_DIR_T* search, char* name, int* kind);
int sysDirClose(SYS_DIR_T* search);

// ---- Directories and drives ------------------------------------------------------

// Drives are C (the root unless VX_DRIVE_C names a directory) and every
// letter with a setting VX_DRIVE_<letter>. Each drive has a current directory
// of its own, its root at first; changing to a path that names a drive moves
// that drive's current directory too.
int sysGetCurrentDir(char* buffer, int size);   // 0, or -1
int sysSetCurrentDir(const char* path);          // nonzero on success
// Leading blanks of the path are skipped.
int sysChangeDir(const char* path);
int sysMakeDir(const char* path);
int sysRemoveDir(const char* path);
// The current directory of the drive of `drive` (leading blanks skipped,
// first character the letter), or the process's without one.
int sysDriveCurrentDir(char* buffer, int size, const char* drive);
int sysDriveExists(char letter);                 // 0, or -1
// Free bytes of the drive of the path (the current directory's without a
// drive), at most 2147483647; -1 on failure.
int32_t sysDiskFree(const char* path);
// True when the name has none of ":", "/" and "\" (at most 260 characters checked).
bool sysPathIsBareName(const char* name);
int sysIsDeviceName(const char* name);           // always 0

// ---- Files -----------------------------------------------------------------------

// 0 when something matches the name or pattern, else -1.
int sysFileExists(const char* name);
int sysFileExistsAt(const char* name);
// 256 for a read-only file (no write bit) or a missing one, 384 otherwise.
int32_t sysFileModeGet(const char* name);
// With bit 7 (write) the file gets its write bits, without it loses them.
// -1 when the mode was set, 0 when not.
int32_t sysFileModeSet(const char* name, uint8_t permission);
// With bit 7 the file loses its write bits, without it keeps its mode.
// -1 when the mode was set, 0 when not.
int32_t sysFileReadOnlySet(const char* name, uint8_t permission);
// This system keeps no hidden, system or archive bits: nothing changes; -1
// for an existing file, else 0.
int32_t sysFileAttrChange(const char* name, uint8_t permission);
// Makes a new file "<n>.<extension>" in the current directory for the first
// n from 1 that does not exist, and answers its name (size >= 16 plus the
// extension). Any failure other than "exists" ends the search: -1 and "".
int sysTempFileCreate(char* name, int size, const char* extension);

// The file time record: local time of the last write.
struct SYS_FILE_TIME_T {
  int32_t second, minute, hour, day;
  int32_t month;       // 0 = January
  int32_t year;        // the full year before 2100, else years since 1900
  int32_t weekDay;     // 0 = Sunday
  int32_t yearDay;     // 0 = 1 January
};
static_assert(sizeof(SYS_FILE_TIME_T) == 32, "SYS_FILE_TIME_T is eight integers");
int sysFileTimeGet(const char* name, SYS_FILE_TIME_T* time);
// Sets the last-write time (the access time is kept). A year of 1900 or more
// is the full year, a smaller one years since 1900.
int sysFileTimeSet(const char* name, const SYS_FILE_TIME_T* time);
