// The definition model of a table: ownership, the record buffer and data
// pointers, overlapping fields, main indexes, names, relations and the model
// edits restructure performs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "btrdrv.h"

namespace {
// A reallocation that keeps the old block on failure (error 10 with the text).
template <typename T>
bool grow(T** array, size_t count, const char* what) {
  // A count of 0 still asks for one element, because realloc with size 0 may free the block and
  // answer null. Added elements are not initialised; callers must fill them.
  void* p = std::realloc(*array, (count ? count : 1) * sizeof(T));
  if (!p) {
    ldrPostError(BTRERR_OUT_OF_MEMORY, what);
    return false;
  }
  *array = static_cast<T*>(p);
  return true;
}

// Releases only what the field owns. data, source and sourceTable point into memory held
// elsewhere.
void fieldRelease(BTR_FIELD_T* f) {
  mxbtrFree(&f->name);
  mxbtrFree(&f->dependents);
  f->dependentCount = 0;
}

void indexRelease(BTR_INDEX_T* x) { mxbtrFree(&x->segments); x->segmentCount = 0; }

std::string trimmedUpper(const char* name) {
  std::string s = name ? name : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char above 127 can have.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Treats the fields as half-open byte ranges. Offset 0 with length 4 meets offset 3 with length 2,
// but not offset 4, which only adjoins it. A field without bytes meets nothing.
bool intersects(const BTR_FIELD_T& a, const BTR_FIELD_T& b) {
  return a.length > 0 && b.length > 0 && a.offset < b.offset + b.length && b.offset < a.offset + a.length;
}

// Reports the first segment position that holds the field; position may be null when only the
// answer matters.
bool indexHolds(const BTR_INDEX_T& x, int32_t field, int32_t* position) {
  for (int32_t s = 1; s <= x.segmentCount; ++s)
    if (x.segments[s].field == field) {
      if (position) *position = s;
      return true;
    }
  return false;
}

// Deep copy of a field's owned members; false with error 10.
bool fieldCopy(BTR_FIELD_T* to, const BTR_FIELD_T& from, const char* what) {
  *to = from;
  // The assignment above copied the source's pointers. They are cleared before anything can fail,
  // so releasing the copy cannot free the source's memory. data stays null until
  // mxbtrFieldDataBind runs on the new table.
  to->name = nullptr;
  to->dependents = nullptr;
  to->dependentCount = 0;
  to->data = nullptr;
  if (from.name && !mxbtrStrReplaceFor(&to->name, from.name, what)) return false;
  if (from.dependentCount > 0) {
    if (!mxbtrAllocFor(&to->dependents, sizeof(int32_t) * from.dependentCount, what)) {
      // A failed copy gives back its own name, so the caller has to release only the fields copied
      // completely before it.
      mxbtrFree(&to->name);
      return false;
    }
    std::memcpy(to->dependents, from.dependents, sizeof(int32_t) * from.dependentCount);
    to->dependentCount = from.dependentCount;
  }
  return true;
}
}  // namespace

// Sets just these two members and relies on the rest being zero, as mxbtrTableDefFree leaves them.
// A model that was freed needs this call again, since the reset also clears both defaults.
void mxbtrTableDefInit(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  d.highFill = 0xFF;
  BTR_CONFIG_T* config = mxbtrConfig();
  d.pageSize = config && config->pageSize > 0 ? config->pageSize : BTR_DEFAULT_PAGE_SIZE;
}

void mxbtrTableDefFree(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  // The members owned by fields and indexes go before the arrays that hold them, while the counts
  // are still valid.
  if (d.fields)
    for (int32_t i = 0; i <= d.fieldCount; ++i) fieldRelease(&d.fields[i]);
  if (d.indexes)
    for (int32_t i = 0; i <= d.indexCount; ++i) indexRelease(&d.indexes[i]);
  mxbtrFree(&d.name);
  mxbtrFree(&d.fields);
  mxbtrFree(&d.indexes);
  mxbtrFree(&d.longFields);
  mxbtrFree(&d.relations);
  mxbtrFree(&d.acs);
  mxbtrFree(&d.recordBuffer);
  // Clears the counts and the pointers not owned one by one, so a later walk over the model finds
  // nothing.
  d = BTR_TABLE_DEF_T{};
}

void mxbtrTableFree(BTR_TABLE_T* table) {
  if (!table) return;
  mxbtrTableDefFree(table);
  for (char** text : {&table->uri, &table->path, &table->dataFile, &table->intPath, &table->cachePath, &table->owner})
    mxbtrFree(text);
  mxbtrFree(&table->keyBuffer);
  mxbtrFree(&table->stat);
  mxbtrFree(&table->ddfFields);
  mxbtrFree(&table->ddfSegments);
  mxbtrFileStatusFree(table);
  // The structure itself goes last, since every release above reads it. It must come from the
  // malloc family, not from new.
  std::free(table);
}

// The text still belongs to the table, so a caller that outlives the table or its name has to copy
// it.
const char* mxbtrTableName(const BTR_TABLE_T* table) {
  if (!table) return "";
  return table->def.name ? table->def.name : table->ddfName;
}

void mxbtrTablePostError(const BTR_TABLE_T* table, uint16_t error, const char* text) {
  std::string s = mxbtrTableName(table);
  if (text && *text) s += std::string(":") + text;
  ldrPostError(error, s.c_str());
}

void mxbtrFieldPostError(const BTR_FIELD_T* field, uint16_t error, const char* text) {
  std::string s = field && field->name ? field->name : "";
  if (text && *text) s += std::string(":") + text;
  ldrPostError(error, s.c_str());
}

// Points each field at its bytes in the current record buffer, and has to run again whenever the
// buffer, an offset or a length changes.
void mxbtrFieldDataBind(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  if (!d.fields) return;
  for (int32_t i = 0; i <= d.fieldCount; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    // The sum is formed in 64 bits so that a large offset cannot wrap round. In a buffer of 100
    // bytes a 4-byte field at offset 96 is bound, while at 97 it would end at 101 and gets null.
    bool inside = d.recordBuffer && f.offset >= 0 && f.length >= 0 && int64_t{f.offset} + f.length <= d.bufferLength;
    f.data = inside ? d.recordBuffer + f.offset : nullptr;
  }
}

uint16_t mxbtrFileCreateRecordbuffer(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  int32_t length = mxbtrBufferLength(table);
  uint8_t* buffer = nullptr;
  // The new buffer is obtained before the old one is freed, which keeps the old one in use on
  // failure. The record's contents are not carried over.
  if (!mxbtrAllocFor(&buffer, static_cast<size_t>(length), "mxbtrFileCreateRecordbuffer")) return BTRERR_OUT_OF_MEMORY;
  mxbtrFree(&d.recordBuffer);
  d.recordBuffer = buffer;
  d.bufferLength = length;
  // Comes last because the binding reads both the buffer and its length set just above.
  mxbtrFieldDataBind(table);
  return 0;
}

// Compares each pair once and marks both sides. Marks are only set here, not cleared, and
// mxbtrFieldMakeDepList depends on them, so this runs first.
void mxbtrFieldOverlapMark(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  for (int32_t i = 1; i <= d.fieldCount; ++i)
    for (int32_t j = i + 1; j <= d.fieldCount; ++j)
      if (intersects(d.fields[i], d.fields[j])) d.fields[i].overlaps = d.fields[j].overlaps = 1;
}

uint16_t mxbtrFieldMakeDepList(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  for (int32_t i = 1; i <= d.fieldCount; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    int32_t* list = nullptr;
    int32_t count = 0;
    if (f.overlaps)
      for (int32_t j = 1; j <= d.fieldCount; ++j) {
        // With field 1 at bytes 0 to 9, field 2 at 0 to 4 and field 3 at 5 to 9, all are marked.
        // Field 1 lists 2 and 3, while fields 2 and 3 each list only 1.
        if (j == i || !d.fields[j].overlaps || !intersects(f, d.fields[j])) continue;
        if (!grow(&list, count + 1, "mxbtrFieldMakeDepList")) {
          std::free(list);
          return BTRERR_OUT_OF_MEMORY;
        }
        list[count++] = j;
      }
    // A field without the mark arrives here with a null list and count 0, which drops a list left
    // from earlier.
    mxbtrFree(&f.dependents);
    f.dependents = list;
    f.dependentCount = count;
  }
  return 0;
}

void mxbtrFieldMainIndexSet(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  int32_t longest = 0;
  // Without an index array longest stays 0, so the loops below do not touch the null pointer.
  for (int32_t x = 0; x <= d.indexCount && d.indexes; ++x) longest = std::max(longest, d.indexes[x].segmentCount);
  // Positions form the outer loop and the first hit stays. A field that is second in index 1 and
  // first in index 2 therefore gets index 2.
  for (int32_t position = 1; position <= longest; ++position)
    for (int32_t x = 1; x <= d.indexCount; ++x) {
      const BTR_INDEX_T& index = d.indexes[x];
      if (position > index.segmentCount) continue;
      int32_t field = index.segments[position].field;
      // Only a field still at 0 is filled in; recomputing main indexes needs them cleared
      // beforehand.
      if (field >= 1 && field <= d.fieldCount && d.fields[field].mainIndex == 0) d.fields[field].mainIndex = x;
    }
}

int32_t mxbtrFieldFind(const BTR_TABLE_T* table, const char* name) {
  const BTR_TABLE_DEF_T& d = table->def;
  std::string wanted = trimmedUpper(name);
  // The search includes the identity field 0, so callers must test for a result below 0 rather
  // than for 0. Fields without a name are passed over.
  for (int32_t i = 0; i <= d.fieldCount && d.fields; ++i)
    if (d.fields[i].name && trimmedUpper(d.fields[i].name) == wanted) return i;
  return -1;
}

uint16_t mxbtrFieldNameMakeUnique(const BTR_TABLE_T* table, char* name, size_t size) {
  std::string base = name;
  if (mxbtrFieldFind(table, base.c_str()) < 0) return 0;
  for (int32_t n = 1; n <= BTR_UNIQUE_NAME_TRIES; ++n) {
    std::string candidate = base + std::to_string(n);
    // The terminating zero needs a byte too. With size 8, AMOUNT1 fits but AMOUNT10 does not, and
    // since later numbers are no shorter the search ends with the same error as when all are
    // taken.
    if (candidate.size() >= size) break;
    if (mxbtrFieldFind(table, candidate.c_str()) < 0) {
      std::memcpy(name, candidate.c_str(), candidate.size() + 1);
      return 0;
    }
  }
  ldrPostError(BTRERR_NO_UNIQUE_NAME, base.c_str());
  return BTRERR_NO_UNIQUE_NAME;
}

uint16_t mxbtrFileBuildRelFields(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  BTR_RELATION_T* list = nullptr;
  int32_t count = 0;
  for (int32_t i = 1; i <= d.fieldCount; ++i) {
    const BTR_FIELD_T& f = d.fields[i];
    if (f.relatedFile == 0) continue;
    if (!grow(&list, count + 1, "mxbtrFileBuildRelFields")) {
      std::free(list);
      return BTRERR_OUT_OF_MEMORY;
    }
    list[count++] = BTR_RELATION_T{i, f.relatedFile, f.relatedField};
  }
  // The old list is replaced only once the new one is complete. Without related fields the result
  // is a null list and count 0.
  mxbtrFree(&d.relations);
  d.relations = list;
  d.relationCount = count;
  return 0;
}

uint16_t mxbtrLongvarListBuild(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  int32_t* list = nullptr;
  int32_t count = 0;
  for (int32_t i = 1; i <= d.fieldCount; ++i) {
    if (d.fields[i].btrType != BT_LONGVAR) continue;
    if (!grow(&list, count + 1, "mxbtrLongvarListBuild")) {
      std::free(list);
      return BTRERR_OUT_OF_MEMORY;
    }
    list[count++] = i;
  }
  // Swapped in after the last allocation, so a failure above leaves the old list and its count
  // together.
  mxbtrFree(&d.longFields);
  d.longFields = list;
  d.longCount = count;
  return 0;
}

// ---- Model edits ------------------------------------------------------------------

uint16_t mxbtrFieldCreateDefault(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  if (!d.fields && !mxbtrAllocFor(&d.fields, sizeof(BTR_FIELD_T), "mxbtrFieldCreateDefault"))
    return BTRERR_OUT_OF_MEMORY;
  BTR_FIELD_T& f = d.fields[0];
  f.mxType = MXT_BCD;
  f.btrType = BT_INTEGER;
  f.size = 4;
  f.length = 4;
  return 0;
}

uint16_t mxbtrIndexCreateDefault(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  const char* what = "mxbtrIndexCreateDefault";
  if (!d.indexes && !mxbtrAllocFor(&d.indexes, sizeof(BTR_INDEX_T), what)) return BTRERR_OUT_OF_MEMORY;
  BTR_INDEX_T& x = d.indexes[0];
  BTR_SEGMENT_T* segments = nullptr;
  // Two entries for one segment, because segments count from 1 and entry 0 is unused.
  if (!mxbtrAllocFor(&segments, 2 * sizeof(BTR_SEGMENT_T), what)) return BTRERR_OUT_OF_MEMORY;
  mxbtrFree(&x.segments);
  x.segments = segments;
  x.segmentCount = 1;
  x.segments[1].field = 0;
  x.keyLength = 4;
  x.keyNumber = -1;
  return 0;
}

// Builds a full copy before touching the target, so a failure leaves the target's fields alone. A
// source without fields answers 0 and changes nothing.
uint16_t mxbtrFieldCopyAll(BTR_TABLE_T* to, const BTR_TABLE_T* from) {
  const BTR_TABLE_DEF_T& s = from->def;
  BTR_FIELD_T* fields = nullptr;
  if (!s.fields) return 0;
  if (!mxbtrAllocFor(&fields, sizeof(BTR_FIELD_T) * (s.fieldCount + 1), "mxbtrFieldCopyAll"))
    return BTRERR_OUT_OF_MEMORY;
  for (int32_t i = 0; i <= s.fieldCount; ++i) {
    if (!fieldCopy(&fields[i], s.fields[i], "mxbtrFieldCopyAll")) {
      for (int32_t j = 0; j < i; ++j) fieldRelease(&fields[j]);
      std::free(fields);
      return BTRERR_OUT_OF_MEMORY;
    }
    // Remembers which field each copy came from, even after inserts and removals renumber the
    // target.
    fields[i].sourceNumber = s.fields[i].number;
  }
  BTR_TABLE_DEF_T& d = to->def;
  if (d.fields)
    for (int32_t i = 0; i <= d.fieldCount; ++i) fieldRelease(&d.fields[i]);
  std::free(d.fields);
  d.fields = fields;
  d.fieldCount = s.fieldCount;
  // The copies have no data pointers yet; they are bound to the target's own buffer, not the
  // source's.
  mxbtrFieldDataBind(to);
  return 0;
}

uint16_t mxbtrSegmentCopyAll(BTR_INDEX_T* to, const BTR_INDEX_T* from) {
  BTR_SEGMENT_T* segments = nullptr;
  if (!mxbtrAllocFor(&segments, sizeof(BTR_SEGMENT_T) * (from->segmentCount + 1), "mxbtrSegmentCopyAll"))
    return BTRERR_OUT_OF_MEMORY;
  // Segments own no memory, so a plain byte copy is enough. The extra element is the unused entry
  // 0.
  if (from->segments) std::memcpy(segments, from->segments, sizeof(BTR_SEGMENT_T) * (from->segmentCount + 1));
  std::free(to->segments);
  to->segments = segments;
  to->segmentCount = from->segmentCount;
  return 0;
}

uint16_t mxbtrIndexCopyAll(BTR_TABLE_T* to, const BTR_TABLE_T* from) {
  const BTR_TABLE_DEF_T& s = from->def;
  if (!s.indexes) return 0;
  BTR_INDEX_T* indexes = nullptr;
  if (!mxbtrAllocFor(&indexes, sizeof(BTR_INDEX_T) * (s.indexCount + 1), "mxbtrIndexCopyAll"))
    return BTRERR_OUT_OF_MEMORY;
  for (int32_t i = 0; i <= s.indexCount; ++i) {
    indexes[i] = s.indexes[i];
    // Cleared before the call below, which frees the target's old segments; left as copied, that
    // pointer would be the source's array.
    indexes[i].segments = nullptr;
    indexes[i].segmentCount = 0;
    if (mxbtrSegmentCopyAll(&indexes[i], &s.indexes[i]) != 0) {
      for (int32_t j = 0; j < i; ++j) indexRelease(&indexes[j]);
      std::free(indexes);
      return BTRERR_OUT_OF_MEMORY;
    }
  }
  BTR_TABLE_DEF_T& d = to->def;
  if (d.indexes)
    for (int32_t i = 0; i <= d.indexCount; ++i) indexRelease(&d.indexes[i]);
  std::free(d.indexes);
  d.indexes = indexes;
  d.indexCount = s.indexCount;
  return 0;
}

// Makes sure entries up to the given index exist; it only extends. With 2 indexes and a request
// for 5, entries 3, 4 and 5 are added.
uint16_t IndexAdjustNumber(BTR_TABLE_T* table, int32_t index) {
  BTR_TABLE_DEF_T& d = table->def;
  if (index <= d.indexCount && d.indexes) return 0;
  // Without an array the filling starts at 0, so the identity index entry is initialised as well.
  int32_t old = d.indexes ? d.indexCount + 1 : 0;
  if (!grow(&d.indexes, static_cast<size_t>(index) + 1, "IndexAdjustNumber")) return BTRERR_OUT_OF_MEMORY;
  for (int32_t i = old; i <= index; ++i) {
    d.indexes[i] = BTR_INDEX_T{};
    d.indexes[i].number = i;
    d.indexes[i].keyNumber = -1;
  }
  d.indexCount = index;
  return 0;
}

uint16_t mxbtrIndexAppend(BTR_TABLE_T* table) { return IndexAdjustNumber(table, table->def.indexCount + 1); }

// count is the total wanted, not the number to add. With 1 segment and a count of 3, segments 2
// and 3 are new and name field 0 until the caller sets them. The key length is left as it was.
uint16_t mxbtrSegmentAdd(BTR_TABLE_T* table, int32_t index, int32_t count) {
  BTR_TABLE_DEF_T& d = table->def;
  if (index < 0 || index > d.indexCount) {
    ldrPostError(BTRERR_BAD_INDEX, "mxbtrSegmentAdd");
    return BTRERR_BAD_INDEX;
  }
  BTR_INDEX_T& x = d.indexes[index];
  if (count <= x.segmentCount) return 0;
  if (!grow(&x.segments, static_cast<size_t>(count) + 1, "mxbtrSegmentAdd")) return BTRERR_OUT_OF_MEMORY;
  if (x.segmentCount == 0) x.segments[0] = BTR_SEGMENT_T{};
  for (int32_t s = x.segmentCount + 1; s <= count; ++s) {
    x.segments[s] = BTR_SEGMENT_T{};
    x.segments[s].keyFlags = BTR_KEY_MODIFIABLE | BTR_KEY_EXTENDED;
  }
  x.segmentCount = count;
  return 0;
}

// Takes one segment out and keeps the key length and the field's main index in step. The array
// keeps its size; only the count drops.
uint16_t SegmentDelete(BTR_TABLE_T* table, int32_t index, int32_t segment) {
  BTR_TABLE_DEF_T& d = table->def;
  if (index < 0 || index > d.indexCount || !d.indexes) {
    ldrPostError(BTRERR_BAD_INDEX, "SegmentDelete");
    return BTRERR_BAD_INDEX;
  }
  BTR_INDEX_T& x = d.indexes[index];
  if (segment < 1 || segment > x.segmentCount) {
    ldrPostError(BTRERR_BAD_SEGMENT, "SegmentDelete");
    return BTRERR_BAD_SEGMENT;
  }
  // Read before the shift below overwrites this entry.
  int32_t field = x.segments[segment].field;
  bool known = field >= 0 && field <= d.fieldCount;
  // A 10-byte field with a null indicator gives back 11 bytes. This reads the field's length, so
  // the field must still be in the table.
  if (known) x.keyLength -= d.fields[field].length + (x.segments[segment].nullIndicator ? 1 : 0);
  for (int32_t s = segment; s < x.segmentCount; ++s) x.segments[s] = x.segments[s + 1];
  --x.segmentCount;
  if (known && d.fields[field].mainIndex == index) {
    // The index where the field now stands earliest, ties to the lower number.
    int32_t best = 0, bestPosition = 0;
    for (int32_t i = 1; i <= d.indexCount; ++i) {
      int32_t position = 0;
      if (i == index || !indexHolds(d.indexes[i], field, &position)) continue;
      // Indexes are visited in ascending order and only a smaller position replaces the best, so
      // equal positions leave the lower number.
      if (best == 0 || position < bestPosition) best = i, bestPosition = position;
    }
    d.fields[field].mainIndex = best;
  }
  if (x.segmentCount == 0) {
    x.duplicates = 0;
    x.keyNumber = 0;
    x.keyLength = 0;
  }
  return 0;
}

// Empties the index but leaves its entry in place, so the numbers of the other indexes, and the
// fields' references to them, stay valid.
uint16_t mxbtrIndexDelete(BTR_TABLE_T* table, int32_t index) {
  BTR_TABLE_DEF_T& d = table->def;
  if (index < 0 || index > d.indexCount || !d.indexes) {
    ldrPostError(BTRERR_BAD_INDEX, "mxbtrIndexDelete");
    return BTRERR_BAD_INDEX;
  }
  // Going from the last segment to the first means no remaining segment has to be shifted.
  for (int32_t s = d.indexes[index].segmentCount; s >= 1; --s) {
    uint16_t e = SegmentDelete(table, index, s);
    if (e) return e;
  }
  return 0;
}

// Adds the identity field as a last segment to each index whose segments all allow duplicates, so
// rows with equal values still differ in their key. identityAppended keeps a second call from
// adding it again.
void mxbtrIndexIdentityAppend(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  if (!d.indexes || !d.fields) return;
  for (int32_t i = 1; i <= d.indexCount; ++i) {
    BTR_INDEX_T& x = d.indexes[i];
    if (x.segmentCount == 0 || x.identityAppended) continue;
    bool allDuplicates = true;
    for (int32_t s = 1; s <= x.segmentCount; ++s)
      allDuplicates = allDuplicates && (x.segments[s].keyFlags & BTR_KEY_DUPLICATES);
    if (!allDuplicates) continue;
    // Room for entry 0, the present segments and the new one: 2 segments need 4 entries. The
    // reference to the new segment is taken afterwards, as the block may move.
    if (!grow(&x.segments, static_cast<size_t>(x.segmentCount) + 2, "mxbtrIndexIdentityAppend")) return;
    BTR_SEGMENT_T& last = x.segments[++x.segmentCount];
    last = BTR_SEGMENT_T{};
    // The count has already gone up, so the entry before the last is the former last segment. Its
    // flags are taken over without the duplicates bit.
    last.keyFlags = static_cast<uint16_t>(x.segments[x.segmentCount - 1].keyFlags & ~BTR_KEY_DUPLICATES);
    last.field = 0;
    x.keyLength += d.fields[0].length;
    x.identityAppended = 1;
  }
}

uint16_t mxbtrFieldInsert(BTR_TABLE_T* table, int32_t position) {
  BTR_TABLE_DEF_T& d = table->def;
  if (!d.fields && mxbtrFieldCreateDefault(table) != 0) return BTRERR_OUT_OF_MEMORY;
  if (position < 1 || position > d.fieldCount + 1) {
    ldrPostError(BTRERR_BAD_ARGUMENT, "mxbtrFieldInsert");
    return BTRERR_BAD_ARGUMENT;
  }
  // This may move the whole field table, so pointers to its fields taken earlier must not be used
  // afterwards.
  if (!grow(&d.fields, static_cast<size_t>(d.fieldCount) + 2, "mxbtrFieldInsert")) return BTRERR_OUT_OF_MEMORY;
  // With 3 fields and position 2, fields 2 and 3 move to 3 and 4. At position 4 nothing moves.
  std::memmove(&d.fields[position + 1], &d.fields[position], sizeof(BTR_FIELD_T) * (d.fieldCount + 1 - position));
  ++d.fieldCount;
  BTR_FIELD_T& f = d.fields[position];
  // The slot still holds a byte copy of the field that moved up, including its owned pointers. It
  // is overwritten rather than released, since that memory now belongs to the moved field.
  f = BTR_FIELD_T{};
  f.mxType = MXT_ASCII;
  f.btrType = BT_STRING;
  for (int32_t i = position; i <= d.fieldCount; ++i) d.fields[i].number = i;
  for (int32_t i = 0; i <= d.fieldCount; ++i)
    for (int32_t k = 0; k < d.fields[i].dependentCount; ++k)
      if (d.fields[i].dependents[k] >= position) ++d.fields[i].dependents[k];
  for (int32_t x = 0; x <= d.indexCount && d.indexes; ++x)
    for (int32_t s = 1; s <= d.indexes[x].segmentCount; ++s)
      if (d.indexes[x].segments[s].field >= position) ++d.indexes[x].segments[s].field;
  for (int32_t r = 0; r < d.relationCount; ++r)
    if (d.relations[r].field >= position) ++d.relations[r].field;
  mxbtrFieldDataBind(table);
  return mxbtrLongvarListBuild(table);
}

// Takes the field out of the model and of everything that names it by number. The offsets of the
// other fields do not change here.
uint16_t mxbtrFieldRemove(BTR_TABLE_T* table, int32_t field) {
  BTR_TABLE_DEF_T& d = table->def;
  if (field < 1 || field > d.fieldCount || !d.fields) {
    ldrPostError(BTRERR_BAD_ARGUMENT, "mxbtrFieldRemove");
    return BTRERR_BAD_ARGUMENT;
  }
  // Done while the old numbers still hold and the field's length can be read, because
  // SegmentDelete takes that length off the key. Segments run downwards, as each deletion shifts
  // the later ones.
  for (int32_t x = 0; x <= d.indexCount && d.indexes; ++x)
    for (int32_t s = d.indexes[x].segmentCount; s >= 1; --s)
      if (d.indexes[x].segments[s].field == field) {
        uint16_t e = SegmentDelete(table, x, s);
        if (e) return e;
      }
  // The owned memory has to go before the move overwrites the pointers to it.
  fieldRelease(&d.fields[field]);
  // Removing field 2 of 5 moves fields 3 to 5 down. The old last slot keeps a stale copy beyond
  // the count and must not be released.
  std::memmove(&d.fields[field], &d.fields[field + 1], sizeof(BTR_FIELD_T) * (d.fieldCount - field));
  --d.fieldCount;
  for (int32_t i = field; i <= d.fieldCount; ++i) d.fields[i].number = i;
  for (int32_t i = 0; i <= d.fieldCount; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    int32_t kept = 0;
    for (int32_t k = 0; k < f.dependentCount; ++k) {
      int32_t n = f.dependents[k];
      if (n == field) continue;
      // Removing field 4 turns the list 2, 4, 6 into 2, 5. The list is packed in place, which
      // works because kept does not run ahead of k.
      f.dependents[kept++] = n > field ? n - 1 : n;
    }
    f.dependentCount = kept;
  }
  for (int32_t x = 0; x <= d.indexCount && d.indexes; ++x)
    for (int32_t s = 1; s <= d.indexes[x].segmentCount; ++s)
      if (d.indexes[x].segments[s].field > field) --d.indexes[x].segments[s].field;
  int32_t kept = 0;
  for (int32_t r = 0; r < d.relationCount; ++r) {
    BTR_RELATION_T rel = d.relations[r];
    if (rel.field == field) continue;
    if (rel.field > field) --rel.field;
    d.relations[kept++] = rel;
  }
  d.relationCount = kept;
  mxbtrFieldDataBind(table);
  // The list holds field numbers, so it is rebuilt after the renumbering.
  return mxbtrLongvarListBuild(table);
}
