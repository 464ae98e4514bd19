// Least forms of what the database interface takes from modules that are
// built elsewhere (the file list and compatibility layer of the database layer). Each keeps the contract of
// dbneeds.h in the simplest working way; the real modules replace them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"

// Weak, so that the owning module's definition wins at link time.
#define VX_LEAST __attribute__((weak))

namespace {
// In-memory file list until the file-list module lands.
struct FILE_LIST_T {
  FILELIST_ENTRY_T entries[API_MAX_FILES + 1];
  char name[FL_NAME_SIZE] = "filelist.cfg";
};
FILE_LIST_T fileList;
}  // namespace

VX_LEAST int16_t flReadEntry(int32_t file, FILELIST_ENTRY_T* entry, bool) {
  if (file < 0 || file > API_MAX_FILES) return -1;
  *entry = fileList.entries[file];
  return 0;
}

VX_LEAST int16_t flWriteEntry(int32_t file, const FILELIST_ENTRY_T* entry) {
  if (file < 0 || file > API_MAX_FILES) return -1;
  fileList.entries[file] = *entry;
  return 0;
}

VX_LEAST const char* flGetName() { return fileList.name; }

VX_LEAST void flSetName(const char* name) {
  if (!name || std::strlen(name) >= FL_NAME_SIZE) return;
  std::strcpy(fileList.name, name);
}

VX_LEAST void compatBindFile(int32_t, const char*) {}
VX_LEAST void compatForgetFile(int32_t) {}
VX_LEAST int32_t compatAttributeGetNumeric(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
VX_LEAST void compatAttributeGetString(int32_t, int32_t, int32_t, int32_t, char* buffer, int32_t size, int32_t) {
  if (buffer && size > 0) buffer[0] = 0;
}
VX_LEAST void compatAttributeSetNumeric(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
VX_LEAST void compatAttributeSetString(int32_t, int32_t, int32_t, int32_t, const char*, int32_t) {}
