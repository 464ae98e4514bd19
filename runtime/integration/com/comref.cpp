// Loading and storing through the runtime's reference records: a variable of
// the data area (4), a system integer (6), an argument-stack cell (11), or a
// struct member or array element reached by its element path.
#include "argstack.h"
#include "comvalue.h"
#include "mxerror.h"
#include "structarr.h"
#include "valconv.h"
#include "vmstate.h"

namespace {
bool isComposite(int32_t type) { return type == TYPE_STRUCT || type == TYPE_ARRAY; }
bool isPlainType(int32_t type) {
  return type >= 0 && type < TYPE_COUNT && type != TYPE_UNASSIGNED && !isComposite(type);
}

OPERAND_T operandOf(const VALUE_REF_T* ref) {
  OPERAND_T op{};
  op.value = ref->location;
  op.opClass = uint8_t(ref->opClass);
  op.type = uint8_t(ref->type);
  return op;
}
}  // namespace

int32_t comLoadReference(const VALUE_REF_T* ref) {
  if (!ref) {
    valSetText("", 0);
    return TYPE_STRING;
  }
  if (!isComposite(ref->type)) return comLoadReferencedVariable(ref);
  ELEMENT_ACCESSOR_T acc{};
  if (!valBindVariantElement(&acc, ref, 0)) {
    valSetText("", 0);
    return TYPE_STRING;
  }
  valLoadElement(&acc);
  return acc.type;
}

int32_t comLoadReferencedVariable(const VALUE_REF_T* ref) {
  if (!isPlainType(ref->type)) return ref->type;
  switch (ref->opClass) {
    case OPERAND_STACK:
      if (ref->location >= 1 && ref->location <= argStack.top) {
        valLoadCell(ref->location);
        if (ref->type == TYPE_BOOLEAN) valReg.integer = valReg.integer != 0;
      }
      break;
    case OPERAND_SYSINT: case OPERAND_DATA: {
      // Read as a fetch of the variable reads it, every type alike (a
      // LOGICAL of class 6 is an indicator, not the system integer).
      OPERAND_T op = operandOf(ref);
      valFetch(&op);
      break;
    }
    default: break;
  }
  return ref->type;
}

void comStoreReference(const VALUE_REF_T* ref, int32_t type) {
  if (!ref) return;
  if (isComposite(ref->type)) comStoreReferencedElement(ref, type);
  else comStoreReferencedVariable(ref, type);
}

void comStoreReferencedVariable(const VALUE_REF_T* ref, int32_t type) {
  int32_t to = ref->type;
  if (!isPlainType(to)) return;
  if (type != to) {
    if (isComposite(type)) {
      errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      return;
    }
    valConvert(type, to);
    if (errState.pending) return;
    valReg.type = to;
  }
  switch (ref->opClass) {
    case OPERAND_STACK: valStoreCell(ref->location, to, to); break;
    case OPERAND_SYSINT: case OPERAND_DATA: {
      OPERAND_T op = operandOf(ref);
      valStore(&op, to);
      break;
    }
    default: break;
  }
}

void comStoreReferencedElement(const VALUE_REF_T* ref, int32_t type) {
  // Binding evaluates the path's index operands through the register.
  valReg.type = type;
  valPushRegister();
  ELEMENT_ACCESSOR_T acc{};
  int bound = valBindVariantElement(&acc, ref, 1);
  valPopCell();
  if (!bound) return;
  if (acc.type != type) {
    if (isComposite(acc.type) || isComposite(type)) {
      errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      return;
    }
    valConvert(type, acc.type);
    if (errState.pending) return;
  }
  valReg.type = acc.type;
  valStoreElement(&acc);
}
