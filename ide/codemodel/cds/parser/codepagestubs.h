// The least code-page service the scanner needs until the platform layer
// provides the Windows code pages: OEM text of source files to ANSI.
#pragma once
#include <cstdint>

// Converts `length` bytes from the OEM code page (437, or 850 when the
// setting VX_OEM_CODEPAGE is "850") to the ANSI code page 1252; `src` and
// `dst` may be the same buffer. Bytes without an ANSI form become "?".
// Nonzero on success.
int OemToCharBuffA(const char* src, char* dst, std::uint32_t length);
