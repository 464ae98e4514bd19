// Fixture for expression-engine tests: the value-model fixture plus a fresh
// engine and default engine hooks; code is written with the assembler.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr.h"
#include "tests/support/exprasm.h"
#include "valtestenv.h"

class ExprTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    expHooksReset();
    expEngine = EXPR_ENGINE_T{};
    expEngine.maxSize = EXP_AREA_MAX;
    expInit();
    ASSERT_NE(expEngine.base, nullptr);
    vm.stop = 0;
  }
  void TearDown() override {
    expShutdown();
    expEngine = EXPR_ENGINE_T{};
    expHooksReset();
    ValueTest::TearDown();
  }
  // Assembles and runs a text; the code stays alive in `code`.
  void run(const std::string& text) {
    std::string failure;
    code = exasmCode(text, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    expRun(code.data());
  }
  void runCode(ExprAsm& a) {
    code = a.code();
    ASSERT_TRUE(a.error.empty()) << a.error;
    expRun(code.data());
  }
  std::string text() const { return std::string(valReg.text, size_t(valReg.textLength)); }

  std::vector<int16_t> code;
};
