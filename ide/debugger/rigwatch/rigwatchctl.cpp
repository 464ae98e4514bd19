// rigwatchctl LINE...: sends one line (the arguments joined by blanks) to the
// web-application session of this user, as the web application server does,
// and prints the answer. Exit status 0 when served, 1 when the line was
// dropped, 2 when no session listens, the answer did not come or the
// arguments hold a line break (nothing is sent then).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "rigwatch/rigwatch.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: rigwatchctl accept | log ID TEXT | error TEXT | end\n", stderr);
    return 2;
  }
  std::string line = argv[1];
  for (int i = 2; i < argc; i++) line += std::string(" ") + argv[i];
  // One line only: a line break in an argument would send a second one.
  if (line.find('\n') != std::string::npos) {
    std::fputs("rigwatchctl: the line holds a line break\n", stderr);
    return 2;
  }
  char dir[4096];
  if (!rigwatchDirectory(dir, sizeof dir)) {
    std::fputs("rigwatchctl: no private session directory\n", stderr);
    return 2;
  }
  std::string path = std::string(dir) + "/" RIGWATCH_SOCKET_NAME;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return 2;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "rigwatchctl: no session listens at %s\n", path.c_str());
    return 2;
  }
  line += "\n";
  for (size_t off = 0; off < line.size();) {
    ssize_t n = send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
    if (n <= 0) {
      std::fputs("rigwatchctl: the session went away\n", stderr);
      return 2;
    }
    off += size_t(n);
  }
  std::string answer;
  char c;
  while (recv(fd, &c, 1, 0) == 1 && c != '\n') answer.push_back(c);
  close(fd);
  if (answer.empty()) {
    std::fputs("rigwatchctl: no answer\n", stderr);
    return 2;
  }
  std::printf("%s\n", answer.c_str());
  return answer == "dropped" ? 1 : 0;
}
