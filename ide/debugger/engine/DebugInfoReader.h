// Reads a program's debug information file and the symbol table of its
// program file into ProgramSymbols. Failures throw std::runtime_error with
// the text the host shows; tables keep what was filled before a failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ProgramSymbols.h"

namespace dbg {
struct ScopeRange {
  uint32_t first = 0, last = 0;
};

// The icode of a named constant's value text ("|CI", "|CN", "|CQ", "|CR",
// "|CD" or "|CS" before the text, by the form of its digits).
std::string ConstantIcode(const std::string& value);

class DebugInfoReader {
 public:
  explicit DebugInfoReader(ProgramSymbols& symbols) : symbols_(symbols) {}
  // The debug file, then the program file, then the scopes of the locals.
  void Load(const std::string& programFile, const std::string& debugFile);
  void ReadDebugFile(const std::string& name);
  void ReadProgramFile(const std::string& name);
  void ResolveLocalScopes();
  const std::vector<ScopeRange>& Scopes() const { return scopes_; }

 private:
  // A file's whole content, read once (the file is closed again at once).
  std::vector<uint8_t> OpenFile(const std::string& name);
  [[noreturn]] void Corrupt(const char* what);
  void CheckDebugHeader(const std::vector<uint8_t>& f);
  void ReadSourceFiles(const std::vector<uint8_t>& f);
  void ReadLineTable(const std::vector<uint8_t>& f);
  void ReadDebugSymbols(const std::vector<uint8_t>& f);
  void ReadProgramSymbols(const std::vector<uint8_t>& f, uint32_t image, uint32_t imageEnd);

  ProgramSymbols& symbols_;
  std::string name_;
  uint32_t highestCommand_ = 0;      // the program's highest command index, 0 unknown
  std::vector<SourceFileMap::value_type*> fileIndex_;
  std::vector<ScopeRange> scopes_;

 public:
  // The program's highest command, when the caller knows it (block +588):
  // a line entry above it is invalid.
  void SetHighestCommand(uint32_t n) { highestCommand_ = n; }
};
}  // namespace dbg
