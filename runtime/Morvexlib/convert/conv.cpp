// valConvert: the general rules (type ids, VARIANT in both directions,
// structs, arrays and row ids) and the dispatch to the source families.
#include "convpriv.h"
#include "exptext.h"
#include "mxerror.h"
#include "valconv.h"
#include "valhooks.h"

namespace {
// Converts the value held in valReg from one type to another in place, reporting failure through
// errQuiet rather than a return value. valConvert settles bad ids, equal types and VARIANT first;
// dispatch then picks a family by source type, except that a STRING target goes to convToText
// whatever the source. A family that answers false becomes a "not convertible" error.
void noVariantLoad(int32_t) { errQuiet(VAL_ERR_NOT_CONVERTIBLE); }
constexpr CONV_HOOKS_T DEFAULT_CONV_HOOKS{noVariantLoad};

bool isType(int32_t t) { return t >= 0 && t < TYPE_COUNT && t != TYPE_UNASSIGNED; }

bool dispatch(int32_t from, int32_t to) {
  if (to == TYPE_STRING) return convToText(from);
  switch (from) {
    case TYPE_STRING: return convFromText(to);
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT:
    case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_BOOLEAN:
      return convFromInt32(from, to);
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY: return convFromInt64(from, to);
    case TYPE_REAL: case TYPE_FLOAT: return convFromReal(from, to);
    case TYPE_NUMBER: case TYPE_DATE: return convFromNumber(from, to);
    case TYPE_DECIMAL: return convFromDecimal(to);
    case TYPE_ADDRESS: return convFromAddress(to);
    case TYPE_TIME: case TYPE_DATETIME: case TYPE_TIMESPAN: return convFromTime(from, to);
    default: return false;   // struct, array and ROWID convert only to themselves (and VARIANT)
  }
}
}  // namespace

CONV_HOOKS_T convHooks = DEFAULT_CONV_HOOKS;

void convHooksReset() { convHooks = DEFAULT_CONV_HOOKS; }

void valConvert(int32_t from, int32_t to) {
  // Tested before equality, so an unassigned or out-of-range id is an error even when both ids are
  // the same.
  if (!isType(from) || !isType(to)) {
    errQuiet(VAL_ERR_NOT_CONVERTIBLE);
    return;
  }
  if (from == to) return;
  if (from == TYPE_VARIANT) {
    convHooks.variantLoadAs(to);
    return;
  }
  if (to == TYPE_VARIANT) {
    if (from == TYPE_ROWID) {
      errQuiet(VAL_ERR_NOT_CONVERTIBLE);
      return;
    }
    valHooks.variantClear(&valReg.variant);
    valHooks.valueToVariant(&valReg.variant, from);
    return;
  }
  if (!dispatch(from, to)) errQuiet(VAL_ERR_NOT_CONVERTIBLE);
}

// Only posts the error; callers go on and store the narrowed value. With an error pending and the
// flag set, 300 against -128..127 passes quietly, but -200 still posts.
void convRange(int64_t v, int64_t lo, int64_t hi, bool skipMaxWhenPending) {
  bool testMax = !(skipMaxWhenPending && errState.pending);
  if (v < lo || (testMax && v > hi)) errQuiet(VAL_ERR_OUT_OF_RANGE);
}

void convViaText(int32_t to) {
  int32_t type = valReg.type;
  expEvalRestricted(valReg.text ? valReg.text : "", to);
  valReg.type = type;
}

void convThroughText(int32_t from, int32_t to) {
  convToText(from);
  convViaText(to);
}

// Keeps the low 32 bits, then narrows by type: 300 as UCHAR is stored as 44, 200 as CHAR as -56.
void convSetSmall(int32_t to, int64_t v) { valReg.integer = valNarrowInt(to, int32_t(uint32_t(uint64_t(v)))); }
