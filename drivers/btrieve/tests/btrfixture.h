// Fixture of the Btrieve driver tests: a private temporary folder that is the
// open path and holds the record manager's database registry, a clean
// runtime error state with an error stack (as the database layer keeps one
// while it runs), the driver handed the runtime's callback table, and the
// driver released again after every test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btrdrv.h"
#include "btrops.h"

class BtrTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The name as the driver finds it along the open path.
  std::string found(const std::string& name) const { return dir_ + "\\" + name; }
  void writeFile(const std::string& name, const std::string& text) const;
  // The driver's configuration file in the open path.
  void writeConfig(const std::string& text) const { writeFile("TARNGATE.INT", text); }
  // The configuration block, the driver initialised first.
  BTR_CONFIG_T* config();

  uint16_t pending() const;
  std::string pendingText() const;
  void clearErrors();

  // Registers the database named `key` ("host/name" or "name") with its own
  // folder under the test's folder (answered); secured with user and password
  // when a user is given.
  std::string addDatabase(const std::string& key, const std::string& user = "", const std::string& password = "");
  // Logins open their dictionary files, as the driver does outside tests.
  void useDictionaries();
  // Creates an engine file of 8-byte records with a unique 4-byte key.
  static int16_t createFile(const std::string& file);

  std::string dir_;

 private:
  std::string registry_;
};

// Writes the program source as DIR/prog.vxa, assembles it with vxasm and runs
// it with vexrun in DIR (the database path DIR, the record manager's registry
// in DIR), output in DIR/stdout and DIR/stderr; the exit status, -1 when it
// did not exit or did not assemble.
int btrRunProgram(const std::string& dir, const std::string& source);
