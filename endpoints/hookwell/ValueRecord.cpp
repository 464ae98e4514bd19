/*
 * Creates, fills and frees the value records shared with programs, and converts their texts
 * between UTF-16 and the system's narrow code pages. Records and texts come from the same
 * zero-filling allocator, which the code relies on for empty fields and for the closing NUL. A
 * record passes to the program as a 32-bit handle that is simply its address.
 */
#include "ValueRecord.h"

#include <cstdlib>
#include <cstring>

#include "platform/codepage/codepage.h"

// At least one byte is requested, so null means only that memory ran out, not that the size was 0.
void* hwHeapAlloc(size_t bytes) { return std::calloc(1, bytes ? bytes : 1); }
void hwHeapFree(void* block) { std::free(block); }

VALUE_RECORD_T* valueRecordNew() { return static_cast<VALUE_RECORD_T*>(hwHeapAlloc(sizeof(VALUE_RECORD_T))); }

void valueRecordFree(VALUE_RECORD_T* record) {
  if (!record) return;
  // A text marked as not owned is left to its owner; the record itself is freed either way.
  if (record->notOwned == 0 && record->text) hwHeapFree(record->text);
  hwHeapFree(record);
}

int32_t valueRecordHandle(const VALUE_RECORD_T* record) { return int32_t(reinterpret_cast<uintptr_t>(record)); }
VALUE_RECORD_T* valueRecordFromHandle(int32_t handle) {
  // Going through uint32_t stops sign extension: an address from 0x80000000 up is a negative
  // handle.
  return reinterpret_cast<VALUE_RECORD_T*>(uintptr_t(uint32_t(handle)));
}

namespace {
std::string toCodePage(UINT codePage, const std::u16string& text) {
  if (text.empty()) return {};
  // Two bytes per code unit leave room for double-byte code pages.
  std::string out(text.size() * 2 + 1, '\0');
  int n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), out.data(), int(out.size()), nullptr,
                              nullptr);
  out.resize(size_t(n > 0 ? n : 0));
  // Cuts the result at the first embedded NUL, since programs read it as a C string.
  out.resize(std::strlen(out.c_str()));
  return out;
}
}  // namespace

std::string hwToOem(const std::u16string& text) { return toCodePage(CP_OEMCP, text); }
std::string hwToAnsi(const std::u16string& text) { return toCodePage(CP_ACP, text); }

std::u16string hwFromOem(const char* text, size_t length) {
  if (!text || !length) return {};
  std::u16string out(length, u'\0');
  int n = MultiByteToWideChar(CP_OEMCP, 0, text, int(length), out.data(), int(out.size()));
  out.resize(size_t(n > 0 ? n : 0));
  return out;
}

VALUE_RECORD_T* valueRecordFromText(const std::u16string& text) {
  VALUE_RECORD_T* record = valueRecordNew();
  if (!record) return nullptr;
  std::string oem = hwToOem(text);
  char* buffer = static_cast<char*>(hwHeapAlloc(text.size() + 1));
  if (!buffer) {
    hwHeapFree(record);
    return nullptr;
  }
  // The copy is capped at one byte per code unit, so it cannot overrun the buffer and the last
  // zero byte stays as the NUL.
  size_t n = oem.size() < text.size() ? oem.size() : text.size();
  std::memcpy(buffer, oem.data(), n);
  record->length = uint32_t(std::strlen(buffer));
  record->text = buffer;
  return record;
}
