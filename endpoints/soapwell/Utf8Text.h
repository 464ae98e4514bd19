// The endpoint's text model: UTF-16 inside, UTF-8 on the wire. Every
// conversion stops at the first zero character and never fails: a lone
// surrogate becomes U+FFFD in UTF-8, and each maximal piece of bytes that
// starts no valid UTF-8 sequence (a bad or misplaced byte, a truncated,
// overlong or surrogate sequence) becomes one U+FFFD in UTF-16.
#pragma once
#include <string>
#include <string_view>

// Appends the UTF-8 form of `text` to `out`, with no terminator.
void AppendUtf8(std::string& out, std::u16string_view text);
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
