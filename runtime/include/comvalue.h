// COM values of the runtime: VARIANT records that own what they carry, the
// runtime's own kinds inside them, and the moves between the value register
// and VARIANTs.
//
// Three VARIANT types carry a record of the runtime instead of an OLE value
// and never cross to a COM object as they are:
//   VT_RUNTIME_REF     any type with VT_BYREF set: a VALUE_REF_T naming a
//                      variable, struct member or array element (owned);
//   VT_RUNTIME_STRUCT  exactly 36: a STRUCT_VALUE_T and its storage (owned);
//   VT_RUNTIME_ARRAY   exactly 0x2000: an ARRAY_VALUE_T whose storage is
//                      shared and counted like any array value.
// An interface (VT_DISPATCH, VT_UNKNOWN) holds one reference, released on
// clear and added on copy; every other type is an OLE value.
//
// Unsupported types post 4381 through errQuiet and leave the register or the
// target as the operation says.
#pragma once
#include <cstdint>

#include "platform/com/bstr.h"
#include "value.h"

enum : uint32_t { COM_PARAM_NOT_FOUND = 0x80020004u };   // an omitted optional argument
enum : uint16_t { VT_RUNTIME_REF = 0x4000, VT_RUNTIME_STRUCT = 36, VT_RUNTIME_ARRAY = 0x2000 };

// ---- Text --------------------------------------------------------------------------------
// A new BSTR of OEM text (`length` bytes); length 0 gives an empty, non-null
// BSTR; null only when the BSTR cannot be allocated.
BSTR comOemToBstr(const char* text, int32_t length);
// The OEM form of the BSTR into `buffer` (`capacity` bytes, NUL included):
// a longer text is cut to capacity - 1 characters. Answers the text length,
// 0 when the conversion fails.
int32_t comBstrToOem(BSTR text, char* buffer, int32_t capacity);

// ---- Records -----------------------------------------------------------------------------
// An empty VARIANT (a null pointer is ignored).
void comVariantInit(VARIANT_T* v);
// Releases what the VARIANT owns, the runtime's own records included, and
// leaves it empty.
void comVariantClear(VARIANT_T* v);
// Clears the destination and makes it a deep copy of the source: a reference
// record and its element path copied whole, a struct assigned, an array
// sharing its storage (a failed copy leaves the destination empty).
void comVariantCopy(VARIANT_T* dst, const VARIANT_T* src);
// Clears the VARIANT and makes it a VT_RUNTIME_REF carrying the record,
// which it owns from then on.
void comVariantSetRef(VARIANT_T* v, VALUE_REF_T* ref);
// The interface pointer of a VT_DISPATCH or VT_UNKNOWN VARIANT (null for any other).
void* comVariantInterface(const VARIANT_T* v);

// ---- Types -------------------------------------------------------------------------------
// The VARIANT type a value of a data type becomes (VT_EMPTY for ROWID and
// the unassigned ids, VT_VARIANT for VARIANT).
uint16_t comVarTypeOfValType(int32_t type);
// The data type for a VARIANT type (SAFEARRAY element types; STRING for any
// type without one).
int32_t comValTypeOfVarType(uint16_t vt);

// ---- The value register and VARIANTs ---------------------------------------------------
// Stores the register, holding a value of `type`, into the VARIANT. A
// VT_RUNTIME_REF target is written through: the variable it names changes,
// the VARIANT does not. VARIANT copies the register's VARIANT slot.
void comValueToVariant(VARIANT_T* v, int32_t type);
// Loads the VARIANT into the register by its own type and answers the data
// type loaded (the caller records it as the register's type).
int32_t comVariantToValue(const VARIANT_T* v);
// Loads the VARIANT converted to `type` (VARIANT: a copy into the register's
// VARIANT slot).
void comVariantToValueAs(const VARIANT_T* v, int32_t type);
// The conversion hook: the register's VARIANT slot converted to `type`.
void comVariantLoadAs(int32_t type);
// Copies the source into the destination, a VT_RUNTIME_REF replaced by the
// value it names.
void comVariantDeref(VARIANT_T* dst, const VARIANT_T* src);
// Replaces a VT_RUNTIME_REF in place by the value it names (null ignored).
void comVariantResolveRef(VARIANT_T* v);

// ---- References --------------------------------------------------------------------------
// Loads what the record names into the register; answers its data type
// (STRING and the empty text when a member or element cannot be bound).
int32_t comLoadReference(const VALUE_REF_T* ref);
// Stores the register, holding a value of `type`, into what the record names.
void comStoreReference(const VALUE_REF_T* ref, int32_t type);
// The halves: a plain variable (data area, system integer or argument cell),
// and a struct member or array element (an array grows to take the index).
int32_t comLoadReferencedVariable(const VALUE_REF_T* ref);
void comStoreReferencedVariable(const VALUE_REF_T* ref, int32_t type);
void comStoreReferencedElement(const VALUE_REF_T* ref, int32_t type);

// ---- Dates -------------------------------------------------------------------------------
// The OLE date of a DATETIME: 0.0 when year, month, day, minute and second
// are all 0, and for a date the calendar refuses.
double comDateOfDatetime(const DATETIME_T* dt);
// Back: 0.0 (and a date outside the calendar) gives all fields 0.
void comDatetimeOfDate(double date, DATETIME_T* dt);

// Makes the value layer reach these operations for VARIANT stores and
// conversions (run at start-up).
void comInstallValueHooks();

// Markloom's single entry, loaded by name on first use (a missing library
// ends the run, exit code 223), called with protection: a fault inside it
// posts error 4380 and answers 0 (see runtime/integration/comm/commxml.h).
int32_t xmlCallProc(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7);
typedef int32_t (*XML_PROC_T)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
// Binds the entry directly (null: load it again by name on the next call).
void xmlSetProc(XML_PROC_T proc);
