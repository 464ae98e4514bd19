/*
 * Creates and removes a temporary directory, and builds small error-text files whole in memory
 * before writing them, so the records may come in any order.
 */
#include "errtextfile.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/vxtXXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made ? made : "/tmp";
}

ScratchDir::~ScratchDir() {
  // The shared /tmp is the fallback when mkdtemp fails and must not be removed.
  if (path_ != "/tmp") {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
  std::string p = file(name);
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

bool errTextFileWrite(const std::string& path, uint8_t format, const std::vector<ERR_TEXT_RECORD_T>& records) {
  const size_t header = format == 0 ? 512 : 3072;
  int last = 0;
  for (const ERR_TEXT_RECORD_T& r : records) last = r.record > last ? r.record : last;
  // Record numbers index slots directly, slot 0 included: format 0 with highest record 2 gives 512
  // + 3 * 64 = 704 bytes.
  std::string bytes(header + size_t(last + 1) * 64, '\0');
  bytes[29] = static_cast<char>(format);
  for (int r = 1; r <= last; ++r) bytes.replace(header + size_t(r) * 64, 40, 40, ' ');
  for (const ERR_TEXT_RECORD_T& r : records)
    bytes.replace(header + size_t(r.record) * 64, r.text.size() < 40 ? r.text.size() : 40, r.text.substr(0, 40));
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bool(out);
}
