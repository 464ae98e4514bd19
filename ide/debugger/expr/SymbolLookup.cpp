// Symbol lookups and identifier resolution of the evaluator.
#include "expr/SymbolLookup.h"

#include <stdexcept>

#include "expr/Conversions.h"
#include "expr/Icode.h"
#include "expr/ValueText.h"

namespace expr {
namespace {
const dbg::SymbolRecord* first(const dbg::SymbolTable& table, const std::string& name) {
  // Records of one name keep their table order: the lowest is the first.
  auto it = table.lower_bound(name);
  // lower_bound stops at the first key not below the name, which may be a later name: with only
  // "abd" in the table, a search for "abc" lands on "abd". The reverse comparison rejects that, as
  // "abc" sorts before it.
  if (it == table.end() || dbg::NoCaseLess()(name, it->first)) return nullptr;
  return &it->second;
}

bool quoted(const std::string& text) {
  // The length test keeps a single quote character from counting as both its own opening and
  // closing quote.
  return text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0];
}
}  // namespace

const dbg::SymbolRecord* FindGlobalSymbol(const dbg::ProgramSymbols& symbols, const std::string& name) {
  return first(symbols.globalSymbols, name);
}

const dbg::SymbolRecord* FindFieldSymbol(const dbg::ProgramSymbols& symbols, const std::string& name) {
  return first(symbols.fieldSymbols, name);
}

const dbg::SymbolRecord* FindConstantSymbol(const dbg::ProgramSymbols& symbols, const std::string& name) {
  return first(symbols.constantSymbols, name);
}

// Each case pairs the kind with a value of the C++ type that GetValue expects for it; a result
// holding another type is built without complaint and fails only when read.
ResultType MakeConstantResult(int32_t type, const std::string& text) {
  switch (type) {
    case TYPE_STRING:
      return ResultType(TYPE_STRING, text);
    case TYPE_NUMBER:
      return ResultType(TYPE_NUMBER, ConvertTextToBcd(text));
    case TYPE_DATE:
      return ResultType(TYPE_DATE, DateFromStdString(text));
    case TYPE_INTEGER:
      return ResultType(TYPE_INTEGER, ConvertTextToLong(text));
    case TYPE_REAL:
      return ResultType(TYPE_REAL, ConvertTextTo<double>(text));
    case TYPE_BOOLEAN:
      return ResultType(TYPE_BOOLEAN, TextToLogical(text));
    case TYPE_DECIMAL:
      return ResultType(TYPE_DECIMAL, ConvertTextTo<SUPERBCD_s>(text));
    default:
      throw std::logic_error("Unhandled type");
  }
}

ResultType VariableResult(const std::string& icode) {
  return ResultType(IcodeOperandClass(icode), IcodeType(icode), uint32_t(ParseIcode(icode)));
}

// With "a.b.c" the rounds try "a.b.c", "a.b" and "a". An answer of 3 means "a.b" resolved and ".c"
// is left for the caller to apply as a selector. On failure `result` is untouched; on success
// `tried` is.
size_t ResolveIdentifier(dbg::CDebuggerEngine& engine, const std::string& name, ResultType* result,
                         std::string* tried) {
  const dbg::ProgramSymbols& symbols = engine.Symbols();
  std::string part = name;
  for (;;) {
    // Locals come first so that they hide globals and constants of the same name, but only at
    // equal length: a longer dotted global wins over a shorter local.
    if (std::optional<dbg::SymbolRecord> local = engine.FindLocalSymbol(part)) {
      *result = VariableResult(local->icode);
      return part.size();
    }
    if (const dbg::SymbolRecord* global = FindGlobalSymbol(symbols, part)) {
      *result = VariableResult(global->icode);
      return part.size();
    }
    if (const dbg::SymbolRecord* constant = FindConstantSymbol(symbols, part)) {
      int32_t type = IcodeType(constant->icode);
      // The value text of a constant starts at the fourth character of its icode, behind the part
      // that IcodeType reads.
      std::string text = constant->icode.substr(3);
      // Just the outer pair goes; quotes inside the text stay as they are.
      if (type == TYPE_STRING && quoted(text)) text = text.substr(1, text.size() - 2);
      *result = MakeConstantResult(type, text);
      return part.size();
    }
    size_t dot = part.rfind('.');
    if (dot == std::string::npos) {
      *tried = part;
      return 0;
    }
    // The dot is cut off along with what follows it, so the name gets shorter on every round and
    // the loop must end.
    part.resize(dot);
  }
}
}  // namespace expr
