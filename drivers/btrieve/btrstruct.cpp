// Restructure: the copy of an open table that the program edits, or a new
// table under a new-structure handle; StructureEnd decides whether a new data
// file is needed, builds it, converts the records, creates or changes the
// indexes, renames the files and rewrites the dictionary rows and the .int
// file, undoing every step when a later one fails.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "btrops.h"

namespace {
const char DEFAULT_DATA_FILE[] = "MXDFLT.BTR";
const char DEFAULT_TABLE_NAME[] = "MXDFLT";
enum : uint16_t { ERR_CANCELLED = 4121, ERR_RESTRUCTURE_NULLS = 20567, ERR_NUMBER_OPEN = 4104 };
// A find that fails with the same error FIND_RETRIES times in a row ends the conversion; see
// ConvertAllRecords.
enum : int32_t { STRUCTURE_NEW_FILE = 0x01, FIND_RETRIES = 10 };

const uint8_t* clientOf(const BTR_TABLE_T* t) { return t->connection ? t->connection->client : nullptr; }
// Many steps here return pending() as their result, so an error has to be on the stack by then for
// the caller to see a failure.
uint16_t pending() { return static_cast<uint16_t>(ldrLastError()); }

// Takes one error off the stack and discards its number and text. It is used where a failure is
// expected or must not stop the restructure, so that a later pending() does not report it.
void dropError() {
  uint16_t n = 0;
  char text[512];
  ldrPopError(&n, text);
}

// A null source counts as success and leaves the target as it was; only a failed copy gives false.
bool copyText(char** to, const char* from, const char* what) { return !from || mxbtrStrReplaceFor(to, from, what); }

// A new table record with the starting state and an empty model.
BTR_TABLE_T* tableNew(const char* what) {
  BTR_TABLE_T* t = nullptr;
  if (!mxbtrAllocFor(&t, sizeof(BTR_TABLE_T), what)) return nullptr;
  mxbtrTableStateInit(t, 1);
  mxbtrTableDefInit(t);
  return t;
}

// The restructure copy of the open table: names, paths, definition and
// settings; null with the error posted.
BTR_TABLE_T* copyOf(BTR_TABLE_T* old) {
  const char* what = "StructureStart";
  BTR_TABLE_T* c = tableNew(what);
  if (!c) return nullptr;
  BTR_TABLE_DEF_T& d = c->def;
  const BTR_TABLE_DEF_T& s = old->def;
  // The chain stops at the first failure, and the partly filled copy is then released in one place
  // below.
  bool ok = copyText(&d.name, s.name, what) && copyText(&c->dataFile, old->dataFile, what) &&
            copyText(&c->intPath, old->intPath, what) && copyText(&c->cachePath, old->cachePath, what) &&
            copyText(&c->path, old->path, what) && copyText(&c->owner, old->owner, what) &&
            copyText(&c->uri, old->uri, what) && mxbtrFieldCopyAll(c, old) == 0 && mxbtrIndexCopyAll(c, old) == 0;
  if (ok && s.acsCount > 0) {
    // The sequences lie in one block of acsCount times BTR_ACS_SIZE bytes. The count is set only
    // once the block is there, so a failed allocation leaves no count without memory behind it.
    ok = mxbtrAllocFor(&d.acs, static_cast<size_t>(s.acsCount) * BTR_ACS_SIZE, what) != nullptr;
    if (ok) {
      std::memcpy(d.acs, s.acs, static_cast<size_t>(s.acsCount) * BTR_ACS_SIZE);
      d.acsCount = s.acsCount;
    }
  }
  if (!ok) {
    mxbtrTableFree(c);
    return nullptr;
  }
  std::memcpy(c->ddfName, old->ddfName, sizeof c->ddfName);
  c->ddfFileId = old->ddfFileId;
  c->ddfFlags = old->ddfFlags;
  c->systemFile = old->systemFile;
  d.recordLength = s.recordLength;
  d.maxDataLength = s.maxDataLength;
  d.fixedLength = s.fixedLength;
  d.pageSize = s.pageSize;
  d.lowFill = s.lowFill;
  d.highFill = s.highFill;
  d.fileFlags = s.fileFlags;
  d.trueNull = s.trueNull;
  d.restructureCopy = 1;
  c->identityField = old->identityField;
  c->recnumSupport = old->recnumSupport;
  c->morvexForBtrieve = old->morvexForBtrieve;
  c->recnumOne = old->recnumOne;
  c->recnumTwo = old->recnumTwo;
  c->usesBits = old->usesBits;
  c->version = old->version;
  c->oldFile = old->oldFile;
  // The copy points at the same connection object as the open table; database mode replaces the
  // pointer in endSteps when it resolves the copy's address.
  c->connection = old->connection;
  // Both tables carry the same file number. copyBack depends on this when it lets the number read
  // the copy's file for a while.
  c->fileNumber = old->fileNumber;
  c->openMode = old->openMode;
  return c;
}

// The definition of a new table: field 0, index 0, the default file name.
BTR_TABLE_T* tableForHandle(int32_t handle) {
  const char* what = "StructureStart";
  BTR_TABLE_T* t = tableNew(what);
  if (!t) return nullptr;
  BTR_CONFIG_T* config = mxbtrConfig();
  // A configured page size of zero or less falls back to the default.
  t->def.pageSize = config->pageSize > 0 ? config->pageSize : BTR_DEFAULT_PAGE_SIZE;
  if (!mxbtrStrReplaceFor(&t->dataFile, DEFAULT_DATA_FILE, what) || !mxbtrStrReplaceFor(&t->path, DEFAULT_DATA_FILE, what) ||
      !mxbtrStrReplaceFor(&t->def.name, DEFAULT_TABLE_NAME, what) || mxbtrFieldCreateDefault(t) != 0 ||
      mxbtrIndexCreateDefault(t) != 0) {
    mxbtrTableFree(t);
    return nullptr;
  }
  std::snprintf(t->ddfName, sizeof t->ddfName, "%s", DEFAULT_TABLE_NAME);
  mxbtrRecordLengthSet(t, 0);
  t->def.restructureCopy = 1;
  t->structureChanged = 1;
  t->underRestructure = 1;
  // In database mode the connection stays null until endSteps resolves the table's address.
  // Otherwise it is the one under the empty key, which btrStructureStart logs in beforehand.
  t->connection = config->databaseMode ? nullptr : mxbtrConnectionFind("");
  t->fileNumber = handle;
  return t;
}

// Unlinks the copy before freeing it, so the open table never points at released memory. A table
// without a copy is left alone, null included.
void copyRelease(BTR_TABLE_T* old) {
  if (!old || !old->restructure) return;
  BTR_TABLE_T* c = old->restructure;
  old->restructure = nullptr;
  old->underRestructure = 0;
  mxbtrTableFree(c);
}
}  // namespace

// ---- Shared pieces ----------------------------------------------------------------

BTR_TABLE_T* mxbtrHandleTable(int32_t handle) {
  if (handle >= 0 || !mxbtrIsInitialized()) return nullptr;
  FILE_RECORD_T* record = ldrGetFileRecord(handle);
  // The driver name is compared before the cast because a handle may belong to another driver's
  // table. The cast itself needs the file record to be at the start of BTR_TABLE_T, matching the
  // &t->record that btrStructureStart registers.
  return record && record->table && std::strcmp(record->table->name, mxbtrDriverTable()->name) == 0
             ? reinterpret_cast<BTR_TABLE_T*>(record)
             : nullptr;
}

// Gives the definition that may be edited: for a negative handle the new table itself, for an open
// file its restructure copy and not the open table. Null always comes with an error posted, which
// differs for a file that is not open and one that has no restructure running.
BTR_TABLE_T* mxbtrStructureTable(int32_t file) {
  if (file < 0) {
    BTR_TABLE_T* t = mxbtrHandleTable(file);
    if (!t) ldrPostError(BTRERR_FILE_NOT_OPEN, nullptr);
    return t;
  }
  BTR_TABLE_T* t = mxbtrTableOf(file);
  if (!t) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, nullptr);
    return nullptr;
  }
  if (!t->restructure) {
    ldrPostError(BTRERR_NO_RESTRUCTURE, nullptr);
    return nullptr;
  }
  return t->restructure;
}

uint16_t mxbtrUriConnect(const char* uri, const char* what, const char* tableName, BTR_CONNECTION_T** connection,
                         std::string* tableForm, std::string* fileForm) {
  if (!uri || !*uri) {
    ldrPostError(BTRERR_BAD_URI, "No URI Specified");
    return BTRERR_BAD_URI;
  }
  // Error texts take this masked form in place of the address as given.
  char masked[BTR_PATH_SIZE];
  mxbtrUriMask(masked, sizeof masked, uri);
  BTR_URI_T u{};
  const int16_t parsed = mxbtrUriParse(&u, uri);
  if (parsed == BTRERR_OUT_OF_MEMORY) {
    ldrPostError(BTRERR_OUT_OF_MEMORY, what);
    return BTRERR_OUT_OF_MEMORY;
  }
  uint16_t error = 0;
  if (parsed != 0) {
    ldrPostError(BTRERR_BAD_URI, masked);
    error = BTRERR_BAD_URI;
  } else if (!u.database || !*u.database) {
    ldrPostError(BTRERR_BAD_URI, (std::string("No Database name specified in URI: ") + masked).c_str());
    error = BTRERR_BAD_URI;
  }
  if (!error) {
    // Connections are looked up by host and database only, as in "h/d"; a missing host gives "/d".
    // The user is not part of the key.
    const std::string key = std::string(u.host ? u.host : "") + "/" + u.database;
    BTR_CONNECTION_T* c = mxbtrConnectionFind(key.c_str());
    // A connection already open under the key is used as it is, so the user and password in the
    // address matter only when a login is needed.
    if (!c) {
      btrLogin(key.c_str(), u.user ? u.user : "", u.pwd ? u.pwd : "");
      c = pending() == 0 ? mxbtrConnectionFind(key.c_str()) : nullptr;
      if (!c) error = pending() ? pending() : static_cast<uint16_t>(BTRERR_BAD_URI);
    }
    *connection = c;
  }
  if (!error && tableName && tableForm && fileForm) {
    std::string head = "btrv://";
    if (u.user && *u.user) head += std::string(u.user) + "@";
    head += std::string(u.host ? u.host : "") + "/" + u.database + "?";
    std::string tail = u.pwd && *u.pwd ? std::string("&pwd=") + u.pwd : std::string();
    *tableForm = head + "table=" + tableName + tail;
    // The file under the name the dictionary row gives it (upper case).
    std::string file = tableName;
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char can hold for letters outside ASCII.
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char ch) { return std::toupper(ch); });
    *fileForm = head + "dbFile=" + file + ".BTR" + tail;
    // The tail can contain the password, so it is overwritten before the string goes out of scope.
    // The two finished forms still contain it; in StructureEnd the END_T destructor overwrites
    // those.
    std::fill(tail.begin(), tail.end(), '\0');
    // The file form must fit a BTR_KEY_BUFFER array with its terminator. The table form needs no
    // test of its own: "table=" is five characters shorter than "dbFile=" plus ".BTR", and the
    // rest is equal.
    if (fileForm->size() >= BTR_KEY_BUFFER) {
      ldrPostError(BTRERR_BAD_URI, masked);
      error = BTRERR_BAD_URI;
    }
  }
  // The password is overwritten while its length can still be read, before the parsed parts are
  // freed.
  if (u.pwd) std::memset(u.pwd, 0, std::strlen(u.pwd));
  mxbtrUriFree(&u);
  return error;
}

void mxbtrOpenCountUp() { ++mxbtrConfig()->openTables; }

// The count stops at zero, but the change is announced even when there was nothing to subtract.
void mxbtrOpenCountDown() {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (config->openTables > 0) --config->openTables;
  mxbtrOpenTablesChanged();
}

// Turns the callback's answer into an error: 0 goes on, 1 posts 4121 for a cancel, and another
// value is posted as the error number itself, so an answer of 5 ends the step with error 5.
uint16_t mxbtrProgress(BTR_CALLBACK_T progress, const char* text, int16_t kind) {
  int16_t answer = mxbtrCallback(progress, text, kind);
  if (answer == 0) return 0;
  const uint16_t error = answer == 1 ? static_cast<uint16_t>(ERR_CANCELLED) : static_cast<uint16_t>(answer);
  ldrPostError(error, nullptr);
  return error;
}

// Sets structureChanged when the stored record would look different. It never clears the flag, so
// a change noted earlier stands. Names are not compared, which is why renaming a field alone needs
// no new data file.
void mxbtrStructureCompare(BTR_TABLE_T* n, const BTR_TABLE_T* o) {
  const BTR_TABLE_DEF_T& a = n->def;
  const BTR_TABLE_DEF_T& b = o->def;
  bool changed = a.fieldCount != b.fieldCount || a.maxDataLength != b.maxDataLength ||
                 a.recordLength != b.recordLength || mxbtrIsVariable(n) != mxbtrIsVariable(o);
  // The field counts are known to be equal once the loop runs, so the same subscript is valid on
  // both sides. Field 0 is not compared.
  for (int32_t i = 1; !changed && i <= a.fieldCount; ++i) {
    const BTR_FIELD_T& f = a.fields[i];
    const BTR_FIELD_T& g = b.fields[i];
    changed = f.btrType != g.btrType || f.length != g.length || f.decimals != g.decimals || f.offset != g.offset;
  }
  if (changed) n->structureChanged = 1;
}

// Decides for each field of the new definition which old field its data comes from;
// ConvertAllRecords skips those without a source. The match goes by dictionary id and not by
// position: if old field 3 has id 17 and the field with id 17 is now field 1, field 1 reads old
// field 3.
void mxbtrFieldSourceMap(BTR_TABLE_T* n, BTR_TABLE_T* o) {
  BTR_TABLE_DEF_T& a = n->def;
  const BTR_TABLE_DEF_T& b = o->def;
  n->hasSource = 0;
  for (int32_t i = 0; i <= a.fieldCount; ++i) {
    BTR_FIELD_T& f = a.fields[i];
    const BTR_FIELD_T* source = nullptr;
    // Field 0 is carried over only when both tables support it; support on one side alone leaves
    // it without a source.
    if (i == 0) {
      if (n->recnumSupport && o->recnumSupport) source = &b.fields[0];
    } else if (f.ddfId != 0) {
      for (int32_t k = 1; k <= b.fieldCount && !source; ++k)
        if (b.fields[k].ddfId == f.ddfId) source = &b.fields[k];
    } else if (f.sourceNumber >= 1 && f.sourceNumber <= b.fieldCount && b.fields[f.sourceNumber].mxType != MXT_OVERLAP) {
      // A field without a dictionary id, such as one just added, can name its source by number. A
      // number outside the old table's range, or one that names an overlap, gives no source.
      source = &b.fields[f.sourceNumber];
    }
    f.source = source;
    f.sourceTable = source ? o : nullptr;
    f.convert = source != nullptr;
    if (source) n->hasSource = 1;
  }
}

// Marks each index whose key differs from the old index at the same position. Segments are
// compared by the offset, length and type of their fields, so an index also counts as changed when
// its field merely moved, say from offset 10 to 14, because a longer field was put before it.
void mxbtrIndexCompare(BTR_TABLE_T* n, const BTR_TABLE_T* o) {
  BTR_TABLE_DEF_T& a = n->def;
  const BTR_TABLE_DEF_T& b = o->def;
  n->indexChanged = 0;
  for (int32_t i = 1; i <= a.indexCount; ++i) {
    BTR_INDEX_T& x = a.indexes[i];
    bool changed = i > b.indexCount;
    if (!changed) {
      const BTR_INDEX_T& y = b.indexes[i];
      changed = x.segmentCount != y.segmentCount || x.keyLength != y.keyLength;
      for (int32_t s = 1; !changed && s <= x.segmentCount; ++s) {
        const BTR_SEGMENT_T& p = x.segments[s];
        const BTR_SEGMENT_T& q = y.segments[s];
        // Field numbers out of range count as a change, and they are tested here, before they
        // serve as subscripts below.
        if (p.keyFlags != q.keyFlags || p.field < 0 || p.field > a.fieldCount || q.field < 0 || q.field > b.fieldCount) {
          changed = true;
          break;
        }
        const BTR_FIELD_T& f = a.fields[p.field];
        const BTR_FIELD_T& g = b.fields[q.field];
        changed = f.offset != g.offset || f.length != g.length || f.btrType != g.btrType;
      }
    }
    // An index without segments that the file never had is no change.
    if (changed && x.segmentCount == 0 && (i > b.indexCount || b.indexes[i].segmentCount == 0)) changed = false;
    x.changed = changed;
    if (changed) n->indexChanged = 1;
  }
  // An index the copy no longer holds at all.
  for (int32_t i = a.indexCount + 1; i <= b.indexCount; ++i)
    if (b.indexes[i].segmentCount > 0) n->indexChanged = 1;
}

// Reads every record of o through its file number and inserts the converted record into n. Both
// files must be open, the file number must be registered to the table to be read, and the sources
// in n's fields must already be set by mxbtrFieldSourceMap or by copyBack. Returns 0, or the error
// that ended the run.
uint16_t ConvertAllRecords(BTR_TABLE_T* n, BTR_TABLE_T* o, BTR_CALLBACK_T progress) {
  const int32_t total = ldrGetAttribute(o->fileNumber, 0, 0, MX_FILE_RECORDS_USED);
  if (pending()) return pending();
  char counts[48];
  std::snprintf(counts, sizeof counts, "%ld,%ld", 0L, static_cast<long>(total));
  if (mxbtrProgress(progress, "Converting data...", BTR_PROGRESS_TITLE) ||
      mxbtrProgress(progress, counts, BTR_PROGRESS_COUNTS))
    return pending();
  // The old record is cleared first, so that the finds for a greater record below start from an
  // empty one.
  btrFileClear(o->fileNumber);
  if (pending() || mxbtrFileCreateRecordbuffer(n) != 0 || mxbtrLongvarListBuild(n) != 0) return pending();
  mxbtrMaxLengthCompute(n);
  long done = 0;
  int32_t failures = 0;
  uint16_t lastFailure = 0;
  for (;;) {
    ldrFind(o->fileNumber, 0, BTR_FIND_GT);
    uint16_t e = pending();
    if (e == BTRERR_END_OF_FILE) {
      dropError();
      break;
    }
    if (e != 0) {
      // A record the find cannot read is passed over; the same failure
      // again and again ends the conversion with it.
      failures = e == lastFailure ? failures + 1 : 1;
      lastFailure = e;
      // The first failure counts as 1, so the nine before were dropped and the tenth in a row with
      // the same error returns while that error is still posted. A record read in between starts
      // the count again.
      if (failures >= FIND_RETRIES) return e;
      dropError();
      continue;
    }
    failures = 0;
    lastFailure = 0;
    // Without this, a field that has no source would keep what the previous record left in the
    // buffer.
    mxbtrRecordClear(n);
    // Field 0 takes part only when the new table supports it, as in the source map.
    for (int32_t i = n->recnumSupport ? 0 : 1; i <= n->def.fieldCount; ++i) {
      BTR_FIELD_T& f = n->def.fields[i];
      if (!f.source) continue;
      if (uint16_t error = mxbtrFieldConvert(o, n, &f)) return error;
    }
    // The length is worked out after the conversion because it depends on the data now in the
    // record.
    int32_t length = DatalenForSave(n);
    if (pending()) return pending();
    uint16_t dataLength = static_cast<uint16_t>(length);
    int16_t status = mxbtrCall(BOP_INSERT, n->positionBlock, n->def.recordBuffer, &dataLength, n->keyBuffer, -1,
                               clientOf(n));
    if (status != 0) {
      mxbtrStatusPost(status, "RecordSave (ConvertAllRecords)", mxbtrTableName(n));
      return pending();
    }
    ++done;
    std::snprintf(counts, sizeof counts, "%ld,%ld", done, static_cast<long>(total));
    if (mxbtrProgress(progress, counts, BTR_PROGRESS_COUNTS)) return pending();
  }
  // The last count shown is total of total, even when unreadable records were passed over and
  // fewer were inserted.
  std::snprintf(counts, sizeof counts, "%ld,%ld", static_cast<long>(total), static_cast<long>(total));
  return mxbtrProgress(progress, counts, BTR_PROGRESS_COUNTS);
}

// ---- Start and abort ------------------------------------------------------------------

extern "C" void btrStructureStart(int32_t* handle, const char*) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return;
  if (!handle) {
    ldrPostError(BTRERR_BAD_ARGUMENT, "StructureStart");
    return;
  }
  BTR_CONFIG_T* config = mxbtrConfig();
  // File mode uses a single connection under the empty key. It must exist before tableForHandle
  // looks it up.
  if (!config->databaseMode && !mxbtrConnectionFind("")) {
    btrLogin("", "", "");
    if (pending()) return;
  }
  if (*handle > 0) {
    BTR_TABLE_T* old = mxbtrTableOf(*handle);
    if (!old) {
      ldrPostError(BTRERR_FILE_NOT_OPEN, "StructureStart");
      return;
    }
    // A table has one copy at a time; a second start would lose the pointer to the first.
    if (old->restructure) {
      ldrPostError(ERR_NUMBER_OPEN, "StructureStart");
      return;
    }
    BTR_TABLE_T* c = copyOf(old);
    if (!c) return;
    c->restructureOf = old;
    old->restructure = c;
    c->underRestructure = old->underRestructure = 1;
    // The copy starts out unchanged. Edits or mxbtrStructureCompare set the flag, and without it
    // no new data file is built on this ground.
    c->structureChanged = 0;
  } else {
    BTR_TABLE_T* t = tableForHandle(*handle);
    if (!t) return;
    // A zero or negative number gets a new table. Registering its record is what lets
    // mxbtrHandleTable find the table again under this handle.
    ldrRegisterFile(*handle, &t->record);
  }
  // Counts a running restructure as one more open table. StructureAbort or a successful
  // StructureEnd takes it off again; a failed end leaves it, as the copy lives on.
  mxbtrOpenCountUp();
}

// Drops the edited definition without applying it. A handle or file with no restructure is passed
// over without an error.
extern "C" void btrStructureAbort(int32_t file) {
  if (!mxbtrIsInitialized()) return;
  if (file < 0) {
    BTR_TABLE_T* t = mxbtrHandleTable(file);
    if (!t) return;
    mxbtrOpenCountDown();
    // The handle is taken out before the table is freed, so that no lookup can return released
    // memory.
    ldrUnregisterFile(file);
    mxbtrTableFree(t);
    return;
  }
  BTR_TABLE_T* old = mxbtrTableOf(file);
  if (!old || !old->restructure) return;
  mxbtrOpenCountDown();
  copyRelease(old);
}

// ---- End ----------------------------------------------------------------------------------

namespace {
// The state of one StructureEnd. The steps set the flags as they get done, and rollback undoes
// just what the flags report, so a new step that changes files or rows needs a flag set at the
// right moment.
struct END_T {
  BTR_TABLE_T* copy = nullptr;
  BTR_TABLE_T* old = nullptr;  // null when creating
  BTR_CALLBACK_T progress = nullptr;
  int32_t handle = 0;
  // Set once the new file exists, and thus the sign that there is a file to delete on failure.
  bool created = false;
  bool copyOpened = false;
  // True while the table's own file is closed for renaming or copying; rollback then opens it
  // again.
  bool oldClosed = false;
  bool oldRenamed = false;     // the old file carries the "BOLD" name
  bool newRenamed = false;     // the new file carries the table's own name
  bool indexesInPlace = false;
  // The highest index position indexesInPlace has started on; rollback goes through 1 up to this
  // one.
  int32_t lastIndex = 0;
  bool ddfWritten = false;
  bool intWritten = false;
  bool byUri = false;          // database mode: files named by address
  bool moved = false;          // the copy's address names another connection
  bool copyBack = false;       // the engine cannot rename by address
  bool oldDeleted = false;     // the copy-back removed the old file
  std::string newLeft;         // the copy-back's "BNEW" file that could not be deleted
  std::string oldPath, newPath, boldPath;  // paths, or data-file addresses
  std::string oldUri, tableForm, fileForm;

  // In database mode these strings are addresses that can contain a password, so their characters
  // are overwritten before the memory is released. newLeft holds only a masked address.
  ~END_T() {
    for (std::string* s : {&oldPath, &newPath, &boldPath, &oldUri, &tableForm, &fileForm})
      std::fill(s->begin(), s->end(), '\0');
  }
};

enum : uint16_t { ERR_RENAME_BY_URI = 21175, ERR_BNEW_NOT_DELETED = 4118 };

// The copy's address (a null one stays null).
uint16_t uriSet(BTR_TABLE_T* t, const std::string& uri) {
  return mxbtrStrReplaceFor(&t->uri, uri.c_str(), "StructureEnd") ? 0 : pending();
}

// One rename in the way of the mode; by address an engine that cannot rename
// answers 21175 at once, without the retries.
uint16_t renameOnce(END_T& e, BTR_TABLE_T* t, const std::string& from, const std::string& to) {
  if (!e.byUri) return mxbtrRenameRetried(t, from.c_str(), to.c_str(), false);
  // A retry count of 3 makes three attempts with two pauses of a second; zero or less still makes
  // one attempt.
  int32_t tries = std::max<int32_t>(mxbtrConfig()->renameRetryCount, 1);
  for (int32_t i = 0;; ++i) {
    if (UriRename(t, from.c_str(), to.c_str()) == 0) return 0;
    // The last error stays posted on return, because renameFiles looks for 21175 to choose the
    // copy-back.
    if (pending() == ERR_RENAME_BY_URI || i + 1 >= tries) return pending();
    dropError();
    sleep(1);
  }
}

uint16_t step(END_T& e, const char* text) { return mxbtrProgress(e.progress, text, BTR_PROGRESS_STEP); }

// Under TEXT_TYPE NOTE text is a ZSTRING (and the last one a NOTE), else a
// long variable: fields that were given another Btrieve type take their own.
uint16_t typesApply(BTR_TABLE_T* t) {
  BTR_CONFIG_T* config = mxbtrConfig();
  BTR_TABLE_DEF_T& d = t->def;
  const bool note = config->textType == BTR_TEXT_NOTE;
  for (int32_t i = 1; i <= d.fieldCount; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    if (f.mxType != MXT_TEXT && f.mxType != MXT_BINARY) continue;
    const int32_t wanted = note ? (f.mxType == MXT_TEXT ? BT_ZSTRING : BT_LSTRING2) : BT_LONGVAR;
    // Fields that already have the wanted type are left alone, as applying it again is not needed
    // and could touch their layout.
    if (f.btrType == wanted || (note && f.btrType == BT_NOTE)) continue;
    if (uint16_t error = mxbtrFieldTypeApply(t, &f)) return error;
  }
  if (note && d.fieldCount > 0) {
    BTR_FIELD_T& last = d.fields[d.fieldCount];
    // Only the type changes here; the length the field got as a ZSTRING stays.
    if (last.mxType == MXT_TEXT && last.btrType == BT_ZSTRING) last.btrType = BT_NOTE;
  }
  return 0;
}

// Refuses tables with nullable or BIT fields once there is something to convert or rebuild. It
// reads the results of the three comparisons and must run after them. With both causes the text
// for CUST is "CUST: -> Nullables exist -> BIT fieldtype used .".
uint16_t nullsRefused(const END_T& e) {
  const BTR_TABLE_T* o = e.old;
  if (!o || (!o->def.trueNull && !o->usesBits)) return 0;
  if (!e.copy->structureChanged && !e.copy->indexChanged && !e.copy->hasSource) return 0;
  std::string text = std::string(mxbtrTableName(o)) + ": ";
  if (o->def.trueNull) text += "-> Nullables exist ";
  if (o->usesBits) text += "-> BIT fieldtype used ";
  text += ".";
  ldrPostError(ERR_RESTRUCTURE_NULLS, text.c_str());
  return ERR_RESTRUCTURE_NULLS;
}

// Builds the new data file, fills it and adds its indexes. It returns 0 without setting created
// when the present file can stay, and endSteps then looks at changes to the indexes alone.
uint16_t createNewFile(END_T& e, bool forced) {
  BTR_TABLE_T* c = e.copy;
  // A new table has no old one and so always passes this test. For an open table it takes a forced
  // build, a changed record or a move to another database.
  if (!forced && e.old && !c->structureChanged && !e.moved) return 0;
  if (e.byUri) {
    // A new table, or one moved to another database, gets a file named after
    // it there; a restructure in place builds a "BNEW" file beside the old.
    if (!e.old || e.moved) {
      e.newPath = e.fileForm;
    } else {
      char made[BTR_KEY_BUFFER];
      if (mxbtrUriMakeTemp(c, made, sizeof made, e.oldPath.c_str(), "BNEW") != 0) return pending();
      e.newPath = made;
      std::memset(made, 0, sizeof made);
    }
    if (uriSet(c, e.newPath) != 0) return pending();
  } else if (e.old) {
    char made[BTR_PATH_SIZE];
    if (mxbtrTempPath(e.oldPath.c_str(), "BNEW", made, sizeof made) != 0) return pending();
    e.newPath = made;
    // From here the copy's path names the "BNEW" file. renameFiles or rollback sets it back to the
    // table's own path.
    if (!mxbtrStrReplaceFor(&c->path, made, "StructureEnd")) return pending();
  }
  if (mxbtrFileCreateAt(c, 0, e.progress, e.byUri ? e.newPath.c_str() : nullptr) != 0) return pending();
  e.created = true;
  // Rollback deletes the file of a new table by this path.
  if (!e.old && !e.byUri) e.newPath = c->path ? c->path : "";
  if (mxbtrFileCreateRecordbuffer(c) != 0 || mxbtrKeyBufferAlloc(c) != 0) return pending();
  c->openMode = BKEY_OPEN_EXCLUSIVE;
  // A positive status comes from the engine and is posted here; for another failure the error
  // already pending is returned, if there is one.
  int16_t status = mxbtrTableReopen(c);
  if (status > 0) mxbtrStatusPost(status, "Open after create", mxbtrTableName(c));
  if (status != 0) return pending() ? pending() : static_cast<uint16_t>(BTRERR_CANT_OPEN);
  e.copyOpened = true;
  if (e.old && ConvertAllRecords(c, e.old, e.progress) != 0) return pending();
  BTR_TABLE_DEF_T& d = c->def;
  // The marks came over with the definition from the old table. Here each index is still to be
  // created, after the records are in.
  for (int32_t i = 0; i <= d.indexCount; ++i) d.indexes[i].exists = 0;
  for (int32_t i = 1; i <= d.indexCount; ++i)
    if (d.indexes[i].segmentCount > 0 && mxbtrIndexCreate(c, i, e.progress) != 0) return pending();
  return 0;
}

// Indexes changed in the file the table has open: dropped from it when the
// old table has them, created again from the copy's definition.
uint16_t indexesInPlace(END_T& e) {
  BTR_TABLE_T* c = e.copy;
  BTR_TABLE_T* o = e.old;
  // Both tables work on one open file. The position block is the engine's state for that open
  // file, and each call may change it, so it is handed to whichever table makes the next call.
  std::memcpy(c->positionBlock, o->positionBlock, sizeof c->positionBlock);
  c->connection = o->connection;
  if (mxbtrKeyBufferAlloc(c) != 0) return pending();
  // Set before the first index is touched, so that a failure halfway is also undone.
  e.indexesInPlace = true;
  // Takes the larger count so that positions held by only one of the two tables are visited too.
  const int32_t last = std::max(c->def.indexCount, o->def.indexCount);
  uint16_t error = 0;
  for (int32_t i = 1; i <= last && !error; ++i) {
    const bool inCopy = i <= c->def.indexCount;
    if (inCopy && !c->def.indexes[i].changed) continue;
    if (!inCopy && (i > o->def.indexCount || o->def.indexes[i].segmentCount == 0)) continue;
    // Noted before the work starts, so rollback covers the index that fails as well.
    e.lastIndex = i;
    if (i <= o->def.indexCount && o->def.indexes[i].exists) {
      std::memcpy(o->positionBlock, c->positionBlock, sizeof o->positionBlock);
      error = mxbtrIndexDrop(o, i, e.progress);
      std::memcpy(c->positionBlock, o->positionBlock, sizeof c->positionBlock);
      if (error) break;
    }
    if (inCopy) {
      // Rollback drops what the copy marks as existing. A mark left over from the old table would
      // make it drop an index that was never created here.
      c->def.indexes[i].exists = 0;
      if (c->def.indexes[i].segmentCount > 0) error = mxbtrIndexCreate(c, i, e.progress);
    }
  }
  // Runs after an error too, since the open table goes on using the file.
  std::memcpy(o->positionBlock, c->positionBlock, sizeof o->positionBlock);
  return error;
}

// Puts the new file in place of the old one: the old file takes a "BOLD" name, the "BNEW" file
// takes the table's own name, and the table is opened again. The old file is kept under its new
// name until the dictionary and .int file are written, so that rollback can rename it back.
// endSteps has closed the new file by then.
uint16_t renameFiles(END_T& e) {
  BTR_TABLE_T* o = e.old;
  if (mxbtrEngineClose(o, "Close before rename") != 0) return pending();
  e.oldClosed = true;
  // A moved table's old file is deleted once the new one is described.
  if (e.moved) return 0;
  char made[BTR_KEY_BUFFER];
  const uint16_t drawn = e.byUri ? static_cast<uint16_t>(mxbtrUriMakeTemp(o, made, sizeof made, e.oldPath.c_str(), "BOLD"))
                                 : mxbtrTempPath(e.oldPath.c_str(), "BOLD", made, sizeof made);
  if (drawn != 0) return pending();
  e.boldPath = made;
  std::memset(made, 0, sizeof made);
  if (renameOnce(e, o, e.oldPath, e.boldPath) != 0) {
    if (!e.byUri || pending() != ERR_RENAME_BY_URI) return pending();
    // The engine cannot rename by address: the records are copied back
    // into the table's own file once the new definition is written.
    dropError();
    e.copyBack = true;
    return 0;
  }
  e.oldRenamed = true;
  if (renameOnce(e, o, e.newPath, e.oldPath) != 0) return pending();
  e.newRenamed = true;
  // The copy is named like the table again, so the dictionary and .int file are not written with
  // the "BNEW" name.
  if (e.byUri ? uriSet(e.copy, e.oldUri) != 0 : !mxbtrStrReplaceFor(&e.copy->path, e.oldPath.c_str(), "StructureEnd"))
    return pending();
  // The open table's own path was never changed, so this opens the new file.
  int16_t status = mxbtrTableReopen(o);
  if (status > 0) mxbtrStatusPost(status, "Open after rename", mxbtrTableName(o));
  if (status != 0) return pending() ? pending() : static_cast<uint16_t>(BTRERR_CANT_OPEN);
  e.oldClosed = false;
  return 0;
}

// The progress of the copy-back, shown without the cancel: once the old file
// is deleted the records must reach the table's own file.
thread_local BTR_CALLBACK_T copyBackProgress = nullptr;
// The callback type has no argument for context, so the program's callback is reached through the
// thread's variable. The answer 0 makes mxbtrProgress go on whatever the program replied.
int16_t copyBackShown(const char* text, int16_t kind) {
  mxbtrCallback(copyBackProgress, text, kind);
  return 0;
}

// The records of the "BNEW" file back into the table's own file, created
// again from the new definition, when the engine cannot rename by address.
uint16_t copyBack(END_T& e) {
  // Three tables take part: o owns the file number, c describes the "BNEW" file with the converted
  // records, and fresh is a copy of c that gets the table's own address. Until the records are
  // back, "BNEW" is their only complete store.
  BTR_TABLE_T* c = e.copy;
  BTR_TABLE_T* o = e.old;
  BTR_TABLE_T* fresh = copyOf(c);
  if (!fresh) return pending();
  // Closes and frees fresh on every way out, early returns included. The close has to come first
  // because it uses the table's position block.
  struct FREE_T {
    BTR_TABLE_T* t;
    ~FREE_T() {
      if (t->fileOpen) {
        uint16_t length = 0;
        mxbtrCall(BOP_CLOSE, t->positionBlock, nullptr, &length, nullptr, 0, clientOf(t));
      }
      mxbtrTableFree(t);
    }
  } freeFresh{fresh};
  fresh->connection = c->connection;
  if (uriSet(fresh, e.oldPath) != 0) return pending();
  if (mxbtrRemoveFile(o, e.oldPath.c_str(), true) != 0) return pending();
  // Tells rollback to keep the "BNEW" file and not to open the table's own file.
  e.oldDeleted = true;
  copyBackProgress = e.progress;
  const BTR_CALLBACK_T shown = e.progress ? &copyBackShown : nullptr;
  if (mxbtrFileCreateAt(fresh, 0, shown, e.oldPath.c_str()) != 0) return pending();
  if (mxbtrFileCreateRecordbuffer(fresh) != 0 || mxbtrKeyBufferAlloc(fresh) != 0) return pending();
  fresh->openMode = c->openMode = BKEY_OPEN_EXCLUSIVE;
  for (BTR_TABLE_T* t : {fresh, c}) {
    const int16_t status = mxbtrTableReopen(t);
    if (status > 0) mxbtrStatusPost(status, "Open after create", mxbtrTableName(t));
    if (status != 0) return pending() ? pending() : static_cast<uint16_t>(BTRERR_CANT_OPEN);
  }
  BTR_TABLE_DEF_T& d = fresh->def;
  fresh->hasSource = 0;
  // fresh was copied from c, so field i simply reads field i; no matching by dictionary id is
  // needed.
  for (int32_t i = 0; i <= d.fieldCount; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    const bool kept = i > 0 || fresh->recnumSupport;
    f.source = kept ? &c->def.fields[i] : nullptr;
    f.sourceTable = kept ? c : nullptr;
    f.convert = kept;
    if (kept) fresh->hasSource = 1;
  }
  // For the time of the copy the file number reads the "BNEW" file.
  const int32_t file = o->fileNumber;
  const uint8_t restructuring = c->def.restructureCopy;
  c->def.restructureCopy = 0;
  // ConvertAllRecords finds records by file number, and c has the same number as o. With c's
  // record registered there, the finds read the "BNEW" file.
  ldrRegisterFile(file, &c->record);
  uint16_t error = ConvertAllRecords(fresh, c, shown);
  // The number and the mark are put back before the error is tested, so a failed conversion does
  // not leave the program's file number on the copy.
  ldrRegisterFile(file, &o->record);
  c->def.restructureCopy = restructuring;
  if (error) return error;
  for (int32_t i = 0; i <= d.indexCount; ++i) d.indexes[i].exists = 0;
  // Goes downward so that deleting index i from c cannot shift the positions still to be visited,
  // and these keep matching those in fresh.
  for (int32_t i = d.indexCount; i >= 1; --i) {
    if (d.indexes[i].segmentCount == 0 || mxbtrIndexCreate(fresh, i, shown) == 0) continue;
    // An index the records do not allow is left out of the definition.
    dropError();
    mxbtrIndexDelete(c, i);
  }
  if (mxbtrEngineClose(fresh, "Close after copyback") != 0 || mxbtrEngineClose(c, "Close after copyback") != 0)
    return pending();
  if (mxbtrRemoveFile(c, e.newPath.c_str(), true) != 0) {
    // The table's own file already holds the records under the new
    // definition: the leftover "BNEW" file is reported once the table is
    // in place, with nothing rolled back.
    char masked[BTR_PATH_SIZE];
    mxbtrUriMask(masked, sizeof masked, e.newPath.c_str());
    dropError();
    e.newLeft = masked;
  }
  e.newPath.clear();
  // The table's own file holds the records again, so it may be opened from now on.
  e.oldDeleted = false;
  if (uriSet(c, e.oldUri) != 0) return pending();
  const int16_t status = mxbtrTableReopen(o);
  if (status > 0) mxbtrStatusPost(status, "Open after copyback", mxbtrTableName(o));
  if (status != 0) return pending() ? pending() : static_cast<uint16_t>(BTRERR_CANT_OPEN);
  e.oldClosed = false;
  return 0;
}

// Runs the steps in the order in which they can be undone: compare, build or change, rename,
// describe, and only then delete the old file. It returns at the first failure with the error
// posted and leaves the undoing to rollback.
uint16_t endSteps(END_T& e, int32_t flags) {
  BTR_TABLE_T* c = e.copy;
  BTR_TABLE_T* o = e.old;
  BTR_CONFIG_T* config = mxbtrConfig();
  // Comes before the comparison, so that a type adjusted here counts as a change of the record.
  if (typesApply(c) != 0) return pending();
  if (o) {
    mxbtrStructureCompare(c, o);
    mxbtrFieldSourceMap(c, o);
    mxbtrIndexCompare(c, o);
    if (nullsRefused(e)) return pending();
  }
  e.byUri = config->databaseMode != 0;
  if (e.byUri) {
    BTR_CONNECTION_T* connection = nullptr;
    if (mxbtrUriConnect(c->uri, "(TRVK)StructureEnd", mxbtrTableName(c), &connection, &e.tableForm, &e.fileForm) != 0)
      return pending();
    c->connection = connection;
    // Connections are kept by host and database, so another pointer means another database. A
    // different user in the address alone does not count as a move.
    e.moved = o && connection != o->connection;
    if (o) {
      e.oldUri = o->uri ? o->uri : "";
      char form[BTR_KEY_BUFFER] = {};
      if (mxbtrTableUriDataForm(o, form, sizeof form) != 0) return pending();
      // In database mode the old file is named by its data-file address; in file mode
      // btrStructureEnd has already set the path.
      e.oldPath = form;
      std::memset(form, 0, sizeof form);
    }
  }
  // The caller can ask for a new file even when nothing changed. The loop below asks for one too:
  // with indexes 1 to 3 in the file, a change to index 2 forces it, while adding an index 4 does
  // not.
  bool forced = (flags & STRUCTURE_NEW_FILE) != 0;
  // The record manager drops only keys added after the file's creation:
  // a changed or removed index the file holds is built in a new file.
  for (int32_t i = 1; o && !forced && c->indexChanged && i <= o->def.indexCount; ++i)
    if (o->def.indexes[i].exists && (i > c->def.indexCount || c->def.indexes[i].changed)) forced = true;
  // Only a restructure that touches data or indexes removes the cache file, and failing to remove
  // it does not stop the work.
  if (o && (forced || c->structureChanged || c->indexChanged || e.moved) && o->cachePath && mxbtrFileExists(o->cachePath) &&
      mxbtrFileRemove(o->cachePath, 0) != 0)
    dropError();
  if (createNewFile(e, forced) != 0) return pending();
  // Reached with work to do only when the present file stays and its index definitions changed.
  if (!e.created && o && c->indexChanged && indexesInPlace(e) != 0) return pending();
  // Created or moved in database mode, the table is named by its table form.
  if (e.copyOpened) {
    if (mxbtrEngineClose(c, "Close after conversion") != 0) return pending();
    e.copyOpened = false;
  }
  if (o && e.created && renameFiles(e) != 0) return pending();
  if (e.byUri && (!o || e.moved) && uriSet(c, e.tableForm) != 0) return pending();
  // The dictionary rows and the .int file, all a rename of a field changes.
  if (step(e, "Updating DDFs") || ddfFileWrite(c) != 0) return pending();
  // A cancel at the progress step above ends before any row is written, so the flag is set only
  // after the write.
  e.ddfWritten = true;
  if (step(e, "Writing intermediate file")) return pending();
  if (e.copyBack) {
    // The .int file names the table's own address, not the "BNEW" file.
    const std::string kept = c->uri ? c->uri : "";
    if (uriSet(c, e.oldUri) != 0) return pending();
    const uint16_t written = mxbtrFileIntWrite(c);
    // The "BNEW" address is put back before the result of the write is tested, because copyBack
    // opens c by it.
    if (uriSet(c, kept) != 0 || written != 0) return pending();
  } else if (mxbtrFileIntWrite(c) != 0) {
    return pending();
  }
  e.intWritten = true;
  // The old data goes only now that the dictionary and .int file are written. If the delete fails,
  // the file stays behind and the restructure still succeeds.
  if (e.oldRenamed && e.newRenamed && mxbtrRemoveFile(o, e.boldPath.c_str(), e.byUri) != 0) dropError();
  if (e.moved) {
    // The table lives in the other database now: its old rows and file go.
    if (ddfFileDelete(o, o->ddfName) != 0) dropError();
    if (mxbtrRemoveFile(o, e.oldPath.c_str(), true) != 0) dropError();
  }
  // Last of all, because it deletes the old file, which rollback cannot bring back.
  if (e.copyBack && copyBack(e) != 0) return pending();
  return 0;
}

// Undoes what the flags in END_T report, in a fixed order: files, indexes, dictionary, .int file,
// and the reopening at the end. Failures of single steps are not acted on, so the later steps
// still get their turn.
void rollback(END_T& e) {
  // The error that caused the rollback is set aside here and put back at the end, so errors raised
  // by the undoing do not replace it for the program.
  ERROR_STACK_T* saved = ldrPushErrorStack();
  if (!saved) return;
  BTR_TABLE_T* c = e.copy;
  BTR_TABLE_T* o = e.old;
  mxbtrCallback(e.progress, "Structure end failed: Starting rollback", BTR_PROGRESS_STEP);
  if (e.created) {
    // After the renames the open table has the new file open. It must be closed before that file
    // can be deleted, and is marked for reopening.
    if (o && o->fileOpen && e.newRenamed) {
      mxbtrEngineClose(o, "Rollback");
      e.oldClosed = true;
    }
    if (c->fileOpen) mxbtrEngineClose(c, "Rollback");
    if (o && e.oldDeleted) {
      // The copy-back removed the old file: the "BNEW" file holds the only
      // copy of the records and is kept.
    } else if (o) {
      mxbtrCallback(e.progress, "Rollback: Delete temporary table", BTR_PROGRESS_STEP);
      // Once newRenamed is set, the new file sits under the table's own name and is deleted there;
      // before that it is still under the "BNEW" name. Either way the own name is free when the
      // old file is renamed back below.
      mxbtrRemoveFile(c, e.newRenamed ? e.oldPath.c_str() : e.newPath.c_str(), e.byUri);
      if (e.byUri) {
        if (!e.moved) mxbtrStrReplace(&c->uri, e.oldUri.c_str());
      } else {
        mxbtrStrReplace(&c->path, e.oldPath.c_str());
      }
    } else {
      mxbtrCallback(e.progress, "Rollback: Delete table", BTR_PROGRESS_STEP);
      mxbtrRemoveFile(c, e.newPath.c_str(), e.byUri);
    }
    if (e.oldRenamed) {
      mxbtrCallback(e.progress, "Rollback: Restore original table", BTR_PROGRESS_STEP);
      if (e.byUri) UriRename(o, e.boldPath.c_str(), e.oldPath.c_str());
      else mxbtrFileRename(e.boldPath.c_str(), e.oldPath.c_str());
    }
  }
  if (e.indexesInPlace && o) {
    mxbtrCallback(e.progress, "Rollback: Revert index changes", BTR_PROGRESS_STEP);
    for (int32_t i = 1; i <= e.lastIndex; ++i) {
      const bool inCopy = i <= c->def.indexCount;
      if (inCopy && !c->def.indexes[i].changed) continue;
      // Drops what was created from the copy, then creates again the old indexes that no longer
      // exist.
      if (inCopy && c->def.indexes[i].exists) {
        std::memcpy(c->positionBlock, o->positionBlock, sizeof c->positionBlock);
        mxbtrIndexDrop(c, i, nullptr);
      }
      if (i <= o->def.indexCount && o->def.indexes[i].segmentCount > 0 && !o->def.indexes[i].exists)
        mxbtrIndexCreate(o, i, nullptr);
    }
  }
  if (e.ddfWritten) {
    mxbtrCallback(e.progress, "Rollback: Restore original DDF information", BTR_PROGRESS_STEP);
    // A table restructured in place gets its old rows written over the new ones.
    if (o && !e.moved) {
      ddfFileWrite(o);
      mxbtrDdfIdsRestore(c);
    } else {
      // The rows of a new or moved table did not exist before, so they are deleted. A moved
      // table's old rows are still there, as endSteps removes them only when no later step can
      // fail.
      ddfFileDelete(c, c->ddfName);
      if (e.moved) mxbtrDdfIdsRestore(c);
    }
  }
  if (e.intWritten) {
    mxbtrCallback(e.progress, "Rollback: Restore original INT file", BTR_PROGRESS_STEP);
    if (o) mxbtrFileIntWrite(o);
    else if (c->intPath) mxbtrFileRemove(c->intPath, 0);
  }
  // Comes last because the table's own file must be back under its name first. With the old file
  // deleted by the copy-back there is nothing to open.
  if (o && !e.oldDeleted && (e.oldClosed || !o->fileOpen)) {
    mxbtrCallback(e.progress, "Rollback: Re-opening original table", BTR_PROGRESS_STEP);
    mxbtrTableReopen(o);
  }
  mxbtrCallback(e.progress, "Structure end failed: Rollback completed", BTR_PROGRESS_STEP);
  ldrRestoreErrorStack(saved);
}
}  // namespace

extern "C" void btrStructureEnd(int32_t file, int32_t flags, const char*, void* progress) {
  if (!mxbtrIsInitialized()) return;
  END_T e;
  e.handle = file;
  e.progress = reinterpret_cast<BTR_CALLBACK_T>(progress);
  // A negative number is a new table and leaves old null, which the steps take as the sign of
  // creating. Any other number must be an open file with a copy.
  if (file < 0) {
    e.copy = mxbtrHandleTable(file);
  } else {
    e.old = mxbtrTableOf(file);
    e.copy = e.old ? e.old->restructure : nullptr;
  }
  if (!e.copy) {
    ldrPostError(e.old || file < 0 ? BTRERR_NO_RESTRUCTURE : BTRERR_FILE_NOT_OPEN, "StructureEnd");
    return;
  }
  if (e.old && !mxbtrConfig()->databaseMode) e.oldPath = e.old->path ? e.old->path : "";
  // After a failure the copy, its link and the open count stay, so the program can change the
  // definition and call again, or abort.
  if (endSteps(e, flags) != 0) {
    rollback(e);
    return;
  }
  mxbtrOpenCountDown();
  if (file < 0) {
    ldrUnregisterFile(file);
    mxbtrTableFree(e.copy);
    return;
  }
  // The copy is reached through the open table, so it is released before that table is closed.
  copyRelease(e.old);
  // The program opens the table again with its new definition.
  ldrClose(file);
  // Posted after everything is in place: the program sees 4118 with the masked address of the
  // leftover file, although the restructure itself is complete.
  if (!e.newLeft.empty()) ldrPostError(ERR_BNEW_NOT_DELETED, e.newLeft.c_str());
}
