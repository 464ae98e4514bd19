// What the built-in driver's attribute files share: the record an attribute
// works on, the range checks of field and index numbers, and the driver's
// own attribute numbers.
#pragma once
#include <cstdint>

#include "builtin.h"
#include "natops.h"

// Attribute numbers the driver answers that have no name in the interface.
enum NAT_ATTRIBUTE : int32_t {
  NAT_ATTR_137 = 137, NAT_ATTR_138 = 138, NAT_ATTR_139 = 139, NAT_ATTR_145 = 145,
  NAT_ATTR_146 = 146,  // the physical name again
};

// The record an attribute reads or changes.
struct NAT_TARGET_T {
  NATIVE_FILE_RECORD_T* record;
  DM_FILE_T* cfile;
  bool structure;  // a structure under change, not an open file
};

// The record of a handle: 72 (with the engine's context naming the
// operation) when there is none; a positive file with the in-structure flag
// means its structure copy (4110 without one). False with an error pending.
bool natReadTarget(int32_t file, int32_t inStructure, const char* operation, NAT_TARGET_T* out);
// Field 0..count (else 77) and index 0..15, not above the last index unless
// `anyIndex` (else 4099). False after the error.
bool natCheckField(const DM_FILE_T* cf, int32_t field);
bool natCheckIndex(const DM_FILE_T* cf, int32_t index, bool anyIndex);
// The highest index 16..1 that has segments, 0 for none.
int32_t natLastIndex(const DM_FILE_T* cf);
// MX_FIELD_LENGTH: digits of numeric and date fields, the capacity of text
// and binary fields, else the bytes.
int32_t natFieldLength(const NAT_FIELD_T& d);
// 4285 when unsupported attributes are reported (database attribute 14).
void natUnsupported(int32_t id);

// Changes on the structure of a handle (the copy of a positive file, the
// record of a negative one; 72 or 4110 without): file, field, index and
// segment ids, the field name (207) and the physical name (120, 146).
void natSetStructureNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value);
void natSetStructureString(int32_t file, int32_t a, int32_t id, const char* text);
// Names field `field` of structure `s` after the checks of a field name:
// 77 for a bad field, 4101 for 16 characters or more, 4097 for a name that
// does not begin with a letter and go on with letters, digits, "_", "#" or
// "@", 4268 when another field (or "Recnum") bears it. `file` chooses the
// character tables.
void natSetFieldName(int32_t file, NATIVE_FILE_RECORD_T* s, int32_t field, const char* name);

// Puts the driver's own attribute operations back into its table and
// empties the row-id slots: the compatibility layer wraps them while the
// database layer runs, and a later start must find the driver's own.
void natOwnSlots(DRIVER_TABLE_T* table);
