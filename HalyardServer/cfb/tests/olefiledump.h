// The streams of compound files as our reader and as the independent reader
// (python3-olefile, through olefile_dump.py beside this file) list them, in
// one text form for comparing.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HalyardServer/cfb/CompoundFile.h"

namespace cfbtest {
inline std::string utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Our reader's listing of the files (each opened and closed again).
inline std::string OurDump(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& path : paths) {
    out += "FILE " + path + "\n";
    CompoundFile f;
    if (FAILED(f.Open(path))) return out + "OPEN FAILED\n";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> rows;
    for (const std::u16string& name : f.Elements()) {
      std::vector<uint8_t> data;
      f.ReadStream(name, &data);
      rows.emplace_back(utf8(name), data);
    }
    std::sort(rows.begin(), rows.end());
    for (const auto& [name, data] : rows) {
      out += name + "\t" + std::to_string(data.size()) + "\t";
      static const char HEX[] = "0123456789abcdef";
      for (uint8_t b : data) {
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 15]);
      }
      out += "\n";
    }
  }
  return out;
}

// The independent reader's listing; "" when it could not run.
inline std::string OleDump(const std::vector<std::string>& paths) {
  const char* src = std::getenv("VX_SOURCE_DIR");
  // Debian's own interpreter, where the python3-olefile package goes.
  std::string cmd = "/usr/bin/python3 " + std::string(src ? src : ".") + "/HalyardServer/cfb/tests/olefile_dump.py";
  for (const std::string& p : paths) cmd += " '" + p + "'";   // temporary paths of the tests, no quotes in them
  cmd += " 2>&1";
  std::string out;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    if (pclose(pipe) != 0) out += "EXIT FAILED\n";
  }
  return out;
}
}  // namespace cfbtest
