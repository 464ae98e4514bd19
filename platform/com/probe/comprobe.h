// The class of the test server library and its one interface.
#pragma once
#include "platform/com/interfaces.h"

constexpr CLSID COMPROBE_CLSID = {0x6D1A0C31, 0x2B7E, 0x4C55, {0x9A, 0x10, 0x3E, 0x44, 0x7B, 0x21, 0x05, 0xC9}};
constexpr char COMPROBE_CLSID_TEXT[] = "{6D1A0C31-2B7E-4C55-9A10-3E447B2105C9}";

struct IComProbe : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x6D1A0C32, 0x2B7E, 0x4C55, {0x9A, 0x10, 0x3E, 0x44, 0x7B, 0x21, 0x05, 0xC9}};
  virtual int answer() = 0;  // 42
};
