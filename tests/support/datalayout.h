// Lays test variables into a data area by type and installs it as the loaded
// program's data area. Each add returns the variable's 1-based offset, the
// value an OPERAND_DATA operand carries.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "progimage.h"

class DataLayout {
 public:
  // STRING: maximum length, current length, text and NUL.
  uint32_t addString(uint32_t maxLength, const std::string& text = "");
  // Any other type with its data-area size; `value` (size bytes) or zeros.
  uint32_t addValue(int32_t type, const void* value = nullptr);
  // An element reference with its member and index operands.
  uint32_t addElementRef(uint8_t varClass, int32_t varIndex, uint32_t descOffset,
                         const std::vector<OPERAND_T>& items);
  uint32_t addBytes(const void* bytes, uint32_t size);

  // Points prog.data and prog.dataSize at the bytes; add nothing afterwards.
  void install();
  uint8_t* at(uint32_t offset) { return bytes_.data() + offset - 1; }
  std::string stringAt(uint32_t offset);
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

inline OPERAND_T makeOperand(uint8_t opClass, int32_t type, int32_t value) {
  return OPERAND_T{value, opClass, static_cast<uint8_t>(type)};
}
