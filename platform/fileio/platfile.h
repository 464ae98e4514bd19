// Platform file layer: the one place where the runtime's Windows-style file
// names, share modes and byte-range locks meet the operating system.
//
// Names: "\" becomes "/"; a leading drive letter "X:" maps to the directory
// named by the environment setting "VX_DRIVE_X" ("C:" defaults to the root;
// any other drive without a setting does not exist); a name that does not
// exist as written is resolved component by component without regard to case.
//
// Share modes are kept between processes (and between descriptors of one
// process) with open-file-description locks on a reserved byte range far past
// any data: every open holds shared locks there that announce its access and
// what it denies others, then checks that no other open conflicts. A conflict
// fails the open with EACCES. Byte-range locks of data are open-file-
// description locks too, so closing another descriptor of the same file never
// drops them. Files are created with mode 0666; the umask applies.
//
// Every function answers -1 on failure with errno set (EACCES for a share or
// lock conflict, EMFILE when the process is out of descriptors).
#pragma once
#include <cstddef>
#include <cstdint>

enum PLAT_OPEN_FLAGS : uint32_t {
  PLAT_READ = 1,        // read access
  PLAT_WRITE = 2,       // write access
  PLAT_CREATE = 4,      // create a missing file
  PLAT_TRUNCATE = 8,    // empty an existing file
  PLAT_EXCLUSIVE = 16,  // with PLAT_CREATE: fail when the file exists
  PLAT_NOWAIT = 32,     // a FIFO without a process at its other end does not wait for one
  PLAT_FILE_ONLY = 64,  // only a regular file opens (ENODEV otherwise); implies PLAT_NOWAIT
  PLAT_APPEND = 128,    // every write goes to the end of the file at that moment
};

// What other opens of the same file may do while this one is open.
enum PLAT_SHARE : uint32_t {
  PLAT_SHARE_NONE = 0,
  PLAT_SHARE_READ = 1,
  PLAT_SHARE_WRITE = 2,
  PLAT_SHARE_ALL = 3,
};

enum PLAT_ORIGIN : int { PLAT_SEEK_SET = 0, PLAT_SEEK_CUR = 1, PLAT_SEEK_END = 2 };

enum PLAT_KIND : int { PLAT_KIND_NONE = 0, PLAT_KIND_FILE = 1, PLAT_KIND_DIR = 2 };

enum : uint32_t { PLAT_PATH_MAX = 4096 };

// Maps a Windows-style name to the host name (see above). 0, or -1 with errno
// ENOENT (unknown drive) or ENAMETOOLONG.
int platMapName(const char* name, char* out, size_t size);

// A FIFO opens in one direction: for writing when the open asks for write
// access only, else for reading (a reader that held the writing end as well
// would never see the end of its input). It waits for the other end unless
// PLAT_NOWAIT is given: then a writer without a reader fails (ENXIO) and a
// reader without a writer reads an empty input.
int platOpenFile(const char* name, uint32_t flags, uint32_t share);
int platCloseFile(int fd);
int32_t platReadFile(int fd, void* buffer, uint32_t count);
int32_t platWriteFile(int fd, const void* bytes, uint32_t count);
int64_t platSeekFile(int fd, int64_t offset, int origin);
// Transfers at a byte offset without moving the descriptor's position; like
// the two above, they go on after short transfers and stop at the end of file.
// On a descriptor that cannot seek (a pipe, FIFO or terminal) the offset is
// ignored: a read answers what one read gives (waiting only for the first
// bytes), a write goes on in order. A write to a pipe without a reader fails
// with EPIPE instead of ending the process.
int32_t platReadFileAt(int fd, void* buffer, uint32_t count, int64_t offset);
int32_t platWriteFileAt(int fd, const void* bytes, uint32_t count, int64_t offset);
// False for a descriptor that has no position (a pipe, FIFO or terminal).
bool platCanSeek(int fd);
int64_t platFileSize(int fd);
// Writes the file's data to the medium through a duplicate descriptor (EMFILE
// when the process has none left).
int platCommitFile(int fd);

// Exclusive lock of [offset, offset + length) for a descriptor open for
// writing, shared for one open read-only. Never waits: EACCES when another
// open holds a conflicting lock.
int platLockRange(int fd, int64_t offset, int64_t length);
int platUnlockRange(int fd, int64_t offset, int64_t length);

int platDeleteFile(const char* name);
// Creates a directory (mode 0777, the umask applies); an existing directory
// answers -1 with EEXIST.
int platMakeDir(const char* name);
// Puts `from` in the place of `to` in one step (rename over an existing
// file): at every moment `to` names the old or the new file.
int platRenameFile(const char* from, const char* to);
// Called before every platRenameFile; tests use it to stop the process at a
// chosen replacement step. Null by default.
extern void (*platRenameHook)(const char* from, const char* to);
// Renames without ever replacing: the last component of `to` is taken as
// written (its directory is found as usual), so a change of case alone
// renames. EEXIST when another entry holds the new name in any case.
int platRenameNoReplace(const char* from, const char* to);
int platFileKind(const char* name);   // PLAT_KIND_*
bool platIsWritable(const char* name);
bool platIsReadable(const char* name);
// Sets a file's attributes to normal: a read-only file gets its write bits
// back (the owner's, and those the umask allows). 0, or -1 with errno (EPERM
// for a file of another user).
int platSetNormalAttributes(const char* name);

// Length of the directory part of a Windows name or pattern: through its last
// "\" or "/", else through the ":" of a leading drive letter; 0 for none. The
// rest is the name part.
size_t platPatternDirLength(const char* pattern);
// Whether a name matches a name part of "*" and "?" ("*.*" and "*" match
// every name, "x.*" also "x"), with or without regard to case. An empty or
// blank pattern matches nothing.
bool platMatchName(const char* pattern, const char* name, bool ignoreCase);

// Directory search over a Windows pattern "dir\name" whose name part may hold
// "*" and "?" (platMatchName without regard to case). An empty or blank name
// part finds nothing: a caller that wants every entry asks for "*.*".
// Hidden entries (names starting with ".") are skipped.
struct PLAT_DIR_T;
PLAT_DIR_T* platFindOpen(const char* pattern);   // null (errno) when the directory is missing
// Next matching entry: 1 and the name (at most size - 1 bytes) and whether it
// is a directory, 0 at the end.
int platFindNext(PLAT_DIR_T* dir, char* name, size_t size, bool* isDir);
void platFindClose(PLAT_DIR_T* dir);

int platGetCurrentDir(char* buffer, size_t size);
int platSetCurrentDir(const char* name);
