// The evaluator of the debugger's expressions: the text of a watch, of an
// evaluation request or of a typed value becomes one result while the
// program is paused. Names resolve against the session's symbol tables and
// read the paused program's variables as lvalues; literals are rvalues.
//
// Grammar (alternatives tried in order, a failed one given up back to its
// start; white space skipped before every token and at the end, never
// inside one; keywords in any case and only when no character of
// "a-zA-Z0-9_@#$." follows):
//   expression := operand { tail }
//   tail       := ("and" | "or") expression
//               | ("=" | "<>" | "<=" | ">=" | "<" | ">" | "eq" | "ne" | "le"
//                  | "ge" | "lt" | "gt") expression
//               | ("+" | "-" | "*" | "/" | "^") operand
//               | ("min" | "max" | "iand" | "ior" | "contains" | "matches") operand
//   operand    := identifier { "[" expression "]" | "." member } | literal
//               | "(" expression ")"
//   literal    := real (a sign, digits with a point or an exponent or both)
//               | integer (a sign and digits within 32 bits)
//               | "text" | 'text' (no escapes)
// So the arithmetic and keyword operators share one level, left to right;
// a comparison, "and" and "or" take the whole rest as their right operand;
// there are no unary operators (a sign belongs to a number only).
//
// Operators apply as soon as their right operand has been read, on an
// evaluation stack; "^" is the floating-point power, "and" and "or" take
// the truth values of both operands, both always evaluated.
#pragma once
#include <string>

#include "engine/CDebuggerEngine.h"
#include "expr/ResultType.h"

namespace expr::impl {
class CExpressionEvaluator {
 public:
  explicit CExpressionEvaluator(dbg::CDebuggerEngine& engine) : engine_(engine) {}
  // The value of `text`, under the engine lock. Throws runtime_error
  // "syntax error" for a text that is not one complete expression (also one
  // nested deeper than MAX_NESTING: parentheses, brackets and the right
  // operands of comparisons, "and" and "or" each open a level), "'NAME':
  // undefined symbol, or variable out of scope" for a name no table holds
  // (a dotted name's part before its first dot), and whatever an operator,
  // a selector, a conversion or a read throws.
  ResultType Evaluate(const std::string& text);

  enum : int { MAX_NESTING = 256 };

 private:
  dbg::CDebuggerEngine& engine_;
};
}  // namespace expr::impl
