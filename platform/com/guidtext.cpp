/*
 * Converts GUIDs to and from their braced text form. One template parser reads both 8-bit and
 * 16-bit text, and the wide writers widen the ASCII result of the 8-bit formatter. Parsing fills a
 * local GUID and copies it out only once the whole text has matched, so a failed parse itself
 * writes nothing to the output.
 */
#include "platform/com/guidtext.h"

#include <cstdio>
#include <cstring>

#include "platform/com/bstr.h"

namespace {
int hexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `count` hex digits at text[*pos].
template <class C>
bool readHex(const C* text, int* pos, int count, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    // The terminator is not a hex digit, so text that is too short fails here before anything past
    // its end is read.
    int d = hexDigit(char16_t(text[*pos]));
    if (d < 0) return false;
    v = v << 4 | uint32_t(d);
    ++*pos;
  }
  *value = v;
  return true;
}

template <class C>
bool parse(const C* text, GUID* out) {
  if (!text) return false;
  int pos = 0;
  auto expect = [&](char c) { return text[pos] == C(c) ? (++pos, true) : false; };
  uint32_t v;
  GUID g{};
  if (!expect('{') || !readHex(text, &pos, 8, &v)) return false;
  g.data1 = v;
  if (!expect('-') || !readHex(text, &pos, 4, &v)) return false;
  g.data2 = uint16_t(v);
  if (!expect('-') || !readHex(text, &pos, 4, &v)) return false;
  g.data3 = uint16_t(v);
  if (!expect('-')) return false;
  // These bytes are read in text order, and the last dash falls after the second of them: four
  // digits, a dash, then twelve digits.
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && !expect('-')) return false;
    if (!readHex(text, &pos, 2, &v)) return false;
    g.data4[i] = uint8_t(v);
  }
  // The terminator must follow the brace directly, so even a trailing space is refused.
  if (!expect('}') || text[pos] != 0) return false;
  *out = g;
  return true;
}
}  // namespace

bool guidParse(const char* text, GUID* out) { return parse(text, out); }

void guidFormat(const GUID& g, char out[39]) {
  // The two braces, four dashes and 32 digits make 38 characters, which with the terminator fill
  // the buffer exactly.
  std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.data1), unsigned(g.data2),
                unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
}

HRESULT IIDFromString(LPCOLESTR text, IID* out) {
  if (!out) return E_INVALIDARG;
  if (parse(text, out)) return S_OK;
  *out = IID{};
  return CO_E_CLASSSTRING;
}

int StringFromGUID2(REFGUID guid, LPOLESTR out, int capacity) {
  if (!out || capacity < 39) return 0;
  char text[39];
  guidFormat(guid, text);
  for (int i = 0; i < 39; ++i) out[i] = char16_t(text[i]);
  return 39;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  StringFromGUID2(iid, *out, 39);
  return S_OK;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) { return StringFromIID(clsid, out); }
