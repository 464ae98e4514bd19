// The window classes of this process taken down before and after each test,
// so every test starts with none registered and no custom class.
#pragma once
#include <gtest/gtest.h>

#include "mxerror.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"
#include "runtime/gui/winclass.h"

class WinClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platMessageSetEcho(false);
    platMessageLogClear();
    errClear();
    winUnregisterClasses();
    winCustomClassesReset();
  }
  void TearDown() override {
    winUnregisterClasses();
    winCustomClassesReset();
    platMessageLogClear();
    errClear();
  }
  static HINSTANCE instance() { return GetModuleHandleA(nullptr); }
};
