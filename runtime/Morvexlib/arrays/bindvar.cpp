// Binding an accessor to a struct or array variable: data-area variables,
// argument-stack cells and the variables that by-reference VARIANTs name.
#include <cstring>

#include "argstack.h"
#include "bindcell.h"
#include "elemwalk.h"
#include "mxerror.h"
#include "mxheap.h"
#include "structarr.h"
#include "valdata.h"

namespace {
// Points an accessor at the struct or array record an operand names, so that member numbers and
// indices can then be walked from it. bindOperand picks a data-area variable or an argument-stack
// cell; a cell holding a by-reference VARIANT goes through valBindVariantElement to bindThrough,
// which binds the variable the reference names and walks the reference's own items. That variable
// may be such a VARIANT too, so the calls nest, counted by bindDepth. A result of 0 means the
// accessor must not be used.
enum : uint32_t { BIND_MAX_DEPTH = 32 };   // by-reference VARIANTs followed in a row
// Raised only around the nested call and lowered again on success and failure alike. A VARIANT
// that leads back to itself thus ends in an error at depth 32 instead of using up the stack.
uint32_t bindDepth = 0;

int fail() {
  errQuiet(VAL_ERR_NOT_CONVERTIBLE);
  return 0;
}

// Leaves pending and next alone, so items still to be walked survive a change of record.
void onRecord(ELEMENT_ACCESSOR_T* acc, int32_t type, void* record) {
  acc->type = type;
  acc->record = record;
  acc->indexedDims = acc->linearIndex = 0;
}

// The value record of a data-area struct variable, created on first use.
STRUCT_VALUE_T* dataStruct(int32_t index) {
  // A data-area slot is a 4-byte descriptor word followed by the value record, hence the offset of
  // 4 below.
  uint8_t* p = valDataAt(index, 4 + sizeof(STRUCT_VALUE_T));
  if (!p) return nullptr;
  STRUCT_VALUE_T* v = reinterpret_cast<STRUCT_VALUE_T*>(p + 4);
  if (!v->descriptor) {
    const uint8_t* own = sdtDescAt(descWord(p, 0));
    if (!own) return nullptr;
    sdtSetDescriptor(v, own);
    // The result of setting the descriptor shows only in the record, so missing data is taken as
    // failure.
    if (!v->data) return nullptr;
  }
  return v;
}

ARRAY_VALUE_T* dataArray(int32_t index) {
  uint8_t* p = valDataAt(index, 4 + sizeof(ARRAY_VALUE_T));
  if (!p) return nullptr;
  ARRAY_VALUE_T* v = reinterpret_cast<ARRAY_VALUE_T*>(p + 4);
  if (!v->descriptor) {
    const uint8_t* own = arrDescAt(descWord(p, 0));
    if (!own) return nullptr;
    // The array gets a descriptor copy, unlike a struct, which uses the declared one directly.
    // Only the descriptor is tested afterwards, so an array without data still binds.
    arrSetDescriptor(v, arrCopyDataDesc(own));
    if (!v->descriptor) return nullptr;
  }
  return v;
}

// Replaces a class-11 cell by a value of its own that shares what the
// accessor reached through a by-reference VARIANT.
bool ownLocal(ELEMENT_ACCESSOR_T* acc, int32_t index) {
  if (acc->type == TYPE_STRUCT) {
    STRUCT_VALUE_T own{};
    // The value must be taken before the cell is freed, because the accessor reached it through
    // the VARIANT in that cell.
    sdtAssign(&own, static_cast<STRUCT_VALUE_T*>(acc->record));
    valFreeCell(index);
    argStack.types[index] = TYPE_STRUCT;
    // Until the block exists, own is the sole handle on the assigned value, so a failure has to
    // release it. On success the plain copy below hands it to the cell, and own must not be
    // released as well.
    if (!argCellEnsureBlock(index, sizeof own)) {
      sdtSetDescriptor(&own, nullptr);
      return false;
    }
    *reinterpret_cast<STRUCT_VALUE_T*>(argCellBlock(index)) = own;
  } else {
    ARRAY_VALUE_T own{};
    arrAssign(&own, static_cast<ARRAY_VALUE_T*>(acc->record));
    valFreeCell(index);
    argStack.types[index] = TYPE_ARRAY;
    if (!argCellEnsureBlock(index, sizeof own)) {
      arrSetDescriptor(&own, nullptr);
      return false;
    }
    *reinterpret_cast<ARRAY_VALUE_T*>(argCellBlock(index)) = own;
  }
  onRecord(acc, acc->type, argCellBlock(index));
  return true;
}

// Binding shared by structs and arrays; `desc` is the struct descriptor the
// access expects (structs only).
int bindOperand(ELEMENT_ACCESSOR_T* acc, int32_t kind, int32_t c, int32_t i, const void* desc, int w) {
  acc->type = kind;
  acc->pending = 0;
  acc->next = nullptr;
  acc->indexedDims = acc->linearIndex = 0;
  if (c == OPERAND_STACK || c == OPERAND_STACK_REF) {
    int32_t index = valLocalIndex(i);
    if (index < 0) return 0;
    if (const VALUE_REF_T* ref = bindCellRef(index)) {
      if (!valBindVariantElement(acc, ref, w)) return 0;
      // Writing to a plain stack operand must not change the variable behind the reference, so the
      // cell first gets its own value. An OPERAND_STACK_REF operand keeps the reference and writes
      // through it. A wrong type skips this step and is refused by the check at the end.
      if (c == OPERAND_STACK && w && acc->type == kind && !ownLocal(acc, index)) return 0;
    } else if (c == OPERAND_STACK_REF && argStack.types[index] != kind) {
      return fail();
    } else {
      if (argStack.types[index] != kind) {
        // Only a plain stack cell may lose its old value and change type, and it does so for reads
        // as well as writes.
        valFreeCell(index);
        argStack.types[index] = uint8_t(kind);
      }
      if (!argCellEnsureBlock(index, kind == TYPE_STRUCT ? sizeof(STRUCT_VALUE_T) : sizeof(ARRAY_VALUE_T)))
        return 0;
      STRUCT_VALUE_T* s = reinterpret_cast<STRUCT_VALUE_T*>(argCellBlock(index));
      // A new struct cell takes the expected descriptor at once. An array cell may stay without
      // one, which bindAndWalk refuses when reading.
      if (kind == TYPE_STRUCT && !s->descriptor) sdtSetDescriptor(s, desc);
      onRecord(acc, kind, argCellBlock(index));
    }
  } else {
    void* record = kind == TYPE_STRUCT ? static_cast<void*>(dataStruct(i)) : static_cast<void*>(dataArray(i));
    if (!record) return 0;
    onRecord(acc, kind, record);
  }
  // The reference's own items may have led to another type, such as a plain member, so the type is
  // checked again here.
  if (acc->type != kind || !acc->record) return fail();
  // Descriptors are compared by address: two structs with equal layouts still count as different
  // types.
  if (kind == TYPE_STRUCT && static_cast<STRUCT_VALUE_T*>(acc->record)->descriptor != desc) return fail();
  return 1;
}

// Common half of binding through a by-reference record.
int bindThrough(ELEMENT_ACCESSOR_T* acc, const VALUE_REF_T* ref, int32_t kind, int w) {
  const ELEMENT_REF_T* e = ref->element;
  if (!e || bindDepth >= BIND_MAX_DEPTH) return fail();
  if (e->varClass != OPERAND_STACK && e->varClass != OPERAND_STACK_REF) {
    void* record = kind == TYPE_STRUCT ? static_cast<void*>(dataStruct(e->varIndex))
                                       : static_cast<void*>(dataArray(e->varIndex));
    if (!record) return 0;
    onRecord(acc, kind, record);
  } else {
    int32_t index = e->varIndex;
    // Cells are numbered from 1 to top, so any other index names no live cell.
    if (index < 1 || index > argStack.top) return fail();
    if (const VALUE_REF_T* inner = bindCellRef(index)) {
      ++bindDepth;
      int ok = valBindVariantElement(acc, inner, w);
      --bindDepth;
      if (!ok) return 0;
      // The nested call goes by the inner reference's type, which need not be the kind wanted
      // here.
      if (acc->type != kind) return fail();
    } else if (argStack.types[index] == kind && argCellBlock(index)) {
      onRecord(acc, kind, argCellBlock(index));
    } else {
      return fail();
    }
  }
  if (kind == TYPE_STRUCT) {
    if (static_cast<STRUCT_VALUE_T*>(acc->record)->descriptor != valDescAt(e->descOffset)) return fail();
  } else if (!static_cast<ARRAY_VALUE_T*>(acc->record)->descriptor) {
    return fail();
  }
  // Set only now, since a nested bind uses pending and next for its own items. The items lie
  // directly behind the reference header. If the nested bind stopped at a slice, the walk goes on
  // from its indexedDims and linearIndex.
  acc->pending = int32_t(e->itemCount);
  acc->next = e->itemCount ? reinterpret_cast<const ELEMENT_ITEM_T*>(e + 1) : nullptr;
  return elemWalk(acc, w ? ELEM_WRITE : ELEM_READ);
}
}  // namespace

// A null result covers a bad index, another type, an empty block and a VARIANT held by value;
// bindOperand then treats the cell as an ordinary one.
const VALUE_REF_T* bindCellRef(int32_t index) {
  if (index < 1 || index > argStack.top || argStack.types[index] != TYPE_VARIANT) return nullptr;
  const uint8_t* block = argCellBlock(index);
  return block ? valVariantRef(reinterpret_cast<const VARIANT_T*>(block)) : nullptr;
}

VALUE_REF_T* valVariantRef(const VARIANT_T* variant) {
  if (!variant || !(variant->vt & VARIANT_BYREF)) return nullptr;
  return static_cast<VALUE_REF_T*>(variant->byref);
}

int sdtBindOperand(ELEMENT_ACCESSOR_T* acc, int32_t c, int32_t i, uint32_t descOffset, int forWriting) {
  const uint8_t* desc = sdtDescAt(descOffset);
  if (!desc) return 0;
  return bindOperand(acc, TYPE_STRUCT, c, i, desc, forWriting);
}

// The descriptor offset is ignored, as array compatibility is checked when a whole array or slice
// is stored.
int arrBindOperand(ELEMENT_ACCESSOR_T* acc, int32_t c, int32_t i, uint32_t, int forWriting) {
  return bindOperand(acc, TYPE_ARRAY, c, i, nullptr, forWriting);
}

int valBindVariantElement(ELEMENT_ACCESSOR_T* acc, const VALUE_REF_T* ref, int forWriting) {
  if (ref && ref->type == TYPE_STRUCT) return sdtBindThroughRef(acc, ref, forWriting);
  if (ref && ref->type == TYPE_ARRAY) return arrBindThroughRef(acc, ref, forWriting);
  return fail();
}

int sdtBindThroughRef(ELEMENT_ACCESSOR_T* acc, const VALUE_REF_T* ref, int forWriting) {
  return bindThrough(acc, ref, TYPE_STRUCT, forWriting);
}

int arrBindThroughRef(ELEMENT_ACCESSOR_T* acc, const VALUE_REF_T* ref, int forWriting) {
  return bindThrough(acc, ref, TYPE_ARRAY, forWriting);
}
