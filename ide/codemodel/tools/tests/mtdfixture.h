// The mtdtool tests' command runner and their temporary drive C: with a
// registered product directory.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/registry.h"
#include "toolrun.h"

// Gives each test its own temporary directory standing in for drive C:, and runs mtdtool against
// it. Environment variables carry the drive and registry locations to the tools, so SetUp must run
// before any command or file write, and TearDown removes both variables and the tree.
inline ToolOutput Mtdtool(const std::string& args) {
  return RunCommand(std::string("'") + MTDTOOL + "' " + args + " 2>/dev/null");
}

// A temporary drive C: with a registered product directory C:\prod\ and
// a workspace directory C:\ws.
class MtdtoolDatabase : public ::testing::Test {
 protected:
  std::filesystem::path root;
  void SetUp() override {
    char tmpl[] = "/tmp/mtdtoolXXXXXX";
    root = mkdtemp(tmpl);
    std::filesystem::create_directories(root / "registry");
    std::filesystem::create_directories(root / "prod/Lib");
    std::filesystem::create_directories(root / "ws");
    // Set before the registry calls below, so the key is created under this test's directory.
    setenv("VX_DRIVE_C", root.c_str(), 1);
    setenv("VX_REGISTRY_DIR", (root / "registry").c_str(), 1);
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    const char dir[] = "C:\\prod\\";
    // The size counts the terminating null, as REG_SZ data requires: eight characters plus one
    // gives 9 bytes.
    ASSERT_EQ(RegSetValueExA(key, "VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir), sizeof dir), 0);
    RegCloseKey(key);
  }
  void TearDown() override {
    unsetenv("VX_DRIVE_C");
    unsetenv("VX_REGISTRY_DIR");
    std::filesystem::remove_all(root);
  }
  void Write(const std::string& relative, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // tool reads it.
    std::ofstream(root / relative, std::ios::binary) << text;
  }
  void SetTime(const std::string& relative, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root / relative).c_str(), times, 0), 0);
  }
};

