// The VARIANT column of the binary rows: both operands are loaded by their own
// types, the one of lower promotion rank is converted to the other's type,
// and the row's handler for that type does the work.
#include "mxerror.h"
#include "oparith.h"
#include "valhooks.h"

namespace {

int32_t noVariantLoad(const VARIANT_T*) {
  errQuiet(OPS_ERR_NOT_CONVERTIBLE);
  valReg.integer = 0;
  return TYPE_INTEGER;
}
constexpr OPS_HOOKS_T DEFAULT_OPS_HOOKS{noVariantLoad};

enum : uint32_t { VARIANT_STACK_BYTES = sizeof(VARIANT_T) + sizeof(uint16_t) };

// The runtime type a VARIANT loads as; -1 (error 50, run ended) for one that
// names no value type (a VARIANT never promotes to VARIANT).
int32_t load(const VARIANT_T* v) {
  int32_t type = opsHooks.variantToValue(v);
  if (!expIsValueType(type) || type == TYPE_VARIANT) {
    expInvalidOp();
    return -1;
  }
  valReg.type = type;
  return type;
}

EXP_HANDLER_T cell(int32_t row, int32_t type) {
  return expOpTable[EXP_TABLE_BIAS + expRowWord(row, type)];
}

}  // namespace

OPS_HOOKS_T opsHooks = DEFAULT_OPS_HOOKS;

void opsHooksReset() { opsHooks = DEFAULT_OPS_HOOKS; }

int32_t opVariantPromote(int32_t row) {
  if (!expStackTop(2 * VARIANT_STACK_BYTES)) return -1;
  VARIANT_T left{}, right{};
  expPopVariant(&right);
  expPopVariant(&left);
  int32_t t = -1;
  // The string live before is saved below a new string slot.
  if (expPushString()) {
    int32_t a = load(&left);
    if (a >= 0) expPushFromRegister(a);
    int32_t b = a >= 0 ? load(&right) : -1;
    if (b >= 0) {
      if (expTypeRank[a] >= expTypeRank[b]) {
        t = a;
        if (b != a) expConvert(b, a);
      } else {
        // The left value goes back to the register, converted, and the
        // right one is loaded again.
        t = b;
        expPopToRegister(a);
        expConvert(a, b);
        expPushFromRegister(b);
        load(&right);
      }
      valReg.type = t;
      if (t != TYPE_STRING) expPushFromRegister(t);
      EXP_HANDLER_T handler = cell(row, t);
      handler();
      if (handler == expInvalidOp) t = -1;
    }
  }
  valHooks.variantClear(&left);
  valHooks.variantClear(&right);
  return t;
}

void opVariantArith(int32_t row) {
  int32_t t = opVariantPromote(row);
  if (t < 0) return;
  if (t != TYPE_STRING) expPopToRegister(t);
  expConvert(t, TYPE_VARIANT);
  popString();   // the string the promotion saved
  expPushVariant(&valReg.variant);
}

void opVariantCompare(int32_t row) {
  int32_t t = opVariantPromote(row);
  if (t < 0) return;
  int32_t truth = expPop32();
  if (t != TYPE_STRING) popString();
  expPush32(truth);
}
