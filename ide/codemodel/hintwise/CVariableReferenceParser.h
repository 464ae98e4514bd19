// The variable reference parser: follows a reference such as v[1].part.x
// through the variable's type and the structs of the metadata database and
// offers the variables, or the members of the struct reached. Names compare
// without regard to case.
#pragma once
#include <memory>
#include <string>

#include "cmd/CodeMetadataView.h"
#include "cmd/SymbolInfo.h"
#include "utils/stricmpless.h"

namespace hintwise {

class VariableSymbols;

using VariableMap = std::map<std::string, cmd::VariableInfo, utils::stricmpless>;

class CVariableReferenceParser {
 public:
  explicit CVariableReferenceParser(cmd::CodeMetadataView* metadata);
  ~CVariableReferenceParser();
  CVariableReferenceParser(const CVariableReferenceParser&) = delete;
  CVariableReferenceParser& operator=(const CVariableReferenceParser&) = delete;

  // The candidates after `text`, starting from `variables`. std::runtime_error
  // "unexpected array indexer", "missing array indexer" or "Struct not
  // found: " + the type name; `result` is then as far as the parse got.
  const VariableMap& Parse(const char* text, const VariableMap& variables);

  // Makes the search table over the names of `result`.
  void RebuildSymbols();

  // State the semantic actions write.
  cmd::CodeMetadataView* metadata;
  VariableMap result;
  cmd::VariableInfo current;
  std::unique_ptr<VariableSymbols> symbols;
  bool found = false;
  int depth = 0;  // members followed now
};

}  // namespace hintwise
