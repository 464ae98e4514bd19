// Opening and closing files: the choice of the driver, the identity system
// file, the first record of a system file, and the driver's open count.
#include <cstdio>
#include <cstring>

#include "dbopen_links.h"
#include "dbops_priv.h"
#include "mxerror.h"

namespace {
enum : int32_t {
  OPEN_NAME_MAX = API_NAME_SIZE - 1,  // longest name that can be opened
  OPEN_NAME_BUFFER = 2 * API_NAME_SIZE,
  OPEN_NAME_IN_TEXT = 250,            // name shown in the error texts
};

struct NAME_PARTS_T {
  char prefix[API_NAME_SIZE];  // up to and including the last ":"
  char dir[API_NAME_SIZE];     // up to and including the last "\" or "/"
  char base[API_NAME_SIZE];
  char ext[API_NAME_SIZE];     // after the last ".", without it
};

void copyPart(char* out, const char* from, size_t n) {
  std::memcpy(out, from, n);
  out[n] = 0;
}

void splitName(const char* name, NAME_PARTS_T* p) {
  const char* colon = std::strrchr(name, ':');
  const char* rest = colon ? colon + 1 : name;
  copyPart(p->prefix, name, rest - name);
  const char* sep = nullptr;
  for (const char* c = rest; *c; ++c)
    if (*c == '\\' || *c == '/') sep = c;
  const char* last = sep ? sep + 1 : rest;
  copyPart(p->dir, rest, last - rest);
  const char* dot = std::strrchr(last, '.');
  if (dot) {
    copyPart(p->base, last, dot - last);
    std::strcpy(p->ext, dot + 1);
  } else {
    std::strcpy(p->base, last);
    p->ext[0] = 0;
  }
}

void joinName(const NAME_PARTS_T* p, char* out) {
  std::snprintf(out, OPEN_NAME_BUFFER, "%s%s%s%s%s", p->prefix, p->dir, p->base, p->ext[0] ? "." : "",
                p->ext);
}

void postOpenText(uint16_t number, const char* name, int32_t file) {
  char text[API_CONTEXT_SIZE];
  std::snprintf(text, sizeof text, "%s = %.*s (%d), %s = API.%s", "Table", OPEN_NAME_IN_TEXT, name, file,
                "Source", "Open");
  apiPostError(number, text);
}

// Which name to open and under which number; false for a step that failed
// (with or without an error).
bool chooseTarget(const char* name, int32_t mode, int32_t* file, char* target) {
  bool goodMode = mode == 0 || mode == 1;
  FILELIST_ENTRY_T entry;
  if (*file >= 1 && *file <= API_MAX_FILES && !dboRecord(*file) && goodMode) {
    if (name) {
      if (std::strlen(name) > OPEN_NAME_MAX) return false;
      std::strcpy(target, name);
      return true;
    }
    if (flReadEntry(*file, &entry, false) != 0) return false;
    entry.rootName[FL_ROOT_NAME_MAX] = 0;
    std::strcpy(target, entry.rootName);
    return true;
  }
  if (*file == 0 && name && goodMode) {
    int32_t found = dboFindLogicalName(name, &entry);
    if (found < 1) return false;
    *file = found;
    entry.rootName[FL_ROOT_NAME_MAX] = 0;
    std::strcpy(target, entry.rootName);
    return true;
  }
  apiPostError(DBERR_BAD_ARGUMENT, "");
  return false;
}

// The driver for the split name; the parts become what the driver is given.
// Null with `intFile` unset when a step failed.
DRIVER_TABLE_T* chooseDriver(NAME_PARTS_T* p, bool* intFile) {
  DRIVER_TABLE_T* t = nullptr;
  *intFile = false;
  if (p->prefix[0]) {
    char driver[API_NAME_SIZE];
    copyPart(driver, p->prefix, std::strlen(p->prefix) - 1);
    t = dboGetOrLoadDriver(driver);
    if (t) p->prefix[0] = 0;
    else if (errState.pending) apiClearErrors();  // a drive letter names no driver
  }
  if (!t && p->ext[0] && apiCollateCompare(0, p->ext, "INT", 0) == COMPARE_EQUAL) {
    char full[OPEN_NAME_BUFFER];
    joinName(p, full);
    if (dboIntOpen(full) != 0) return nullptr;
    char keyword[INT_TEXT_SIZE], value[INT_TEXT_SIZE];
    if (dboIntRead(keyword, value) == INT_KW_DRIVER_NAME) t = dboGetOrLoadDriver(value);
    if (!t || std::strlen(dboIntName()) > OPEN_NAME_MAX) {
      dboIntClose();
      apiClearErrors();
      apiPostError(OPS_ERR_DRIVER_NOT_FOUND, "");
      return nullptr;
    }
    std::strcpy(p->base, dboIntName());
    p->prefix[0] = p->dir[0] = p->ext[0] = 0;
    *intFile = true;
    return t;
  }
  if (!t && p->ext[0]) t = dboFindBySuffix(p->ext);
  if (!t) t = drvAt(1);
  return t;
}

// Index that loads the one record of a system file.
int32_t systemFileIndex(int32_t file) {
  if (Get_Attribute(file, 0, 0, MX_FILE_RECNUM_TABLE_TYPE) != 0) return 0;
  int32_t last = Get_Attribute(file, 0, 0, MX_FILE_LAST_INDEX_NUMBER);
  for (int32_t i = 1; i <= last; ++i)
    if (Get_Attribute(file, i, 0, MX_INDEX_NUMBER_SEGMENTS) > 0) return i;
  return 0;
}

// The steps after the driver opened the file; false for a step that failed
// without an error.
bool finishOpen(int32_t file) {
  FILE_RECORD_T* r = dboRecord(file);
  if (!r) return false;
  r->identityFile = Get_Attribute(file, 0, 0, MX_FILE_IDENTITY_SYSTEM_FILE);
  r->identityField = Get_Attribute(file, 0, 0, MX_FILE_IDENTITY_SYSTEM_FIELD);
  int32_t identity = r->identityFile;
  if (identity != 0 && !errState.pending) {
    if (identity == file) {
      dboReportFailedOpen(file, OPS_ERR_IDENTITY_OPEN, true);
    } else if (!dboRecord(identity)) {
      Open(nullptr, 0, &identity);
      if (errState.pending) dboReportFailedOpen(file, OPS_ERR_IDENTITY_OPEN, true);
    }
  }
  if (errState.pending) return true;
  ++r->table->openCount;
  Clear(file);
  if (Get_Attribute(file, 0, 0, MX_FILE_IS_SYSTEM_FILE) == 1) {
    Find(file, systemFileIndex(file), FIND_GT);
    if (errState.pending && apiLastError() == OPS_ERR_NO_RECORD) apiClearErrors();
  } else {
    dboStatusZero(file);
  }
  apiSetFieldCount(file, Get_Attribute(file, 0, 0, MX_FILE_NUMBER_FIELDS));
  return true;
}

bool openSteps(const char* name, int32_t mode, int32_t* file) {
  if (dboInTransaction()) {
    apiPostError(OPS_ERR_IN_TRANSACTION, "");
    return true;
  }
  char target[OPEN_NAME_BUFFER];
  if (!chooseTarget(name, mode, file, target)) return false;
  if (dboRecord(*file)) return true;  // a logical name of a file that is open
  NAME_PARTS_T parts;
  splitName(target, &parts);
  bool intFile;
  DRIVER_TABLE_T* t = chooseDriver(&parts, &intFile);
  if (!t || !t->FileOpen) return false;
  char driverName[OPEN_NAME_BUFFER];
  joinName(&parts, driverName);
  if (intFile) *file = -*file;
  drvOp<DRV_FILE_OPEN_T>(t->FileOpen)(driverName, mode, file);
  if (errState.pending) return true;
  if (*file < 0) *file = -*file;
  return finishOpen(*file);
}
}  // namespace

void Open(const char* name, int32_t mode, int32_t* file) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  if (!file) {
    apiPostError(DBERR_BAD_ARGUMENT, "");
    return;
  }
  int32_t callers = *file;
  bool done = openSteps(name, mode, file);
  if (!done && !errState.pending) postOpenText(OPS_ERR_CANT_OPEN, name ? name : "", *file);
  if (errState.pending) {
    *file = callers;
    return;
  }
  if (dboRecord(*file) && Get_Attribute(*file, 0, 0, MX_FILE_IS_SYSTEM_FILE) == 1 &&
      Get_Attribute(*file, 0, 0, MX_FILE_RECORDS_USED) > 1) {
    char root[API_NAME_SIZE] = "";
    if (!name) Get_Attribute_String(*file, 0, 0, MX_FILE_ROOT_NAME, root, sizeof root);
    postOpenText(OPS_ERR_SYSTEM_FILE_RECORDS, name ? name : root, *file);
  }
}

void Close(int32_t file) {
  if (apiCheckDisabled() != 0) return;
  if (dboInTransaction()) {
    apiPostError(OPS_ERR_IN_TRANSACTION, "");
    return;
  }
  if (file < 1 || file > API_MAX_FILES) {
    apiPostError(DBERR_BAD_FILE_ARGUMENT, nullptr);
    return;
  }
  FILE_RECORD_T* r = dboOpenRecord(file, "Close");
  if (!r) return;
  DRIVER_TABLE_T* t = r->table;
  if (t->FileClose) drvOp<DRV_FILE_CLOSE_T>(t->FileClose)(file, 0);
  // The count follows the record: a driver that frees it despite an error
  // has still closed the file.
  if (!dboRecord(file) && t->openCount > 0) --t->openCount;
}

void apiCloseAllFiles(int mode) {
  if (apiCheckDisabled() != 0) return;
  if (dboInTransaction()) {
    apiPostError(OPS_ERR_IN_TRANSACTION, nullptr);
    return;
  }
  if (mode != 0 && mode != 1) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  for (int32_t i = apiOpenFileCount() - 1; i >= 0; --i) {
    int32_t file = apiOpenFileAt(i);
    FILE_RECORD_T* r = dboRecord(file);
    if (!r) continue;
    DRIVER_TABLE_T* t = r->table;
    if (t->FileClose) drvOp<DRV_FILE_CLOSE_T>(t->FileClose)(file, mode);
    if (!dboRecord(file) && t->openCount > 0) --t->openCount;
  }
}
