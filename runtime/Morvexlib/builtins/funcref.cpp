// Struct and array access by computed indices: the element reference is
// built from the operation's inline words and the INTEGER items on the value
// stack, then the member or element is loaded, its address or next dimension
// size answered, or a by-reference VARIANT made for it.
#include <cstring>

#include "comvalue.h"
#include "funcprivate.h"
#include "mxerror.h"
#include "mxheap.h"
#include "structarr.h"

namespace {
enum : int32_t { MAX_ITEMS = 4096 };   // more computed indices than this is malformed code

// The heap reference; null after an error (the run ended).
ELEMENT_REF_T* popReference() {
  int32_t count = expInline32();
  int32_t classWord = expInline32();
  int32_t index = expInline32();
  int32_t desc = expInline32();
  if (errState.pending) return nullptr;
  if (count < 0 || count > MAX_ITEMS) {
    expInvalidOp();
    return nullptr;
  }
  ELEMENT_REF_T* ref = nullptr;
  if (!mx_newzero(&ref, sizeof *ref + size_t(count) * sizeof(ELEMENT_ITEM_T))) {
    expStopRun();
    return nullptr;
  }
  ref->varClass = uint8_t(classWord);
  ref->varIndex = index;
  ref->descOffset = uint32_t(desc);
  ref->itemCount = uint32_t(count);
  ELEMENT_ITEM_T* items = reinterpret_cast<ELEMENT_ITEM_T*>(ref + 1);
  for (int32_t i = 0; i < count; ++i) {
    OPERAND_T op{expPop32(), uint8_t(OPERAND_CONSTANT), uint8_t(TYPE_INTEGER)};
    std::memcpy(&items[i].operand, &op, sizeof op);
  }
  return ref;
}

void loadReference(bool member) {
  ELEMENT_REF_T* ref = popReference();
  if (!ref) return;
  if (!expPushString()) {
    mx_free(&ref);
    return;
  }
  if (member) sdtLoadMember(ref);
  else arrLoadElement(ref);
  mx_free(&ref);
  if (errState.pending) {
    expErrorStop();
    return;
  }
  int32_t type = valReg.type;
  if (type == TYPE_STRING) return;   // the text stays the pushed string
  popString();
  valReg.type = type;
  expPushFromRegister(type);
}

void addressOfReference(bool member) {
  ELEMENT_REF_T* ref = popReference();
  if (!ref) return;
  void* p = member ? sdtMemberAddress(ref) : arrElementAddress(ref);
  mx_free(&ref);
  uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(p));
  valReg.address = address;
  expPushBytes(&address, sizeof address);
}

void dimSizeOfReference(bool member) {
  ELEMENT_REF_T* ref = popReference();
  if (!ref) return;
  int32_t n = member ? sdtMemberDimSize(ref) : arrOperandDimSize(ref);
  mx_free(&ref);
  expPush32(n);
}

void byRefOfReference(bool member) {
  ELEMENT_REF_T* ref = popReference();
  if (!ref) return;
  VALUE_REF_T* record = valMakeElementRef(member ? TYPE_STRUCT : TYPE_ARRAY, ref);
  if (record) comVariantSetRef(&valReg.variant, record);
  else comVariantClear(&valReg.variant);
  valReg.type = TYPE_VARIANT;
  expPushVariant(&valReg.variant);
}
}  // namespace

void fnStructRefArg() { loadReference(true); }
void fnArrayRefArg() { loadReference(false); }
void fnAddressOfStruct() { addressOfReference(true); }
void fnAddressOfArray() { addressOfReference(false); }
void fnStructRefSizeOfArray() { dimSizeOfReference(true); }
void fnArrayRefSizeOfArray() { dimSizeOfReference(false); }
void fnStructRefByRef() { byRefOfReference(true); }
void fnArrayRefByRef() { byRefOfReference(false); }
