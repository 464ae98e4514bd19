// A started runtime with native tables and a program whose screen pages the
// entry, window and print commands use; commands run one at a time through
// their group's handler, and every text shown in a window is recorded.
#pragma once
#include <string>
#include <vector>

#include "dbdoubles.h"
#include "entry.h"
#include "nativefiles_fixture.h"
#include "platform/keyqueue/keyqueue.h"
#include "print.h"
#include "termstubs.h"
#include "uistubs.h"
#include "valhooks.h"

struct SHOWN_T {
  int32_t window;
  std::string text;
};
inline std::vector<SHOWN_T> shownTexts;
inline void recordShowText() {
  shownTexts.push_back({vm.currentField, std::string(valReg.text, size_t(valReg.textLength))});
  formShowText();
}

class FormTest : public NativeFilesTest {
 protected:
  void SetUp() override {
    NativeFilesTest::SetUp();
    dbDoubles.reset();
    shownTexts.clear();
    valHooks.formShowText = recordShowText;
    platKeyClear();
  }
  void TearDown() override {
    valHooks.formShowText = formShowText;
    platKeyClear();
    NativeFilesTest::TearDown();
  }
  void start() {
    if (b.highestLine() == 0) b.add(64);
    load(b);
    ASSERT_FALSE(errState.pending) << errState.number;
  }
  // Runs one command record as the current line; the error it leaves stays pending.
  void cmd(int32_t code, OPERAND_T a = pbNone(), OPERAND_T c = pbNone()) {
    vm.code = static_cast<int16_t>(code);
    vm.op1 = a;
    vm.op2 = c;
    vm.group = (static_cast<uint32_t>(vm.code) >> 6) & 0x3FF;
    vmDispatch();
  }
  OPERAND_T text(const std::string& value) { return pbData(b.addString(uint32_t(value.size()) + 8, value), PB_STRING); }
  static OPERAND_T window(int32_t n) { return pbOperand(PB_CLASS_FORM_TEXT, n, PB_STRING); }
  static OPERAND_T numberWindow(int32_t n) { return pbOperand(PB_CLASS_FORM_NUMBER, n, PB_NUMBER); }
  static OPERAND_T field(int32_t file, int32_t f, uint8_t type = PB_NUMBER) {
    return pbOperand(PB_CLASS_FIELD, int32_t(uint32_t(file) | (uint32_t(f) << 16)), type);
  }
  // The window's cells in the screen-page buffer.
  static std::string cells(int32_t n) {
    valOperand.value = n;
    formSelectField();
    FORM_WINDOW_T w;
    if (!formCurrentWindow(&w) || !w.cells) return "?";
    return std::string(reinterpret_cast<const char*>(w.cells), size_t(w.width));
  }
  static int32_t& si(int32_t n) { return sysint.words[n]; }
  static void expectNoError() { EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra; }

  ProgBuilder b;
};

// Window-field command codes.
inline int16_t wf(int32_t bits = 0) { return static_cast<int16_t>(0x8000 | bits); }
