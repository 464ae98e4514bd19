// The definition finder: every definition of a word in the scope of the
// edited file, each with its file, line and a one-line description.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmd/CVMXCodeMetadataDatabase.h"
#include "cmd/MetadataQuery.h"
#include "hintwise/SymbolLocation.h"

namespace hintwise {

// The method search of the files of a scope: the methods called the word,
// then (for a word "msg_X", "get_X" or "set_X") those called X with that
// prefix, then objects, variables and constants called the word.
class CMethodDefinitionFinder : public cmd::CFileVisitor {
 public:
  CMethodDefinitionFinder(std::string word, cmd::CVMXCodeMetadataDatabase& database, const cmd::Scope* scope);
  void Visit(cmd::FileEntry& entry) override;

  std::vector<SymbolLocation> locations;

 private:
  // Methods called `name` (of `prefix` when given) in one file.
  void SearchMethods(cmd::FileInfo& file, const std::string& name, std::optional<cmd::MethodPrefix> prefix);

  std::string word;
  cmd::CVMXCodeMetadataDatabase& database;
  const cmd::Scope* scope;
  std::optional<std::string> methodName;
  cmd::MethodPrefix methodPrefix = cmd::mpMsg;
};

class CDefinitionFinder : public cmd::CSymbolLocationQuery {
 public:
  // Brings the database up to date for the file (null: none), with the
  // project's scope where the project sees the file.
  CDefinitionFinder(std::string word, cmd::CVMXCodeMetadataDatabase& database, const std::string* fileName);

  // Alias classes, classes (one location per file that declares one),
  // structs and alias types first, then the method search of every file of
  // the scope (skipped without a file). A file the database does not hold
  // gives nothing.
  const std::vector<SymbolLocation>& Execute();

  const std::string word;

 private:
  void Add(SymbolLocation::Kind kind, const cmd::SymbolInfo& record, std::string description);
};

}  // namespace hintwise
