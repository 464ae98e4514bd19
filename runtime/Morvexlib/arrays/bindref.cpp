// By-reference records: the record behind an operand's by-reference VARIANT,
// and new records that pass a variable by reference.
#include <cstring>

#include "argstack.h"
#include "bindcell.h"
#include "mxheap.h"
#include "structarr.h"
#include "valdata.h"

namespace {
// These two types are reached through a record's element reference; records of other types name
// their target by class and location.
bool isComposite(int32_t type) { return type == TYPE_STRUCT || type == TYPE_ARRAY; }

ELEMENT_REF_T* copyElementRef(const ELEMENT_REF_T* ref) {
  // The items follow the header in the same block, so one allocation and one copy take the whole
  // reference.
  size_t size = sizeof(ELEMENT_REF_T) + size_t(ref->itemCount) * sizeof(ELEMENT_ITEM_T);
  ELEMENT_REF_T* copy = nullptr;
  if (!mx_new(&copy, size)) return nullptr;
  std::memcpy(copy, ref, size);
  return copy;
}

// A new record that copies an existing one (element reference included).
VALUE_REF_T* copyRecord(const VALUE_REF_T* from) {
  VALUE_REF_T* ref = nullptr;
  if (!mx_newzero(&ref, sizeof *ref)) return nullptr;
  *ref = *from;
  // The plain copy above leaves both records pointing at one element reference. Without a copy of
  // its own, freeing both records would free that reference twice.
  if (isComposite(from->type) && from->element) {
    ref->element = copyElementRef(from->element);
    if (!ref->element) mx_free(&ref);
  }
  return ref;
}

// Gives a class-11 cell a new value of type t (struct: with the descriptor
// at descOffset; array: without a descriptor).
bool retypeCell(int32_t index, int32_t type, uint32_t descOffset) {
  // valFreeCell gets only the index, so the old value is freed while the type byte still describes
  // it.
  valFreeCell(index);
  argStack.types[index] = uint8_t(type);
  if (type == TYPE_STRUCT) {
    const uint8_t* desc = sdtDescAt(descOffset);
    if (!desc || !argCellEnsureBlock(index, sizeof(STRUCT_VALUE_T))) return false;
    sdtSetDescriptor(reinterpret_cast<STRUCT_VALUE_T*>(argCellBlock(index)), desc);
  } else if (type == TYPE_ARRAY) {
    return argCellEnsureBlock(index, sizeof(ARRAY_VALUE_T));
  }
  return true;
}

// The local gets a value of its own sharing what the accessor reached.
bool shareIntoCell(int32_t index, const ELEMENT_ACCESSOR_T* acc) {
  if (acc->type == TYPE_STRUCT) {
    STRUCT_VALUE_T own{};
    // The share is taken before the cell is freed, because the accessor may have been reached
    // through the very record that this cell holds.
    sdtAssign(&own, static_cast<const STRUCT_VALUE_T*>(acc->record));
    valFreeCell(index);
    argStack.types[index] = TYPE_STRUCT;
    // On success the value is moved into the cell byte for byte and the cell owns it from then on,
    // so own is released only when there is no block to take it.
    if (!argCellEnsureBlock(index, sizeof own)) {
      sdtSetDescriptor(&own, nullptr);
      return false;
    }
    *reinterpret_cast<STRUCT_VALUE_T*>(argCellBlock(index)) = own;
    return true;
  }
  ARRAY_VALUE_T own{};
  // Same order as for a struct: share first, then free the cell.
  arrAssign(&own, static_cast<const ARRAY_VALUE_T*>(acc->record));
  valFreeCell(index);
  argStack.types[index] = TYPE_ARRAY;
  if (!argCellEnsureBlock(index, sizeof own)) {
    arrSetDescriptor(&own, nullptr);
    return false;
  }
  *reinterpret_cast<ARRAY_VALUE_T*>(argCellBlock(index)) = own;
  return true;
}
}  // namespace

VALUE_REF_T* valGetVariantRecord(const OPERAND_T* op) {
  if (!valDecodeOperand(op)) return nullptr;
  int32_t cls = valOperand.opClass;
  int32_t value = valOperand.value;
  int32_t type = valReg.type & ~TYPE_INDIRECT;
  if (cls == OPERAND_DATA && isComposite(type)) {
    // For a struct or array the operand's value leads to an element reference, and the variable's
    // real class and index come from there.
    const ELEMENT_REF_T* ref = valElementRefAt(value);
    if (!ref) return nullptr;
    cls = ref->varClass;
    value = ref->varIndex;
  }
  if (cls != OPERAND_STACK && cls != OPERAND_STACK_REF) return nullptr;
  // The index counts from the current frame. The record handed back is the cell's own, not a copy.
  return const_cast<VALUE_REF_T*>(bindCellRef(argStack.frameBase + value));
}

VALUE_REF_T* valMakeOperandRef(const OPERAND_T* op) {
  if (!valDecodeOperand(op)) return nullptr;
  int32_t type = valReg.type & ~TYPE_INDIRECT;
  int32_t cls = valOperand.opClass;
  int32_t value = valOperand.value;
  if (cls == OPERAND_DATA && isComposite(type)) {   // a struct or array variable: its element reference
    const ELEMENT_REF_T* ref = valElementRefAt(value);
    // valMakeElementRef takes over the reference and rewrites its index, so it gets a copy and the
    // original stays usable for later calls.
    ELEMENT_REF_T* copy = ref ? copyElementRef(ref) : nullptr;
    return copy ? valMakeElementRef(type, copy) : nullptr;
  }
  if (cls == OPERAND_STACK || cls == OPERAND_STACK_REF) {
    int32_t index = valLocalIndex(value);
    if (index < 0) return nullptr;
    const VALUE_REF_T* held = bindCellRef(index);
    // A variable that was itself passed by reference hands on a copy of its record, so the new one
    // names the original target and not this cell.
    if (held && (cls == OPERAND_STACK_REF || type == TYPE_VARIANT)) return copyRecord(held);
    if (argStack.types[index] != type && !isComposite(type)) {   // an empty value of the operand's type
      // The cell must have the type that the record announces, so a value of another type is
      // dropped here.
      valFreeCell(index);
      argStack.types[index] = uint8_t(type);
    }
    VALUE_REF_T* ref = nullptr;
    if (!mx_newzero(&ref, sizeof *ref)) return nullptr;
    ref->type = type;
    // A struct or array local gets a record with neither location nor element reference on this
    // path.
    if (!isComposite(type)) {
      ref->opClass = OPERAND_STACK;
      ref->location = index;
    }
    return ref;
  }
  VALUE_REF_T* ref = nullptr;
  if (!mx_newzero(&ref, sizeof *ref)) return nullptr;
  ref->type = type;
  if (isComposite(type)) return ref;   // no element reference to name
  ref->opClass = cls;
  // Only these two classes keep the operand's value as location; the others store 0.
  ref->location = cls == OPERAND_DATA || cls == OPERAND_SYSINT ? value : 0;
  return ref;
}

// Takes ownership of e: it ends up in the new record or is freed on failure, so the caller must
// not use or free it afterwards.
VALUE_REF_T* valMakeElementRef(int32_t type, ELEMENT_REF_T* e) {
  if (!e) return nullptr;
  if (e->varClass == OPERAND_STACK) {
    int32_t index = valLocalIndex(e->varIndex);
    if (index < 0) {
      mx_free(&e);
      return nullptr;
    }
    if (const VALUE_REF_T* held = bindCellRef(index)) {
      ELEMENT_ACCESSOR_T acc{};
      // The local is replaced by a value of its own only when the bound element has exactly the
      // wanted type.
      if (valBindVariantElement(&acc, held, 0) && acc.type == type) shareIntoCell(index, &acc);
    } else if (argStack.types[index] != type || !argCellBlock(index)) {
      retypeCell(index, type, e->descOffset);
    }
    // From here on the index is absolute, so the record names the same cell even when another
    // frame is current.
    e->varIndex = index;
  } else if (e->varClass == OPERAND_STACK_REF) {
    // Made absolute as well: index 3 with a frame base of 40 becomes 43.
    e->varIndex += argStack.frameBase;
  }
  VALUE_REF_T* ref = nullptr;
  if (!mx_newzero(&ref, sizeof *ref)) {
    mx_free(&e);
    return nullptr;
  }
  ref->type = type;
  ref->element = e;
  return ref;
}

void valFreeValueRef(VALUE_REF_T* ref) {
  if (!ref) return;
  // The element reference belongs to the record and goes first, while the pointer to it can still
  // be read.
  if (isComposite(ref->type)) mx_free(&ref->element);
  mx_free(&ref);
}
