// The dispatch and refusal texts the binary operators share.
#include "expr/OperatorRules.h"

#include "expr/CMXVariant.h"

namespace expr::impl {
// Only kinds with a case here can be named in a refusal. For the integers or CURRENCY the
// logic_error escapes while RefuseOperator is still building its text, and replaces the
// runtime_error.
const char* KindName(int32_t kind) {
  switch (kind) {
    case TYPE_STRING: return "String";
    case TYPE_NUMBER: return "Number";
    case TYPE_DATE: return "Date";
    case TYPE_REAL: return "Real";
    case TYPE_FLOAT: return "Float";
    case TYPE_LOGICAL:
    case TYPE_BOOLEAN: return "Boolean";
    case TYPE_ADDRESS: return "Address";
    case TYPE_TIME: return "Time";
    case TYPE_DATETIME: return "DateTime";
    case TYPE_TIMESPAN: return "TimeSpan";
    case TYPE_DECIMAL: return "Decimal";
    default: throw std::logic_error("unhandled type");
  }
}

void RefuseOperator(const char* op, int32_t kind) {
  throw std::runtime_error(std::string("binary operator '") + op + "' not supported by type " + KindName(kind));
}

// A result of another kind comes back as a copy, so an lvalue stays an lvalue and the program is
// read only when the rule asks for its value.
ResultType Unwrapped(const ResultType& r) {
  if (r.Kind() != TYPE_VARIANT) return r;
  return ResultFromVariant(r.GetValue<TYPE_VARIANT>());
}

// Returns for -1 and unknown kinds too; DispatchBinary catches those when ForKind answers false.
void RefuseAggregateLeft(int32_t kind) {
  switch (kind) {
    case TYPE_STRUCT: throw std::runtime_error("invalid use of struct type in binary operation");
    case TYPE_ARRAY: throw std::runtime_error("invalid use of array type in binary operation");
    case TYPE_ROWID: throw std::runtime_error("invalid use of RowID type in binary operation");
    default: return;
  }
}
}  // namespace expr::impl
