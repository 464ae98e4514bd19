// Checksums of native data files.
#include "natfile.h"

// Computes a bitwise CRC-16 from 0xFFFF with polynomial 0x1021, high bit first; empty input
// returns 0xFFFF.
uint16_t natCrc16(const uint8_t* bytes, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}
