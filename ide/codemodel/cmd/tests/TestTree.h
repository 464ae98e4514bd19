// A temporary directory that stands for drive C: (VX_DRIVE_C) and the
// registry (VX_REGISTRY_DIR) while a test runs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace cmdtest {

class TestTree {
 public:
  TestTree();
  ~TestTree();
  TestTree(const TestTree&) = delete;
  TestTree& operator=(const TestTree&) = delete;

  // Writes a file at a path below the root ("ws/app/Window.pkg").
  void Write(const std::string& relative, const std::string& text = "");
  // Sets the file's last-change time in seconds since 1970 (64-bit).
  void SetTime(const std::string& relative, std::int64_t seconds);
  std::filesystem::path Path(const std::string& relative) const { return root / relative; }

  std::filesystem::path root;
};

}  // namespace cmdtest
