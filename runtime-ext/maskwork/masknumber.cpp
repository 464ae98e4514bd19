// Numbers and character masks of the edit-mask library: number storage,
// numeric pictures, and the class-position masks of texts.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "maskpriv.h"

namespace {
// Copies the bytes with memcpy, so the stored value may lie at an address that is not aligned for
// T.
template <typename T> T rd(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T> void wr(void* p, T v) { std::memcpy(p, &v, sizeof v); }

// One section of a numeric picture, its colour code skipped and its
// escapes resolved into literal marks.
struct PICTURE_T {
  // Escaping the literals keeps a literal '0' or '#' apart from a digit position; code that walks
  // these strings must step over two characters at a backslash.
  std::string whole, fraction;  // tokens; a literal is stored as '\x'
  bool hasPoint = false, grouping = false, blankZero = false;
};

// Cuts the mask at its first unescaped ';', so "0;(0)" gives "0" and "(0)". Later semicolons stay
// in the negative section as ordinary characters.
void splitSections(const char* mask, std::string& pos, std::string& neg, bool& hasNeg) {
  hasNeg = false;
  std::string* cur = &pos;
  for (const char* p = mask; *p; ++p) {
    // An escape pair is copied whole, backslash included, because readPicture resolves it later;
    // this also keeps "\;" from splitting the mask.
    if (*p == '\\' && p[1]) {
      *cur += p[0], *cur += p[1], ++p;
    } else if (*p == ';' && !hasNeg) {
      hasNeg = true, cur = &neg;
    } else {
      *cur += *p;
    }
  }
}

// Sorts the section into tokens before and after the first '.'. A lone backslash at the end is
// dropped, and a second '.' becomes a literal of the fraction.
PICTURE_T readPicture(const std::string& sec) {
  PICTURE_T pic;
  size_t i = 0;
  if (i < sec.size() && sec[i] == '[') {
    size_t close = sec.find(']');
    // An unclosed bracket swallows the whole section, which leaves an empty picture.
    i = close == std::string::npos ? sec.size() : close + 1;
  }
  bool digitSeen = false;
  for (; i < sec.size(); ++i) {
    char c = sec[i];
    std::string& part = pic.hasPoint ? pic.fraction : pic.whole;
    if (c == '\\') {
      if (i + 1 < sec.size()) part += '\\', part += sec[++i];
    } else if (c == '.' && !pic.hasPoint) {
      pic.hasPoint = true;
    } else if (!pic.hasPoint && c == ',') {
      // One comma anywhere before the point turns grouping on; its place in the picture does not
      // matter, since buildNumber counts digits in threes.
      pic.grouping = true;
    } else if (!pic.hasPoint && (c == 'Z' || c == 'z') && !digitSeen) {
      // 'Z' is a mark only ahead of the first digit position; after one it falls through to the
      // literals.
      pic.blankZero = true;
    } else if (c == '#' || c == '0' || c == '*') {
      part += c, digitSeen = true;
    } else {
      part += '\\', part += c;
    }
  }
  return pic;
}

// Takes the mantissa from "%.4e" and prints the exponent again through atoi, which drops the plus
// sign and leading zeros: 1e25 goes from "1.0000e+25" to "1.0000e25".
std::string exponentForm(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.4e", std::fabs(v));
  std::string mant(buf, std::strchr(buf, 'e'));
  int exp = std::atoi(std::strchr(buf, 'e') + 1);
  size_t dot = mant.find('.');
  if (dot != std::string::npos) mant[dot] = maskLocale.decimal;
  std::snprintf(buf, sizeof buf, "%s%se%d", v < 0 ? "-" : "", mant.c_str(), exp);
  return buf;
}

// The magnitude in decimal with `places` fraction digits, an exact half
// rounded away from zero (the C library's conversion rounds it to even). The
// exact expansion of a double from 1e-15 up ends within 110 fraction digits.
std::string fixedDigits(double mag, int places) {
  // Printing far more digits than asked for leaves the C library nothing to round in that range,
  // so s[cut] is the true first dropped digit. 2.675 is held as 2.67499..., and two places give
  // 2.67.
  int exact = places + 120;
  int need = std::snprintf(nullptr, 0, "%.*f", exact, mag);
  std::string s(size_t(need) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%.*f", exact, mag);
  s.resize(size_t(need));
  size_t dot = s.find('.'), cut = dot + 1 + size_t(places);
  bool carry = s[cut] >= '5';
  s.resize(places > 0 ? cut : dot);
  // The carry runs leftwards over nines and past the point. For 999.5 with no places, "999" turns
  // into "000" and the 1 put in front makes "1000".
  for (size_t i = s.size(); carry && i-- > 0;) {
    if (s[i] == '.') continue;
    if (s[i] < '9') ++s[i], carry = false;
    else s[i] = '0';
  }
  if (carry) s.insert(0, 1, '1');
  return s;
}

// Lays the digits of v into the picture. The sign comes from `minus` alone, and edit mode leaves
// out literals and grouping so that the text can be typed over.
std::string buildNumber(double v, const PICTURE_T& pic, bool minus, bool editMode) {
  int positions = 0, zeros = 0;
  bool star = false;
  for (size_t i = 0; i < pic.fraction.size(); ++i) {
    char c = pic.fraction[i];
    if (c == '\\') ++i;
    else if (c == '*') star = true;
    else ++positions, zeros += c == '0';
  }
  // A '*' in the fraction has no fixed width, so 64 places are produced and the trailing zeros are
  // trimmed down to the number of '0' marks: 0.125 under "*0.*" keeps "125".
  int precision = star || (v != 0 && std::fabs(v) < 1e-15) ? 64 : positions;
  std::string digits = fixedDigits(std::fabs(v), precision), frac;
  size_t dot = digits.find('.');
  if (dot != std::string::npos) frac = digits.substr(dot + 1), digits.resize(dot);
  while (frac.size() > size_t(zeros) && frac.back() == '0') frac.pop_back();
  // A zero whole part has no digits of its own, so only a '0' mark can show it.
  if (digits == "0") digits.clear();

  // The whole part is placed from the right; the leftmost digit position
  // (or '*') takes the digits that remain.
  // The whole part's positions and literals, in order (a literal's mark
  // dropped), read once so that long pictures cost linear time.
  struct TOKEN_T {
    char c;
    bool literal;
  };
  std::vector<TOKEN_T> w;
  for (size_t i = 0; i < pic.whole.size(); ++i) {
    if (pic.whole[i] != '\\') w.push_back({pic.whole[i], false});
    else if (i + 1 < pic.whole.size()) w.push_back({pic.whole[++i], true});
  }
  // Stays -1 when the whole part has no digit position; the whole digits are then not shown.
  int leftmost = -1;
  for (size_t i = 0; i < w.size() && leftmost < 0; ++i)
    if (!w[i].literal) leftmost = int(i);
  std::string out;  // built reversed
  size_t k = 0, placed = 0;
  // Under "#,##0" the number 1234 puts 4, 3 and 2 into the right-hand positions, and the leftmost
  // '#' takes the 1 after a separator.
  for (int i = int(w.size()) - 1; i >= 0; --i) {
    char c = w[size_t(i)].c;
    if (w[size_t(i)].literal) {
      if (!editMode) out += c;
      continue;
    }
    // In edit mode only one zero stands for an empty whole part.
    bool zero = c == '0' && (!editMode || placed == 0);
    auto emit = [&](char d) {
      // The separator is written just before the next digit, so a number never starts with one.
      // Zeros from '0' marks count as digits here, literals do not.
      if (pic.grouping && !editMode && placed > 0 && placed % 3 == 0) out += maskLocale.thousand;
      out += d;
      ++placed;
    };
    if (i == leftmost || c == '*') {
      // Noted before the loop moves k: a '0' at this position fills in only when there was no
      // digit left to take.
      bool any = k < digits.size();
      while (k < digits.size()) emit(digits[digits.size() - 1 - k++]);
      if (!any && zero) emit('0');
    } else if (k < digits.size()) {
      emit(digits[digits.size() - 1 - k++]);
    } else if (zero) {
      emit('0');
    }
  }
  std::string whole(out.rbegin(), out.rend());
  std::string fr;
  size_t f = 0;
  bool anyFraction = false;
  for (size_t i = 0; i < pic.fraction.size(); ++i) {
    char c = pic.fraction[i];
    if (c == '\\') {
      // The step over the escaped character below is needed in both modes, or the literal would be
      // read as a digit position.
      if (!editMode && i + 1 < pic.fraction.size()) fr += pic.fraction[i + 1];
      ++i;
    } else if (c == '*') {
      while (f < frac.size()) fr += frac[f++], anyFraction = true;
    } else if (f < frac.size()) {
      fr += frac[f++], anyFraction = true;
    }
  }
  std::string text = (minus ? "-" : "") + whole;
  // The point appears only with a digit after it: 3 under "*0.*%" gives "3%".
  if (pic.hasPoint && anyFraction) text += maskLocale.decimal;
  return text + fr;
}
}  // namespace

// Answers false for a storage letter outside this table and leaves *n untouched.
bool mwNumberFromValue(const void* v, int storage, double* n) {
  switch (storage) {
  case 'b': *n = rd<uint8_t>(v); return true;
  case 'h': *n = rd<int8_t>(v); return true;
  case 's': *n = rd<int16_t>(v); return true;
  case 'w': *n = rd<uint16_t>(v); return true;
  case 'i': case 'l': *n = rd<int32_t>(v); return true;
  case 'u': case 'W': *n = rd<uint32_t>(v); return true;
  case 'f': *n = rd<float>(v); return true;
  case 'd': *n = rd<double>(v); return true;
  }
  return false;
}

// Out-of-range numbers and NaN are stored as 0 in the integer storages. Numbers in range pass
// through int64_t and are then cut to the storage's width, so 300 stored as 'b' becomes 44.
bool mwNumberToValue(double n, int storage, void* v) {
  if (storage == 'd') return wr<double>(v, n), true;
  if (storage == 'f') return wr<float>(v, float(n)), true;
  // The range is that of the value itself, before the fraction is dropped.
  double t = n <= 4294967295.0 && n >= -2147483648.0 ? std::trunc(n) : 0;  // NaN too
  int64_t i = int64_t(t);
  switch (storage) {
  case 'b': wr<uint8_t>(v, uint8_t(i)); return true;
  case 'h': wr<int8_t>(v, int8_t(i)); return true;
  case 's': wr<int16_t>(v, int16_t(i)); return true;
  case 'w': wr<uint16_t>(v, uint16_t(i)); return true;
  case 'i': case 'l': case 'u': case 'W': wr<uint32_t>(v, uint32_t(i)); return true;
  }
  return false;
}

int mwFormatNumber(double v, const char* mask, char* out, size_t size, bool editMode) {
  std::string pos, neg;
  bool hasNeg;
  splitSections(mask && *mask ? mask : "*0.*", pos, neg, hasNeg);
  bool negative = v < 0;
  // The negative section shows the sign by its own marks, so the minus is dropped with it. Edit
  // mode keeps the plain minus, which mwNumberFromText can read back: -4 under "0;(0)" gives "-4",
  // not "(4)".
  bool useNeg = negative && hasNeg && !editMode;
  PICTURE_T pic = readPicture(useNeg ? neg : pos);
  std::string text;
  double mag = std::fabs(v);
  // Infinities and NaN must stop here, because fixedDigits relies on finding a point in the
  // printed text.
  if (!std::isfinite(v)) text = "";
  else if (v == 0 && pic.blankZero && !editMode) text = "";
  else if (mag != 0 && (mag >= 1e20 || mag < 1e-14)) text = exponentForm(v);
  else text = buildNumber(v, pic, negative && !useNeg, editMode);
  // A number that does not fit is replaced by '#' rather than cut, since a cut number would read
  // as another value. The size must be at least 1.
  if (text.size() >= size) {
    std::memset(out, '#', size - 1);
    out[size - 1] = 0;
    return int(size - 1);
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return int(text.size());
}

// Drops separators, currency signs and brackets before converting, so "1,234.50" reads as 1234.5.
// A text without digits gives 0.
double mwNumberFromText(const char* text) {
  std::string s;
  for (const char* p = text; *p; ++p) {
    if (std::isdigit(uint8_t(*p)) || *p == '-') s += *p;
    else if (*p == maskLocale.decimal) s += '.';
  }
  return std::strtod(s.c_str(), nullptr);
}

bool mwFitsMaskClass(char cls, char c) {
  // The character tests of the C library are undefined for negative values, which a plain char
  // above 127 may have.
  uint8_t u = uint8_t(c);
  switch (cls) {
  case '#': return std::isdigit(u);
  case '@': return std::isalpha(u);
  case '&': return std::isalnum(u);
  case '!': return std::ispunct(u);
  case '*': return std::isprint(u);
  }
  return false;
}

// Formatting lays text into the mask; reading takes it out again. Reading answers the 1-based
// class position where a character did not fit, or the length read when the text ran out.
int mwApplyTextMask(const char* text, const char* mask, char* out, size_t size, bool readDirection, bool blank) {
  const char* m = mask;
  if (*m == 'Z') {
    ++m;
    if (blank && !*text) {
      out[0] = 0;
      return 0;
    }
  }
  size_t o = 0, position = 0;
  const char* t = text;
  // The bound keeps one byte free for the terminator written on leaving the loop.
  for (; *m && o + 1 < size; ++m) {
    char c = *m;
    if (c == '[') {
      while (*m && *m != ']') ++m;
      if (!*m) break;
      continue;
    }
    bool literal = false;
    if (c == '\\') {
      if (!m[1]) break;
      c = *++m;
      literal = true;
    }
    // c is never 0 here, so strchr cannot match the end of its own list.
    if (!literal && std::strchr("#@&!*", c)) {
      ++position;
      if (readDirection) {
        // Reading "(555) ___-____" under "(###) ###-####" stops at the first '_', with "555" read
        // and 4 as the answer.
        if (!*t || !mwFitsMaskClass(c, *t)) {
          out[o] = 0;
          return *t ? int(position) : int(o);
        }
        out[o++] = *t++;
      } else {
        while (*t && !mwFitsMaskClass(c, *t)) ++t;
        if (*t) out[o++] = *t++;
        else out[o++] = c == '#' ? '_' : c == '!' ? '-' : ' ';
      }
      continue;
    }
    if (readDirection) {  // the literal's place in the text
      // The character in a literal's place is skipped without being compared.
      if (*t) ++t;
      continue;
    }
    out[o++] = c;
    // A text that already holds the punctuation is not given it twice: "a-b" under "*-*" stays
    // "a-b". Letters and digits are left alone because they may be data for the next class.
    if (!std::isalnum(uint8_t(c)) && *t == c) ++t;
  }
  out[o] = 0;
  return int(o);
}
