// Converting one record of an open file into the layout of its new
// structure, field by field through the pair of types. A value the new field
// cannot hold is counted, never dropped without a word.
#include <cstring>

#include "builtin.h"
#include "datetime.h"
#include "mxerror.h"
#include "mxstr.h"
#include "natfile.h"
#include "natrestruct.h"

namespace {
enum : uint32_t { LENGTH_PREFIX = 2, TEXT_SIZE = 70000, NUMBER_LIMIT = 12 };

bool isTextLike(uint8_t t) { return t == NAT_TEXT || t == NAT_BINARY; }
bool isCharacter(uint8_t t) { return t == NAT_ASCII || isTextLike(t); }
bool isNumber(uint8_t t) { return t == NAT_NUMERIC || t == NAT_DATE; }

bool fits(const DM_FILE_T* cf, const NAT_FIELD_T& d) {
  return d.length && d.offset >= 1 && d.offset - 1u + d.length <= dmRecordLength(cf);
}

// Any error a conversion step posted is taken back; answers whether there was one.
bool failedStep() {
  bool failed = errState.pending != 0;
  if (failed) apiClearErrors();
  return failed;
}

// The field's text: ASCII bytes with trailing blanks removed, the stored
// bytes of text and binary fields.
uint32_t textOf(const DM_FILE_T* cf, const NAT_FIELD_T& d, char* out) {
  const uint8_t* p = cf->recordBuffer + d.offset - 1;
  uint32_t n = d.length;
  if (isTextLike(d.type)) {
    uint32_t room = n > LENGTH_PREFIX ? n - LENGTH_PREFIX : 0;
    n = utilPackTwoBytes(reinterpret_cast<const char*>(p));
    if (n > room) n = room;
    p += LENGTH_PREFIX;
  } else {
    while (n && p[n - 1] == ' ') --n;
  }
  std::memcpy(out, p, n);
  out[n] = 0;
  return n;
}

// Stores text; false when part of it (other than trailing blanks) had no room.
bool putText(DM_FILE_T* cf, const NAT_FIELD_T& d, const char* text, uint32_t n) {
  uint8_t* p = cf->recordBuffer + d.offset - 1;
  uint32_t room = d.length;
  if (isTextLike(d.type)) {
    room = room > LENGTH_PREFIX ? room - LENGTH_PREFIX : 0;
    uint32_t kept = n < room ? n : room;
    utilUnpackTwoBytes(static_cast<uint16_t>(kept), reinterpret_cast<char*>(p));
    std::memset(p + LENGTH_PREFIX, 0, room);
    std::memcpy(p + LENGTH_PREFIX, text, kept);
    return kept == n;
  }
  std::memset(p, ' ', room);
  uint32_t kept = n < room ? n : room;
  std::memcpy(p, text, kept);
  for (uint32_t i = kept; i < n; ++i)
    if (text[i] != ' ') return false;
  return true;
}

bool getNumber(const DM_FILE_T* cf, const NAT_FIELD_T& d, NUMBER_T* n) {
  std::memset(n, 0, sizeof *n);
  if (d.length >= NUMBER_LIMIT) return false;
  numFromBCD(cf->recordBuffer + d.offset - 1, d.length, d.type == NAT_NUMERIC ? d.fraction : 0, n);
  return !failedStep();
}

bool putNumber(DM_FILE_T* cf, const NAT_FIELD_T& d, const NUMBER_T* n) {
  if (d.length >= NUMBER_LIMIT) return false;
  uint8_t* p = cf->recordBuffer + d.offset - 1;
  uint8_t keep[NUMBER_LIMIT];
  std::memcpy(keep, p, d.length);
  numToBCD(p, n, d.length, d.type == NAT_NUMERIC ? d.fraction : 0);
  if (!failedStep()) return true;
  std::memcpy(p, keep, d.length);
  return false;
}

// A number as text without trailing fraction zeros and separator: 12.50 is "12.5".
uint32_t numberText(const NUMBER_T* n, char* out) {
  numToText(n, out, -1, 0);
  uint32_t len = static_cast<uint32_t>(std::strlen(out));
  bool separator = false;
  for (uint32_t i = 0; i < len; ++i)
    if (out[i] < '0' || out[i] > '9') separator = separator || (i > 0 || out[i] != '-');
  if (separator) {
    while (len && out[len - 1] == '0') --len;
    if (len && (out[len - 1] < '0' || out[len - 1] > '9')) --len;
  }
  out[len] = 0;
  return len;
}

bool blank(const char* s) {
  for (; *s; ++s)
    if (*s != ' ') return false;
  return true;
}

// Converts old field `od` into new field `d`; false when the value is lost.
bool convertField(const DM_FILE_T* old, const NAT_FIELD_T& od, DM_FILE_T* fresh, const NAT_FIELD_T& d, char* text) {
  uint8_t* to = fresh->recordBuffer + d.offset - 1;
  const uint8_t* from = old->recordBuffer + od.offset - 1;
  if (od.type == d.type && od.length == d.length && od.fraction == d.fraction) {
    std::memcpy(to, from, d.length);
    return true;
  }
  NUMBER_T n;
  if (isCharacter(od.type) && isCharacter(d.type)) {
    uint32_t len = textOf(old, od, text);
    return putText(fresh, d, text, len);
  }
  if (isCharacter(od.type)) {
    textOf(old, od, text);
    if (blank(text)) return true;
    if (d.type == NAT_DATE) {
      dateFromText(text, &n);
      if (failedStep()) return false;
    } else {
      if (apiCheckNumberText(text) != 0) return false;
      numFromText(text, &n);
      if (failedStep()) return false;
    }
    return putNumber(fresh, d, &n);
  }
  if (!getNumber(old, od, &n)) return false;
  if (isNumber(d.type)) return putNumber(fresh, d, &n);
  uint32_t len;
  if (od.type == NAT_DATE) {
    dateToText(&n, text);
    len = static_cast<uint32_t>(std::strlen(text));
  } else {
    len = numberText(&n, text);
  }
  return putText(fresh, d, text, len);
}
}  // namespace

void natClearBuffer(DM_FILE_T* cf) {
  uint32_t length = dmRecordLength(cf);
  std::memset(cf->recordBuffer, ' ', length);
  for (uint32_t f = 1; f <= dmFieldCount(cf); ++f) {
    NAT_FIELD_T d;
    dmGetField(cf, f, &d);
    if (!fits(cf, d)) continue;
    uint8_t* p = cf->recordBuffer + d.offset - 1;
    if (isNumber(d.type)) {
      std::memset(p, 0, d.length);
      p[0] = 16;
    } else if (isTextLike(d.type)) {
      std::memset(p, 0, d.length);
    }
  }
}

uint32_t natConvertRecord(const DM_FILE_T* old, DM_FILE_T* fresh, const uint32_t* oldNumbers) {
  static char text[TEXT_SIZE];
  natClearBuffer(fresh);
  uint32_t lost = 0;
  for (uint32_t f = 1; f <= dmFieldCount(fresh); ++f) {
    NAT_FIELD_T d, od;
    dmGetField(fresh, f, &d);
    uint32_t o = oldNumbers ? oldNumbers[f - 1] : f;
    if (d.type == NAT_OVERLAP || o == 0 || o > dmFieldCount(old) || !fits(fresh, d)) continue;
    dmGetField(old, o, &od);
    if (od.type == NAT_OVERLAP || !fits(old, od)) continue;
    if (!convertField(old, od, fresh, d, text)) ++lost;
  }
  return lost;
}
