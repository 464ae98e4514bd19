// GCC's decimal floating point _Decimal64 (libgcc's software decimal, BID
// encoding), behind plain C calls so the C++ benchmarks can use it: the
// standard peer of NUMBER. Values are 8-byte records.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
typedef struct {
  uint64_t bits;
} DEC64_T;

void dec64Add(const DEC64_T* a, const DEC64_T* b, DEC64_T* r);
void dec64Sub(const DEC64_T* a, const DEC64_T* b, DEC64_T* r);
void dec64Mul(const DEC64_T* a, const DEC64_T* b, DEC64_T* r);
void dec64Div(const DEC64_T* a, const DEC64_T* b, DEC64_T* r);
// 0 less, 2 equal, 4 greater, as numCompare answers.
int dec64Compare(const DEC64_T* a, const DEC64_T* b);
// Plain decimal text with the value's own digits ("-1234567.87654321").
void dec64ToText(const DEC64_T* a, char* buf);
// Reads "[-]digits[.digits]" (up to 16 digits) exactly.
void dec64FromText(const char* text, DEC64_T* r);
#ifdef __cplusplus
}
#endif
