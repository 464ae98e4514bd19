// Fixture for operator-row tests: the engine fixture plus helpers that run one
// operator over constants and read the result cell back.
#pragma once
#include <cmath>
#include <string>

#include "exprops.h"
#include "exptestenv.h"

class OpTest : public ExprTest {
 protected:
  void TearDown() override {
    opsHooksReset();
    ExprTest::TearDown();
  }
  // "CONST t l; CONST t r; ROW t; OUTPUT out" (r omitted for a unary row).
  static std::string binary(const std::string& type, const std::string& left, const std::string& row,
                            const std::string& right, const std::string& out = "INTEGER") {
    return "CONST " + type + " " + left + "; CONST " + type + " " + right + "; " + row + " " + type +
           "; OUTPUT " + out;
  }
  static std::string unary(const std::string& type, const std::string& value, const std::string& row,
                           const std::string& out = "INTEGER") {
    return "CONST " + type + " " + value + "; " + row + " " + type + "; OUTPUT " + out;
  }
  // Runs a text from a clean error state; answers the pending error.
  int runFresh(const std::string& text) {
    errClear();
    run(text);
    return pendingError();
  }
  int runFresh(ExprAsm& a) {
    errClear();
    runCode(a);
    return pendingError();
  }
};
