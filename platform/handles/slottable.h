// The slot tables of the window system and the drawing layer: a handle holds
// its kind (4 bits), the slot's generation (14 bits) and the slot (14 bits).
// Slot 0 is never used, so no handle is 0. Each layer keeps its own table,
// locks it itself and sets its own rules for freeing objects.
//
// A freed slot is reused only once every slot of the table has been taken,
// the least recently freed first, and each reuse bumps its generation: a
// handle comes back only after some 2^28 objects, so a stale handle fails
// for the life of a process in practice.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

constexpr uint32_t PLAT_SLOT_BITS = 14, PLAT_SLOT_GEN_BITS = 14;
constexpr uint32_t PLAT_SLOT_MASK = (1u << PLAT_SLOT_BITS) - 1;
constexpr uint32_t PLAT_SLOT_GEN_MASK = (1u << PLAT_SLOT_GEN_BITS) - 1;

template <class SLOT>
struct PLAT_SLOT_TABLE_T {
  std::vector<SLOT> slots{1};    // slot 0 is never used
  std::deque<uint32_t> free;     // freed slots, the least recently freed first

  // A slot for a new object: a new one while the table has room, else the
  // least recently freed; 0 with ERROR_NOT_ENOUGH_MEMORY when all are taken.
  uint32_t take() {
    if (slots.size() <= PLAT_SLOT_MASK) {
      slots.emplace_back();
      return uint32_t(slots.size() - 1);
    }
    if (free.empty()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    uint32_t slot = free.front();
    free.pop_front();
    return slot;
  }
  // Gives a slot back once its object has gone and its generation moved on.
  void release(uint32_t slot) { free.push_back(slot); }
};

constexpr uint32_t platSlotHandle(uint32_t kind, uint32_t generation, uint32_t slot) {
  return (kind << 28) | ((generation & PLAT_SLOT_GEN_MASK) << PLAT_SLOT_BITS) | (slot & PLAT_SLOT_MASK);
}
constexpr uint32_t platSlotKind(uint32_t handle) { return handle >> 28; }
constexpr uint32_t platSlotIndex(uint32_t handle) { return handle & PLAT_SLOT_MASK; }
// Whether the handle carries the slot's generation `generation`.
constexpr bool platSlotGenerationIs(uint32_t handle, uint32_t generation) {
  return ((handle >> PLAT_SLOT_BITS) & PLAT_SLOT_GEN_MASK) == (generation & PLAT_SLOT_GEN_MASK);
}
// The generation a slot takes when its object is freed.
constexpr uint32_t platSlotNextGeneration(uint32_t generation) { return (generation + 1) & PLAT_SLOT_GEN_MASK; }
