// The table reference parser: before the period of "table.column" it
// offers the declared tables, after it the columns of the table named.
// Names compare without regard to case.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "cmd/CodeMetadataView.h"

namespace hintwise {

class TableSymbols;

class CTableReferenceParser {
 public:
  explicit CTableReferenceParser(cmd::CodeMetadataView* metadata);
  ~CTableReferenceParser();
  CTableReferenceParser(const CTableReferenceParser&) = delete;
  CTableReferenceParser& operator=(const CTableReferenceParser&) = delete;

  // The names to offer after `text`, starting from `tables`: the tables
  // while the name is typed, the columns and "File_Number" after the
  // period of a table, nothing after a blank. std::runtime_error "Table not
  // found: " + the table's name when the database does not know it.
  const std::vector<std::string>& Parse(const char* text, const std::vector<std::string>& tables);

  // State the semantic actions write.
  cmd::CodeMetadataView* metadata;
  std::vector<std::string> result;
  std::size_t currentTable = 0;
  std::unique_ptr<TableSymbols> symbols;
  bool found = false;
};

}  // namespace hintwise
