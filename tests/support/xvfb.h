// A private Xvfb server for display tests: it picks a free display number
// itself (-displayfd), takes no TCP connections, and is stopped by its
// process id when the object goes. `display` is empty when the server could
// not be started or did not take connections in time.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Starts Xvfb and waits until its socket takes connections. The pipe stays
// open while the server runs: the server may write the number more than once.
struct XVFB_T {
  pid_t pid = -1;
  int pipeFd = -1;
  std::string display;
  XVFB_T() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    pipeFd = fds[0];
    pollfd p{pipeFd, POLLIN, 0};
    char buf[32] = {};
    if (poll(&p, 1, 20000) != 1 || read(pipeFd, buf, sizeof buf - 1) <= 0) return;
    int number = std::atoi(buf);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    for (int i = 0; i < 200; i++) {
      int s = socket(AF_UNIX, SOCK_STREAM, 0);
      bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      close(s);
      if (ok) {
        display = ":" + std::to_string(number);
        return;
      }
      usleep(50000);
    }
  }
  ~XVFB_T() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (pipeFd >= 0) close(pipeFd);
  }
  XVFB_T(const XVFB_T&) = delete;
  XVFB_T& operator=(const XVFB_T&) = delete;
};
