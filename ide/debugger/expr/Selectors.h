// The selectors of the debugger's expressions: a struct member by name and
// an array element by index, as lvalues of the member's or element's
// storage in the paused program.
#pragma once
#include <string>

#include "expr/ResultType.h"

namespace expr {
// Member `name` (any case) of a struct result; a VARIANT operand is first
// replaced by the value it holds. Throws runtime_error "Left of '.NAME' is
// not of type struct or table" and "'NAME': undefined symbol, no such struct
// member".
ResultType StructMemberOperation(const ResultType& operand, const std::string& name);
// Element `index` (counted from 0, converted as an int) of an array result;
// a VARIANT operand is first replaced by the value it holds. Below the last
// dimension the element is an rvalue array of the next dimension. Throws
// runtime_error "Left of '[' is not of type array", logic_error "Array
// index out of bounds" and "Bad array pointer", and the failures of the
// index's conversion.
ResultType ArrayElementOperation(const ResultType& array, const ResultType& index);
}  // namespace expr
