// Whole programs run by vexrun as a user runs them: a program file assembled
// into a private temporary directory and started there in its own process.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/progasm.h"
#include "tests/support/testfiles.h"

struct RUN_T {
  int exitCode;
  std::string out, err;
};

class VexrunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxprogramXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Assembles `source` into dir/prog.exe.
  void program(const std::string& source) {
    ProgBuilder b;
    PASM_OUTPUT_T out;
    ASSERT_TRUE(pasmAssemble(source, b, &out)) << out.error;
    pbWriteFile(dir_ + "/prog.exe", b.peFile());
  }
  // Runs prog.exe in its directory with the settings `env` (as "env" takes
  // them); MXPRINTER and VX_LIBRARY_PATH are unset unless given there.
  RUN_T run(const std::string& env = "") {
    std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    std::string cmd = "cd " + dir_ + " && env -u MXPRINTER -u VX_LIBRARY_PATH " + env + " " + tsBuildDir() +
                      "/bin/vexrun prog.exe > " + out + " 2> " + err;
    int status = std::system(cmd.c_str());
    RUN_T r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, tsReadFile(out), tsReadFile(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
  }
  std::string dir_;
};
