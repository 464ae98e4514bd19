// A database over a temporary drive C: with the search path C:\ws, and
// helpers to write sources and read what their records hold.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestTree.h"
#include "cmd/CVMXCodeMetadataDatabase.h"

namespace cmdtest {

class DbFixture : public ::testing::Test {
 protected:
  TestTree tree;
  cmd::CVMXCodeMetadataDatabase db;
  void SetUp() override { db.SetSearchPath("C:\\ws"); }
  // Writes ws/NAME.
  void Source(const std::string& name, const std::string& text) { tree.Write("ws/" + name, text); }
  cmd::FileInfo& Record(const std::string& key) {
    cmd::FileInfo* f = db.FindFileInfo(key);
    if (!f) throw std::runtime_error("no record: " + key);
    return *f;
  }
  // "line:type:text" per message.
  static std::vector<std::string> Messages(const cmd::FileInfo& f) {
    std::vector<std::string> out;
    for (const auto& e : f.errors)
      out.push_back(std::to_string(e.line) + (e.errorType == cmd::cmdErrType_Error ? ":E:" : ":W:") + e.description);
    return out;
  }
  // The names of a method map with their prefixes ("DoIt/2").
  static std::vector<std::string> Methods(const cmd::MethodMap& m) {
    std::vector<std::string> out;
    for (const auto& [name, method] : m) out.push_back(name + "/" + std::to_string(method.namePrefix));
    return out;
  }
};

}  // namespace cmdtest
