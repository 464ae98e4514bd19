// File and lock layer: file records found along the directory search list,
// opened with a mode and a share mode, read and written at byte offsets or in
// 128-byte blocks, with a range lock around each transfer when "NT_SHARED" is
// set. When the process runs out of descriptors the least recently used
// unpinned file is closed; its next transfer reopens it transparently.
//
// Operations on a record set an error flag to 0 (success) or 255 (failure);
// the same value goes into fioState.lastResult.
#pragma once
#include <cstdint>

enum : uint32_t {
  FIO_NAME_SIZE = 264,       // record name buffer
  FIO_NAME_MAX = 260,        // names must be shorter than this
  FIO_PART_SIZE = 264,       // each part of a split name
  FIO_DRIVE_MAX = 18,
  FIO_CANDIDATE_SIZE = 261,  // candidate result buffer
  FIO_FOUND_SIZE = 268,
  FIO_BLOCK_SIZE = 128,
  FIO_STAMP_LIMIT = 9000001,
  FIO_UNLINK_WALK_MAX = 10000,
  FIO_READ_RETRY_MS = 10000,
};

enum : uint8_t { FIO_OK = 0, FIO_FAILED = 255 };

// Open modes (the standard library's low-level flag values) and share modes.
enum FIO_MODE : uint32_t {
  FIO_O_RDONLY = 0, FIO_O_WRONLY = 1, FIO_O_RDWR = 2,
  FIO_O_CREAT = 0x100, FIO_O_TRUNC = 0x200, FIO_O_BINARY = 0x8000,
  FIO_O_FILE_ONLY = 0x10000,  // the runtime's own: only a regular file opens, a FIFO never waits
  FIO_DEFAULT_MODE = FIO_O_BINARY | FIO_O_RDWR,
};
enum FIO_SHARE : uint32_t { FIO_DENY_RW = 0x10, FIO_DENY_WRITE = 0x20, FIO_DENY_READ = 0x30, FIO_DENY_NONE = 0x40 };

enum : int { ERR_TOO_MANY_FILES = 7, ERR_FILE_LIST = 80, ERR_FIO_NO_MEMORY = 10 };

// One file; embedded in its owner's structures, which provide the storage.
struct FIO_FILE_T {
  char name[FIO_NAME_SIZE];  // full name as found, "/" turned into "\"
  int32_t handle;            // open handle while stamp != 0
  int32_t stamp;             // 0: no handle open; else the use counter at its last use
  uint8_t pinned;            // non-zero: never closed by the open-file limit
  uint8_t shared;            // "NT_SHARED" was set when the handle was opened
  uint8_t stream;            // the handle cannot seek (a pipe or FIFO): transfers go in order
  FIO_FILE_T* next;          // next record of the open-file list
};
static_assert(sizeof(FIO_FILE_T) == 280, "FIO_FILE_T is 280 bytes on i386");

// A node of the directory search list; the directory ends in ":", "]", "/" or "\".
struct PATH_NODE_T {
  char* directory;
  PATH_NODE_T* next;
};

struct FIO_STATE_T {
  FIO_FILE_T* head;          // open-file list head (null before fioInit); head->next is newest
  int32_t useCounter;
  uint32_t openMode;         // default open mode
  int32_t openModeDepth;
  uint32_t savedOpenMode;
  uint32_t shareMode;        // share mode of the next opens
  uint32_t lastResult;       // 0 or 255
  uint8_t lastOpenWrite;     // the last open asked for read-write
  bool initialised;
};
extern FIO_STATE_T fioState;

// Start-up: once, adds deny-none to the share mode, makes the list head,
// reads MXLOCKDELAY and MXLOCKTIMEOUT, registers the shutdown handlers.
void fioInit();
void fioStart();

void fioInitRecord(FIO_FILE_T* f, const char* name);
uint32_t fioOpen(FIO_FILE_T* f, const char* name, uint8_t* err);
// Opens the first candidate of the name that opens (see the search list);
// a read-write open of a read-only file falls back to read-only.
uint32_t fioOpenMode(FIO_FILE_T* f, const char* name, uint8_t* err, uint32_t mode);
// Truncates an existing file, else creates it.
uint32_t fioCreate(FIO_FILE_T* f, const char* name, uint8_t* err);
uint32_t fioClose(FIO_FILE_T* f, uint8_t* err);
uint32_t fioCloseHandle(FIO_FILE_T* f);
void fioCloseAll(bool all);
// Closes the unpinned record used least recently; error 7 when there is none.
void fioCloseOldest();
void fioSetPinned(FIO_FILE_T* f, uint8_t flag);
void fioPushOpenMode(uint32_t mode);
void fioPopOpenMode();
void fioCommit(FIO_FILE_T* f);
void fioFreeList();

// Transfers: the record is reopened first when the open-file limit closed it.
// They succeed only when the full count moved; they return the bytes read.
int32_t fioReadBlocks(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, uint32_t block);
int32_t fioWriteBlocks(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, uint32_t block);
int32_t fioReadBlocks2(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, uint32_t block);
int32_t fioWriteBlocks2(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, uint32_t block);
int32_t fioReadAt(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, int64_t offset);
int32_t fioWriteAt(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, int64_t offset);
int32_t fioReadAtUnlocked(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, int64_t offset);
int32_t fioWriteAtUnlocked(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, int64_t offset);
// Writes count bytes at the end the file has at this moment, in front of a
// final byte `endChar` (none when outside 0..255), so that appenders in
// several processes never write over each other: the end is read again under
// a lock of the range it writes, and a moved end is taken anew. *at is where
// the bytes went. Error 4106 when the lock times out (nothing written).
int32_t fioAppend(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, int32_t endChar, int64_t* at);
// The size of the record's file (reopening it when needed), -1 on failure.
int64_t fioFileSize(FIO_FILE_T* f);
// Counts every write of this process through the file layer: a copy of a
// file's bytes taken at one count is current while the count stays.
uint32_t fioWriteCount();
// Counts every open (a truncating one among them), close and delete of this
// process through the file layer: with fioWriteCount, a copy of a file's
// bytes taken at both counts is current while neither moves.
uint32_t fioOpenCount();
// Moves the open count: another program has run, and files may have changed
// under this process's open records.
void fioNoteOutsideChange();

// Deletes the first candidate of the name.
void fioDelete(const char* name, uint8_t* err);
// The full name under which the name opens along the search list, or null.
const char* fioFindFile(const char* name);

// Name preparation of every open: clears the record, removes a device colon
// ("PRN:" -> "PRN", "C:" stays), checks the name, stores it with "\" and
// copies that form back into `name`. False for a bad name.
bool fioPrepareName(FIO_FILE_T* f, char* name);
bool fioValidName(const char* name);

// The share mode of the next opens (the database layer switches it around
// exclusive opens). Lock timing and high data integrity are the locale
// format settings (mxlocale.h); the pinning of exclusive files, which also
// allows share modes at all, is a settings option (mxini.h).
void fioSetShareMode(uint32_t share);

// Directory search list and candidate names.
int pathSetSearchList(const char* text);   // 0, or -1 when memory runs out
PATH_NODE_T* pathGetSearchList();
void pathSetSearchListHead(PATH_NODE_T* list);
void pathFreeSearchList();
void pathShutdown();
// With a name starts an iteration and answers its first candidate; with null
// the next one; null when there is none. The buffer is reused by the next call.
const char* pathNextCandidate(const char* name);

// Name helpers; each part buffer holds FIO_PART_SIZE bytes.
void pathSplit(const char* name, char* drive, char* dir, char* base, char* ext);
void pathStripExtension(char* name);
void pathSetExtension(const char* source, char* dest, const char* ext);
void pathGetFileName(char* name);
void pathGetDirectory(char* name);
void pathInDirectory(char* name, const char* dir);
