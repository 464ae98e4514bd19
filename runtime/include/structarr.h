// Struct and array values: their descriptors in the data area, the value
// records STRUCT_VALUE_T and ARRAY_VALUE_T with shared, reference-counted
// storage (copied before a change), assignment and its compatibility rules,
// the element accessor that walks member numbers and indices, and the binding
// of struct and array variables of the data area and the argument stack.
//
// Ownership: a value with a reference count owns its storage together with
// its sharers; the last one released frees the elements, the storage, the
// count and (arrays) the descriptor copy. A value without a count never
// shares: assignment to or from it copies. The records an accessor makes for
// inline storage are never released; that storage goes with its container.
//
// Descriptors are read with byte copies (they lie unaligned in the data area).
// Struct descriptor: u32 name offset, u32 storage size, u32 member count,
// u32 unused, then 16-byte member records (u8 type + 3 unused, u32 descriptor
// reference, u32 storage offset, u32 unused). Array descriptor: u32 element
// type, u32 element descriptor reference, u32 next-level descriptor pointer
// (runtime copies of arrays of arrays; 0 in the data area), u32 dimension
// count, then u32 per dimension (0: dynamic).
#pragma once
#include <cstdint>

#include "value.h"

enum : uint32_t {
  DESC_NONE = 0xFFFFFFFFu,        // descriptor reference meaning "none"
  SDT_HEADER_SIZE = 16,
  SDT_MEMBER_SIZE = 16,
  ARR_HEADER_SIZE = 16,
  ARR_MAX_DIMS = 64,              // more dimensions than this is a malformed image
  DESC_MAX_DEPTH = 32,            // deepest nesting of struct descriptors
  ARR_TYPE_NAME_SIZE = 448,       // longest array type text in error texts
  SDT_NAMES_LIMIT = 950,          // two struct names this long give the short text
};

enum : int32_t {
  VAL_ERR_INDEX = 4509,           // negative index, beyond a fixed dimension or an array's end
};

// Byte offsets in an array descriptor.
enum : uint32_t { ARR_ELEM_TYPE = 0, ARR_ELEM_DESC = 4, ARR_NEXT = 8, ARR_DIM_COUNT = 12 };

// The cursor of one member-or-element access.
struct ELEMENT_ACCESSOR_T {
  int32_t type;                   // type of what `record` designates
  void* record;                   // STRUCT_VALUE_T / ARRAY_VALUE_T, or a plain element's storage
  union {                         // record made for a struct met inline or a fixed array member
    STRUCT_VALUE_T structValue;
    ARRAY_VALUE_T arrayValue;
  } embedded;
  int32_t indexedDims;            // dimensions indexed at the current array level
  int32_t linearIndex;            // linear element index reached at that level
  int32_t pending;                // member numbers and indices still to apply
  const ELEMENT_ITEM_T* next;     // the next of them
};

// ---- Descriptors --------------------------------------------------------------
// Address of the data-area byte at 1-based offset k; null for 0, DESC_NONE or
// an offset outside the data area.
uint8_t* valDescAt(uint32_t offset);
// A struct (array) descriptor whose records lie wholly inside the data area;
// null after posting the bad-image error otherwise.
const uint8_t* sdtDescAt(uint32_t offset);
const uint8_t* arrDescAt(uint32_t offset);
uint32_t descWord(const void* desc, uint32_t byteOffset);
// Storage size of a member or element of the type (0 for struct, whose size is
// its descriptor's, and for id 23 and unknown ids).
uint32_t valTypeSize(int32_t type);
// Storage size of a member of `type` described by data-area reference `ref`:
// struct: the descriptor's size; array: arrDataSize; others valTypeSize.
uint32_t valDescSize(int32_t type, uint32_t ref);

uint32_t sdtSize(const void* desc);
uint32_t sdtMemberCount(const void* desc);
// Type, descriptor reference and storage offset of member m (from 0).
int32_t sdtMemberType(const void* desc, uint32_t m);
uint32_t sdtMemberRef(const void* desc, uint32_t m);
uint32_t sdtMemberOffset(const void* desc, uint32_t m);
// The struct's name text ("" when none or malformed).
const char* sdtName(const void* desc);
// Struct descriptor offset of the struct type `name`, 0 when the program has none.
uint32_t sdtFindByName(const char* name);

int32_t arrElemType(const void* desc);
uint32_t arrElemRef(const void* desc);
uint32_t arrDimCount(const void* desc);
uint32_t arrDim(const void* desc, uint32_t d);
void* arrNextDesc(const void* desc);
uint32_t arrElemSize(const void* desc);
bool arrIsDynamic(const void* desc);
// 4 for a dynamic array, else element size times all dimension sizes.
uint32_t arrDataSize(const void* desc);
uint32_t arrTotalDims(const void* desc);
// Innermost level of a chain (the descriptor itself when not a chain).
const void* arrInnermost(const void* desc);
// Heap copy of a descriptor and its chain; null when memory runs out.
void* arrCopyDesc(const void* desc);
void arrFreeDesc(void* desc);
// Size of dimension d (> 0: declared); otherwise the first dimension's size,
// for a dynamic array computed from the used size.
int32_t arrDimSize(const ARRAY_VALUE_T* value, int32_t d);
// Type text of an array ("INTEGER[3]", "struct A[]"), at most 448 characters.
void arrTypeName(const void* desc, char* text, uint32_t size);

// ---- Owned parts of members and elements -------------------------------------
// Releases what the storage of one struct member owns (texts, variants, row
// ids, inline structs, fixed and dynamic array members); `ref` is its
// data-area descriptor reference. The storage is left zero.
void elemRelease(int32_t type, uint32_t ref, uint8_t* p);
// Member copy by type from `src` (null: clears the member).
void elemCopy(int32_t type, uint32_t ref, uint8_t* dst, const uint8_t* src);
// Releases the owned parts of `count` consecutive elements of an array.
void arrReleaseElements(const void* desc, uint8_t* data, uint32_t count);
// Copies `count` elements by type (texts duplicated, structs and arrays assigned).
void arrCopyElementRange(const void* desc, uint8_t* dst, const uint8_t* src, uint32_t count);
// True when the storage of an array member is a pointer to a heap array
// (a dynamic dimension anywhere).
bool arrNeedsHeap(const void* desc);
// Heap copy of a data-area descriptor (its next-level word taken as 0).
void* arrCopyDataDesc(const void* desc);
// Text block of a STRING member or element: u32 length, characters, NUL.
char* elemTextPtr(const uint8_t* p);
void elemSetTextPtr(uint8_t* p, char* block);
// Writes a text into a STRING element, reusing its block when the length is equal.
bool elemStoreText(uint8_t* p, const char* text, uint32_t length);

// ---- Struct values ----------------------------------------------------------------
// Releases the value; with a descriptor creates zero-filled storage of its
// size and a count of 1.
void sdtSetDescriptor(STRUCT_VALUE_T* value, const void* desc);
// Assignment (sharing or member-wise copy); error 4381 with its text when
// the types differ, the destination then unchanged.
void sdtAssign(STRUCT_VALUE_T* dst, const STRUCT_VALUE_T* src);
// Member-wise copy of src (null: clears) into dst's storage; false after 4381.
bool sdtCopyMembers(STRUCT_VALUE_T* dst, const STRUCT_VALUE_T* src);
void sdtSwapValues(STRUCT_VALUE_T* a, STRUCT_VALUE_T* b);
// Gives a value whose storage is shared by others a private deep copy.
bool sdtUnshare(STRUCT_VALUE_T* value);
// Posts 4381 with "Incompatible data types - cannot convert '%s' to '%s'".
void sdtPostIncompatible(const void* srcDesc, const void* dstDesc);

// ---- Array values ------------------------------------------------------------------
// Releases the value; with a heap descriptor copy takes ownership of it (a
// later dynamic dimension turns it into a chain) and creates the storage.
void arrSetDescriptor(ARRAY_VALUE_T* value, void* heapDesc);
// Assignment (sharing or element-wise copy); error 4381 when incompatible.
void arrAssign(ARRAY_VALUE_T* dst, const ARRAY_VALUE_T* src);
// Element-wise copy into dst's own storage; false after 4381.
bool arrCopyElements(ARRAY_VALUE_T* dst, const ARRAY_VALUE_T* src);
// Compatibility of a source with a destination; false after posting 4381.
bool arrCheckCompatible(const ARRAY_VALUE_T* dst, const ARRAY_VALUE_T* src);
void arrSwapValues(ARRAY_VALUE_T* a, ARRAY_VALUE_T* b);
bool arrUnshare(ARRAY_VALUE_T* value);
// Sets the first dimension to n elements (negative: 0); 0 when memory runs out.
int arrResize(ARRAY_VALUE_T* value, int32_t n);

// ---- Walking, loading and storing ------------------------------------------------
// Applies the pending member numbers and indices; 0 on error.
int valSelectElement(ELEMENT_ACCESSOR_T* acc, int forWriting);
// Applies pending indices at the current array level; 0 on error.
int arrSelectIndices(ELEMENT_ACCESSOR_T* acc, int forWriting);
// Positions the accessor on element `index` of the first dimension; growing
// (dynamic arrays only) adds elements until it exists. Null when out of range.
uint8_t* arrElementPointer(ELEMENT_ACCESSOR_T* acc, int32_t index, int grow);
// Storage of element `index` of an array counted in storage order (last index
// fastest); growing adds rows to a dynamic array. Null beyond the end.
uint8_t* arrStorageElement(ARRAY_VALUE_T* array, uint32_t index, int grow);
// Sets `acc` on one element's storage `p` of an array described by `arrayDesc`.
void arrStorageAccessor(ELEMENT_ACCESSOR_T* acc, const void* arrayDesc, uint8_t* p);
// Loads the addressed member or element into the value register.
void valLoadElement(ELEMENT_ACCESSOR_T* acc);
// Stores the register's slot of acc->type into the addressed member or element.
void valStoreElement(ELEMENT_ACCESSOR_T* acc);

// Entry points for an element reference of the data area.
void sdtLoadMember(const ELEMENT_REF_T* ref);
void arrLoadElement(const ELEMENT_REF_T* ref);
void sdtStoreMember(const ELEMENT_REF_T* ref, int32_t srcType);
void arrStoreElement(const ELEMENT_REF_T* ref, int32_t srcType);
// Storage address of the member or element (shared storage copied first); 0 on error.
void* sdtMemberAddress(const ELEMENT_REF_T* ref);
void* arrElementAddress(const ELEMENT_REF_T* ref);
// Size of the next unindexed dimension of the array reached; 0 on error.
int32_t sdtMemberDimSize(const ELEMENT_REF_T* ref);
int32_t arrOperandDimSize(const ELEMENT_REF_T* ref);

// ---- Binding ---------------------------------------------------------------------------
// Binds the accessor to the struct (array) variable of class c and index i;
// creates its value on first use. 1, or 0 after an error.
int sdtBindOperand(ELEMENT_ACCESSOR_T* acc, int32_t c, int32_t i, uint32_t descOffset, int forWriting);
int arrBindOperand(ELEMENT_ACCESSOR_T* acc, int32_t c, int32_t i, uint32_t descOffset, int forWriting);
// Binds through a by-reference record and walks its element reference.
int valBindVariantElement(ELEMENT_ACCESSOR_T* acc, const VALUE_REF_T* ref, int forWriting);
int sdtBindThroughRef(ELEMENT_ACCESSOR_T* acc, const VALUE_REF_T* ref, int forWriting);
int arrBindThroughRef(ELEMENT_ACCESSOR_T* acc, const VALUE_REF_T* ref, int forWriting);
// The by-reference record behind a by-reference VARIANT (null otherwise).
VALUE_REF_T* valVariantRef(const VARIANT_T* variant);
// The record of the by-reference VARIANT holding the operand's variable, or 0.
VALUE_REF_T* valGetVariantRecord(const OPERAND_T* op);
// New by-reference record for the variable the operand names (caller owns).
VALUE_REF_T* valMakeOperandRef(const OPERAND_T* op);
// New by-reference record for a struct or array variable; takes ownership of
// the heap element reference.
VALUE_REF_T* valMakeElementRef(int32_t type, ELEMENT_REF_T* ref);
// Frees a by-reference record made above and the element reference it owns.
void valFreeValueRef(VALUE_REF_T* ref);

// ---- Hooks of the value model ------------------------------------------------------
void elemLoadHook(const ELEMENT_REF_T* ref, int32_t type);
void elemStoreHook(const ELEMENT_REF_T* ref, int32_t type, int32_t srcType);
void elemStructRelease(STRUCT_VALUE_T* value);
void elemArrayRelease(ARRAY_VALUE_T* value);
