/*
 * Fills the table of built-in signatures entry by entry and renders a signature as one line of
 * text for display.
 */
#include "hintwise/BuiltinFunctions.h"

namespace hintwise {

// Filled by dynamic initialization, so start-up code in another source file may run before it and
// find the table still empty.
const BuiltinFunctionTable BuiltinFunctions = MakeBuiltinFunctions();

void AddBuiltinFunction(BuiltinFunctionTable& table, const char* name, const char* result,
                        std::initializer_list<std::pair<const char*, const char*>> parameters) {
  FunctionSignature signature;
  signature.returnType.name = result;
  for (const auto& [type, parameterName] : parameters) {
    cmd::Parameter& p = signature.parameters.emplace_back();
    p.parameterType.name = type;
    p.name = parameterName;
  }
  // A multimap inserts an equal key behind the ones it holds.
  table.emplace(name, std::move(signature));
}

std::string RenderSignature(const std::string& name, const FunctionSignature& signature) {
  // Parameters (Integer a) and (String b) of F returning Real give "F(Integer a, String b) returns
  // Real".
  std::string text = name + "(";
  for (size_t i = 0; i < signature.parameters.size(); ++i) {
    if (i) text += ", ";
    text += signature.parameters[i].parameterType.name + " " + signature.parameters[i].name;
  }
  return text + ") returns " + signature.returnType.name;
}

}  // namespace hintwise
