// Loading, binding and unloading of driver libraries, and the lookups of
// the driver list.
#include <cstdio>
#include <cstring>

#include "drvmgr.h"
#include "drvmgr_priv.h"
#include "mxerror.h"
#include "mxheap.h"

namespace {
// Loads driver libraries, fills their operation tables and keeps them in the driver list until
// they are unloaded. drvLoad goes from name to library to table, binds the exports, wraps older
// drivers in a compatibility copy and appends the result last, so a driver that fails on the way
// is never listed. Unload_Driver reverses this: log out, deinitialise, free the library, drop the
// copy, remove the entry. The finders compare names through apiCollateCompare and walk the list by
// number from 1.
const char EXPORT_FUNC_TABLE[] = "mxDLLGetFuncTable";

// The order must match the table's slots from Deinitialize on, because binding goes by position
// alone.
const char* const OPERATION_NAMES[DRV_BOUND_OPERATIONS] = {
    "Deinitialize", "FileLock", "FileUnlock", "FileReread", "FileOpen", "FileClear", "FileClose",
    "FileDeleteAllRecords", "FileDelete", "FileSort", "RecordDelete", "RecordSave", "RecordFind",
    "FieldGetString", "FieldPutString", "FieldGetBCD", "FieldPutBCD", "FieldFill", "FieldMap",
    "FieldCreate", "FieldDelete", "IndexCreate", "IndexDelete", "TransactionStart",
    "TransactionCommit", "TransactionAbort", "StructureStart", "StructureEnd", "StructureAbort",
    "StructureCopy", "AttributeGetNumeric", "AttributeGetString", "AttributeSetNumeric",
    "AttributeSetString", "Login", "Logout", "Driver", "GetServerName",
};

struct DRIVER_MANAGER_T {
  DRIVER_TABLE_T* builtin;
};
DRIVER_MANAGER_T manager;

DRV_OP_T* operationSlots(DRIVER_TABLE_T* table) { return &table->Deinitialize; }

// The driver name without a ".dll" ending, as the list knows it.
void listName(const char* name, char* out) {
  // Leaves room for the four characters of the ending, which are then cut: for "abc.dll" n is 7
  // and out[3] becomes the end. A name that is only the ending stays whole.
  std::snprintf(out, API_DRIVER_NAME_SIZE + 4 + 1, "%s", name);
  size_t n = std::strlen(out);
  if (n > 4 && apiCollateCompare(0, out + n - 4, ".DLL", 0) == COMPARE_EQUAL) out[n - 4] = 0;
}

void refuse(const char* name, void* library) {
  apiPostError(DRVERR_CANT_LOAD, name);
  if (library) sysLibraryFree(library);
}

// Binds operations 0..37 to the library's exports named prefix + operation.
bool bindOperations(void* library, DRIVER_TABLE_T* table, const char* prefix) {
  DRV_OP_T* slots = operationSlots(table);
  for (int32_t i = 0; i < DRV_BOUND_OPERATIONS; ++i) {
    char exportName[DRV_PREFIX_SIZE + 32];
    std::snprintf(exportName, sizeof exportName, "%s%s", prefix, OPERATION_NAMES[i]);
    void* address = nullptr;
    // One missing export is enough to turn the driver down.
    if (sysLibraryProc(library, exportName, &address) != 0) return false;
    slots[i] = reinterpret_cast<DRV_OP_T>(address);
  }
  return true;
}

// The driver's MX_DRIVER_CONFORMANCE, asked with unsupported attributes not
// reported; the old drivers' refusal (72) counts as 0.
int32_t conformanceOf(DRIVER_TABLE_T* table) {
  int32_t report = Get_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES);
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 0);
  int32_t conformance = table->AttributeGetNumeric(0, 0, 0, MX_DRIVER_CONFORMANCE, 0);
  if (errState.pending && errState.number == DBERR_FILE_NOT_OPEN) {
    apiClearErrors();
    conformance = 0;
  }
  // A setting of 0 needs no restoring, since that is what was set above.
  if (report != 0) Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, report);
  return conformance;
}

// The runtime's copy of an old driver's table, with the compatibility layer.
DRIVER_TABLE_T* compatibleCopy(DRIVER_TABLE_T* table) {
  DRIVER_TABLE_T* copy = nullptr;
  if (!mx_newzero(&copy, sizeof(DRIVER_TABLE_T))) return nullptr;
  // Bytes beyond DRV_COPIED_BYTES stay zero from the allocation until compatInstall has its turn.
  std::memcpy(copy, table, DRV_COPIED_BYTES);
  compatInstall(copy->name, copy);
  return copy;
}

// The name lives inside the copy, so the compatibility layer must be told before the memory is
// freed.
void dropCopy(DRIVER_TABLE_T** copy) {
  compatRemoveDriver((*copy)->name);
  mx_free(copy);
}
}  // namespace

const char* drvOperationName(int32_t slot) {
  return slot >= 0 && slot < DRV_BOUND_OPERATIONS ? OPERATION_NAMES[slot] : nullptr;
}

DRIVER_TABLE_T* drvLoad(const char* name) {
  if (apiCheckDisabled() != 0) return nullptr;
  if (!name || !*name) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return nullptr;
  }
  char plain[API_DRIVER_NAME_SIZE + 8];
  listName(name, plain);
  if (DRIVER_TABLE_T* listed = drvFindByName(plain)) return listed;

  void* library = nullptr;
  // The loader gets the name as the caller wrote it; the form without the ending serves only for
  // the list lookup.
  uint16_t type = static_cast<uint16_t>(sysDriverLibraryLoad(name, &library, apiLoaderGlobals(), 1));
  if (type == 0) {
    // Not a module of this runtime: no driver, no error.
    if (library) sysLibraryFree(library);
    return nullptr;
  }
  if (type != DRV_MODULE_DATABASE) {
    refuse(name, library);
    return nullptr;
  }
  void* address = nullptr;
  if (sysLibraryProc(library, EXPORT_FUNC_TABLE, &address) != 0) {
    refuse(name, library);
    return nullptr;
  }
  DRIVER_TABLE_T* table = nullptr;
  char prefix[DRV_PREFIX_SIZE] = {};
  reinterpret_cast<DLL_GET_FUNC_TABLE_T>(address)(&table, prefix);
  // The library filled this buffer, so its end is forced before the prefix is used as a string.
  // The table's name and suffix get the same treatment below.
  prefix[DRV_PREFIX_SIZE - 1] = 0;
  if (!table || !bindOperations(library, table, prefix) || errState.pending) {
    refuse(name, library);
    return nullptr;
  }
  table->name[API_DRIVER_NAME_SIZE - 1] = 0;
  table->suffix[API_DRIVER_SUFFIX_SIZE - 1] = 0;
  // The same library under another spelling of its name is listed already.
  if (DRIVER_TABLE_T* listed = drvFindByName(table->name)) {
    sysLibraryFree(library);
    return listed;
  }

  DRIVER_TABLE_T* copy = nullptr;
  // From here on table may be the runtime's own copy, which has to be dropped if the driver cannot
  // be listed.
  if (conformanceOf(table) < DRV_CONFORMANCE_CURRENT) {
    copy = compatibleCopy(table);
    if (!copy) {
      refuse(name, library);
      return nullptr;
    }
    table = copy;
  }
  if (errState.pending || drvAppend(table, library) == 0) {
    if (copy) dropCopy(&copy);
    refuse(name, library);
    return nullptr;
  }
  return table;
}

void Load_Driver(const char* name) { drvLoad(name); }

void Unload_Driver(const char* name) {
  if (apiCheckDisabled() != 0 || !name) return;
  char plain[API_DRIVER_NAME_SIZE + 8];
  listName(name, plain);
  void* library = nullptr;
  int32_t position = drvFindModule(plain, &library);
  // The built-in driver has no library and is left alone here.
  if (position == 0 || !library) return;
  DRIVER_TABLE_T* table = drvAt(position);
  // The table may live in the library: keep its name before freeing it.
  char listedName[API_DRIVER_NAME_SIZE];
  std::memcpy(listedName, table->name, sizeof listedName);
  if (table->Logout) reinterpret_cast<DRV_LOGOUT_T>(table->Logout)("");
  if (table->Deinitialize) reinterpret_cast<DRV_DEINITIALIZE_T>(table->Deinitialize)();
  // If the library cannot be freed, the driver keeps its place in the list.
  if (sysLibraryFree(library) != 0) return;
  // After the free, table may only be used when it is a compatibility copy, which is the runtime's
  // own memory; the saved name decides that without touching the table.
  if (compatKnowsDriver(listedName)) dropCopy(&table);
  drvRemove(position);
}

void drvUnloadAll() {
  // Runs from the end because unloading shifts later entries down; the numbers still to be visited
  // stay valid.
  for (int32_t n = drvCount(); n >= 1; --n) {
    DRIVER_TABLE_T* table = drvAt(n);
    if (!table) continue;
    if (drvLibraryAt(n)) {
      char name[API_DRIVER_NAME_SIZE];
      // The name is copied since the table it sits in can vanish during the call.
      std::memcpy(name, table->name, sizeof name);
      Unload_Driver(name);  // logs out and deinitialises once
    } else if (table->Deinitialize) {
      reinterpret_cast<DRV_DEINITIALIZE_T>(table->Deinitialize)();
    }
  }
  DRIVER_TABLE_T* first = drvAt(1);
  if (first && !drvLibraryAt(1)) compatRemoveDriver(first->name);
  drvClear();
}

DRIVER_TABLE_T* drvFindBySuffix(const char* suffix) {
  if (!suffix || !*suffix) return nullptr;
  for (int32_t n = 1; n <= drvCount(); ++n) {
    DRIVER_TABLE_T* t = drvAt(n);
    // Drivers without a suffix are passed over.
    if (t->suffix[0] && apiCollateCompare(0, t->suffix, suffix, 0) == COMPARE_EQUAL) return t;
  }
  return nullptr;
}

DRIVER_TABLE_T* drvGetOrLoad(const char* name) {
  if (!name || !*name) return nullptr;
  char plain[API_DRIVER_NAME_SIZE + 8];
  listName(name, plain);
  // A listed driver is returned before drvLoad makes its apiCheckDisabled test.
  if (DRIVER_TABLE_T* listed = drvFindByName(plain)) return listed;
  return drvLoad(name);
}

// Walks the list with the caller's counter: start it at 1 and call until null comes back. The
// counter moves only when it was in range.
DRIVER_TABLE_T* drvNext(int32_t* position) {
  if (!position || *position < 1 || *position > drvCount()) return nullptr;
  return drvAt((*position)++);
}

// Returns the driver's number, or 0 if it is not listed. A null library together with a nonzero
// number means the built-in driver.
int32_t drvFindModule(const char* name, void** library) {
  if (library) *library = nullptr;
  if (!name) return 0;
  for (int32_t n = 1; n <= drvCount(); ++n) {
    if (apiCollateCompare(0, drvAt(n)->name, name, 0) != COMPARE_EQUAL) continue;
    if (library) *library = drvLibraryAt(n);
    return n;
  }
  return 0;
}

void drvSetBuiltinTable(DRIVER_TABLE_T* table) { manager.builtin = table; }

// A table set through drvSetBuiltinTable takes precedence over the linked one.
DRIVER_TABLE_T* drvBuiltinTable() { return manager.builtin ? manager.builtin : drvLinkBuiltinTable(); }
