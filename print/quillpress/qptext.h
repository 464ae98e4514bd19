// Texts handed to the exports as a pointer and a length in bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The first `length` bytes, stopping early at a NUL; empty for a null
// pointer or a length of 0 or below.
std::string qpCopyText(const char* text, int32_t length);
// The lines of a text: CR, LF, CR LF and LF CR each end one. The last piece
// (possibly empty) is always there, so "A\r\n" gives "A" and "".
std::vector<std::string> qpSplitLines(const std::string& text);
// Trailing spaces removed, the first character always kept.
std::string qpTrimName(const std::string& name);
