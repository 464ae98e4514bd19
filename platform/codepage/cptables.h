// Byte-to-UTF-16 tables of the single-byte code pages this platform knows.
#pragma once

extern const char16_t CP437_HIGH[128];
extern const char16_t CP850_HIGH[128];
extern const char16_t CP1252_HIGH[128];
