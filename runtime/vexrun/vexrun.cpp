// vexrun PROGRAM [ARGS...]: makes the arguments the process command line
// (quoting tokens that hold blanks or commas), runs the program through the
// runtime's export and exits with its exit code.
#include <cstdio>

#include "mxrun.h"
#include "platform/cmdline/cmdline.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vexrun PROGRAM [ARGS...]\n");
    return 2;
  }
  platSetCommandLine(platBuildCommandLine(argc - 1, argv + 1).c_str());
  return MorvexRunProgramEx(nullptr) & 0xFF;
}
