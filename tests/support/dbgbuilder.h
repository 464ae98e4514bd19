// Writer of debug information files for tests and the assembler: a header,
// the source-file names, the line table and the symbol entries. Every field
// can be written over after layout for the broken variants.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DBG_LINE_ENTRY_T {
  uint32_t command;
  uint32_t line;
  int32_t file;
};

class DbgBuilder {
 public:
  // Appends a source name (as given); its index.
  int32_t addFile(const std::string& name);
  void addLine(uint32_t command, uint32_t line, int32_t file) { lines_.push_back({command, line, file}); }
  // A symbol entry: name text and value text as stored.
  void addRawSymbol(const std::string& name, const std::string& value) { symbols_.emplace_back(name, value); }
  // A local (class S) or field reference (class F) of scope `scope`.
  void addLocal(const std::string& name, const std::string& icode, int32_t scope);
  void setVersion(uint32_t major, uint32_t minor) { major_ = major, minor_ = minor; }
  // Header words written over the layout: 92 file table, 96 file count,
  // 100 line table, 104 line count, 108 symbol table.
  void setHeaderWord(uint32_t offset, uint32_t value) { overrides_.emplace_back(offset, value); }
  void noEndMark() { endMark_ = false; }
  void truncate(uint32_t size) { truncate_ = size; }

  std::vector<uint8_t> bytes() const;
  bool write(const std::string& path) const;
  const std::vector<std::string>& files() const { return files_; }
  const std::vector<DBG_LINE_ENTRY_T>& lines() const { return lines_; }

 private:
  std::vector<std::string> files_;
  std::vector<DBG_LINE_ENTRY_T> lines_;
  std::vector<std::pair<std::string, std::string>> symbols_;
  std::vector<std::pair<uint32_t, uint32_t>> overrides_;
  uint32_t major_ = 12, minor_ = 0;
  bool endMark_ = true;
  uint32_t truncate_ = 0xFFFFFFFFu;
};

// The debug information file name of a program file: its extension replaced
// by "dbg" (or ".dbg" added when the last component has none).
std::string dbgFileName(const std::string& program);
