// The table, field, index and segment attributes of an open table: numbers
// and texts asked by the runtime, and the values it sets. A refused set
// leaves the attribute as it was. Under restructure the copy of the table
// (or the table of a new-structure handle) is read and edited.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "btrops.h"

namespace {
// The RECNUM values describe field 0, the record number, whose type and lengths are answered from
// constants. Ten digits are enough for 2147483647, the highest value of its 4 bytes.
enum : int32_t { INT32_HIGHEST = 2147483647, RECNUM_LENGTH = 10, RECNUM_NATIVE_LENGTH = 4, FIELD_NAME_MAX = 20 };

// The range an id falls in decides what the arguments a and b mean: a field and a second field
// here, an index for the 300s, an index and a segment for the 400s. Ids outside these ranges are
// treated as file attributes.
bool fieldAttribute(int32_t id) { return (id >= 201 && id <= 299) || (id >= 701 && id <= 799); }
bool indexAttribute(int32_t id) { return id >= 301 && id <= 399; }
bool segmentAttribute(int32_t id) { return id >= 401 && id <= 499; }

// The table of the call: null with 72 (no open table) or 4110 (a
// restructure copy asked for) posted.
BTR_TABLE_T* tableFor(int32_t file, int32_t restructure) {
  // A negative number is a handle, a positive one an open file. A table without its field or index
  // array is refused as not open, so the functions that get the result may index both arrays
  // without a null test.
  BTR_TABLE_T* t = file < 0 ? mxbtrHandleTable(file) : mxbtrTableOf(file);
  if (!t || !t->def.fields || !t->def.indexes) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, nullptr);
    return nullptr;
  }
  // Only a positive file number is switched to its copy; the table behind a handle is itself the
  // one to read.
  if (restructure && file > 0) {
    if (!t->restructure) {
      ldrPostError(BTRERR_NO_RESTRUCTURE, nullptr);
      return nullptr;
    }
    return t->restructure;
  }
  return t;
}

// The table a set works on: the restructure copy when there is one.
BTR_TABLE_T* setTableFor(int32_t file) {
  // Passing 0 avoids the error for a missing copy: a set falls back to the open table when no
  // restructure is under way. tableFor has posted the error when the result is null.
  BTR_TABLE_T* t = tableFor(file, 0);
  return t && t->restructure ? t->restructure : t;
}

// 3 when both the structure and an index of the copy differ from its table,
// 1 for the structure only, 2 for the indexes only.
int32_t restructureState(BTR_TABLE_T* t) {
  BTR_TABLE_T* old = t->restructureOf;
  if (!t->def.restructureCopy) return 0;
  // A copy with no table behind it has nothing to be compared with and counts as a changed
  // structure.
  if (!old) return 1;
  // The comparison below leaves its result in structureChanged, so the old value is saved here and
  // put back before returning. Asking for the state thus does not alter that mark.
  const uint8_t structure = t->structureChanged;
  mxbtrStructureCompare(t, old);
  mxbtrFieldSourceMap(t, old);
  mxbtrIndexCompare(t, old);
  const bool s = t->structureChanged != 0, x = t->indexChanged != 0;
  t->structureChanged = structure;
  return s && x ? 3 : s ? 1 : x ? 2 : 0;
}

// Says nothing unless the runtime's MX_REPORT_UNSUPPORTED_ATTRIBUTES is 1; a get then simply
// answers 0 and a set does nothing. The text gives the attribute first and the file number in
// brackets, as in "Attribute = 299 (5)".
void unsupported(int32_t file, int32_t id, const char* source) {
  if (ldrGetAttribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES) != 1) return;
  char text[128];
  std::snprintf(text, sizeof text, "Attribute = %d (%d), Source = TARNGATE.%s", id, file, source);
  ldrPostError(BTRERR_UNSUPPORTED_ATTRIBUTE, text);
}

// Field 0, the record number, passes, so a caller for which it has no meaning must test for it
// separately. The posted text names the table and the refused field.
bool fieldInRange(const BTR_TABLE_T* t, int32_t field) {
  if (field >= 0 && field <= t->def.fieldCount) return true;
  char text[96];
  std::snprintf(text, sizeof text, "[%s,%d]", mxbtrTableName(t), field);
  ldrPostError(BTRERR_FIELD_NUMBER, text);
  return false;
}

// The highest segment number an index may have at the page size.
int32_t maxSegments(int32_t pageSize) {
  // Indexed by the page size in units of 512 bytes: 1536 gives entry 3, which is 24, and 4096
  // gives entry 8, which is 119. Larger pages stay at entry 8, and a size below 512 gives 0.
  static const int32_t BY_PAGE[] = {0, 8, 23, 24, 54, 54, 54, 54, 119};
  if (pageSize <= 0) return 0;
  int32_t k = pageSize / 512;
  return BY_PAGE[std::min<int32_t>(k, 8)];
}

int32_t lastIndexNumber(const BTR_TABLE_T* t) {
  // Under the maximum method the answer depends on the page size and not on the indexes defined:
  // 4096 bytes with record number support gives 119 - 1 = 118. The result can therefore be above
  // indexCount, and code that reads the index array must test indexCount as well.
  BTR_CONFIG_T* c = mxbtrConfig();
  if (c && c->lastIndexMethod == BTR_LAST_INDEX_MAXIMUM)
    return maxSegments(t->def.pageSize) - (t->recnumSupport ? 1 : 0);
  return t->def.indexCount;
}

// This and notAllowed only post the error; the caller has to return by itself.
void badArgument(const char* text) { ldrPostError(BTRERR_BAD_ARGUMENT, text); }
void notAllowed(const char* text) { ldrPostError(BTRERR_VALUE_NOT_ALLOWED, text); }

// A Stat of the open file: its record count now (bytes 6 to 9 of the answer).
int32_t recordsUsed(BTR_TABLE_T* t) {
  // Fetches a new answer from the file, which mxbtrFileReadInfo leaves in t->stat.
  if (mxbtrFileReadInfo(t) != 0) return 0;
  if (t->stat && t->statLength >= 10) {
    // The count is put together lowest byte first, whatever the machine's byte order: 40 42 0F 00
    // in hex is 1000000. An answer shorter than 10 bytes leaves the last known count in place.
    const uint8_t* s = t->stat;
    t->recordCount = static_cast<int32_t>(uint32_t{s[6]} | uint32_t{s[7]} << 8 | uint32_t{s[8]} << 16 |
                                          uint32_t{s[9]} << 24);
  }
  // The answer is used once; freeing it and clearing the length keeps a later reader from taking
  // it for a current one.
  mxbtrFree(&t->stat);
  t->statLength = 0;
  return t->recordCount;
}

int32_t fileNumeric(BTR_TABLE_T* t, int32_t file, int32_t id) {
  BTR_TABLE_DEF_T& d = t->def;
  BTR_CONFIG_T* c = mxbtrConfig();
  switch (id) {
    // 0 is no current record, 1 a record as it was read, 2 a record with changes.
    case MX_FILE_STATUS: return !t->positioned ? 0 : t->changed ? 2 : 1;
    case MX_FILE_MODE: return t->fileMode;
    // A system file holds one record. The set of this attribute works the other way round: the
    // value 1 makes the table a system file, other values end that.
    case MX_FILE_MAX_RECORDS: return t->systemFile ? 1 : INT32_HIGHEST;
    case MX_FILE_RECORDS_USED: return recordsUsed(t);
    case MX_FILE_TYPE: return 9;
    case MX_FILE_MULTIUSER:
    case MX_FILE_REUSE_DELETED:
    case MX_FILE_INTEGRITY_CHECK: return 1;
    case MX_FILE_NUMBER: return file;
    // Only one flag bit is kept, so a compression set as 1, 2 or 3 is read back as 2.
    case MX_FILE_COMPRESSION: return (d.fileFlags & 8) ? 2 : 0;
    case MX_FILE_LAST_INDEX_NUMBER: return lastIndexNumber(t);
    case MX_FILE_NUMBER_FIELDS: return d.fieldCount;
    case MX_FILE_CHANGED: return t->changed;
    case MX_FILE_ALIAS: return t->alias;
    case MX_FILE_TRANSACTION: return 2;
    case MX_FILE_RECORD_LENGTH: return d.recordLength;
    case MX_FILE_RESTRUCTURE: return restructureState(t);
    case MX_FILE_OPEN_MODE: return t->openMode == BKEY_OPEN_EXCLUSIVE ? 1 : 0;
    case MX_FILE_IS_SYSTEM_FILE: return t->systemFile;
    // The concurrent bits are tested first, so a begin operation that also has one of the other
    // bits answers 2. Without a configuration the answer is 0.
    case MX_FILE_LOCK_TYPE: {
      uint16_t begin = c ? c->beginOperation : 0;
      return (begin & BTR_CONCURRENT_BITS) ? 2 : (begin & 0x13) ? 1 : 0;
    }
    case MX_FILE_COMMITTED: return t->committed;
    case MX_FILE_RECORD_LENGTH_USED: return d.maxDataLength;
    case MX_FILE_RECORD_IDENTITY: return t->identityField;
    case MX_FILE_NUMBER_RELATED_FIELDS:
      // The relation list is built when first asked for and kept until a related file or field is
      // set. If it cannot be built, the count is 0.
      if (!d.relations && mxbtrFileBuildRelFields(t) != 0) return 0;
      return d.relationCount;
    case MX_FILE_IDENTITY_SYSTEM_FILE:
    case MX_FILE_IDENTITY_SYSTEM_FIELD: return 0;
    default: unsupported(file, id, "AttributeGetNumeric"); return 0;
  }
}

int32_t fieldNumeric(BTR_TABLE_T* t, int32_t file, int32_t field, int32_t other, int32_t id) {
  if (!fieldInRange(t, field)) return 0;
  const BTR_FIELD_T& f = t->def.fields[field];
  // Field 0 is answered here, before the switch that reads the field's own entry. Attributes other
  // than type and the two lengths are 0 for it, without an error.
  if (field == 0) {
    switch (id) {
      case MX_FIELD_TYPE: return MXT_BCD;
      case MX_FIELD_LENGTH: return RECNUM_LENGTH;
      case MX_FIELD_NATIVE_LENGTH: return RECNUM_NATIVE_LENGTH;
      default: return 0;
    }
  }
  switch (id) {
    case MX_FIELD_NUMBER: return field;
    case MX_FIELD_TYPE: return f.mxType;
    case MX_FIELD_LENGTH: return f.size;
    case MX_FIELD_PRECISION: return f.decimals;
    case MX_FIELD_RELATED_FILE: return f.relatedFile;
    case MX_FIELD_RELATED_FIELD: return f.relatedField;
    case MX_FIELD_INDEX: return f.mainIndex;
    // Offsets are stored from 0 and reported from 1; the set subtracts the 1 again.
    case MX_FIELD_OFFSET: return f.offset + 1;
    case MX_FIELD_OLD_NUMBER:
      if (t->def.restructureCopy) return f.sourceNumber;
      ldrPostError(BTRERR_NO_RESTRUCTURE, nullptr);
      return 0;
    case MX_FIELD_OVERLAP: {
      if (!fieldInRange(t, other)) return 0;
      if (other == 0) return 0;
      if (other == field) return 1;
      const BTR_FIELD_T& g = t->def.fields[other];
      // Two byte ranges overlap when each starts before the other ends. Offset 0 with length 8 and
      // offset 8 with length 4 only touch and give 0; with the second at offset 4 the answer is 1.
      return f.offset < g.offset + g.length && g.offset < f.offset + f.length ? 1 : 0;
    }
    case MX_FIELD_NATIVE_LENGTH: return f.length;
    case 704: return f.isNull;
    case 706: return f.nullable;
    default: unsupported(file, id, "AttributeGetNumeric"); return 0;
  }
}

// The index of an index or segment attribute, or -1 with 4099 posted.
bool indexInRange(const BTR_TABLE_T* t, int32_t index) {
  // Answers only true or false. True does not mean that the index is defined, because
  // lastIndexNumber may be above indexCount.
  if (index >= 0 && index <= lastIndexNumber(t)) return true;
  badArgument("Index");
  return false;
}

// An index that is not defined has 0 segments, and index 0, the record number, has 1. The test
// against indexCount must come before the array is read.
int32_t segmentsOf(const BTR_TABLE_T* t, int32_t index) {
  if (index > t->def.indexCount) return 0;
  if (index == 0) return 1;
  return t->def.indexes[index].segmentCount;
}

int32_t indexNumeric(BTR_TABLE_T* t, int32_t file, int32_t index, int32_t id) {
  // An index number the page size allows but that lies past the last index answers 0 without an
  // error. This has to come before indexInRange, which would post one. With 4096-byte pages and 3
  // indexes counted by definition, index 50 gives 0 quietly and index 120 gives an error.
  if (id == MX_INDEX_NUMBER_SEGMENTS && index >= 1 && index <= maxSegments(t->def.pageSize) &&
      index > lastIndexNumber(t))
    return 0;
  if (!indexInRange(t, index)) return 0;
  switch (id) {
    case MX_INDEX_NUMBER_SEGMENTS: return segmentsOf(t, index);
    case MX_INDEX_NUMBER_BUFFERS:
    case MX_INDEX_LEVELS: return -1;
    case MX_INDEX_TYPE: return 0;
    case MX_INDEX_KEY_LENGTH: return index > t->def.indexCount ? 0 : t->def.indexes[index].keyLength;
    default: unsupported(file, id, "AttributeGetNumeric"); return 0;
  }
}

int32_t segmentNumeric(BTR_TABLE_T* t, int32_t file, int32_t index, int32_t segment, int32_t id) {
  if (!indexInRange(t, index)) return 0;
  // segmentsOf answers 1 for index 0 whatever the array holds, so the index and the segment are
  // tested against the stored counts too. Only then is the array read below within its bounds.
  if (segment < 0 || segment > segmentsOf(t, index) || index > t->def.indexCount ||
      segment > t->def.indexes[index].segmentCount) {
    badArgument("Segment");
    return 0;
  }
  const BTR_SEGMENT_T& s = t->def.indexes[index].segments[segment];
  switch (id) {
    case MX_INDEX_SEGMENT_DIRECTION: return (s.keyFlags & BTR_KEY_DESCENDING) ? 1 : 0;
    case MX_INDEX_SEGMENT_CASE: return (s.keyFlags & BTR_KEY_NOCASE) ? 1 : 0;
    // A segment on the identity field is reported as field 0, the record number.
    case MX_INDEX_SEGMENT_FIELD: return s.field == t->identityField ? 0 : s.field;
    default: unsupported(file, id, "AttributeGetNumeric"); return 0;
  }
}

// Copies the text when the buffer holds it with its zero, else 4101 with the
// attribute's name.
void putText(char* buffer, int32_t size, const char* text, const char* name) {
  // The text is copied whole or not at all: "TARNGATE" has 8 characters and needs a buffer of 9.
  // On failure the buffer stays empty, since btrAttributeGetString clears it first.
  size_t n = std::strlen(text);
  if (!buffer || size <= 0 || static_cast<size_t>(size) <= n) {
    ldrPostError(BTRERR_BUFFER_TOO_SMALL, name);
    return;
  }
  std::memcpy(buffer, text, n + 1);
}

// ---- Sets -------------------------------------------------------------------

void fieldTypeSet(BTR_TABLE_T* t, BTR_FIELD_T& f, int32_t value) {
  if (value != MXT_ASCII && value != MXT_BCD && value != MXT_DATE && value != MXT_OVERLAP && value != MXT_TEXT &&
      value != MXT_BINARY) {
    notAllowed("MX_FIELD_TYPE");
    return;
  }
  if (f.mxType == MXT_OVERLAP && value != MXT_OVERLAP) f.size = f.length = 0;
  int32_t old = f.mxType;
  // mxbtrFieldTypeApply gets the field with the new type already in it; when it fails, the old
  // type is put back.
  f.mxType = value;
  if (mxbtrFieldTypeApply(t, &f) != 0) f.mxType = old;
}

void fieldLengthSet(BTR_TABLE_T* t, BTR_FIELD_T& f, int32_t value) {
  // The highest length accepted is one less than the limit: 255 for BT_STRING, 23 for BT_DECIMAL.
  // The -1 does not reach the range test, because the paths through the switch either set a limit
  // or return.
  int32_t limit = -1;  // the exclusive limit
  switch (f.mxType) {
    case MXT_ASCII:
    case MXT_TEXT:
      switch (f.btrType) {
        case BT_STRING: limit = 256; break;
        case BT_LSTRING: limit = 257; break;
        case BT_ZSTRING: limit = 16383; break;
        case BT_NOTE: limit = 32767; break;
        case BT_LONGVAR:
          // A text type on a column flagged binary is left as it is, without an error; the binary
          // case below does the same for a column without the flag.
          if (f.ddfFlags & BTR_DDF_BINARY) return;
          // Tested apart from the common range check so that the error carries its own text.
          if (value > BTR_DEFAULT_LONG_MAX) {
            notAllowed("Length too large");
            return;
          }
          limit = BTR_DEFAULT_LONG_MAX + 1;
          break;
        case BT_TIMESTAMP: ldrPostError(20560, mxbtrTableName(t)); return;
        default: mxbtrFieldPostError(&f, BTRERR_SIZE_NOT_APPLICABLE, nullptr); return;
      }
      break;
    case MXT_BCD:
      switch (f.btrType) {
        case BT_INTEGER: case BT_UNSIGNED: case BT_AUTOINCREMENT: limit = 11; break;
        case BT_DECIMAL: case BT_MONEY: case BT_NUMERIC: case BT_NUMERIC_STS: case BT_NUMERIC_SA: limit = 24; break;
        default: mxbtrFieldPostError(&f, BTRERR_SIZE_NOT_APPLICABLE, nullptr); return;
      }
      break;
    case MXT_DATE: ldrPostError(20536, mxbtrTableName(t)); return;
    // An overlap field may cover the whole record, so the longer of the two record lengths is
    // still accepted; the 1 makes the limit exclusive.
    case MXT_OVERLAP: limit = std::max(t->def.recordLength, t->def.maxDataLength) + 1; break;
    case MXT_BINARY:
      if (f.btrType == BT_LONGVAR) {
        if (!(f.ddfFlags & BTR_DDF_BINARY)) return;
        limit = BTR_DEFAULT_LONG_MAX + 1;
      } else {
        limit = INT32_HIGHEST;
      }
      break;
    default: notAllowed("MX_FIELD_LENGTH"); return;
  }
  if (value < 0 || value >= limit) {
    notAllowed("MX_FIELD_LENGTH");
    return;
  }
  int32_t oldSize = f.size, oldDecimals = f.decimals;
  f.size = value;
  // A number cannot have more decimals than digits: size 10 with 4 decimals, set to length 2, ends
  // with 2 decimals. If the new size is then refused, both values are restored.
  if (f.mxType == MXT_BCD && f.decimals > f.size) f.decimals = f.size;
  if (mxbtrFieldLengthFromSize(t, &f) != 0) {
    f.size = oldSize;
    f.decimals = oldDecimals;
  }
}

void segmentSet(BTR_TABLE_T* t, int32_t index, int32_t segment, int32_t id, int32_t value) {
  BTR_TABLE_DEF_T& d = t->def;
  if (index < 1 || index > maxSegments(d.pageSize) || segment < 1 || segment > maxSegments(d.pageSize)) {
    badArgument("Segment");
    return;
  }
  // The value is checked before IndexAdjustNumber and mxbtrSegmentAdd run, because these may add
  // the index and the segment; a refused value must not leave new ones behind.
  if (id == MX_INDEX_SEGMENT_FIELD && !fieldInRange(t, value)) return;
  if ((id == MX_INDEX_SEGMENT_DIRECTION || id == MX_INDEX_SEGMENT_CASE) && value != 0 && value != 1) {
    notAllowed(id == MX_INDEX_SEGMENT_DIRECTION ? "MX_INDEX_SEGMENT_DIRECTION" : "MX_INDEX_SEGMENT_CASE");
    return;
  }
  if (IndexAdjustNumber(t, index) != 0 || mxbtrSegmentAdd(t, index, segment) != 0) return;
  // Taken only after the two calls above: a reference from before them could be stale if they
  // enlarge the arrays.
  BTR_INDEX_T& x = d.indexes[index];
  BTR_SEGMENT_T& s = x.segments[segment];
  switch (id) {
    case MX_INDEX_SEGMENT_DIRECTION:
      s.keyFlags = static_cast<uint16_t>(value ? s.keyFlags | BTR_KEY_DESCENDING : s.keyFlags & ~BTR_KEY_DESCENDING);
      break;
    case MX_INDEX_SEGMENT_CASE:
      // Ignoring case takes effect only on an ASCII field; on another type, or on field 0, the
      // request is dropped without an error. For a new segment the field must therefore be set
      // before the case.
      if (!value)
        s.keyFlags = static_cast<uint16_t>(s.keyFlags & ~BTR_KEY_NOCASE);
      else if (s.field > 0 && s.field <= d.fieldCount && d.fields[s.field].mxType == MXT_ASCII)
        s.keyFlags = static_cast<uint16_t>(s.keyFlags | BTR_KEY_NOCASE);
      break;
    case MX_INDEX_SEGMENT_FIELD: {
      int32_t old = s.field;
      if (old >= 0 && old <= d.fieldCount) {
        // The key length is kept as the sum of the segments' field lengths: 12 bytes, with an
        // 8-byte field replaced by a 4-byte one, becomes 8. The old field also gives up this index
        // as its main index.
        x.keyLength -= d.fields[old].length;
        if (d.fields[old].mainIndex == index) d.fields[old].mainIndex = 0;
      }
      s.field = value;
      x.keyLength += d.fields[value].length;
      // Main indexes are worked out after the segment has its new field, and the key buffer is
      // allocated last, when the key length is final.
      mxbtrFieldMainIndexSet(t);
      mxbtrKeyBufferAlloc(t);
      break;
    }
    default: break;
  }
}

// The index keeps its first `count` segments, or gets segments on field 0
// up to that count.
void segmentCountSet(BTR_TABLE_T* t, int32_t index, int32_t count) {
  if (index < 1 || index > maxSegments(t->def.pageSize) || count < 0 || count > maxSegments(t->def.pageSize)) {
    badArgument("Segment");
    return;
  }
  if (IndexAdjustNumber(t, index) != 0) return;
  BTR_INDEX_T& x = t->def.indexes[index];
  if (count > x.segmentCount) {
    // Adding segment number count also fills the numbers before it, so one call is enough.
    mxbtrSegmentAdd(t, index, count);
    return;
  }
  // Deletes from the end, so the segments that stay keep their numbers: from 3 to 1 removes
  // segment 3, then 2. The loop relies on SegmentDelete lowering segmentCount and stops at its
  // first error.
  while (x.segmentCount > count)
    if (SegmentDelete(t, index, x.segmentCount) != 0) return;
}

void fieldSet(BTR_TABLE_T* t, int32_t file, int32_t field, int32_t id, int32_t value) {
  if (!fieldInRange(t, field)) return;
  BTR_FIELD_T& f = t->def.fields[field];
  switch (id) {
    case MX_FIELD_TYPE: fieldTypeSet(t, f, value); return;
    case MX_FIELD_LENGTH: fieldLengthSet(t, f, value); return;
    case MX_FIELD_PRECISION:
      if (value > f.size) notAllowed("Precision > Size");
      else f.decimals = value;
      return;
    case MX_FIELD_RELATED_FILE:
    case MX_FIELD_RELATED_FIELD:
      (id == MX_FIELD_RELATED_FILE ? f.relatedFile : f.relatedField) = value;
      // The relation list is built from these two values, so it is dropped here and built again at
      // the next request.
      mxbtrFree(&t->def.relations);
      t->def.relationCount = 0;
      return;
    case MX_FIELD_INDEX:
      // 0 is ignored without an error and leaves the main index as it was.
      if (value == 0) return;
      if (value < 1 || value > t->def.indexCount) notAllowed("MX_FIELD_INDEX");
      else f.mainIndex = value;
      return;
    case MX_FIELD_OFFSET:
      // Only an overlap field can be moved by hand; other types are refused.
      if (f.mxType != MXT_OVERLAP) {
        mxbtrFieldPostError(&f, BTRERR_OFFSET_NOT_OVERLAP, nullptr);
        return;
      }
      // The sum is done in 64 bits so that a value near the 32-bit limit cannot overflow. In a
      // 22-byte record a 4-byte field can start at 19 at the latest, since 18 + 4 = 22.
      if (value < 1 || int64_t{value} - 1 + f.length > t->def.recordLength) {
        mxbtrFieldPostError(&f, BTRERR_OFFSET_RANGE, nullptr);
        return;
      }
      f.offset = value - 1;
      // The field now lies elsewhere in the record, so its data has to be bound again.
      mxbtrFieldDataBind(t);
      return;
    case MX_FIELD_OLD_NUMBER:
      if (value < 0 || value > t->def.fieldCount) notAllowed("MX_FIELD_OLD_NUMBER");
      else f.sourceNumber = value;
      return;
    case 213: f.btrType = value; return;
    case 704: {
      if (!t->def.trueNull || !f.nullable) {
        notAllowed("Field not Nullable");
        return;
      }
      // Other values than 0 become 1, so the comparison with the stored flag holds. Setting the
      // state the field already has returns early and does not mark it as assigned.
      uint8_t isNull = value != 0;
      if (isNull == f.isNull) return;
      f.isNull = isNull;
      mxbtrFieldNullApply(t, &f);
      mxbtrFieldMarkAssigned(t, &f);
      return;
    }
    case 706: notAllowed("MX_FIELD_NULL_ALLOWED can not be set"); return;
    default: unsupported(file, id, "AttributeSetNumeric"); return;
  }
}
}  // namespace

extern "C" {
// An error also answers 0, which can be a real value, so a caller tells them apart by the posted
// error. The argument b counts only for an overlap question and for segments.
int32_t btrAttributeGetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t restructure) {
  BTR_TABLE_T* t = tableFor(file, restructure);
  if (!t) return 0;
  if (fieldAttribute(id)) return fieldNumeric(t, file, a, b, id);
  if (indexAttribute(id)) return indexNumeric(t, file, a, id);
  if (segmentAttribute(id)) return segmentNumeric(t, file, a, b, id);
  return fileNumeric(t, file, id);
}

void btrAttributeGetString(int32_t file, int32_t a, int32_t, int32_t id, char* buffer, int32_t size,
                           int32_t restructure) {
  // Emptied before the first check, so that a failure leaves an empty text and not the buffer's
  // old content.
  if (buffer && size > 0) buffer[0] = 0;
  BTR_TABLE_T* t = tableFor(file, restructure);
  if (!t) return;
  BTR_TABLE_DEF_T& d = t->def;
  switch (id) {
    case MX_FILE_PHYSICAL_NAME:
    case 146:
      // The internal path is preferred; the plain path is used when there is none, and an empty
      // text when both are null.
      putText(buffer, size, t->intPath ? t->intPath : t->path ? t->path : "", "MX_FILE_PHYSICAL_NAME");
      return;
    case MX_FILE_OWNER: putText(buffer, size, t->owner ? t->owner : "", "MX_FILE_OWNER"); return;
    case MX_FILE_DRIVER: putText(buffer, size, "TARNGATE", "MX_FILE_DRIVER"); return;
    case MX_FILE_LOGIN: putText(buffer, size, t->uri ? t->uri : "", "MX_FILE_LOGIN"); return;
    case MX_FILE_REVISION: {
      char text[16];
      // The version holds the major number in its upper bits and the minor one in the low four:
      // 0x95 gives "9.5".
      std::snprintf(text, sizeof text, "%d.%d", t->version >> 4, t->version & 0x0F);
      putText(buffer, size, text, "MX_FILE_REVISION");
      return;
    }
    case MX_FILE_RELATED_FIELDS: {
      if (!d.relations && mxbtrFileBuildRelFields(t) != 0) return;
      // This answer is binary, not text: three 32-bit numbers for a relation, with no closing
      // zero. Three relations need 36 bytes. MX_FILE_NUMBER_RELATED_FIELDS gives the count from
      // which to size the buffer.
      int64_t need = int64_t{d.relationCount} * 12;
      if (!buffer || size < need) {
        ldrPostError(BTRERR_BUFFER_TOO_SMALL, "MX_FILE_RELATED_FIELDS");
        return;
      }
      for (int32_t i = 0; i < d.relationCount; ++i) {
        int32_t entry[3] = {d.relations[i].field, d.relations[i].relatedFile, d.relations[i].relatedField};
        std::memcpy(buffer + 12 * i, entry, sizeof entry);
      }
      return;
    }
    case MX_FIELD_NAME:
      if (!fieldInRange(t, a)) return;
      putText(buffer, size, a == 0 ? "RECNUM" : d.fields[a].name ? d.fields[a].name : "", "MX_FIELD_NAME");
      return;
    default: unsupported(file, id, "AttributeGetString"); return;
  }
}

int16_t btrAttributeSetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value, int32_t) {
  BTR_TABLE_T* t = setTableFor(file);
  // The result is the last posted error, here and at the end, so the helpers report a refusal by
  // posting and need no return value.
  if (!t) return static_cast<int16_t>(ldrLastError());
  BTR_TABLE_DEF_T& d = t->def;
  if (fieldAttribute(id)) {
    fieldSet(t, file, a, id, value);
  } else if (segmentAttribute(id)) {
    segmentSet(t, a, b, id, value);
  } else {
    switch (id) {
      case MX_FILE_STATUS:
        // 0 gives up the current record; the other states come from reading and changing records
        // and cannot be set.
        if (value == 0) mxbtrRecordUnposition(t);
        else notAllowed("MX_FILE_STATUS");
        break;
      case MX_FILE_MODE: t->fileMode = value; break;
      case MX_FILE_MAX_RECORDS: t->systemFile = value == 1; break;
      case MX_FILE_MULTIUSER:
      case MX_FILE_REUSE_DELETED:
      case MX_FILE_INTEGRITY_CHECK:
      case MX_INDEX_TYPE:
        // These values are only checked for range; nothing is stored.
        if (value != 0 && value != 1) notAllowed(nullptr);
        break;
      case MX_FILE_TRANSACTION:
        if (value < 0 || value > 3) notAllowed("MX_FILE_TRANSACTION");
        break;
      case MX_FILE_LOCK_TYPE:
        if (value < 0 || value > 2) notAllowed("MX_FILE_LOCK_TYPE");
        break;
      case MX_FILE_COMPRESSION:
        if (value == 0) d.fileFlags = static_cast<uint16_t>(d.fileFlags & ~8);
        else if (value >= 1 && value <= 3) d.fileFlags = static_cast<uint16_t>(d.fileFlags | 8);
        else notAllowed("MX_FILE_COMPRESSION");
        break;
      case MX_FILE_ALIAS:
        // A value outside 0 to 2 is ignored without an error.
        if (value >= 0 && value <= 2) t->alias = value;
        break;
      // The record cannot become shorter than the data of its fields: a request for 10 with 22
      // bytes of data sets 22.
      case MX_FILE_RECORD_LENGTH: mxbtrRecordLengthSet(t, std::max(value, d.maxDataLength)); break;
      case MX_FILE_IS_SYSTEM_FILE: t->systemFile = value != 0; break;
      case MX_FILE_RECORD_IDENTITY:
        if (value < 0 || value > d.fieldCount) mxbtrTablePostError(t, BTRERR_RECORD_IDENTITY, nullptr);
        break;
      case MX_INDEX_NUMBER_SEGMENTS:
        // setTableFor has already chosen the copy if there is one, so a table that is not a copy
        // here means that no restructure is under way.
        if (!t->def.restructureCopy) ldrPostError(BTRERR_NO_RESTRUCTURE, nullptr);
        else segmentCountSet(t, a, value);
        break;
      case MX_INDEX_NUMBER_BUFFERS: break;
      default: unsupported(file, id, "AttributeSetNumeric"); break;
    }
  }
  return static_cast<int16_t>(ldrLastError());
}

// Names, owners and addresses are set on restructure copies only.
int16_t btrAttributeSetString(int32_t file, int32_t a, int32_t, int32_t id, const char* textIn, int32_t) {
  BTR_TABLE_T* t = tableFor(file, 0);
  if (!t) return static_cast<int16_t>(ldrLastError());
  // For an open file only the copy is edited, and it may be null; the table of a handle is edited
  // directly.
  if (file > 0) t = t->restructure;
  // The ids this function can set. Without a copy they get the restructure error, while other ids
  // are reported as unsupported.
  const bool named = id == MX_FIELD_NAME || id == MX_FILE_PHYSICAL_NAME || id == 146 || id == MX_FILE_OWNER ||
                     id == MX_FILE_LOGIN;
  if (!t) {
    if (named) ldrPostError(BTRERR_NO_RESTRUCTURE, nullptr);
    else unsupported(file, id, "AttributeSetString");
    return static_cast<int16_t>(ldrLastError());
  }
  // A null text counts as empty, and trailing blanks are removed before the length checks.
  std::string text = textIn ? textIn : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  switch (id) {
    case MX_FIELD_NAME:
      if (!fieldInRange(t, a)) break;
      if (a == 0) {
        notAllowed("MX_FIELD_NAME");
        break;
      }
      // A long field name is cut to 20 characters, while a long owner name below is refused.
      if (text.size() > FIELD_NAME_MAX) text.resize(FIELD_NAME_MAX);
      mxbtrStrReplaceFor(&t->def.fields[a].name, text.c_str(), "AttributeSetString");
      break;
    case MX_FILE_PHYSICAL_NAME:
    case 146: mxbtrPhysicalNameSet(t, text.c_str()); break;
    case MX_FILE_OWNER:
      if (text.size() > BTR_OWNER_MAX) ldrPostError(BTRERR_OWNER_TOO_LONG, "AttributeSetString");
      else mxbtrStrReplaceFor(&t->owner, text.c_str(), "AttributeSetString");
      break;
    case MX_FILE_LOGIN: mxbtrStrReplaceFor(&t->uri, text.c_str(), "AttributeSetString"); break;
    default: unsupported(file, id, "AttributeSetString"); break;
  }
  return static_cast<int16_t>(ldrLastError());
}
}
