// The language's built-in functions with their signatures: the vocabulary
// behind the parameter tip of a built-in call and the built-in names of
// expression lists. The table is data of the service, made at build time
// from complete/vocabulary/builtins.tsv; nothing writes it after start-up.
#pragma once
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cmd/DataType.h"
#include "utils/stricmpless.h"

namespace hintwise {

struct FunctionSignature {
  cmd::DataType returnType;                // the result type text, no dimensions
  std::vector<cmd::Parameter> parameters;  // in call order, never by reference
  bool operator==(const FunctionSignature&) const = default;
};

// Names looked up without regard to case; overloads of one name keep the
// order they were added in (the shorter form first).
using BuiltinFunctionTable = std::multimap<std::string, FunctionSignature, utils::stricmpless>;

BuiltinFunctionTable MakeBuiltinFunctions();

// The process-wide table, made when the library is loaded.
extern const BuiltinFunctionTable BuiltinFunctions;

// "Name(Type name, ...) returns Type"; a parameter without a name shows its
// type and one blank.
std::string RenderSignature(const std::string& name, const FunctionSignature& signature);

// Adds one entry behind any of the same name (the table maker's step).
void AddBuiltinFunction(BuiltinFunctionTable& table, const char* name, const char* result,
                        std::initializer_list<std::pair<const char*, const char*>> parameters);

}  // namespace hintwise
