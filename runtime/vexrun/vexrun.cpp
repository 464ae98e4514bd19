// vexrun PROGRAM [ARGS...]: makes the arguments the process command line
// (quoting tokens that hold blanks or commas), runs the program through the
// runtime's export and exits with its exit code.
#include <cstdio>
#include <cstring>

#include "mxrun.h"
#include "platform/cmdline/cmdline.h"

#ifndef VX_BUILD_ID
#define VX_BUILD_ID "unknown"
#endif

#if defined(__SANITIZE_ADDRESS__)
// Under the leak checker: fontconfig keeps blocks of its own past FcFini
// when it starts without a cache directory (a HOME of a test's own); they
// are the library's, not the runtime's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {
const char USAGE[] =
    "usage: vexrun PROGRAM [ARGS...]\n"
    "Runs a compiled Morvex program file; the exit code is the program's.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vexrun (Visual Morvex) 12.0, build %s\n", VX_BUILD_ID);
    return 0;
  }
  platSetCommandLine(platBuildCommandLine(argc - 1, argv + 1).c_str());
  return MorvexRunProgramEx(nullptr) & 0xFF;
}
