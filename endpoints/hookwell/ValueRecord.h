// The value record: the 20-byte record behind every value argument of the
// session's events and every value its methods return. A program gets the
// record's address as a 32-bit integer and reads and writes it by address.
// Records and owned texts live on the process's default heap, so that the
// module and the program free each other's; a text is narrow OEM text with
// its NUL (the length not counting it), or for MXFunc a call tree.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct VALUE_RECORD_T {
  uint32_t notOwned;  // nonzero: the text belongs to someone else
  uint32_t reserved;  // always 0
  int32_t number;     // a request's numeric answer; MXFunc: nonzero marks an error text
  uint32_t length;    // of the text, in bytes
  char* text;         // or null
};
static_assert(sizeof(VALUE_RECORD_T) == 20 && offsetof(VALUE_RECORD_T, text) == 16,
              "the record is laid out for 32-bit programs");

// The process's default heap: zero-filled blocks that the runtime's memory
// functions free; null when nothing is left.
void* hwHeapAlloc(size_t bytes);
void hwHeapFree(void* block);

// A zeroed record; null when it cannot be allocated.
VALUE_RECORD_T* valueRecordNew();
// Frees an owned text (not-owned flag 0) and the record; null is ignored.
void valueRecordFree(VALUE_RECORD_T* record);
// The record's address as a program sees it, and back.
int32_t valueRecordHandle(const VALUE_RECORD_T* record);
VALUE_RECORD_T* valueRecordFromHandle(int32_t handle);

// A new record owning the OEM form of `text` (a zeroed heap buffer of one
// byte per code unit and the NUL; unmappable characters become the
// system's default character); null when it cannot be allocated.
VALUE_RECORD_T* valueRecordFromText(const std::u16string& text);

// UTF-16 to OEM text and back; at most one code unit per byte.
std::string hwToOem(const std::u16string& text);
std::u16string hwFromOem(const char* text, size_t length);
// UTF-16 to the ANSI code page.
std::string hwToAnsi(const std::u16string& text);
