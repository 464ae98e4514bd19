// The library that the external-function tests declare functions from: the
// standard convention (the callee removes its parameters) unless a function
// says otherwise. Each load of the library appends a line to the file named
// by EXTLIB_LOAD_LOG, so that tests can count real loads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STDCALL __attribute__((stdcall))
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
char text[256];
char longText[70000];

__attribute__((constructor)) void loaded() {
  if (const char* log = std::getenv("EXTLIB_LOAD_LOG"))
    if (FILE* f = std::fopen(log, "a")) {
      std::fputs("loaded\n", f);
      std::fclose(f);
    }
}
}  // namespace

// The four parameter words as hexadecimal, in the order the callee sees them.
EXPORT STDCALL const char* extWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  std::snprintf(text, sizeof text, "%x %x %x %x", a, b, c, d);
  return text;
}

EXPORT STDCALL int32_t extSum(int32_t a, int32_t b) { return a + b; }
EXPORT STDCALL double extHalf(double v) { return v / 2; }
EXPORT STDCALL float extThird(float v) { return v / 3; }
EXPORT STDCALL const char* extNull() { return nullptr; }
EXPORT STDCALL int32_t extLength(const char* s) { return s ? int32_t(std::strlen(s)) : -1; }
EXPORT STDCALL const char* extUpper(const char* s) {
  std::snprintf(text, sizeof text, "%s", s ? s : "(null)");
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
  return text;
}

// A text longer than any string register: 69999 "x".
EXPORT STDCALL const char* extLong() {
  std::memset(longText, 'x', sizeof longText - 1);
  longText[sizeof longText - 1] = 0;
  return longText;
}

// Caller-pops: leaves its parameters on the stack.
EXPORT __attribute__((cdecl)) int32_t extProduct(int32_t a, int32_t b) { return a * b; }
