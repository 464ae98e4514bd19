// The program's symbol table: 16384 bucket heads, the message-name index,
// then the entries (name, value) grouped by bucket. It is read through a
// 128-byte block reader; bytes past the image's end read as zeros and end
// every look-up.
#include <cstdio>
#include <cstring>

#include "mxheap.h"
#include "mxrun.h"

namespace {
// The block size is also the step from one block to the next. The bucket mask works as a remainder
// only because the bucket count, 16384, is a power of two.
enum : uint32_t {
  SYM_BLOCK = 128, SYM_NAME_SIZE = 255, SYM_MESSAGE_SIZE = 256,
  SYM_INDEX_OFFSET = PROG_SYMBOL_BUCKETS * 4, SYM_BUCKET_MASK = PROG_SYMBOL_BUCKETS - 1,
};
enum : uint32_t { MSG_PROPERTY = 1u << 28, MSG_SET_PROPERTY = 1u << 29, MSG_CHILD = 1u << 30 };

struct SYMBOL_READER_T {
  const uint8_t* image;
  uint32_t table;        // byte offset of the table in the image
  uint8_t* block;        // 128-byte block buffer
  char* name;            // 255-byte name buffer
  uint32_t nextBlock;    // image offset of the next block
  uint32_t position;     // read position in the block
  bool pastEnd;          // the reader has passed the image's end
  bool handlerAdded;
  char* message;         // 256-byte message-name buffer
  bool open;             // the symbol table is open for message names
};
SYMBOL_READER_T sym;

// Reads a little-endian word. The offset is 64-bit so that adding 4 near the top of the 32-bit
// range cannot wrap and pass the check. Past the end the answer is 0 with ok false, and 0 also
// stands for "no entry" in the tables.
uint32_t imageWord(uint64_t offset, bool* ok) {
  if (offset + 4 > prog.imageSize) {
    *ok = false;
    return 0;
  }
  const uint8_t* p = sym.image + offset;
  *ok = true;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads an entry name into `out` (always terminated) and tells whether the
// text was complete.
bool readName(char* out) {
  // A name of 255 bytes or more fills the buffer without a terminator, so `out` needs 256 bytes
  // and gets its own terminator in the last one.
  progSymbolReadText(sym.name, SYM_NAME_SIZE);
  std::memcpy(out, sym.name, SYM_NAME_SIZE);
  out[SYM_NAME_SIZE] = 0;
  return !sym.pastEnd;
}
}  // namespace

// The sum starts at the length and wraps modulo 2^32. "AB" gives 2, then 2 * 3 + 65 = 71, then 71
// * 3 + 66 = 279, which is its bucket. The look-up depends on the same formula having grouped the
// stored entries.
uint32_t progSymbolHash(const char* name) {
  uint32_t h = static_cast<uint32_t>(std::strlen(name));
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = h * 3 + *p;
  return h & SYM_BUCKET_MASK;
}

// Runs as a shutdown handler. Clearing the two flags lets a later use register the handler again
// and reopen the table.
void progSymbolFreeBuffers() {
  mx_free(&sym.block);
  mx_free(&sym.name);
  mx_free(&sym.message);
  sym.handlerAdded = false;
  sym.open = false;
}

// Loads the block at `offset` and puts the read position at its start. Only a failed allocation
// answers 255; an offset past the image still answers 0, with a zero block and pastEnd set.
int progSymbolReadBlock(uint32_t offset) {
  if (!sym.block || !sym.name) {
    if (!sym.block && !mx_new(&sym.block, SYM_BLOCK)) return 255;
    if (!sym.name && !mx_new(&sym.name, SYM_NAME_SIZE)) return 255;
    if (!sym.handlerAdded) {
      shutAddHandler(progSymbolFreeBuffers);
      sym.handlerAdded = true;
    }
  }
  // Zeroing first turns the missing tail of a short last block into terminators: with a 300-byte
  // image, offset 256 copies 44 bytes and leaves 84 zeros.
  std::memset(sym.block, 0, SYM_BLOCK);
  if (offset < prog.imageSize) {
    uint32_t n = prog.imageSize - offset < SYM_BLOCK ? prog.imageSize - offset : SYM_BLOCK;
    std::memcpy(sym.block, sym.image + offset, n);
  } else {
    sym.pastEnd = true;
  }
  // On overflow the offset sticks at the maximum, so reading on cannot start again at the front of
  // the image.
  sym.nextBlock = offset + SYM_BLOCK < offset ? UINT32_MAX : offset + SYM_BLOCK;
  sym.position = 0;
  return 0;
}

// Consumes one text through its terminator but stores at most `size` bytes, so the reader lands on
// the next text even when this one is cut. The terminator is stored only if it fits. Size 0 with a
// null buffer skips a text.
void progSymbolReadText(char* buffer, uint32_t size) {
  uint32_t n = 0;
  for (;;) {
    // The next block is loaded only when a byte is needed, which lets a text run across block
    // borders.
    if (sym.position >= SYM_BLOCK) {
      if (progSymbolReadBlock(sym.nextBlock) != 0) return;
    }
    char c = static_cast<char>(sym.block[sym.position++]);
    if (n < size) buffer[n++] = c;
    if (c == 0 || sym.pastEnd) return;
  }
}

int progSymbolOpen(const uint8_t* image, const PROG_HEADER_T* header) {
  sym.image = image;
  const uint8_t* w = header->bytes + PH_SYMBOL_BLOCK;
  uint64_t table = uint64_t(w[0] | (w[1] << 8) | (w[2] << 16) | (static_cast<uint32_t>(w[3]) << 24)) * PROG_BLOCK_SIZE;
  // All bucket heads must lie inside the image. The product above is 64-bit, so a large block
  // number fails here instead of wrapping.
  if (table == 0 || table + SYM_INDEX_OFFSET > prog.imageSize) return 1;
  sym.table = static_cast<uint32_t>(table);
  bool ok;
  sym.pastEnd = false;
  // The check above already covers the first bucket head, so `ok` needs no test. The read also
  // makes sure that the block and name buffers exist.
  return progSymbolReadBlock(imageWord(table, &ok)) == 0 ? 0 : 1;
}

// Size 0 only asks whether the name exists. On failure a non-empty `value` buffer holds an empty
// text.
bool progSymbolFind(const char* name, char* value, uint32_t size) {
  if (size) value[0] = 0;
  if (progSymbolOpen(prog.image, &prog.header) != 0) return false;
  uint32_t bucket = progSymbolHash(name);
  bool ok;
  uint32_t head = imageWord(uint64_t(sym.table) + 4 * bucket, &ok);
  if (!ok || head == 0 || head >= prog.imageSize) return false;
  sym.pastEnd = false;
  if (progSymbolReadBlock(head) != 0) return false;
  char entry[SYM_NAME_SIZE + 1];
  for (;;) {
    if (!readName(entry)) return false;
    if (std::strcmp(entry, name) == 0) {
      if (size == 0) return true;
      progSymbolReadText(value, size - 1);  // the value always ends with a terminator
      value[size - 1] = 0;
      return true;
    }
    progSymbolReadText(nullptr, 0);
    // Entries of a bucket lie next to each other without a count, so the first name that hashes
    // elsewhere marks the bucket's end.
    if (sym.pastEnd || progSymbolHash(entry) != bucket) {
      if (size) value[0] = 0;
      return false;
    }
  }
}

// While the table is open, message names reuse the stored image and table offset, so a change of
// image calls for this reset.
void progSymbolReset() { sym.open = false; }

// The answer points into one shared buffer, which the next call overwrites. A stored name is
// preferred; otherwise a text is built from the id.
const char* progMessageName(int32_t id) {
  // A property id loses its top four bits: 0x30000005 becomes 5 and, without a stored name, reads
  // "SET_PROPERTY_ID_5".
  int64_t n = (id > 0 && (id & MSG_PROPERTY)) ? (id & 0x0FFFFFFF) : id;
  if (!sym.message && !mx_new(&sym.message, SYM_MESSAGE_SIZE)) return "";
  if (!sym.open) {
    if (!prog.image || progSymbolOpen(prog.image, &prog.header) != 0) {
      std::snprintf(sym.message, SYM_MESSAGE_SIZE, "MSG_%lld", static_cast<long long>(n));
      return sym.message;
    }
    sym.open = true;
  }
  int32_t highest = progHeaderWord(PH_MESSAGE_COUNT);
  if (n >= 0 && n <= highest) {
    bool ok;
    uint32_t at = imageWord(uint64_t(sym.table) + SYM_INDEX_OFFSET + 4 * uint64_t(n), &ok);
    if (ok && at != 0 && at < prog.imageSize) {
      sym.pastEnd = false;
      if (progSymbolReadBlock(at) == 0) {
        progSymbolReadText(sym.message, SYM_MESSAGE_SIZE - 1);
        sym.message[SYM_MESSAGE_SIZE - 1] = 0;
        return sym.message;
      }
    }
  }
  // n is 64-bit, so negating even the lowest 32-bit id does not overflow.
  if (n < 0)
    std::snprintf(sym.message, SYM_MESSAGE_SIZE, "Line:%lld", static_cast<long long>(-n));
  else if (id > 0 && (id & MSG_PROPERTY))
    std::snprintf(sym.message, SYM_MESSAGE_SIZE, "%s_PROPERTY_ID_%lld", (id & MSG_SET_PROPERTY) ? "SET" : "GET",
                  static_cast<long long>(n));
  else if (n > 0 && (id & MSG_CHILD))
    std::snprintf(sym.message, SYM_MESSAGE_SIZE, "GET_CHILD_%lld", static_cast<long long>(n));
  else
    std::snprintf(sym.message, SYM_MESSAGE_SIZE, "MSG_%lld", static_cast<long long>(n));
  return sym.message;
}
