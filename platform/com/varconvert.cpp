// VariantChangeType: every source is read into one number form (an exact
// scaled integer or a double) or handled as text, then written as the
// target type with its range checked.
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/varpriv.h"

namespace {
// A 128-bit magnitude in 32-bit limbs, low first (no 128-bit integer on
// this target); DECIMAL needs 96 of its bits.
struct MAG_T {
  uint32_t w[4];
};

// m = m * mul + add; false when the result passes 128 bits.
bool magMulAdd(MAG_T* m, uint32_t mul, uint32_t add) {
  // The largest limb product plus the largest carry is 0xFFFFFFFF00000000, so the 64-bit sum
  // cannot overflow. What is still carried after the top limb did not fit; m then already holds
  // the wrapped low 128 bits, so a caller that gets false must not use it.
  uint64_t carry = add;
  for (uint32_t& limb : m->w) {
    uint64_t t = uint64_t(limb) * mul + carry;
    limb = uint32_t(t);
    carry = t >> 32;
  }
  return carry == 0;
}

uint32_t magDiv(MAG_T* m, uint32_t div) {  // returns the remainder
  uint64_t rem = 0;
  // Long division from the high limb down. rem stays below div, so each partial quotient fits its
  // 32-bit limb. div must not be 0.
  for (int i = 3; i >= 0; --i) {
    uint64_t t = rem << 32 | m->w[i];
    m->w[i] = uint32_t(t / div);
    rem = t % div;
  }
  return uint32_t(rem);
}

bool magZero(const MAG_T& m) { return !(m.w[0] | m.w[1] | m.w[2] | m.w[3]); }
bool magFits96(const MAG_T& m) { return m.w[3] == 0; }
bool magFits64(const MAG_T& m) { return !(m.w[2] | m.w[3]); }
uint64_t magLow64(const MAG_T& m) { return uint64_t(m.w[1]) << 32 | m.w[0]; }
double magDouble(const MAG_T& m) {
  return ((double(m.w[3]) * 4294967296.0 + m.w[2]) * 4294967296.0 + m.w[1]) * 4294967296.0 + m.w[0];
}
MAG_T magFrom64(uint64_t v) { return MAG_T{{uint32_t(v), uint32_t(v >> 32), 0, 0}}; }

// A number read from a VARIANT: exact (mag / 10^scale, with its sign)
// unless `real`.
struct NUM_T {
  bool real;
  double value;
  bool neg;
  MAG_T mag;
  int scale;
};

NUM_T exactOf(int64_t v) {
  // The negation is done unsigned, so INT64_MIN gives the magnitude 2^63 without signed overflow.
  NUM_T n{false, 0, v < 0, magFrom64(v < 0 ? 0 - uint64_t(v) : uint64_t(v)), 0};
  return n;
}

double toDouble(const NUM_T& n) {
  if (n.real) return n.value;
  double d = magDouble(n.mag) / std::pow(10.0, n.scale);
  return n.neg ? -d : d;
}

// Drops digits down to `scale`, rounding half to even.
void rescaleDown(NUM_T* n, int scale) {
  if (n->scale <= scale) return;
  bool sticky = false;
  uint32_t last = 0;
  // last is the highest digit dropped and sticky tells whether a nonzero digit went before it. To
  // scale 0, 2.5 (mag 25) leaves 2 with last 5 and stays 2, 3.5 goes to the even 4, and 2.51
  // leaves 2 with last 5 and sticky set, so it becomes 3.
  while (n->scale > scale) {
    if (last) sticky = true;
    last = magDiv(&n->mag, 10);
    --n->scale;
  }
  if (last > 5 || (last == 5 && (sticky || (n->mag.w[0] & 1)))) magMulAdd(&n->mag, 1, 1);
}

// Text in locale 0: optional spaces and sign, digits with one ".", an
// optional exponent. Exact when the digits fit a DECIMAL.
bool parseText(const char16_t* text, uint32_t len, NUM_T* out) {
  std::string s;
  for (uint32_t i = 0; i < len; ++i) {
    // Tested before the narrowing to char, which would otherwise turn some wide characters into
    // digits.
    if (text[i] > 0x7F) return false;
    s += char(text[i]);
  }
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  if (a == std::string::npos) return false;
  s = s.substr(a, b - a + 1);
  size_t i = 0;
  NUM_T n{false, 0, false, {}, 0};
  if (s[i] == '+' || s[i] == '-') n.neg = s[i++] == '-';
  int digits = 0;
  bool point = false, exact = true;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (exact) {
        // Once the digits pass 96 bits the magnitude is given up, but the loop goes on so that the
        // rest of the text is still checked; the value then comes from strtod.
        if (!magMulAdd(&n.mag, 10, uint32_t(c - '0')) || !magFits96(n.mag)) exact = false;
        if (point) ++n.scale;
      }
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return false;
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j >= s.size() || s.find_first_not_of("0123456789", j) != std::string::npos) return false;
    // Text with an exponent is read as a double even when it is a small whole number: "1e2" gives
    // the double 100, not mag 100.
    exact = false;
  }
  // A DECIMAL holds at most 28 fraction digits, so longer fractions are also left to the double.
  if (n.scale > 28) exact = false;
  n.value = std::strtod(s.c_str(), nullptr);
  n.real = !exact;
  *out = n;
  return true;
}

HRESULT readNumber(const VARIANT* v, NUM_T* n) {
  *n = exactOf(0);
  switch (v->vt) {
    case VT_EMPTY: return S_OK;
    case VT_I1: *n = exactOf(v->cVal); return S_OK;
    case VT_UI1: *n = exactOf(v->bVal); return S_OK;
    case VT_I2: *n = exactOf(v->iVal); return S_OK;
    case VT_UI2: *n = exactOf(v->uiVal); return S_OK;
    case VT_I4: case VT_INT: *n = exactOf(v->lVal); return S_OK;
    case VT_UI4: case VT_UINT: *n = exactOf(v->ulVal); return S_OK;
    case VT_I8: *n = exactOf(v->llVal); return S_OK;
    // Bypasses exactOf, whose signed parameter would make values above INT64_MAX negative.
    case VT_UI8: n->mag = magFrom64(v->ullVal); return S_OK;
    case VT_BOOL: *n = exactOf(v->boolVal ? -1 : 0); return S_OK;
    // A currency is stored times 10000, so 12345 with scale 4 reads as 1.2345.
    case VT_CY: *n = exactOf(v->cyVal); n->scale = 4; return S_OK;
    case VT_R4: n->real = true; n->value = v->fltVal; return S_OK;
    case VT_R8: case VT_DATE: n->real = true; n->value = v->dblVal; return S_OK;
    case VT_DECIMAL: {
      const DECIMAL& d = v->decVal;
      if (d.scale > 28) return DISP_E_OVERFLOW;
      n->mag = MAG_T{{d.Lo32, d.Mid32, d.Hi32, 0}};
      n->neg = (d.sign & DECIMAL_NEG) != 0;
      n->scale = d.scale;
      return S_OK;
    }
    case VT_BSTR: {
      uint32_t len = SysStringLen(v->bstrVal);
      // The words are compared byte for byte, so case matters and "true" goes on to parseText,
      // which refuses it. "False" returns with the zero set at the top.
      if (len == 4 && std::memcmp(v->bstrVal, u"True", 8) == 0) { *n = exactOf(-1); return S_OK; }
      if (len == 5 && std::memcmp(v->bstrVal, u"False", 10) == 0) return S_OK;
      return parseText(v->bstrVal, len, n) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Writes n as integer type vt into out.
HRESULT writeInteger(NUM_T n, VARTYPE vt, VARIANT* out) {
  bool neg;
  uint64_t mag;
  if (n.real) {
    if (!std::isfinite(n.value)) return DISP_E_OVERFLOW;
    // nearbyint follows the thread's rounding mode, so it is set to nearest for the call (2.5
    // gives 2, 3.5 gives 4) and then put back for the caller.
    int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    double r = std::nearbyint(n.value);
    std::fesetround(mode);
    // The bound is 2^64. It has to be tested before the cast below, because converting a double
    // out of range to uint64_t is undefined.
    if (std::fabs(r) >= 18446744073709551616.0) return DISP_E_OVERFLOW;
    neg = r < 0;
    mag = uint64_t(std::fabs(r));
  } else {
    rescaleDown(&n, 0);
    if (!magFits64(n.mag)) return DISP_E_OVERFLOW;
    neg = n.neg;
    mag = magLow64(n.mag);
  }
  // Largest magnitude allowed on each side of zero: VT_I1 takes -128 but not 128. An unsigned type
  // has maxNeg 0, so of the negative inputs only those that rounded to zero, such as -0.4, get
  // through.
  struct { VARTYPE vt; uint64_t maxPos, maxNeg; } static const RANGE[] = {
      {VT_I1, 127, 128}, {VT_UI1, 255, 0}, {VT_I2, 32767, 32768}, {VT_UI2, 65535, 0},
      {VT_I4, INT32_MAX, 0x80000000u}, {VT_INT, INT32_MAX, 0x80000000u}, {VT_UI4, UINT32_MAX, 0},
      {VT_UINT, UINT32_MAX, 0}, {VT_I8, INT64_MAX, uint64_t(INT64_MAX) + 1}, {VT_UI8, UINT64_MAX, 0},
  };
  for (const auto& r : RANGE) {
    if (r.vt != vt) continue;
    if (mag > (neg ? r.maxNeg : r.maxPos)) return DISP_E_OVERFLOW;
    out->ullVal = neg ? 0 - mag : mag;  // little-endian: the low bytes are the narrow value
    out->vt = vt;
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT writeDecimal(NUM_T n, VARIANT* out) {
  if (n.real) {
    if (!std::isfinite(n.value) || std::fabs(n.value) >= 79228162514264337593543950336.0) return DISP_E_OVERFLOW;
    // The double's 15 significant digits and exponent, as an exact number.
    char text[40];
    std::snprintf(text, sizeof text, "%.14e", std::fabs(n.value));
    // The text has 14 digits after the point, hence the starting scale. For 0.1 it is
    // "1.00000000000000e-01": the magnitude becomes 10^14, and subtracting the exponent -1 makes
    // the scale 15.
    NUM_T e{false, 0, n.value < 0, {}, 14};
    const char* p = text;
    for (; *p != 'e'; ++p)
      if (*p != '.') magMulAdd(&e.mag, 10, uint32_t(*p - '0'));
    int exponent = std::atoi(p + 1);
    e.scale -= exponent;
    // A negative scale means zeros are missing at the end. 1e20 arrives with scale -6 and is
    // multiplied by 10 six times.
    for (; e.scale < 0; ++e.scale)
      if (!magMulAdd(&e.mag, 10, 0) || !magFits96(e.mag)) return DISP_E_OVERFLOW;
    // magDiv overwrites its operand, so the division is tried on a copy and repeated on e only
    // when the remainder is 0. In the 0.1 example this ends at magnitude 1, scale 1.
    for (MAG_T probe = e.mag; e.scale > 0 && magDiv(&probe, 10) == 0; probe = e.mag) {  // no trailing zeros
      magDiv(&e.mag, 10);
      --e.scale;
    }
    n = e;
  }
  // A tiny double can still have more than 28 fraction digits here: 1e-30 has scale 30 and rounds
  // to 0. The sign is then dropped below, so no negative zero is written.
  rescaleDown(&n, 28);
  if (!magFits96(n.mag)) return DISP_E_OVERFLOW;
  VariantInit(out);
  out->decVal.scale = uint8_t(n.scale);
  out->decVal.sign = n.neg && !magZero(n.mag) ? DECIMAL_NEG : 0;
  out->decVal.Hi32 = n.mag.w[2];
  out->decVal.Mid32 = n.mag.w[1];
  out->decVal.Lo32 = n.mag.w[0];
  out->vt = VT_DECIMAL;
  return S_OK;
}

std::string exactText(NUM_T n) {
  std::string digits;
  // The do loop emits one digit even for a zero magnitude, giving "0". The padding after it keeps
  // a digit before the point: magnitude 5 with scale 2 goes from "5" to "005" and then to "0.05".
  do digits.insert(digits.begin(), char('0' + magDiv(&n.mag, 10)));
  while (!magZero(n.mag));
  while (int(digits.size()) <= n.scale) digits.insert(digits.begin(), '0');
  if (n.scale) digits.insert(digits.end() - n.scale, '.');
  if (digits.find('.') != std::string::npos) {  // no trailing zeros after the point
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  return (n.neg && digits != "0" ? "-" : "") + digits;
}

HRESULT writeText(const VARIANT* src, const NUM_T& n, uint16_t flags, VARIANT* out) {
  std::string text;
  if (src->vt == VT_BOOL) {
    text = (flags & VARIANT_ALPHABOOL) ? (src->boolVal ? "True" : "False") : (src->boolVal ? "-1" : "0");
  } else if (src->vt == VT_EMPTY) {
    text = "";
  } else if (n.real) {
    char buf[40];
    // A float gets 7 digits because at 15 its conversion error would show: 0.1f would print as
    // 0.100000001490116.
    std::snprintf(buf, sizeof buf, src->vt == VT_R4 ? "%.7G" : "%.15G", n.value);
    text = buf;
  } else {
    text = exactText(n);
  }
  std::u16string wide(text.begin(), text.end());
  BSTR s = SysAllocStringLen(wide.data(), uint32_t(wide.size()));
  if (!s) return E_OUTOFMEMORY;
  VariantInit(out);
  out->vt = VT_BSTR;
  out->bstrVal = s;
  return S_OK;
}

HRESULT convert(VARIANT* out, const VARIANT* src, uint16_t flags, VARTYPE vt) {
  VariantInit(out);
  // Stands before the refusals below, so VT_NULL to VT_NULL and VT_ERROR to VT_ERROR still copy.
  // out is already VT_EMPTY, so a failed conversion leaves nothing to free.
  if (src->vt == vt) return VariantCopy(out, src);
  if (vt == VT_EMPTY) return S_OK;
  if (src->vt == VT_NULL || vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (src->vt == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (src->vt != VT_UNKNOWN && src->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    if (!src->punkVal) {
      out->vt = vt;
      return S_OK;
    }
    void* p = nullptr;
    // The reference that QueryInterface hands back becomes the one out owns, so there is no
    // AddRef.
    if (FAILED(src->punkVal->QueryInterface(vt == VT_DISPATCH ? IDispatch::IID_ : IUnknown::IID_, &p)))
      return DISP_E_TYPEMISMATCH;
    out->vt = vt;
    out->byref = p;
    return S_OK;
  }
  // With VARIANT_NOVALUEPROP an object falls through to readNumber, which answers
  // DISP_E_TYPEMISMATCH.
  if (src->vt == VT_DISPATCH && !(flags & VARIANT_NOVALUEPROP)) {
    // An object converts through its value property.
    if (!src->pdispVal) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = src->pdispVal->Invoke(DISPID_VALUE, IID{}, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    // A value property that yields another object is refused, so the recursion goes one level deep
    // at most.
    hr = value.vt == VT_DISPATCH ? DISP_E_TYPEMISMATCH : convert(out, &value, flags, vt);
    VariantClear(&value);
    return hr;
  }
  NUM_T n;
  HRESULT hr = readNumber(src, &n);
  if (vt == VT_BSTR) {
    if (src->vt == VT_BSTR) return VariantCopy(out, src);
    return FAILED(hr) ? hr : writeText(src, n, flags, out);
  }
  if (FAILED(hr)) return hr;
  switch (vt) {
    case VT_R8: case VT_DATE: case VT_R4: {
      double d = toDouble(n);
      if (vt == VT_R4) {
        // Only finite values are range checked; infinities and NaN pass into the float as they
        // are.
        if (std::isfinite(d) && std::fabs(d) > 3.402823466e38) return DISP_E_OVERFLOW;
        out->fltVal = float(d);
      } else {
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (vt == VT_DATE && !(d > -657435.0 && d < 2958466.0)) return DISP_E_OVERFLOW;
        out->dblVal = d;
      }
      out->vt = vt;
      return S_OK;
    }
    case VT_BOOL:
      // Tests the unrounded number, so 0.4 is VARIANT_TRUE although it would be 0 as an integer.
      out->boolVal = (n.real ? n.value != 0 : !magZero(n.mag)) ? VARIANT_TRUE : VARIANT_FALSE;
      out->vt = VT_BOOL;
      return S_OK;
    // Brings the value to ten-thousandths and lets writeInteger round and check it. 1.5 (mag 15,
    // scale 1) is multiplied up to 15000; 1.23456 (scale 5) becomes 12345.6 and rounds to 12346.
    // writeInteger labels the result VT_I8, so the type is set again afterwards.
    case VT_CY: {
      NUM_T scaled = n;
      if (n.real) scaled.value = n.value * 10000;
      else if (n.scale <= 4) {
        for (int i = n.scale; i < 4; ++i)
          if (!magMulAdd(&scaled.mag, 10, 0)) return DISP_E_OVERFLOW;
        scaled.scale = 0;
      } else scaled.scale = n.scale - 4;
      HRESULT w = writeInteger(scaled, VT_I8, out);
      if (SUCCEEDED(w)) out->vt = VT_CY;
      return w;
    }
    case VT_DECIMAL:
      return writeDecimal(n, out);
    default:
      return writeInteger(n, vt, out);
  }
}
}  // namespace

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, uint16_t flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (lcid != 0 && lcid != 0x0409 && lcid != 0x0400 && lcid != 0x0800) return DISP_E_UNKNOWNLCID;
  // Array, by-reference and record targets are never converted to; except for records, a source of
  // exactly the same type is copied.
  if (!varValidType(vt) || (vt & (VT_ARRAY | VT_BYREF)) || vt == VT_RECORD) {
    if (src->vt == vt && vt != VT_RECORD) return VariantCopy(dest, src);
    return varValidType(vt) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
  VARIANT value;
  const VARIANT* from = src;
  if (src->vt & VT_BYREF) {
    HRESULT hr = VariantCopyInd(&value, src);
    if (FAILED(hr)) return hr;
    from = &value;
  }
  VARIANT out;
  HRESULT hr = convert(&out, from, flags, vt);
  if (from == &value) VariantClear(&value);
  if (FAILED(hr)) return hr;
  // dest may be src, so it is cleared only after the conversion has finished reading. A failed
  // conversion returns earlier and leaves dest as it was.
  VariantClear(dest);
  *dest = out;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, 0, flags, vt);
}
