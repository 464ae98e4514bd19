// The program's names as the evaluator resolves them: the symbol tables of
// the session's debug information (names compare without regard to case),
// the results their icodes stand for and the resolution of a typed name.
// Callers hold the engine lock.
#pragma once
#include <cstdint>
#include <string>

#include "engine/CDebuggerEngine.h"
#include "engine/ProgramSymbols.h"
#include "expr/ResultType.h"

namespace expr {
// The first record of `name` in the globals, the table fields (keyed by
// the dotted field name) or the symbolic constants; null when there is none.
const dbg::SymbolRecord* FindGlobalSymbol(const dbg::ProgramSymbols& symbols, const std::string& name);
const dbg::SymbolRecord* FindFieldSymbol(const dbg::ProgramSymbols& symbols, const std::string& name);
const dbg::SymbolRecord* FindConstantSymbol(const dbg::ProgramSymbols& symbols, const std::string& name);

// The rvalue of a symbolic constant of `type` with the value text `text`:
// STRING as it stands, NUMBER, DATE, INTEGER ("$" hexadecimal), REAL,
// BOOLEAN and DECIMAL read from the text. Throws logic_error "Unhandled
// type" for every other type, and the failures of the text's conversion.
ResultType MakeConstantResult(int32_t type, const std::string& text);

// The lvalue of the variable a local's or global's icode names (its class,
// type and number; an argument-stack number counts from the selected call
// level's frame base). Throws the icode readers' failures.
ResultType VariableResult(const std::string& icode);

// Resolves `name`: a local visible at the selected call level, else a
// global, else a constant (a text constant's surrounding quotes dropped);
// a dotted name not found whole is shortened at its last "." and tried
// again. Answers the length of the part that resolved, with its result in
// `result`, or 0 with `tried` set to the part tried last.
size_t ResolveIdentifier(dbg::CDebuggerEngine& engine, const std::string& name, ResultType* result,
                         std::string* tried);
}  // namespace expr
