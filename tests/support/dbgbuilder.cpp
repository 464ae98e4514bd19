/*
 * Collects names, lines and symbols in memory and serialises them in one pass in bytes(), whose
 * result write() stores in a file. Each table's start is the buffer size at the moment its section
 * begins, so the header words are filled in while the tables are appended. Nothing checks that a
 * line's file index exists.
 */
#include "dbgbuilder.h"

#include <cstdio>
#include <cstring>

namespace {
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
}  // namespace

int32_t DbgBuilder::addFile(const std::string& name) {
  files_.push_back(name);
  return int32_t(files_.size() - 1);
}

void DbgBuilder::addLocal(const std::string& name, const std::string& icode, int32_t scope) {
  addRawSymbol("BGS$" + name + "[0]", "0000" + icode + "[" + std::to_string(scope));
}

std::vector<uint8_t> DbgBuilder::bytes() const {
  std::vector<uint8_t> b(112, 0);
  std::memcpy(b.data(), "VMXB", 4);
  put32(b, 4, major_);
  put32(b, 8, minor_);
  put32(b, 92, uint32_t(b.size()));
  put32(b, 96, uint32_t(files_.size()));
  for (const std::string& f : files_) {
    b.insert(b.end(), f.begin(), f.end());
    b.push_back(0);
  }
  put32(b, 100, uint32_t(b.size()));
  put32(b, 104, uint32_t(lines_.size()));
  for (const DBG_LINE_ENTRY_T& l : lines_) {
    size_t at = b.size();
    // Entries are 16 bytes; the last four stay zero.
    b.resize(at + 16, 0);
    put32(b, at, l.command);
    put32(b, at + 4, l.line);
    put32(b, at + 8, uint32_t(l.file));
  }
  put32(b, 108, uint32_t(b.size()));
  for (const auto& s : symbols_) {
    b.insert(b.end(), s.first.begin(), s.first.end());
    b.push_back(0);
    b.insert(b.end(), s.second.begin(), s.second.end());
    b.push_back(0);
  }
  if (endMark_) b.push_back(0xFF);
  // Overrides come after the layout so that they win, and may grow the buffer; truncation comes
  // last and cuts them too.
  for (const auto& o : overrides_) put32(b, o.first, o.second);
  if (truncate_ < b.size()) b.resize(truncate_);
  return b;
}

bool DbgBuilder::write(const std::string& path) const {
  std::vector<uint8_t> b = bytes();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose runs even after a short write, and its result counts because buffered bytes may fail
  // only then.
  return std::fclose(f) == 0 && ok;
}

std::string dbgFileName(const std::string& program) {
  size_t at = program.find_last_of("./\\");
  if (at != std::string::npos && program[at] == '.') return program.substr(0, at + 1) + "dbg";
  return program + ".dbg";
}
