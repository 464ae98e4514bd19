// rootmaker [-q] CD|RD|CA|RA|WS ...: see Rootmaker.h. Exit code 0 after
// success, 1 when start-up or the command failed, 2 after the usage text.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "admin/rootmaker/Rootmaker.h"
#include "platform/cmdline/cmdline.h"
#include "platform/module/module.h"

int main(int argc, char** argv) {
  // The server libraries lie in the lib directory beside this program's
  // bin directory unless a library path says otherwise; the web server's
  // host is told the same path.
  platUseLibrariesBesideProgram();
  return rootmakerRun(platBuildCommandLine(argc - 1, argv + 1));
}
