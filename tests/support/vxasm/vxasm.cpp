// vxasm [-g] SOURCE.vxa OUTPUT: assembles program text and writes the program
// file (a PE file whose ".rdata" section is the program image); with -g also
// the debug information file beside it (OUTPUT with the extension "dbg"). Errors go to
// stderr as "SOURCE:LINE: message"; the exit code is then 1.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/progasm.h"

int main(int argc, char** argv) {
  const bool debug = argc == 4 && strcmp(argv[1], "-g") == 0;
  if (debug) argv++, argc--;
  if (argc != 3) {
    fprintf(stderr, "usage: vxasm [-g] SOURCE.vxa OUTPUT\n");
    return 2;
  }
  ProgBuilder b;
  PASM_OUTPUT_T out;
  if (!pasmAssembleFile(argv[1], b, &out)) {
    const std::string msg = out.error.substr(out.error.find(": ") + 2);
    fprintf(stderr, "%s:%u: %s\n", argv[1], out.errorLine, msg.c_str());
    return 1;
  }
  if (!pbWriteFile(argv[2], b.peFile())) {
    fprintf(stderr, "vxasm: cannot write %s\n", argv[2]);
    remove(argv[2]);
    return 1;
  }
  if (debug && !out.debug.write(dbgFileName(argv[2]))) {
    fprintf(stderr, "vxasm: cannot write %s\n", dbgFileName(argv[2]).c_str());
    return 1;
  }
  return 0;
}
