// The COM boundary: real OLE VARIANTs for the calls and events of COM
// objects. Inside the runtime a struct, an array or a variable reference in
// a VARIANT stays a runtime record (comvalue.h); here they become what a COM
// object understands:
//   struct     -> VT_RECORD, its record type found by the struct's name in the
//                 type library of the object called (or firing the event);
//   array      -> a SAFEARRAY, one bound per dimension in the runtime's order,
//                 lower bounds 0, elements with the last index running fastest;
//   reference  -> VT_BYREF into storage the caller keeps.
// Going the other way a record becomes the program's struct type of the
// record's name, and a SAFEARRAY an array of its dimensions.
//
// The IDispatch context is the object whose type library names the record
// types; it may be null when no record is involved.
//
// Failures: error 4399 with the lookup texts below when a record type is not
// found (that argument or member is left empty, the rest goes on); 4381 for
// an interface request whose value holds no interface; unsupported VARIANT
// types are skipped without an error.
#pragma once
#include <cstdint>

#include "comvalue.h"
#include "platform/com/safearray.h"
#include "platform/com/typeinfo.h"
#include "platform/com/variant.h"

enum : int32_t { COM_ERR_LOOKUP = 4399 };
// The texts of 4399 (%s: the struct or record type's name).
extern const char COM_TEXT_NOT_IN_LIBRARY[];   // "... not found in type library."
extern const char COM_TEXT_NOT_IN_PROGRAM[];   // "... not found in program."

// ---- Arguments -------------------------------------------------------------------------
// The value register, holding a value of `type`, as an OLE VARIANT of the
// requested type. Answers the address of the value inside the VARIANT (the
// BSTR or interface pointer's address, the record data, the SAFEARRAY
// pointer's address, the VARIANT itself for VT_VARIANT and VT_DECIMAL), or
// null when nothing was stored. With VT_ARRAY the VARIANT's type follows the
// array's element type.
void* comValueToComVariant(VARIANT* v, uint16_t vt, int32_t type, IDispatch* context);
// Argument n of the current send (message `message`) fetched as the runtime
// type the declared VARIANT type asks for, then comValueToComVariant. A
// declared type without a runtime counterpart leaves the VARIANT untouched
// and answers null.
void* comArgToComVariant(VARIANT* v, uint16_t vt, int32_t message, int32_t n, IDispatch* context);
// Makes v a by-reference VARIANT of type vt; the data pointer is set for
// the types a pointer can serve (not for VT_ERROR, 15, VT_I8, VT_UI8 and up).
void comVariantSetDataPtr(VARIANT* v, uint16_t vt, void* data);

// ---- Event arguments --------------------------------------------------------------------
// Loads an OLE VARIANT (by value or by reference) into the value register
// and sets the register's type: 1 loaded, 0 not (unsupported type, a null
// reference or SAFEARRAY, a record without its information).
int32_t comPushVariantArg(const VARIANT* v);
// Writes the register, holding a value of `type`, through a by-reference
// VARIANT into the caller's storage; what it replaces is freed.
void comStoreVariantArg(VARIANT* v, int32_t type, IDispatch* context);

// ---- Records ----------------------------------------------------------------------------
// A VT_RECORD VARIANT holding a new record filled from the struct (the
// VARIANT unchanged after 4399).
void comStructToRecord(VARIANT* v, const STRUCT_VALUE_T* s, IDispatch* context);
// Every member of the struct put into the record's field of its name.
void comFillRecord(const STRUCT_VALUE_T* s, VARIANT* record, IDispatch* context);
// The record's fields copied into the struct's members of the same names;
// members without a field stay as they are.
void comRecordToStruct(STRUCT_VALUE_T* s, const VARIANT* record);
// The struct gets the program's struct type of the record's name (4399
// when there is none), then comRecordToStruct.
void comRecordToNewStruct(STRUCT_VALUE_T* s, const VARIANT* record);
// The type library holding the object's type description (a reference the
// caller releases), null when it has none.
ITypeLib* comTypeLibOfObject(IDispatch* object);
// The record type `name` of the library (a reference), null when the name
// is missing or names no record.
ITypeInfo* comFindRecordType(ITypeLib* lib, BSTR name);
bool comIsRecordType(ITypeInfo* info);

// ---- SAFEARRAYs -------------------------------------------------------------------------
// A SAFEARRAY VARIANT made from the array (nothing after 4399).
void comArrayToSafeArray(VARIANT* v, const ARRAY_VALUE_T* a, IDispatch* context);
// Copies the array's elements into the SAFEARRAY of the VARIANT.
void comFillSafeArray(VARIANT* v, const ARRAY_VALUE_T* a, IDispatch* context);
// The SAFEARRAY of a VARIANT (by value or by reference) into the array; an
// array without a type gets one from the SAFEARRAY, a dynamic one is sized
// to its first dimension.
void comSafeArrayToArray(ARRAY_VALUE_T* a, const VARIANT* v);
// Copies as many elements as both hold from the SAFEARRAY into the array.
void comFillArrayFromSafeArray(ARRAY_VALUE_T* a, const VARIANT* v);
// The element types copied as raw bytes when an array has one dimension.
bool comIsPlainElementType(int32_t type);
// Advances an index vector (one entry per dimension, the first dimension
// first) by one element, the last index fastest; an entry past its upper
// bound returns to its lower bound and carries into the one before.
void comNextSafeArrayIndex(int32_t* index, SAFEARRAY* sa);
