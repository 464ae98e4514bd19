// The open-table records of the SQL driver framework: an open table is one
// DRV_TABLE_T registered with the runtime under its file number; it begins
// with the runtime's FILE_RECORD_T header and holds the table's definition
// (columns, hidden columns, indexes, relations, foreign keys) and the state
// of the record operations. The table operations build and keep them; the
// connection keeps its open tables in a list (newest first), and the
// diagnostic dump reads them.
#pragma once
#include <cstdint>

#include "ldrapi.h"

struct DRV_CONNECTION_T;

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
};

struct DRV_HIDDEN_COLUMN_T {
  int32_t kind;             // 0 upper-cased copy, 1 record-number column
  int32_t field;            // the field it belongs to (0 for the record number)
  char* columnName;
  int32_t redirected;       // index segments redirected to it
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
  int32_t fromCatalog;
  int32_t dropped;
  int32_t restructure[3];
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
  int32_t findState[2];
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
  int32_t newTable, mustRecreate, indexesChanged;
  int32_t characterFormat;  // 0 OEM, 1 ANSI
  int32_t refindAfterSave;
  int32_t identityCacheSize;
  int32_t columnsActivated;
  DRV_TABLE_T* restructure;
  int32_t maxRowsFetched;
  int32_t fileMode;         // DRV_MODE_* bits
  int32_t aliasMode;        // 0 default, 1 master, 2 alias
};
