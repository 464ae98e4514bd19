// The record compressor and expander: run-length tokens, optionally
// Huffman-coded with a 2304-byte table.
#include <cstring>

#include "dbapi.h"
#include "mxheap.h"
#include "natcompress.h"

namespace {
enum : uint32_t { RUN_MIN = 3, TOKEN_MAX = 127, LITERAL_BASE = 128, ITEM_HEAD = 2 };

// Walks the record's tokens; `anyRun` false recognises runs only of bytes
// below 128 (the estimate and the table counts). Calls emit(token) for every
// token byte in order.
template <class EMIT>
void tokens(const uint8_t* p, uint32_t n, bool anyRun, EMIT emit) {
  auto runAt = [&](uint32_t i) {
    return n - i >= RUN_MIN && p[i] == p[i + 1] && p[i] == p[i + 2] && (anyRun || p[i] < LITERAL_BASE);
  };
  uint32_t i = 0;
  while (i < n) {
    if (runAt(i)) {
      uint32_t count = 1;
      while (count < TOKEN_MAX && i + count < n && p[i + count] == p[i]) ++count;
      emit(static_cast<uint8_t>(count));
      emit(p[i]);
      i += count;
      continue;
    }
    uint32_t len = 1;
    while (len < TOKEN_MAX && i + len < n && !runAt(i + len)) ++len;
    emit(static_cast<uint8_t>(LITERAL_BASE + len));
    for (uint32_t k = 0; k < len; ++k) emit(p[i + k]);
    i += len;
  }
}

// Bytes of a code before its last one sit 256 apart below it.
uint32_t codeBytes(uint32_t bits) { return (bits + 7) / 8; }
const uint8_t* codeByte(const uint8_t* table, uint32_t s, uint32_t k, uint32_t count) {
  return table + HUF_CODE_LAST - 256 * (count - 1 - k) + s;
}

struct BIT_WRITER_T {
  uint8_t* out;
  uint32_t capacity, used;
  uint32_t acc, pending;  // bits waiting in the top of acc
  bool overflow;
};

void putBits(BIT_WRITER_T* w, uint8_t byte, uint32_t bits) {
  for (uint32_t b = 0; b < bits; ++b) {
    w->acc = (w->acc << 1) | ((byte >> (7 - b)) & 1);
    if (++w->pending == 8) {
      if (w->used < w->capacity) w->out[w->used++] = static_cast<uint8_t>(w->acc);
      else w->overflow = true;
      w->acc = 0;
      w->pending = 0;
    }
  }
}

void putCode(BIT_WRITER_T* w, const uint8_t* table, uint8_t s) {
  uint32_t length = table[HUF_LENGTHS + s];
  uint32_t count = codeBytes(length);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t bits = k + 1 < count ? 8 : (length % 8 ? length % 8 : 8);
    putBits(w, *codeByte(table, s, k, count), bits);
  }
}

// The first byte of the code of the lowest symbol with 8 bits or more.
uint8_t fillByte(const uint8_t* table) {
  for (uint32_t s = 0; s < 256; ++s) {
    uint32_t length = table[HUF_LENGTHS + s];
    if (length >= 8) return *codeByte(table, s, 0, codeBytes(length));
  }
  return 0xFF;
}

// Encodes into out[2..]; false when the capacity ran out.
bool encode(const uint8_t* table, const uint8_t* record, uint32_t length, uint8_t* out, uint32_t capacity,
            uint32_t* total) {
  uint32_t used = ITEM_HEAD;
  bool overflow = false;
  if (!table) {
    tokens(record, length, true, [&](uint8_t t) {
      if (used < capacity) out[used++] = t;
      else overflow = true;
    });
  } else {
    BIT_WRITER_T w{out, capacity, used, 0, 0, false};
    tokens(record, length, true, [&](uint8_t t) { putCode(&w, table, t); });
    if (w.pending) {
      uint32_t spare = 8 - w.pending;
      uint8_t fill = fillByte(table);
      uint8_t last = static_cast<uint8_t>((w.acc << spare) | (fill >> w.pending));
      // A last byte that does not fit is an overflow like any other.
      if (w.used < w.capacity) w.out[w.used++] = last;
      else w.overflow = true;
    }
    used = w.used;
    overflow = w.overflow;
  }
  *total = used;
  return !overflow;
}
}  // namespace

uint32_t dmEstimate(const uint8_t* table, const uint8_t* record, uint32_t length) {
  uint32_t bytes = 0;
  uint64_t bits = 0;
  tokens(record, length, false, [&](uint8_t t) {
    ++bytes;
    if (table) bits += table[HUF_LENGTHS + t];
  });
  if (table) {
    uint64_t huffman = (bits + 7) / 8;
    if (huffman < bytes) return static_cast<uint32_t>(huffman) | VLD_HUFFMAN_BIT;
  }
  return bytes;
}

uint8_t* dmCompress(const uint8_t* table, const uint8_t* record, uint32_t length) {
  uint32_t estimate = dmEstimate(table, record, length);
  bool huffman = (estimate & VLD_HUFFMAN_BIT) != 0;
  uint32_t size = estimate & ~static_cast<uint32_t>(VLD_HUFFMAN_BIT);
  uint8_t* item = nullptr;
  if (!mx_new(&item, size + 6)) return nullptr;
  uint32_t total = 0;
  bool fits = encode(huffman ? table : nullptr, record, length, item, size + ITEM_HEAD, &total);
  if (!fits && huffman) {
    // Runs of bytes from 128 up make codes the estimate did not count; the
    // plain tokens always fit the token-byte count.
    mx_free(&item);
    size = dmEstimate(nullptr, record, length);
    if (!mx_new(&item, size + 6)) return nullptr;
    huffman = false;
    fits = encode(nullptr, record, length, item, size + ITEM_HEAD, &total);
  }
  if (!fits || total > VLD_MAX_ITEM) {
    mx_free(&item);
    apiPostError(VLDERR_MEMORY, "DMCOMP");
    return nullptr;
  }
  uint16_t word = static_cast<uint16_t>(total | (huffman ? static_cast<uint32_t>(VLD_HUFFMAN_BIT) : 0u));
  item[0] = static_cast<uint8_t>(word);
  item[1] = static_cast<uint8_t>(word >> 8);
  return item;
}

bool dmExpand(const uint8_t* table, const uint8_t* item, uint32_t itemLength, uint8_t* record, uint32_t length) {
  if (itemLength < ITEM_HEAD) return false;
  uint16_t word = static_cast<uint16_t>(item[0] | item[1] << 8);
  uint32_t end = word & VLD_MAX_ITEM;
  if (end > itemLength) end = itemLength;
  bool huffman = (word & VLD_HUFFMAN_BIT) != 0;
  if (huffman && !table) return false;
  uint32_t at = ITEM_HEAD, bit = 0;
  // The next token: false at the end of the item.
  auto next = [&](uint8_t* token) {
    if (!huffman) {
      if (at >= end) return false;
      *token = item[at++];
      return true;
    }
    uint32_t node = 0;
    while (at < end) {
      uint32_t b = (item[at] >> (7 - bit)) & 1;
      if (++bit == 8) {
        bit = 0;
        ++at;
      }
      uint8_t child = table[(b ? HUF_RIGHT : HUF_LEFT) + node];
      if (!child) {
        *token = table[(b ? HUF_SYMBOL1 : HUF_SYMBOL0) + node];
        return true;
      }
      node = child;
    }
    return false;
  };
  uint32_t out = 0;
  uint8_t token, value;
  while (next(&token)) {
    if (token < LITERAL_BASE) {
      if (!next(&value)) break;
      for (uint32_t k = 0; k < token; ++k)
        if (out < length) record[out++] = value;
    } else {
      for (uint32_t k = 0; k < token - LITERAL_BASE; ++k) {
        if (!next(&value)) break;
        if (out < length) record[out++] = value;
      }
    }
  }
  if (out < length) std::memset(record + out, 0, length - out);
  return true;
}
