// Changing table, field, index and segment attributes: most edit the
// restructure copy (or a new table's definition) and raise its definition
// flags; a few change the open table's buffer, select list or statements at
// once. A refused value posts its error and leaves every record as it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drvattr.h"
#include "drvchars.h"
#include "drvfind.h"
#include "drvsql.h"

namespace {
// The records of one call: the open table T (none for a new table's
// definition) and the definition R (the copy under restructure, or the new
// table's definition; none outside a restructure).
struct SET_T {
  // The number as passed by the caller. A positive one names an open table, any other nonzero one
  // a definition without an open table.
  int32_t file;
  DRV_TABLE_T* open;
  DRV_TABLE_T* copy;
  // Value 1 sends field attributes to the restructure copy even while the table is open; fieldSet
  // reads it for that choice.
  int32_t flag;
};

// Bounds the count given to segmentsResize, so that the size computed there stays small.
enum : int32_t { DRV_MAX_SEGMENTS = 1024 };

using FLAG_T = int32_t DRV_TABLE_T::*;
// Pointers to members let one setter take the flag to raise as an argument instead of repeating
// the code for each flag.
constexpr FLAG_T STRUCTURE = &DRV_TABLE_T::structureChanged;
constexpr FLAG_T FIELDS = &DRV_TABLE_T::fieldsChanged;
constexpr FLAG_T INDEXES = &DRV_TABLE_T::indexesChanged;

// The result goes straight into "%s" formats, so a missing record or name gives an empty text and
// never null.
const char* nameOf(const DRV_TABLE_T* t) { return t && t->tableName ? t->tableName : ""; }
const char* columnNameOf(const DRV_COLUMN_T* c) { return c && c->columnName ? c->columnName : ""; }
int32_t flagOf(int32_t value) { return value != 0 ? 1 : 0; }
// Asked anew at each call, so the setting can change while the program runs. With any value but 1,
// an unknown attribute is skipped without an error.
bool reportsUnsupported() { return ldrGetAttribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES) == 1; }

// A definition may have no connection of its own and then borrows the one of the open table. Null
// stays possible, for a definition without an open table, so callers test the result.
DRV_CONNECTION_T* connectionFor(const SET_T& s, DRV_TABLE_T* t) {
  if (t && t->connection) return t->connection;
  return s.open ? s.open->connection : nullptr;
}

// Puts a copy of `text` into *member unless it holds that text already;
// false (the old text kept) on out of memory. *changed tells which.
bool textSet(char** member, const char* text, bool* changed) {
  *changed = false;
  // Success with *changed still false: callers rely on this to raise no definition flag for a text
  // that is already there.
  if (*member && std::strcmp(*member, text) == 0) return true;
  // The copy is made before the old text is freed, so a failed allocation leaves the member as it
  // was.
  char* copy = nullptr;
  if (!drvTextCopy(&copy, text)) return false;
  drvMemFree(member);
  *member = copy;
  *changed = true;
  return true;
}

// Returns the open table's prepared statements to the pool, so that they
// are prepared anew.
void statementsRelease(DRV_TABLE_T* t, bool withFind) {
  // withFind chooses where the run of statement numbers starts; both runs end at
  // DRV_STMT_IDENTITY. A new owner releases the run that starts with the find statement, a new
  // record identity the one that starts at the row key. Without a connection or pool nothing is
  // released.
  DRV_STATEMENT_POOL_T* pool = t->connection ? t->connection->pool : nullptr;
  for (int32_t i = withFind ? DRV_STMT_FIND : DRV_STMT_ROWKEY; i <= DRV_STMT_IDENTITY; ++i)
    if (pool && t->statementEntry[i]) drvStatementFree(pool, t->statementEntry[i]);
}

// Drops the pending change marks along with the value, so that a column taken out of the selection
// does not keep a half-made assignment.
void columnUnselectedClear(DRV_TABLE_T* t, DRV_COLUMN_T* c) {
  c->changed = c->assigned = c->isNull = 0;
  drvColumnValueClear(c, t);
}

// ---- Upper-case copies of case-ignored fields -------------------------------------------

// The field's upper-case copy: shared when there is one, else a new extra
// column "U_" + name at the end. False on out of memory (nothing changed).
bool shadowAcquire(DRV_TABLE_T* t, DRV_COLUMN_T* c) {
  // hiddenCompanion is a position counted from 1, with 0 for none: 3 means hidden[2]. The
  // redirected member counts the users of the copy, so each successful call here needs one
  // shadowRelease later.
  int32_t p = c->hiddenCompanion;
  if (p >= 1 && p <= t->hiddenCount) {
    ++t->hidden[p - 1].redirected;
    return true;
  }
  std::string name = std::string("U_") + columnNameOf(c);
  char* text = nullptr;
  if (!drvTextCopy(&text, name.c_str())) return false;
  // realloc may move the array, so no pointer into t->hidden may be kept across this call. On
  // failure the old block is still valid and t->hidden still points to it; only the new name has
  // to be freed.
  void* grown = std::realloc(t->hidden, (t->hiddenCount + 1) * sizeof(DRV_HIDDEN_COLUMN_T));
  if (!grown) {
    drvMemFree(&text);
    ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
    return false;
  }
  t->hidden = static_cast<DRV_HIDDEN_COLUMN_T*>(grown);
  // The count is raised as the entry is taken, so it equals the new entry's position counted from
  // 1. With two entries, the new one is hidden[2], the count becomes 3 and so does
  // hiddenCompanion. The entry now holds the name text.
  DRV_HIDDEN_COLUMN_T& h = t->hidden[t->hiddenCount++];
  h = DRV_HIDDEN_COLUMN_T{0, c->field, text, 1, nullptr};
  c->hiddenCompanion = t->hiddenCount;
  return true;
}

// Gives back one use taken by shadowAcquire. With redirected at 2 the count only drops to 1; at 1
// the last user has gone and the extra column itself is removed. A field without a copy is left
// alone.
void shadowRelease(DRV_TABLE_T* t, DRV_COLUMN_T* c) {
  int32_t p = c->hiddenCompanion;
  if (p < 1 || p > t->hiddenCount) return;
  if (t->hidden[p - 1].redirected > 1) {
    --t->hidden[p - 1].redirected;
    return;
  }
  drvHiddenColumnRemove(t, p);
}

// Fields count from 1 while the array counts from 0. Field 0, the record number, has no column
// here and gives null, as does a number beyond the table, so every caller must test the result.
DRV_COLUMN_T* segmentColumn(DRV_TABLE_T* t, int32_t field) {
  return field >= 1 && field <= t->columnCount ? &t->columns[field - 1] : nullptr;
}

void notAsciiPost(DRV_TABLE_T* t, const DRV_INDEX_T* x, int32_t segment) {
  drvPostf(DRVE_BAD_VALUE, "[%s,index.%d,segment.%d, Cannot set a non ASCII column to MX_CASE_IGNORED]", nameOf(t),
           static_cast<int>(x->number), static_cast<int>(segment));
}

// ---- Indexes ---------------------------------------------------------------------------

// Gives the index `count` segments, keeping the first ones; what named the
// segments cut off lets go of them.
void segmentsResize(DRV_TABLE_T* t, DRV_INDEX_T* x, int32_t count) {
  // The only failure leaves the index untouched. As there is no return value, segmentSet reads the
  // last error afterwards to notice it.
  DRV_SEGMENT_T* segments = nullptr;
  if (!drvMemAllocZero(&segments, static_cast<uint32_t>(count * sizeof(DRV_SEGMENT_T)))) return;
  // Going from 3 segments to 2 keeps two and lets go of the third. Going from 1 to 3 keeps one and
  // leaves two zeroed segments, whose field 0 is the record number.
  int32_t kept = x->segmentCount < count ? x->segmentCount : count;
  // This copies the text pointers, not the texts. Kept segments take their texts along into the
  // new array, which is why the loop below frees only those of the segments cut off.
  if (kept > 0) std::memcpy(segments, x->segments, kept * sizeof(DRV_SEGMENT_T));
  for (int32_t i = kept; i < x->segmentCount; ++i) {
    DRV_SEGMENT_T& s = x->segments[i];
    drvMemFree(&s.text1);
    drvMemFree(&s.text2);
    DRV_COLUMN_T* c = segmentColumn(t, s.field);
    if (!c) continue;
    // A case-ignored segment holds one use of its field's upper-case copy, which must be given
    // back or the extra column would outlive its last user.
    if (s.caseIgnored) shadowRelease(t, c);
    if (c->mainIndex == x->number) c->mainIndex = 0;
  }
  drvMemFree(&x->segments);
  x->segments = segments;
  x->segmentCount = count;
  x->changed = 1;
  // What was derived from the old segments no longer fits. The main indexes are worked out again
  // only now, when the new array and count are in place and the fields cut off have lost theirs.
  drvIndexDerivedFree(x);
  drvMainIndexSet(t);
  // The primary index of a record-number table must have exactly one segment. Once it grows to two
  // or more it is dropped as primary and another choice is made.
  if (t->recnumTable && x->number == t->primaryIndex && count > 1) {
    t->primaryIndex = 0;
    drvRecnumPrimaryIndexChoose(t);
  }
  t->indexesChanged = 1;
}

void valueRefused(DRV_TABLE_T* t, DRV_COLUMN_T* c, int32_t id, int32_t value) {
  drvPostf(DRVE_BAD_VALUE, "[%s,%s,%d,%d]", nameOf(t), columnNameOf(c), static_cast<int>(id), static_cast<int>(value));
}

// ---- Table attributes -----------------------------------------------------------------------

void recordIdentitySet(const SET_T& s, int32_t value) {
  DRV_TABLE_T* t = s.copy ? s.copy : s.open;
  // Only a field of the table can carry the record number.
  if (value < 0 || value > t->columnCount) return;
  // The current carrier is worked out, not stored, so it must be read before primaryIndex changes
  // below.
  int32_t carrier = drvRecnumFieldGet(t);
  if (carrier == value) return;
  if (!t->recnumColumn && carrier >= 1 && carrier <= t->columnCount) drvMemFree(&t->columns[carrier - 1].typeName);
  // The record identity is not kept as a field number: it follows from the primary index, here the
  // single-segment index looked up for the field.
  t->primaryIndex = drvSingleSegmentIndexFind(t, value);
  // The copy takes effect through the restructure, so a flag is enough. An open table changes at
  // once, and its statements must be prepared again.
  if (t == s.copy) t->fieldsChanged = 1;
  else statementsRelease(t, false);
}

void primaryIndexSet(const SET_T& s, int32_t value) {
  DRV_TABLE_T* t = s.copy ? s.copy : s.open;
  if (value == t->primaryIndex) return;
  // Zero passes without any check and leaves the table without a primary index.
  if (value != 0) {
    // Only a unique index can be primary; of a record-number table, one on one field.
    const DRV_INDEX_T* x = drvIndexFind(t, value, 0);
    // These refusals post no error; the old primary index simply stays. The segment count is
    // tested before segments[0] is read, so an index without segments is never looked into.
    if (!x || x->notUnique) return;
    if (t->recnumTable && (x->segmentCount != 1 || x->segments[0].field == 0)) return;
  }
  t->primaryIndex = value;
  if (t != s.copy) return;
  t->structureChanged = 1;
  // An index on a field now identifies the record, so the separate record-number column is given
  // up. That alters the columns too, hence the second flag.
  if (t->recnumTable && t->recnumColumn && value > 0) {
    t->recnumColumn = 0;
    t->fieldsChanged = 1;
  }
}

void tableSet(const SET_T& s, int32_t id, int32_t value) {
  // The copy wins whenever there is one. recordsOf ensures that at least one of the two exists, so
  // t is not null here; cases bound to one particular record test for it with needOpen or
  // needCopy.
  DRV_TABLE_T* t = s.copy ? s.copy : s.open;
  bool onCopy = t == s.copy;
  const char* openName = nameOf(s.open);
  // Stores the value; on the copy the flag rises when the value changed.
  auto set = [&](int32_t& member, int32_t v, FLAG_T raise) {
    // The comparison must come before the store, or no change would ever be seen. An open table
    // raises no flag.
    if (onCopy && member != v) t->*raise = 1;
    member = v;
  };
  auto needOpen = [&]() {
    if (!s.open) ldrPostError(DRVE_FILE_NOT_OPEN, nullptr);
    return s.open != nullptr;
  };
  auto needCopy = [&]() {
    if (!s.copy) ldrPostError(DRVE_NO_RESTRUCTURE, openName);
    return s.copy != nullptr;
  };
  switch (id) {
    case MX_FILE_STATUS:
      if (!needOpen()) return;
      // The status can only be reset: 0 clears it and any other value is refused.
      if (value == 0) s.open->status = 0;
      else drvPostf(DRVE_BAD_VALUE, "[%s %d %d]", openName, static_cast<int>(id), static_cast<int>(value));
      return;
    case MX_FILE_MODE:
      if (needOpen()) s.open->fileMode = value;
      return;
    case MX_FILE_MAX_RECORDS: case MX_FILE_MULTIUSER: case MX_FILE_REUSE_DELETED: case MX_FILE_COMPRESSION:
    case MX_FILE_TRANSACTION: case MX_FILE_RECORD_LENGTH: case MX_FILE_INTEGRITY_CHECK: case MX_FILE_LOCK_TYPE:
      // These attributes store nothing. Only the absence of a restructure copy is reported.
      needCopy();
      return;
    case MX_FILE_ALIAS:
      if (!needOpen()) return;
      if (value >= 0 && value <= 2) s.open->aliasMode = value;
      else drvPostf(DRVE_BAD_VALUE, "[%s,%d,%d]", openName, static_cast<int>(id), static_cast<int>(value));
      return;
    case MX_FILE_IS_SYSTEM_FILE:
      // On the copy every nonzero value becomes 1 before the comparison, so 5 after 1 is no
      // change. The open table keeps the value as given.
      if (onCopy) set(t->systemFile, flagOf(value), STRUCTURE);
      else t->systemFile = value;
      return;
    case MX_FILE_RECORD_IDENTITY: return recordIdentitySet(s, value);
    case MX_FILE_IDENTITY_SYSTEM_FILE:
      if (needCopy()) set(s.copy->header.identityFile, value, STRUCTURE);
      return;
    case MX_FILE_IDENTITY_SYSTEM_FIELD:
      if (needCopy()) set(s.copy->header.identityField, value, STRUCTURE);
      return;
    case MX_FILE_MAX_ROWS_FETCHED: return set(t->maxRowsFetched, value, STRUCTURE);
    case MX_FILE_EXTERNAL_RECORD_IDENTITY:
      // A nonzero value selects the trigger method of this build if it has one, else the external
      // method; zero selects none. On the copy the flag rises even if the method stays the same.
      t->identityMethod = value ? (drvBuild.triggerMethod ? drvBuild.triggerMethod : DRV_RID_EXTERNAL) : DRV_RID_NONE;
      if (onCopy) t->fieldsChanged = 1;
      return;
    case MX_FILE_TRANSLATE_OEM_TO_ANSI: ldrPostError(DRVE_UNSUPPORTED, DRV_TRANSLATE_OEM_TEXT); return;
    case MX_FILE_REFIND_AFTER_SAVE: return set(t->refindAfterSave, flagOf(value), STRUCTURE);
    case MX_FILE_GET_RID_AFTER_CREATE: return set(t->getRidAfterCreate, flagOf(value), STRUCTURE);
    case MX_FILE_USE_DUMMY_ZERO_DATE: return set(t->useDummyZeroDate, flagOf(value), STRUCTURE);
    case MX_FILE_GENERATE_RECORD_ID_METHOD: {
      if (value < DRV_RID_NONE || value > DRV_RID_EXTERNAL) return;
      int32_t old = t->identityMethod;
      t->identityMethod = value;
      if (!onCopy || old == value) return;
      // Switching between none and external counts as a change of structure only. If any other
      // method is the old or the new one, the fields count as changed instead.
      bool noneOrExternal = (old == DRV_RID_NONE || old == DRV_RID_EXTERNAL) &&
                            (value == DRV_RID_NONE || value == DRV_RID_EXTERNAL);
      t->*(noneOrExternal ? STRUCTURE : FIELDS) = 1;
      return;
    }
    case MX_FILE_DUMMY_UPDATE_COLUMN: return set(t->dummyUpdateColumn, value, STRUCTURE);
    case MX_FILE_IDENTITY_CACHE_SIZE: {
      if (!needCopy()) return;
      // Negative sizes and 1 are stored as 0, so -5 and 1 give 0 while 20 stays 20. The comparison
      // uses this adjusted size: 1 after 0 raises no flag.
      int32_t size = value < 0 || value == 1 ? 0 : value;
      if (s.copy->identityCacheSize != size) s.copy->fieldsChanged = s.copy->structureChanged = 1;
      s.copy->identityCacheSize = size;
      return;
    }
    case MX_FILE_SELECT_ALL_COLUMNS:
      if (!needOpen()) return;
      s.open->selectAllColumns = flagOf(value);
      // Turning the option off leaves only the columns marked active in the selection. The others
      // lose value and change marks, just as when MX_FIELD_ACTIVE takes out a single field.
      if (value == 0)
        for (int32_t i = 0; i < s.open->columnCount; ++i)
          if (!s.open->columns[i].active) columnUnselectedClear(s.open, &s.open->columns[i]);
      return;
    case MX_FILE_FILTER_ACTIVE:
      if (needOpen()) s.open->filterActive = flagOf(value);
      return;
    case MX_FILE_RECNUM_TABLE_TYPE: {
      int32_t v = flagOf(value);
      // A real change of type on the copy also resets the identity method: to the global default
      // when the table becomes a record-number table and the globals exist, else to none. Setting
      // the same type again keeps the method chosen earlier.
      if (onCopy && t->recnumTable != v) {
        DRV_GLOBALS_T* g = drvGlobals();
        t->fieldsChanged = 1;
        t->identityMethod = v && g ? g->defaultIdentityMethod : DRV_RID_NONE;
      }
      t->recnumTable = v;
      return;
    }
    case MX_FILE_PRIMARY_INDEX_NUMBER: return primaryIndexSet(s, value);
    default:
      if (reportsUnsupported()) drvPostf(DRVE_UNSUPPORTED, "[%s,%d]", nameOf(t), static_cast<int>(id));
      return;
  }
}

// ---- Field attributes ---------------------------------------------------------------------

// The runtime type a SQL type gives (attribute 712).
int32_t runtimeTypeOf(int32_t sqlType, int32_t bufferSize) {
  // SQL times become ASCII fields, while dates and timestamps share the date type; numbers of any
  // kind, bits included, are numeric.
  switch (sqlType) {
    case -99: case SQL_LONGVARCHAR: return DRV_TYPE_TEXT;
    case SQL_BIT: case SQL_TINYINT: case SQL_BIGINT: case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER:
    case SQL_SMALLINT: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
      return DRV_TYPE_NUMERIC;
    case SQL_LONGVARBINARY: case SQL_VARBINARY: case SQL_BINARY: return DRV_TYPE_BINARY;
    case SQL_CHAR: case SQL_TIME: case SQL_TYPE_TIME: return DRV_TYPE_ASCII;
    case SQL_DATE: case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: return DRV_TYPE_DATE;
    // For the types not listed, such as SQL_VARCHAR, the buffer decides: 256 bytes still give an
    // ASCII field, 257 a text field.
    default: return bufferSize > 256 ? DRV_TYPE_TEXT : DRV_TYPE_ASCII;
  }
}

// A new runtime type with the column defaults of its class.
void fieldTypeSet(const SET_T& s, DRV_TABLE_T* t, DRV_COLUMN_T* c, int32_t type) {
  // The position in the arrays of defaults: text uses 3, binary 4, and each other type its own
  // number.
  int32_t kind = type == DRV_TYPE_TEXT ? 3 : type == DRV_TYPE_BINARY ? 4 : type;
  char* literal = nullptr;
  // An overlap takes no defaults. Its literal stays null, which clears the old default value
  // below, and its nullable setting is left alone.
  if (type != DRV_TYPE_OVERLAP) {
    DRV_CONNECTION_T* cn = connectionFor(s, t);
    // The defaults of the connection come first, then the global ones. With neither, nullable
    // keeps its value and the default value becomes empty.
    const DRV_DEFAULTS_T* d = cn ? &cn->defaults : drvGlobals() ? &drvGlobals()->defaults : nullptr;
    // The copy is the only step that can fail and comes before any change to the column. The error
    // it leaves is what the SQL type case in fieldSet tests.
    if (d && !drvTextCopy(&literal, d->defaultValue[kind])) return;
    if (d) c->nullable = static_cast<int16_t>(d->nullable[kind]);
  }
  drvMemFree(&c->defaultValue);
  c->defaultValue = literal;
  c->fieldType = type;
  // The SQL type and type name described the old runtime type. A caller that wants a certain SQL
  // type must therefore store it after this function, not before.
  c->sqlType = 0;
  drvMemFree(&c->typeName);
  // Ten characters hold the date part alone; in a timestamp a blank and the time follow it, as
  // fieldTimeSet relies on.
  if (type == DRV_TYPE_DATE) {
    c->length = 10;
    c->precision = 0;
  }
}

void fieldSet(const SET_T& s, int32_t item, int32_t id, int32_t value) {
  // Unlike tableSet, this edits the open table even while a copy exists, unless the flag is 1. The
  // SQL type is part of the definition and always goes to the copy.
  bool needsCopy = s.flag == 1 || !s.open || id == MX_FIELD_SQL_TYPE;
  DRV_TABLE_T* t = needsCopy ? s.copy : s.open;
  if (!t) {
    ldrPostError(needsCopy ? DRVE_NO_RESTRUCTURE : DRVE_FILE_NOT_OPEN, nullptr);
    return;
  }
  // Field 0, the record number, is a valid item. Item -1 stands for all fields and is accepted for
  // the active attribute only.
  if (item < (id == MX_FIELD_ACTIVE ? -1 : 0) || item > t->columnCount) {
    drvPostf(DRVE_BAD_FIELD, "[%s,%d]", nameOf(t), static_cast<int>(item));
    return;
  }
  if (id == MX_FIELD_ACTIVE) {
    // The record number cannot be taken out of the selection. Trying to do so is ignored, or
    // reported if the globals ask for it.
    if (item == 0) {
      DRV_GLOBALS_T* g = drvGlobals();
      if (value == 0 && g && g->reportActiveColumnErrors) drvPostf(DRVE_FIELD0_INACTIVE, "[%s]", nameOf(t));
      return;
    }
    int32_t selected = flagOf(value);
    // Item -1 in a table of five columns runs from 1 to 5, item 3 runs over field 3 alone.
    // Deselecting also clears the value at once, on an open table as well.
    for (int32_t f = item == -1 ? 1 : item; f <= (item == -1 ? t->columnCount : item); ++f) {
      DRV_COLUMN_T& c = t->columns[f - 1];
      c.active = selected;
      if (!selected) columnUnselectedClear(t, &c);
    }
    return;
  }
  DRV_COLUMN_T* c = drvFieldColumn(t, item);
  if (!c) return;
  bool onCopy = t == s.copy;
  // Edits of an open table raise no definition flags, as no restructure would pick them up there.
  auto rise = [&](FLAG_T flag) {
    if (onCopy) t->*flag = 1;
  };
  bool overlap = c->fieldType == DRV_TYPE_OVERLAP;
  switch (id) {
    case MX_FIELD_TYPE:
      if (value < 0 || value > DRV_TYPE_BINARY || value == 4) return valueRefused(t, c, id, value);
      if (value == c->fieldType) return;
      fieldTypeSet(s, t, c, value);
      return rise(FIELDS);
    case MX_FIELD_LENGTH: {
      if (value < 0) return valueRefused(t, c, id, value);
      if (value == c->length) return;
      c->length = value;
      // A text or binary column at its maximum size keeps that size when the length shrinks below
      // it. With columnSize 0x7FFFFFFF and a new length of 1000 the low 28 bits are all set, so
      // only the length changes and only the structure flag rises.
      bool large = c->fieldType == DRV_TYPE_TEXT || c->fieldType == DRV_TYPE_BINARY;
      // A long column marks its maximum size with all 28 low bits set.
      if (large && c->columnSize > value && (c->columnSize & 0x0FFFFFFF) == 0x0FFFFFFF) return rise(STRUCTURE);
      c->columnSize = value;
      // An overlap lies over other fields, so a new length changes which fields it covers. For
      // other fields the length moves the fields after it in the record, so the offsets are
      // computed again.
      if (overlap) {
        drvOverlapMembersSet(t, c);
        return rise(STRUCTURE);
      }
      drvRecordOffsetsSet(t);
      return rise(FIELDS);
    }
    case MX_FIELD_PRECISION:
      if (value < 0) return valueRefused(t, c, id, value);
      // Zero and fields that are not numeric are passed over without an error, unlike a negative
      // value.
      if (value == 0 || c->fieldType != DRV_TYPE_NUMERIC || value == c->precision) return;
      c->precision = value;
      c->decimalDigits = static_cast<int16_t>(value);
      return rise(FIELDS);
    case MX_FIELD_RELATED_FILE: case MX_FIELD_RELATED_FIELD: {
      int32_t& member = id == MX_FIELD_RELATED_FILE ? c->relatedFile : c->relatedField;
      if (member == value) return;
      member = value;
      // Rebuilt from the stored numbers, so this must follow the assignment. Setting file and
      // field in two calls rebuilds twice.
      drvRelationsBuild(t);
      return rise(STRUCTURE);
    }
    case MX_FIELD_INDEX:
      if (value < 0) return valueRefused(t, c, id, value);
      if (value == c->mainIndex) return;
      c->mainIndex = value;
      return rise(STRUCTURE);
    case MX_FIELD_OFFSET:
      if (value <= 0) return valueRefused(t, c, id, value);
      // Only an overlap has an offset of its own to set; for other fields the request is ignored,
      // as their offsets come from drvRecordOffsetsSet.
      if (!overlap || value == c->offset) return;
      c->offset = value;
      drvOverlapMembersSet(t, c);
      return rise(STRUCTURE);
    case MX_FIELD_OLD_NUMBER:
      if (value < 0 || value > t->columnCount) return valueRefused(t, c, id, value);
      // The number refers to a field of the existing table, so it means nothing for the definition
      // of a new one and is ignored there.
      if (!s.open || value == c->oldField) return;
      c->oldField = value;
      return rise(FIELDS);
    case MX_FIELD_STORE_TIME:
      // Only the seconds within a day are kept: 90000 becomes 3600, one hour past midnight.
      if (value % 86400 == c->storeTime) return;
      c->storeTime = value % 86400;
      return rise(STRUCTURE);
    case MX_FIELD_IS_NULL:
      if (flagOf(value) == c->isNull) return;
      c->isNull = flagOf(value);
      // Setting null empties the value and counts as an assignment. Taking null away leaves the
      // value as it is. Either way the field and the record are marked changed, but no definition
      // flag rises, since this concerns data.
      if (c->isNull) {
        c->assigned = 1;
        drvColumnValueClear(c, t);
      }
      c->changed = 1;
      t->changed = 1;
      return;
    case MX_FIELD_NULLABLE:
      if (flagOf(value) == c->nullable) return;
      c->nullable = static_cast<int16_t>(flagOf(value));
      return rise(FIELDS);
    case MX_FIELD_READ_ONLY:
      if (value < 0 || value > 3) return valueRefused(t, c, id, value);
      if (value == c->readOnlyMode) return;
      c->readOnlyMode = value;
      return rise(STRUCTURE);
    case MX_FIELD_SQL_TYPE: {
      if (value == c->sqlType) return;
      // The order matters from here on. A new runtime type clears the SQL type and type name and
      // gives a date its length of 10, so the SQL type and column size are stored afterwards.
      int32_t type = runtimeTypeOf(value, c->bufferSize);
      if (type != c->fieldType) fieldTypeSet(s, t, c, type);
      // fieldTypeSet has no result, so its failure shows only in the last error. Leaving here
      // keeps the new SQL type from being paired with the old runtime type.
      if (ldrLastError() != 0) return;
      c->sqlType = static_cast<int16_t>(value);
      drvMemFree(&c->typeName);
      // For an ASCII field set to SQL_TYPE_DATE, fieldTypeSet has made the length 10 and the
      // precision 0, so the column size becomes 10 with no decimal digits.
      c->columnSize = c->length;
      c->decimalDigits = static_cast<int16_t>(c->precision);
      return rise(FIELDS);
    }
    case MX_FIELD_MARK: c->mark = flagOf(value); return;
    default:
      if (reportsUnsupported())
        drvPostf(DRVE_UNSUPPORTED, "[%s,%s,%d,%d]", nameOf(t), columnNameOf(c), static_cast<int>(id),
                 static_cast<int>(value));
      return;
  }
}

// ---- Index and segment attributes ------------------------------------------------------------

void indexSet(const SET_T& s, int32_t item, int32_t id, int32_t value) {
  if (id == MX_INDEX_NUMBER_BUFFERS) {
    if (!s.open) ldrPostError(DRVE_FILE_NOT_OPEN, nullptr);
    return;
  }
  if (id != MX_INDEX_NUMBER_SEGMENTS && id != MX_INDEX_TYPE && id != MX_INDEX_UNIQUE) {
    DRV_TABLE_T* t = s.flag == 1 || !s.open ? s.copy : s.open;
    if (reportsUnsupported())
      drvPostf(DRVE_UNSUPPORTED, "[%s,index.%d,%d,%d]", nameOf(t ? t : s.open), static_cast<int>(item),
               static_cast<int>(id), static_cast<int>(value));
    return;
  }
  // Number of segments, type and uniqueness belong to the definition, so they go to the copy
  // whatever the flag says.
  DRV_TABLE_T* t = s.copy;
  if (!t) {
    ldrPostError(DRVE_NO_RESTRUCTURE, nullptr);
    return;
  }
  DRV_INDEX_T* x = drvAttributeIndex(t, item, false);
  if (!x) return;
  switch (id) {
    case MX_INDEX_NUMBER_SEGMENTS:
      // More segments than an index can have on any server are refused too.
      if (value <= 0 || value > DRV_MAX_SEGMENTS) {
        drvPostf(DRVE_BAD_VALUE, "[%s,index.%d,%d,%d]", nameOf(t), static_cast<int>(item), static_cast<int>(id),
                 static_cast<int>(value));
        return;
      }
      if (value != x->segmentCount) segmentsResize(t, x, value);
      return;
    case MX_INDEX_TYPE:
      if (value != 0 && value != 1) ldrPostError(DRVE_BAD_VALUE, nullptr);
      return;
    default: {
      // The attribute says unique while the record keeps the opposite: value 1 stores 0, value 0
      // stores 1.
      int32_t notUnique = value == 0 ? 1 : 0;
      if (x->notUnique == notUnique) return;
      x->notUnique = notUnique;
      x->changed = 1;
      t->indexesChanged = 1;
      return;
    }
  }
}

// Here the segment counts from 0, so the message adds 1 to show the number the caller used.
void segmentFieldSet(DRV_TABLE_T* t, DRV_INDEX_T* x, int32_t segment, int32_t field) {
  DRV_SEGMENT_T& s = x->segments[segment];
  if (s.field == field) return;
  DRV_COLUMN_T* before = segmentColumn(t, s.field);
  DRV_COLUMN_T* after = segmentColumn(t, field);
  // A case-ignored segment takes its upper-case copy along.
  if (s.caseIgnored) {
    if (!after || after->fieldType != DRV_TYPE_ASCII) return notAsciiPost(t, x, segment + 1);
    // The new field's copy is acquired before the old one is released, so running out of memory
    // leaves the segment as it was. Growing t->hidden does not move t->columns, so both column
    // pointers stay valid.
    if (!shadowAcquire(t, after)) return;
    if (before) shadowRelease(t, before);
  }
  s.field = field;
  x->changed = 1;
  drvIndexDerivedFree(x);
  // A field without a main index takes this one. The field left behind loses it if it was this
  // index, and drvMainIndexSet then chooses again; s.field must already hold the new field by
  // then.
  if (after && after->mainIndex == 0) after->mainIndex = x->number;
  if (before && before->mainIndex == x->number) {
    before->mainIndex = 0;
    drvMainIndexSet(t);
  }
  t->structureChanged = t->indexesChanged = 1;
}

void segmentSet(const SET_T& s, int32_t item, int32_t segment, int32_t id, int32_t value) {
  if (item < 1 || segment < 1) {
    ldrPostError(DRVE_BAD_ARGUMENT, nullptr);
    return;
  }
  DRV_TABLE_T* t = s.copy;
  if (!t) {
    ldrPostError(DRVE_NO_RESTRUCTURE, nullptr);
    return;
  }
  auto post = [&](uint16_t number) {
    drvPostf(number, "[%s,index.%d,segment.%d,%d,%d]", nameOf(t), static_cast<int>(item), static_cast<int>(segment),
             static_cast<int>(id), static_cast<int>(value));
  };
  auto refused = [&]() { post(DRVE_BAD_VALUE); };
  // The range test relies on the segment attributes having adjacent numbers, with the direction
  // lowest and the field highest. The switch at the end sends everything but direction and case to
  // segmentFieldSet.
  if (id < MX_INDEX_SEGMENT_DIRECTION || id > MX_INDEX_SEGMENT_FIELD) {
    if (reportsUnsupported()) post(DRVE_UNSUPPORTED);
    return;
  }
  DRV_INDEX_T* x = drvIndexFind(t, item, 0);
  if (!x) {
    drvPostf(DRVE_INDEX_NOT_FOUND, "[%s,index.%d]", nameOf(t), static_cast<int>(item));
    return;
  }
  // Values are checked before the index can grow below, so a refused value does not leave a new
  // segment behind. Field 0, the record number, is accepted; direction and case take only 0 or 1.
  if (id == MX_INDEX_SEGMENT_FIELD) {
    if (value < 0) return ldrPostError(DRVE_BAD_VALUE, nullptr), void();
    if (value > t->columnCount) return refused();
  } else if (value != 0 && value != 1) {
    return refused();
  }
  // With two segments, number 3 is refused. With none, number 1 is created on the spot and number
  // 2 is refused.
  if (segment > x->segmentCount) {
    // The first segment of an index without segments makes its only one.
    if (segment != 1 || x->segmentCount != 0) {
      drvPostf(DRVE_SEGMENT_RANGE, "[%s,index.%d,segment.%d]", nameOf(t), static_cast<int>(item),
               static_cast<int>(segment));
      return;
    }
    // Its field is the record number, which can never ignore case: refused
    // before the index changes.
    if (id == MX_INDEX_SEGMENT_CASE && value == 1) return notAsciiPost(t, x, segment);
    segmentsResize(t, x, 1);
    // segmentsResize returns nothing, so a failed allocation is recognised here, before segments
    // is used.
    if (ldrLastError() != 0) return;
  }
  // This reference must be taken after the resize, which replaces the whole array. From here on
  // segments are passed on counted from 0.
  DRV_SEGMENT_T& seg = x->segments[segment - 1];
  switch (id) {
    case MX_INDEX_SEGMENT_DIRECTION:
      if (seg.descending == value) return;
      seg.descending = value;
      x->changed = 1;
      drvIndexDerivedFree(x);
      t->indexesChanged = 1;
      return;
    case MX_INDEX_SEGMENT_CASE: return drvSegmentCaseSet(t, x, segment - 1, value);
    default: return segmentFieldSet(t, x, segment - 1, value);
  }
}

// ---- String attributes ---------------------------------------------------------------------

// A name given in the application character format, in the form kept here.
void nameFromApplication(std::vector<char>& name, int32_t keptFormat) {
  // Nothing is converted when the formats agree or the globals are missing. The text is changed in
  // place, so the vector must already hold its terminating zero.
  DRV_GLOBALS_T* g = drvGlobals();
  if (!g || g->applicationCharFormat == keptFormat) return;
  if (keptFormat != DRV_CHARS_OEM) drvOemToAnsi(name.data());
  else drvAnsiToOem(name.data());
}

void caseApply(std::vector<char>& name, int16_t identifierCase) {
  // Any other setting, such as mixed or case-sensitive names, leaves the name as typed.
  if (identifierCase == SQL_IC_UPPER) ldrUpperString(0, name.data());
  else if (identifierCase == SQL_IC_LOWER) ldrLowerString(0, name.data());
}

void fieldNameSet(const SET_T& s, DRV_TABLE_T* t, DRV_COLUMN_T* c, int32_t item, const char* text) {
  // Outer blanks are cut off, so "  Order Date " becomes "Order Date" and a name of blanks alone
  // counts as empty.
  const char* from = text;
  const char* to = text + std::strlen(text);
  while (*from == ' ') ++from;
  while (to > from && to[-1] == ' ') --to;
  if (from == to) {
    drvPostf(DRVE_BAD_VALUE, "Field name cannot be empty. [%s,%d]", nameOf(t), static_cast<int>(item));
    return;
  }
  std::vector<char> name(from, to);
  name.push_back(0);
  // A blank inside the name means it has to be quoted in SQL, so the case rule for quoted
  // identifiers applies. The search leaves out the terminating zero.
  bool blank = std::memchr(name.data(), ' ', name.size() - 1) != nullptr;
  if (DRV_CONNECTION_T* cn = connectionFor(s, t))
    caseApply(name, blank ? cn->quotedIdentifierCase : cn->identifierCase);
  if (ldrLastError() != 0) return;
  nameFromApplication(name, t->nameFormat);
  char* columnName = nullptr;
  char* display = nullptr;
  // Both texts are complete before the old ones are freed, so a failure keeps the old pair. "Order
  // Date" keeps its blank in columnName and gives "Order_Date" as fieldName; a name without blanks
  // leaves fieldName null.
  if (!drvTextCopy(&columnName, name.data())) return;
  if (blank) {
    for (char& ch : name)
      if (ch == ' ') ch = '_';
    if (!drvTextCopy(&display, name.data())) return drvMemFree(&columnName);
  }
  drvMemFree(&c->columnName);
  drvMemFree(&c->fieldName);
  c->columnName = columnName;
  c->fieldName = display;
  t->fieldsChanged = 1;
}

void fieldTimeSet(DRV_TABLE_T* t, DRV_COLUMN_T* c, const char* text) {
  bool stamp = c->sqlType == SQL_TYPE_TIMESTAMP || c->sqlType == SQL_TIMESTAMP;
  // The value must be a timestamp with room for a date, a blank and hh:mm:ss, together 19
  // characters. Anything else is ignored without an error.
  if (c->fieldType != DRV_TYPE_DATE || !stamp || c->bufferSize < 19 || !c->value) return;
  // The time of day follows the date and a blank.
  char* area = c->value + 11;
  // A buffer of 19 leaves 8 bytes, just enough for hh:mm:ss. strncpy writes exactly n bytes: a
  // shorter text is padded with zeros, a longer one is cut without a terminating zero.
  size_t n = static_cast<size_t>(c->bufferSize - 11);
  if (std::strncmp(area, text, n) == 0) return;
  std::strncpy(area, text, n);
  c->isNull = 0;
  c->changed = 1;
  t->changed = 1;
}

void fieldStringSet(const SET_T& s, int32_t item, int32_t id, const char* text) {
  // The time changes a value rather than the definition, so it may go to the open table when there
  // is no copy. All other text attributes of a field need the copy.
  DRV_TABLE_T* t = id == MX_FIELD_TIME && !s.copy ? s.open : s.copy;
  if (!t) {
    ldrPostError(DRVE_NO_RESTRUCTURE, nullptr);
    return;
  }
  if (item < 0 || item > t->columnCount) {
    drvPostf(DRVE_BAD_FIELD, "[%s,%d]", nameOf(t), static_cast<int>(item));
    return;
  }
  DRV_COLUMN_T* c = drvFieldColumn(t, item);
  if (!c) return;
  bool changed = false;
  switch (id) {
    case MX_FIELD_NAME: return fieldNameSet(s, t, c, item, text);
    case MX_FIELD_TIME: return fieldTimeSet(t, c, text);
    case MX_FIELD_DEFAULT_VALUE: {
      // The parsed literal is a new text owned here: it is freed if the column already holds the
      // same one, else the column takes it over.
      char* literal = drvDefaultValueParse(text);
      if (!literal) return;
      if (c->defaultValue && std::strcmp(c->defaultValue, literal) == 0) return drvMemFree(&literal);
      drvMemFree(&c->defaultValue);
      c->defaultValue = literal;
      t->fieldsChanged = 1;
      return;
    }
    case MX_FIELD_TYPE_NAME:
      // An unchanged name ends here too, so a SQL type set earlier is not looked up again.
      if (!textSet(&c->typeName, text, &changed) || !changed) return;
      // A name the connection does not list gives 0, which leaves the SQL type unset while the
      // type name stays.
      c->sqlType = drvTypeByName(connectionFor(s, t), text);
      c->columnSize = c->length;
      c->decimalDigits = static_cast<int16_t>(c->precision);
      t->fieldsChanged = 1;
      return;
    default:
      if (reportsUnsupported())
        drvPostf(DRVE_UNSUPPORTED, "[%s,%s,%d,%s]", nameOf(t), columnNameOf(c), static_cast<int>(id), text);
      return;
  }
}

void indexNameSet(const SET_T& s, int32_t item, const char* text) {
  DRV_TABLE_T* t = s.copy;
  if (!t) {
    ldrPostError(DRVE_NO_RESTRUCTURE, nullptr);
    return;
  }
  DRV_INDEX_T* x = drvAttributeIndex(t, item, false);
  if (!x || (x->name && std::strcmp(x->name, text) == 0)) return;
  std::vector<char> name(text, text + std::strlen(text) + 1);
  DRV_GLOBALS_T* g = drvGlobals();
  nameFromApplication(name, g ? g->nameFormat : DRV_CHARS_OEM);
  if (DRV_CONNECTION_T* cn = connectionFor(s, t)) caseApply(name, cn->identifierCase);
  char* copy = nullptr;
  // The new name is copied before the old one is moved or freed, so a failure leaves both names
  // alone.
  if (!drvTextCopy(&copy, name.data())) return;
  // The server name keeps the name the index has on the server, to drop it.
  if (!x->serverName) x->serverName = x->name;
  else drvMemFree(&x->name);
  // An index called A renamed to B keeps A as its server name. Renamed again to C, it frees B and
  // still has A.
  x->name = copy;
  x->changed = 1;
  t->indexesChanged = 1;
}

void tableStringSet(const SET_T& s, int32_t id, const char* text) {
  DRV_TABLE_T* t = s.copy ? s.copy : s.open;
  bool onCopy = t == s.copy;
  const char* openName = nameOf(s.open);
  bool changed = false;
  // changed is captured by reference and read when rise is called, so each case must run textSet
  // first. Attributes that need one flag pass it twice.
  auto rise = [&](FLAG_T a, FLAG_T b) {
    if (onCopy && changed) t->*a = t->*b = 1;
  };
  switch (id) {
    case MX_FILE_PHYSICAL_NAME: case MX_FILE_PHYSICAL_NAME2:
    case MX_FILE_LOGIN:
      if (!s.copy) return ldrPostError(DRVE_NO_RESTRUCTURE, openName), void();
      // A physical name can be given only to the definition of a new table. The login needs the
      // copy but may be set while the table is open.
      if (id != MX_FILE_LOGIN && s.open) return ldrPostError(DRVE_NAME_WHILE_OPEN, openName), void();
      if (id != MX_FILE_LOGIN && !text[0]) {
        drvPostf(DRVE_BAD_VALUE, "[%s,%d]", nameOf(t), static_cast<int>(id));
        return;
      }
      if (!textSet(id == MX_FILE_LOGIN ? &t->login : &t->rootName, text, &changed)) return;
      return rise(FIELDS, FIELDS);
    case MX_FILE_OWNER:
      if (!textSet(&t->schemaName, text, &changed)) return;
      // On an open table the new owner applies at once, so the statements go back to the pool, the
      // find statement included.
      if (!onCopy) return statementsRelease(t, true);
      return rise(FIELDS, FIELDS);
    case MX_FILE_TABLE_CHARACTER_FORMAT:
      // A text that matches neither name leaves the format as it is.
      if (ldrCollateCompare(0, text, "ANSI", 1) == COMPARE_EQUAL) t->characterFormat = DRV_CHARS_ANSI;
      else if (ldrCollateCompare(0, text, "OEM", 1) == COMPARE_EQUAL) t->characterFormat = DRV_CHARS_OEM;
      if (onCopy && s.flag == 1) t->structureChanged = 1;
      return;
    case MX_FILE_TABLE_TABLESPACE: case MX_FILE_INDEX_TABLESPACE: case MX_FILE_LONG_TABLESPACE:
      if (!onCopy) return;
      // Checked before they reach a statement.
      if (!textSet(id == MX_FILE_TABLE_TABLESPACE   ? &t->tableTablespace
                   : id == MX_FILE_INDEX_TABLESPACE ? &t->indexTablespace : &t->longTablespace,
                   text, &changed))
        return;
      return rise(FIELDS, STRUCTURE);
    case MX_FILE_TABLE_NAME: {
      if (!onCopy) return;
      std::vector<char> name(text, text + std::strlen(text) + 1);
      DRV_GLOBALS_T* g = drvGlobals();
      nameFromApplication(name, g ? g->nameFormat : DRV_CHARS_OEM);
      if (!textSet(&t->tableName, name.data(), &changed)) return;
      return rise(FIELDS, STRUCTURE);
    }
    case MX_FILE_FILTER:
      // The program's own condition, used as written (never end-user text).
      if (s.open) {
        char* filter = nullptr;
        // An empty text allocates nothing, so the filter becomes null. A failed copy returns
        // before the old filter is freed.
        if (text[0] && !drvTextCopy(&filter, text)) return;
        drvMemFree(&s.open->filter);
        s.open->filter = filter;
      }
      return;
    default:
      if (reportsUnsupported()) drvPostf(DRVE_UNSUPPORTED, "[%s,%d,%s]", nameOf(t), static_cast<int>(id), text);
      return;
  }
}

// The records of a call; false with 72 "[file]" when the file has none.
bool recordsOf(int32_t file, int32_t flag, SET_T* s) {
  // For a positive number the record is the open table, and its restructure member gives the copy
  // or null. For a negative one the record itself is the definition. Either way at least one of
  // open and copy is set, which tableSet and the entry points count on.
  DRV_TABLE_T* record = file != 0 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file)) : nullptr;
  if (!record) {
    drvPostf(DRVE_FILE_NOT_OPEN, "[%d]", static_cast<int>(file));
    return false;
  }
  *s = SET_T{file, file > 0 ? record : nullptr, file > 0 ? record->restructure : record, flag};
  return true;
}
}  // namespace

// The segment counts from 0. Turning case off for a segment on the record number has no upper-case
// copy to release, so only the mark changes.
void drvSegmentCaseSet(DRV_TABLE_T* t, DRV_INDEX_T* x, int32_t segment, int32_t value) {
  DRV_SEGMENT_T& s = x->segments[segment];
  int32_t ignored = flagOf(value);
  if (s.caseIgnored == ignored) return;
  DRV_COLUMN_T* c = segmentColumn(t, s.field);
  if (ignored) {
    if (!c || c->fieldType != DRV_TYPE_ASCII) return notAsciiPost(t, x, segment + 1);
    // Must succeed before the segment is marked, since the mark stands for one held use that is
    // released later.
    if (!shadowAcquire(t, c)) return;
  } else if (c) {
    shadowRelease(t, c);
  }
  s.caseIgnored = ignored;
  x->changed = 1;
  drvIndexDerivedFree(x);
  // The upper-case copy is an extra column that may have come or gone, so the fields and the
  // structure count as changed along with the index.
  t->indexesChanged = t->structureChanged = t->fieldsChanged = 1;
}

int16_t drvTypeByName(const DRV_CONNECTION_T* c, const char* name) {
  // The comparison is exact, including case, and the first match counts. Zero means not found, or
  // no connection or name.
  if (!c || !name) return 0;
  for (int32_t i = 0; i < c->typeCount; ++i)
    if (c->types[i].typeName && std::strcmp(c->types[i].typeName, name) == 0) return c->types[i].sqlType;
  return 0;
}

// The attribute's group decides how the two numbers are read: a is the field or index, b the
// segment. Groups that do not need them ignore them.
DRV_EXPORT void DRV_OP(AttributeSetNumeric)(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value,
                                            int32_t flag) {
  SET_T s;
  if (!recordsOf(file, flag, &s)) return;
  switch (drvAttributeGroup(id)) {
    case DRV_GROUP_TABLE: return tableSet(s, id, value);
    case DRV_GROUP_FIELD: return fieldSet(s, a, id, value);
    case DRV_GROUP_INDEX: return indexSet(s, a, id, value);
    case DRV_GROUP_SEGMENT: return segmentSet(s, a, b, id, value);
    case DRV_GROUP_DRIVER:
      if (reportsUnsupported()) drvPostf(DRVE_UNSUPPORTED, "[%s,%d]", nameOf(s.open ? s.open : s.copy), static_cast<int>(id));
      return;
    default:
      if (reportsUnsupported()) ldrPostError(DRVE_UNSUPPORTED, nullptr);
      return;
  }
}

// The third number is unnamed, as none of the text attributes handled here needs a segment.
DRV_EXPORT void DRV_OP(AttributeSetString)(int32_t file, int32_t a, int32_t, int32_t id, const char* text,
                                           int32_t flag) {
  SET_T s;
  if (!recordsOf(file, flag, &s)) return;
  // The setters below call strlen and strcmp on the text without testing it, so null is turned
  // into an empty text once, here.
  if (!text) text = "";
  DRV_TABLE_T* t = s.copy ? s.copy : s.open;
  switch (drvAttributeGroup(id)) {
    case DRV_GROUP_TABLE: return tableStringSet(s, id, text);
    case DRV_GROUP_FIELD: return fieldStringSet(s, a, id, text);
    case DRV_GROUP_INDEX:
      if (id == MX_INDEX_NAME) return indexNameSet(s, a, text);
      if (!s.copy) return ldrPostError(DRVE_NO_RESTRUCTURE, nullptr), void();
      if (reportsUnsupported())
        drvPostf(DRVE_UNSUPPORTED, "[%s,index.%d,%d,%s]", nameOf(t), static_cast<int>(a), static_cast<int>(id), text);
      return;
    default:
      // No text attribute of a segment exists here, yet the missing copy is reported first, and
      // whatever the setting for unsupported attributes.
      if (drvAttributeGroup(id) == DRV_GROUP_SEGMENT && !s.copy) return ldrPostError(DRVE_NO_RESTRUCTURE, nullptr), void();
      if (reportsUnsupported()) drvPostf(DRVE_UNSUPPORTED, "[%s,%d,%s]", nameOf(t), static_cast<int>(id), text);
      return;
  }
}
