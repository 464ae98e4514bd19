/*
 * Orders and looks up the session's symbols by name, ignoring ASCII case. Lookups hand out
 * pointers into the tables, which Clear makes invalid.
 */
#include "engine/ProgramSymbols.h"

namespace dbg {
namespace {
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}  // namespace

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++) {
    // Compared as unsigned, so bytes above 127 sort after ASCII whatever the signedness of char.
    unsigned char x = uint8_t(lowerAscii(a[i])), y = uint8_t(lowerAscii(b[i]));
    if (x != y) return x < y;
  }
  // With an equal start the shorter name comes first: "ab" before "ABC".
  return a.size() < b.size();
}

std::string LowerAscii(std::string s) {
  for (char& c : s) c = lowerAscii(c);
  return s;
}

void ProgramSymbols::Clear() {
  sourceFiles.clear();
  // Swapping with an empty vector also releases the storage, which clear() would keep.
  std::vector<CommandPosition>().swap(commandPositions);
  messageNames.clear();
  localSymbols.clear();
  fieldSymbols.clear();
  globalSymbols.clear();
  constantSymbols.clear();
}

const SourceFileMap::value_type* ProgramSymbols::FindFile(const std::string& name) const {
  auto it = sourceFiles.find(name);
  return it == sourceFiles.end() ? nullptr : &*it;
}

std::vector<const SymbolRecord*> ProgramSymbols::Records(const SymbolTable& table, const std::string& name) {
  std::vector<const SymbolRecord*> out;
  auto [a, b] = table.equal_range(name);
  // Equal names keep their insertion order.
  for (; a != b; ++a) out.push_back(&a->second);
  return out;
}
}  // namespace dbg
