// Built-ins for addresses, conversion and COM values: ADDRESSOF, CAST,
// INVOKEXML, the by-reference argument, NOVALUE, NULLCOMOBJECT and the tests
// of interface VARIANTs.
#include <cstring>

#include "comvalue.h"
#include "exprops.h"
#include "expprivate.h"
#include "funcprivate.h"
#include "mxerror.h"
#include "platform/com/unknown.h"
#include "structarr.h"

namespace {
void pushVariantSlot() {
  valReg.type = TYPE_VARIANT;
  expPushVariant(&valReg.variant);
}

// The IUnknown of an interface VARIANT (a new reference), or null; a VARIANT
// of another type raises 4381 (suppressible) and counts as null.
COM_UNKNOWN_T* unknownOf(const VARIANT_T* v) {
  if (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN) {
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return nullptr;
  }
  return comQueryUnknown(static_cast<COM_UNKNOWN_T*>(comVariantInterface(v)));
}
}  // namespace

void fnAddressOf() {
  OPERAND_T op{};
  op.value = expInlineWord();
  op.type = uint8_t(expInlineWord());
  op.opClass = uint8_t(expInlineWord());
  int32_t type = op.type & ~TYPE_INDIRECT;
  if (type < 0 || type >= TYPE_COUNT) {
    expInvalidOp();
    return;
  }
  expPopToRegister(type);
  // Fetching a text writes the register's buffer: a live text is spilled first.
  bool text = type == TYPE_STRING && expPushString();
  valReg.storage = nullptr;
  valFetchType(&op);
  uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(valReg.storage));
  if (text) popString();
  valReg.address = address;
  valReg.type = TYPE_ADDRESS;
  expPushBytes(&address, sizeof address);
}

void fnCast() {
  errSetQuiet(true);
  expOpConvert();
  errSetQuiet(false);
}

void fnInvokeXml() {
  int32_t a[7];
  for (int i = 6; i >= 0; --i) a[i] = expPop32();
  expPush32(xmlCallProc(a[1], a[0], a[2], a[3], a[4], a[5], a[6]));
}

void fnArgByRef() {
  uint8_t record[8];
  if (!expInlineBytes(record, sizeof record)) return;
  OPERAND_T op{};
  std::memcpy(&op.value, record, 4);
  op.opClass = record[4];
  op.type = record[5];
  if (!expPushString()) return;
  VALUE_REF_T* ref = valMakeOperandRef(&op);
  popString();
  if (ref) comVariantSetRef(&valReg.variant, ref);
  else comVariantClear(&valReg.variant);
  pushVariantSlot();
}

void fnNoValue() {
  comVariantClear(&valReg.variant);
  valReg.variant.vt = VT_ERROR;
  valReg.variant.scode = int32_t(COM_PARAM_NOT_FOUND);
  pushVariantSlot();
}

void fnNullComObject() {
  comVariantClear(&valReg.variant);
  valReg.variant.vt = VT_UNKNOWN;
  pushVariantSlot();
}

void fnIsNullComObject() {
  VARIANT_T v{};
  expPopVariant(&v);
  int32_t result = 1;
  if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) result = comVariantInterface(&v) ? 0 : 1;
  else errQuiet(VAL_ERR_NOT_CONVERTIBLE);
  comVariantClear(&v);
  valReg.integer = result;
  expPush32(result);
}

void fnIsSameComObject() {
  VARIANT_T w{}, v{};
  expPopVariant(&w);
  expPopVariant(&v);
  COM_UNKNOWN_T* a = unknownOf(&v);
  COM_UNKNOWN_T* b = unknownOf(&w);
  int32_t result = a == b ? 1 : 0;
  comRelease(a);
  comRelease(b);
  comVariantClear(&v);
  comVariantClear(&w);
  valReg.integer = result;
  expPush32(result);
}
