// Struct and array descriptors: checked access to the data area, sizes,
// dimension chains, runtime descriptor copies, type texts and struct names.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "structarr.h"
#include "vmstate.h"

namespace {
// Byte positions inside a raw descriptor. Descriptors are never mapped onto C++ structs; each word
// is read through descWord at one of these offsets.
enum : uint32_t { SDT_NAME_OFFSET = 0, SDT_SIZE = 4, SDT_COUNT = 8 };
enum : uint32_t { MEM_TYPE = 0, MEM_REF = 4, MEM_OFFSET = 8 };
const char STRUCT_SYMBOL[] = "_STRUCT_";
const uint32_t SYMBOL_MIN_BUFFER = 20, SYMBOL_VALUE_SKIP = 3;

// Offsets are 1-based, so 0 is never a valid place. The sum is made in 64 bits so that a huge size
// cannot wrap into range. With 100 data bytes, offset 97 and size 4 pass (96 + 4 = 100), while
// offset 98 fails.
bool inData(uint32_t offset, uint64_t size) {
  return prog.data && offset >= 1 && uint64_t(offset) - 1 + size <= prog.dataSize;
}

// Multiplies the dimensions from the given one to the last. Starting past the last one gives 1, so
// a one-dimensional array has rows of a single element. The result sticks at UINT32_MAX instead of
// wrapping.
uint32_t dimProduct(const void* desc, uint32_t from) {
  uint64_t p = 1;
  for (uint32_t d = from; d < arrDimCount(desc); ++d) {
    p *= arrDim(desc, d);
    if (p > UINT32_MAX) return UINT32_MAX;
  }
  return uint32_t(p);
}

// A part that does not fit whole with its terminator is left out, so the text stays terminated but
// may lack pieces.
void appendText(char* text, uint32_t size, const char* part) {
  size_t have = std::strlen(text), add = std::strlen(part);
  if (have + add < size) std::memcpy(text + have, part, add + 1);
}
}  // namespace

// Copied bytewise because a descriptor may start at any byte of the data area, aligned or not.
uint32_t descWord(const void* desc, uint32_t byteOffset) {
  uint32_t w;
  std::memcpy(&w, static_cast<const uint8_t*>(desc) + byteOffset, 4);
  return w;
}

// Offset 0, DESC_NONE and offsets past the end give null without posting an error, unlike
// sdtDescAt and arrDescAt.
uint8_t* valDescAt(uint32_t offset) {
  if (offset == 0 || offset == DESC_NONE || !inData(offset, 1)) return nullptr;
  return prog.data + (offset - 1);
}

// Descriptors may nest (a struct member, a struct element); a malformed image
// could make them nest without end, so checking stops at this depth.
const uint8_t* sdtDescAt(uint32_t offset) {
  // Counts the calls in progress, not the calls made: it rises before the members are walked and
  // falls afterwards on success and failure alike, so the next outermost call starts from 0 again.
  static uint32_t depth = 0;
  const uint8_t* found = nullptr;
  if (offset != DESC_NONE && inData(offset, SDT_HEADER_SIZE) && depth < DESC_MAX_DEPTH) {
    ++depth;
    const uint8_t* d = prog.data + (offset - 1);
    uint32_t count = descWord(d, SDT_COUNT), size = descWord(d, SDT_SIZE);
    // The whole member table must lie in the data area before the loop reads any of it. When this
    // fails, the loop does not run at all.
    bool ok = inData(offset, SDT_HEADER_SIZE + uint64_t(count) * SDT_MEMBER_SIZE);
    for (uint32_t m = 0; ok && m < count; ++m) {
      int32_t type = sdtMemberType(d, m);
      uint32_t ref = sdtMemberRef(d, m);
      uint64_t need = 0;
      if (type == TYPE_STRUCT) {
        // A struct that directly contains itself is refused at once; a longer cycle ends at the
        // depth limit.
        const uint8_t* inner = ref == offset ? nullptr : sdtDescAt(ref);
        if (inner) need = sdtSize(inner);
        else ok = false;
      } else if (type == TYPE_ARRAY) {
        // Nesting through a fixed array comes back here, because arrDataSize asks arrElemSize,
        // which checks the element struct. An array with a zero dimension counts as one pointer
        // and its element struct is not followed, so a struct may hold a dynamic array of itself.
        const uint8_t* a = arrDescAt(ref);
        if (a) need = arrDataSize(a);
        else ok = false;
      } else {
        need = valTypeSize(type);
      }
      // A member may end exactly at the struct's size: offset 4 with 4 bytes fits a size of 8,
      // offset 5 does not.
      if (uint64_t(sdtMemberOffset(d, m)) + need > size) ok = false;
    }
    --depth;
    if (ok) found = d;
  }
  if (!found) error(VAL_ERR_BAD_IMAGE);
  return found;
}

const uint8_t* arrDescAt(uint32_t offset) {
  if (offset != DESC_NONE && inData(offset, ARR_HEADER_SIZE)) {
    const uint8_t* d = prog.data + (offset - 1);
    uint32_t dims = descWord(d, ARR_DIM_COUNT);
    int32_t type = arrElemType(d);
    // TYPE_ARRAY elements are refused here because only descriptors built at run time are chained;
    // their ARR_NEXT word holds an address, which would mean nothing in the data area.
    bool typeOk = type >= 0 && type < TYPE_COUNT && type != TYPE_ARRAY && type != TYPE_UNASSIGNED;
    // The dimension count is bounded before it is multiplied, so the size cannot wrap. For struct
    // elements only the header's position is tested; the members are checked when sdtDescAt is
    // called for them.
    if (typeOk && dims >= 1 && dims <= ARR_MAX_DIMS && inData(offset, ARR_HEADER_SIZE + 4 * dims) &&
        (type != TYPE_STRUCT || inData(arrElemRef(d), SDT_HEADER_SIZE)))
      return d;
  }
  error(VAL_ERR_BAD_IMAGE);
  return nullptr;
}

// The table is indexed by type number, so its order must follow the TYPE_ constants. A number
// outside the table gives 0.
uint32_t valTypeSize(int32_t type) {
  static const uint8_t SIZE[TYPE_COUNT] = {4, 12, 12, 4, 8, 8, 1, 4, 6, 16, 4, 1, 1,
                                           2, 2, 4, 1, 8, 8, 0, 16, 20, 17, 0, 16, 8};
  return type >= 0 && type < TYPE_COUNT ? SIZE[type] : 0;
}

// DESC_NONE gives 0 quietly, while a malformed descriptor gives 0 with an error posted.
uint32_t valDescSize(int32_t type, uint32_t ref) {
  if (type == TYPE_STRUCT) {
    const uint8_t* d = ref == DESC_NONE ? nullptr : sdtDescAt(ref);
    return d ? sdtSize(d) : 0;
  }
  if (type == TYPE_ARRAY) {
    const uint8_t* d = ref == DESC_NONE ? nullptr : arrDescAt(ref);
    return d ? arrDataSize(d) : 0;
  }
  return valTypeSize(type);
}

uint32_t sdtSize(const void* desc) { return descWord(desc, SDT_SIZE); }
uint32_t sdtMemberCount(const void* desc) { return descWord(desc, SDT_COUNT); }
int32_t sdtMemberType(const void* desc, uint32_t m) {
  return static_cast<const uint8_t*>(desc)[SDT_HEADER_SIZE + m * SDT_MEMBER_SIZE + MEM_TYPE];
}
uint32_t sdtMemberRef(const void* desc, uint32_t m) {
  return descWord(desc, SDT_HEADER_SIZE + m * SDT_MEMBER_SIZE + MEM_REF);
}
uint32_t sdtMemberOffset(const void* desc, uint32_t m) {
  return descWord(desc, SDT_HEADER_SIZE + m * SDT_MEMBER_SIZE + MEM_OFFSET);
}

// Returns a pointer into the data area, or an empty text, so the caller must not free it.
const char* sdtName(const void* desc) {
  if (!desc) return "";
  uint32_t offset = descWord(desc, SDT_NAME_OFFSET);
  const uint8_t* text = valDescAt(offset);
  if (!text) return "";
  // The offset is 1-based, so the bytes left run from offset - 1. The name is used only if a
  // terminator lies among them; otherwise strlen in a caller would run past the data area.
  size_t room = prog.dataSize - (offset - 1);
  return std::memchr(text, 0, room) ? reinterpret_cast<const char*>(text) : "";
}

// Looks up the upper-cased name behind the _STRUCT_ prefix and reads a decimal offset from the
// symbol's value after its first three characters. "point" is sought as "_STRUCT_POINT", and a
// value with "120" after those characters gives 120. A missing symbol, a value that is too short
// or a lack of memory gives 0.
uint32_t sdtFindByName(const char* name) {
  if (!name) return 0;
  size_t length = std::strlen(name);
  // A name of 5 characters gets the minimum, 20 + 1 bytes; one of 30 gets 38 + 1.
  size_t size = (length + 8 > SYMBOL_MIN_BUFFER ? length + 8 : SYMBOL_MIN_BUFFER) + 1;
  char* symbol = nullptr;
  char* value = nullptr;
  if (!mx_new(&symbol, sizeof STRUCT_SYMBOL + length) || !mx_new(&value, size)) {
    mx_free(&symbol);
    return 0;
  }
  std::memcpy(symbol, STRUCT_SYMBOL, sizeof STRUCT_SYMBOL - 1);
  // Runs up to and including the terminator. The cast matters because toupper is undefined for
  // negative char values.
  for (size_t i = 0; i <= length; ++i)
    symbol[sizeof STRUCT_SYMBOL - 1 + i] = char(std::toupper(static_cast<unsigned char>(name[i])));
  uint32_t offset = 0;
  if (progSymbolFind(symbol, value, uint32_t(size))) {
    // Ends the buffer by force so that strlen below stays inside it, however much the lookup
    // wrote.
    value[size - 1] = 0;
    if (std::strlen(value) > SYMBOL_VALUE_SKIP) offset = uint32_t(std::strtoul(value + SYMBOL_VALUE_SKIP, nullptr, 10));
  }
  mx_free(&symbol);
  mx_free(&value);
  return offset;
}

int32_t arrElemType(const void* desc) { return static_cast<const uint8_t*>(desc)[ARR_ELEM_TYPE]; }
uint32_t arrElemRef(const void* desc) { return descWord(desc, ARR_ELEM_DESC); }
uint32_t arrDimCount(const void* desc) { return descWord(desc, ARR_DIM_COUNT); }
uint32_t arrDim(const void* desc, uint32_t d) { return descWord(desc, ARR_HEADER_SIZE + 4 * d); }
// The link is an address kept in a 32-bit word, and arrCopyDesc writes it in the same form.
void* arrNextDesc(const void* desc) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(descWord(desc, ARR_NEXT)));
}

uint32_t arrElemSize(const void* desc) {
  int32_t type = arrElemType(desc);
  if (type == TYPE_STRUCT) {
    const uint8_t* s = sdtDescAt(arrElemRef(desc));
    return s ? sdtSize(s) : 0;
  }
  return valTypeSize(type);
}

// Looks at the first dimension only, whereas arrNeedsHeap looks at all of them. For {2, 0} this is
// false and arrNeedsHeap is true.
bool arrIsDynamic(const void* desc) { return desc && arrDim(desc, 0) == 0; }

bool arrNeedsHeap(const void* desc) {
  for (uint32_t d = 0; d < arrDimCount(desc); ++d)
    if (arrDim(desc, d) == 0) return true;
  return false;
}

// An array with a zero dimension takes the room of one pointer where it is embedded. Otherwise {2,
// 3} with 4-byte elements needs 24 bytes. An oversized product is capped, so it cannot pass for a
// small one in the member check of sdtDescAt.
uint32_t arrDataSize(const void* desc) {
  if (arrNeedsHeap(desc)) return sizeof(void*);
  uint64_t size = uint64_t(arrElemSize(desc)) * dimProduct(desc, 0);
  return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

// Adds up the dimensions of all levels of a chain, so a one-dimensional array of one-dimensional
// arrays has 2. The level limit ends the walk even if the links form a loop.
uint32_t arrTotalDims(const void* desc) {
  uint32_t total = 0;
  for (uint32_t level = 0; desc && level < ARR_MAX_DIMS; ++level) {
    total += arrDimCount(desc);
    desc = arrElemType(desc) == TYPE_ARRAY ? arrNextDesc(desc) : nullptr;
  }
  return total;
}

// The descriptor must not be null here, unlike in arrTotalDims.
const void* arrInnermost(const void* desc) {
  for (uint32_t level = 0; level < ARR_MAX_DIMS && arrElemType(desc) == TYPE_ARRAY && arrNextDesc(desc); ++level)
    desc = arrNextDesc(desc);
  return desc;
}

// Copies the whole chain. Each copied level is linked to the copy of the next one, so either chain
// can be freed without touching the other.
void* arrCopyDesc(const void* desc) {
  if (!desc) return nullptr;
  uint32_t size = ARR_HEADER_SIZE + 4 * arrDimCount(desc);
  uint8_t* copy = nullptr;
  if (!mx_new(&copy, size)) return nullptr;
  std::memcpy(copy, desc, size);
  if (arrElemType(desc) == TYPE_ARRAY && arrNextDesc(desc)) {
    void* next = arrCopyDesc(arrNextDesc(desc));
    // A failure further down frees this level too, so the caller gets either a complete chain or
    // null.
    if (!next) {
      mx_free(&copy);
      return nullptr;
    }
    uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(next));
    std::memcpy(copy + ARR_NEXT, &word, 4);
  }
  return copy;
}

// Copies one level and clears its link, so that arrFreeDesc on the copy cannot reach the
// original's next level.
void* arrCopyDataDesc(const void* desc) {
  if (!desc) return nullptr;
  uint32_t size = ARR_HEADER_SIZE + 4 * arrDimCount(desc);
  uint8_t* copy = nullptr;
  if (!mx_new(&copy, size)) return nullptr;
  std::memcpy(copy, desc, size);
  std::memset(copy + ARR_NEXT, 0, 4);
  return copy;
}

void arrFreeDesc(void* desc) {
  while (desc) {
    // The link has to be read before the block that holds it is freed.
    void* next = arrElemType(desc) == TYPE_ARRAY ? arrNextDesc(desc) : nullptr;
    mx_free(&desc);
    desc = next;
  }
}

// Dimension 0, or a negative one, asks for the first dimension; a number past the last gives 0.
// For a dynamic array the first size is not in the descriptor but follows from the bytes in use:
// 44 used bytes in rows of 4 give 11.
int32_t arrDimSize(const ARRAY_VALUE_T* value, int32_t d) {
  const void* desc = value ? value->descriptor : nullptr;
  if (!desc) return 0;
  if (d > 0) return uint32_t(d) < arrDimCount(desc) ? int32_t(arrDim(desc, uint32_t(d))) : 0;
  if (!arrIsDynamic(desc)) return int32_t(arrDim(desc, 0));
  uint64_t row = uint64_t(arrElemSize(desc)) * dimProduct(desc, 1);
  return row ? int32_t(value->used / row) : 0;
}

void arrTypeName(const void* desc, char* text, uint32_t size) {
  if (!size) return;
  text[0] = 0;
  if (!desc) return;
  if (size > ARR_TYPE_NAME_SIZE + 1) size = ARR_TYPE_NAME_SIZE + 1;
  // Outer levels of a chain have the element type TYPE_ARRAY, so the name to print comes from the
  // innermost one.
  const void* inner = arrInnermost(desc);
  appendText(text, size, valTypeName(arrElemType(inner)));
  if (arrElemType(inner) == TYPE_STRUCT) {
    const uint8_t* s = sdtDescAt(arrElemRef(inner));
    appendText(text, size, " ");
    appendText(text, size, sdtName(s));
  }
  // Dimensions are written from the outermost level inwards, with a zero shown as empty brackets:
  // a chain of {2} and {0} over integers reads INTEGER[2][].
  for (uint32_t level = 0; desc && level < ARR_MAX_DIMS; ++level) {
    for (uint32_t d = 0; d < arrDimCount(desc); ++d) {
      char part[16];
      if (arrDim(desc, d)) std::snprintf(part, sizeof part, "[%u]", arrDim(desc, d));
      else std::snprintf(part, sizeof part, "[]");
      appendText(text, size, part);
    }
    desc = arrElemType(desc) == TYPE_ARRAY ? arrNextDesc(desc) : nullptr;
  }
}
