/*
 * Keeps one writable command line per process. If none was set, the first read joins the process's
 * own arguments and stores the result, so later reads return the same buffer with the caller's
 * changes in it.
 */
#include "platform/cmdline/cmdline.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
struct CMDLINE_STATE_T {
  std::vector<char> text;  // always ends with a terminator once set
  bool set = false;
};
CMDLINE_STATE_T& state() {
  static CMDLINE_STATE_T s;
  return s;
}

// The process's arguments from /proc, joined the same way as a launcher does.
std::string readOwnArguments() {
  std::string line;
  FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return line;
  std::vector<std::string> args(1);
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    // Each argument ends with a NUL, so "a\0b\0" leaves a, b and an empty entry. That last one is
    // dropped below, while a real empty argument before it stays.
    if (c == 0) args.emplace_back();
    else args.back().push_back(static_cast<char>(c));
  }
  std::fclose(f);
  if (args.back().empty()) args.pop_back();
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return platBuildCommandLine(static_cast<int>(argv.size()), argv.data());
}
}  // namespace

char* platGetCommandLine() {
  CMDLINE_STATE_T& s = state();
  if (!s.set) platSetCommandLine(readOwnArguments().c_str());
  return s.text.data();
}

void platSetCommandLine(const char* text) {
  CMDLINE_STATE_T& s = state();
  if (!text) text = "";
  // The + 1 copies the NUL as well, so even an empty text holds one byte.
  s.text.assign(text, text + std::strlen(text) + 1);
  s.set = true;
}

std::string platBuildCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i] ? argv[i] : "";
    if (i) line.push_back(' ');
    // Without quotes an empty token would vanish between the blanks.
    bool quote = !*a || std::strpbrk(a, " ,\t") != nullptr;
    if (quote) line.push_back('"');
    line += a;
    if (quote) line.push_back('"');
  }
  return line;
}
