// Texts of the find statements: the WHERE condition over an index's key
// values for a find mode, its alternatives, the ORDER BY texts, the select
// list and the FOR UPDATE clause. Every text grows as it is written, so long
// keys and many segments cannot overflow it; every key value is a parameter
// marker, case-ignored values included, so no value is ever pasted into SQL.
#pragma once
#include <sql.h>

#include <cstdint>

#include "drvtable.h"

struct DRV_CONNECTION_T;
struct DRV_CURSOR_ATTRIBUTES_T;

// A growing NUL-terminated text; data is null until the first append.
struct DRV_TEXT_T {
  char* data;
  uint32_t length;
  uint32_t capacity;
};

// One parameter marker: the field whose value it binds (0 = the record
// number) and whether the runtime upper-cases the value before binding (a
// case-ignored segment on a server without an upper-case function).
struct DRV_PARAM_T {
  int32_t field;
  int32_t upper;
};

struct DRV_PARAMS_T {
  DRV_PARAM_T* items;
  int32_t count;
  int32_t capacity;
};

// An alternative WHERE text with exactly the markers it holds.
struct DRV_ALTERNATIVE_T {
  DRV_TEXT_T text;
  DRV_PARAMS_T params;
  int32_t segments;         // key segments it covers
};

// The WHERE text of a find, its markers and (when asked for) its alternatives.
struct DRV_WHERE_T {
  DRV_TEXT_T text;
  DRV_PARAMS_T params;
  DRV_ALTERNATIVE_T* alternatives;
  int32_t alternativeCount;
  int32_t inUse;            // alternative in use, -1 before the first
};

// ---- Growing texts (false with error 10 when memory runs out) ----------------------

bool drvTextAppend(DRV_TEXT_T* t, const char* text);
bool drvTextAppendN(DRV_TEXT_T* t, const char* text, uint32_t n);
// Appends the name quoted with the connection's identifier quote, inner
// quotes doubled (a name already in quotes, its inner quotes doubled, is taken
// as written).
bool drvTextAppendName(DRV_TEXT_T* t, const DRV_CONNECTION_T* c, const char* name);
void drvTextClear(DRV_TEXT_T* t);   // empty, storage kept
void drvTextFree(DRV_TEXT_T* t);
const char* drvTextOf(const DRV_TEXT_T* t);  // "" before the first append

bool drvParamAdd(DRV_PARAMS_T* p, int32_t field, int32_t upper);
void drvParamsFree(DRV_PARAMS_T* p);
void drvWhereFree(DRV_WHERE_T* w);  // texts, markers and alternatives

// ---- Building ------------------------------------------------------------------------

// 1 when NULL values may lie ahead of the position in the direction of the
// find mode, -1 when they lie behind it (NULL collation 0 high, 1 low, 2
// start, 4 end).
int32_t drvNullDirection(int32_t descending, int32_t nullCollation, int32_t mode);

// Builds the index's effective segments (record-number segments dropped when
// the table has no record-number column, overlap segments spread over the
// fields they cover) and its ORDER BY texts (texts[0] ascending, texts[1]
// descending), unless built already. False with an error pending.
bool drvIndexSegmentsExpand(DRV_TABLE_T* t, DRV_INDEX_T* x);

// The WHERE text of a find on the index (null: no key condition) in mode
// 0..4 from the buffer's key values, into w (emptied first); with
// alternatives set, also the alternative texts of modes 0, 1, 3 and 4.
// False with an error pending.
bool drvFindWhereBuild(DRV_TABLE_T* t, DRV_INDEX_T* x, int32_t mode, DRV_WHERE_T* w, bool alternatives);

// Appends the select list (the record-number column first, then the selected
// columns, ",  " between) / the "FOR UPDATE OF" clause over every column.
bool drvSelectListBuild(DRV_TABLE_T* t, DRV_TEXT_T* out);
bool drvForUpdateBuild(DRV_TABLE_T* t, DRV_TEXT_T* out);

// The column of an effective segment's field and the name the key compares
// (the upper-case shadow column of a case-ignored segment when it has one).
DRV_COLUMN_T* drvSegmentColumn(DRV_TABLE_T* t, const DRV_SEGMENT_T* s);
const char* drvSegmentName(DRV_TABLE_T* t, const DRV_SEGMENT_T* s);

// ---- The find ----------------------------------------------------------------------

// Statement kinds of a table's pooled statements.
enum : int32_t { DRV_STMT_FIND = 0, DRV_STMT_ROWKEY = 1, DRV_STMT_DELETE = 2, DRV_STMT_IDENTITY = 3,
                 DRV_STMT_NONE = -1 };

// Fetch orientations used by the find.
constexpr int16_t DRV_FETCH_NEXT = SQL_FETCH_NEXT, DRV_FETCH_PRIOR = SQL_FETCH_PRIOR,
                  DRV_FETCH_AGAIN = SQL_FETCH_RELATIVE;

// The state of a table's finds: the prepared find statement's texts and
// markers, where its cursor stands, and the row-key statement's text.
struct DRV_FIND_T {
  int32_t current;              // DRV_STMT_* whose row is in the buffer
  int32_t lastMode;
  DRV_TEXT_T where, orderBy, select;   // texts of the prepared find statement
  DRV_WHERE_T built;            // its markers and alternatives
  DRV_PARAMS_T* boundParams;    // the markers the statement was prepared with
  int32_t lockSnapshot[2];      // connection lock state at each prepare
  int16_t lastOrientation;
  int32_t direction;            // 4 modes 3/4, 0 modes 0/1, 2 mode 2
  int32_t reverseScroll;
  int32_t rowLocked;
  SQLUSMALLINT rowStatus;
  int32_t positioned;
  int32_t invalidate;           // execute the find statement anew next time
  int32_t rowKeyRefetch;        // execute the row-key statement anew next time
  struct {
    int32_t saved, rowLocked, lastIndex, lastMode, positioned;
  } saved;                      // find state kept across a row-key find
  int32_t useNextAlternative;
  int32_t refind;               // the find is calling itself
  DRV_TEXT_T rowKeyText;        // text of the prepared row-key statement
  DRV_WHERE_T rowKeyWhere;      // markers of a record-number row-key find
  char** upperValues;           // upper-cased copies bound for case-ignored keys
  int32_t upperCount;
  char* cursorName;
  int32_t txnSaved;             // the buffer was copied at the transaction start
  int32_t txnStatus, txnChanged;
  int32_t txnSystemRow;         // the system file's row number at the start
  int32_t lastWrite;            // 1 after a save, 2 after a delete
  int32_t preparedLimit;        // row limit the find statement was prepared with
  int32_t prepares;             // statements prepared (find and row key)
  int32_t executes;             // statements executed
};

// The table's find state, made on first use (null with error 10).
DRV_FIND_T* drvFindState(DRV_TABLE_T* t);
void drvFindStateFree(DRV_TABLE_T* t);

// The connection's lock state (nonzero while a lock or transaction is held).
int32_t drvLockState(const DRV_CONNECTION_T* c);

// Number of the first live unique index with a segment, 0 none.
int32_t drvUniqueIndexFirst(DRV_TABLE_T* t);
// Nonzero when the buffer's key values on the index differ from the ones
// saved after the last find on the statement kind (find or row key).
int32_t drvKeyChanged(DRV_TABLE_T* t, DRV_INDEX_T* x, int32_t findStatement);
// Keeps (keep nonzero) or discards the found row's key values for the kind.
void drvKeySnapshot(DRV_TABLE_T* t, DRV_INDEX_T* x, int32_t rowKey, int32_t orientation, int32_t keep);
// Frees the saved key values of the kind on the index's effective segments.
void drvKeySavedFree(DRV_INDEX_T* x, int32_t rowKey);

// Cursor type and concurrency of a statement; FOR UPDATE support; the
// row-lock method (1 SQLSetPos lock, 0 a no-change update, -1 none).
void drvStatementCursorSet(SQLHSTMT s, const DRV_CURSOR_ATTRIBUTES_T* a, int32_t lock);
int32_t drvSelectForUpdateSupported(const DRV_CURSOR_ATTRIBUTES_T* a, int32_t locked);
int32_t drvRowLockMethod(const DRV_CURSOR_ATTRIBUTES_T* a);

// Binds the result columns (record-number column first, then the selected ones).
void drvResultColumnsBind(DRV_TABLE_T* t, SQLHSTMT s);
// Moves a fetched row into the buffer (status, flags, NULLs, the row lock).
void drvFetchToBuffer(DRV_TABLE_T* t, SQLHSTMT s);
// Keeps the statement's cursor name in the find state (dropped on failure).
void drvCursorNameGet(DRV_TABLE_T* t, SQLHSTMT s);
// Prepares the statement kind's pooled statement with the text; false with
// the error posted (the statement freed).
bool drvFindPrepare(DRV_TABLE_T* t, int32_t kind, const char* text);

// The row-key statement: its text (1 when it is new or changed), its WHERE
// text over the primary index, its preparation (answers orientation 1) and
// the binding of the primary index's values.
int32_t drvRowKeySelectBuild(DRV_TABLE_T* t);
bool drvRowKeyWhereBuild(DRV_TABLE_T* t, DRV_TEXT_T* out);
int16_t drvRowKeyStatementPrepare(DRV_TABLE_T* t);
void drvRowKeyParamsBind(DRV_TABLE_T* t, DRV_INDEX_T* x);
// Size of a rowkey table's row identity (its primary index's value buffers).
int32_t drvRowIdSize(DRV_TABLE_T* t);

// The statement's first diagnostic posted for `detail`, or 12289 (ODBC error)
// when the diagnostic posts nothing.
void drvRecnumFailurePost(SQLHSTMT h, const char* detail, DRV_CONNECTION_T* c);
// Makes a build's record-number query of the table into `text` (for the
// caller's buffer when `toBuffer`); false when it could not be made.
typedef bool (*DRV_RECNUM_TEXT_FN)(DRV_TABLE_T* t, DRV_COLUMN_T* holder, bool toBuffer, DRV_TEXT_T* text);
// The record-number fetch of the server builds: the query `textOf` makes is
// kept prepared in the table's identity statement, run, and its one column
// fetched into `buffer` (size, indicator), or into the record-number holder
// when `buffer` is null; a failure is posted.
void drvRecnumQueryFetch(DRV_TABLE_T* t, DRV_COLUMN_T* holder, DRV_RECNUM_TEXT_FN textOf, char* buffer,
                         int32_t size, SQLLEN* indicator);
