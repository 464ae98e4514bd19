// The symbol tables of one debug session, filled from the debug information
// file and the program file when the program is loaded. Text keys compare
// without regard to case (ASCII folding).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dbg {
// ASCII case-insensitive order of every name-keyed table.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
std::string LowerAscii(std::string s);

using LineVector = std::vector<uint32_t>;                 // command index by line; 0 none
using SourceFileMap = std::map<std::string, LineVector, NoCaseLess>;

struct CommandPosition {
  const SourceFileMap::value_type* file = nullptr;        // none without a line entry
  uint32_t line = 0;
};

struct SymbolRecord {
  std::string name;          // lower case
  std::string icode;
  int32_t scopeIndex = 0;
  int32_t scopeFirst = 0;
  int32_t scopeLast = 0;
};

using SymbolTable = std::multimap<std::string, SymbolRecord, NoCaseLess>;

struct ProgramSymbols {
  SourceFileMap sourceFiles;
  std::vector<CommandPosition> commandPositions;
  std::map<int32_t, std::string> messageNames;
  SymbolTable localSymbols;
  SymbolTable fieldSymbols;
  SymbolTable globalSymbols;
  SymbolTable constantSymbols;

  void Clear();
  const SourceFileMap::value_type* FindFile(const std::string& name) const;
  // The records of `name` in `table`, in table order.
  static std::vector<const SymbolRecord*> Records(const SymbolTable& table, const std::string& name);
};
}  // namespace dbg
