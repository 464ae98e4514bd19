// The driver list: operation tables of the drivers the runtime can use, in
// list order (the built-in driver first), numbered from 1.
#include "dbapi.h"
#include "mxheap.h"

namespace {
// Keeps the drivers in one growing array and finds them by number or by name. Numbers are
// positions plus one, so 0 is free to mean none or failure. The list stores the table and library
// pointers but neither frees nor unloads what they point to.
struct DRIVER_ENTRY_T {
  DRIVER_TABLE_T* table;
  void* library;  // null for the built-in driver
};
struct DRIVER_LIST_T {
  DRIVER_ENTRY_T* entries;
  int32_t count;
};
DRIVER_LIST_T drivers;
}  // namespace

int32_t drvCount() { return drivers.count; }

DRIVER_TABLE_T* drvAt(int32_t number) {
  if (number < 1 || number > drivers.count) return nullptr;
  return drivers.entries[number - 1].table;
}

DRIVER_TABLE_T* drvFindByName(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < drivers.count; ++i)
    if (apiCollateCompare(0, drivers.entries[i].table->name, name, 0) == COMPARE_EQUAL)
      return drivers.entries[i].table;
  return nullptr;
}

// Returns the new driver's number, or 0 when the table is null or memory runs out.
int32_t drvAppend(DRIVER_TABLE_T* table, void* library) {
  if (!table) return 0;
  void* grown = mx_resize(drivers.entries, (drivers.count + 1) * sizeof(DRIVER_ENTRY_T));
  if (!grown) return 0;
  drivers.entries = static_cast<DRIVER_ENTRY_T*>(grown);
  drivers.entries[drivers.count] = {table, library};
  return ++drivers.count;
}

void drvRemove(int32_t number) {
  if (number < 1 || number > drivers.count) return;
  // Closes the gap, so each later driver's number drops by one.
  for (int32_t i = number; i < drivers.count; ++i) drivers.entries[i - 1] = drivers.entries[i];
  --drivers.count;
}

void drvClear() {
  mx_free(&drivers.entries);
  drivers.count = 0;
}

void* drvLibraryAt(int32_t number) {
  if (number < 1 || number > drivers.count) return nullptr;
  return drivers.entries[number - 1].library;
}
