// The built-in driver "MORVEX" for native data files: its open-file record,
// the driver's configuration block with the list of servers, and the
// overlay an intermediate file lays over a native table.
#pragma once
#include <cstdint>

#include "dbapi.h"
#include "dbops.h"

struct DM_FILE_T;  // the native engine's control block of an open table
struct NAT_SERVER_T;
struct INT_OVERLAY_T;
struct UNDO_RECORD_T;

enum : int32_t {
  NAT_FIELD_STATES = 256,
  OVERLAY_MAX_FIELDS = 255,
  OVERLAY_MAX_INDEXES = 16,
  OVERLAY_NAME_SIZE = 256,  // database name with its terminating NUL
};

enum NAT_DRIVER_ERROR : uint16_t {
  NAT_ERR_NOT_NUMBER = 83,          // a field value that is not a number
  NAT_ERR_NO_SUCH_FIELD = 4100,     // no field of that name
  NAT_ERR_NO_STRUCTURE = 4110,      // the file has no structure under change
  NAT_ERR_OPEN_FILE_NAME = 4120,    // the physical name of an open file is fixed
  NAT_ERR_SERVER_HAS_FILES = 4282,  // logging out a server with open files
  NAT_ERR_NOT_TRANSACTIONAL = 4288, // a server-transaction file cannot be made transactional
  NAT_ERR_NO_FREE_INDEX = 4107,     // a structure has 15 indexes already
  NAT_ERR_INDEXED_TEXT = 4122,      // an indexed field cannot become text or binary
  NAT_ERR_DELETE_WARNING = 4256,    // a restructure ended with a file it could not delete
  NAT_ERR_RECORD_TOO_LONG = 4261,   // a structure's record would exceed 16384 bytes
  NAT_ERR_DUPLICATE_NAME = 4268,    // another field bears the name
  NAT_ERR_KEY_TOO_LONG = 4284,      // an index key would exceed 256 bytes
  NAT_ERR_STRICT = 4286,            // a value strict attributes refuse
  NAT_ERR_PENDING_SAVE = 4142,      // a record is saved while another waits for the undo's save
};

enum : int32_t {
  NAT_SORT_BUFFER_MIN = 16384,      // kilobytes, also the default
  NAT_RELATED_ENTRY_WORDS = 3,      // field, related file, related field
};

// Open-file record of the built-in driver.
struct NATIVE_FILE_RECORD_T {
  FILE_RECORD_T common;
  NATIVE_FILE_RECORD_T* prev;  // open-file records of the same server
  NATIVE_FILE_RECORD_T* next;
  NAT_SERVER_T* server;
  int32_t fileNumber;          // negative for restructure handles
  DM_FILE_T* cfile;
  NATIVE_FILE_RECORD_T* restructure;
  uint32_t* oldNumbers;        // one per field of the restructure copy
  int32_t openMode;
  uint16_t pendingSave;        // client transactions
  uint16_t committed;          // 1 after opening
  uint8_t keyOnly;
  uint8_t fieldState[NAT_FIELD_STATES];
  uint32_t nwHandle, nwState;  // server-transaction services
  uint32_t relatedCount;
  uint32_t* related;           // 3 words per entry: field, related file, related field
  INT_OVERLAY_T* overlay;      // while an open through an intermediate file runs
};

// One Login of the built-in driver; the empty name is the default server.
struct NAT_SERVER_T {
  char* name;
  NAT_SERVER_T* next;
  NAT_SERVER_T* prev;
  NATIVE_FILE_RECORD_T* files;  // head of the files opened under it
};

// The driver's configuration block (stored in its table's driverData).
struct NAT_CONFIG_T {
  NAT_SERVER_T* servers;   // newest first
  uint32_t undoReplayed;   // 1 after the first undo record of the transaction
};

// The driver's operation table: "MORVEX", data-file suffix "DAT"; its
// driverData is the configuration block once one exists.
extern DRIVER_TABLE_T natDriverTable;

// Driver-wide settings changed through Call_Driver.
struct NAT_DRIVER_STATE_T {
  int32_t sortBufferKb;          // the sort buffer of index rebuilds
  int32_t serverTxRequired;      // 1: a server-transaction file must be made transactional
};
extern NAT_DRIVER_STATE_T natState;

// ---- Open files ------------------------------------------------------------------

// The driver's record of a handle (file number or structure handle); null
// when none is registered.
NATIVE_FILE_RECORD_T* natRecordFor(int32_t handle);
// Opens the native table `name` (a root name; ".dat" is taken off, and an
// ".int" name means the interface has opened that intermediate file on read
// stream 0) under *file. Share mode deny-read-and-write when mode is not 0.
// Failure is a pending error; the record is then freed.
void natFileOpen(char* name, int32_t mode, int32_t* file);
// Mode 0 closes the table and frees its record, errors or not; any other
// mode closes only the operating-system handles that are not pinned.
void natFileClose(int32_t file, int32_t mode);
// Unlinks, unregisters and frees a record with its table and its copy.
void natFreeFileRecord(NATIVE_FILE_RECORD_T* record);
// The engine's file lock around transactions (multi-user, mode bit 2 clear).
void natFileLock(int32_t file);
void natFileUnlock(int32_t file);
// Rebuilds the related-field table from the field descriptors (count 0 when
// memory runs out).
void natBuildRelated(NATIVE_FILE_RECORD_T* record);
// Sets a field's related file (0..4095, 0 also clears the related field) or
// related field (0..255); 4097 outside, 77 for a bad field. Rebuilds the table.
void natSetRelatedFile(NATIVE_FILE_RECORD_T* record, int32_t field, int32_t value);
void natSetRelatedField(NATIVE_FILE_RECORD_T* record, int32_t field, int32_t value);

// ---- Record operations -------------------------------------------------------------

void natFileClear(int32_t file);
void natFileReread(int32_t file);   // the current record again by record number
void natRecordFind(int32_t file, int32_t index, int32_t mode);
void natRecordSave(int32_t file);
void natRecordDelete(int32_t file);

// ---- Field values ---------------------------------------------------------------------

// Copies from the field's text (offset 0-based, length 0 = all) and ends it
// with a NUL; answers the characters copied.
int32_t natFieldGetString(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length);
// Writes text into the field from offset; keep leaves the old tail in place.
// Numeric, date and record-number fields take the edited text as a number (83).
void natFieldPutString(int32_t file, int32_t field, const char* text, int32_t offset, int32_t length,
                       int32_t keep);
void natFieldGetBCD(int32_t file, int32_t field, NUMBER_T* value);
void natFieldPutBCD(int32_t file, int32_t field, const NUMBER_T* value);
// Mode 1 the lowest value, any other the highest.
void natFieldFill(int32_t file, int32_t field, int32_t mode);
// "Recnum" is 0; else the first field of that name (case does not count);
// 4100 and 0 for none.
int32_t natFieldMap(int32_t file, const char* name, int32_t inStructure);

// ---- Attributes ---------------------------------------------------------------------

int32_t natAttributeGetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t inStructure);
void natAttributeGetString(int32_t file, int32_t a, int32_t b, int32_t id, char* buffer, int32_t size,
                           int32_t inStructure);
void natAttributeSetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value,
                            int32_t inStructure);
void natAttributeSetString(int32_t file, int32_t a, int32_t b, int32_t id, const char* text,
                           int32_t inStructure);

// ---- Structures ---------------------------------------------------------------------
//
// A structure is the definition of a table under change: the restructure copy
// of an open file (hung on its record, same file number, with the old-number
// table on the open file's record) or the record of a new file under a
// negative handle. Its control block has room for 255 field names, no files
// and no record buffer.

// Positive *file: closes the open file and opens it again exclusively under
// the same number, then builds the copy; when the exclusive open fails, the
// file is opened again as it was and the error stays pending. Negative: a
// new structure with the defaults of a new file. 0 does nothing.
void natStructureStart(int32_t* file, const char* driver);
// Writes the structure (a new file, or the changed definition of the open
// file) and closes the file or drops the handle, with or without an error.
void natStructureEnd(int32_t file, int32_t flags, const char* directory, DB_PROGRESS_T progress);
// Drops the copy (the file stays open, exclusively) or the new structure.
void natStructureAbort(int32_t file);
// Nothing the built-in driver needs beyond the attributes.
void natStructureCopy(int32_t source, int32_t target);
// Field and index editing on the structure of a handle (4110 without one).
int32_t natFieldCreate(int32_t file, int32_t position);
void natFieldDelete(int32_t file, int32_t field);
int32_t natIndexCreate(int32_t file);
void natIndexDelete(int32_t file, int32_t index);

// The structure record of a handle: the copy of a positive file, the record
// of a negative handle; 72 or 4110 posted and null when there is none.
NATIVE_FILE_RECORD_T* natStructureFor(int32_t file, const char* operation);
// A zeroed control block for a structure: current-format version bytes,
// little-endian, 6 header blocks and room for 255 field names. Null after 10.
DM_FILE_T* natNewStructureBlock();

// Offsets of the fields in order and the record length the fields need
// (never lowered; 4261 above 16384), and the records per block.
bool natApplyLayout(DM_FILE_T* cf);
// The whole layout: offsets, index-usage masks, each field's main index,
// the record length and the records per block.
bool natRecomputeLayout(DM_FILE_T* cf);
// The record length for a needed length L: up to 256 the largest length with
// as many records per block as L, above it a multiple of 128.
uint32_t natRoundRecordLength(uint32_t needed);
// 4284 when any index's key would be longer than 256 bytes.
bool natCheckKeyLengths(const DM_FILE_T* cf);

// What writing a structure over its open file needs: whether every record
// must be converted, and the indexes (bit i - 1 for index i) to rebuild and
// to delete. `oldNumbers` gives for field f of the structure the open file's
// field whose data it takes (0 for none).
struct NAT_STRUCTURE_CHANGE_T {
  bool convert;
  uint16_t rebuild;
  uint16_t deleted;
};
void natCompareStructure(const DM_FILE_T* old, const DM_FILE_T* structure, const uint32_t* oldNumbers,
                         NAT_STRUCTURE_CHANGE_T* out);

// The rewrite of an open file whose records must be converted or whose
// indexes must be rebuilt: `open` is the open file's record with its copy
// and old-number table. It writes the new files and leaves both records in
// place for natStructureEnd to free.
void natRestructure(NATIVE_FILE_RECORD_T* open, const NAT_STRUCTURE_CHANGE_T* change, int32_t flags,
                    const char* directory, DB_PROGRESS_T progress);
// A status message of the restructure (engine text `code` with the name, its
// kind) to the callback; codes 4 and 5 are kept as the warning that
// natStructureEnd posts as 4256 when nothing else went wrong.
int16_t natStatusMessage(DB_PROGRESS_T progress, int32_t code, const char* name);

// The name as the driver keeps it: drive, directory and base name with any
// extension but ".dat" and ".int", in lower case.
void natNormalName(const char* name, char* out);

// ---- Client transactions ----------------------------------------------------------
//
// While a transaction runs, changes to native files whose stored transaction
// kind is not none leave undo records (natUndoHook, installed as the engine's
// dmUndoHook); the abort replays them, newest first, so that changed records
// hold their old bytes again, new records are gone (the record count taken
// back when nothing re-uses deleted records) and deleted records are back
// under their own numbers, and then puts back every file's record buffer as
// it was at the start. All of it only while MX_REREAD_REQUIRED is 1.

// Starts tracking: the buffers of the tracked files are kept (none when one
// cannot be had: 10 stays pending) and their pending-save flags set.
void natTransactionStart();
void natTransactionCommit();
// Saves the records waiting for it, puts the kept buffers back and reads
// every open file's counters again; the caller's errors are kept.
void natTransactionAbort();
// The engine's undo hook (NAT_UNDO_KIND); 4142 when a record is rewritten
// while the file's buffer waits to be saved.
void natUndoHook(int32_t file, int kind);
// Replays one undo record of the hook's with the caller's errors kept;
// -1 when a deleted record could not be written again.
int16_t natUndoReplay(UNDO_RECORD_T* record);

// ---- Driver functions (Call_Driver) -----------------------------------------------------

enum NAT_DRIVER_FUNCTION : int32_t {
  NAT_FN_SET_SORT_BUFFER = 1, NAT_FN_GET_SORT_BUFFER = 2, NAT_FN_REPAIR = 3, NAT_FN_INTEGRITY = 4,
  NAT_FN_SET_FIND_READ = 5, NAT_FN_GET_FIND_READ = 6, NAT_FN_GET_TX_REQUIRED = 7,
  NAT_FN_SET_TX_REQUIRED = 8,
};
int32_t natDriver(int32_t file, const char* driver, char* text1, char* text2, int32_t number1,
                  void* number2, int32_t function);

// ---- Servers -------------------------------------------------------------------

// The configuration block, made zeroed when missing (null with error 10).
NAT_CONFIG_T* natConfig();
// Frees the configuration block and every server entry.
void natDeinitialize();
// A new entry at the head of the list (an old one of that name logged out
// first); user and password are not used.
void natLogin(const char* server, const char* user, const char* password);
// Drops the entries of that name (all for the empty name); an entry with
// open files is 4282 and ends the walk. 0, or -1 after 4282.
int32_t natLogout(const char* server);
// The entry of that exact name, null when none.
NAT_SERVER_T* natFindServer(const char* name);
// The default server, logged in when missing.
NAT_SERVER_T* natDefaultServer();
// Links a record at the head of its server's files, and unlinks it.
void natLinkFile(NAT_SERVER_T* server, NATIVE_FILE_RECORD_T* record);
void natUnlinkFile(NATIVE_FILE_RECORD_T* record);

// ---- Intermediate-file overlay ------------------------------------------------------

enum : uint32_t {
  OVERLAY_DATABASE_NAME = 1, OVERLAY_PRIMARY_INDEX = 2,  // flags of the block
  OVERLAY_RELATED_FILE = 16, OVERLAY_RELATED_FIELD = 32, // flags of a field entry
};

struct INT_FIELD_ENTRY_T {
  int32_t field;
  int32_t unused[4];
  int32_t relatedFile;
  int32_t relatedField;
  uint32_t flags;
};

struct INT_INDEX_ENTRY_T {
  int32_t index;
  int32_t unused[3];
};

struct INT_OVERLAY_T {
  char databaseName[OVERLAY_NAME_SIZE];
  int32_t primaryIndex;
  int32_t fieldCount;
  INT_FIELD_ENTRY_T fields[OVERLAY_MAX_FIELDS];
  int32_t indexCount;
  INT_INDEX_ENTRY_T indexes[OVERLAY_MAX_INDEXES];
  uint32_t flags;
};

// Reads keyword lines (keyword, value; answers -1 on error, and an empty
// keyword at the end) as apiIntFileRead does; given buffers of 1024 bytes.
using INT_LINE_READER_T = int16_t (*)(char* keyword, char* value);

// Fills the zeroed overlay from the lines the reader gives. A field or index
// entry beyond the block's room, or a number outside 1..255 (fields) or
// 1..16 (indexes), is 4099; a database name that does not fit is 4101.
// True when an error is pending afterwards.
bool natReadOverlay(INT_OVERLAY_T* overlay, INT_LINE_READER_T reader);

// ---- File maintenance ----------------------------------------------------------
// Reads a sort's index list into marks[1..16]: blank-separated numbers 1 to
// 15, ended by 0 or the end of the text. 4260 for 16 or more (the number)
// or any other character (the rest of the list in double quotes).
bool natParseIndexList(const char* list, uint8_t* marks);
// Closes the file, opens it exclusively, rebuilds the listed indexes (all
// of them and the record counts for an empty list) and opens it shared again,
// keeping the rebuild's error.
void natFileSort(int32_t file, const char* indexList, int32_t options, DB_PROGRESS_T progress);
// Empties the open file in place (ZeroFile): 63 for a file that forbids
// deletes, 4177 when it cannot be had exclusively (another process holds
// it), then the data, compressed store and index files created again empty.
void natFileDeleteAllRecords(int32_t file);
// Closes the file and deletes its data, header copy, compressed store,
// field names, field definitions and index files (Delete_DB); each missing
// file posts its error (the first stays pending) and the rest go on.
void natFileDelete(int32_t file);
// Integrity state of the data file `name` (no extension): 0 in order, 1 the
// counters checksum differs, 2 the header checksum, 3 both, 4 nothing to
// check (an old header or no integrity flag), 8 the file cannot be read
// (4265 when it cannot be opened).
enum NAT_INTEGRITY_STATE : int32_t { NAT_INTEGRITY_NOT_CHECKED = 4, NAT_INTEGRITY_UNREADABLE = 8 };
int32_t natCheckIntegrity(const char* name);
// Repairs `name`: clears split markers left in its indexes, takes the ".hdr"
// copy as the header, recounts the records (a wrong counters checksum),
// rewrites the header, then (unless noRebuild) rebuilds every index with the
// options and callback under a file number the program does not use.
void natRepairFile(const char* name, bool noRebuild, int32_t options, DB_PROGRESS_T progress);
