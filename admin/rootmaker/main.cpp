// rootmaker [-q] CD|RD|CA|RA|WS ...: see Rootmaker.h. Exit code 0 after
// success, 1 when start-up or the command failed, 2 after the usage text.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "admin/rootmaker/Rootmaker.h"
#include "platform/cmdline/cmdline.h"

int main(int argc, char** argv) {
  // The server libraries lie in the lib directory beside this program's
  // bin directory unless a library path says otherwise; the web server's
  // host is told the same path.
  if (!std::getenv("VX_LIBRARY_PATH")) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string self = n > 0 ? std::string(exe, size_t(n)) : std::string();
    std::string bin = self.substr(0, self.rfind('/'));
    if (!bin.empty()) setenv("VX_LIBRARY_PATH", (bin.substr(0, bin.rfind('/')) + "/lib").c_str(), 1);
  }
  return rootmakerRun(platBuildCommandLine(argc - 1, argv + 1));
}
