// The value exports of the edit-mask library: the type and storage letter
// table, FormatData and ParseData by type letter, the version record and the
// pointer-to-character measure of the edit windows.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "maskpriv.h"
#include "platform/gdi/wingdi.h"
#include "runtime/include/value.h"

// The drawing layer lives in the runtime, which loads this library.
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) __attribute__((weak));
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) __attribute__((weak));

namespace {
// Lists of these entries end with letter 0. The size is the value's width in bytes; text has 0
// because its length varies.
struct STORAGE_T {
  char letter;
  uint8_t size;
};
struct TYPE_T {
  char type;
  const STORAGE_T* storages;
};
// A storage letter has a meaning only together with its type: 's' is 2 bytes for a number, 16 for
// type 'a' and 0 for text.
#define NUMBER_STORAGES {'W', 4}, {'i', 4}, {'l', 4}, {'u', 4}, {'s', 2}, {'w', 2}, {'b', 1}, {'h', 1}
// The sizes must match the bytes that mwValueToDateTime and mwDateTimeToValue touch for each
// letter: 'm' is nine 32-bit integers, 36 bytes, and 's' is eight 16-bit words, 16 bytes.
const STORAGE_T DATETIME_S[] = {{'D', 10}, {'Q', 8}, {'T', 4}, {'m', 36}, {'q', 4}, {'s', 16}, {'u', 8}, {0, 0}};
const STORAGE_T DATE_S[] = {{'A', 2}, {'a', 6}, {'d', 6}, {'l', 4}, {0, 0}};
const STORAGE_T TIME_S[] = {{'I', 2}, {'i', 4}, {'t', 6}, {0, 0}};
const STORAGE_T CLOCK_S[] = {{'T', 4}, {0, 0}};
const STORAGE_T BOOL_S[] = {NUMBER_STORAGES, {0, 0}};
const STORAGE_T NUMBER_S[] = {NUMBER_STORAGES, {'M', 8}, {'d', 8}, {'f', 4}, {0, 0}};
const STORAGE_T CALC_S[] = {{'d', 8}, {'f', 4}, {0, 0}};
const STORAGE_T CHAR_S[] = {{'h', 1}, {0, 0}};
const STORAGE_T TEXT_S[] = {{'s', 0}, {0, 0}};
const TYPE_T TYPES[] = {{'a', DATETIME_S}, {'d', DATE_S}, {'t', TIME_S}, {'k', CLOCK_S}, {'b', BOOL_S}, {'c', NUMBER_S},
                        {'n', NUMBER_S},   {'z', CALC_S}, {'h', CHAR_S}, {'m', TEXT_S},  {'s', TEXT_S}};

// The scan stops at the 0 entry, so storage 0 is never found. Null means the pair is unknown; for
// dates FormatData and ParseData test this before they touch the value.
const STORAGE_T* findStorage(int type, int storage) {
  for (const TYPE_T& t : TYPES)
    if (t.type == type)
      for (const STORAGE_T* s = t.storages; s->letter; ++s)
        if (s->letter == storage) return s;
  return nullptr;
}

bool isDateType(int type) { return type == 'a' || type == 'd' || type == 'k' || type == 't'; }

// Cuts the text to fit and returns the length copied: "abcdef" into 4 bytes gives "abc" and 3.
// Size must be at least 1, since size - 1 is unsigned and would wrap at 0.
int copyText(const char* text, char* out, size_t size) {
  size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
  return int(n);
}

// The comparison minds case, so callers pass both cases of a letter.
bool maskHas(const char* mask, const char* letters) {
  for (const char* p = mask; *p; ++p)
    if (std::strchr(letters, *p)) return true;
  return false;
}

// The locale of WIN.INI, read once per process at the first value. Not while
// the library is being loaded: the runtime that holds the profile layer
// loads it, and is not initialised yet at that time.
void ensureLocale() {
  if (!maskLocale.ready) MaskworkReadLocale();
}
}  // namespace

extern "C" {
int32_t IsTypeLetter(int32_t type) {
  for (const TYPE_T& t : TYPES)
    if (t.type == type) return 1;
  return 0;
}

int32_t IsSubtypeLetter(int32_t type, int32_t storage) { return findStorage(type, storage) != nullptr; }

// 0 stands both for an unknown pair and for text, whose size is not fixed; IsSubtypeLetter tells
// the two apart.
int32_t ValueSize(int32_t type, int32_t storage) {
  const STORAGE_T* s = findStorage(type, storage);
  return s ? s->size : 0;
}

const char* DefaultMask(int32_t type, int32_t storage) {
  switch (type) {
  case 'a': return "mm/dd/yyyy hh:mm:ss";
  case 'd': return "mm/dd/yyyy";
  case 't': return "hh:mm:ss";
  case 'c': case 'n':
    if (storage == 'd' || storage == 'f') return "*0.0*";
    return storage == 'M' || !findStorage(type, storage) ? "" : "*0";
  }
  return "";
}

// Returns the length written. A null value, a null buffer or a size below 2 returns 0 and leaves
// the buffer untouched; later failures return 0 with an empty text. The flag becomes 1 only for a
// false value of type 'b'.
int32_t FormatData(const void* value, int32_t type, int32_t storage, const char* mask, char* out, int32_t size,
                   int32_t* flag, int32_t editMode) {
  if (flag) *flag = 0;
  if (!value || !out || size < 2) return 0;
  ensureLocale();
  out[0] = 0;
  const char* m = mask ? mask : "";
  size_t room = size_t(size);
  if (isDateType(type)) {
    DATETIME_PARTS rec;
    if (!findStorage(type, storage) || !mwValueToDateTime(value, storage, &rec)) return 0;
    bool dateOn = type != 't', timeOn = type != 'd';
    // Outside edit mode a given mask is followed as written. In edit mode, or without a mask, the
    // fields go through the canonical mask, which ParseData also reads with, so edited text can be
    // read back.
    if (!editMode && *m) return mwFormatDateTime(&rec, m, dateOn, timeOn, out, room, false);
    // Without a mask a time of exactly midnight is left out, so a plain date shows no zeros after
    // it.
    if ((type == 'a' || type == 'k') && !*m && !rec.hour && !rec.minute && !rec.second && !rec.millisecond)
      timeOn = false;
    char canonical[64];
    mwCanonicalDateTimeMask(m, dateOn, timeOn, canonical, sizeof canonical);
    return mwFormatDateTime(&rec, canonical, dateOn, timeOn, out, room, editMode != 0);
  }
  switch (type) {
  case 'b': {
    double n = 0;
    if (!mwNumberFromValue(value, storage, &n)) return 0;
    const char* words = *m ? m : "TRUE;FALSE";
    // The mask holds the true word, a semicolon and the false word. With "Yes;No" the semicolon is
    // at offset 3, so a non-zero value copies "Yes" and zero copies "No". Without a semicolon both
    // give the whole mask.
    const char* semi = std::strchr(words, ';');
    if (n != 0) {
      size_t len = semi ? size_t(semi - words) : std::strlen(words);
      if (len > room - 1) len = room - 1;
      std::memcpy(out, words, len);
      out[len] = 0;
      return int(len);
    }
    if (flag) *flag = 1;
    return copyText(semi ? semi + 1 : words, out, room);
  }
  case 'c': case 'n': case 'z': {
    double n = 0;
    if (storage == 'M' || !mwNumberFromValue(value, storage, &n)) return 0;
    const char* picture = *m ? m : DefaultMask(type, storage);
    return mwFormatNumber(n, picture, out, room, editMode != 0);
  }
  case 'h': out[0] = *static_cast<const char*>(value), out[1] = 0; return out[0] ? 1 : 0;
  case 'm':
    return *m ? mwApplyTextMask(static_cast<const char*>(value), m, out, room, false, !editMode)
              : copyText(static_cast<const char*>(value), out, room);
  case 's': return copyText(static_cast<const char*>(value), out, room);
  }
  return 0;
}

// Returns 0 for success and 1 for failure. A null value or text also returns 0, with nothing
// stored.
int32_t ParseData(void* value, int32_t type, int32_t storage, const char* mask, const char* text, int32_t noCheck) {
  if (!IsTypeLetter(type)) return 1;
  if (!value || !text) return 0;
  ensureLocale();
  const char* m = mask ? mask : "";
  if (isDateType(type)) {
    if (!findStorage(type, storage)) return 1;
    DATETIME_PARTS rec{};
    char canonical[64];
    bool dateOn = type != 't', timeOn = type != 'd';
    // The text is read in the locale's field order; the caller's mask only selects which fields
    // take part.
    mwCanonicalDateTimeMask(m, dateOn, timeOn, canonical, sizeof canonical);
    mwParseDateTime(&rec, text, canonical);
    bool ok = true;
    if (!noCheck) {
      // Without a mask every field of the type is checked; with one, only those whose letters it
      // contains.
      bool all = !*m;
      // The check stands left of "&& ok" here and for the time, so its corrections are made even
      // if an earlier check failed.
      if (dateOn) ok = mwCheckDate(&rec, all || maskHas(m, "yY"), all || maskHas(m, "mM"), all || maskHas(m, "dD")) && ok;
      // The hour read is on the 24-hour clock ("ap" is applied while reading),
      // with or without a mask: checked on a 12-hour clock every afternoon
      // hour would fail and turn into 12.
      if (timeOn)
        ok = mwCheckTime(&rec, false, all || maskHas(m, "hH"), all || maskHas(m, "mM"), all || maskHas(m, "sS")) && ok;
    }
    // The corrected value is stored even when the check failed: 31 February 2001 is stored as the
    // 28th and 1 is returned.
    if (!mwDateTimeToValue(&rec, storage, value)) return 1;
    return ok ? 0 : 1;
  }
  switch (type) {
  case 'b': {
    const char* semi = std::strchr(m, ';');
    size_t wordLen = semi ? size_t(semi - m) : 0;
    const char* word = *m ? m : "TRUE";
    if (!*m) wordLen = 4;
    // Only as many characters as both have are compared, so with "Yes;No" the text "Y" is true and
    // "No" is false. An empty text compares nothing and is true, as is any text under a mask
    // without a semicolon.
    size_t n = std::min(wordLen, std::strlen(text));
    bool isTrue = (*m && !semi) || std::strncmp(text, word, n) == 0;
    return mwNumberToValue(isTrue ? 1 : 0, storage, value) ? 0 : 1;
  }
  case 'c': case 'n': case 'z':
    if (storage == 'M') return 0;
    return mwNumberToValue(mwNumberFromText(text), storage, value) ? 0 : 1;
  case 'h': *static_cast<char*>(value) = text[0]; return 0;
  case 'm':
    if (*m) {
      // For both text types the caller's buffer must hold VAL_STRING_CAPACITY + 1 bytes, because
      // no size is passed in.
      mwApplyTextMask(text, m, static_cast<char*>(value), VAL_STRING_CAPACITY + 1, true, false);
      return 0;
    }
    [[fallthrough]];
  case 's': copyText(text, static_cast<char*>(value), VAL_STRING_CAPACITY + 1); return 0;
  }
  return 1;
}

int32_t* GetMaskworkInfo(int32_t* info) {
  if (info) info[0] = 12, info[1] = 0, info[2] = 1;
  return info;
}

// Returns the character boundary nearest to x, as an index from the start of the text. It guesses
// from the average width, then steps one character at a time until the measured widths enclose x.
int32_t GetClosestChar(uint32_t dc, const int32_t* rect, const char* text, int32_t length, int32_t x,
                       int32_t rightAligned) {
  if (!rect || !text || length <= 0 || !GetTextExtentPoint32A) return 0;
  // The distance runs from the edge the text is aligned to, and n counts characters from that same
  // edge; right-aligned results are turned back with length - n.
  int32_t distance = rightAligned ? rect[2] - x : x - rect[0];
  if (distance <= 0) return rightAligned ? length : 0;
  TEXTMETRICA tm{};
  // The fallback of 8 also keeps the division below from dividing by zero.
  int32_t average = GetTextMetricsA && GetTextMetricsA(dc, &tm) && tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8;
  auto width = [&](int32_t n) {
    SIZE s{};
    if (n <= 0) return 0;
    GetTextExtentPoint32A(dc, rightAligned ? text + length - n : text, n, &s);
    return int32_t(s.cx);
  };
  int32_t n = std::min(distance / average, length);
  int32_t w = width(n);
  // With characters 8 wide and a distance of 30, the guess is 3, width 24. The next width, 32, is
  // 2 away against 6, so the result is 4. A tie keeps the smaller count, here and in the downward
  // loop.
  while (w < distance && n < length) {
    int32_t next = width(n + 1);
    if (next >= distance) {
      if (next - distance < distance - w) ++n;
      return rightAligned ? length - n : n;
    }
    ++n, w = next;
  }
  while (w > distance && n > 0) {
    int32_t prev = width(n - 1);
    if (prev <= distance) {
      if (distance - prev <= w - distance) --n;
      return rightAligned ? length - n : n;
    }
    --n, w = prev;
  }
  return rightAligned ? length - n : n;
}
}
