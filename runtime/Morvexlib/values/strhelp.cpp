// Text helpers and small numeric helpers.
#include "mxstr.h"

#include <cstdarg>
#include <cstring>

#include "errneighbours.h"

namespace {
enum : uint16_t { CLASS_SPACE = 0x20 };

// Shared result buffer of strConcatTemp and of strConcatList without a destination; the next such
// call may overwrite an earlier result.
char tempText[STR_TEMP_SIZE];

// Indexed by month counted from 1, with no leap day: month 3 gives 59.
const int32_t DAYS_BEFORE_MONTH[16] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 366, 397, 1000};

bool isSpace(char c) {
  // Without a table no character counts as a space. The unsigned cast below keeps characters above
  // 127 from giving a negative index.
  uint16_t* classes = nullptr;
  GetCharacterTables(0, nullptr, nullptr, nullptr, &classes);
  return classes && (classes[static_cast<uint8_t>(c)] & CLASS_SPACE);
}

uint8_t lowerOf(char c) {
  uint8_t* lower = nullptr;
  GetCharacterTables(0, nullptr, nullptr, &lower, nullptr);
  uint8_t u = static_cast<uint8_t>(c);
  // Without a table the character is returned as it is, so comparisons become case-sensitive.
  return lower ? lower[u] : u;
}

// Latin-1 letters fold as the system's ANSI conversion does; 0xD7 and 0xF7
// are signs, not letters.
bool isUpperLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
// 0xFF is left out because 32 below it lies 0xDF, which is not a capital letter and is missing
// from the upper range too.
bool isLowerLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7); }

// Appends `text` at *end, not past `limit` (the terminator's place).
void appendBounded(char*& end, const char* limit, const char* text) {
  while (*text && (!limit || end < limit)) *end++ = *text++;
  *end = 0;
}
}  // namespace

// memmove lets the two texts overlap, and the extra byte carries the terminator.
char* strCopyTo(const char* source, char* destination) {
  std::memmove(destination, source, std::strlen(source) + 1);
  return destination;
}

// Zero bytes at the end count as blanks, and each byte cut is zeroed: 'a', 'b', ' ', 0, ' ' with
// length 5 gives 2. If nothing is cut, no terminator is added.
int strTrimRightN(char* buffer, int length) {
  while (length > 0 && (buffer[length - 1] == 0 || isSpace(buffer[length - 1]))) buffer[--length] = 0;
  return length;
}

int strTrimLeftN(char* buffer, int length) {
  int skip = 0;
  while (skip < length && buffer[skip] && isSpace(buffer[skip])) ++skip;
  if (skip) std::memmove(buffer, buffer + skip, static_cast<size_t>(length - skip));
  // Written even when nothing was skipped, so the buffer needs room for length + 1 bytes.
  buffer[length - skip] = 0;
  return length - skip;
}

char* strTrimRight(char* text) {
  strTrimRightN(text, static_cast<int>(std::strlen(text)));
  return text;
}

char* strTrimLeft(char* text) {
  strTrimLeftN(text, static_cast<int>(std::strlen(text)));
  return text;
}

char* strTrimRightSized(char* buffer, int size) {
  if (size <= 0) return buffer;
  // Ends the text inside the buffer before its length is measured; a character in the last byte is
  // lost.
  buffer[size - 1] = 0;
  return strTrimRight(buffer);
}

// Uses the fixed Latin-1 ranges and not the character tables behind the comparisons, so changing a
// table does not alter this result.
char* strUpper(char* text) {
  for (char* p = text; *p; ++p)
    if (isLowerLetter(static_cast<uint8_t>(*p))) *p = static_cast<char>(*p - 32);
  return text;
}

char* strLower(char* text) {
  for (char* p = text; *p; ++p)
    if (isUpperLetter(static_cast<uint8_t>(*p))) *p = static_cast<char>(*p + 32);
  return text;
}

// Both sides are folded through the lower-case table. The loop stops at a shared terminator, so n
// may exceed the text lengths, and an n of 0 or less compares as equal.
int strCompareNoCaseN(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    uint8_t x = lowerOf(a[i]), y = lowerOf(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

int strCompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    uint8_t x = lowerOf(*a), y = lowerOf(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// Counts from 0 and answers -1 when nothing is found, unlike strFindChar, which counts from 1 and
// answers 0.
int strPos(const char* needle, const char* haystack) {
  const char* p = std::strstr(haystack, needle);
  return p ? static_cast<int>(p - haystack) : -1;
}

int strFindChar(char c, const char* text, int start) {
  if (start < 1) start = 1;
  int length = static_cast<int>(std::strlen(text));
  // The terminator is outside the loop, so searching for the zero character finds nothing.
  for (int i = start - 1; i < length; ++i)
    if (text[i] == c) return i + 1;
  return 0;
}

// Skips leading blanks and then one word: "  ab cd" leaves " cd". The unsigned casts make
// characters above 127 part of a word.
const char* strSkipWord(const char* text) {
  while (*text && static_cast<uint8_t>(*text) <= ' ') ++text;
  while (static_cast<uint8_t>(*text) > ' ') ++text;
  return text;
}

// Pads or cuts to exactly length characters, so text needs room for length + 1: "ab" to 4 gives
// two trailing blanks, and "abcdef" to 4 gives "abcd".
char* strPadRight(char* text, int length) {
  if (length < 0) length = 0;
  if (length >= static_cast<int>(STR_PAD_LIMIT)) length = STR_PAD_LIMIT - 1;
  int n = static_cast<int>(strnlen(text, static_cast<size_t>(length)));
  std::memset(text + n, ' ', static_cast<size_t>(length - n));
  text[length] = 0;
  return text;
}

char* strDelete(char* text, int start, int count) {
  int length = static_cast<int>(std::strlen(text));
  if (start < 1) start = 1;
  if (count < 0) count = 0;
  if (start > length || count == 0) return text;
  // Cuts the count at the end of the text: from "abcdef", start 3 and count 9 become 4 characters,
  // leaving "ab".
  if (count > length - start + 1) count = length - start + 1;
  // Moves the tail with its terminator. Deleting 2 from position 3 of "abcdef" moves 3 bytes, "ef"
  // and the zero, giving "abef".
  std::memmove(text + start - 1, text + start - 1 + count, static_cast<size_t>(length - (start - 1 + count) + 1));
  return text;
}

char* strConcatTemp(const char* a, const char* b) {
  char* end = tempText;
  const char* limit = tempText + STR_TEMP_SIZE - 1;
  if (a == tempText) {  // the previous result, extended in place
    end += std::strlen(tempText);
  } else {
    *end = 0;
    appendBounded(end, limit, a ? a : "");
  }
  appendBounded(end, limit, b ? b : "");
  return tempText;
}

// The list ends with a null pointer. A given destination has no limit here, so the caller must
// provide the room; the shared buffer is cut at its size.
char* strConcatList(char* destination, const char* first, ...) {
  const char* limit = nullptr;
  if (!destination) {
    destination = tempText;
    limit = tempText + STR_TEMP_SIZE - 1;
  }
  char* end = destination;
  // When first is the destination itself, the text there is extended instead of cleared. A null
  // first counts as empty text and does not end the list.
  if (first != destination) {
    *end = 0;
    appendBounded(end, limit, first ? first : "");
  } else {
    end += std::strlen(destination);
    if (limit && end > limit) end = const_cast<char*>(limit);
  }
  va_list args;
  va_start(args, first);
  while (const char* next = va_arg(args, const char*)) appendBounded(end, limit, next);
  va_end(args);
  return destination;
}

int32_t utilMax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t utilMin(int32_t a, int32_t b) { return a < b ? a : b; }

// The first character becomes the low byte whatever the machine's byte order: "AB" gives 0x4241.
// utilUnpackTwoBytes reverses this and writes no terminator.
uint16_t utilPackTwoBytes(const char* text) {
  return static_cast<uint16_t>(static_cast<uint8_t>(text[0]) | static_cast<uint8_t>(text[1]) << 8);
}

void utilUnpackTwoBytes(uint16_t value, char* out) {
  out[0] = static_cast<char>(value & 0xFF);
  out[1] = static_cast<char>(value >> 8);
}

// Months outside the table's 0 to 15 answer 0.
int32_t dateDaysBeforeMonth(int month) { return month >= 0 && month < 16 ? DAYS_BEFORE_MONTH[month] : 0; }
