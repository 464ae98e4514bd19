// Field and index edits of a table under restructure or being created: the
// operations change only the in-memory definition; StructureEnd changes the
// file. Sorting and structure copies do nothing in this driver.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "btrops.h"

namespace {
const char NEW_FIELD_NAME[] = "NewField";
enum : int32_t { IDENTITY_LENGTH = 4, IDENTITY_SIZE = 10, NAME_BUFFER = 64 };

bool isOverlap(const BTR_FIELD_T& f) { return f.mxType == MXT_OVERLAP; }

// Where a new field numbered n starts: after the nearest field before it
// that is not OVERLAP, else after the identity column (4 bytes with RECNUM
// support) or at the record start.
int32_t offsetFor(const BTR_TABLE_T* t, int32_t n) {
  const BTR_TABLE_DEF_T& d = t->def;
  for (int32_t i = n - 1; i >= 1; --i)
    if (!isOverlap(d.fields[i])) return d.fields[i].offset + d.fields[i].length;
  return t->recnumSupport ? IDENTITY_LENGTH : 0;
}

// Field 0 becomes a record-identity column: a 4-byte AUTOINCREMENT at the
// record start, every other field 4 bytes further on.
int32_t identityColumnCreate(BTR_TABLE_T* t) {
  BTR_TABLE_DEF_T& d = t->def;
  BTR_CONFIG_T* c = mxbtrConfig();
  if (!d.fields && mxbtrFieldCreateDefault(t) != 0) return 0;
  BTR_FIELD_T& f = d.fields[0];
  if (!mxbtrStrReplaceFor(&f.name, c && c->recidName ? c->recidName : "RECID", "FieldCreate")) return 0;
  if (!t->recnumSupport)
    for (int32_t i = 1; i <= d.fieldCount; ++i) d.fields[i].offset += IDENTITY_LENGTH;
  f.number = 0;
  f.offset = 0;
  f.mxType = MXT_BCD;
  f.btrType = BT_AUTOINCREMENT;
  f.length = IDENTITY_LENGTH;
  f.size = IDENTITY_SIZE;
  f.decimals = 0;
  t->recnumSupport = 1;
  mxbtrMaxLengthCompute(t);
  mxbtrFieldDataBind(t);
  return 0;
}
}  // namespace

extern "C" {

int32_t btrFieldCreate(int32_t file, int32_t position) {
  BTR_TABLE_T* t = mxbtrStructureTable(file);
  if (!t) return 0;
  BTR_TABLE_DEF_T& d = t->def;
  if (position == -1) return identityColumnCreate(t);
  if (!d.fields && mxbtrFieldCreateDefault(t) != 0) return 0;
  const int32_t n = position == 0 ? d.fieldCount + 1 : position;
  if (n < 1 || n > d.fieldCount + 1) {
    ldrPostError(BTRERR_BAD_ARGUMENT, "FieldCreate");
    return 0;
  }
  const int32_t offset = offsetFor(t, n);
  if (mxbtrFieldInsert(t, n) != 0) return 0;
  BTR_FIELD_T* f = &d.fields[n];
  char name[NAME_BUFFER];
  std::snprintf(name, sizeof name, "%s", NEW_FIELD_NAME);
  f->mxType = MXT_ASCII;
  f->offset = offset;
  if (mxbtrFieldNameMakeUnique(t, name, sizeof name) != 0 || !mxbtrStrReplaceFor(&f->name, name, "FieldCreate") ||
      mxbtrFieldMxTypeToBtrType(f) != 0) {
    ERROR_STACK_T* saved = ldrPushErrorStack();
    mxbtrFieldRemove(t, n);
    if (saved) ldrRestoreErrorStack(saved);
    return 0;
  }
  for (int32_t i = n + 1; i <= d.fieldCount; ++i) d.fields[i].offset += f->length;
  mxbtrMaxLengthSet(t, d.maxDataLength + f->length);
  mxbtrFieldDataBind(t);
  return n;
}

int32_t btrFieldDelete(int32_t file, int32_t field) {
  BTR_TABLE_T* t = mxbtrStructureTable(file);
  if (!t) return 0;
  BTR_TABLE_DEF_T& d = t->def;
  if (field == 0) {
    mxbtrMaxLengthCompute(t);
    return 0;
  }
  if (field < 0 || field > d.fieldCount) {
    char text[96];
    std::snprintf(text, sizeof text, "[%s,%d]", mxbtrTableName(t), field);
    ldrPostError(BTRERR_FIELD_NUMBER, text);
    return 0;
  }
  const BTR_FIELD_T gone = d.fields[field];
  const bool goneOverlap = isOverlap(gone);
  const int32_t start = gone.offset, end = gone.offset + gone.length;
  if (mxbtrFieldRemove(t, field) != 0) return 0;
  // An index whose only segment left is the identity appended to it holds
  // nothing of its own any more: it is free for the next IndexCreate.
  for (int32_t x = 1; d.indexes && x <= d.indexCount; ++x) {
    BTR_INDEX_T& index = d.indexes[x];
    if (index.identityAppended && index.segmentCount == 1 && index.segments[1].field == 0) {
      SegmentDelete(t, x, 1);
      index.identityAppended = 0;
    }
  }
  if (!goneOverlap) {
    for (int32_t i = 1; i <= d.fieldCount; ++i) {
      BTR_FIELD_T& f = d.fields[i];
      if (!isOverlap(f)) {
        if (i >= field) f.offset -= gone.length;
        continue;
      }
      const int32_t fEnd = f.offset + f.length;
      if (f.offset >= end) {
        f.offset -= gone.length;
      } else if (fEnd > start) {
        // The shared bytes leave the OVERLAP field with the removed one.
        const int32_t shared = std::min(fEnd, end) - std::max(f.offset, start);
        if (f.offset > start) f.offset = start;
        f.length -= shared;
        f.size = std::max(0, f.size - shared);
      }
    }
    mxbtrMaxLengthCompute(t);
  }
  mxbtrFieldDataBind(t);
  return 0;
}

int32_t btrIndexCreate(int32_t file) {
  BTR_TABLE_T* t = mxbtrStructureTable(file);
  if (!t) return -1;
  BTR_TABLE_DEF_T& d = t->def;
  int32_t index = 0;
  for (int32_t i = 1; d.indexes && i <= d.indexCount && index == 0; ++i)
    if (d.indexes[i].segmentCount == 0) index = i;
  if (index == 0) {
    if (mxbtrIndexAppend(t) != 0) return -1;
    index = d.indexCount;
  }
  if (mxbtrSegmentAdd(t, index, 1) != 0) return -1;
  BTR_INDEX_T& x = d.indexes[index];
  x.segments[1].field = 0;
  x.keyLength = d.fields ? d.fields[0].length : 0;
  return index;
}

void btrIndexDelete(int32_t file, int32_t index) {
  BTR_TABLE_T* t = mxbtrStructureTable(file);
  if (!t) return;
  mxbtrIndexDelete(t, index);
}

int32_t btrFileSort(int32_t, const char*, int32_t, void*) { return 0; }

void btrStructureCopy(int32_t, int32_t) {}
}
