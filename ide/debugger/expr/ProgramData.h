// Shared by the array and struct views: the program's data area, where
// descriptor offsets point, and the value of one element or member slot.
#pragma once
#include <cstdint>

#include "expr/ResultType.h"

namespace expr {
enum : uint32_t { DESC_NO_REFERENCE = 0xFFFFFFFFu };

// The data area's address from the shared block; 0 without a session.
uint32_t ProgramDataAddress();
// The address that descriptor offset `d` (counted from 1) designates; 0 for
// offset 0 or the "none" reference.
uint32_t DataAreaAddress(uint32_t d);
// Storage bytes of a slot of `type` (structs come from their descriptor).
uint32_t SlotTypeSize(int32_t type);
// The value of a slot of `type` at `address` for every type but struct and
// array: an lvalue in cell form of its kind, a row id, or the value a
// VARIANT holds (ResultFromVariant, whose failures pass through); empty for
// unknown types.
ResultType SlotValue(int32_t type, uint32_t address);
}  // namespace expr
