// Open's links to the driver list and the file list.
#include <cstdio>
#include <cstring>

#include "dbopen_links.h"
#include "dbops.h"
#include "mxerror.h"

namespace {
enum : uint16_t { INT_ERR_CANT_OPEN = 4271 };
}

DRIVER_TABLE_T* dboGetOrLoadDriver(const char* name) { return drvFindByName(name); }

DRIVER_TABLE_T* dboFindBySuffix(const char* extension) {
  for (int32_t n = 1; n <= drvCount(); ++n) {
    DRIVER_TABLE_T* t = drvAt(n);
    if (t && apiCollateCompare(0, t->suffix, extension, 0) == COMPARE_EQUAL) return t;
  }
  return nullptr;
}

int32_t dboFindLogicalName(const char* name, FILELIST_ENTRY_T* entry) {
  for (int32_t f = 1; f <= API_MAX_FILES; ++f) {
    if (flReadEntry(f, entry, false) != 0) {
      char text[API_CONTEXT_SIZE];
      std::snprintf(text, sizeof text, "%s = %s, %s = API.%s", "Table", name, "Source", "Open");
      apiPostError(OPS_ERR_CANT_OPEN, text);
      return -1;
    }
    entry->logicalName[FL_LOGICAL_NAME_MAX] = 0;
    if (entry->rootName[0] && apiCollateCompare(0, entry->logicalName, name, 0) == COMPARE_EQUAL) return f;
  }
  return -1;
}

int16_t dboIntOpen(const char* name) {
  apiPostError(INT_ERR_CANT_OPEN, name);
  return -1;
}

int16_t dboIntRead(char* keyword, char* value) {
  keyword[0] = value[0] = 0;
  return -1;
}

void dboIntClose() {}

const char* dboIntName() { return ""; }
