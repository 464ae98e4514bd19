// The scripted driver of dbopsfake.h.
#include <cstdio>
#include <cstring>

#include "dbopsfake.h"

// Holds the script and the results of every fake operation. The registry keeps pointers to the
// records inside ops.files, so an entry must be unregistered before it is erased.
OPS_FAKE_T ops;

namespace {
// The text built here is both the log line and the key for a scripted failure: "close 3 0" in
// failOn makes exactly that call fail.
std::string text(const char* op, int32_t a) { return std::string(op) + " " + std::to_string(a); }
std::string text(const char* op, int32_t a, int32_t b) { return text(op, a) + " " + std::to_string(b); }

// Logs the call; posts the error scripted for it. True when it failed.
bool call(const std::string& what) {
  // Logged before the failure is looked up, so a failed call appears in the log too.
  ops.log.push_back(what);
  auto it = ops.failOn.find(what);
  if (it == ops.failOn.end()) return false;
  apiPostError(it->second, ("fake " + what).c_str());
  return true;
}

// Null for a file that is not open. Some operations use the result unchecked, so they need an open
// file.
OPS_FAKE_FILE_T* fileOf(int32_t file) {
  auto it = ops.files.find(file);
  return it == ops.files.end() ? nullptr : &it->second;
}

void fileLock(int32_t file) { call(text("lock", file)); }
void fileUnlock(int32_t file) { call(text("unlock", file)); }
void start() { call("start"); }
void commit() { call("commit"); }
void abortTx() { call("abort"); }

OPS_FAKE_FILE_T& registerFile(int32_t file) {
  // Creates the entry, or reuses the one there and blanks it. The three defaults are then copied
  // from ops, so a test must set them before it opens the file.
  OPS_FAKE_FILE_T& f = ops.files[file];
  f = OPS_FAKE_FILE_T{};
  f.record.table = &opsTable;
  f.lastIndex = ops.lastIndex;
  f.fields = ops.fields;
  f.isSystem = ops.isSystem;
  apiRegisterFile(file, &f.record);
  return f;
}

void fileOpen(char* name, int32_t mode, int32_t* file) {
  // A scripted failure leaves no file registered.
  if (call(std::string("open ") + name + " " + std::to_string(mode) + " " + std::to_string(*file))) return;
  // A negative number opens the file of its magnitude: -5 registers file 5. The caller's variable
  // is left unchanged.
  int32_t n = *file < 0 ? -*file : *file;
  OPS_FAKE_FILE_T& f = registerFile(n);
  f.name = name;
  if (ops.identityOf.count(name)) f.identityFile = ops.identityOf[name];
}

void fileClose(int32_t file, int32_t mode) {
  if (call(text("close", file, mode))) return;
  // Only mode 0 closes the file; other modes are just logged. Unregistering comes first because
  // erasing destroys the record.
  if (mode == 0) {
    apiUnregisterFile(file);
    ops.files.erase(file);
  }
}

void fileClear(int32_t file) {
  if (call(text("clear", file))) return;
  OPS_FAKE_FILE_T* f = fileOf(file);
  f->changed = 0;
  // The next find starts again at record 1. The status is left alone, so a cleared file still
  // reports the one it had.
  f->cursor = 0;
  f->values.clear();
}

void deleteAll(int32_t file) { call(text("zero", file)); }

void recordFind(int32_t file, int32_t index, int32_t mode) {
  if (call(text("find", file, index) + " " + std::to_string(mode))) return;
  OPS_FAKE_FILE_T* f = fileOf(file);
  // A negative count means the records are not counted, and each find succeeds. With a count of 4,
  // four finds move the cursor to 1 through 4 and the fifth posts error 42, leaving cursor and
  // status as they were.
  if (f->recordCount >= 0) {
    if (f->cursor >= f->recordCount) {
      apiPostError(42, nullptr);
      return;
    }
    ++f->cursor;
  }
  f->status = 1;
}

void recordSave(int32_t file) {
  if (call(text("save", file))) return;
  OPS_FAKE_FILE_T* f = fileOf(file);
  f->status = 1;
  // Reached only when the save succeeds; a scripted failure leaves the changed flag set.
  f->changed = 0;
}

void recordDelete(int32_t file) { call(text("delete", file)); }

int32_t fieldGetString(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t) {
  // The result is ignored, so a scripted error is posted and the text is still delivered.
  call(text("get", file, field));
  OPS_FAKE_FILE_T* f = fileOf(file);
  if (f->recordCount < 0) {
    std::strcpy(buffer, "value");
  } else {
    // The text names its origin: record 2, field 1 gives "r2f1". An offset above 0 gives an empty
    // text, which ends a read done in pieces.
    std::string v = offset > 0 ? "" : "r" + std::to_string(f->cursor) + "f" + std::to_string(field);
    std::strcpy(buffer, v.c_str());
  }
  return static_cast<int32_t>(std::strlen(buffer));
}

void putString(int32_t file, int32_t field, const char* value, int32_t, int32_t, int32_t) {
  if (call(text("put", file, field))) return;
  // Only successful writes land here. The text is not stored in the file's values, so a later
  // number read does not see it.
  ops.puts.push_back(std::to_string(file) + "." + std::to_string(field) + "=" + value);
  fileOf(file)->changed = 1;
}

void getBCD(int32_t file, int32_t field, NUMBER_T* value) {
  // On a scripted failure the caller's number stays untouched. Otherwise a field never written
  // reads as 0.
  if (call(text("getbcd", file, field))) return;
  OPS_FAKE_FILE_T* f = fileOf(file);
  *value = f->values.count(field) ? f->values[field] : opsNumber(0);
}

void putBCD(int32_t file, int32_t field, const NUMBER_T* value) {
  // The value is part of the key, as in "putbcd 4 4 0", so a failure can be scripted for one value
  // alone.
  if (call(text("putbcd", file, field) + " " + std::to_string(opsInt(*value)))) return;
  OPS_FAKE_FILE_T* f = fileOf(file);
  f->values[field] = *value;
  f->changed = 1;
}

void fill(int32_t file, int32_t field, int32_t which) { call(text("fill", file, field) + " " + std::to_string(which)); }

int32_t fieldMap(int32_t file, const char* name, int32_t flag) {
  call(text("map", file, flag) + " " + name);
  OPS_FAKE_FILE_T* f = fileOf(file);
  // A file that is unknown or has no names maps any name to field 3, so tests that do not care
  // about names need not list them.
  if (!f || f->names.empty()) return 3;
  for (auto& [n, fieldName] : f->names)
    if (fieldName == name) return n;
  // Once a file has names, a missing one posts an error and gives 0.
  apiPostError(4100, name);
  return 0;
}

// Serves both row id slots. It answers 7 and leaves the buffer untouched, so only the passing on
// of the call can be tested with it.
int32_t rowId(int32_t file, BUFFER_T*) {
  call(text("rowid", file));
  return 7;
}

// Not logged, so attribute reads do not disturb tests that compare the log. An unknown file or id
// answers 0.
int32_t getNumeric(int32_t file, int32_t a, int32_t, int32_t id, int32_t) {
  OPS_FAKE_FILE_T* f = fileOf(file);
  if (!f) return 0;
  switch (id) {
    case MX_FILE_STATUS: return f->status;
    case MX_FILE_MODE: return f->mode;
    case MX_FILE_CHANGED: return f->changed;
    case MX_FILE_LAST_INDEX_NUMBER: return f->lastIndex;
    case MX_FILE_NUMBER_FIELDS: return f->fields;
    case MX_FILE_IS_SYSTEM_FILE: return f->isSystem;
    // A counted file reports its count; an uncounted one reports the number set by the test.
    case MX_FILE_RECORDS_USED: return f->recordCount >= 0 ? f->recordCount : f->recordsUsed;
    case MX_FILE_IDENTITY_SYSTEM_FILE: return f->identityFile;
    case MX_FILE_IDENTITY_SYSTEM_FIELD: return f->identityField;
    case MX_FILE_RECNUM_TABLE_TYPE: return f->recnumType;
    // Here a is the field number, for segments the index number. Testing with count first keeps
    // the lookup from adding an entry.
    case MX_FIELD_TYPE: return f->types.count(a) ? f->types[a] : 0;
    case MX_FIELD_INDEX: return f->fieldIndex.count(a) ? f->fieldIndex[a] : 0;
    case MX_INDEX_NUMBER_SEGMENTS: return f->segments.count(a) ? f->segments[a] : 0;
    case 145: return f->counterKept;
    default: return 0;
  }
}

void attrGetString(int32_t file, int32_t a, int32_t, int32_t id, char* buffer, int32_t size, int32_t) {
  OPS_FAKE_FILE_T* f = fileOf(file);
  const char* answer = "";
  if (f && id == MX_FILE_PHYSICAL_NAME) answer = f->name.c_str();
  if (f && id == MX_FIELD_NAME && f->names.count(a)) answer = f->names[a].c_str();
  // Cuts the answer to the buffer size and always ends it with a zero, given a size above 0.
  std::snprintf(buffer, size, "%s", answer);
}

void setNumeric(int32_t file, int32_t, int32_t, int32_t id, int32_t value, int32_t) {
  OPS_FAKE_FILE_T* f = fileOf(file);
  // Only the status is logged and kept; setting any other attribute does nothing.
  if (f && id == MX_FILE_STATUS) {
    ops.log.push_back(text("status", file, value));
    f->status = value;
  }
}
}  // namespace

// Built before main runs. Slots not filled here stay null, so a test must not reach an operation
// the fake lacks.
DRIVER_TABLE_T opsTable = [] {
  DRIVER_TABLE_T t{};
  std::strcpy(t.name, "OPSFAKE");
  std::strcpy(t.suffix, "OPS");
  t.driverData = &ops;
  // drvSlot brings functions of differing signatures to the slot's general type; slots with an
  // exact type take the function directly.
  t.FileLock = drvSlot(fileLock);
  t.FileUnlock = drvSlot(fileUnlock);
  t.FileOpen = drvSlot(fileOpen);
  t.FileClear = drvSlot(fileClear);
  t.FileClose = drvSlot(fileClose);
  t.FileDeleteAllRecords = drvSlot(deleteAll);
  t.RecordDelete = drvSlot(recordDelete);
  t.RecordSave = drvSlot(recordSave);
  t.RecordFind = drvSlot(recordFind);
  t.FieldGetString = fieldGetString;
  t.FieldPutString = drvSlot(putString);
  t.FieldGetBCD = drvSlot(getBCD);
  t.FieldPutBCD = drvSlot(putBCD);
  t.FieldFill = drvSlot(fill);
  t.FieldMap = drvSlot(fieldMap);
  t.TransactionStart = drvSlot(start);
  t.TransactionCommit = drvSlot(commit);
  t.TransactionAbort = drvSlot(abortTx);
  t.AttributeGetNumeric = getNumeric;
  t.AttributeGetString = attrGetString;
  t.AttributeSetNumeric = setNumeric;
  t.FindByRowID = drvSlot(rowId);
  t.GetRowID = drvSlot(rowId);
  return t;
}();

void OpsTest::reset() {
  txReset();
  apiFreeErrorStack(apiCurrentErrorStack());
  apiClearErrors();
  errClear();
  // Must run before ops is replaced below, which destroys the records the registry points to.
  for (auto& [n, f] : ops.files) apiUnregisterFile(n);
  apiResetFiles();
  apiResetAttributes();
  drvClear();
  ops = OPS_FAKE_T{};
  // The table outlives the tests, so what a test changed in it is put back by hand.
  opsTable.openCount = 0;
  opsTable.driverData = &ops;
  // Comes after drvClear, which would drop the driver again.
  drvAppend(&opsTable, nullptr);
}

OPS_FAKE_FILE_T& OpsTest::openFile(int32_t file) {
  OPS_FAKE_FILE_T& f = registerFile(file);
  f.name = "file" + std::to_string(file);
  // Tells the interface the field count. A file opened through the driver's own open operation
  // does not get this step from the fake.
  apiSetFieldCount(file, f.fields);
  return f;
}

std::vector<std::string> OpsTest::taken() {
  std::vector<std::string> out;
  // Swapping empties the log as it is read, so each call returns only what happened since the one
  // before.
  out.swap(ops.log);
  return out;
}

NUMBER_T opsNumber(int32_t value) {
  NUMBER_T n;
  numFromInt(value, &n);
  return n;
}

int32_t opsInt(const NUMBER_T& n) { return numToInt(&n); }
