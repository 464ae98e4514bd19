// helmctl: see HelmCli.h.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "admin/helmdesk/cli/HelmCli.h"
#include "platform/module/module.h"

int main(int argc, char** argv) {
  // The server's libraries lie in the lib directory beside this program's
  // bin directory unless a library path says otherwise.
  platUseLibrariesBesideProgram();
  return helmctlRun(std::vector<std::string>(argv + 1, argv + argc));
}
