// The writer of a table's intermediate file: header, table settings, the
// field blocks of what the catalog cannot tell, and the index blocks.
#include <cstdio>
#include <string>

#include "drvddl.h"
#include "intfile.h"

namespace {
void line(int16_t id, const char* value) { ldrIntFileWrite(nullptr, value, id); }
void line(int16_t id, int32_t value) { line(id, std::to_string(value).c_str()); }
// Driver keywords go out by name with id 0; the runtime's own, written by line(), go out by id
// with no name.
void driverLine(int32_t id, const char* value) { ldrIntFileWrite(drvKeywordName(id), value, 0); }
void driverLine(int32_t id, int32_t value) { driverLine(id, std::to_string(value).c_str()); }
void emptyLine() { ldrIntFileWrite(nullptr, nullptr, 0); }
const char* yesNo(bool yes) { return yes ? "YES" : "NO"; }
bool isSet(const char* text) { return text && text[0]; }

// Dropped indexes stay in the array, so indexCount alone cannot tell settingsWrite whether an
// index is left.
int32_t liveIndexCount(const DRV_TABLE_T* d) {
  int32_t n = 0;
  for (int32_t i = 0; i < d->indexCount; ++i) n += d->indexes[i].dropped ? 0 : 1;
  return n;
}

void settingsWrite(const DRV_TABLE_T* d) {
  static const char* const METHODS[] = {"NONE", "IDENTITY_COLUMN", "DISPENSER_TABLE", "EXTERNAL"};
  // A system file without a live index gets none of these lines: when the file is read back,
  // identityChoose sets recnumTable by itself for a system file that has no index.
  if (!(d->systemFile && liveIndexCount(d) == 0)) {
    driverLine(RECNUM_TABLE, yesNo(d->recnumTable));
    driverLine(PRIMARY_INDEX, d->primaryIndex);
    // The range test keeps the subscript inside METHODS. Its words stand in the order of the
    // DRV_RID values, and bodyKeyword reads them back by position in the same order, so both lists
    // must change together.
    if (d->recnumTable && d->identityMethod >= DRV_RID_NONE && d->identityMethod <= DRV_RID_EXTERNAL)
      driverLine(GENERATE_RECORD_ID_METHOD, METHODS[d->identityMethod]);
  }
  if (d->systemFile) driverLine(SYSTEM_FILE, "YES");
  if (d->header.identityFile && d->header.identityField) {
    driverLine(AUTO_SYSTEM_FILE, d->header.identityFile);
    driverLine(AUTO_SYSTEM_FIELD, d->header.identityField);
  }
  if (d->maxRowsFetched > 0) driverLine(MAX_ROWS_FETCHED, d->maxRowsFetched);
  if (d->dummyUpdateColumn != 0) driverLine(DUMMY_UPDATE_COLUMN, d->dummyUpdateColumn);
  driverLine(TABLE_CHARACTER_FORMAT, d->characterFormat == DRV_CHARS_ANSI ? "ANSI" : "OEM");
  if (isSet(d->tableTablespace)) driverLine(TABLE_TABLESPACE, d->tableTablespace);
  if (isSet(d->indexTablespace)) driverLine(INDEX_TABLESPACE, d->indexTablespace);
  if (isSet(d->longTablespace)) driverLine(LONG_TABLESPACE, d->longTablespace);
  if (d->refindAfterSave) driverLine(REFIND_AFTER_SAVE, "YES");
  if (!d->getRidAfterCreate) driverLine(GET_RID_AFTER_CREATE, "NO");
  driverLine(USE_DUMMY_ZERO_DATE, yesNo(d->useDummyZeroDate));
}

// A field's block; its header goes before its first line.
struct FIELD_BLOCK_T {
  int32_t field;
  bool started = false;
  // Every put passes through here, so the empty line and the field number are written once, and a
  // field for which no put runs leaves nothing in the file.
  void begin() {
    if (!started) drvIntFieldHeaderWrite(field);
    started = true;
  }
  void put(int16_t id, const char* value) { begin(), line(id, value); }
  void put(int16_t id, int32_t value) { begin(), line(id, value); }
  void putDriver(int32_t id, const char* value) { begin(), driverLine(id, value); }
  void putDriver(int32_t id, int32_t value) { begin(), driverLine(id, value); }
};

void fieldWrite(DRV_TABLE_T* d, DRV_COLUMN_T& c, bool access) {
  static const char* const MODES[] = {"", "IGNORECHANGE", "ACCEPTCHANGE", "ERRORONCHANGE"};
  FIELD_BLOCK_T b{c.field};
  if (c.fieldType == DRV_TYPE_OVERLAP) {
    b.put(INT_KW_FIELD_NAME, isSet(c.fieldName) ? c.fieldName : c.columnName ? c.columnName : "");
    // Unset members are worked out before they are written: the reader refuses a
    // FIELD_OVERLAP_START below 1, so a 0 here would make the file unreadable.
    if (c.overlapFirst < 1) drvOverlapMembersSet(d, &c);
    b.putDriver(FIELD_OVERLAP_START, c.overlapFirst);
    b.putDriver(FIELD_OVERLAP_END, c.overlapLast);
  } else {
    if (isSet(c.fieldName)) b.put(INT_KW_FIELD_NAME, c.fieldName);
    if (c.length != 0) b.put(INT_KW_FIELD_LENGTH, c.length);
    if (c.length >= c.precision) b.put(INT_KW_FIELD_PRECISION, c.precision);
    if (c.hiddenCompanion) b.putDriver(NEXT_COLUMN_HIDDEN, "UPPERCASED");
    // Mode 0 is expressed by leaving the line out. Modes 1 to 3 are positions in MODES, which
    // match the positions of the reader's word list, where NO takes position 0.
    if (c.readOnlyMode >= 1 && c.readOnlyMode <= 3) b.putDriver(FIELD_READ_ONLY, MODES[c.readOnlyMode]);
    if (c.storeTime != 0) b.putDriver(FIELD_STORE_TIME, c.storeTime);
    if (access) b.putDriver(FIELD_NULLABLE, yesNo(c.nullable));
  }
  if (c.mainIndex > 0) b.put(INT_KW_FIELD_INDEX, c.mainIndex);
  if (c.relatedFile > 0) {
    b.put(INT_KW_FIELD_RELATED_FILE, c.relatedFile);
    b.put(INT_KW_FIELD_RELATED_FIELD, c.relatedField);
  }
}

void indexWrite(const DRV_TABLE_T* d, const DRV_INDEX_T& x) {
  const DRV_CONNECTION_T* c = d->connection;
  if (x.fromCatalog && !isSet(x.name)) return;  // the catalog tells all of it
  emptyLine();
  line(INT_KW_INDEX_NUMBER, x.number);
  if (isSet(x.name)) driverLine(INDEX_NAME, x.name);
  // For a catalog index the number and name suffice: on reading, indexNameMatch binds the number
  // to the catalog index of that name, and segment keywords given after that are ignored.
  if (x.fromCatalog) return;
  // The count must precede the segments, since the reader allocates the segment array from it and
  // refuses a segment that comes earlier.
  line(INT_KW_INDEX_NUMBER_SEGMENTS, x.segmentCount);
  for (int32_t s = 0; s < x.segmentCount; ++s) {
    const DRV_SEGMENT_T& g = x.segments[s];
    line(INT_KW_INDEX_SEGMENT_FIELD, g.field);
    if (g.descending) line(INT_KW_INDEX_SEGMENT_DIRECTION, "DESCENDING");
    if (g.caseIgnored && c && c->upperFunction) line(INT_KW_INDEX_SEGMENT_CASE, "IGNORED");
  }
}
}  // namespace

void drvIntFieldHeaderWrite(int32_t field) {
  emptyLine();
  line(INT_KW_FIELD_NUMBER, field);
}

// Writes nothing for a table without a root name. The header keywords must come first: the reader
// takes the first other keyword as the start of the body, where a driver, server, database or
// schema line is an error.
void drvIntFileWrite(DRV_TABLE_T* d) {
  if (!isSet(d->rootName)) return;
  std::string name = d->rootName;
  ldrLowerString(0, name.data());
  if (ldrIntFileOpen(name.c_str(), INT_STREAM_WRITE) != 0) return;
  const DRV_CONNECTION_T* c = d->connection;
  line(INT_KW_DRIVER_NAME, drvBuild.driverName);
  // The file may be read by every user of the application: no password in it.
  line(INT_KW_SERVER_NAME, drvConnectTextWithoutSecrets(d->serverName, nullptr).c_str());
  line(INT_KW_DATABASE_NAME, d->tableName ? d->tableName : "");
  if (c && c->schemaUsage != 0 && isSet(d->schemaName)) driverLine(SCHEMA_NAME, d->schemaName);
  emptyLine();
  settingsWrite(d);
  bool access = !drvBuild.oracleSwitchOnly && c && c->dbmsName && ldrCollateCompare(0, c->dbmsName, "Access", 0) == COMPARE_EQUAL;
  // Fields go before indexes because the reader shifts the segment fields it already holds when it
  // inserts an overlap field or hides a column. Segments read afterwards can then use the final
  // field numbers.
  for (int32_t i = 0; i < d->columnCount; ++i) fieldWrite(d, d->columns[i], access);
  // Walking the numbers rather than the array puts the blocks in ascending index order, whatever
  // order the array has.
  for (int32_t number = 0; number <= d->highestIndex; ++number) {
    const DRV_INDEX_T* x = drvIndexFind(d, number, 0);
    if (x && x->segmentCount > 0) indexWrite(d, *x);
  }
  for (int i = 0; i < 3; ++i) emptyLine();
  ldrIntFileClose(INT_STREAM_WRITE);
}
