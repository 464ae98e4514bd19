// Attribute routing: database ids are answered here, a few file ids from
// the interface's own tables and the file list, driver ids by the driver of
// that number, and every other id by the file's driver.
#include <cstdio>
#include <cstring>

#include "attrpriv.h"
#include "dbapi.h"
#include "mxerror.h"

namespace {
// Four entry points, get and set for numbers and for texts, sort a request by its id and pass it
// to whoever can answer. Each tests the id ranges in turn and leaves at the first match, so the
// order of the tests decides who answers. What remains goes to a file's driver through routedFile,
// which turns the handle into a file number and a restructure flag. Driver functions are optional:
// when the pointer is null, a get yields 0 or leaves the text empty and a set does nothing.
const char* const OP_GET = "Get_Attribute";
const char* const OP_SET = "Set_Attribute";

// There is no lower bound, so negative ids count as database ids too and end in the unsupported
// case there.
bool isDatabaseId(int32_t id) { return id <= MX_DATABASE_LAST; }
bool isDriverId(int32_t id) { return id >= MX_DRIVER_FIRST && id <= MX_DRIVER_LAST; }
bool isFileNumber(int32_t n) { return n >= 1 && n <= API_MAX_FILES; }
bool isFileListName(int32_t id) {
  return id == MX_FILE_LOGICAL_NAME || id == MX_FILE_ROOT_NAME || id == MX_FILE_DISPLAY_NAME;
}

void badFileArgument() { apiPostError(DBERR_BAD_FILE_ARGUMENT, nullptr); }

// The driver of number n for driver ids; 4504 with its context when none.
DRIVER_TABLE_T* numberedDriver(int32_t number) {
  DRIVER_TABLE_T* t = drvAt(number);
  if (!t) {
    char text[API_CONTEXT_SIZE];
    std::snprintf(text, sizeof text, "%s = %d, %s = API.AttributeSetNumeric", "Drivernumber", number,
                  "Source");
    apiPostError(DBERR_BAD_DRIVER_NUMBER, text);
  }
  return t;
}

// The file's record for driver-answered ids, with the resolved number and
// the restructure flag; 72 with the operation's context when none.
FILE_RECORD_T* routedFile(int32_t handle, const char* operation, int32_t* number, int32_t* flag) {
  *number = apiResolveHandle(handle, flag);
  FILE_RECORD_T* r = apiGetFileRecord(*number);
  if (!r || !r->table) {
    char context[API_CONTEXT_SIZE];
    apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, operation, handle));
    return nullptr;
  }
  return r;
}

// Tests the ranges in order: plain file numbers, then -1 down to -API_MAX_FILES for new files,
// then values under the restructure base. Base minus 7 is a restructure of file 7 and counts only
// while file 7 is open.
int32_t handleType(int32_t handle) {
  if (isFileNumber(handle)) return apiGetFileRecord(handle) ? HANDLE_OPEN_FILE : HANDLE_CLOSED_FILE;
  if (handle <= -1 && handle >= -API_MAX_FILES) return apiGetFileRecord(handle) ? HANDLE_RESTRUCTURE_NEW : HANDLE_NONE;
  if (handle < API_RESTRUCTURE_BASE) {
    int32_t file = API_RESTRUCTURE_BASE - handle;
    if (isFileNumber(file) && apiGetFileRecord(file)) return HANDLE_RESTRUCTURE_OPEN;
  }
  return HANDLE_NONE;
}

// Pass 0 to start and then each result in turn. With files 3 and 9 open the answers are 3, 9 and
// 0. API_MAX_FILES itself is a valid argument and gives 0 without an error.
int32_t nextOpened(int32_t after) {
  if (after < 0 || after > API_MAX_FILES) {
    badFileArgument();
    return 0;
  }
  for (int32_t f = after + 1; f <= API_MAX_FILES; ++f)
    if (apiGetFileRecord(f)) return f;
  return 0;
}

// First file number above `after` whose file-list entry is used (or empty).
int32_t nextListEntry(int32_t after, bool used) {
  // Both the last number and the one after it end the walk quietly; values beyond them are
  // reported.
  if (after == API_MAX_FILES || after == API_MAX_FILES + 1) return 0;
  if (after < 0 || after > API_MAX_FILES) {
    badFileArgument();
    return 0;
  }
  // Remembers whether an error was already waiting, so that clearing a read error below cannot
  // wipe out an earlier one.
  bool wasPending = errState.pending != 0;
  FILELIST_ENTRY_T entry;
  for (int32_t f = after + 1; f <= API_MAX_FILES; ++f) {
    if (flReadEntry(f, &entry, false) != 0) {
      // The list that cannot be opened stays reported; other read errors do not.
      if (!wasPending && errState.pending && errState.number != DBERR_FILELIST_OPEN) apiClearErrors();
      return 0;
    }
    // An entry counts as used when its root name is not empty, so one loop serves both searches.
    if ((entry.rootName[0] != 0) == used) return f;
  }
  return 0;
}

// The limit is the longest text without its terminator; the field itself holds limit + 1 bytes.
// Callers pass one of the three ids isFileListName accepts, so the default case means the display
// name.
char* fileListField(FILELIST_ENTRY_T* e, int32_t id, int32_t* limit) {
  switch (id) {
    case MX_FILE_LOGICAL_NAME: *limit = FL_LOGICAL_NAME_MAX; return e->logicalName;
    case MX_FILE_ROOT_NAME: *limit = FL_ROOT_NAME_MAX; return e->rootName;
    default: *limit = FL_DISPLAY_NAME_MAX; return e->displayName;
  }
}

void getFileListName(int32_t file, int32_t id, char* buffer, int32_t size) {
  if (!isFileNumber(file)) return badFileArgument();
  bool wasPending = errState.pending != 0;
  FILELIST_ENTRY_T entry;
  if (flReadEntry(file, &entry, false) != 0 || entry.rootName[0] == 0) {
    // An unreadable or unused entry answers the empty text without error.
    if (!wasPending && errState.pending) apiClearErrors();
    return;
  }
  int32_t limit;
  char* name = fileListField(&entry, id, &limit);
  // Forces an end at the field's last byte, so a stored name that fills the field cannot run on.
  name[limit] = 0;
  attrPutText(buffer, size, name);
}

void setFileListName(int32_t file, int32_t id, const char* text) {
  if (!isFileNumber(file)) return badFileArgument();
  FILELIST_ENTRY_T entry;
  // The whole entry is read first because it is written back whole; the two names not being set
  // keep their values.
  if (flReadEntry(file, &entry, true) != 0) {
    apiPostError(DBERR_TEXT_TOO_LONG, nullptr);
    return;
  }
  int32_t limit;
  char* name = fileListField(&entry, id, &limit);
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(limit)) {
    apiPostError(DBERR_TEXT_TOO_LONG, nullptr);
    return;
  }
  // Clears the field with its terminator byte, so nothing of a longer old name remains behind a
  // shorter new one.
  std::memset(name, 0, limit + 1);
  std::memcpy(name, text, n);
  if (flWriteEntry(file, &entry) != 0) apiPostError(DBERR_FILELIST_WRITE, nullptr);
}
}  // namespace

int32_t Get_Attribute(int32_t file, int32_t a, int32_t b, int32_t id) {
  // Comes before the disabled test, so database ids, MX_API_DISABLED among them, can still be read
  // while the interface is off.
  if (isDatabaseId(id)) return attrDatabaseGet(file, id);
  if (apiCheckDisabled() != 0) return 0;
  switch (id) {
    // The cases from here on use the handle unresolved. A restructure handle is therefore refused
    // for the touched and opened ids, though routedFile would accept it.
    case MX_FILE_TOUCHED:
      if (!isFileNumber(file)) return badFileArgument(), 0;
      return apiGetTouched(file);
    case MX_FILE_OPENED:
      if (!isFileNumber(file)) return badFileArgument(), 0;
      return apiGetFileRecord(file) ? 1 : 0;
    case MX_FILE_NEXT_OPENED: return nextOpened(file);
    case MX_FILE_NEXT_USED: return nextListEntry(file, true);
    case MX_FILE_NEXT_EMPTY: return nextListEntry(file, false);
    case MX_FILE_HANDLE_TYPE: return handleType(file);
    // Here the file argument is a position in the open list counted from 0; a position outside the
    // list gives 0.
    case MX_FILE_OPEN_LIST_ENTRY: return apiOpenFileAt(file);
    default: break;
  }
  if (isDriverId(id)) {
    DRIVER_TABLE_T* t = numberedDriver(file);
    if (!t || !t->AttributeGetNumeric) return 0;
    // For driver ids the file argument is a driver number. The compat function is handed that
    // number; other drivers get 0, as no file is involved.
    int32_t target = t->AttributeGetNumeric == compatAttributeGetNumeric ? file : 0;
    return t->AttributeGetNumeric(target, a, b, id, 0);
  }
  int32_t number, flag;
  FILE_RECORD_T* r = routedFile(file, OP_GET, &number, &flag);
  if (!r || !r->table->AttributeGetNumeric) return 0;
  return r->table->AttributeGetNumeric(number, a, b, id, flag);
}

void Set_Attribute(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value) {
  // The two disabling ids pass even while the interface is off; otherwise it could not be switched
  // on again through this call.
  if (id != MX_API_DISABLED && id != MX_API_DISABLED_ERROR && apiCheckDisabled() != 0) return;
  if (isDatabaseId(id)) return attrDatabaseSet(id, value);
  if (isDriverId(id)) {
    DRIVER_TABLE_T* t = numberedDriver(file);
    if (!t || !t->AttributeSetNumeric) return;
    int32_t target = t->AttributeSetNumeric == compatAttributeSetNumeric ? file : 0;
    t->AttributeSetNumeric(target, a, b, id, value, 0);
    return;
  }
  int32_t number, flag;
  FILE_RECORD_T* r = routedFile(file, OP_SET, &number, &flag);
  if (!r) return;
  // Reached only after routedFile has found the file, so setting the touched state needs an open
  // file, while reading it does not. Negative handles skip this block and go to the driver.
  if (id == MX_FILE_TOUCHED && isFileNumber(file)) {
    if (value < TOUCHED_NO || value > TOUCHED_TWICE) {
      apiPostError(DBERR_BAD_VALUE, nullptr);
      return;
    }
    apiSetTouched(file, static_cast<uint8_t>(value));
    return;
  }
  if (r->table->AttributeSetNumeric) r->table->AttributeSetNumeric(number, a, b, id, value, flag);
}

void Get_Attribute_String(int32_t file, int32_t a, int32_t b, int32_t id, char* buffer, int32_t size) {
  if (!buffer) return;
  // Empties the text first, so every later exit without an answer leaves a valid empty string.
  if (size > 0) buffer[0] = 0;
  if (apiCheckDisabled() != 0) return;
  if (isDatabaseId(id)) return attrDatabaseGetString(file, a, id, buffer, size);
  // Field 0 has a fixed name, answered without looking at the file, so it works even for one that
  // is not open.
  if (id == MX_FIELD_NAME && a == 0) return attrPutText(buffer, size, "Recnum");
  if (isFileListName(id)) return getFileListName(file, id, buffer, size);
  if (isDriverId(id)) {
    DRIVER_TABLE_T* t = numberedDriver(file);
    if (!t || !t->AttributeGetString) return;
    int32_t target = t->AttributeGetString == compatAttributeGetString ? file : 0;
    t->AttributeGetString(target, a, b, id, buffer, size, 0);
    return;
  }
  int32_t number, flag;
  FILE_RECORD_T* r = routedFile(file, OP_GET, &number, &flag);
  if (r && r->table->AttributeGetString) r->table->AttributeGetString(number, a, b, id, buffer, size, flag);
}

void Set_Attribute_String(int32_t file, int32_t a, int32_t b, int32_t id, const char* text) {
  if (apiCheckDisabled() != 0) return;
  // A null text is treated as empty, since setFileListName measures it with strlen.
  if (!text) text = "";
  if (isDatabaseId(id)) return attrDatabaseSetString(id, text);
  if (isFileListName(id)) return setFileListName(file, id, text);
  if (isDriverId(id)) {
    DRIVER_TABLE_T* t = numberedDriver(file);
    if (!t || !t->AttributeSetString) return;
    int32_t target = t->AttributeSetString == compatAttributeSetString ? file : 0;
    t->AttributeSetString(target, a, b, id, text, 0);
    return;
  }
  int32_t number, flag;
  FILE_RECORD_T* r = routedFile(file, OP_SET, &number, &flag);
  if (r && r->table->AttributeSetString) r->table->AttributeSetString(number, a, b, id, text, flag);
}
