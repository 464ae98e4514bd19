// The open-table records of the SQL driver framework: an open table is one
// DRV_TABLE_T registered with the runtime under its file number; it begins
// with the runtime's FILE_RECORD_T header and holds the table's definition
// (columns, hidden columns, indexes, relations, foreign keys) and the state
// of the record operations. The table operations build and keep them; the
// connection keeps its open tables in a list (newest first), and the
// diagnostic dump reads them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ldrapi.h"

struct DRV_CONNECTION_T;
struct DRV_POOL_ENTRY_T;

// Runtime field types of a column.
enum DRV_FIELD_TYPE : int32_t {
  DRV_TYPE_ASCII = 0, DRV_TYPE_NUMERIC = 1, DRV_TYPE_DATE = 2, DRV_TYPE_OVERLAP = 3,
  DRV_TYPE_TEXT = 5, DRV_TYPE_BINARY = 6,
};

// Record identity methods.
enum DRV_IDENTITY_METHOD : int32_t {
  DRV_RID_NONE = 0, DRV_RID_IDENTITY_COLUMN = 1, DRV_RID_DISPENSER_TABLE = 2, DRV_RID_EXTERNAL = 3,
};

// File mode bits of an open table.
enum : int32_t {
  DRV_MODE_NO_REREAD = 1, DRV_MODE_NO_LOCKS = 2, DRV_MODE_NO_EDITS = 8, DRV_MODE_NO_DELETES = 16,
  DRV_MODE_NO_FINDS = 32, DRV_MODE_NO_CREATES = 64,
  DRV_MODE_READ_ONLY = 91,  // every bit but no finds
};

struct DRV_COLUMN_T {
  int32_t field;            // 1-based; 0 in the record-number column's copy
  char* columnName;         // back-end name, as the catalog gives it
  char* fieldName;          // the name the runtime sees when it differs, else null
  int32_t readOnlyMode;     // FIELD_READ_ONLY 0..3
  int16_t sqlType;
  char* typeName;           // data-source type name
  int32_t columnSize;
  int32_t bufferSize;       // width of the value (character columns: size + 1)
  int16_t decimalDigits;
  int16_t nullable;
  char* defaultValue;       // default expression
  int32_t fieldState0;
  int32_t fieldType;        // DRV_FIELD_TYPE
  int32_t offset;           // 1-based record offset
  int32_t mainIndex;
  int32_t relatedFile, relatedField;
  int32_t overlapFirst, overlapLast;
  int32_t length, precision;
  int32_t storeTime;
  int32_t hiddenCompanion;  // 1-based hidden-column entry of the upper-cased copy
  int32_t changed, assigned, isNull, fieldState1, indicator, fieldState2;
  int32_t active;
  char* value;
  char* keyValue;
  int32_t findState, savedChanged, savedAssigned, savedIsNull;
  char* savedValue;
  int32_t mark;             // kept for the program, no meaning to the driver
  int32_t oldField;         // field number before a restructure
  char* savedKeyValue;      // the as-found key copy at the transaction start
  int32_t savedKeyHeld;     // there was one (the copy is valid)
};

struct DRV_HIDDEN_COLUMN_T {
  int32_t kind;             // 0 upper-cased copy, 1 record-number column
  int32_t field;            // the field it belongs to (0 for the record number)
  char* columnName;
  int32_t redirected;       // kind 1: index segments redirected to it; kind 0: the
                            // case-ignored segments sharing the copy
  DRV_COLUMN_T* column;     // kind 1: the record-number column's own copy
};

struct DRV_SEGMENT_T {
  int32_t field;            // 0 = the record-number field
  int32_t caseIgnored;
  int32_t descending;
  char* text1;
  int32_t word1;
  char* text2;
  int32_t word2;
};

struct DRV_INDEX_T {
  char* name;
  char* serverName;
  int32_t number;           // -1 for a catalog index not numbered yet
  int32_t fromCatalog;      // the index exists on the server
  int32_t dropped;          // deleted: lookups pass over it
  int32_t invalid;          // read from the catalog over a column the table lacks
  // Marks of a restructure copy: made by it, its segments, uniqueness or
  // name changed, its server index to be dropped.
  int32_t created, changed, serverDrop;
  int32_t notUnique;
  int32_t segmentCount;
  DRV_SEGMENT_T* segments;
  int32_t newSegmentCount;
  DRV_SEGMENT_T* newSegments;
  int32_t word;
  char* texts[3];
};

struct DRV_RELATION_T {
  int32_t field, relatedFile, relatedField;
};

struct DRV_FOREIGN_KEY_T {
  int32_t field;
  char* schemaName;
  char* tableName;
  char* columnName;
};

struct DRV_TABLE_T {
  FILE_RECORD_T header;     // its identity words are AUTO_SYSTEM_FILE and _FIELD
  DRV_TABLE_T* older;
  DRV_TABLE_T* newer;
  DRV_CONNECTION_T* connection;
  int32_t file;
  int32_t recnumTable;
  char* rootName;
  char* tableName;
  char* serverName;
  char* schemaName;
  char* catalogName;
  int32_t isTable;          // 1 a table, 0 a view or other object
  uint8_t fromCache;
  char* cachePath;
  int32_t reserved;
  char* tableTablespace;
  char* indexTablespace;
  char* longTablespace;
  int32_t recnumColumn;     // 1-based hidden-column entry, 0 none
  int32_t columnCount;
  DRV_COLUMN_T* columns;
  int32_t hiddenCount;
  DRV_HIDDEN_COLUMN_T* hidden;
  int32_t relationCount;
  DRV_RELATION_T* relations;
  int32_t foreignKeyCount;
  DRV_FOREIGN_KEY_T* foreignKeys;
  char* lastStatement;
  int32_t indexCount;
  int32_t highestIndex;
  DRV_INDEX_T* indexes;
  char* primaryKeyName;
  int32_t status;           // 0 no active record, 1 active
  int32_t changed;
  int32_t openMode;
  struct DRV_FIND_T* find;  // state of the finds, made on first use
  int32_t findSpare;
  int32_t committed;
  int32_t recordLength;
  int32_t primaryIndex;
  int32_t dummyUpdateColumn;
  int32_t identityMethod;   // DRV_IDENTITY_METHOD
  int32_t getRidAfterCreate;
  int32_t systemFile;
  int32_t recordState0;
  int32_t useDummyZeroDate;
  int32_t recordState1;
  // Definition changes of a restructure copy or a new table's definition.
  int32_t structureChanged, fieldsChanged, indexesChanged;
  int32_t characterFormat;  // 0 OEM, 1 ANSI
  int32_t refindAfterSave;
  int32_t identityCacheSize;
  int32_t columnsActivated;
  DRV_TABLE_T* restructure;
  int32_t maxRowsFetched;
  int32_t fileMode;         // DRV_MODE_* bits
  int32_t aliasMode;        // 0 default, 1 master, 2 alias
  // Pooled statements of the record operations: find, row key, delete, identity.
  void* statement[4];
  DRV_POOL_ENTRY_T* statementEntry[4];
  int32_t lastIndex;        // index of the last find
  int32_t systemRow;        // record number of a system file's one row
  int32_t selectAllColumns;
  char* filter;
  int32_t filterActive;
  char* login;
  char* overrideCondition;  // the program's own condition in place of the key condition
  int32_t savedMaxRows;     // the row limit while the condition is set
  int32_t nameFormat;       // 0 OEM, 1 ANSI: the form of the names kept here
};

enum : int32_t { DRV_TABLE_STATEMENTS = 4 };

// ---- Keeping the records ----------------------------------------------------------

// Appends a zeroed column / index (existing entries keep their contents);
// null with error 10.
DRV_COLUMN_T* drvColumnAppend(DRV_TABLE_T* t);
DRV_INDEX_T* drvIndexAppend(DRV_TABLE_T* t);
void drvColumnFree(DRV_COLUMN_T* c);
void drvColumnsFree(DRV_TABLE_T* t);
void drvHiddenColumnsFree(DRV_TABLE_T* t);
void drvSegmentsFree(DRV_INDEX_T* x);
void drvIndexFree(DRV_INDEX_T* x);
void drvIndexesFree(DRV_TABLE_T* t);
void drvForeignKeysFree(DRV_TABLE_T* t);
// Removes index entry `position` of the array (its contents freed).
void drvIndexRemoveAt(DRV_TABLE_T* t, int32_t position);
void drvTableFree(DRV_TABLE_T* t);
void drvTableInit(DRV_TABLE_T* t);
void drvRelationsBuild(DRV_TABLE_T* t);
// Both value buffers of a column (buffer size + 1 bytes, empty); false with 10.
bool drvColumnBuffersAlloc(DRV_COLUMN_T* c);

// ---- Looking things up --------------------------------------------------------------

// The table record the runtime holds under file number `file` (not 0);
// null with 72 "[file]" posted when there is none.
DRV_TABLE_T* drvFileTable(int32_t file);
DRV_INDEX_T* drvIndexFind(DRV_TABLE_T* t, int32_t number, int32_t withDropped);
// The first live index with exactly one segment on the field; its number or 0.
int32_t drvSingleSegmentIndexFind(DRV_TABLE_T* t, int32_t field);
int32_t drvRecnumFieldGet(DRV_TABLE_T* t);
int32_t drvFieldIsRecnum(DRV_TABLE_T* t, int32_t field);
int32_t drvDummyUpdateColumnGet(DRV_TABLE_T* t);
void drvKeyBuffersAlloc(DRV_TABLE_T* t);
void drvKeyBuffersFree(DRV_TABLE_T* t);
void drvRecnumIndexCheck(DRV_TABLE_T* t);
// The column of a field number (1..count), the record-number column for 0
// (the hidden copy, else the field that carries the record number), or null.
DRV_COLUMN_T* drvFieldColumn(DRV_TABLE_T* t, int32_t field);
// The SQL column definitions: runtime type, buffer size, length and precision.
void drvColumnTypeSet(DRV_COLUMN_T* c, int32_t maxBuffer);

// ---- Reshaping the field list -------------------------------------------------------

// Takes field `field` out of the columns (later fields renumber, segments
// above it move down); answers the removed column (owned by the caller).
DRV_COLUMN_T drvColumnRemove(DRV_TABLE_T* t, int32_t field);
// Hides field `field` as the record-number column (kind 1 hidden entry).
void drvRecnumColumnHideField(DRV_TABLE_T* t, int32_t field);
// Mode 2 hides field 1; other modes the field drvRecnumFieldGet names.
void drvRecnumColumnHide(DRV_TABLE_T* t, int32_t mode);
// Each field's main index: the lowest live index holding it, unless set.
void drvMainIndexSet(DRV_TABLE_T* t);

// ---- Table-level services -------------------------------------------------------------

void drvIndexCatalogRead(DRV_CONNECTION_T* c, DRV_TABLE_T* t);
void drvRecnumPrimaryIndexChoose(DRV_TABLE_T* t);
void drvColumnValueClear(DRV_COLUMN_T* c, DRV_TABLE_T* t);
void drvPrimaryKeySavedFree(DRV_TABLE_T* t);
int32_t drvRecordCount(DRV_TABLE_T* t);
void drvOverlapExtentSet(DRV_TABLE_T* t, DRV_COLUMN_T* c);

// ---- Identifiers --------------------------------------------------------------------

// Appends the name quoted with the connection's identifier quote (inner
// quote characters doubled; a name that already begins with the quote is
// taken as written). False when it does not fit.
bool drvNameQuoteAppend(const DRV_CONNECTION_T* c, const char* name, char* out, size_t size);
// Appends the table reference: the quoted schema and "." when the
// connection's schema usage has `schemaBit` and the table has a schema,
// then the quoted table name.
bool drvTableReferenceAppend(const DRV_TABLE_T* t, uint32_t schemaBit, char* out, size_t size);

// ---- Restructure ----------------------------------------------------------------------

// An independent copy of a table record: texts, columns with their value
// buffers, hidden columns, indexes, relations and foreign keys; not its
// statements, find state or restructure copy. Null with 10 posted.
DRV_TABLE_T* drvTableClone(const DRV_TABLE_T* t);
// The definition a structure operation edits: the open table's restructure
// copy (file above 0) or a new table's definition (below 1); null with
// 4110 posted (the table name when the open table has no copy).
DRV_TABLE_T* drvDefinitionOf(int32_t file);
// The connection whose settings apply to a definition: its own, else the
// open table's of the file; null when neither has one.
DRV_CONNECTION_T* drvDefinitionConnection(DRV_TABLE_T* r, int32_t file);
// Record offsets from field 1 on (overlaps keep theirs) and the record length.
void drvRecordOffsetsSet(DRV_TABLE_T* t);
// The first non-overlap field starting at or after the 1-based offset
// (first set) or ending at or after it; the field count when none does and
// the last non-overlap field for an offset beyond the record length. Never
// above the field count.
int32_t drvFieldAtOffset(int32_t offset, DRV_TABLE_T* t, int32_t first);
// An overlap's first and last member fields from its offset and length.
void drvOverlapMembersSet(DRV_TABLE_T* t, DRV_COLUMN_T* c);
// Frees an index's expanded segments and ORDER BY texts, made again by the
// next find that needs them.
void drvIndexDerivedFree(DRV_INDEX_T* x);
// Removes hidden-column entry `position` (1-based): later entries move down
// and the positions naming them (shadows, record-identity column) follow.
void drvHiddenColumnRemove(DRV_TABLE_T* t, int32_t position);
