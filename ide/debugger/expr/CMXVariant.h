// A VARIANT of the program: its address, and its 16 bytes read on first use
// and kept (an empty variant when they cannot be read). Its value is the
// result ResultFromVariant makes of it.
#pragma once
#include <cstdint>

#include "engine/DebuggeeReads.h"
#include "platform/com/varrecord.h"

namespace expr {
class CMXVariant {
 public:
  explicit CMXVariant(uint32_t address = 0) : cell_(address) {}
  uint32_t Address() const { return cell_.Address(); }
  VARIANT Value() const { return cell_.Get(); }

 private:
  dbg::DebuggeeValue<VARIANT> cell_;
};
}  // namespace expr
