// A VARIANT of the program: its address, and its 16 bytes read on first use.
#pragma once
#include <cstdint>

#include "engine/DebuggeeReads.h"

namespace expr {
class CMXVariant {
 public:
  explicit CMXVariant(uint32_t address = 0) : cell_(address) {}
  uint32_t Address() const { return cell_.Address(); }
  // The VARIANT as read at its first use (zero when unreadable).
  VARIANT_T Value() { return cell_.As<VARIANT_T>(); }

 private:
  dbg::CachedDebuggeeBlock16 cell_;   // kept on an 8-byte boundary
};
}  // namespace expr
