// What a parser may ask of its host: type names known outside the text and
// the conditional-parse symbols.
#pragma once
#include <map>
#include <string>

#include "utils/stricmpless.h"

namespace cds::parser {

// Conditional-parse symbols: symbol to true or false, case-blind.
using ConditionalSymbols = std::map<std::string, bool, utils::stricmpless>;

class CParserAssist {
 public:
  // Whether the name is a data type (built-in, struct or alias) known
  // outside the text being parsed.
  virtual bool IsTypeName(const std::string& name) = 0;
  // The symbols the conditional sections are decided by, or null.
  virtual const ConditionalSymbols* GetConditionalSymbols() = 0;

 protected:
  ~CParserAssist() = default;
};

}  // namespace cds::parser
