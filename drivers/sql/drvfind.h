// Texts of the find statements: the WHERE condition over an index's key
// values for a find mode, its alternatives, the ORDER BY texts, the select
// list and the FOR UPDATE clause. Every text grows as it is written, so long
// keys and many segments cannot overflow it; every key value is a parameter
// marker, case-ignored values included, so no value is ever pasted into SQL.
#pragma once
#include <cstdint>

#include "drvtable.h"

struct DRV_CONNECTION_T;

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
// Appends the name quoted with the connection's identifier quote (a name that
// already begins with the quote is taken as written).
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
