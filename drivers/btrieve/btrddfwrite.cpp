// Writing a table's rows into FILE.DDF, FIELD.DDF and INDEX.DDF inside one
// transaction (the lowest free file id, a run of free field ids), and
// removing them.
#include <cstring>
#include <string>

#include "btrddfrow.h"
#include "btrops.h"
#include "platform/fileio/platfile.h"

using namespace ddfrow;

namespace {
// Posts an engine status and answers the error number that posting left as the last error, so
// callers can return it directly.
uint16_t statusError(int16_t status, const char* text, const char* name) {
  mxbtrStatusPost(status, text, name);
  return static_cast<uint16_t>(ldrLastError());
}

// The lowest free file id: one more than the last id before the first gap,
// else one more than the highest; 0 with the error posted.
uint16_t freeFileId(BTR_TABLE_T* file, uint16_t* id) {
  uint32_t previous = 0;
  std::memset(file->keyBuffer, 0, static_cast<size_t>(file->keyLength));
  for (int16_t status = rowGet(file, BOP_GET_FIRST, 0);; status = rowGet(file, BOP_GET_NEXT, 0)) {
    if (endStatus(status)) break;
    if (status != 0) return statusError(status, "ddfFileWrite (FileId)", file->ddfName);
    uint32_t current = get16(file->def.recordBuffer);
    // The walk needs ascending ids. With 1, 2 and 4 it stops at 4, since 4 >= 2 + 2, and the
    // answer is 3.
    if (current >= previous + 2) break;
    previous = current;
  }
  if (previous >= BTR_DDF_HIGHEST_ID) {
    ldrPostError(BTRERR_FILE_IDS_FULL, "(ddfFileWrite)");
    return BTRERR_FILE_IDS_FULL;
  }
  *id = static_cast<uint16_t>(previous + 1);
  return 0;
}

// The first of `count` consecutive free field ids.
uint16_t freeFieldIds(BTR_TABLE_T* field, int32_t count, uint32_t* first) {
  uint32_t previous = 0;
  std::memset(field->keyBuffer, 0, static_cast<size_t>(field->keyLength));
  for (int16_t status = rowGet(field, BOP_GET_FIRST, 0);; status = rowGet(field, BOP_GET_NEXT, 0)) {
    if (endStatus(status)) break;
    if (status != 0) return statusError(status, "ddfFileWrite (FieldId)", field->ddfName);
    uint32_t current = get16(field->def.recordBuffer);
    // The run must end below the current id. After ids 3 and 9 with a count of 5, 9 > 3 + 5 holds
    // and ids 4 to 8 are free; a count of 6 would read on.
    if (current > previous + static_cast<uint32_t>(count)) {
      *first = previous + 1;
      return 0;
    }
    previous = current;
  }
  // No gap was wide enough, so the run follows the highest id read and may end at
  // BTR_DDF_HIGHEST_ID - 1 at most.
  if (previous + static_cast<uint32_t>(count) > BTR_DDF_HIGHEST_ID - 1) {
    ldrPostError(BTRERR_FIELD_IDS_FULL, "(ddfFileWrite)");
    return BTRERR_FIELD_IDS_FULL;
  }
  *first = previous + 1;
  return 0;
}

// Deletes every row whose 16-bit file id at `at` is `id`, by key `key`.
uint16_t deleteRows(BTR_TABLE_T* t, int8_t key, int32_t at, uint16_t id, const char* text) {
  for (;;) {
    // The key is set and sought anew in each round, because the row found by the last search has
    // been deleted.
    keyInt(t, id);
    int16_t status = rowGet(t, BOP_GET_GREATER_OR_EQUAL, key);
    if (endStatus(status)) return 0;
    if (status != 0) return statusError(status, text, t->ddfName);
    // Greater-or-equal lands on a higher id once no row of this id is left; stopping here keeps
    // the rows of other tables.
    if (get16(t->def.recordBuffer + at) != id) return 0;
    status = rowDelete(t);
    if (status != 0) return statusError(status, text, t->ddfName);
  }
}

// Replaces the table's dictionary entry. The old rows go first, then the rows are written in the
// order file, field, index, since each step uses ids fixed by the one before. It stops at the
// first error and leaves the undoing to ddfFileWrite.
uint16_t writeRows(BTR_TABLE_T* table) {
  BTR_TABLE_T* file = dictionaryTable(table, BTR_DDF_SLOT_FILE);
  BTR_TABLE_T* field = file ? dictionaryTable(table, BTR_DDF_SLOT_FIELD) : nullptr;
  BTR_TABLE_T* index = field ? dictionaryTable(table, BTR_DDF_SLOT_INDEX) : nullptr;
  // The lookups are chained, so this one test covers all three dictionaries.
  if (!index) return BTRERR_FILE_NOT_OPEN;
  std::string name = nameOf(table);
  if (uint16_t e = ddfFileDelete(table, name.c_str())) return e;
  // A file id the table already has is kept. A new one is sought after the delete, so an id just
  // released can be given out again.
  if (table->ddfFileId == 0)
    if (uint16_t e = freeFileId(file, &table->ddfFileId)) return e;
  // FILE.DDF
  std::string location = table->dataFile && *table->dataFile ? table->dataFile : (table->path ? table->path : "");
  if (mxbtrConfig()->databaseMode) location = location.substr(platPatternDirLength(location.c_str()));
  uint8_t* row = file->def.recordBuffer;
  std::memset(row, 0, BTR_DDF_FILE_RECORD);
  put16(row, table->ddfFileId);
  padInto(row + 2, BTR_DDF_NAME_LENGTH, upper(name));
  padInto(row + 22, BTR_DDF_LOCATION_LENGTH, upper(location));
  row[86] = table->ddfFlags;
  padInto(row + 87, 10, "");
  int16_t status = rowInsert(file, BTR_DDF_FILE_RECORD);
  if (status != 0) return statusError(status, "ddfFileWrite (Insert)", name.c_str());
  // FIELD.DDF
  BTR_TABLE_DEF_T& d = table->def;
  // Field 0 gets a row only with record number support and identityField 0. With 5 fields that
  // takes 6 ids, otherwise 5.
  const int32_t from = table->recnumSupport && table->identityField == 0 ? 0 : 1;
  const int32_t count = d.fieldCount - from + 1;
  uint32_t id = 0;
  if (count > 0)
    if (uint16_t e = freeFieldIds(field, count, &id)) return e;
  for (int32_t i = from; i <= d.fieldCount; ++i, ++id) {
    BTR_FIELD_T& f = d.fields[i];
    row = field->def.recordBuffer;
    std::memset(row, 0, BTR_DDF_FIELD_RECORD);
    put16(row, id);
    put16(row + 2, table->ddfFileId);
    padInto(row + 4, BTR_DDF_NAME_LENGTH, f.name ? f.name : "");
    row[24] = mxbtrDdfFieldType(f.btrType);
    put16(row + 25, static_cast<uint32_t>(f.offset));
    put16(row + 27, static_cast<uint32_t>(f.length));
    row[29] = static_cast<uint8_t>(f.decimals);
    uint16_t flags = f.ddfFlags;
    if (f.nullable) flags |= BTR_DDF_NULLABLE;
    if (f.btrType == BT_LONGVAR && f.mxType == MXT_BINARY) flags |= BTR_DDF_BINARY;
    put16(row + 30, flags);
    status = rowInsert(field, BTR_DDF_FIELD_RECORD);
    if (status != 0) return statusError(status, "ddfFileWrite (FieldInsert)", name.c_str());
    // The index rows below name their fields by this id, so the field rows have to be written
    // first.
    f.ddfId = static_cast<uint16_t>(id);
  }
  // INDEX.DDF
  for (int32_t x = table->recnumSupport ? 0 : 1; x <= d.indexCount; ++x) {
    const BTR_INDEX_T& ix = d.indexes[x];
    if (!ix.exists) continue;
    int32_t part = 0;
    for (int32_t s = 1; s <= ix.segmentCount; ++s) {
      const BTR_SEGMENT_T& seg = ix.segments[s];
      // Skipped before part counts up, so the written parts are numbered 0, 1, 2 without a gap.
      if (seg.field == 0 && !table->recnumSupport) continue;
      row = index->def.recordBuffer;
      std::memset(row, 0, BTR_DDF_INDEX_RECORD);
      put16(row, table->ddfFileId);
      put16(row + 2, d.fields[seg.field].ddfId);
      put16(row + 4, static_cast<uint32_t>(ix.keyNumber));
      put16(row + 6, static_cast<uint32_t>(part++));
      put16(row + 8, mxbtrDdfSegmentFlags(seg.keyFlags));
      status = rowInsert(index, BTR_DDF_INDEX_RECORD);
      if (status != 0) return statusError(status, "ddfFileWrite (IndexInsert)", name.c_str());
    }
  }
  return 0;
}
}  // namespace

// Runs writeRows between the begin and the end of a transaction, so a failure part way does not
// leave half an entry behind.
uint16_t ddfFileWrite(BTR_TABLE_T* table) {
  BTR_TABLE_T* file = dictionaryTable(table, BTR_DDF_SLOT_FILE);
  if (!file) return BTRERR_FILE_NOT_OPEN;
  uint16_t length = 0;
  int16_t status = mxbtrCall(BOP_BEGIN_DICTIONARY, nullptr, nullptr, &length, nullptr, 0, clientOf(table));
  if (status != 0) return statusError(status, "ddfFileWrite (Begin)", nameOf(table).c_str());
  uint16_t error = writeRows(table);
  // The status of an abort is dropped in favour of the error from writeRows; a failed end is
  // reported only when the rows went in without error.
  status = mxbtrCall(error ? BOP_ABORT_TRANSACTION : BOP_END_TRANSACTION, nullptr, nullptr, &length, nullptr, 0,
                     clientOf(table));
  if (!error && status != 0) error = statusError(status, "ddfFileWrite (End)", nameOf(table).c_str());
  return error;
}

// Finds the FILE.DDF row by name and removes the rows of all three dictionaries that carry its
// file id. A name without a row counts as success. It begins no transaction itself.
uint16_t ddfFileDelete(BTR_TABLE_T* table, const char* name) {
  BTR_TABLE_T* file = dictionaryTable(table, BTR_DDF_SLOT_FILE);
  BTR_TABLE_T* field = file ? dictionaryTable(table, BTR_DDF_SLOT_FIELD) : nullptr;
  BTR_TABLE_T* index = field ? dictionaryTable(table, BTR_DDF_SLOT_INDEX) : nullptr;
  if (!index) return BTRERR_FILE_NOT_OPEN;
  std::string wanted = name ? name : "";
  if (wanted.size() > BTR_DDF_NAME_LENGTH) {
    ldrPostError(BTRERR_BUFFER_TOO_SMALL, wanted.c_str());
    return BTRERR_BUFFER_TOO_SMALL;
  }
  keyName(file, wanted);
  int16_t status = rowGet(file, BOP_GET_EQUAL, 1);
  if (endStatus(status)) return 0;
  if (status != 0) return statusError(status, "ddfFileWrite (Delete)", wanted.c_str());
  uint16_t id = get16(file->def.recordBuffer);
  status = rowDelete(file);
  if (status != 0) return statusError(status, "ddfFileWrite (Delete)", wanted.c_str());
  // The file id stands at byte 2 of a field row and at byte 0 of an index row, as writeRows lays
  // them out.
  if (uint16_t e = deleteRows(field, 1, 2, id, "ddfFileWrite (FieldDelete)")) return e;
  return deleteRows(index, 0, 0, id, "ddfFileWrite (IndexDelete)");
}

// Aborting a transaction does not undo the ids writeRows stored in the model. Each field takes
// back the id of its source field, or 0 without a source.
void mxbtrDdfIdsRestore(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  for (int32_t i = 0; d.fields && i <= d.fieldCount; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    f.ddfId = f.source ? f.source->ddfId : 0;
  }
}
