/*
 * Serves a request body already held in memory: each read copies the next bytes and moves
 * position_ past them.
 */
#include "endpoints/soapwell/SoapRequestInput.h"

#include <algorithm>
#include <cstring>

int32_t CMemoryRequestInput::Read(char* buffer, int32_t maximum) {
  if (maximum <= 0) return 0;
  size_t n = std::min(bytes_.size() - position_, size_t(maximum));
  if (piece_ > 0) n = std::min(n, size_t(piece_));
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return int32_t(n);
}
