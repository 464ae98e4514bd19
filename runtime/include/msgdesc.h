// Message descriptors: the argument and answer types of the built-in messages
// 0 to 1618, one 64-bit word each (the upper 32 bits are 0). The table is
// generated at build time from runtime/Ui/objects/msgdesc.txt.
//
// Bits 0-6, 7-13 and 14-20: type id + 1 of arguments 1 to 3 (0: none);
// 21-27: type id + 1 of the answer; 28-29: the send command's operand (1 to 3)
// that receives the answer (0: none); 30: raw arguments (the handler reads
// them itself, and the receiver does not become the current object); 31:
// argument 3 travels in the upper 16 bits of argument 1.
#pragma once
#include <cstdint>

typedef uint64_t MSG_DESCRIPTOR_T;

enum : int32_t { MSG_DESCRIPTOR_COUNT = 1619 };
enum : uint64_t { MSG_DESC_RAW = 1u << 30, MSG_DESC_PACKED = 1u << 31 };

extern const MSG_DESCRIPTOR_T msgDescriptors[MSG_DESCRIPTOR_COUNT];

// The descriptor of a message; 0 outside 0 to 1618.
inline MSG_DESCRIPTOR_T msgDescriptor(int32_t message) {
  return message >= 0 && message < MSG_DESCRIPTOR_COUNT ? msgDescriptors[message] : 0;
}
// Type id of argument k (1 to 3); -1 when the descriptor has none.
inline int32_t msgDescArgType(MSG_DESCRIPTOR_T d, int k) {
  return int32_t((d >> (7 * (k - 1))) & 0x7F) - 1;
}
// Type id of the answer; -1 when none.
inline int32_t msgDescAnswerType(MSG_DESCRIPTOR_T d) { return int32_t((d >> 21) & 0x7F) - 1; }
// The operand (1 to 3) that receives the answer; 0 when none.
inline int32_t msgDescAnswerOperand(MSG_DESCRIPTOR_T d) { return int32_t((d >> 28) & 3); }
inline bool msgDescRaw(MSG_DESCRIPTOR_T d) { return (d & MSG_DESC_RAW) != 0; }
inline bool msgDescPacked(MSG_DESCRIPTOR_T d) { return (d & MSG_DESC_PACKED) != 0; }
