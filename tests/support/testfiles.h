// Test helpers for whole-program tests: the build directory the test runs
// from (VX_BUILD_DIR, else "build") and a whole file read as bytes.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline std::string tsBuildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}

// The file's bytes; empty when it cannot be read.
inline std::string tsReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
