// A started runtime for the tests of this module: start-up done, a program
// image loaded from a builder on demand, everything taken down afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "mxerror.h"
#include "mxrun.h"
#include "platform/cmdline/cmdline.h"
#include "platform/msgsink/msgsink.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"
#include "typegard_load.h"

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platMessageSetEcho(false);
    platMessageLogClear();
    errClear();
    platSetCommandLine("prog.exe");
    sysSetTypesLibraryDir((tsBuildDir() + "/lib").c_str());   // this test program is the runtime; Typegard is the build's
    vmSplitCommandLine(platGetCommandLine());
    saved_ = {vmGroupTable[1], vmWindowFieldEntry, vmCompareEntry};
    vmSetup();
  }
  void TearDown() override {
    vmGroupTable[1] = saved_[0];
    vmWindowFieldEntry = saved_[1];
    vmCompareEntry = saved_[2];
    progUnload();
    shutRunHandlers();
    errClear();
  }
  // Loads the builder's image as if handed to the run.
  void load(ProgBuilder& b) {
    image_ = b.image();
    vmSetArguments("prog.exe");
    vmSetGivenImage(image_.data(), static_cast<uint32_t>(image_.size()));
    progLoad();
  }
  std::vector<uint8_t> image_;
  std::vector<VM_GROUP_HANDLER_T> saved_;
};

// A temporary directory removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vxmxrunXXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(path_.c_str());
  }
  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string p = path_ + "/" + name;
    pbWriteFile(p, bytes);
    files_.push_back(p);
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};
