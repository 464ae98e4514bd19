// Compatibility layer for drivers written before driver-level attributes and
// row ids: wrapped attribute operations that answer MX_DRIVER_CONFORMANCE
// and MX_FILE_RECNUM_TABLE_TYPE themselves and turn the old refusal of a
// driver-level attribute (72) into 4285, and row ids over record numbers.
#include <cstdio>
#include <cstring>

#include "compat_priv.h"
#include "drvmgr.h"
#include "mxerror.h"
#include "mxheap.h"

namespace {
const char BUILTIN_NAME[] = "MORVEX";
const char BUILTIN_SHOWN[] = "Embedded";
const char UNKNOWN_SHOWN[] = "UNKOWN";

struct COMPAT_ENTRY_T {
  char name[COMPAT_NAME_SIZE];
  DRV_ATTR_GET_NUM_T getNumeric;
  DRV_ATTR_GET_STR_T getString;
  DRV_ATTR_SET_NUM_T setNumeric;
  DRV_ATTR_SET_STR_T setString;
};

// Per-file entry indexes are stored plus one: 0 means no entry.
struct COMPAT_STATE_T {
  COMPAT_ENTRY_T* entries;
  int32_t count;
  int16_t fileEntry[API_MAX_FILES + 1];
  int16_t newFileEntry[API_MAX_FILES + 1];
};
COMPAT_STATE_T compat;

int32_t entryByName(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < compat.count; ++i)
    if (apiCollateCompare(0, compat.entries[i].name, name, 1) == COMPARE_EQUAL) return i;
  return -1;
}

int16_t* fileSlot(int32_t handle) {
  if (handle >= 1 && handle <= API_MAX_FILES) return &compat.fileEntry[handle];
  if (handle <= -1 && handle >= -API_MAX_FILES) return &compat.newFileEntry[-handle];
  if (handle < API_RESTRUCTURE_BASE) {
    int32_t file = API_RESTRUCTURE_BASE - handle;
    if (file <= API_MAX_FILES) return &compat.fileEntry[file];
  }
  return nullptr;
}

bool isDriverLevel(int32_t id) { return id >= MX_DRIVER_FIRST && id <= MX_DRIVER_LAST; }

// The entry for a call, and the file argument the driver's operation gets.
COMPAT_ENTRY_T* chooseEntry(int32_t file, int32_t id, int32_t* target) {
  *target = file;
  int32_t index = -1;
  if (isDriverLevel(id)) {
    *target = 0;
    DRIVER_TABLE_T* t = drvAt(file);
    if (t) index = entryByName(t->name);
  } else if (int16_t* slot = fileSlot(file)) {
    index = *slot - 1;
  }
  return index >= 0 && index < compat.count ? &compat.entries[index] : nullptr;
}

const char* shownName(const COMPAT_ENTRY_T* e) {
  if (!e) return UNKNOWN_SHOWN;
  return std::strcmp(e->name, BUILTIN_NAME) == 0 ? BUILTIN_SHOWN : e->name;
}

bool reportUnsupported() { return Get_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES) == 1; }

// After the driver's operation: an old driver refuses driver-level ids with
// 72; that becomes no error, or 4285 when unsupported ids are reported.
void translateRefusal(int32_t id, const COMPAT_ENTRY_T* e, const char* wrapper) {
  if (id < MX_DRIVER_FIRST || id >= MX_DRIVER_LAST) return;
  if (!errState.pending || errState.number != DBERR_FILE_NOT_OPEN) return;
  apiClearErrors();
  if (!reportUnsupported()) return;
  char text[API_ERROR_TEXT_SIZE];
  std::snprintf(text, sizeof text,
                "Database and Driver level attributes not supported by this version of the %s database "
                "driver. %s = %s",
                shownName(e), "Source", wrapper);
  apiPostError(DBERR_UNSUPPORTED_ATTRIBUTE, text);
}

void physicalName(int32_t file, char* out, int32_t size) {
  Get_Attribute_String(file, 0, 0, MX_FILE_PHYSICAL_NAME, out, size);
}

// A failed row-id find leaves its error pending over an empty record buffer.
int32_t failFind(int32_t file) {
  uint16_t number = 0;
  char text[API_ERROR_TEXT_SIZE] = "";
  apiPopError(&number, text);
  if (number != 0) apiClearErrors();
  compatLinkClear(file);
  if (number != 0) apiPostError(number, text);
  return -1;
}
}  // namespace

void compatInstall(const char* driverName, DRIVER_TABLE_T* table) {
  // A table that holds the wrappers already would have them call themselves.
  if (!driverName || !table || table->AttributeGetNumeric == compatAttributeGetNumeric) return;
  void* grown = mx_resize(compat.entries, (compat.count + 1) * sizeof(COMPAT_ENTRY_T));
  if (!grown) return;
  compat.entries = static_cast<COMPAT_ENTRY_T*>(grown);
  COMPAT_ENTRY_T& e = compat.entries[compat.count++];
  std::snprintf(e.name, sizeof e.name, "%s", driverName);
  e.getNumeric = table->AttributeGetNumeric;
  e.getString = table->AttributeGetString;
  e.setNumeric = table->AttributeSetNumeric;
  e.setString = table->AttributeSetString;
  if (errState.pending) return;
  table->AttributeGetNumeric = compatAttributeGetNumeric;
  table->AttributeGetString = compatAttributeGetString;
  table->AttributeSetNumeric = compatAttributeSetNumeric;
  table->AttributeSetString = compatAttributeSetString;
  table->FindByRowID = reinterpret_cast<DRV_OP_T>(&compatFindByRowID);
  table->GetRowID = reinterpret_cast<DRV_OP_T>(&compatGetRowID);
}

bool compatKnowsDriver(const char* driverName) { return entryByName(driverName) >= 0; }

void compatRemoveDriver(const char* driverName) {
  int32_t index = entryByName(driverName);
  if (index < 0) return;
  for (int32_t i = index + 1; i < compat.count; ++i) compat.entries[i - 1] = compat.entries[i];
  --compat.count;
  // Files of the removed entry lose it; those of later entries follow them down.
  int16_t removed = static_cast<int16_t>(index + 1);
  int16_t* tables[] = {compat.fileEntry, compat.newFileEntry};
  for (int16_t* table : tables)
    for (int32_t f = 0; f <= API_MAX_FILES; ++f) {
      if (table[f] == removed)
        table[f] = 0;
      else if (table[f] > removed)
        --table[f];
    }
  if (compat.count == 0) mx_free(&compat.entries);
}

void compatReset() {
  mx_free(&compat.entries);
  compat = COMPAT_STATE_T{};
}

void compatBindFile(int32_t file, const char* driverName) {
  if (int16_t* slot = fileSlot(file)) *slot = static_cast<int16_t>(entryByName(driverName) + 1);
}

void compatForgetFile(int32_t file) {
  if (int16_t* slot = fileSlot(file)) *slot = 0;
}

int32_t compatAttributeGetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t flag) {
  if (id == MX_DRIVER_CONFORMANCE) return 0;
  if (id == MX_FILE_RECNUM_TABLE_TYPE) return 1;
  int32_t target;
  COMPAT_ENTRY_T* e = chooseEntry(file, id, &target);
  if (!e || !e->getNumeric) return 0;
  int32_t answer = e->getNumeric(target, a, b, id, flag);
  translateRefusal(id, e, "COMPAT.AttributeGetNumeric");
  return answer;
}

void compatAttributeGetString(int32_t file, int32_t a, int32_t b, int32_t id, char* buffer,
                              int32_t size, int32_t flag) {
  int32_t target;
  COMPAT_ENTRY_T* e = chooseEntry(file, id, &target);
  if (!e || !e->getString) return;
  e->getString(target, a, b, id, buffer, size, flag);
  translateRefusal(id, e, "COMPAT.AttributeGetString");
}

void compatAttributeSetNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value,
                               int32_t flag) {
  int32_t target;
  COMPAT_ENTRY_T* e = chooseEntry(file, id, &target);
  if (id == MX_DRIVER_CONFORMANCE || id == MX_FILE_RECNUM_TABLE_TYPE) {
    if (!reportUnsupported()) return;
    char text[API_ERROR_TEXT_SIZE];
    if (id == MX_DRIVER_CONFORMANCE) {
      std::snprintf(text, sizeof text, "%s = %s, %s = %s (%d), %s = COMPAT.AttributeSetNumeric",
                    "Attribute", "MX_DRIVER_CONFORMANCE", "Driver", shownName(e), file, "Source");
    } else {
      char name[API_NAME_SIZE];
      physicalName(file, name, sizeof name);
      std::snprintf(text, sizeof text, "%s = %s (%d), %s = %s, %s = COMPAT.AttributeSetNumeric",
                    "Table", name, file, "Attribute", "MX_FILE_RECNUM_TABLE_TYPE", "Source");
    }
    apiPostError(DBERR_UNSUPPORTED_ATTRIBUTE, text);
    return;
  }
  if (!e || !e->setNumeric) return;
  e->setNumeric(target, a, b, id, value, flag);
  translateRefusal(id, e, "COMPAT.AttributeSetNumeric");
}

void compatAttributeSetString(int32_t file, int32_t a, int32_t b, int32_t id, const char* text,
                              int32_t flag) {
  int32_t target;
  COMPAT_ENTRY_T* e = chooseEntry(file, id, &target);
  if (!e || !e->setString) return;
  e->setString(target, a, b, id, text, flag);
  translateRefusal(id, e, "COMPAT.AttributeSetString");
}

int32_t compatFindByRowID(int32_t file, BUFFER_T* rowId) {
  if (!rowId || apiBufIsEmpty(rowId) || rowId->length != COMPAT_ROW_ID_SIZE) {
    char name[API_NAME_SIZE];
    physicalName(file, name, sizeof name);
    char text[API_ERROR_TEXT_SIZE];
    if (!rowId || apiBufIsEmpty(rowId)) {
      std::snprintf(text, sizeof text, "%s = %s (%d), Rowid = NULL, %s = COMPAT.FindByRowID", "Table",
                    name, file, "Source");
      apiPostError(COMPAT_ERR_NO_ROW_ID, text);
    } else {
      std::snprintf(text, sizeof text, "%s = %s (%d), Rowid size = %d, %s = COMPAT.FindByRowID", "Table",
                    name, file, static_cast<int>(rowId->length), "Source");
      apiPostError(COMPAT_ERR_ROW_ID_SIZE, text);
    }
    return failFind(file);
  }
  uint32_t record;
  std::memcpy(&record, rowId->bytes, sizeof record);
  NUMBER_T number;
  apiLongToNumber(static_cast<int32_t>(record), &number);
  compatLinkSetFieldBCD(file, 0, &number);
  compatLinkFind(file, 0, 2);
  if (!errState.pending && Get_Attribute(file, 0, 0, MX_FILE_STATUS) != 0) return 0;
  return failFind(file);
}

int32_t compatGetRowID(int32_t file, BUFFER_T* rowId) {
  if (!rowId) return -1;
  if (Get_Attribute(file, 0, 0, MX_FILE_STATUS) == 0) {
    apiBufFree(rowId);
    return 0;
  }
  NUMBER_T number;
  compatLinkGetFieldBCD(file, 0, &number);
  int32_t record = apiNumberToLong(&number);
  if (errState.pending || apiBufResize(rowId, COMPAT_ROW_ID_SIZE) < COMPAT_ROW_ID_SIZE) return -1;
  std::memcpy(rowId->bytes, &record, sizeof record);
  return 0;
}
