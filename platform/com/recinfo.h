// Record information without type libraries. A component describes each of
// its record types once (its type library's LIBID and version, the record's
// GUID, name and size, and its fields) in the process-wide record registry;
// GetRecordInfoFromGuids answers an IRecordInfo over that description, the
// same object for every caller, each with a reference of its own.
//
// Field types: the scalars (VT_I1 .. VT_UI8, VT_BOOL, VT_R4, VT_R8, VT_CY,
// VT_DATE, VT_INT, VT_UINT, VT_ERROR, VT_DECIMAL), VT_BSTR, VT_VARIANT,
// VT_UNKNOWN, VT_DISPATCH, VT_RECORD (a record of the same library held in
// place) and VT_ARRAY | any of these (a SAFEARRAY pointer; for records the
// element type names its GUID). Records own their texts, arrays, VARIANTs,
// interface references and nested records: init zeroes, clear frees and
// zeroes, copy duplicates field by field.
#pragma once
#include "platform/com/variant.h"

struct RECORD_FIELD_T {
  const char* name;
  VARTYPE vt;
  uint32_t offset;
  const GUID* record;  // the record type of VT_RECORD and VT_ARRAY | VT_RECORD fields, else null
};

struct RECORD_DESC_T {
  GUID libid;
  uint16_t major, minor;
  GUID guid;
  const char* name;
  uint32_t size;
  const RECORD_FIELD_T* fields;
  uint32_t fieldCount;
};

// Registers a record type (the description is copied). S_OK, also for a
// second registration of the same description; E_INVALIDARG for a
// description that is malformed: no name or size, a field without a name
// or with one given twice, a field type not listed above, a field reaching
// past the size, a record type not registered before in the same library,
// or a GUID registered already with another description.
HRESULT platRecordRegister(const RECORD_DESC_T& desc);

// Whether a field may have type vt (the types listed above) and, for all
// but VT_RECORD (the nested record's size), the bytes it takes in the record.
bool platRecordFieldType(VARTYPE vt, uint32_t* size);

// The record information of `guid` in the library registered as
// (libid, major, minor or a later minor); the locale is not used.
// TYPE_E_LIBNOTREGISTERED when no record of that library version is
// registered, TYPE_E_ELEMENTNOTFOUND when the library has no such record.
HRESULT GetRecordInfoFromGuids(REFGUID libid, ULONG major, ULONG minor, LCID lcid, REFGUID guid,
                               IRecordInfo** info);

// The record information registered under d.guid, whatever library
// registered it, when its name, size and fields are d's (nested records
// by GUID): TYPE_E_ELEMENTNOTFOUND when the GUID is not registered,
// E_INVALIDARG when it is registered with another layout.
HRESULT platRecordOfLayout(const RECORD_DESC_T& d, IRecordInfo** info);

// References to the record information of a library held outside the
// registry now: a server library that registered records stays loaded
// while others hold them.
uint32_t platRecordInfoInUse(REFGUID libid);
