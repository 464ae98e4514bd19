// Runs a tool's command line through the shell for the tool tests.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ToolOutput {
  int status = -1;  // the exit status; -1 when the tool did not exit
  std::string out;  // what it wrote to standard output
};

inline ToolOutput RunCommand(const std::string& command) {
  ToolOutput r;
  FILE* p = popen(command.c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}
