// Tells a store from a load: the x86 instructions that write through their
// memory operand, by opcode (and, for the groups, the ModRM reg field).
#include <cstddef>
#include <cstdint>

#include "platform/debug/debuggee.h"

namespace {
enum : uint8_t { ANY = 0xFF };

struct STORE_T {
  uint8_t opcode;
  uint8_t reg;      // ModRM reg field that stores, or ANY
};

// One-byte opcodes that store to their r/m operand or to memory they name.
const STORE_T ONE_BYTE[] = {
    {0x00, ANY}, {0x01, ANY}, {0x08, ANY}, {0x09, ANY}, {0x10, ANY}, {0x11, ANY}, {0x18, ANY}, {0x19, ANY},
    {0x20, ANY}, {0x21, ANY}, {0x28, ANY}, {0x29, ANY}, {0x30, ANY}, {0x31, ANY},
    {0x86, ANY}, {0x87, ANY}, {0x88, ANY}, {0x89, ANY}, {0x8C, ANY}, {0x8F, 0},
    {0xA2, ANY}, {0xA3, ANY}, {0xAA, ANY}, {0xAB, ANY},
    {0xC6, 0}, {0xC7, 0}, {0xC0, ANY}, {0xC1, ANY}, {0xD0, ANY}, {0xD1, ANY}, {0xD2, ANY}, {0xD3, ANY},
    {0xF6, 2}, {0xF6, 3}, {0xF7, 2}, {0xF7, 3}, {0xFE, 0}, {0xFE, 1}, {0xFF, 0}, {0xFF, 1},
    {0xD9, 2}, {0xD9, 3}, {0xD9, 6}, {0xD9, 7}, {0xDB, 1}, {0xDB, 2}, {0xDB, 3}, {0xDB, 7},
    {0xDD, 1}, {0xDD, 2}, {0xDD, 3}, {0xDD, 6}, {0xDD, 7}, {0xDF, 1}, {0xDF, 2}, {0xDF, 3}, {0xDF, 6}, {0xDF, 7},
    // pushes and calls store on the stack
    {0x50, ANY}, {0x51, ANY}, {0x52, ANY}, {0x53, ANY}, {0x54, ANY}, {0x55, ANY}, {0x56, ANY}, {0x57, ANY},
    {0x06, ANY}, {0x0E, ANY}, {0x16, ANY}, {0x1E, ANY}, {0x60, ANY}, {0x68, ANY}, {0x6A, ANY}, {0x9C, ANY},
    {0xE8, ANY}, {0x9A, ANY}, {0xC8, ANY}, {0xFF, 2}, {0xFF, 3}, {0xFF, 6},
};

// Two-byte opcodes (after 0x0F) that store.
const STORE_T TWO_BYTE[] = {
    {0x11, ANY}, {0x13, ANY}, {0x17, ANY}, {0x29, ANY}, {0x2B, ANY}, {0x7E, ANY}, {0x7F, ANY},
    {0x90, ANY}, {0x91, ANY}, {0x92, ANY}, {0x93, ANY}, {0x94, ANY}, {0x95, ANY}, {0x96, ANY}, {0x97, ANY},
    {0x98, ANY}, {0x99, ANY}, {0x9A, ANY}, {0x9B, ANY}, {0x9C, ANY}, {0x9D, ANY}, {0x9E, ANY}, {0x9F, ANY},
    {0xA4, ANY}, {0xA5, ANY}, {0xAB, ANY}, {0xAC, ANY}, {0xAD, ANY}, {0xB0, ANY}, {0xB1, ANY}, {0xB3, ANY},
    {0xBB, ANY}, {0xC0, ANY}, {0xC1, ANY}, {0xC3, ANY}, {0xC7, 1}, {0xD6, ANY}, {0xE7, ANY},
    {0xBA, 5}, {0xBA, 6}, {0xBA, 7},
};

bool isPrefix(uint8_t b) {
  switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
      return true;
    default:
      return false;
  }
}

template <size_t N>
bool listed(const STORE_T (&table)[N], uint8_t opcode, uint8_t reg) {
  for (const STORE_T& s : table)
    if (s.opcode == opcode && (s.reg == ANY || s.reg == reg)) return true;
  return false;
}
}  // namespace

bool platInstructionWrites(const uint8_t* code, size_t size) {
  size_t i = 0;
  while (i < size && isPrefix(code[i])) i++;
  if (i >= size) return false;
  if (code[i] == 0x0F) {
    if (i + 2 >= size) return false;
    return listed(TWO_BYTE, code[i + 1], uint8_t((code[i + 2] >> 3) & 7));
  }
  uint8_t reg = i + 1 < size ? uint8_t((code[i + 1] >> 3) & 7) : 0;
  // Groups 1 (0x80 to 0x83) store except for CMP (/7).
  if (code[i] >= 0x80 && code[i] <= 0x83) return reg != 7;
  return listed(ONE_BYTE, code[i], reg);
}
