// Reading the file, field, index and segment attributes of a native table
// from its control block (or the structure under change).
#include <cstdio>
#include <cstring>

#include "builtin.h"
#include "btree.h"
#include "mxerror.h"
#include "natbuiltin_priv.h"

namespace {
// Fixed answers for field 0 and index 0, the record number, which has no stored description.
enum : int32_t {
  RECNUM_FIELD_TYPE = 1, RECNUM_FIELD_LENGTH = 8, RECNUM_NATIVE_LENGTH = 4,
  RECNUM_KEY_LENGTH = 3,
  LEVEL_BLOCK_BYTES = 1020,
  HDR_ATTR_145_SET = 170, HDR_ATTR_145 = 162,  // id 145: byte 162 while byte 170 is set
};

// Stored transaction kind to the value of MX_FILE_TRANSACTION.
int32_t transactionValue(uint8_t stored) {
  // Stored 0 and 1 change places on the way out, 2 stays, and an unknown kind reads as 0.
  switch (stored) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 2;
    default: return 0;
  }
}

// Several states share a value, so the result can't be turned back into a status. A status not
// listed is passed on unchanged.
int32_t statusValue(int status) {
  switch (status) {
    case NAT_STATUS_NONE: return 0;
    case NAT_STATUS_EMPTY: return 1;
    case NAT_STATUS_SAVED_COPY:
    case NAT_STATUS_CHANGED: return 2;
    case NAT_STATUS_UNCHANGED: return 1;
    default: return status;
  }
}

// The length of numeric and date fields counts digits, two to a byte, so it is halved. Overlap
// fields add nothing because they lie over other fields. A numeric of 8 digits and a text of 10
// give 4 + 10 = 14.
int32_t lengthUsed(const DM_FILE_T* cf) {
  int32_t sum = 0;
  for (uint32_t f = 1; f <= dmFieldCount(cf); ++f) {
    NAT_FIELD_T d;
    dmGetField(cf, f, &d);
    int32_t length = natFieldLength(d);
    if (d.type == NAT_NUMERIC || d.type == NAT_DATE) sum += length / 2;
    else if (d.type != NAT_OVERLAP) sum += length;
  }
  return sum;
}

// Bit 0: the records must be converted; bit 1: some index must be rebuilt.
int32_t restructureBits(int32_t file) {
  NATIVE_FILE_RECORD_T* open = file > 0 ? natRecordFor(file) : nullptr;
  // Without an open table that has a structure change under way there is nothing to compare, and
  // the answer is 0.
  if (!open || !open->cfile || !open->restructure || !open->restructure->cfile) return 0;
  DM_FILE_T* copy = open->restructure->cfile;
  // The copy's layout must be recomputed before the comparison, which would otherwise work on old
  // offsets; if that fails, the answer is 0.
  if (natRecomputeLayout(copy)) return 0;
  dmRefreshCounters(open->cfile);
  NAT_STRUCTURE_CHANGE_T change;
  natCompareStructure(open->cfile, copy, open->oldNumbers, &change);
  return (change.convert ? 1 : 0) | (change.rebuild ? 2 : 0);
}

// An id not handled here clears known and leaves the reporting to natAttributeGetNumeric.
int32_t fileAttribute(NAT_TARGET_T* t, int32_t file, int32_t id, bool* known) {
  DM_FILE_T* cf = t->cfile;
  const uint8_t* h = cf->header;
  switch (id) {
    case MX_FILE_STATUS: return t->structure ? 0 : statusValue(dmRecordStatus(file));
    case MX_FILE_MODE: return h[HDR_MODE];
    case MX_FILE_MAX_RECORDS:
      // The counters are refreshed for an open table before they are read from the header; a
      // structure under change keeps the values it holds.
      if (!t->structure) dmRefreshCounters(cf);
      return static_cast<int32_t>(natGet32(h, HDR_MAX_RECORDS));
    case MX_FILE_RECORDS_USED:
      if (!t->structure) dmRefreshCounters(cf);
      return static_cast<int32_t>(natGet32(h, HDR_USED));
    case MX_FILE_TYPE:
    case MX_FILE_RECORD_IDENTITY:
    case MX_FILE_IDENTITY_SYSTEM_FILE:
    case MX_FILE_IDENTITY_SYSTEM_FIELD: return 0;
    case MX_FILE_MULTIUSER: return h[HDR_LOCK_TYPE] != 0;
    case MX_FILE_REUSE_DELETED: return h[HDR_REUSE] != 0;
    case MX_FILE_NUMBER: return file;
    case MX_FILE_COMPRESSION: return h[HDR_COMPRESSION];
    case MX_FILE_LAST_INDEX_NUMBER: return natLastIndex(cf);
    case MX_FILE_NUMBER_FIELDS: return h[HDR_FIELD_COUNT];
    case MX_FILE_CHANGED: return cf->recordChanged ? 1 : 0;
    case MX_FILE_ALIAS: return h[HDR_ALIAS];
    case MX_FILE_TRANSACTION: return transactionValue(h[HDR_TRANSACTION]);
    case MX_FILE_RECORD_LENGTH: return natGet16(h, HDR_RECORD_LENGTH);
    case MX_FILE_RESTRUCTURE: return restructureBits(file);
    case MX_FILE_OPEN_MODE: return t->record->openMode;
    case MX_FILE_INTEGRITY_CHECK:
      if (h[HDR_INTEGRITY] == 0) return 0;
      if (h[HDR_INTEGRITY] == NAT_INTEGRITY_ON) return 1;
      // A stored value that is neither 0 nor NAT_INTEGRITY_ON counts as a damaged header. The
      // error posted here also makes natAttributeGetNumeric return 0.
      apiPostError(NATERR_BAD_HEADER, cf->tableName);
      return 0;
    case MX_FILE_IS_SYSTEM_FILE: return natGet32(h, HDR_MAX_RECORDS) == 1;
    case MX_FILE_LOCK_TYPE: return h[HDR_LOCK_TYPE];
    case MX_FILE_COMMITTED: return t->record->committed;
    case MX_FILE_RECORD_LENGTH_USED: return lengthUsed(cf);
    // The cast to int16_t keeps the sign: a stored 0xFFFF comes back as -1, not 65535.
    case NAT_ATTR_137: return static_cast<int16_t>(natGet16(h, HDR_ATTR_137));
    case NAT_ATTR_138: return static_cast<int16_t>(natGet16(h, HDR_ATTR_138));
    case NAT_ATTR_139: return static_cast<int32_t>(natGet32(h, HDR_ATTR_139));
    case MX_FILE_NUMBER_RELATED_FIELDS:
      // The related list is built on first use and kept in the record; natAttributeGetString
      // shares it.
      if (!t->record->related) natBuildRelated(t->record);
      return static_cast<int32_t>(t->record->relatedCount);
    case NAT_ATTR_145: return h[HDR_ATTR_145_SET] ? h[HDR_ATTR_145] : 0;
    default: *known = false; return 0;
  }
}

int32_t fieldAttribute(NAT_TARGET_T* t, int32_t file, int32_t field, int32_t second, int32_t id,
                       int32_t inStructure, bool* known) {
  DM_FILE_T* cf = t->cfile;
  // The field name lies inside the id range but is text, so it is refused here and answered by
  // natAttributeGetString.
  if (id < MX_FIELD_NUMBER || id > MX_FIELD_NATIVE_LENGTH || id == MX_FIELD_NAME) {
    *known = false;
    return 0;
  }
  if (!natCheckField(cf, field)) return 0;
  if (field == 0) {
    if (id == MX_FIELD_TYPE) return RECNUM_FIELD_TYPE;
    if (id == MX_FIELD_LENGTH) return RECNUM_FIELD_LENGTH;
    if (id == MX_FIELD_NATIVE_LENGTH) return RECNUM_NATIVE_LENGTH;
    return 0;
  }
  NAT_FIELD_T d;
  dmGetField(cf, static_cast<uint32_t>(field), &d);
  switch (id) {
    case MX_FIELD_NUMBER: return field;
    case MX_FIELD_TYPE: return d.type;
    case MX_FIELD_LENGTH: return natFieldLength(d);
    // The fraction is stored in bytes of two digits, so 2 stands for four decimal places.
    case MX_FIELD_PRECISION: return d.type == NAT_NUMERIC ? d.fraction * 2 : 0;
    case MX_FIELD_RELATED_FILE: return d.relatedFile;
    case MX_FIELD_RELATED_FIELD: return d.relatedField;
    case MX_FIELD_INDEX: {
      if (d.mainIndex) return d.mainIndex;
      // Without a main index the lowest index containing the field is given. Bit i - 1 stands for
      // index i, so a mask of 0x14 gives index 3.
      uint16_t mask = cf->fieldIndexMap[field];
      for (int32_t i = 1; i <= static_cast<int32_t>(NAT_MAX_INDEXES); ++i)
        if (mask & (1u << (i - 1))) return i;
      return 0;
    }
    case MX_FIELD_OFFSET: return d.offset;
    case MX_FIELD_OLD_NUMBER: return (file < 0 && inStructure == 1) ? 0 : field;
    case MX_FIELD_OVERLAP: {
      if (!natCheckField(cf, second)) return 0;
      if (second == field) return 1;
      if (second == 0) return 0;
      NAT_FIELD_T e;
      dmGetField(cf, static_cast<uint32_t>(second), &e);
      bool textual = d.type == NAT_TEXT || d.type == NAT_BINARY || e.type == NAT_TEXT || e.type == NAT_BINARY;
      if (textual) return 0;
      // True when the second field starts inside the bytes of the first. With offset 4 and length
      // 6, a start at 9 gives 1 and a start at 10 gives 0.
      return d.offset <= e.offset && e.offset < d.offset + d.length;
    }
    case MX_FIELD_NATIVE_LENGTH: return d.length;
    default: *known = false; return 0;
  }
}

// Index levels from the maximum number of records, not from the index file.
int32_t levelEstimate(DM_FILE_T* cf, int32_t index) {
  int32_t key = static_cast<int32_t>(dmIndexKeyLength(cf, static_cast<uint32_t>(index)));
  if (key <= 0) return 0;
  // Blocks are taken as half full. A key of 8 bytes gives 1020 / 8 / 2 = 63 entries, and 100000
  // records then go 1587, 25, which makes 3 levels.
  int32_t n = LEVEL_BLOCK_BYTES / key / 2;
  if (n < 1) return 0;
  // Keys of 256 to 510 bytes give n = 1, and dividing by 1 would keep the loop below from ending.
  if (n == 1) n = 2;
  uint32_t m = natGet32(cf->header, HDR_MAX_RECORDS);
  int32_t levels = 1;
  while (m >= static_cast<uint32_t>(n)) {
    m /= static_cast<uint32_t>(n);
    ++levels;
  }
  return levels;
}

int32_t indexAttribute(NAT_TARGET_T* t, int32_t index, int32_t segment, int32_t id, bool* known) {
  DM_FILE_T* cf = t->cfile;
  bool isIndex = id >= MX_INDEX_NUMBER_SEGMENTS && id <= MX_INDEX_KEY_LENGTH;
  bool isSegment = id >= MX_INDEX_SEGMENT_DIRECTION && id <= MX_INDEX_SEGMENT_FIELD;
  if (!isIndex && !isSegment) {
    *known = false;
    return 0;
  }
  if (!natCheckIndex(cf, index, id == MX_INDEX_NUMBER_SEGMENTS)) return 0;
  if (index == 0) {
    if (id == MX_INDEX_NUMBER_SEGMENTS) return 1;
    if (id == MX_INDEX_KEY_LENGTH) return RECNUM_KEY_LENGTH;
    return 0;
  }
  NAT_INDEX_T x;
  dmGetIndex(cf, static_cast<uint32_t>(index), &x);
  if (isSegment) {
    // Segments are numbered from 1 and the arrays from 0, so the range must be checked before
    // segment - 1 is used. An index without segments refuses every number.
    if (segment < 1 || segment > x.segments) {
      apiPostError(DBERR_BAD_ARGUMENT, nullptr);
      return 0;
    }
    uint8_t flags = x.flags[segment - 1];
    if (id == MX_INDEX_SEGMENT_DIRECTION) return (flags & NAT_SEGMENT_DESCENDING) ? 1 : 0;
    if (id == MX_INDEX_SEGMENT_CASE) return (flags & NAT_SEGMENT_IGNORE_CASE) ? 1 : 0;
    return x.field[segment - 1];
  }
  switch (id) {
    case MX_INDEX_NUMBER_SEGMENTS: return x.segments;
    case MX_INDEX_NUMBER_BUFFERS: {
      // The count comes from the open index file, so it is 0 while that index is not open.
      const IS_FILE_T* h = static_cast<const IS_FILE_T*>(cf->isfiles[index - 1]);
      return (x.segments && h) ? h->bufferCount : 0;
    }
    case MX_INDEX_TYPE: return x.batch ? 1 : 0;
    case MX_INDEX_LEVELS: return levelEstimate(cf, index);
    default: return static_cast<int32_t>(dmIndexKeyLength(cf, static_cast<uint32_t>(index)));
  }
}

// size includes the closing zero, so "3.0" needs 4 bytes. Text that doesn't fit is not cut short:
// an error is posted and the buffer is left as it was.
void putText(const char* text, char* buffer, int32_t size) {
  if (static_cast<int32_t>(std::strlen(text)) >= size) {
    apiPostError(DBERR_TEXT_TOO_LONG, nullptr);
    return;
  }
  std::strcpy(buffer, text);
}

const char* revisionText(uint8_t version) {
  switch (version) {
    case NAT_VERSION_OLD: return "2.3B";
    case NAT_VERSION_30: return "3.0";
    case NAT_VERSION_40: return "4.0";
    default: return "UNKNOWN";
  }
}
}  // namespace

// The meaning of a and b depends on the id: field and second field, or index and segment. An error
// already pending stops the call at once, and one posted on the way replaces the value with 0.
int32_t natAttributeGetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t inStructure) {
  NAT_TARGET_T t;
  if (errState.pending || !natReadTarget(file, inStructure, "Get_Attribute", &t)) return 0;
  bool known = true;
  int32_t value = 0;
  // This relies on the ids being grouped as file, field, index in rising order. Whatever falls
  // outside the first two groups goes to indexAttribute, whose own range tests refuse foreign ids.
  if (id >= MX_FILE_STATUS && id < MX_FIELD_NUMBER) value = fileAttribute(&t, file, id, &known);
  else if (id >= MX_FIELD_NUMBER && id < MX_INDEX_NUMBER_SEGMENTS) value = fieldAttribute(&t, file, a, b, id, inStructure, &known);
  else value = indexAttribute(&t, a, b, id, &known);
  if (!known) natUnsupported(id);
  return errState.pending ? 0 : value;
}

void natAttributeGetString(int32_t file, int32_t a, int32_t, int32_t id, char* buffer, int32_t size,
                           int32_t inStructure) {
  if (!buffer || size <= 0) return;
  // Emptied first, so that each early return below leaves a valid empty string.
  buffer[0] = 0;
  NAT_TARGET_T t;
  if (errState.pending || !natReadTarget(file, inStructure, "Get_Attribute", &t)) return;
  DM_FILE_T* cf = t.cfile;
  NATIVE_FILE_RECORD_T* r = t.record;
  switch (id) {
    case MX_FILE_PHYSICAL_NAME:
    case NAT_ATTR_146:
      if (cf->tableName[0]) putText(cf->tableName, buffer, size);
      return;
    // The owner is a known attribute without a value: the text stays empty and no error is posted,
    // unlike an unknown id.
    case MX_FILE_OWNER: return;
    case MX_FILE_DRIVER: putText(natDriverTable.name, buffer, size); return;
    case MX_FILE_REVISION: putText(revisionText(cf->header[HDR_VERSION]), buffer, size); return;
    case MX_FILE_RELATED_FIELDS: {
      if (!r->related) natBuildRelated(r);
      // The entries are copied as raw 32-bit words with no closing zero, so size may equal bytes
      // exactly. The caller can get the number of entries from MX_FILE_NUMBER_RELATED_FIELDS.
      uint32_t bytes = r->relatedCount * NAT_RELATED_ENTRY_WORDS * sizeof(uint32_t);
      if (bytes == 0) return;
      if (static_cast<uint32_t>(size) < bytes) {
        apiPostError(DBERR_TEXT_TOO_LONG, nullptr);
        return;
      }
      std::memcpy(buffer, r->related, bytes);
      return;
    }
    case MX_FIELD_NAME: {
      if (!natCheckField(cf, a)) return;
      if (a == 0) {
        putText("Recnum", buffer, size);
        return;
      }
      // The names are loaded on demand, so both a posted error and a missing name table have to be
      // checked before dmFieldName is used.
      dmLoadFieldNames(cf);
      if (errState.pending || !cf->fieldNames) return;
      // The stored name has a fixed width and may fill it completely, hence the extra byte for the
      // closing zero.
      char name[NAT_FIELD_NAME_SIZE + 1];
      std::memcpy(name, dmFieldName(cf, static_cast<uint32_t>(a)), NAT_FIELD_NAME_SIZE);
      name[NAT_FIELD_NAME_SIZE] = 0;
      putText(name, buffer, size);
      return;
    }
    default: natUnsupported(id); return;
  }
}
