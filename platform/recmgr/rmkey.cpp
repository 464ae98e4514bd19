// Key encoding. Each segment's bytes become a fixed-width string whose byte
// order (memcmp) is the order of the segment's values; a descending segment
// has its string inverted, and the strings of a key's segments are joined.
// Equal widths per segment keep the joined strings comparable segment by
// segment.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/recmgr/rmpriv.h"

namespace {

// Big-endian bytes of an unsigned value of `width` bytes read little-endian.
void unsignedLE(const uint8_t* b, int width, std::string* out) {
  for (int i = width - 1; i >= 0; --i) out->push_back(char(b[i]));
}

// The same for a two's-complement value: the sign bit flipped.
void signedLE(const uint8_t* b, int width, std::string* out) {
  const size_t at = out->size();
  unsignedLE(b, width, out);
  (*out)[at] = char(uint8_t((*out)[at]) ^ 0x80);
}

void doubleBits(double v, std::string* out) {
  if (v == 0) v = 0;  // -0 and +0 are one value
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  bits = (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
  for (int i = 7; i >= 0; --i) out->push_back(char(uint8_t(bits >> (8 * i))));
}

void floatBits(float v, std::string* out) {
  if (v == 0) v = 0;
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  bits = (bits >> 31) ? ~bits : bits | 0x80000000u;
  for (int i = 3; i >= 0; --i) out->push_back(char(uint8_t(bits >> (8 * i))));
}

// Microsoft binary floating point: exponent byte last (0: zero), sign in
// bit 7 of the byte before it, mantissa below with a hidden leading 1.
double msbinValue(const uint8_t* b, int width) {
  const int exp = b[width - 1];
  if (exp == 0) return 0;
  const bool negative = (b[width - 2] & 0x80) != 0;
  long double mant = b[width - 2] & 0x7F;
  for (int i = width - 3; i >= 0; --i) mant = mant * 256 + b[i];
  const int bits = width == 4 ? 23 : 55;
  const long double v = std::ldexp(1.0L + std::ldexp(mant, -bits), exp - 129);
  return double(negative ? -v : v);
}

// A signed decimal value of fixed digit count: a sign byte, then one byte
// per digit (complemented when negative), so larger values sort later.
void decimalDigits(bool negative, const std::vector<uint8_t>& digits, std::string* out) {
  bool zero = true;
  for (uint8_t d : digits) zero = zero && d == 0;
  negative = negative && !zero;
  out->push_back(negative ? '\0' : '\1');
  for (uint8_t d : digits) out->push_back(char(negative ? 15 - d : d));
}

uint8_t digitOf(uint8_t c) { return c >= '0' && c <= '9' ? uint8_t(c - '0') : 0; }

void packedDecimal(const uint8_t* b, int width, std::string* out) {
  std::vector<uint8_t> digits;
  for (int i = 0; i < width; ++i) {
    digits.push_back(b[i] >> 4);
    if (i + 1 < width) digits.push_back(b[i] & 0x0F);
  }
  const uint8_t sign = b[width - 1] & 0x0F;
  decimalDigits(sign == 0x0D || sign == 0x0B, digits, out);
}

// Zoned digits whose last character carries the sign: "A".."I" +1..+9,
// "J".."R" -1..-9, "{" +0, "}" -0.
void numericOverpunch(const uint8_t* b, int width, std::string* out) {
  std::vector<uint8_t> digits;
  for (int i = 0; i + 1 < width; ++i) digits.push_back(digitOf(b[i]));
  const uint8_t c = b[width - 1];
  bool negative = false;
  uint8_t last = 0;
  if (c >= '0' && c <= '9')
    last = uint8_t(c - '0');
  else if (c >= 'A' && c <= 'I')
    last = uint8_t(c - 'A' + 1);
  else if (c >= 'J' && c <= 'R')
    last = uint8_t(c - 'J' + 1), negative = true;
  else if (c == '}')
    negative = true;
  digits.push_back(last);
  decimalDigits(negative, digits, out);
}

void numericTrailingSign(const uint8_t* b, int width, std::string* out) {
  std::vector<uint8_t> digits;
  for (int i = 0; i + 1 < width; ++i) digits.push_back(digitOf(b[i]));
  decimalDigits(b[width - 1] == '-', digits, out);
}

// Digits whose last character has bit 0x40 set when the value is negative.
void numericSignedAscii(const uint8_t* b, int width, std::string* out) {
  std::vector<uint8_t> digits;
  for (int i = 0; i + 1 < width; ++i) digits.push_back(digitOf(b[i]));
  const uint8_t c = b[width - 1];
  digits.push_back(digitOf(uint8_t(c & 0x3F)));
  decimalDigits((c & 0x40) != 0, digits, out);
}

// The weight of a string byte: through the key's table, or upper-cased.
struct Collation {
  const uint8_t* table = nullptr;  // 256 weights
  bool upper = false;
  uint8_t operator()(uint8_t c) const {
    if (table) return table[c];
    if (upper && c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
    return c;
  }
};

Collation collationOf(const RM_DEF_T& def, const RM_SEGMENT_T& seg) {
  Collation c;
  if ((seg.flags & RM_KEY_ACS) && seg.acs < def.acs.size())
    c.table = reinterpret_cast<const uint8_t*>(def.acs[seg.acs].data()) + 9;
  else if (seg.flags & RM_KEY_NO_CASE)
    c.upper = true;
  return c;
}

void segmentEncode(const RM_DEF_T& def, const RM_SEGMENT_T& seg, const uint8_t* b, std::string* out) {
  const int w = seg.length;
  switch (seg.type) {
    case RM_TYPE_STRING: {
      const Collation col = collationOf(def, seg);
      for (int i = 0; i < w; ++i) out->push_back(char(col(b[i])));
      return;
    }
    case RM_TYPE_LSTRING: {
      // Content padded with zeros, then its length: a shorter string sorts
      // before a longer one it begins.
      const Collation col = collationOf(def, seg);
      const int n = b[0] < w - 1 ? b[0] : w - 1;
      for (int i = 0; i < w - 1; ++i) out->push_back(i < n ? char(col(b[1 + i])) : '\0');
      out->push_back(char(n));
      return;
    }
    case RM_TYPE_ZSTRING: {
      const Collation col = collationOf(def, seg);
      bool ended = false;
      for (int i = 0; i < w; ++i) {
        ended = ended || b[i] == 0;
        out->push_back(ended ? '\0' : char(col(b[i])));
      }
      return;
    }
    case RM_TYPE_INTEGER:
    case RM_TYPE_AUTOINCREMENT:
      if (w == 1) return unsignedLE(b, 1, out);
      if (w == 2 || w == 4 || w == 8) return signedLE(b, w, out);
      break;
    case RM_TYPE_CURRENCY:
    case RM_TYPE_TIMESTAMP:
      if (w == 8) return signedLE(b, 8, out);
      break;
    case RM_TYPE_UNSIGNED:
    case RM_TYPE_LOGICAL:
      return unsignedLE(b, w, out);
    case RM_TYPE_IEEE:
      if (w == 4) {
        float f;
        std::memcpy(&f, b, 4);
        return floatBits(f, out);
      }
      if (w == 8) {
        double d;
        std::memcpy(&d, b, 8);
        return doubleBits(d, out);
      }
      break;
    case RM_TYPE_BFLOAT:
      if (w == 4 || w == 8) return doubleBits(msbinValue(b, w), out);
      break;
    case RM_TYPE_DATE:  // day, month, 16-bit year
      if (w == 4) {
        const uint8_t e[4] = {b[3], b[2], b[1], b[0]};
        out->append(reinterpret_cast<const char*>(e), 4);
        return;
      }
      break;
    case RM_TYPE_TIME:  // hundredths, seconds, minutes, hours
      if (w == 4) return unsignedLE(b, 4, out);
      break;
    case RM_TYPE_DECIMAL:
    case RM_TYPE_MONEY:
      return packedDecimal(b, w, out);
    case RM_TYPE_NUMERIC:
      return numericOverpunch(b, w, out);
    case RM_TYPE_NUMERIC_STS:
      if (w >= 2) return numericTrailingSign(b, w, out);
      break;
    case RM_TYPE_NUMERIC_SA:
      return numericSignedAscii(b, w, out);
    default:
      break;
  }
  out->append(reinterpret_cast<const char*>(b), size_t(w));
}

}  // namespace

void rmKeyRaw(const RM_KEY_T& key, const uint8_t* record, std::string* raw) {
  raw->clear();
  for (const auto& seg : key.segments)
    raw->append(reinterpret_cast<const char*>(record + seg.position - 1), seg.length);
}

void rmKeyEncode(const RM_DEF_T& def, const RM_KEY_T& key, const uint8_t* raw, std::string* enc) {
  enc->clear();
  bool isNull = false;
  for (const auto& seg : key.segments) {
    if (seg.type == RM_TYPE_NULL_INDICATOR) {
      isNull = raw[0] != 0;
      enc->push_back(isNull ? '\0' : '\1');
      raw += 1;
      continue;
    }
    const size_t at = enc->size();
    segmentEncode(def, seg, raw, enc);
    raw += seg.length;
    if (isNull)
      std::fill(enc->begin() + long(at), enc->end(), '\0');
    else if (seg.flags & RM_KEY_DESCENDING)
      for (size_t i = at; i < enc->size(); ++i) (*enc)[i] = char(~uint8_t((*enc)[i]));
    isNull = false;
  }
}

int64_t rmAutoValue(const RM_SEGMENT_T& seg, const uint8_t* record) {
  const uint8_t* b = record + seg.position - 1;
  if (seg.length == 1) return b[0];
  uint64_t v = 0;
  for (int i = seg.length - 1; i >= 0; --i) v = v << 8 | b[i];
  const int bits = 8 * seg.length;
  if (bits < 64 && (v >> (bits - 1)) & 1) v |= ~uint64_t(0) << bits;
  return int64_t(v);
}

void rmAutoStore(const RM_SEGMENT_T& seg, int64_t value, uint8_t* record) {
  uint8_t* b = record + seg.position - 1;
  for (int i = 0; i < seg.length; ++i) b[i] = uint8_t(uint64_t(value) >> (8 * i));
}
