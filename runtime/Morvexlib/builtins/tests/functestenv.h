// Fixture for the built-in function tests: the operator fixture plus the
// date-time library, and helpers that run code and read the result.
#pragma once
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "expfuncs.h"
#include "optestenv.h"
#include "typegard_load.h"

class FuncTest : public OpTypesTest {
 protected:
  void TearDown() override {
    if (openObjects) EXPECT_EQ(openObjects(), 0) << "a date-time object was left behind";
    OpTypesTest::TearDown();
  }
  // A STRING constant; the text may hold the assembler's escapes (\t, \xHH).
  static std::string str(const std::string& s) { return "CONST STRING \"" + s + "\""; }
  static std::string num(int32_t v) { return "CONST INTEGER " + std::to_string(v); }
  // Runs code ending in OUTPUT of the type; expects no error and a balanced stack.
  void runOk(const std::string& code) {
    uint32_t top = expEngine.top;
    EXPECT_EQ(runFresh(code), 0) << code;
    EXPECT_EQ(expEngine.top, top) << code;
  }
  std::string textOf(const std::string& code) {
    runOk(code + "; OUTPUT STRING");
    return text();
  }
  int32_t intOf(const std::string& code) {
    runOk(code + "; OUTPUT INTEGER");
    return valReg.integer;
  }
  double realOf(const std::string& code) {
    runOk(code + "; OUTPUT REAL");
    return valReg.real;
  }

};
