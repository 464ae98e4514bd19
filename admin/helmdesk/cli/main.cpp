// helmctl: see HelmCli.h.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "admin/helmdesk/cli/HelmCli.h"

int main(int argc, char** argv) {
  // The server's libraries lie in the lib directory beside this program's
  // bin directory unless a library path says otherwise.
  if (!std::getenv("VX_LIBRARY_PATH")) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string self = n > 0 ? std::string(exe, size_t(n)) : std::string();
    std::string bin = self.substr(0, self.rfind('/'));
    if (!bin.empty()) setenv("VX_LIBRARY_PATH", (bin.substr(0, bin.rfind('/')) + "/lib").c_str(), 1);
  }
  return helmctlRun(std::vector<std::string>(argv + 1, argv + argc));
}
