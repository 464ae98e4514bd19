// Ending a restructure: the back end is made to match the definition (a new
// table created, changed indexes dropped and created, or the table rebuilt
// through a temporary table), the intermediate file written, and the handle
// ended. Where the data source runs DDL in transactions, all of it is one
// transaction, and a failure puts a snapshot of the open table back.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "drvchars.h"
#include "drvclock.h"
#include "drvddl.h"
#include "drvfunc.h"
#include "platform/fileio/platfile.h"

namespace {
enum : uint16_t { DRVE_NO_TABLE_NAME = 12300, DRVE_NO_SERVER_NAME = 12299 };

const char* nameOf(const DRV_TABLE_T* t) { return t && t->tableName ? t->tableName : ""; }

// The last four letters are compared after ASCII upper-casing, so "orders.int" passes; a name
// shorter than four letters never does.
bool endsWithIntNoCase(const std::string& s) {
  if (s.size() < 4) return false;
  std::string tail = s.substr(s.size() - 4);
  for (char& ch : tail) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
  return tail == ".INT";
}

// The conversion works in place on a zero-terminated buffer, hence the vector with an added zero;
// the result is read back up to the first zero.
void convert(std::string* text, bool toOem) {
  std::vector<char> b(text->begin(), text->end());
  b.push_back(0);
  if (toOem) drvAnsiToOem(b.data());
  else drvOemToAnsi(b.data());
  *text = b.data();
}

// Because the new text arrives as a std::string, it is already a separate copy when the old member
// is freed, so a caller may pass text that was built from that same member.
bool textSet(char** member, const std::string& text) {
  drvMemFree(member);
  return drvTextCopy(member, text.c_str());
}

// Steps of the names: the intermediate file and the table name.
bool namesSet(DRV_TABLE_T* r, const char* folder) {
  DRV_GLOBALS_T* g = drvGlobals();
  bool differ = g && g->applicationCharFormat != g->defaultTableCharFormat;
  bool ansi = g && g->defaultTableCharFormat == DRV_CHARS_ANSI;
  std::string root = r->rootName ? r->rootName : "";
  // A table opened as "table@server" has no file of its own yet: it gets
  // one in the folder, like a new table.
  if (root.find('@') != std::string::npos) root.clear();
  // With folder "C:\data" and table "orders" the root becomes "C:\data\orders", and the steps
  // below turn it into "C:\data\ORDERS.INT". An empty folder adds no separator.
  if (root.empty()) {
    std::string dir = folder ? folder : "";
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    root = dir + nameOf(r);
    if (differ) convert(&root, ansi);
  }
  // The file's own name is upper-cased; the folder keeps its case, so the
  // file is written where the folder is.
  size_t cut = root.find_last_of("\\/");
  // The position after the last separator, or 0 when the name has no folder, so that the whole
  // name is then upper-cased.
  cut = cut == std::string::npos ? 0 : cut + 1;
  std::vector<char> upper(root.begin() + static_cast<std::ptrdiff_t>(cut), root.end());
  upper.push_back(0);
  ldrUpperString(0, upper.data());
  root = root.substr(0, cut) + upper.data();
  if (!endsWithIntNoCase(root)) root += ".INT";
  // The nine-character prefix is tested after upper-casing, so any case of it matches when the
  // name holds no folder.
  if (root.compare(0, 9, "RILLGATE:") == 0) root.erase(0, 9);
  if (!textSet(&r->rootName, root)) return false;
  // A definition with only a file name takes its table name from it: "C:\data\ORDERS.INT" gives
  // "ORDERS", cut at the first dot after the folder. The character conversion runs in the opposite
  // direction to the one above, since the text goes from file name to table name.
  if (!r->tableName || !r->tableName[0]) {
    std::string base = root;
    size_t slash = base.find_last_of("\\/");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    base = base.substr(0, base.find('.'));
    if (differ) convert(&base, !ansi);
    if (!textSet(&r->tableName, base)) return false;
  }
  return true;
}

bool hasUpperCompanion(const DRV_TABLE_T* r) {
  for (int32_t i = 0; i < r->hiddenCount; ++i)
    if (r->hidden[i].kind == 0) return true;
  return false;
}

// Takes every upper-case copy out of the definition together with what refers to it: the fields'
// companion numbers and the segments' case-ignored marks. Leaving either behind would point at
// hidden columns that are gone.
void companionsDrop(DRV_TABLE_T* r) {
  for (int32_t i = 0; i < r->columnCount; ++i) r->columns[i].hiddenCompanion = 0;
  // Walked from the last position down, so that a removal does not shift the positions still to be
  // visited.
  for (int32_t p = r->hiddenCount; p >= 1; --p)
    if (r->hidden[p - 1].kind == 0) drvHiddenColumnRemove(r, p);
  for (int32_t i = 0; i < r->indexCount; ++i)
    for (int32_t s = 0; s < r->indexes[i].segmentCount; ++s) r->indexes[i].segments[s].caseIgnored = 0;
}

// Appends a hidden RECNUM column to the definition. The entry is counted as soon as it is in the
// array, so after a later failure its texts belong to the definition and go with it.
bool recnumColumnAdd(DRV_TABLE_T* r, DRV_CONNECTION_T* c) {
  DRV_HIDDEN_COLUMN_T* grown = nullptr;
  if (!drvMemAllocZero(&grown, static_cast<uint32_t>((r->hiddenCount + 1) * sizeof(DRV_HIDDEN_COLUMN_T)))) return false;
  // The entries are moved bytewise, and only the old array is freed: their texts and column
  // records now belong to the new array.
  if (r->hiddenCount) std::memcpy(static_cast<void*>(grown), r->hidden, r->hiddenCount * sizeof(DRV_HIDDEN_COLUMN_T));
  drvMemFree(&r->hidden);
  r->hidden = grown;
  DRV_HIDDEN_COLUMN_T& h = r->hidden[r->hiddenCount++];
  // Positions of hidden columns count from 1: with two entries present the new one is hidden[2]
  // and recnumColumn becomes 3.
  r->recnumColumn = r->hiddenCount;
  h.kind = 1;
  if (!drvTextCopy(&h.columnName, "RECNUM") || !drvMemAllocZero(&h.column, sizeof(DRV_COLUMN_T))) return false;
  DRV_COLUMN_T* col = h.column;
  if (!drvTextCopy(&col->columnName, "RECNUM")) return false;
  col->fieldType = DRV_TYPE_NUMERIC;
  col->columnSize = 10;
  col->length = 10;
  col->sqlType = SQL_INTEGER;
  // The plain integer type set above stays when the connection has no identity type to offer.
  if (r->identityMethod == DRV_RID_IDENTITY_COLUMN || c->useIdentityType) {
    if (DRV_TYPE_ENTRY_T* e = drvIdentityTypeFind(c)) {
      col->sqlType = e->sqlType;
      if (!drvTextCopy(&col->typeName, e->typeName)) return false;
      r->dummyUpdateColumn = 1;
    }
  }
  drvColumnTypeSet(col, drvGlobals()->maxColumnBuffer);
  return drvColumnBuffersAlloc(col);
}

// Both formats name the index twice, so the number is passed twice.
void identityPost(const DRV_TABLE_T* r, const char* format) {
  drvPostf(DRVE_RECNUM_INDEX, format, nameOf(r), static_cast<int>(r->primaryIndex), static_cast<int>(r->primaryIndex));
}

// The record identity of the definition; false with the error posted.
bool identitySet(DRV_TABLE_T* r, DRV_CONNECTION_T* c, const DRV_TABLE_T* open) {
  // A record-number table ends either with a primary index that exists, or with index 0 and
  // something to carry the number: a field or the hidden column. Any other table needs a unique
  // index instead.
  if (r->recnumTable) {
    // A field that carries the record number keeps the number of its index
    // in the table, so the file written names the index the table opens with.
    DRV_INDEX_T* carrier = r->primaryIndex == 0 && !r->recnumColumn ? drvIndexFind(r, 0, 0) : nullptr;
    // The restructure copy renumbers the record-number index to 0. If the table was opened with
    // primary index 3, and index 0 begins with a real field, that index becomes 3 again, unless
    // another index has taken the number.
    if (carrier && open && open->primaryIndex > 0 && carrier->segmentCount > 0 && carrier->segments[0].field > 0 &&
        !drvIndexFind(r, open->primaryIndex, 1)) {
      carrier->number = open->primaryIndex;
      r->primaryIndex = open->primaryIndex;
      if (r->highestIndex < carrier->number) r->highestIndex = carrier->number;
    }
    // A primary index that no longer exists falls back to 0, and the table then gets its record
    // number in the steps below.
    if (r->primaryIndex != 0 && !drvIndexFind(r, r->primaryIndex, 0)) r->primaryIndex = 0;
    if (r->primaryIndex != 0) return true;
    bool systemWithoutIndexes = r->systemFile && r->indexCount == 0;
    // A field that index 0 names carries the record number already.
    const DRV_INDEX_T* x0 = drvIndexFind(r, 0, 0);
    bool held = r->recnumColumn || (x0 && x0->segmentCount > 0 && x0->segments[0].field > 0);
    if (!systemWithoutIndexes && !held && !recnumColumnAdd(r, c)) return false;
    // Index 0 gets one zeroed segment, so it names no field. Marking it as created and setting
    // indexesChanged matters, because the caller works out afterwards from these flags whether
    // there is table work to do.
    if (!systemWithoutIndexes && !drvIndexFind(r, 0, 0)) {
      DRV_INDEX_T* x = drvIndexAppend(r);
      if (!x || !drvMemAllocZero(&x->segments, sizeof(DRV_SEGMENT_T))) return false;
      x->number = 0;
      x->segmentCount = 1;
      x->created = x->changed = 1;
      r->indexesChanged = 1;
    }
    return true;
  }
  // An index chosen in the definition is checked but never replaced: a missing or non-unique one
  // ends the restructure with an error.
  if (r->primaryIndex != 0) {
    DRV_INDEX_T* x = drvIndexFind(r, r->primaryIndex, 0);
    if (!x) identityPost(r, "Table %s has primary index set to %d, index %d does not exist.");
    else if (x->notUnique) identityPost(r, "Table %s has primary index set to %d, index %d is not unique.");
    return x && !x->notUnique;
  }
  // The unique index with the fewest segments.
  const DRV_INDEX_T* best = nullptr;
  for (int32_t i = 0; i < r->indexCount; ++i) {
    const DRV_INDEX_T& x = r->indexes[i];
    if (x.dropped || x.notUnique || x.segmentCount < 1) continue;
    // Only a strictly smaller count replaces the candidate, so the first index wins a tie: of
    // unique indexes with 3, 2 and 2 segments the second is taken.
    if (!best || x.segmentCount < best->segmentCount) best = &x;
  }
  if (!best) {
    drvPostf(DRVE_RECNUM_INDEX, "Table %s has no primary index candidate.", nameOf(r));
    return false;
  }
  r->primaryIndex = best->number;
  return true;
}

void schemaSet(DRV_TABLE_T* r, const DRV_CONNECTION_T* c) {
  // The user name stands in for a missing schema only where the data source accepts a schema in
  // DML statements.
  if ((!r->schemaName || !r->schemaName[0]) && (c->schemaUsage & SQL_SU_DML_STATEMENTS) && c->userName &&
      c->userName[0])
    textSet(&r->schemaName, c->userName);
  if (!r->schemaName) return;
  // A schema given in the definition is folded too, so that it matches the way the server stores
  // identifiers.
  if (c->identifierCase == SQL_IC_UPPER) ldrUpperString(0, r->schemaName);
  else if (c->identifierCase == SQL_IC_LOWER) ldrLowerString(0, r->schemaName);
}

// Callers test failed() after a step before they go on, so an error left during the progress call
// stops the work.
void step(void* callback, const char* text) { drvProgress(callback, text, 1); }
// The runtime's last error is the state of the whole restructure: helpers post an error instead of
// returning one, and each following action is guarded by this test.
bool failed() { return ldrLastError() != 0; }

void cacheDelete(const DRV_TABLE_T* r) {
  char path[1024];
  if (r->rootName && drvCachePathBuild(r->rootName, path, sizeof path)) platDeleteFile(path);
}

// Takes the table out of its connection's list, whose head is the newest table. The connection
// pointer itself stays set. Without a newer neighbour the table is either the head or not linked
// at all, so the head is compared before it is moved.
void tableUnlink(DRV_TABLE_T* t) {
  DRV_CONNECTION_T* c = t->connection;
  if (!c) return;
  if (t->newer) t->newer->older = t->older;
  else if (c->tables == t) c->tables = t->older;
  if (t->older) t->older->newer = t->newer;
  t->older = t->newer = nullptr;
}

// Puts the table at the head of the list. Its links are overwritten, so it must have left its
// former list first.
void tableLink(DRV_TABLE_T* t, DRV_CONNECTION_T* c) {
  t->connection = c;
  t->newer = nullptr;
  t->older = c->tables;
  if (c->tables) c->tables->newer = t;
  c->tables = t;
}

// The open table as a view of the temporary table: its own definition set
// aside until the rows are back.
struct VIEW_T {
  // The two texts are owned here between viewMake and viewEnd, while the open table carries the
  // temporary table's name and schema.
  char* name = nullptr;
  char* schema = nullptr;
  int32_t isTable = 0;
  DRV_CONNECTION_T* connection = nullptr;
};

// A copy of the definition's indexes for the view (its own segments).
bool indexesCopy(DRV_TABLE_T* view, const DRV_TABLE_T* copy) {
  for (int32_t i = 0; i < copy->indexCount; ++i) {
    const DRV_INDEX_T& from = copy->indexes[i];
    // A dropped index has no place in the view; the others keep their numbers, so the primary
    // index number still fits.
    if (from.dropped) continue;
    DRV_INDEX_T* x = drvIndexAppend(view);
    if (!x) return false;
    x->number = from.number;
    x->notUnique = from.notUnique;
    x->segmentCount = from.segmentCount;
    if (from.segmentCount > 0) {
      if (!drvMemAlloc(&x->segments, static_cast<uint32_t>(from.segmentCount * sizeof(DRV_SEGMENT_T)))) return false;
      for (int32_t s = 0; s < from.segmentCount; ++s) {
        x->segments[s] = from.segments[s];
        // The segment is copied whole, so the marks and text pointers that belong to the
        // definition are cleared; otherwise two tables would own the same texts.
        x->segments[s].caseIgnored = 0;
        x->segments[s].text1 = x->segments[s].text2 = nullptr;
      }
    }
  }
  view->highestIndex = copy->highestIndex;
  return true;
}

// Turns the open table into a reader of the temporary table, so that the row copy can use the same
// handle for the way back. There is no return before the name and schema are in `saved`, so
// viewEnd can run even when this fails.
bool viewMake(DRV_TABLE_T* open, DRV_TABLE_T* copy, const std::string& temporary, VIEW_T* saved) {
  drvFindStatementsRelease(open);
  // The statements go back to the pool of the connection they came from, which has to happen
  // before the table may move to another connection below.
  for (int32_t i = 0; i < DRV_TABLE_STATEMENTS; ++i)
    if (open->statementEntry[i] && open->connection) drvStatementFree(open->connection->pool, open->statementEntry[i]);
  for (int32_t i = 0; i < DRV_TABLE_STATEMENTS; ++i) open->statementEntry[i] = nullptr, open->statement[i] = nullptr;
  drvFindStateFree(open);
  // What the view's columns hold: the old field's kind where the field had
  // one, else the new definition's (the temporary table's own column types
  // need not say it).
  struct KIND_T {
    int32_t fieldType, length, bufferSize;
    int16_t nullable;
  };
  // Collected before the open table's columns are freed, since the old fields are read here.
  // Overlap fields are skipped, having no column of their own: with fields ASCII, overlap, date,
  // kinds[0] describes field 1 and kinds[1] field 3.
  std::vector<KIND_T> kinds;
  for (int32_t p = 1; p <= copy->columnCount; ++p) {
    const DRV_COLUMN_T& d = copy->columns[p - 1];
    if (d.fieldType == DRV_TYPE_OVERLAP) continue;
    // oldField counts from 1 and names the field in the open table; a value outside its range
    // means a new field, which describes itself.
    const DRV_COLUMN_T* old = d.oldField >= 1 && d.oldField <= open->columnCount ? &open->columns[d.oldField - 1] : &d;
    kinds.push_back({old->fieldType, old->length, old->bufferSize > d.bufferSize ? old->bufferSize : d.bufferSize,
                     old->nullable});
  }
  drvColumnsFree(open);
  drvHiddenColumnsFree(open);
  drvIndexesFree(open);
  // The texts are moved, not copied, and the members cleared, so the copies made below do not
  // overwrite the only pointers to them.
  saved->name = open->tableName;
  saved->schema = open->schemaName;
  saved->isTable = open->isTable;
  saved->connection = open->connection;
  open->tableName = nullptr;
  open->schemaName = nullptr;
  if (!drvTextCopy(&open->tableName, temporary.c_str()) || !drvTextCopy(&open->schemaName, copy->schemaName)) return false;
  open->isTable = DRV_TEMPORARY_VIEW;
  // After a login to another server the temporary table lives on the new connection, so the open
  // table has to be listed there before its columns are loaded.
  if (open->connection != copy->connection) {
    tableUnlink(open);
    tableLink(open, copy->connection);
  }
  open->recordLength = 0;
  drvColumnsLoad(open->connection, open);
  if (failed()) return false;
  // The record-number column leads the temporary table: it is the view's record number.
  if (copy->recnumColumn && open->columnCount > 0 && open->columns[0].columnName &&
      drvNameEqual(open->columns[0].columnName, "RECNUM") == 0) {
    // Done before the kinds are applied, because the loop below pairs kinds[0] with the view's
    // first ordinary field.
    drvRecnumColumnHideField(open, 1);
    open->recnumTable = 1;
  }
  for (int32_t i = 0; i < open->columnCount && i < static_cast<int32_t>(kinds.size()); ++i) {
    DRV_COLUMN_T& col = open->columns[i];
    col.fieldType = kinds[i].fieldType;
    col.length = kinds[i].length;
    col.nullable = kinds[i].nullable;
    // A buffer only grows: the size loaded for the temporary table stays when it is the larger
    // one.
    if (kinds[i].bufferSize > col.bufferSize) col.bufferSize = kinds[i].bufferSize;
    if (!drvColumnBuffersAlloc(&col)) return false;
  }
  if (!indexesCopy(open, copy)) return false;
  open->primaryIndex = copy->primaryIndex;
  // The copied segments still count fields as the definition does, overlaps included, so they are
  // renumbered before the key buffers are made.
  drvSegmentsRenumber(open, copy);
  drvKeyBuffersAlloc(open);
  return !failed();
}

// Gives the open table its name and schema back and releases what the view used. Columns are not
// restored: after success the table is closed, and under a transaction the snapshot replaces it.
void viewEnd(DRV_TABLE_T* open, VIEW_T* saved) {
  if (open->connection && open->connection->pool)
    for (int32_t i = 0; i < DRV_TABLE_STATEMENTS; ++i)
      if (open->statementEntry[i]) drvStatementFree(open->connection->pool, open->statementEntry[i]);
  for (int32_t i = 0; i < DRV_TABLE_STATEMENTS; ++i) open->statementEntry[i] = nullptr, open->statement[i] = nullptr;
  drvFindStateFree(open);
  drvIndexesFree(open);
  drvMemFree(&open->tableName);
  drvMemFree(&open->schemaName);
  open->tableName = saved->name;
  open->schemaName = saved->schema;
  // A saved kind of 0 becomes 1.
  open->isTable = saved->isTable ? saved->isTable : 1;
  saved->name = saved->schema = nullptr;
}

// Takes the error out of the runtime so that further calls start with failed() false; the caller
// posts it again afterwards.
void errorMoved(uint16_t* number, std::string* text) {
  char buffer[API_ERROR_TEXT_SIZE] = "";
  *number = 0;
  ldrPopError(number, buffer);
  *text = buffer;
  ldrClearErrors();
}
}  // namespace

std::string drvTemporaryNameBuild(uint32_t seconds) {
  char text[16];
  // The first hexadecimal digit is replaced by T, so the name starts with a letter: 0x65A1B2C3
  // gives "T5A1B2C3".
  std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(seconds));
  text[0] = 'T';
  return text;
}

// Turns the definition's field numbers into those of a table without overlap fields. With overlaps
// at 2 and 4, a segment on field 5 becomes 4 and then 3, while field 3 becomes 2 and stays there.
void drvSegmentsRenumber(DRV_TABLE_T* view, const DRV_TABLE_T* copy) {
  for (int32_t p = 1; p <= copy->columnCount; ++p) {
    if (copy->columns[p - 1].fieldType != DRV_TYPE_OVERLAP) continue;
    // The number of ordinary fields before this overlap. The overlaps must be taken in ascending
    // order, since the segments compared here have already been lowered for the earlier ones.
    int32_t plain = p - 1 - drvOverlapsBefore(copy, p);
    for (int32_t i = 0; i < view->indexCount; ++i)
      for (int32_t s = 0; s < view->indexes[i].segmentCount; ++s)
        if (view->indexes[i].segments[s].field > plain) --view->indexes[i].segments[s].field;
  }
}

// Replaces driver-wide defaults in a new table's fields with those of its connection. A field
// counts as untouched when it still equals the driver default, so a value set deliberately to the
// same thing is replaced as well.
void drvNewTableDefaults(DRV_TABLE_T* d) {
  DRV_CONNECTION_T* c = d->connection;
  DRV_GLOBALS_T* g = drvGlobals();
  if (!c || !g) return;
  // A negative value means not set; a new definition starts with -1.
  if (d->maxRowsFetched < 0 && c->defaultMaxRows > 0) d->maxRowsFetched = c->defaultMaxRows;
  for (int32_t i = 0; i < d->columnCount; ++i) {
    DRV_COLUMN_T& col = d->columns[i];
    int32_t k;
    switch (col.fieldType) {
      case DRV_TYPE_ASCII: k = 0; break;
      case DRV_TYPE_NUMERIC: k = 1; break;
      case DRV_TYPE_DATE: k = 2; break;
      case DRV_TYPE_TEXT: k = 3; break;
      case DRV_TYPE_BINARY: k = 4; break;
      default: continue;
    }
    // With a driver default of 1 and a connection default of 0, a field holding 1 becomes 0 and a
    // field already holding 0 stays.
    if (col.nullable == g->defaults.nullable[k] && c->defaults.nullable[k] != g->defaults.nullable[k])
      col.nullable = static_cast<int16_t>(c->defaults.nullable[k]);
    const char* driverDefault = g->defaults.defaultValue[k];
    const char* own = c->defaults.defaultValue[k];
    bool equal = col.defaultValue && driverDefault && std::strcmp(col.defaultValue, driverDefault) == 0;
    // Having no default on either side counts as equal too. The field then takes the connection's
    // text, or ends without a default if there is none.
    if (equal || (!col.defaultValue && !driverDefault)) {
      drvMemFree(&col.defaultValue);
      if (own) drvTextCopy(&col.defaultValue, own);
    }
  }
}

// Runs the steps in a fixed order and reports only through the runtime's error. The returns before
// the transaction starts leave the definition where it was, so the restructure can be ended again
// or aborted.
DRV_EXPORT void DRV_OP(StructureEnd)(int32_t handle, int32_t flags, const char* folder, void* callback) {
  // 1. The record and the definition.
  FILE_RECORD_T* record = handle != 0 ? ldrGetFileRecord(handle) : nullptr;
  if (!record) {
    ldrPostError(DRVE_FILE_NOT_OPEN, nullptr);
    return;
  }
  DRV_TABLE_T* open = handle > 0 ? reinterpret_cast<DRV_TABLE_T*>(record) : nullptr;
  // A negative handle is registered to the definition itself; a positive one names an open table
  // that holds its definition in `restructure`.
  DRV_TABLE_T* r = open ? open->restructure : reinterpret_cast<DRV_TABLE_T*>(record);
  if (!r) {
    ldrPostError(DRVE_NO_RESTRUCTURE, nameOf(open));
    return;
  }
  // 2. Names.
  if ((!r->tableName || !r->tableName[0]) && (!r->rootName || !r->rootName[0])) {
    // One of the two names is enough, because namesSet derives the missing one from the other.
    ldrPostError(DRVE_NO_TABLE_NAME, nullptr);
    return;
  }
  // A new table's server is the login given to its definition.
  if ((!r->serverName || !r->serverName[0]) && r->login && r->login[0] && !textSet(&r->serverName, r->login)) return;
  if (!r->serverName || !r->serverName[0]) {
    ldrPostError(DRVE_NO_SERVER_NAME, nameOf(r));
    return;
  }
  // 3, 4. The intermediate file and the table name.
  if (!namesSet(r, folder)) return;
  // 5. The connection.
  DRV_CONNECTION_T* previous = nullptr;
  if (!r->connection) {
    r->connection = drvConnectionFind(r->serverName);
    if (!r->connection) {
      // Remembered only when no connection to the definition's server exists yet. If the open
      // table is still on this connection near the end, it is taken off its list there; a rebuild
      // has usually moved it already.
      previous = open ? open->connection : nullptr;
      DRV_OP(Login)(r->serverName, "", "");
      if (failed()) return;
      r->connection = drvConnectionFind(r->serverName);
      if (!r->connection) return;
    }
  }
  DRV_CONNECTION_T* c = r->connection;
  // 6. Upper-case companions need the server's upper-case function.
  if (r->hiddenCount && !c->upperFunction && hasUpperCompanion(r)) {
    // The connection's setting decides whether a missing upper-case function is an error or the
    // case-ignored segments become ordinary ones.
    if (!c->defaults.ignoreUcaseSupport) {
      ldrPostError(DRVE_NO_UPPER_FUNCTION, nameOf(r));
      return;
    }
    companionsDrop(r);
  }
  // 7-9. Record identity, schema, identity method.
  if (!identitySet(r, c, open)) return;
  schemaSet(r, c);
  // The method may change here, so identitySet has to run first: the type of an added RECNUM
  // column depends on the method the definition came with.
  if (drvBuild.restructureMethod)
    r->identityMethod = drvBuild.restructureMethod(c, r);
  else if (r->recnumTable && (r->identityMethod == DRV_RID_IDENTITY_COLUMN || r->identityMethod == DRV_RID_DISPENSER_TABLE))
    r->identityMethod = DRV_RID_EXTERNAL;
  if (drvBuild.restructureCheck) {
    drvBuild.restructureCheck(c, r);
    if (failed()) return;
  }
  // 10. One transaction where DDL may run inside one.
  bool covered = c->allTransactions != 0;
  // Taken before the transaction and before anything touches the open table, so that it shows the
  // state a rollback returns to. A new table has nothing to go back to.
  DRV_TABLE_T* snapshot = nullptr;
  if (covered) {
    if (open) {
      snapshot = drvTableClone(open);
      if (!snapshot) return;
    }
    step(callback, "Starting restructure transaction.");
    if (!failed()) DRV_OP(TransactionStart)();
  }
  // 11. The table work.
  bool work = (flags & 1) || r->structureChanged || r->fieldsChanged || r->indexesChanged;
  // Bit 0 of the flags forces the work but not a rebuild: with nothing changed, an open table only
  // goes through dropping and creating indexes.
  bool rebuild = open && (r->structureChanged || r->fieldsChanged);
  std::string temporary;
  VIEW_T view;
  bool viewMade = false;
  bool originalDropped = false;
  if (!failed() && work && open && drvBuild.beforeReplace) drvBuild.beforeReplace(open, r);
  if (!failed() && work && open) {
    // Built once, since the same name serves to create the table, copy the rows both ways and tell
    // the user where they are.
    temporary = drvTemporaryNameBuild(drvSecondsNow());
    if (rebuild) {
      step(callback, "Creating temporary table.");
      // The types are chosen again from the fields: a field whose kind or
      // size changed no longer fits the type the catalog gave it.
      for (int32_t i = 0; i < r->columnCount; ++i) {
        r->columns[i].sqlType = 0;
        drvMemFree(&r->columns[i].typeName);
      }
      if (!failed()) drvTableCreate(r, temporary.c_str(), 1);
      if (!failed()) step(callback, "Copy rows to temporary table.");
      if (!failed()) drvRowsCopy(handle, r, temporary.c_str(), callback, 1);
      if (!failed()) step(callback, "Deleting original table.");
      // The original goes only after its rows have been copied without error, so at each point one
      // of the two tables holds them.
      if (!failed()) drvTableDrop(open);
      // Reached with an earlier error too, so it becomes true only when the drop ran and
      // succeeded.
      originalDropped = !failed();
      if (!failed()) step(callback, "Creating new table.");
      if (!failed()) drvTableCreate(r, r->tableName, 0);
    } else {
      drvIndexesDrop(r, callback);
    }
    if (!failed()) drvIndexesCreate(r, r->tableName, callback);
    if (rebuild && !failed()) {
      // Set before the call, because a view that failed halfway must be undone as well.
      viewMade = true;
      if (viewMake(open, r, temporary, &view)) {
        step(callback, "Copy rows to new table.");
        // The handle now reads from the temporary table, so this copies the rows back into the
        // table under its real name.
        if (!failed()) drvRowsCopy(handle, r, r->tableName, callback, 0);
        if (!failed() && drvBuild.afterCopy) drvBuild.afterCopy(r, callback);
        if (!failed()) step(callback, "Deleting temporary table.");
        // The open table still carries the temporary name, so this drops the temporary table. It
        // must come before viewEnd, which would make it name the real one.
        if (!failed()) drvTableDrop(open);
      }
    }
  } else if (!failed() && work) {
    if (r->structureChanged || r->fieldsChanged) {
      step(callback, "Creating new table.");
      if (!failed()) drvNewTableDefaults(r);
      if (!failed()) drvTableCreate(r, r->tableName, 0);
    }
    // Set even when only indexes are created.
    r->isTable = 1;
    if (!failed()) drvIndexesCreate(r, r->tableName, callback);
  }
  // Without a covering transaction the rows of a failed rebuild stay in the
  // temporary table once the original is gone: the error says where.
  if (failed() && !covered && originalDropped) {
    uint16_t number = 0;
    std::string text;
    // The error is reposted with its number unchanged and the table's name added, so failed()
    // stays true and the steps below are skipped.
    errorMoved(&number, &text);
    std::string detail = text.empty() ? "rows kept in " + temporary : text + " (rows kept in " + temporary + ")";
    ldrPostError(number, detail.c_str());
  }
  if (viewMade) viewEnd(open, &view);
  // 12, 13. The intermediate file and the cache.
  bool rewrite = (flags & 1) || rebuild || r->structureChanged || r->fieldsChanged || r->indexesChanged;
  if (!failed() && rewrite) {
    step(callback, "Creating intermediate file.");
    if (!failed()) drvIntFileWrite(r);
    // Removed only after the new file has been written, so a failed write leaves the cache alone.
    if (!failed()) cacheDelete(r);
  }
  // 14. A login to another server: the table leaves its old connection.
  if (previous && open && open->connection == previous) tableUnlink(open);
  // 15. Success.
  if (!failed()) {
    if (covered) {
      step(callback, "Commit restructure transaction.");
      // A failed commit leaves an error behind and falls through to the rollback below.
      if (!failed()) DRV_OP(TransactionCommit)();
    }
    if (!failed()) {
      if (snapshot) {
        // The snapshot shares the connection pointer but was never in its list, so the pointer is
        // cleared before the record is freed.
        snapshot->connection = nullptr;
        drvTableFree(snapshot);
      }
      if (open) {
        // The table is closed here and its definition ends with it, so neither `open` nor `r` may
        // be used afterwards.
        ldrClose(handle);
      } else {
        ldrStructureAbort(handle);
        // The abort normally removes the handle; this covers the case where it is still
        // registered.
        if (ldrGetFileRecord(handle)) ldrUnregisterFile(handle);
      }
      return;
    }
  }
  // 16. Failure under a transaction: rolled back, the snapshot takes the open table's place.
  if (!covered) {
    if (snapshot) {
      snapshot->connection = nullptr;
      drvTableFree(snapshot);
    }
    return;
  }
  uint16_t number = 0;
  std::string text;
  // The first error is kept aside, because the progress call and the rollback may post their own,
  // which are discarded.
  errorMoved(&number, &text);
  ldrClearErrors();
  drvProgress(callback, "Rollback restructure transaction.", 1);
  ldrClearErrors();
  DRV_OP(TransactionAbort)();
  ldrClearErrors();
  if (snapshot && open) {
    DRV_CONNECTION_T* home = open->connection;
    if (home) {
      // The snapshot takes the open table's place in the list before that record is freed, so the
      // list never points at freed memory.
      tableUnlink(open);
      tableLink(snapshot, home);
    }
    // The old record has to leave the handle before the snapshot can be registered under the same
    // number.
    ldrUnregisterFile(handle);
    drvTableFree(open->restructure);
    // Cleared so that freeing the open table does not reach the definition a second time. The
    // snapshot holds no definition either, so a new restructure has to be started.
    open->restructure = nullptr;
    drvTableFree(open);
    ldrRegisterFile(handle, &snapshot->header);
  }
  // Posted last, so the caller sees the cause of the failure and not the outcome of the rollback.
  ldrPostError(number, text.empty() ? nullptr : text.c_str());
}
