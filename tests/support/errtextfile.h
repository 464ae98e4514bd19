// Test helpers: a scratch directory that removes itself, and small
// error-text files (64-byte records after a 512- or 3072-byte header).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A fresh directory under /tmp, removed with its contents on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `text` into the named file; returns its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

struct ERR_TEXT_RECORD_T {
  int record;        // record number inside the group
  std::string text;  // written into the record's first 40 bytes, blank-padded
};

// Writes an error-text file: the format byte at offset 29 (0: 512-byte
// header, else 3072) and the records; records not listed are blank. Returns
// false when the file cannot be written.
bool errTextFileWrite(const std::string& path, uint8_t format, const std::vector<ERR_TEXT_RECORD_T>& records);
