// The slot tables of the window system and the drawing layer: a handle holds
// its kind (4 bits), the slot's generation (12 bits) and the slot (16 bits).
// Slot 0 is never used, so no handle is 0. Each layer keeps its own table,
// locks it itself and sets its own rules for freeing and reusing slots.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

template <class SLOT>
struct PLAT_SLOT_TABLE_T {
  std::vector<SLOT> slots{1};   // slot 0 is never used
  std::vector<uint32_t> free;   // freed slots; the last one is reused first

  // A slot for a new object: the last freed one, or a new one; 0 with
  // ERROR_NOT_ENOUGH_MEMORY when the table is full.
  uint32_t take() {
    if (!free.empty()) {
      uint32_t slot = free.back();
      free.pop_back();
      return slot;
    }
    if (slots.size() > 0xFFFF) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    slots.emplace_back();
    return uint32_t(slots.size() - 1);
  }
};

constexpr uint32_t platSlotHandle(uint32_t kind, uint32_t generation, uint32_t slot) {
  return (kind << 28) | ((generation & 0xFFF) << 16) | slot;
}
constexpr uint32_t platSlotKind(uint32_t handle) { return handle >> 28; }
constexpr uint32_t platSlotIndex(uint32_t handle) { return handle & 0xFFFF; }
// Whether the handle carries the slot's generation `generation`.
constexpr bool platSlotGenerationIs(uint32_t handle, uint32_t generation) {
  return ((handle >> 16) & 0xFFF) == (generation & 0xFFF);
}
