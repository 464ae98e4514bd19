// Reading table, field, index and segment attributes, and the dispatch
// rules the setters share.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "drvattr.h"
#include "drvchars.h"
#include "drvsql.h"

// The hundreds of the id pick the group, with two bands for fields, indexes and segments, and
// three for tables. So 626 is a table id, 716 a field id and 804 an index id. Exact hundreds such
// as 600 or 700 belong to no band and give DRV_GROUP_NONE, which the numeric getter reports as
// unsupported.
DRV_ATTRIBUTE_GROUP drvAttributeGroup(int32_t id) {
  if ((id >= 101 && id <= 199) || (id >= 601 && id <= 699) || (id >= 1401 && id <= 1499)) return DRV_GROUP_TABLE;
  if ((id >= 201 && id <= 299) || (id >= 701 && id <= 799)) return DRV_GROUP_FIELD;
  if ((id >= 301 && id <= 399) || (id >= 801 && id <= 899)) return DRV_GROUP_INDEX;
  if ((id >= 401 && id <= 499) || (id >= 901 && id <= 999)) return DRV_GROUP_SEGMENT;
  if (id >= 1201 && id <= 1299) return DRV_GROUP_DRIVER;
  return DRV_GROUP_NONE;
}

DRV_INDEX_T* drvAttributeIndex(DRV_TABLE_T* t, int32_t number, bool quiet) {
  // With no hidden record-number column and primaryIndex 3, number 0 looks up index 3. With that
  // column present, 0 stays 0 and is looked up as an index of its own.
  int32_t lookup = !t->recnumColumn && number == 0 ? t->primaryIndex : number;
  DRV_INDEX_T* x = drvIndexFind(t, lookup, 0);
  // The message carries the caller's number rather than the substituted one, so a failed lookup of
  // the primary index reads "index.0".
  if (!x && !quiet)
    drvPostf(DRVE_INDEX_NOT_FOUND, "[%s,index.%d]", t->tableName ? t->tableName : "", static_cast<int>(number));
  return x;
}

// The array has external linkage only because the header declares it extern first; a const array
// at namespace scope would otherwise be private to this unit.
const char DRV_TRANSLATE_OEM_TEXT[] =
    "The attribute MX_FILE_TRANSLATE_OEM_TO_ANSI is no longer supported, please use "
    "MX_FILE_TABLE_CHARACTER_FORMAT.";

namespace {
// Gives an empty string for a null record or an unnamed table, so the result can go straight to a
// %s.
const char* nameOf(const DRV_TABLE_T* t) { return t && t->tableName ? t->tableName : ""; }

// The runtime is asked on each call, so switching the reporting on or off takes effect at once.
bool reportsUnsupported() { return ldrGetAttribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES) == 1; }

// The record an operation works on; null with the error posted.
DRV_TABLE_T* addressed(int32_t file, int32_t restructure) {
  if (file == 0) {
    drvPostf(DRVE_FILE_NOT_OPEN, "[%d]", static_cast<int>(file));
    return nullptr;
  }
  DRV_TABLE_T* t = reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file));
  if (!t) {
    drvPostf(DRVE_FILE_NOT_OPEN, "[%d]", static_cast<int>(file));
    return nullptr;
  }
  // Only a positive handle with the value exactly 1 is redirected to the table's pending
  // definition. A negative handle already names the record to work on, so the flag makes no
  // difference to it.
  if (file > 0 && restructure == 1) {
    if (!t->restructure) {
      ldrPostError(DRVE_NO_RESTRUCTURE, nameOf(t));
      return nullptr;
    }
    return t->restructure;
  }
  return t;
}

DRV_INDEX_T* indexOf(DRV_TABLE_T* t, int32_t number, bool quiet) { return drvAttributeIndex(t, number, quiet); }

// Zero is a valid answer for many ids, so `known` alone tells the caller whether the id was
// recognised. An id that falls to the default ends in the unsupported report.
int32_t tableNumeric(DRV_TABLE_T* t, int32_t file, int32_t id, bool* known) {
  *known = true;
  switch (id) {
    // An active record with changes reads as 2: status 1 with changed set gives 2, while any other
    // status is returned as it stands. MX_FILE_ACTIVE_UNCHANGED below is the counterpart, 1 only
    // when status is 1 and changed is 0.
    case MX_FILE_STATUS: return t->status == 1 && t->changed ? 2 : t->status;
    case MX_FILE_MODE: return t->fileMode;
    case MX_FILE_MAX_RECORDS: return 2147483647;
    case MX_FILE_RECORDS_USED: {
      // `t` may be the restructure record here, so for a positive handle the count is taken from
      // the open table's own record. Negative handles count on `t` itself.
      DRV_TABLE_T* open = file > 0 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file)) : t;
      return drvRecordCount(open ? open : t);
    }
    case MX_FILE_TYPE: case MX_FILE_MULTIUSER: case MX_FILE_REUSE_DELETED: return 1;
    case MX_FILE_NUMBER: return file;
    case MX_FILE_COMPRESSION: case MX_FILE_INTEGRITY_CHECK: return 0;
    case MX_FILE_LAST_INDEX_NUMBER: return t->highestIndex;
    case MX_FILE_NUMBER_FIELDS: return t->columnCount;
    case MX_FILE_CHANGED: return t->changed;
    case MX_FILE_ALIAS: return t->aliasMode;
    case MX_FILE_TRANSACTION: return 3;
    case MX_FILE_RECORD_LENGTH: case MX_FILE_RECORD_LENGTH_USED:
      return t->recordLength < 0 ? 2147483647 : t->recordLength;
    // A bit mask: 1 for changes to the structure or fields, 2 for changes to indexes. A table with
    // both reads 3.
    case MX_FILE_RESTRUCTURE: return (t->structureChanged || t->fieldsChanged ? 1 : 0) | (t->indexesChanged ? 2 : 0);
    case MX_FILE_OPEN_MODE: return t->openMode;
    case MX_FILE_IS_SYSTEM_FILE: return t->systemFile;
    case MX_FILE_LOCK_TYPE: return 2;
    case MX_FILE_COMMITTED: return t->committed;
    case MX_FILE_RECORD_IDENTITY: return drvRecnumFieldGet(t);
    case MX_FILE_NUMBER_RELATED_FIELDS: return t->relationCount;
    case MX_FILE_IDENTITY_SYSTEM_FILE: return t->header.identityFile;
    case MX_FILE_IDENTITY_SYSTEM_FIELD: return t->header.identityField;
    case MX_FILE_ACTIVE_UNCHANGED: return t->status == 1 && t->changed == 0 ? 1 : 0;
    case MX_FILE_TABLE_CHARACTER_FORMAT: return t->characterFormat;
    case MX_FILE_MAX_ROWS_FETCHED: return t->maxRowsFetched < 0 ? 0 : t->maxRowsFetched;
    case MX_FILE_EXTERNAL_RECORD_IDENTITY:
      // A build that sets its own triggerMethod is compared with that; DRV_RID_EXTERNAL counts
      // only when triggerMethod is zero.
      return t->identityMethod == (drvBuild.triggerMethod ? drvBuild.triggerMethod : DRV_RID_EXTERNAL) ? 1 : 0;
    // `known` stays true, so this error is posted whether or not the runtime asks for unsupported
    // attributes to be reported.
    case MX_FILE_TRANSLATE_OEM_TO_ANSI: ldrPostError(DRVE_UNSUPPORTED, DRV_TRANSLATE_OEM_TEXT); return 0;
    case MX_FILE_REFIND_AFTER_SAVE: return t->refindAfterSave;
    case MX_FILE_GET_RID_AFTER_CREATE: return t->getRidAfterCreate;
    case MX_FILE_USE_DUMMY_ZERO_DATE: return t->useDummyZeroDate;
    case MX_FILE_GENERATE_RECORD_ID_METHOD: return t->identityMethod;
    case MX_FILE_DUMMY_UPDATE_COLUMN: return t->dummyUpdateColumn;
    case MX_FILE_IDENTITY_CACHE_SIZE: return t->identityCacheSize;
    case MX_FILE_SELECT_ALL_COLUMNS: return t->selectAllColumns;
    case MX_FILE_CONNECTION_ID: return static_cast<int32_t>(reinterpret_cast<intptr_t>(t->connection));
    case MX_FILE_FILTER_ACTIVE: return t->filterActive;
    case MX_FILE_FOREIGN_KEY_COUNT: return t->foreignKeyCount;
    case MX_FILE_RECNUM_TABLE_TYPE: return t->recnumTable;
    case MX_FILE_PRIMARY_INDEX_NUMBER: return t->primaryIndex;
    default: *known = false; return 0;
  }
}

bool isRestructureRecord(int32_t file, int32_t restructure) { return file < 0 || restructure == 1; }

int32_t fieldNumeric(DRV_TABLE_T* t, int32_t file, int32_t field, int32_t sub, int32_t id, int32_t restructure,
                     bool* known) {
  *known = true;
  DRV_COLUMN_T* c = drvFieldColumn(t, field);
  // A field without a column is the record number, which the string getter names RECNUM. It has no
  // stored description, so fixed values answer for it: active, an integer, length 14, and zero for
  // the rest.
  if (!c) {
    switch (id) {
      case MX_FIELD_TYPE: return 1;
      case MX_FIELD_LENGTH: case MX_FIELD_NATIVE_LENGTH: return 14;
      case MX_FIELD_ACTIVE: return 1;
      case MX_FIELD_SQL_TYPE: return SQL_INTEGER;
      case MX_FIELD_NUMBER: case MX_FIELD_PRECISION: case MX_FIELD_RELATED_FILE: case MX_FIELD_RELATED_FIELD:
      case MX_FIELD_INDEX: case MX_FIELD_OFFSET: case MX_FIELD_OVERLAP: case MX_FIELD_STORE_TIME:
      case MX_FIELD_IS_NULL: case MX_FIELD_NULLABLE: case MX_FIELD_READ_ONLY: case MX_FIELD_MARK:
        return 0;
      case MX_FIELD_OLD_NUMBER:
        if (!isRestructureRecord(file, restructure)) ldrPostError(DRVE_NO_RESTRUCTURE, nameOf(t));
        return 0;
      default: break;
    }
    *known = false;
    return 0;
  }
  bool overlap = c->fieldType == DRV_TYPE_OVERLAP;
  switch (id) {
    case MX_FIELD_NUMBER: return field;
    case MX_FIELD_TYPE: return c->fieldType;
    case MX_FIELD_LENGTH:
      // The extent of an overlap field is worked out on first demand. Zero means not yet computed,
      // so the length must be read after the call; MX_FIELD_OFFSET does the same.
      if (overlap && c->length == 0) drvOverlapExtentSet(t, c);
      return c->length;
    case MX_FIELD_PRECISION: return c->precision;
    case MX_FIELD_RELATED_FILE: return field == 0 ? 0 : c->relatedFile;
    case MX_FIELD_RELATED_FIELD: return field == 0 ? 0 : c->relatedField;
    case MX_FIELD_INDEX:
      if (field == 0) return 0;
      // An overlap without a main index of its own borrows that of the first field it covers that
      // has one. For an overlap over fields 2 to 4 where only field 3 has main index 5, the answer
      // is 5. Field numbers start at 1 and the array at 0, hence f - 1.
      if (overlap && c->mainIndex == 0)
        for (int32_t f = c->overlapFirst; f >= 1 && f <= c->overlapLast && f <= t->columnCount; ++f)
          if (t->columns[f - 1].mainIndex) return t->columns[f - 1].mainIndex;
      return c->mainIndex;
    case MX_FIELD_OFFSET:
      if (field == 0) return 0;
      if (overlap && c->offset == 0) drvOverlapExtentSet(t, c);
      return c->offset;
    case MX_FIELD_OLD_NUMBER:
      if (!isRestructureRecord(file, restructure)) {
        ldrPostError(DRVE_NO_RESTRUCTURE, nameOf(t));
        return 0;
      }
      return c->oldField;
    case MX_FIELD_OVERLAP:
      if (sub < 0 || sub > t->columnCount) {
        drvPostf(DRVE_BAD_FIELD, "[%s,%d]", nameOf(t), static_cast<int>(field));
        return 0;
      }
      if (field == 0 || sub == 0) return 0;
      if (field == sub) return 1;
      // Only the range of `field` is consulted, so the test is one-way. If field 7 covers fields 2
      // to 4, sub 3 gives 1 and sub 5 gives 0. The check on overlapFirst keeps an unset range from
      // matching.
      return sub >= c->overlapFirst && sub <= c->overlapLast && c->overlapFirst > 0 ? 1 : 0;
    case MX_FIELD_NATIVE_LENGTH: return overlap ? 0 : c->bufferSize - 1;
    case MX_FIELD_STORE_TIME: return c->storeTime;
    case MX_FIELD_IS_NULL: return c->isNull;
    case MX_FIELD_NULLABLE: return c->nullable;
    case MX_FIELD_ACTIVE: return c->active;
    case MX_FIELD_READ_ONLY: return c->readOnlyMode;
    case MX_FIELD_SQL_TYPE: return c->sqlType;
    case MX_FIELD_MARK: return c->mark;
    default: *known = false; return 0;
  }
}

// The meaning of `a` and `b` follows the group: `a` is a field or an index number, and `b` matters
// only for segments. The field number has passed the getter's range check before it gets here.
void unsupportedNumeric(DRV_TABLE_T* t, DRV_ATTRIBUTE_GROUP group, int32_t a, int32_t b, int32_t id) {
  if (!reportsUnsupported()) return;
  switch (group) {
    case DRV_GROUP_FIELD: {
      DRV_COLUMN_T* c = drvFieldColumn(t, a);
      drvPostf(DRVE_UNSUPPORTED, "[%s,%s,%d]", nameOf(t), c && c->columnName ? c->columnName : "",
           static_cast<int>(id));
      return;
    }
    case DRV_GROUP_INDEX: drvPostf(DRVE_UNSUPPORTED, "[%s,index.%d,%d]", nameOf(t), static_cast<int>(a), static_cast<int>(id)); return;
    case DRV_GROUP_SEGMENT:
      drvPostf(DRVE_UNSUPPORTED, "[%s,index.%d,segment.%d,%d]", nameOf(t), static_cast<int>(a), static_cast<int>(b),
           static_cast<int>(id));
      return;
    default: drvPostf(DRVE_UNSUPPORTED, "[%s,%d]", nameOf(t), static_cast<int>(id)); return;
  }
}

// Copies a value that fits (size > length), else 4101 with `detail`.
void putText(char* out, int32_t size, const char* value, const char* detail) {
  // A null value leaves the buffer alone; the string getter has already emptied it, so the caller
  // sees an empty string.
  if (!value) return;
  int32_t n = static_cast<int32_t>(std::strlen(value));
  // The terminator needs room too: "ANSI" fits in a size of 5 but not 4. A value that is too long
  // is not cut but refused, and the buffer keeps its earlier content.
  if (size > n) {
    std::memcpy(out, value, n + 1);
    return;
  }
  ldrPostError(DRVE_TEXT_TOO_LONG, detail ? detail : value);
}

// A name in the application character format.
void putName(char* out, int32_t size, const char* name) {
  DRV_GLOBALS_T* g = drvGlobals();
  if (!name) return;
  // Conversion is needed only when the two formats differ. Without the globals the formats are
  // unknown and the name is copied as stored.
  if (!g || g->applicationCharFormat == g->nameFormat) return putText(out, size, name, nullptr);
  // drvOemToAnsi changes its text in place, so it works on a local copy and the table's stored
  // name stays untouched. The copy holds at most 1023 bytes of the name.
  char converted[1024];
  std::snprintf(converted, sizeof converted, "%s", name);
  drvOemToAnsi(converted);
  putText(out, size, converted, nullptr);
}
}  // namespace

DRV_EXPORT int32_t DRV_OP(AttributeGetNumeric)(int32_t file, int32_t a, int32_t b, int32_t id, int32_t flag) {
  DRV_ATTRIBUTE_GROUP group = drvAttributeGroup(id);
  // Driver attributes belong to no table, so they are answered before the handle is resolved and
  // work with a file of 0.
  if (group == DRV_GROUP_DRIVER) return id == MX_DRIVER_CONFORMANCE ? 1 : 0;
  DRV_TABLE_T* t = addressed(file, flag);
  if (!t) return 0;
  bool known = false;
  int32_t answer = 0;
  switch (group) {
    case DRV_GROUP_TABLE: answer = tableNumeric(t, file, id, &known); break;
    case DRV_GROUP_FIELD:
      // For this id `a` is a relation number from 1 to foreignKeyCount, not a field number, so it
      // must be handled before the field range check below.
      if (id == MX_FOREIGN_KEY_FIELD) {
        if (a < 1 || a > t->foreignKeyCount) {
          drvPostf(DRVE_BAD_FIELD, "Relation number out of range. [%s,%d]", nameOf(t), static_cast<int>(a));
          return 0;
        }
        return t->foreignKeys[a - 1].field;
      }
      if (a < 0 || a > t->columnCount) {
        drvPostf(DRVE_BAD_FIELD, "[%s,%d]", nameOf(t), static_cast<int>(a));
        return 0;
      }
      answer = fieldNumeric(t, file, a, b, id, flag, &known);
      break;
    case DRV_GROUP_INDEX: {
      known = true;
      if (id == MX_INDEX_NUMBER_SEGMENTS && a == 0 && t->systemFile && t->primaryIndex == 0 && !t->recnumColumn)
        return 1;
      // A system file with neither a primary index nor a hidden record-number column has nothing
      // behind index 0. It answers 1 segment above and 0 for other index ids, without a "not
      // found" error.
      if (a == 0 && t->systemFile && t->primaryIndex == 0 && !t->recnumColumn) return 0;
      if (id == MX_INDEX_NUMBER_SEGMENTS) {
        int32_t lookup = !t->recnumColumn && a == 0 ? t->primaryIndex : a;
        // This lookup bypasses drvAttributeIndex, so asking for the segment count of a missing
        // index posts no error here. A dropped index likewise counts 0 segments, while an existing
        // one counts at least 1.
        DRV_INDEX_T* x = drvIndexFind(t, lookup, 1);
        if (!x) return 0;
        if (x->dropped) return 0;
        return x->segmentCount > 0 ? x->segmentCount : 1;
      }
      if (id >= MX_INDEX_NUMBER_BUFFERS && id <= MX_INDEX_KEY_LENGTH) {
        // These attributes always read 0; the lookup serves only to post the error when the index
        // is missing.
        if (!indexOf(t, a, false)) return 0;
        return 0;
      }
      if (id == MX_INDEX_UNIQUE || id == MX_INDEX_ON_SERVER) {
        DRV_INDEX_T* x = indexOf(t, a, false);
        if (!x) return 0;
        return id == MX_INDEX_UNIQUE ? (x->notUnique ? 0 : 1) : (x->fromCatalog ? 1 : 0);
      }
      known = false;
      break;
    }
    case DRV_GROUP_SEGMENT: {
      // Leaving the switch with `known` still false sends other segment ids to the unsupported
      // report.
      if (id < MX_INDEX_SEGMENT_DIRECTION || id > MX_INDEX_SEGMENT_FIELD) break;
      known = true;
      // Index 0 is not replaced by the primary index here, unlike in the index group.
      DRV_INDEX_T* x = drvIndexFind(t, a, 0);
      if (!x) return 0;
      // Segments are numbered from 1 here, while drvSegmentCaseSet takes them from 0.
      if (b < 1 || b > x->segmentCount) {
        drvPostf(DRVE_SEGMENT_RANGE, "[%s,index.%d,%d]", nameOf(t), static_cast<int>(a), static_cast<int>(b));
        return 0;
      }
      const DRV_SEGMENT_T& s = x->segments[b - 1];
      return id == MX_INDEX_SEGMENT_DIRECTION ? s.descending
             : id == MX_INDEX_SEGMENT_CASE    ? s.caseIgnored : s.field;
    }
    default: break;
  }
  if (!known) {
    unsupportedNumeric(t, group, a, b, id);
    return 0;
  }
  return answer;
}

DRV_EXPORT void DRV_OP(AttributeGetString)(int32_t file, int32_t a, int32_t, int32_t id, char* out, int32_t size,
                                           int32_t flag) {
  if (!out || size < 1) return;
  // Emptying the buffer first means that each early return below, with or without an error, leaves
  // a valid empty string.
  out[0] = 0;
  DRV_TABLE_T* t = addressed(file, flag);
  if (!t) return;
  DRV_ATTRIBUTE_GROUP group = drvAttributeGroup(id);
  char text[1024] = "";
  switch (id) {
    case MX_FILE_PHYSICAL_NAME: case MX_FILE_PHYSICAL_NAME2: return putText(out, size, t->rootName, nullptr);
    case MX_FILE_OWNER: return putText(out, size, t->schemaName, nullptr);
    case MX_FILE_DRIVER: return putText(out, size, drvBuild.driverName, nullptr);
    case MX_FILE_LOGIN: return putText(out, size, t->login, nullptr);
    case MX_FILE_REVISION: {
      DRV_CONNECTION_T* c = t->connection;
      // The version is required and the product name optional. If the joined text does not fit,
      // the version alone becomes the error's detail.
      if (!c || !c->dbmsVersion) return;
      std::snprintf(text, sizeof text, "%s %s", c->dbmsName ? c->dbmsName : "", c->dbmsVersion);
      return putText(out, size, text, c->dbmsVersion);
    }
    case MX_FILE_RELATED_FIELDS: {
      if (t->relationCount == 0 || !t->relations) return;
      // The result is binary, not text: three 32-bit integers for each relation and no terminator.
      // Two relations need 24 bytes, and a smaller buffer gets none of them. memcpy is used
      // because a char buffer need not be aligned for integers.
      int32_t bytes = t->relationCount * 12;
      if (size < bytes) {
        ldrPostError(DRVE_TEXT_TOO_LONG, "MX_FILE_RELATED_FIELDS");
        return;
      }
      for (int32_t i = 0; i < t->relationCount; ++i) {
        int32_t words[3] = {t->relations[i].field, t->relations[i].relatedFile, t->relations[i].relatedField};
        std::memcpy(out + 12 * i, words, 12);
      }
      return;
    }
    case MX_FILE_TABLE_CHARACTER_FORMAT: return putText(out, size, t->characterFormat ? "ANSI" : "OEM", nullptr);
    case MX_FILE_TABLE_TABLESPACE: return putText(out, size, t->tableTablespace, nullptr);
    case MX_FILE_INDEX_TABLESPACE: return putText(out, size, t->indexTablespace, nullptr);
    case MX_FILE_LONG_TABLESPACE: return putText(out, size, t->longTablespace, nullptr);
    case MX_FILE_TABLE_NAME: return putName(out, size, t->tableName);
    case MX_FILE_FILTER: return putText(out, size, t->filter, nullptr);
    default: break;
  }
  if (group == DRV_GROUP_FIELD) {
    if (id == MX_FOREIGN_KEY_PK_SCHEMA || id == MX_FOREIGN_KEY_PK_TABLE || id == MX_FOREIGN_KEY_PK_COLUMN) {
      if (a < 1 || a > t->foreignKeyCount) {
        drvPostf(DRVE_BAD_FIELD, "Relation number out of range. [%s,%d]", nameOf(t), static_cast<int>(a));
        return;
      }
      const DRV_FOREIGN_KEY_T& k = t->foreignKeys[a - 1];
      return putText(out, size,
                     id == MX_FOREIGN_KEY_PK_SCHEMA ? k.schemaName
                     : id == MX_FOREIGN_KEY_PK_TABLE ? k.tableName : k.columnName,
                     nullptr);
    }
    if (a < 0 || a > t->columnCount) {
      drvPostf(DRVE_BAD_FIELD, "[%s,%d]", nameOf(t), static_cast<int>(a));
      return;
    }
    DRV_COLUMN_T* c = drvFieldColumn(t, a);
    switch (id) {
      case MX_FIELD_NAME:
        if (!c) return putText(out, size, "RECNUM", nullptr);
        return putName(out, size, c->fieldName ? c->fieldName : c->columnName);
      case MX_FIELD_TIME:
        // In a timestamp laid out as "YYYY-MM-DD hh:mm:ss" the time starts at offset 11, so the
        // length must exceed 11 for any of it to exist. Both the older and the newer ODBC
        // timestamp codes are accepted. Other fields give an empty string without an error.
        if (c && c->fieldType == DRV_TYPE_DATE && (c->sqlType == SQL_TYPE_TIMESTAMP || c->sqlType == SQL_TIMESTAMP) &&
            c->bufferSize >= 19 && c->value && std::strlen(c->value) > 11)
          return putText(out, size, c->value + 11, nullptr);
        return;
      // void() gives both branches of the conditional the same type; a field without a column
      // simply leaves the buffer empty.
      case MX_FIELD_DEFAULT_VALUE: return c ? putText(out, size, c->defaultValue, nullptr) : void();
      case MX_FIELD_TYPE_NAME: return c ? putText(out, size, c->typeName, nullptr) : void();
      default: break;
    }
  }
  if (id == MX_INDEX_NAME) {
    DRV_INDEX_T* x = indexOf(t, a, false);
    if (x) putName(out, size, x->name);
    return;
  }
  // Ids that no branch above answered arrive here, numeric-only ones included. The caller gets an
  // empty string either way; only the error depends on the runtime's setting.
  if (!reportsUnsupported()) return;
  if (group == DRV_GROUP_INDEX)
    drvPostf(DRVE_UNSUPPORTED, "[%s,index.%d,%d]", nameOf(t), static_cast<int>(a), static_cast<int>(id));
  else
    drvPostf(DRVE_UNSUPPORTED, "[%s,%d]", nameOf(t), static_cast<int>(id));
}
