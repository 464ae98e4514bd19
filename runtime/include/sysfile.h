// Operating-system file services of the runtime: opening with the standard
// library's open and share modes, positioning, range locks with their wait,
// committing, and the directory search. Names are the runtime's own
// (Windows-style); the platform layer maps them once.
#pragma once
#include <cstdint>

struct FIO_FILE_T;

// Open modes: the standard library's low-level flag values.
enum SYS_OPEN_MODE : uint32_t {
  SYS_O_RDONLY = 0, SYS_O_WRONLY = 1, SYS_O_RDWR = 2, SYS_O_ACCESS = 3,
  SYS_O_APPEND = 0x8, SYS_O_CREAT = 0x100, SYS_O_TRUNC = 0x200, SYS_O_EXCL = 0x400,
  SYS_O_TEXT = 0x4000, SYS_O_BINARY = 0x8000,
};
// Share modes.
enum SYS_SHARE_MODE : uint32_t {
  SYS_SH_DENYRW = 0x10, SYS_SH_DENYWR = 0x20, SYS_SH_DENYRD = 0x30, SYS_SH_DENYNO = 0x40,
};
enum SYS_SEEK_ORIGIN : int { SYS_SEEK_SET = 0, SYS_SEEK_CUR = 1, SYS_SEEK_END = 2 };
enum SYS_FIND_TYPE : int { SYS_FIND_FILE = 1, SYS_FIND_DIR = 2 };
enum : uint32_t { SYS_NAME_CHECK_MAX = 260, SYS_CURRENT_DIR_MAX = 1024, SYS_FIND_NAME_MAX = 260 };
enum : int { ERR_LOCK_TIMEOUT = 4106, ERR_EXCLUSIVE_ACCESS = 4177 };

// Opens a file (created with permission read-write for everyone, less the
// umask). Returns the handle, or -1 with sysLastError set. Deny-read-write
// with a mode other than binary read-write fails at once (access denied).
// Access denied under deny-read-write, or for a read-only open of an existing
// file, records error 4177 with the name as extra text.
int sysOpenFile(const char* name, uint32_t mode, uint32_t share);
int sysCloseFile(int handle);
int32_t sysReadFile(int handle, void* buffer, uint32_t count);
int32_t sysWriteFile(int handle, const void* bytes, uint32_t count);
// Transfers at a byte offset; the handle's position is left where it was.
int32_t sysReadFileAt(int handle, void* buffer, uint32_t count, int64_t offset);
int32_t sysWriteFileAt(int handle, const void* bytes, uint32_t count, int64_t offset);
// Moves the handle's position; answers the new position or -1.
int64_t sysFileSeek(int handle, int64_t offset, int origin);
// The standard library's error number of the last failed file service.
int sysLastError();
bool sysErrorIsAccessDenied(int number);
bool sysErrorIsTooManyFiles(int number);
bool sysErrorIsReadOnlyMedium(int number);
bool sysErrorIsBrokenPipe(int number);

// Commits the record's writes to disk; out of descriptors, closes the least
// recently used file and tries again until an error is pending.
void sysCommitFile(FIO_FILE_T* file);

// Locks a byte range: 0 when locked. While another process holds it, waits
// the lock delay between attempts; past the lock time-out (rounded up to whole
// seconds) records error 4106 and answers -1. Other failures answer -1 at once.
int sysLockRange(int handle, int64_t offset, int64_t length);
int sysUnlockRange(int handle, int64_t offset, int64_t length);

// Directory search. An empty pattern, one ending in ":", "\" or "/", or the
// name of a directory gets "*.*" appended (with a "\" for a directory).
struct SYS_FIND_T;
int sysFindFirst(const char* pattern, SYS_FIND_T** search);   // 0, or -1 when nothing matches
// The next entry (the first one after sysFindFirst): 0, the name and its type; -1 at the end.
int sysFindNext(SYS_FIND_T* search, char* name, int* type);
int sysFindClose(SYS_FIND_T* search);

int sysGetCurrentDir(char* buffer, int size);
int sysSetCurrentDir(const char* path);
// True when the name has none of ":", "/" and "\" (at most 260 characters checked).
bool sysIsPlainName(const char* name);
int sysDeleteFile(const char* name);
