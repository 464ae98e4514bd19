/*
 * Converts between UTF-16 and UTF-8, cutting the input at its first zero character. Towards UTF-8
 * the platform call does the work; towards UTF-16 decodeOne checks one sequence at a time and
 * FromUtf8 turns its answer into code units or a replacement character.
 */
#include "endpoints/soapwell/Utf8Text.h"

#include <cstdint>

#include "platform/codepage/codepage.h"

namespace {
constexpr char16_t REPLACEMENT_CHAR = 0xFFFD;

template <class C>
std::basic_string_view<C> upToZero(std::basic_string_view<C> text) {
  size_t zero = text.find(C(0));
  return zero == text.npos ? text : text.substr(0, zero);
}

// The length of the valid UTF-8 sequence at s[0] (its code point in *cp), or
// 0 with the length of the maximal invalid piece in *bad.
size_t decodeOne(const uint8_t* s, size_t n, uint32_t* cp, size_t* bad) {
  uint8_t b = s[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;   // no overlong forms
    if (b == 0xED) hi = 0x9F;   // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  // The shift leaves the payload bits of the lead byte: masks 1F, 0F and 07 for lengths 2, 3 and
  // 4. E2 82 AC starts as 2, becomes 82 and ends as U+20AC.
  uint32_t c = b & (0x7F >> len);
  for (size_t k = 1; k < len; k++) {
    uint8_t d = k < n ? s[k] : 0;
    uint8_t least = k == 1 ? lo : 0x80, most = k == 1 ? hi : 0xBF;
    // The byte that fails is not counted in the bad piece, so it is decoded afresh: E2 82 41 gives
    // one U+FFFD and then "A".
    if (k >= n || d < least || d > most) {
      *bad = k;
      return 0;
    }
    c = (c << 6) | (d & 0x3F);
  }
  *cp = c;
  return len;
}
}  // namespace

void AppendUtf8(std::string& out, std::u16string_view text) {
  text = upToZero(text);
  if (text.empty()) return;
  LPCWSTR src = text.data();
  // The first call only measures; the second fills exactly that many bytes behind the existing
  // text.
  int count = WideCharToMultiByte(CP_UTF8, 0, src, int(text.size()), nullptr, 0, nullptr, nullptr);
  if (count <= 0) return;  // cannot happen for a non-empty text
  size_t at = out.size();
  out.resize(at + size_t(count));
  WideCharToMultiByte(CP_UTF8, 0, src, int(text.size()), out.data() + at, count, nullptr, nullptr);
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf8(out, text);
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  text = upToZero(text);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size();
  std::u16string out;
  // Enough for any input, as no sequence yields more UTF-16 units than it has bytes.
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    uint32_t c = 0;
    size_t bad = 0;
    size_t len = decodeOne(s + i, n - i, &c, &bad);
    if (len == 0) {
      out.push_back(REPLACEMENT_CHAR);
      i += bad;
    } else if (c >= 0x10000) {
      // U+1F600 leaves F600 after the subtraction, giving the pair D83D DE00.
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
      i += len;
    } else {
      out.push_back(char16_t(c));
      i += len;
    }
  }
  return out;
}
