// Fixture for value-model tests: system integers, indicators, string buffers,
// an argument stack, default hooks and no pending error.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "argstack.h"
#include "tests/support/datalayout.h"
#include "mxerror.h"
#include "valhooks.h"
#include "value.h"
#include "vmstate.h"

// Gives every test zeroed system integers and indicators, default hooks, fresh string buffers and
// an argument stack, then takes them down. The value code works on globals, so state left by one
// test would reach the next. The sysint table points into the words vector, and TearDown clears
// that pointer before the vector goes.
class ValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    words.assign(SYSINT_START_COUNT, 0);
    sysint.words = words.data();
    sysint.count = static_cast<uint32_t>(words.size());
    std::memset(vm.indicators, 0, sizeof vm.indicators);
    prog.data = nullptr;
    prog.dataSize = 0;
    errClear();
    errSetQuiet(false);
    valHooksReset();
    ASSERT_TRUE(valSetStringBuffers(VAL_STRING_CAPACITY));
    ASSERT_TRUE(argInit(ARG_START_CELLS));
  }
  void TearDown() override {
    argFree();
    // Must precede the hook reset, because the release goes through the struct, array and variant
    // hooks.
    valReleaseRegister();
    valHooksReset();
    sysint.words = nullptr;
    sysint.count = 0;
    prog.data = nullptr;
    prog.dataSize = 0;
    prog.fields = nullptr;
    prog.fieldCount = 0;
    errClear();
  }
  void setText(const char* text) { valSetText(text, static_cast<uint32_t>(std::strlen(text))); }
  int pendingError() const { return errState.pending ? errState.number : 0; }

  std::vector<int32_t> words;
  DataLayout data;
};
