// Reading the paused program's memory. Every read goes through the one read
// function of the debuggee context; what cannot be read reads as zero (the
// number 0, false, an all-zero record, an empty text). A null address is
// never read.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "dbglayout.h"
#include "engine/DebuggeeContext.h"
#include "valrecords.h"

namespace dbg {
enum : uint32_t { DBG_TEXT_LIMIT = 16u << 20 };   // texts and row ids stop here

// One read of N bytes; false (and zeros) for a null address or a failed read.
bool ReadDebuggee(uint32_t address, void* out, size_t size);

template <typename T>
T ReadDebuggeeValue(uint32_t address) {
  T v;
  std::memset(&v, 0, sizeof v);
  ReadDebuggee(address, &v, sizeof v);
  return v;
}

#pragma pack(push, 1)
struct TIME_STRUCT {
  uint16_t hour, minute, second;
};
struct DEBUGGEE_BYTES12 { uint8_t b[12]; };
struct DEBUGGEE_BYTES16 { uint8_t b[16]; };
#pragma pack(pop)
static_assert(sizeof(TIME_STRUCT) == 6, "TIME_STRUCT is 6 bytes");

inline uint8_t ReadDebuggeeByte(uint32_t a) { return ReadDebuggeeValue<uint8_t>(a); }
inline uint16_t ReadDebuggeeShort(uint32_t a) { return ReadDebuggeeValue<uint16_t>(a); }
inline uint32_t ReadDebuggeeDword(uint32_t a) { return ReadDebuggeeValue<uint32_t>(a); }
inline int32_t ReadDebuggeeLong(uint32_t a) { return ReadDebuggeeValue<int32_t>(a); }
inline TIME_STRUCT ReadDebuggeeTime(uint32_t a) { return ReadDebuggeeValue<TIME_STRUCT>(a); }
inline uint64_t ReadDebuggeeQword(uint32_t a) { return ReadDebuggeeValue<uint64_t>(a); }
inline NUMBER_T ReadDebuggeeBcd(uint32_t a) { return ReadDebuggeeValue<NUMBER_T>(a); }
inline DEBUGGEE_BYTES16 ReadDebuggeeDateTime(uint32_t a) { return ReadDebuggeeValue<DEBUGGEE_BYTES16>(a); }
inline DECIMAL_T ReadDebuggeeDecimal(uint32_t a) { return ReadDebuggeeValue<DECIMAL_T>(a); }
inline COMMAND_T ReadCommandRecord(uint32_t a) { return ReadDebuggeeValue<COMMAND_T>(a); }
inline DBG_FRAME_T ReadCallFrame(uint32_t a) { return ReadDebuggeeValue<DBG_FRAME_T>(a); }

// Texts: a text record (length, characters) behind the pointer of a value
// slot, a text buffer (capacity, length, characters) of a global, a
// zero-ended name. STRING texts come out in the ANSI code page; each ends at
// its first unreadable or NUL character.
std::string ReadStringRecord(uint32_t address);
std::string ReadStringBuffer(uint32_t address);
std::string ReadStringValue(uint32_t address, bool slot);
std::string ReadNameText(uint32_t address);
// The row id record (length, data address) as lowercase hexadecimal; "00"
// for each unreadable byte.
std::string ReadRowIdText(uint32_t address);
// 16-bit characters up to a 0, the first unreadable one or DBG_TEXT_LIMIT
// characters.
std::u16string ReadWideText(uint32_t address);
// The name of the program's object `id`; empty when there is none.
std::string ReadObjectName(int32_t id);
// The same from the runtime's object-table variable at `tableVariable`.
std::string ReadObjectNameAt(uint32_t tableVariable, int32_t id);

// A value of the program read on first use and kept.
template <size_t N>
class CachedDebuggeeBlock {
 public:
  explicit CachedDebuggeeBlock(uint32_t address = 0) : address_(address) {}
  void Fetch() {
    std::memset(bytes_, 0, N);
    ReadDebuggee(address_, bytes_, N);
    loaded_ = true;
  }
  const uint8_t* Get() {
    if (!loaded_) Fetch();
    return bytes_;
  }
  template <typename T>
  T As(size_t offset = 0) {
    static_assert(sizeof(T) <= N, "inside the block");
    T v;
    std::memcpy(&v, Get() + offset, sizeof v);
    return v;
  }
  uint32_t Address() const { return address_; }
  bool Loaded() const { return loaded_; }

 private:
  uint32_t address_;
  bool loaded_ = false;
  alignas(8) uint8_t bytes_[N];
};

// A value of 1, 4, 8 or 16 bytes of the program, read at its first access
// and kept; zero when the address is 0 or not every byte could be read.
template <typename T>
class DebuggeeValue {
  static_assert(sizeof(T) == 1 || sizeof(T) == 4 || sizeof(T) == 8 || sizeof(T) == 16, "a 1, 4, 8 or 16-byte value");

 public:
  explicit DebuggeeValue(uint32_t address = 0) : block_(address) {}
  T Get() const { return block_.template As<T>(); }
  bool Loaded() const { return block_.Loaded(); }
  uint32_t Address() const { return block_.Address(); }

 private:
  mutable CachedDebuggeeBlock<sizeof(T)> block_;
};

using CachedDebuggeeWord = CachedDebuggeeBlock<2>;
using CachedDebuggeeDword = CachedDebuggeeBlock<4>;
using CachedDebuggeeBlock8 = CachedDebuggeeBlock<8>;
using CachedDebuggeeBlock12 = CachedDebuggeeBlock<12>;
using CachedDebuggeeBlock16 = CachedDebuggeeBlock<16>;
using CachedDebuggeeBlock20 = CachedDebuggeeBlock<20>;
using CachedDebuggeeBlock288 = CachedDebuggeeBlock<288>;
using CachedDebuggeeBlock528 = CachedDebuggeeBlock<528>;
}  // namespace dbg
