// Whole programs run by vexrun as a user runs them: a program file assembled
// into a private temporary directory and started there in its own process.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
    program(b);
  }
  // Writes the program `b` builds to dir/prog.exe.
  void program(ProgBuilder& b) { pbWriteFile(dir_ + "/prog.exe", b.peFile()); }
  // Adds an argument list of `ops` (a count byte, then the operands) to the
  // program; answers its position for a command's operand.
  static int32_t list(ProgBuilder& b, const std::vector<OPERAND_T>& ops) {
    std::vector<uint8_t> bytes(1 + ops.size() * sizeof(OPERAND_T));
    bytes[0] = uint8_t(ops.size());
    std::memcpy(bytes.data() + 1, ops.data(), ops.size() * sizeof(OPERAND_T));
    return int32_t(b.addArgList(bytes.data(), uint32_t(bytes.size())));
  }
  // Adds a command that sends object `id` the message and arguments `ops`.
  static void send(ProgBuilder& b, int32_t id, const std::vector<OPERAND_T>& ops) {
    b.add(1099, pbConst(id), pbConst(list(b, ops)));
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
  // Runs prog.exe as run() does, expects it to end with exit code 0, and
  // answers what it wrote; its error output goes to `err`.
  std::string output(std::string* err, const std::string& env = "") {
    RUN_T r = run(env);
    *err = r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  std::string dir_;
};
