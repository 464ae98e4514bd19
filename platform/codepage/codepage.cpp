// Conversions between the single-byte code pages, UTF-8 and UTF-16.
#include "platform/codepage/codepage.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/codepage/cptables.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
const char OEM_SETTING[] = "VX_OEM_CODEPAGE";
constexpr char16_t REPLACEMENT = 0xFFFD;

std::atomic<UINT> oemPage{0};   // 0: not read yet

// A single-byte page: its upper half and the reverse map, built once.
struct SBCS_T {
  // 128 entries for the bytes 128 to 255; lower bytes equal their UTF-16 unit.
  const char16_t* high;
  uint8_t reverse[65536];   // byte for a UTF-16 unit; valid when it maps back
};

void buildPage(SBCS_T* p, const char16_t* high) {
  p->high = high;
  std::memset(p->reverse, 0, sizeof p->reverse);
  // Runs downwards so that the lowest byte wins if two bytes share a unit. Units no byte maps to
  // keep 0.
  for (int b = 255; b >= 0; b--) {
    char16_t u = b < 128 ? char16_t(b) : high[b - 128];
    p->reverse[u] = uint8_t(b);
  }
}

// The pages live in static storage, so that a library that carries its own
// copy of this layer leaves nothing behind on the heap when it is unloaded.
const SBCS_T* page(UINT cp) {
  static SBCS_T p437, p850, p1252;
  static std::once_flag built;
  std::call_once(built, [] {
    buildPage(&p437, CP437_HIGH);
    buildPage(&p850, CP850_HIGH);
    buildPage(&p1252, CP1252_HIGH);
  });
  // UTF-8 has no table either and gets null, so callers that accept it must test for it first.
  switch (cp) {
    case CP_US_OEM: return &p437;
    case CP_LATIN1_OEM: return &p850;
    case CP_WESTERN_ANSI: return &p1252;
    default: return nullptr;
  }
}

char16_t toWide(const SBCS_T* p, uint8_t b) { return b < 128 ? char16_t(b) : p->high[b - 128]; }

// An entry of 0 may mean NUL or no mapping, so the byte is mapped back and compared. U+4E2D finds
// 0, which maps to U+0000, so it fails and `*b` stays untouched.
bool toByte(const SBCS_T* p, char16_t u, uint8_t* b) {
  uint8_t c = p->reverse[u];
  if (toWide(p, c) != u) return false;
  *b = c;
  return true;
}

// Replaces the symbolic pages by the real ones in force now; any other number passes through
// unchecked.
UINT resolve(UINT cp) {
  if (cp == CP_ACP || cp == CP_THREAD_ACP) return GetACP();
  if (cp == CP_OEMCP) return GetOEMCP();
  return cp;
}

// UTF-8 decoding of one character at s[i]; answers the code point or -1 for
// an invalid sequence (i then moves past its first byte).
int32_t decodeUtf8(const uint8_t* s, size_t n, size_t* i) {
  uint8_t c = s[*i];
  if (c < 0x80) {
    (*i)++;
    return c;
  }
  int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // Bytes 80 to C1 cannot start a character and have length 0. A sequence cut off by the end of
  // the input fails here too, before its missing bytes are read.
  if (len == 0 || *i + len > n) {
    (*i)++;
    return -1;
  }
  // Strips the length marker from the first byte: for length 3 the mask is 0x0F, so E2 gives 2.
  int32_t cpt = c & (0xFF >> (len + 1));
  for (int k = 1; k < len; k++) {
    uint8_t d = s[*i + k];
    if ((d & 0xC0) != 0x80) {
      (*i)++;
      return -1;
    }
    // Each further byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    cpt = (cpt << 6) | (d & 0x3F);
  }
  // The smallest code point that needs each length. E0 80 AF would give 0x2F, which is below 0x800
  // and so refused as overlong.
  const int32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cpt < least[len] || cpt > 0x10FFFF || (cpt >= 0xD800 && cpt <= 0xDFFF)) {
    (*i)++;
    // Moving by one byte lets the rest be tried again, so ED A0 80, an encoded surrogate, counts
    // as three invalid sequences.
    return -1;
  }
  *i += len;
  return cpt;
}

// Splits the code point into groups of six bits, lowest last: 0x20AC becomes E2 82 AC. The caller
// replaces lone surrogates beforehand.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

int fail(DWORD code) {
  SetLastError(code);
  return 0;
}

// Hands the converted text to the caller: its size for a query, else a copy.
template <class C>
int deliver(const std::basic_string<C>& out, C* dst, int dstLen) {
  // A size query does not touch `dst`, which may then be null.
  if (dstLen == 0) return int(out.size());
  // A buffer that is too short gets nothing at all, not a cut text.
  if (size_t(dstLen) < out.size()) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(dst, out.data(), out.size() * sizeof(C));
  return int(out.size());
}

// ANSI <-> OEM over `length` bytes (byte map built once per pair).
BOOL convertBytes(LPCSTR src, LPSTR dst, size_t length, UINT from, UINT to) {
  if (!src || !dst) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Neither page can be null: the callers pass only GetACP and GetOEMCP, whose answers all have
  // tables.
  const SBCS_T* f = page(from);
  const SBCS_T* t = page(to);
  for (size_t i = 0; i < length; i++) {
    uint8_t b;
    if (!toByte(t, toWide(f, uint8_t(src[i])), &b)) b = '?';
    // One byte in gives one byte out at the same index, read before it is written, which is what
    // lets source and target be the same buffer.
    dst[i] = char(b);
  }
  return TRUE;
}
}  // namespace

UINT GetACP() { return CP_WESTERN_ANSI; }

UINT GetOEMCP() {
  UINT cp = oemPage;
  if (cp == 0) {
    const char* s = std::getenv(OEM_SETTING);
    // A missing setting, or one that does not start with the number 850, gives 437.
    cp = s && std::atoi(s) == int(CP_LATIN1_OEM) ? CP_LATIN1_OEM : CP_US_OEM;
    // Remembered, so a later change of the environment has no effect until platSetOemCodePage
    // clears it.
    oemPage = cp;
  }
  return cp;
}

void platSetOemCodePage(UINT codePage) {
  // Any page other than the two clears the choice, and the next GetOEMCP reads the setting again.
  oemPage = codePage == CP_LATIN1_OEM || codePage == CP_US_OEM ? codePage : 0;
}

BOOL IsValidCodePage(UINT codePage) {
  UINT cp = resolve(codePage);
  return cp == CP_UTF8 || page(cp) ? TRUE : FALSE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
  UINT cp = resolve(codePage);
  // -1 is the one negative length with a meaning. Length 0 is an error, so an accepted call
  // converts at least one byte and an answer of 0 means failure.
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return fail(ERROR_INVALID_PARAMETER);
  // With -1 the NUL is converted and counted too; with a given length no NUL is added.
  size_t n = srcLen == -1 ? std::strlen(src) + 1 : size_t(srcLen);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  // The whole text is converted here first, so an error halfway leaves the caller's buffer as it
  // was.
  std::u16string out;
  out.reserve(n);
  if (cp == CP_UTF8) {
    if (flags & ~DWORD(MB_ERR_INVALID_CHARS)) return fail(ERROR_INVALID_FLAGS);
    for (size_t i = 0; i < n;) {
      int32_t c = decodeUtf8(s, n, &i);
      if (c < 0) {
        if (flags & MB_ERR_INVALID_CHARS) return fail(ERROR_NO_UNICODE_TRANSLATION);
        out.push_back(REPLACEMENT);
      } else if (c >= 0x10000) {
        // Code points from 0x10000 up need two units. For U+1F600 the offset is 0xF600: its upper
        // bits 0x3D give 0xD83D, and its lower ten bits 0x200 give 0xDE00.
        out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        out.push_back(char16_t(c));
      }
    }
    return deliver(out, dst, dstLen);
  }
  const SBCS_T* p = page(cp);
  if (!p) return fail(ERROR_INVALID_PARAMETER);
  if (flags & ~DWORD(MB_PRECOMPOSED | MB_COMPOSITE | MB_ERR_INVALID_CHARS)) return fail(ERROR_INVALID_FLAGS);
  // Every byte has a unit in these tables, so the accepted flags change nothing and no byte is
  // refused.
  for (size_t i = 0; i < n; i++) out.push_back(toWide(p, s[i]));
  return deliver(out, dst, dstLen);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault) {
  UINT cp = resolve(codePage);
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return fail(ERROR_INVALID_PARAMETER);
  size_t n = 0;
  if (srcLen == -1) {
    while (src[n]) n++;
    n++;
  } else {
    n = size_t(srcLen);
  }
  std::string out;
  out.reserve(n);
  if (cp == CP_UTF8) {
    if (defaultChar || usedDefault) return fail(ERROR_INVALID_PARAMETER);
    if (flags & ~DWORD(WC_ERR_INVALID_CHARS)) return fail(ERROR_INVALID_FLAGS);
    for (size_t i = 0; i < n; i++) {
      uint32_t c = src[i];
      // The second half is read only when it lies within the length, so a high surrogate at the
      // very end counts as lone.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
        // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra i++
        // then skips the second half.
        c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
        i++;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        if (flags & WC_ERR_INVALID_CHARS) return fail(ERROR_NO_UNICODE_TRANSLATION);
        c = REPLACEMENT;
      }
      appendUtf8(out, c);
    }
    return deliver(out, dst, dstLen);
  }
  const SBCS_T* p = page(cp);
  if (!p) return fail(ERROR_INVALID_PARAMETER);
  const DWORD known = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;
  // The known flags are accepted but do not alter the result.
  if (flags & ~known) return fail(ERROR_INVALID_FLAGS);
  // Only the first byte of the caller's default is used, so one unit always gives one byte.
  char fallback = defaultChar ? defaultChar[0] : '?';
  BOOL used = FALSE;
  for (size_t i = 0; i < n; i++) {
    uint8_t b;
    if (!toByte(p, src[i], &b)) {
      b = uint8_t(fallback);
      used = TRUE;
    }
    out.push_back(char(b));
  }
  int r = deliver(out, dst, dstLen);
  // Written on success, a size query included; after a failure the caller's flag keeps its old
  // value.
  if (r && usedDefault) *usedDefault = used;
  return r;
}

BOOL CharToOemA(LPCSTR src, LPSTR dst) {
  // The length covers the NUL, which maps to itself and ends the target. A null source skips
  // strlen and is refused in convertBytes.
  return convertBytes(src, dst, src ? std::strlen(src) + 1 : 0, GetACP(), GetOEMCP());
}

BOOL OemToCharA(LPCSTR src, LPSTR dst) {
  return convertBytes(src, dst, src ? std::strlen(src) + 1 : 0, GetOEMCP(), GetACP());
}

BOOL CharToOemBuffA(LPCSTR src, LPSTR dst, DWORD length) { return convertBytes(src, dst, length, GetACP(), GetOEMCP()); }

BOOL OemToCharBuffA(LPCSTR src, LPSTR dst, DWORD length) { return convertBytes(src, dst, length, GetOEMCP(), GetACP()); }
