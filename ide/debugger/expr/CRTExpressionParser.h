// Recognition of the expressions only the running program can evaluate:
// calls of functions and methods, and table fields. The text is scanned,
// never evaluated nor checked; at each position the first item that
// matches is taken, with no white space skipped between items:
//   1. a text in double quotes, to the next double quote or the end;
//   2. the same in single quotes;
//   3. an operator keyword (and, or, eq, ne, le, ge, lt, gt, min, max,
//      contains, matches, iand, ior) in any case, not followed by a
//      character of "a-zA-Z0-9_@#$.": passed over;
//   4. a call: a name ("a-zA-Z_@#", then "a-zA-Z0-9_#$."), blanks, "(":
//      needs the runtime, and the scan ends;
//   5. a dotted name ("a-zA-Z_@#", "a-zA-Z0-9_@#$"..., ".", then one or
//      more of "a-zA-Z0-9_@#$."): needs the runtime when the table fields
//      hold it (any case); the scan ends either way;
//   6. any one character.
// So a call or a dotted name is found wherever it starts, also inside a
// longer word.
#pragma once
#include <string>

#include "engine/ProgramSymbols.h"

namespace expr {
class CRTExpressionParser {
 public:
  // The table fields of `symbols` are looked up; the caller holds the
  // engine lock while it parses.
  explicit CRTExpressionParser(const dbg::ProgramSymbols& symbols) : symbols_(symbols) {}
  // Whether `text` needs the running program.
  bool Parse(const std::string& text);

 private:
  void SetRuntime() { runtime_ = true; }
  void SetRuntimeIfField(const std::string& name);
  const dbg::ProgramSymbols& symbols_;
  bool runtime_ = false;
};

// Whether `text` must be evaluated by the program's runtime, under the
// engine lock.
bool IsRuntimeExpression(const dbg::ProgramSymbols& symbols, const std::string& text);
}  // namespace expr
