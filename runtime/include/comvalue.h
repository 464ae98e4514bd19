// COM values of the runtime: VARIANT records that own what they carry. An
// interface (VT_DISPATCH, VT_UNKNOWN) holds one reference, released on clear
// and added on copy; a by-reference VARIANT of the runtime (vt exactly
// VARIANT_BYREF) owns its VALUE_REF_T record, freed on clear and deep-copied
// on copy. These are the value layer's VARIANT hooks.
#pragma once
#include <cstdint>

#include "value.h"

enum : uint32_t { COM_PARAM_NOT_FOUND = 0x80020004u };   // an omitted optional argument

// An empty VARIANT (a null pointer is ignored).
void comVariantInit(VARIANT_T* v);
// Releases what the VARIANT owns and leaves it empty.
void comVariantClear(VARIANT_T* v);
// Clears the destination and makes it a copy of the source that owns its own
// reference or record (a failed record copy leaves the destination empty).
void comVariantCopy(VARIANT_T* dst, const VARIANT_T* src);
// Clears the VARIANT and makes it a by-reference VARIANT carrying the record,
// which it owns from then on.
void comVariantSetRef(VARIANT_T* v, VALUE_REF_T* ref);
// The interface pointer of a VT_DISPATCH or VT_UNKNOWN VARIANT (null for any other).
void* comVariantInterface(const VARIANT_T* v);

// Markloom's single entry, loaded by name on first use; 0 when it is missing.
int32_t xmlCallProc(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7);
typedef int32_t (*XML_PROC_T)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
// Binds the entry directly (null: load it again by name on the next call).
void xmlSetProc(XML_PROC_T proc);
