// Starts one of the network peers of this folder (ftppeer.py, httppeer.py) as
// a child process on 127.0.0.1 port 0, waits for the "PORT <n>" line it
// prints and stops it when the object goes. The folder comes from the
// compile definition VX_NETPEERS_DIR.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

class NetPeer {
 public:
  // Runs /usr/bin/python3 DIR/script with `args`; port() is 0 when it did not start
  // within a minute.
  NetPeer(const std::string& script, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    std::string path = std::string(VX_NETPEERS_DIR) + "/" + script;
    // The system interpreter, whose packages the peers use (pyftpdlib).
    std::vector<std::string> argv{"/usr/bin/python3", path};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> v;
      for (std::string& a : argv) v.push_back(a.data());
      v.push_back(nullptr);
      execv("/usr/bin/python3", v.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return;
      char buf[64];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      line.append(buf, size_t(n));
    }
    if (line.compare(0, 5, "PORT ") == 0) port_ = std::atoi(line.c_str() + 5);
  }
  ~NetPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  NetPeer(const NetPeer&) = delete;
  NetPeer& operator=(const NetPeer&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int port_ = 0;
};
