// Test helpers of the file-layer tests: a temporary directory, small files,
// and a forked child whose exit code reports its checks.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct FIO_TEST_DIR_T {
  std::string path;
  FIO_TEST_DIR_T() {
    char tmpl[] = "/tmp/vxfioXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~FIO_TEST_DIR_T() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline void fioTestWrite(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string fioTestRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `body` in a child process; answers its exit code (the body returns it).
template <class F>
int fioTestInChild(F body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}
