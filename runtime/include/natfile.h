// Native data files and the record store of the built-in engine.
//
// A table is a family of files sharing one root name: root + ".dat" (header,
// then the record area), ".vld" (compressed records), ".k" + n (index n),
// ".tag" (field names), ".hdr" (header copy while the integrity flag is set)
// and ".BAD" (rebuild findings). Every companion name is built from the root
// by natCompanionName; the file layer resolves names without regard to case.
//
// The store keeps the open table's control block (DM_FILE_T), converts the
// header between the file's layout and byte order and the machine's, numbers,
// reads, writes and removes records (with the deleted-record chain), packs
// NUMBER values into fields and takes the byte-range locks of the multi-user
// protocol. Every operation returns at once while an error is pending and
// answers whether an error is pending afterwards; errors are posted through
// the database interface's pending error (apiPostError).
#pragma once
#include <cstddef>
#include <cstdint>

#include "fileio.h"
#include "number.h"

// ---- Sizes and limits -------------------------------------------------------
enum : uint32_t {
  NAT_HEADER_SIZE = 2776,        // current-format header
  NAT_BLOCK_SIZE = 512,
  NAT_HEADER_BLOCKS = 6,         // blocks of the current-format header
  NAT_COUNTERS_SIZE = 20,        // bytes 0..19, read and written on their own
  NAT_COUNTERS_CHECKED = 16,     // bytes covered by the counters checksum
  NAT_MAX_FIELDS = 255,
  NAT_MAX_INDEXES = 16,
  NAT_MAX_SEGMENTS = 16,
  NAT_MAX_KEY_LENGTH = 256,
  NAT_RECNUM_KEY_LENGTH = 3,     // a record-number segment
  NAT_MAX_RECORD_LENGTH = 32767,
  NAT_MAX_RECORDS = 16711679,
  NAT_TABLE_NAME_MAX = 15,       // root name in the header, field names
  NAT_FIELD_NAME_SIZE = 16,      // bytes per name in fieldNames
  NAT_INDEX_DESC_SIZE = 34,
  NAT_FIELD_DESC_SIZE = 8,
  NAT_OLD_BASE_SIZE = 196,       // old format: 196 + 8 x field count
  NAT_OLD_MAX_INDEXES = 10,
  NAT_OLD_INDEX_DESC_SIZE = 8,
  NAT_OLD_MAX_SEGMENTS = 6,      // segments an old-format index keeps when written
  NAT_SLOT_SIZE = 4,             // record slot of a compressed table
  NAT_CHAIN_LINK_SIZE = 3,       // chain link in a deleted uncompressed record
  NAT_EMPTY_FROM = 3,            // a record is empty when bytes from here on are zero
  NAT_PATH_SIZE = FIO_NAME_SIZE,
  NAT_HUFFMAN_SIZE = 2304,
  NAT_HUFFMAN_ITEM_SIZE = 2306,
  NAT_FIND_LAST = 16777215,      // highest number a 3-byte record number holds
  NAT_RECORD_COUNT_LIMIT = 2147483647,
};

// ---- Header offsets (current format) ----------------------------------------
enum NAT_HEADER_OFFSET : uint32_t {
  HDR_HIGHEST = 0,          // u32 highest record number ever used
  HDR_CHAIN = 4,            // u32 first record of the deleted-record chain
  HDR_USED = 8,             // u32 records in use
  HDR_MAX_RECORDS = 12,     // u32 maximum number of records
  HDR_COUNTERS_CRC = 16,    // u16 CRC of bytes 0..15 as stored
  HDR_REVISION = 28,        // u8 30 or 40
  HDR_VERSION = 29,         // u8 0, 30, 31 or 40
  HDR_PRESERVED_30 = 30,
  HDR_COMPRESSION = 31,     // u8 0..3
  HDR_HUFFMAN_ITEM = 44,    // u32 .vld offset of the file's own table
  HDR_TRANSACTION = 52,     // u8 transaction type
  HDR_INTEGRITY = 64,       // u8 'i' or 0
  HDR_PRESERVED_67 = 67,
  HDR_PRESERVED_68 = 68,
  HDR_DBEFLAG = 69,         // u8 0 for LOCAL_DBMS
  HDR_ATTR_138 = 70,        // i16
  HDR_ATTR_137 = 72,        // i16
  HDR_CRC = 76,             // u16 header checksum
  HDR_PRESERVED_78 = 78,    // u16
  HDR_ATTR_139 = 148,       // i32
  HDR_PER_BLOCK = 152,      // u16 records per 512-byte block
  HDR_RECORD_LENGTH = 154,  // u16
  HDR_MODE = 160,           // u8 file mode bits
  HDR_ALIAS = 161,          // u8
  HDR_BLOCKS = 163,         // u8 header size in 512-byte blocks
  HDR_REUSE = 164,          // u8 reuse deleted records
  HDR_FIELD_COUNT = 165,    // u8 1..255
  HDR_LOCK_TYPE = 168,      // u8 nonzero: multi-user file
  HDR_BYTE_ORDER = 173,     // u8 1: little-endian
  HDR_PRESERVED_174 = 174,  // u16
  HDR_INDEXES = 176,        // 16 x 34 bytes
  HDR_ROOT_NAME = 720,      // 16 bytes
  HDR_FIELDS = 736,         // 8 bytes per field
};

enum : uint8_t {
  NAT_VERSION_OLD = 0, NAT_VERSION_30 = 30, NAT_VERSION_31 = 31, NAT_VERSION_40 = 40,
  NAT_REVISION_30 = 30, NAT_REVISION_40 = 40,
  NAT_INTEGRITY_ON = 'i',
  NAT_LITTLE_ENDIAN = 1,
  NAT_LOCAL_DBMS = 0,
};

// Field types (descriptor byte 4).
enum NAT_FIELD_TYPE : uint8_t {
  NAT_ASCII = 0, NAT_NUMERIC = 1, NAT_DATE = 2, NAT_OVERLAP = 3, NAT_TEXT = 5, NAT_BINARY = 6,
};

// File mode bits (header byte 160).
enum NAT_MODE : uint8_t {
  NAT_MODE_NO_REREAD = 1, NAT_MODE_NO_LOCKS = 2, NAT_MODE_NO_CHANGE = 8, NAT_MODE_NO_DELETE = 16,
  NAT_MODE_NO_FIND = 32, NAT_MODE_NO_NEW = 64,
  NAT_MODE_READ_ONLY = NAT_MODE_NO_REREAD | NAT_MODE_NO_LOCKS | NAT_MODE_NO_CHANGE |
                       NAT_MODE_NO_DELETE | NAT_MODE_NO_NEW,
};

// Index descriptor bits.
enum : uint8_t {
  NAT_INDEX_SEGMENT_MASK = 0x3F, NAT_INDEX_TYPE_BIT = 0x80,
  NAT_SEGMENT_DESCENDING = 1, NAT_SEGMENT_IGNORE_CASE = 2,
};

// Record status answered by dmRecordStatus.
enum NAT_RECORD_STATUS : int {
  NAT_STATUS_NONE = 0, NAT_STATUS_EMPTY = 1, NAT_STATUS_SAVED_COPY = 2,
  NAT_STATUS_CHANGED = 3, NAT_STATUS_UNCHANGED = 4,
};

// Kinds reported to the undo hook.
enum NAT_UNDO_KIND : int {
  NAT_UNDO_FIELD = 0, NAT_UNDO_REWRITTEN = 1, NAT_UNDO_ADDED = 2, NAT_UNDO_DELETED = 3,
  NAT_UNDO_RELEASED = 4,
};

// dmPut's newrec values.
enum : int { NAT_PUT_FRESH = -1, NAT_PUT_REWRITE = 0, NAT_PUT_NEW = 1 };

// Error numbers posted by the engine.
enum NAT_ERROR : uint16_t {
  NATERR_READ = 4,                 // record or slot read failed
  NATERR_WRITE = 6,                // record write failed
  NATERR_VLD = 8,                  // .vld item cannot be read
  NATERR_OUT_OF_MEMORY = 10,
  NATERR_FIELD_FIT = 11,           // NUMBER does not fit the field
  NATERR_NOT_FOUND = 25,
  NATERR_NO_NEXT = 42,             // no record after
  NATERR_INDEX_CREATE = 43,
  NATERR_INDEX_CLOSE = 26,
  NATERR_TAG_WRITE = 62,
  NATERR_BAD_HEADER = 70,
  NATERR_NO_RECORD = 71,
  NATERR_FILE_NOT_OPEN = 72,
  NATERR_NO_NAME = 74,
  NATERR_NO_FILE = 75,
  NATERR_BAD_FIELD = 77,
  NATERR_CREATE_WRITE = 78,
  NATERR_BAD_RECORD_NUMBER = 81,
  NATERR_NOT_NUMERIC = 83,
  NATERR_NO_VLD = 85,
  NATERR_LOCK_TIMEOUT = 4106,
  NATERR_VLD_CREATE = 4114,
  NATERR_DAT_CREATE = 4115,
  NATERR_COUNTERS_CRC = 4123,
  NATERR_HEADER_CRC = 4124,
  NATERR_VERSION = 4134,
  NATERR_HDR_CREATE = 4147,
  NATERR_HDR_WRITE = 4148,
  NATERR_BAD_TABLE_ITEM = 4170,
  NATERR_COUNTERS_READ = 4180,
  NATERR_DATE_4_STATE = 4354,
};

// ---- Control block of an open table -------------------------------------------

struct DM_FILE_T {
  // Header fields in the machine's byte order; the run-time ranges of the
  // file layout are never used here (the working state below replaces them).
  uint8_t header[NAT_HEADER_SIZE];
  uint8_t* recordBuffer;           // record-length bytes
  uint8_t* originalRecordBuffer;   // the record as read, before the first key change
  FIO_FILE_T dataFile;
  FIO_FILE_T vldFile;              // open only for compressed tables
  bool vldOpen;
  const uint8_t* huffmanTable;     // 2304 bytes for compression 2 and 3, else null
  char* fieldNames;                // 16 bytes per field, loaded on demand
  char tableName[NAT_PATH_SIZE];   // the name the table was opened under
  int32_t fileNumber;              // 0 while not registered
  uint32_t currentRecord;
  uint16_t touchedIndexes;         // bit i-1: index i's key fields changed
  uint16_t fieldIndexMap[NAT_MAX_FIELDS + 1];
  void* isfiles[NAT_MAX_INDEXES];  // index handles, owned by the index engine
  uint8_t lastIndex;
  bool headerLocked;
  bool recordChanged;
  bool originalSaved;
  bool recordActive;
  bool readUnderLock;
  bool keyOnly;                    // the buffer holds only the fields of a found key
  uint8_t fieldState[NAT_MAX_FIELDS + 1];  // per field while keyOnly (natops.h NAT_FIELD_STATE)
};

// A field descriptor, decoded.
struct NAT_FIELD_T {
  uint16_t offset;       // of the first byte, counting from 1
  uint16_t length;       // bytes in the record
  uint8_t type;          // NAT_FIELD_TYPE
  uint8_t fraction;      // numeric: fraction bytes; text/binary: 0
  uint8_t mainIndex;     // 0 none
  uint16_t relatedFile;  // 12 bits in revision 40, else 8
  uint8_t relatedField;
};

// An index descriptor, decoded.
struct NAT_INDEX_T {
  uint8_t segments;      // 0: not defined
  bool batch;            // index type 1: kept up to date only by the rebuild
  uint8_t field[NAT_MAX_SEGMENTS];
  uint8_t flags[NAT_MAX_SEGMENTS];
};

// ---- Header fields -------------------------------------------------------------

inline uint32_t natGet32(const uint8_t* p, uint32_t at) {
  return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}
inline uint16_t natGet16(const uint8_t* p, uint32_t at) {
  return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}
inline void natPut32(uint8_t* p, uint32_t at, uint32_t v) {
  p[at] = static_cast<uint8_t>(v); p[at + 1] = static_cast<uint8_t>(v >> 8);
  p[at + 2] = static_cast<uint8_t>(v >> 16); p[at + 3] = static_cast<uint8_t>(v >> 24);
}
inline void natPut16(uint8_t* p, uint32_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v); p[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t dmRecordLength(const DM_FILE_T* cf) { return natGet16(cf->header, HDR_RECORD_LENGTH); }
inline uint32_t dmFieldCount(const DM_FILE_T* cf) { return cf->header[HDR_FIELD_COUNT]; }
inline uint32_t dmHighest(const DM_FILE_T* cf) { return natGet32(cf->header, HDR_HIGHEST); }
inline bool dmIsCompressed(const DM_FILE_T* cf) { return cf->header[HDR_COMPRESSION] != 0; }
inline bool dmReusesDeleted(const DM_FILE_T* cf) { return cf->header[HDR_REUSE] != 0; }
// A record is empty (deleted or never written) when its bytes past the chain
// link are all zero; a record no longer than the link is empty when all its
// bytes are zero.
inline bool dmRecordEmpty(const DM_FILE_T* cf, const uint8_t* record) {
  uint32_t length = dmRecordLength(cf);
  for (uint32_t i = length > NAT_EMPTY_FROM ? NAT_EMPTY_FROM : 0; i < length; ++i)
    if (record[i]) return false;
  return true;
}
// Deleted records are chained for reuse: in their slots when compressed, else
// in their first bytes, which a record no longer than the link cannot spare.
inline bool dmChainsDeleted(const DM_FILE_T* cf) {
  return dmReusesDeleted(cf) && (dmIsCompressed(cf) || dmRecordLength(cf) > NAT_CHAIN_LINK_SIZE);
}
inline bool dmHasIntegrity(const DM_FILE_T* cf) { return cf->header[HDR_INTEGRITY] == NAT_INTEGRITY_ON; }

// CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, not reflected).
uint16_t natCrc16(const uint8_t* bytes, size_t length);

// Fills a fresh control block's header for a current-format table: revision
// and version 30, 6 header blocks, little-endian, the record length and its
// records per block, the field count and the maximum record count.
void dmInitHeader(DM_FILE_T* cf, uint32_t recordLength, uint32_t fieldCount, uint32_t maxRecords);
// Root name into the header: directory and extension dropped, upper case,
// at most 15 characters.
void dmSetRootName(DM_FILE_T* cf, const char* name);

// Field f (1..count) of the header. Setting a related file above 255 makes
// the header revision 40; an old-format header keeps 8 bits (4099 above 255).
void dmGetField(const DM_FILE_T* cf, uint32_t f, NAT_FIELD_T* out);
void dmSetField(DM_FILE_T* cf, uint32_t f, const NAT_FIELD_T* field);
// Index i (1..16).
void dmGetIndex(const DM_FILE_T* cf, uint32_t i, NAT_INDEX_T* out);
// The highest index number with a definition, 0 when none has one.
uint32_t dmLastIndex(const DM_FILE_T* cf);
void dmSetIndex(DM_FILE_T* cf, uint32_t i, const NAT_INDEX_T* index);
// Sum of the segments' field lengths (3 for the record number); 0 when the
// index is not defined.
uint32_t dmIndexKeyLength(const DM_FILE_T* cf, uint32_t i);
// Rebuilds fieldIndexMap from the index descriptors.
void dmBuildFieldIndexMap(DM_FILE_T* cf);
// The field's main index: its descriptor's when that index has the field,
// 0 when no index has it, else the lowest index that has it.
uint32_t dmMainIndex(const DM_FILE_T* cf, uint32_t f);
// Rewrites every descriptor's main-index bits; true when any changed.
bool dmFixMainIndexes(DM_FILE_T* cf);

// ---- Header and counters I/O ----------------------------------------------------

// Reads and converts the header of an open ".dat" file into `image` (2776
// bytes, machine order, current layout). 4134 for an unknown version, 70 for
// a short read or a malformed layout, 4124 for a wrong header checksum.
bool LocalReadDATHeader(FIO_FILE_T* dataFile, uint8_t* image);
// Header in the file's byte order and layout, checksum included, as it goes
// to offset 0: 2776 bytes for the current format, 8 x count + 196 for the
// old one. Answers the length.
uint32_t dmEncodeHeader(const DM_FILE_T* cf, uint8_t* out);
// Writes the header and the counters, then (integrity flag) the ".hdr" copy.
// True on failure. The file lock is held for the duration.
bool dmWriteHeader(DM_FILE_T* cf);
// The same without the ".hdr" copy (restructure).
bool dmWriteHeaderPlain(DM_FILE_T* cf);
bool dmReadCounters(DM_FILE_T* cf);
bool dmWriteCounters(DM_FILE_T* cf);
// Checks of a current-format header as stored (2776 bytes): 1 when the
// counters checksum at 16 is wrong, 2 when the header checksum at 76 is, 3 both.
int dmHeaderCheckState(const uint8_t* raw);
// Rereads the counters when the multi-user option is on; the locked form
// holds the file lock for the read.
void dmRefreshCounters(DM_FILE_T* cf);
void dmRefreshCountersLocked(DM_FILE_T* cf);

// ---- Names ---------------------------------------------------------------------

// root + ext (ext with its dot: ".dat", ".tag", ...), cut to NAT_PATH_SIZE.
void natCompanionName(const char* root, const char* ext, char* out);
// Index file n: root + ".k" + n (the file layer finds "%s.K%d" under it).
void natIndexFileName(const char* root, uint32_t n, char* out);
// The ".dat" file's name as opened, without its extension.
void dmRootPath(const DM_FILE_T* cf, char* out);
// Writes the ".tag" file of `name` from fieldNames (one line per field);
// 0 or 62 (not posted).
int dmWriteTag(DM_FILE_T* cf, const char* name);
// Loads fieldNames once (see the header comment of natnames.cpp).
void dmLoadFieldNames(DM_FILE_T* cf);
// Field name f (1..count) after dmLoadFieldNames.
const char* dmFieldName(const DM_FILE_T* cf, uint32_t f);

// ---- Open, create, close ------------------------------------------------------------

// Opens table `name` (no extension) and registers it under `file`.
bool dmOpen(int32_t file, const char* name);
// Creates the files of a table from a control block the caller filled
// (header, fieldNames): ".vld" when compressed, ".dat" with record 0,
// ".tag" and the empty index files.
bool dmCreate(const char* name, DM_FILE_T* cf);
// Closes the table's files, unregisters and frees it.
void dmClose(int32_t file);
// Allocation and release of a zeroed control block.
DM_FILE_T* dmNewFile();
void dmFreeFile(DM_FILE_T* cf);

// Handles: file numbers 1..4095, new-file handles -1..-4095 and restructure
// handles below -16384.
void dmRegister(int32_t handle, DM_FILE_T* cf);
void dmUnregister(int32_t handle);
DM_FILE_T* dmFileFor(int32_t handle);

// ---- Current selection ---------------------------------------------------------------

struct NAT_SELECTION_T {
  DM_FILE_T* cfile;
  int32_t file;
  uint32_t field;
  NAT_FIELD_T desc;      // field 0: a 3-byte number at offset 0
};
extern NAT_SELECTION_T dmSel;
// Selects file and field: 72 when the file is not open (or outside 1..4095),
// 77 when the field is above the count (field 0 selected then).
bool dmSelect(int32_t file, uint32_t field);
// While forced every selection answers `cf` (restructure).
void dmForceFile(DM_FILE_T* cf);
void dmUnforceFile();

// ---- Records -------------------------------------------------------------------------

// File offsets of record r (uncompressed) and of its slot (compressed).
int64_t dmRecordOffset(const DM_FILE_T* cf, uint32_t r);
int64_t dmSlotOffset(const DM_FILE_T* cf, uint32_t r);
// Records the ".dat" file's size implies; a failed internal check from 2^31 - 1.
int32_t dmRecordCountFromSize(DM_FILE_T* cf);

// Reads currentRecord of the selected table into its buffer.
bool dmLoadRecord();
// Reads currentRecord of `cf` as stored into `out` (record-length bytes),
// leaving the buffer and the record's state alone.
bool dmReadStored(DM_FILE_T* cf, uint8_t* out);
// Stores the buffer: NAT_PUT_NEW, NAT_PUT_REWRITE or NAT_PUT_FRESH.
bool dmPut(int newrec);
// Turns currentRecord into a deleted record (chain kept when reused).
bool dmRemoveRecord(bool skipRead);
// Removes the active record and counts it out (71 without one).
bool dmDeleteCurrent();
int dmRecordStatus(int32_t file);
void dmClearRecord(int32_t file);
// Ends the current record: a changed active record is reported released;
// the saved copy is dropped.
void dmRelease();
// Before a key field changes: keeps the record as read, marks its indexes.
void dmSaveOriginal();
void dmSetFileMode(DM_FILE_T* cf, uint8_t mode);
// The settings read once per run ("MXNOFRELFIX") are read again at next use.
void dmForgetSettings();

// Field values as NUMBER (field 0 is the record number).
bool dmGetNumber(int32_t file, uint32_t field, NUMBER_T* out);
bool dmPutNumber(int32_t file, uint32_t field, const NUMBER_T* value);

// ---- Locks and commits ------------------------------------------------------------

// Range locks through sysLockRange, only with the multi-user option on and
// mode bit 2 clear; the data file is pinned while locks are in use. True on
// failure.
bool dmLockRange(DM_FILE_T* cf, int64_t offset, int64_t length);
bool dmUnlockRange(DM_FILE_T* cf, int64_t offset, int64_t length);
// The file lock: 1 byte at 512 x blocks + 1, inside record 0.
bool dmLockHeader(DM_FILE_T* cf);
void dmUnlockHeader(DM_FILE_T* cf);
int64_t dmFileLockOffset(const DM_FILE_T* cf);
void dmCommit(DM_FILE_T* cf);
// "Table = NAME (F), Record = R, Source = Morvexdrvr.OP", or without an open
// table "Tablenumber = F, Source = Morvexdrvr.OP". `out` holds 1024 bytes.
char* dmErrorContext(char* out, const char* operation, int32_t file);

// ---- Neighbours ---------------------------------------------------------------------

// The built-in driver's undo hook (null: none), called with the handle.
extern void (*dmUndoHook)(int32_t file, int kind);

// Compressed tables: the operations of the compression module (natcompress.h);
// a test may put others in their place, null restores the module's own.
struct NAT_VLD_OPS_T {
  // A fresh store in the open `store`; for compression 3 also the file's own
  // table, its item offset into header offset 44. True on failure.
  bool (*createStore)(DM_FILE_T* cf, FIO_FILE_T* store);
  // The table in use for compression 2 or 3 (reads the item for 3); null on failure.
  const uint8_t* (*loadTable)(DM_FILE_T* cf);
  void (*freeTable)(DM_FILE_T* cf);
  // Stores the buffer as an item, replacing `oldOffset` when not 0; answers
  // the new offset, 0 on failure (error posted).
  uint32_t (*storeRecord)(DM_FILE_T* cf, uint32_t oldOffset);
  // Expands the item at `offset` into the buffer; true on failure.
  bool (*loadRecord)(DM_FILE_T* cf, uint32_t offset);
  // Returns the item's block to the store.
  void (*freeItem)(DM_FILE_T* cf, uint32_t offset);
};
void dmSetVldOps(const NAT_VLD_OPS_T* ops);
// The operations in use.
const NAT_VLD_OPS_T* natVldOps();

// ---- Replacing a table's files ------------------------------------------------------
//
// A restructure builds the new files of a table under temporary names and
// then puts them in place as one step: the list of renames and deletes goes
// to root + ".rn!" (committed) before the first rename, each temporary is
// renamed over its target (the ".dat" file last), the files the new table no
// longer uses are deleted and the list is removed. An open that finds the
// list finishes it first, so the table opens as the old one (no list yet) or
// as the new one. A change that keeps every record writes the new header
// into the data file as a step of the list (from a temporary holding its
// image), so the data is not copied.
enum : uint32_t { NAT_REPLACE_MAX = 40 };
enum NAT_REPLACE_STEP : uint8_t { NAT_STEP_RENAME = 'R', NAT_STEP_DELETE = 'D', NAT_STEP_HEADER = 'H' };
struct NAT_REPLACE_T {
  uint32_t count;
  struct {
    char from[NAT_PATH_SIZE];  // empty: delete `to`
    char to[NAT_PATH_SIZE];
    uint8_t kind;              // NAT_REPLACE_STEP
  } step[NAT_REPLACE_MAX];
};
// A rename of `from` over `to`, or with `from` null a delete of `to`.
void dmReplaceAdd(NAT_REPLACE_T* set, const char* from, const char* to);
// The bytes of the file `from` written over the start of `to`; a later step
// of the set must delete `from` (a step whose `from` is gone has been done).
void dmReplaceAddHeader(NAT_REPLACE_T* set, const char* from, const char* to);
// Carries out the set for the table `root`: NAT_REPLACED, or error 4120 (the
// name) and NAT_NOT_REPLACED when the list cannot be written (nothing was
// replaced, the temporaries may go), or NAT_REPLACE_PENDING when a step failed
// (the list and the temporaries must stay for the next open to finish).
enum NAT_REPLACE_RESULT : int { NAT_REPLACED = 0, NAT_NOT_REPLACED = 1, NAT_REPLACE_PENDING = 2 };
int dmReplaceFiles(const char* root, const NAT_REPLACE_T* set);
// Finishes a replacement an earlier process left unfinished.
bool dmFinishReplace(const char* root);
// Copies a file in pieces of 4096 bytes into a newly created `to`; 4120 with
// the target's name on failure.
bool dmCopyFile(const char* from, const char* to);
