// The reads of the program's memory. Texts are read in chunks; a chunk that
// cannot be read whole is read again byte by byte, so that a partly readable
// text keeps its readable start.
#include "engine/DebuggeeReads.h"

#include <vector>

#include "engine/TextHelpers.h"

namespace dbg {
namespace {
enum : uint32_t { CHUNK = 256, OBJECT_RECORD = 288, OBJECT_NAME_AT = 28 };

// Up to `count` bytes from `address`, stopping at the first unreadable one;
// with `stopAtNul` also after the first NUL. The bytes read are appended.
void readBytes(uint32_t address, uint32_t count, bool stopAtNul, std::string* out) {
  uint8_t buf[CHUNK];
  while (count > 0) {
    uint32_t n = count < CHUNK ? count : CHUNK;
    if (!ReadDebuggee(address, buf, n)) {
      uint32_t got = 0;
      while (got < n && ReadDebuggee(address + got, buf + got, 1)) got++;
      n = got;
      count = n;   // the first unreadable byte ends it
      if (n == 0) return;
    }
    for (uint32_t i = 0; i < n; i++) {
      if (stopAtNul && buf[i] == 0) return;
      out->push_back(char(buf[i]));
    }
    address += n;
    count -= n;
  }
}

uint32_t limited(int32_t n) { return n <= 0 ? 0 : (uint32_t(n) > DBG_TEXT_LIMIT ? DBG_TEXT_LIMIT : uint32_t(n)); }
}  // namespace

bool ReadDebuggee(uint32_t address, void* out, size_t size) {
  if (address == 0) {
    std::memset(out, 0, size);
    return false;
  }
  return CDebuggeeContext::Get().Read(address, out, size);
}

std::string ReadStringRecord(uint32_t address) {
  if (address == 0) return "";
  std::string raw;
  readBytes(address + 4, limited(ReadDebuggeeLong(address)), false, &raw);
  return ToAnsiString(raw);   // ends at the first NUL
}

std::string ReadStringBuffer(uint32_t address) {
  if (address == 0) return "";
  int32_t capacity = ReadDebuggeeLong(address), length = ReadDebuggeeLong(address + 4);
  std::string raw;
  readBytes(address + 8, limited(length < capacity ? length : capacity), false, &raw);
  return ToAnsiString(raw);
}

std::string ReadStringValue(uint32_t address, bool slot) {
  return slot ? ReadStringRecord(ReadDebuggeeDword(address)) : ReadStringBuffer(address);
}

std::string ReadNameText(uint32_t address) {
  std::string text;
  if (address) readBytes(address, DBG_TEXT_LIMIT, true, &text);
  return text;
}

std::string ReadRowIdText(uint32_t address) {
  static const char HEX[] = "0123456789abcdef";
  CachedDebuggeeBlock8 record(address);
  uint32_t length = limited(record.As<int32_t>(0)), data = record.As<uint32_t>(4);
  std::string text;
  if (data == 0 || length == 0) return text;
  std::string raw;
  readBytes(data, length, false, &raw);
  raw.resize(length, '\0');   // unreadable bytes show as 00
  for (unsigned char c : raw) {
    text.push_back(HEX[c >> 4]);
    text.push_back(HEX[c & 15]);
  }
  return text;
}

std::u16string ReadWideText(uint32_t address) {
  std::u16string text;
  if (address == 0) return text;
  char16_t buf[CHUNK / 2];
  while (text.size() < DBG_TEXT_LIMIT) {
    size_t n = DBG_TEXT_LIMIT - text.size() < CHUNK / 2 ? DBG_TEXT_LIMIT - text.size() : CHUNK / 2;
    bool whole = ReadDebuggee(address, buf, 2 * n);
    if (!whole) {   // the readable start of the chunk, then the end
      size_t got = 0;
      while (got < n && ReadDebuggee(address + 2 * uint32_t(got), buf + got, 2)) got++;
      n = got;
    }
    for (size_t i = 0; i < n; i++) {
      if (buf[i] == 0) return text;
      text.push_back(buf[i]);
    }
    if (!whole) break;
    address += 2 * uint32_t(n);
  }
  return text;
}

std::string ReadObjectName(int32_t id) {
  uint32_t variable = 0;
  {
    std::lock_guard<std::recursive_mutex> g(CDebuggeeContext::Get().Lock());
    DebuggeePart* part = CDebuggeeContext::Get().Part();
    if (part && part->view) variable = part->view->objectTableAddress;
  }
  return ReadObjectNameAt(variable, id);
}

std::string ReadObjectNameAt(uint32_t tableVariable, int32_t id) {
  CachedDebuggeeDword table(tableVariable);
  uint32_t tableAddress = table.As<uint32_t>();
  if (tableAddress == 0) return "";
  uint32_t record = ReadDebuggeeDword(tableAddress + 4u * uint32_t(id));
  if (record == 0) return "";
  CachedDebuggeeBlock288 object(record);
  return ReadNameText(object.As<uint32_t>(OBJECT_NAME_AT));
}
}  // namespace dbg
