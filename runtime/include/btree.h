// B-tree index engine of the native database engine. Every index of a native
// table is a B-tree in a file of its own ("root.k" + index number) made of
// 1024-byte blocks; block 0 is the root node and holds the file header. Entries
// are fixed size: the key bytes, then a 3-byte little-endian number (the record
// number in leaves, the child block elsewhere). Keys are unique; a non-leaf
// entry's key is the highest key of its child. Levels run from 1 (the root) to
// the leaf level; their number is fixed when the file is created.
//
// Failures post an error number (mxerror.h) with a context text and are also
// answered as the result; 0 means success.
#pragma once
#include <cstdint>

#include "fileio.h"

// ---- Sizes and layout of an index file ----------------------------------
enum : int {
  IS_BLOCK_SIZE = 1024,
  IS_NODE_HEADER = 4,          // free bytes (u16), entry count (u8), change counter (u8)
  IS_NODE_CAPACITY = 1020,     // entry bytes of a node other than block 0
  IS_ROOT_CAPACITY = 1004,     // entry bytes of block 0 (the header follows them)
  IS_NUMBER_SIZE = 3,          // record or block number of an entry
  IS_MAX_LEVELS = 16,          // levels a handle can follow
  IS_MAX_CREATE_LEVELS = 15,   // levels a new file may get
  IS_MAX_KEY = 256,            // longest key
  IS_KEY_BUFFER = 288,         // key buffer of the table operations
  IS_MAX_SEGMENTS = 16,
  IS_MAX_INDEXES = 16,
  IS_SPLIT_MARK = 0xFFFF,      // free-bytes value of block 0 while a split runs
  IS_SPLIT_TRIES = 512,        // reads of a marked block 0 before giving up
  IS_SPLIT_SLEEP_EVERY = 16,   // a pause before every sixteenth try
  IS_SPLIT_SLEEP_MS = 1000,
  IS_NO_BLOCK = -1,
};
// Header fields of block 0.
enum : int {
  IS_HDR_BLOCK_COUNT = 1008,   // u32
  IS_HDR_ZERO = 1012,          // u32
  IS_HDR_NEXT_BLOCK = 1016,    // u32
  IS_HDR_KEY_LENGTH = 1020,    // u16
  IS_HDR_LEVELS = 1022,        // u16
};

// Operations and find modes of isam.
enum IS_OPERATION : int {
  IS_OP_INSERT = 0,
  IS_OP_DELETE = 1,
  IS_OP_FIND = 3,              // from the root
  IS_OP_FIND_NEXT = 5,         // continuing from the cached leaf position when the mode matches
};
enum IS_MODE : int {
  IS_LESS = 0,
  IS_LESS_EQUAL = 1,
  IS_EQUAL = 2,
  IS_GREATER_EQUAL = 3,
  IS_GREATER = 4,
  IS_NO_MODE = 5,              // continuation state: nothing cached
};
// Status of the last isam call (isWork.status).
enum IS_STATUS : int {
  IS_FOUND = 0,
  IS_BEFORE_FIRST = 1,
  IS_AFTER_LAST = 2,
  IS_ROOT_FULL = 4,
  IS_NOT_EQUAL = 5,
  IS_DUPLICATE = 6,
  IS_OTHER_RECORD = 7,         // a delete found the key held by another record
};

// Error numbers of the index engine.
enum IS_ERROR : int {
  IS_ERR_READ = 20,            // read failure or the split wait timed out
  IS_ERR_WRITE = 21,
  IS_ERR_DAMAGED = 22,         // an entry beyond its block, no levels, bad counts
  IS_ERR_ROOT_FULL = 23,
  IS_ERR_NOT_FOUND = 25,
  IS_ERR_CLOSE = 26,
  IS_ERR_DUPLICATE = 28,
  IS_ERR_NOTHING_BEFORE = 41,
  IS_ERR_NOTHING_AFTER = 42,
  IS_ERR_CANT_OPEN = 43,       // the index file cannot be created or read
  IS_ERR_NO_SEGMENTS = 79,
  IS_ERR_MEMORY = 10,
  IS_ERR_NOT_OPEN = 4262,
  IS_ERR_BAD_ARGUMENT = 4099,
};

// ---- Block I/O ------------------------------------------------------------
// The index engine reaches its files through this table only. The file
// layer's body (isFileIo, in use by default) finds names along the directory
// search list without regard to case, takes part in the open-file limit and
// locks each transfer under "NT_SHARED"; the POSIX body opens the name as
// given.
struct IS_IO_T {
  char name[260];              // the name as opened; error text and root of names
  int32_t handle;              // -1 when closed; else the descriptor open at the last open
  FIO_FILE_T fio;              // the file layer's record (isFileIo); must not move while open
};
struct IS_IO_OPS_T {
  // Opens for reading and writing; `create` empties or creates the file.
  bool (*open)(IS_IO_T* io, const char* name, bool create);
  bool (*close)(IS_IO_T* io);
  // Whole transfers only: false when fewer bytes came or went.
  bool (*readAt)(IS_IO_T* io, void* buffer, uint32_t length, int64_t offset);
  bool (*writeAt)(IS_IO_T* io, const void* buffer, uint32_t length, int64_t offset);
  // Byte-range lock between processes; false when it is held elsewhere.
  bool (*lockRange)(IS_IO_T* io, int64_t offset, uint32_t length);
  bool (*unlockRange)(IS_IO_T* io, int64_t offset, uint32_t length);
  // Commits the file's writes when the commit-after-write setting is on.
  void (*commit)(IS_IO_T* io);
};
// ---- Held writes ------------------------------------------------------------
// While writes are held (a transaction over files no other process shares),
// the engine's transfers of its data, text and index files go through
// these: a write changes a 4096-byte page kept in memory, a read takes the
// held pages over the file's bytes, and the size counts the held bytes.
// Nothing reaches the file until the release, which writes every held page
// of every file (clipped to the file's end, adjacent pages in one transfer).
// When nothing is held, or the file is shared, they are the file layer's
// own transfers.
void isHoldWrites();
bool isWritesHeld();
// Writes the held pages of every file (each transfer commits as the file
// layer's writes do) and stops holding; false when a write
// failed (the pages of that file are dropped all the same).
bool isReleaseWrites();
// Writes the held pages of one file (before it is closed); false on a
// failed write. The read cache's pages go too (a close leaves none current),
// so that a program done with its tables holds no memory for them.
bool isReleaseFile(FIO_FILE_T* f);
int32_t isHeldReadAt(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, int64_t offset);
int32_t isHeldWriteAt(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, int64_t offset);
int64_t isHeldFileSize(FIO_FILE_T* f);
// ---- Read cache -------------------------------------------------------------
// Reads and writes of the engine's files that go to the file (nothing held)
// go through these: while isEnv.sharedUse answers false and the file was not
// opened with "NT_SHARED", a read is served from 4096-byte pages kept in
// memory (up to 64 MB over all files; a file read in order is read 64 KB at a
// time), and a write goes to the file and into the pages it falls in. The
// pages stay current while the file layer's write and open counts move by
// these writes only; any other write, open, close or delete of the process
// drops them all, as does sharedUse answering true. A file open through two
// records (under one name or two) has one set of pages.
int32_t isCachedReadAt(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, int64_t offset);
int32_t isCachedWriteAt(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, int64_t offset);
void isDropCache();
// The pages the read cache holds at the moment.
uint32_t isCachedPages();

extern const IS_IO_OPS_T isPosixIo;
extern const IS_IO_OPS_T isFileIo;
// The table in use (isFileIo unless replaced).
extern const IS_IO_OPS_T* isIo;

// ---- Settings the engine takes from the runtime ---------------------------
struct IS_ENV_T {
  bool multiUser;              // the multi-user locking option
  int32_t transactionCount;    // nesting of the runtime's transaction
  bool commitWrites;           // commit after every write (POSIX body; the file layer follows its own setting)
  void (*sleepMs)(uint32_t ms);       // pause of the split wait
  int64_t (*freeMemory)();            // bytes of memory still free
  // True while other processes may change the engine's files (the
  // multi-user option); null counts as true, so nothing is cached.
  bool (*sharedUse)();
};
extern IS_ENV_T isEnv;

// ---- Index definition and keys --------------------------------------------
enum IS_SEGMENT_TYPE : uint8_t {
  IS_SEG_ASCII = 0,
  IS_SEG_NUMERIC = 1,
  IS_SEG_DATE = 2,
  IS_SEG_OVERLAP = 3,
  IS_SEG_TEXT = 5,
  IS_SEG_BINARY = 6,
  IS_SEG_RECORD_NUMBER = 255,  // field 0
};
enum : uint8_t { IS_SEG_DESCENDING = 1, IS_SEG_IGNORE_CASE = 2 };

struct IS_SEGMENT_T {
  uint16_t offset;             // first byte in the record, from 0
  uint16_t length;             // bytes of the segment (3 for the record number)
  uint8_t type;                // IS_SEGMENT_TYPE
  uint8_t flags;               // IS_SEG_DESCENDING, IS_SEG_IGNORE_CASE
};
struct IS_INDEX_DEF_T {
  uint8_t segmentCount;        // 0: the index is not defined
  uint8_t indexType;           // 1: kept up to date by the rebuild only
  IS_SEGMENT_T segments[IS_MAX_SEGMENTS];
  const uint8_t* collate;      // 256 collating weights; null: the byte itself
  const uint8_t* upper;        // 256-byte upper-case table; null: A to Z only
};

// Key length of a definition (sum of its segment lengths), 0 when it has none.
int isKeyLength(const IS_INDEX_DEF_T* def);
// Builds the key of `record` (recordLength bytes, current record number
// `recordNumber`) into key (IS_KEY_BUFFER bytes). Answers the key length, or 0
// after error 79 for an index without usable segments.
int isBuildKey(const IS_INDEX_DEF_T* def, const uint8_t* record, uint32_t recordLength,
               uint32_t recordNumber, uint8_t* key);

// ---- Open index files ---------------------------------------------------
struct IS_LEVEL_T {
  int32_t block;               // block held in buffer, IS_NO_BLOCK for none
  uint8_t* buffer;             // 1024 bytes; level 1 holds block 0 and the header
  int16_t position;            // entry followed at this level, from 1
};
struct IS_FILE_T {
  IS_IO_T file;
  int32_t fileNumber;          // table's file number for error texts, 0 unknown
  int16_t bufferCount;         // levels whose block stays cached
  IS_LEVEL_T levels[IS_MAX_LEVELS + 1];  // 1 to 16 used
  // Continuation: the find mode whose leaf position is cached (IS_NO_MODE for
  // none), the leaf block, position and its change counter then.
  int16_t contMode;
  int32_t contBlock;
  int16_t contPosition;
  uint8_t contChange;
  int16_t levelCount;          // from block 0, 0 until known
  int16_t keyLength;
  bool bigEndian;
  // Bulk build (index rebuild): entry size, level count, the build block
  // and the block it fills, the first block of every level (entry L + 1:
  // the block after the leaves), the level being filled, the entries of the
  // block being filled and written to the level so far, the fill limit.
  int16_t bulkEntrySize, bulkLevels;
  uint8_t* bulkBuffer;
  int32_t bulkBlock;
  int32_t bulkLevelStart[IS_MAX_LEVELS + 2];
  int16_t bulkPerBlock;
  int16_t bulkLevel;
  uint32_t bulkEntries;
};

// Creates an empty index file for keys of keyLength bytes sized for
// maxRecords records. Answers the number of levels, or -1 after error 43
// (or 26 when the close fails).
int isamcreate(const char* name, int keyLength, uint32_t maxRecords);
// The number of levels isamcreate gives.
int isLevelsFor(int keyLength, uint32_t maxRecords);
// Opens an index file into a zeroed handle, keeping up to bufferCount levels
// cached (below 2: the header is read by the first isam). Errors 43, 22, 10.
int isopen(IS_FILE_T* handle, const char* name, int bufferCount);
// Changes the number of cached levels; cached blocks are forgotten.
int isSetBuffers(IS_FILE_T* handle, int bufferCount);
// Frees the buffers and closes the file (error 26).
int isClose(IS_FILE_T* handle);
// Opens index `index` of the table whose files have the root `root`
// ("root.k" + index): the buffer count is `wanted` limited by free memory.
// On failure the handle is closed and freed. *out receives a new handle.
int isOpenIndex(IS_FILE_T** out, const char* root, int index, int wanted);
// Closes and frees a handle from isOpenIndex; null is allowed.
int isFreeIndex(IS_FILE_T** handle);

// ---- isam -----------------------------------------------------------------
// Insert (key, *number), delete the equal key, or find by `mode`. Finds copy
// the found key into `key` (key-length bytes) and the found number into
// *number. A delete with *number above 0 removes only that record's entry:
// an equal key held by another record stays, with 25 and the status
// IS_OTHER_RECORD. Errors: 25 no equal key, 41 nothing before, 42 nothing after,
// 28 duplicate (text: the index file's name), 23 root full, 20, 21, 22, 43.
int isam(IS_FILE_T* handle, uint8_t* key, int32_t* number, int operation, int mode);

// Working state of the isam call in progress (one at a time per process).
struct IS_WORK_T {
  IS_FILE_T* handle;
  uint8_t* key;
  int32_t number;
  int operation, mode;
  int entrySize;
  int level;                   // current level
  int32_t block;               // current block
  int nodeOffset;              // entry being compared
  int compare;                 // 0 entry below the key, 2 equal, 4 above
  int position;                // position found
  int status;                  // IS_STATUS
  int leafLevel;
  int insertPosition;          // where an insert puts its entry in the leaf
  bool splitMarked;            // a split marker is up in block 0
  uint8_t keybuf[IS_KEY_BUFFER];
};
extern IS_WORK_T isWork;

// Writes a block (change counter + 1), converting the u16 at 0 for the file's
// byte order. Error 21.
int isout(IS_FILE_T* handle, uint8_t* buffer, int32_t block);

// ---- Bulk build ------------------------------------------------------------
// A rebuild fills a freshly created, empty index file in three steps: the keys
// go unsorted into leaf blocks laid out in advance (isBulkBegin, isBulkAdd,
// isBulkFlush), the leaf entries are sorted in place (isBulkSortLeaves), and
// the upper levels are written bottom-up with block 0 as the root
// (isBulkBuild). No node is ever split.
enum : int {
  IS_ERR_PLAN = 4258,          // the root cannot hold the level below, or more keys than planned
  IS_ERR_BULK_WRITE = 4117,    // a block of the build cannot be written
  IS_ERR_BULK_READ = 4116,     // a block of the build cannot be read back
  IS_BULK_FILL_PERCENT = 80,
};
// Entries per block of a bulk build: (1020 div entry size) x 80 div 100, at least 1.
int isBulkFill(int keyLength);
// Plans the levels for up to `records` keys (levels and key length from
// block 0), sizes the file and starts filling the first leaf block.
int isBulkBegin(IS_FILE_T* h, uint32_t records);
// Appends (key, number) to the leaf level. 4258 past the planned leaves.
int isBulkAdd(IS_FILE_T* h, const uint8_t* key, uint32_t number);
// Writes the block being filled.
int isBulkFlush(IS_FILE_T* h);
// The leaf blocks of the plan: first block and count.
int32_t isBulkLeafStart(const IS_FILE_T* h);
int32_t isBulkLeafBlocks(const IS_FILE_T* h);
// Called for two equal keys met in the leaf level (the record numbers of the
// entry kept and of the one left out); a nonzero answer stops the build
// with the error then pending.
typedef int (*IS_DUPLICATE_FN)(void* context, uint32_t kept, uint32_t dropped);
// Writes the upper levels from the sorted leaves. An entry whose key equals
// the one before it is left out of its leaf, so keys stay unique, and
// reported; *duplicates counts them. Block 0 then gets the header words.
// Frees the build block.
int isBulkBuild(IS_FILE_T* h, IS_DUPLICATE_FN onDuplicate, void* context, uint32_t* duplicates);
// Sorts the leaf entries of a bulk build in ascending order of all their
// bytes, through a cache of `pages` blocks (runs of that size sorted in
// memory, then merged through `scratch`, a file name for the merge, when the
// leaves do not fit). `step` (may be null) gets the percentage done; a
// nonzero answer stops the sort with the error it posted.
typedef int (*IS_SORT_STEP_FN)(void* context, int32_t percent);
int isBulkSortLeaves(IS_FILE_T* h, uint32_t pages, const char* scratch, IS_SORT_STEP_FN step, void* context);

// Clears a split marker that a stopped process left in block 0 of the index
// file `name` (its free bytes are computed again from its entries). Answers
// 1 when a marker was cleared, 0 when there was none, -1 after an error.
int isClearSplitMark(const char* name);

// The multi-user split markers around a split of the current isam call.
int isStartSplit();
int isEndSplit();
