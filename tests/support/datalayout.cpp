/*
 * Appends variables one after another, without alignment, to a single growing byte vector and
 * hands out 1-based offsets into it, so 0 never names a variable. Composite variables are made of
 * several adjacent addBytes calls, the first of which gives the offset to return. install() lends
 * the vector's storage to prog, so the object must outlive that use.
 */
#include "datalayout.h"

#include <cstring>

#include "value.h"
#include "vmstate.h"

uint32_t DataLayout::addBytes(const void* bytes, uint32_t size) {
  uint32_t offset = this->size() + 1;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), p, p + size);
  return offset;
}

uint32_t DataLayout::addString(uint32_t maxLength, const std::string& text) {
  uint32_t length = static_cast<uint32_t>(text.size() < maxLength ? text.size() : maxLength);
  uint32_t offset = addBytes(&maxLength, 4);
  addBytes(&length, 4);
  // Zero-filled to the maximum plus one, so the text ends in NUL even at full length: maximum 10
  // with "abc" takes 4 + 4 + 11 bytes.
  std::vector<uint8_t> body(maxLength + 1, 0);
  std::memcpy(body.data(), text.data(), length);
  addBytes(body.data(), maxLength + 1);
  return offset;
}

uint32_t DataLayout::addValue(int32_t type, const void* value) {
  uint32_t size = valDataSize(type);
  std::vector<uint8_t> body(size, 0);
  if (value) std::memcpy(body.data(), value, size);
  return addBytes(body.data(), size);
}

uint32_t DataLayout::addElementRef(uint8_t varClass, int32_t varIndex, uint32_t descOffset,
                                   const std::vector<OPERAND_T>& items) {
  // Bytes 1 to 3 stay zero.
  uint8_t head[16] = {varClass};
  uint32_t count = static_cast<uint32_t>(items.size());
  std::memcpy(head + 4, &varIndex, 4);
  std::memcpy(head + 8, &descOffset, 4);
  std::memcpy(head + 12, &count, 4);
  uint32_t offset = addBytes(head, sizeof head);
  for (const OPERAND_T& item : items) {
    uint8_t record[8] = {};
    std::memcpy(record, &item, sizeof item);
    addBytes(record, sizeof record);
  }
  return offset;
}

void DataLayout::install() {
  prog.data = bytes_.data();
  prog.dataSize = size();
}

std::string DataLayout::stringAt(uint32_t offset) {
  uint32_t length;
  std::memcpy(&length, at(offset) + 4, 4);
  return std::string(reinterpret_cast<const char*>(at(offset) + 8), length);
}
