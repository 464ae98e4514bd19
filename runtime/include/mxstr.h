// Text helpers over NUL-terminated narrow texts in the runtime's code page,
// and a few small numeric helpers. White space is character class bit 0x20
// (tab, line feed, vertical tab, form feed, carriage return, blank).
#pragma once
#include <cstdint>

enum : uint32_t {
  STR_TEMP_SIZE = 4096,  // shared temporary buffer; longer results are cut
  STR_PAD_LIMIT = 256,   // strPadRight pads below this length
};

// Copies source to destination (note the order); returns the destination.
char* strCopyTo(const char* source, char* destination);
// From the end of the first `length` bytes, turns white space and NULs into
// NULs until another byte; returns the remaining length.
int strTrimRightN(char* buffer, int length);
// Removes the leading white space of the first `length` bytes, moving the
// rest forward and terminating it; returns the new length.
int strTrimLeftN(char* buffer, int length);
char* strTrimRight(char* text);
char* strTrimLeft(char* text);
// Puts a NUL into the last byte of the buffer, then trims the right end.
char* strTrimRightSized(char* buffer, int size);
char* strUpper(char* text);
char* strLower(char* text);
// Comparison through the lower-case table: 0 equal, -1 a smaller, 1 greater.
int strCompareNoCase(const char* a, const char* b);
// The same over at most n characters; n = 0 gives 0.
int strCompareNoCaseN(const char* a, const char* b, int n);
// 0-based position of the needle in the haystack, -1 when absent.
int strPos(const char* needle, const char* haystack);
// 1-based position of `c` at or after the 1-based start (below 1 counts as
// 1); 0 when not found.
int strFindChar(char c, const char* text, int start);
// Skips codes of 32 or below, then codes above 32; returns where it stopped.
const char* strSkipWord(const char* text);
// Pads with blanks to `length` and terminates there (a longer text is cut).
// Lengths of STR_PAD_LIMIT or more are taken as STR_PAD_LIMIT - 1.
char* strPadRight(char* text, int length);
// Removes `count` characters at the 1-based start, in place.
char* strDelete(char* text, int start, int count);
// a followed by b in the shared temporary buffer (overwritten by the next call).
char* strConcatTemp(const char* a, const char* b);
// Copies `first` (unless it is the destination) and appends each further text
// up to a null; a null destination means the shared temporary buffer, where
// the result is cut to STR_TEMP_SIZE - 1 characters.
char* strConcatList(char* destination, const char* first, ...);

int32_t utilMax(int32_t a, int32_t b);
int32_t utilMin(int32_t a, int32_t b);
// First two bytes as a 16-bit value, first byte low.
uint16_t utilPackTwoBytes(const char* text);
// Writes the low byte, then the high byte.
void utilUnpackTwoBytes(uint16_t value, char* out);
// Days before `month` (entry of the cumulative day table, 0 to 15; 0 outside).
int32_t dateDaysBeforeMonth(int month);
