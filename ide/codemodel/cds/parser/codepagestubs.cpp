/*
 * Converts OEM text to Windows-1252 byte by byte, through a 256-entry table that iconv fills on
 * the first call from the code page chosen by an environment variable.
 */
#include "cds/parser/codepagestubs.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

struct OemTable {
  unsigned char map[256];

  OemTable() {
    const char* setting = std::getenv("VX_OEM_CODEPAGE");
    const char* oem = setting && std::strcmp(setting, "850") == 0 ? "IBM850" : "IBM437";
    iconv_t cd = iconv_open("CP1252", oem);
    if (cd == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("Unable to convert from code page ") + oem);
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      char out[4];
      char* ip = &in;
      char* op = out;
      std::size_t il = 1, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // A byte without a single-byte counterpart becomes "?", so the output is as long as the
      // input.
      bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && op - out == 1;
      map[b] = ok ? static_cast<unsigned char>(out[0]) : '?';
    }
    iconv_close(cd);
  }
};

}  // namespace

int OemToCharBuffA(const char* src, char* dst, std::uint32_t length) {
  // Built once, so later changes to the variable have no effect.
  static const OemTable table;
  for (std::uint32_t i = 0; i < length; ++i)
    dst[i] = static_cast<char>(table.map[static_cast<unsigned char>(src[i])]);
  return 1;
}
