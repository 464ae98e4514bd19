// Restructure: a new field takes its value from its source field in the old
// table, through text or a NUMBER when the types differ.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "btrdrv.h"
#include "btrencint.h"

namespace {
bool integerType(int32_t t) { return t == BT_INTEGER || t == BT_AUTOINCREMENT || t == BT_UNSIGNED; }
// Other integer widths, such as 8 bytes, are refused with BTRERR_INTEGER_WIDTH, whether they are
// the source or the target.
bool smallWidth(int32_t length) { return length == 1 || length == 2 || length == 4; }

// The source types read as a NUMBER.
bool numberSource(int32_t t) {
  // A type that is neither listed here nor a text type, such as BT_CURRENCY or BT_TIMESTAMP, can
  // be carried over only by the plain byte copy between equal fields.
  switch (t) {
    case BT_INTEGER: case BT_AUTOINCREMENT: case BT_UNSIGNED: case BT_IEEE: case BT_DATE: case BT_TIME:
    case BT_DECIMAL: case BT_MONEY: case BT_LOGICAL: case BT_NUMERIC: case BT_BFLOAT: case BT_NUMERIC_STS:
    case BT_NUMERIC_SA: return true;
    default: return false;
  }
}

uint16_t noConversion(const BTR_FIELD_T* f) {
  mxbtrFieldPostError(f, BTRERR_NO_LENGTH_RULE, nullptr);
  return BTRERR_NO_LENGTH_RULE;
}
}  // namespace

uint16_t mxbtrFieldConvert(BTR_TABLE_T* from, BTR_TABLE_T* to, BTR_FIELD_T* field) {
  const BTR_FIELD_T* s = field->source;
  // A field without a source, an overlap field or one without data is left as it is, and that
  // counts as success.
  if (!s || s->mxType == MXT_OVERLAP || field->mxType == MXT_OVERLAP || !s->data || !field->data) return 0;
  // Equal type, length and decimals need no conversion, so the bytes are moved. Long fields are
  // left out because they have to be stored through mxbtrLongvarStore.
  if (s->btrType == field->btrType && s->length == field->length && s->decimals == field->decimals &&
      field->btrType != BT_LONGVAR) {
    std::memmove(field->data, s->data, static_cast<size_t>(field->length));
    return 0;
  }
  // Read the source.
  bool isText = mxbtrIsTextType(s->btrType);
  std::string text;
  NUMBER_T number{};
  if (isText) {
    text = mxbtrFieldTextOf(from, s);
  } else if (numberSource(s->btrType)) {
    if (integerType(s->btrType) && !smallWidth(s->length)) {
      mxbtrFieldPostError(s, BTRERR_INTEGER_WIDTH, nullptr);
      return BTRERR_INTEGER_WIDTH;
    }
    if (uint16_t e = mxbtrFieldToNumber(from, s, &number)) return e;
  } else {
    return noConversion(s);
  }
  mxbtrEncodeContextSet(to, field);
  bool wantsText = mxbtrIsTextType(field->btrType);
  if (wantsText && !isText) {
    char buffer[300] = {};
    if (field->mxType == MXT_ASCII && s->btrType == BT_DATE) {
      uint8_t* d = s->data;
      // The date bytes are day, month, then the year with its low byte first: 5, 12, 0xD0, 0x07
      // give "20001205".
      std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", d[2] | d[3] << 8, d[1], d[0]);
    } else if (field->mxType == MXT_ASCII && s->btrType == BT_TIME) {
      uint8_t* t = s->data;
      // The time bytes run from the smallest unit up: 7, 30, 45, 13 give 13:45'30"07. The
      // remainder by 100 keeps each part to two digits.
      std::snprintf(buffer, sizeof buffer, "%02d:%02d'%02d\"%02d", t[3] % 100, t[2] % 100, t[1] % 100, t[0] % 100);
    } else {
      ldrNumberToText(&number, buffer, 0, std::clamp(s->decimals, 0, static_cast<int32_t>(BTR_NUMBER_FRACTION_DIGITS)));
    }
    text = buffer;
  } else if (!wantsText && isText) {
    // The text is checked before it is converted; an empty or non-numeric one is stored as 0 and
    // does not stop the restructure.
    if (ldrCheckNumberText(text.c_str()) == 0 && !text.empty()) ldrTextToNumber(text.c_str(), &number);
    else number = NUMBER_T{};  // not a number: 0
  }
  // Write by the new field's type.
  if (field->btrType == BT_LONGVAR) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bool binary = field->mxType == MXT_BINARY || (field->ddfFlags & BTR_DDF_BINARY);
    if (bytes.size() > static_cast<size_t>(std::max(field->size, 0))) bytes.resize(static_cast<size_t>(std::max(field->size, 0)));
    // The terminating zero is added after the cut to field->size, so a text value can take size +
    // 1 bytes; binary data gets none.
    if (!binary) bytes.push_back(0);
    return mxbtrLongvarStore(to, field, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  if (wantsText) {
    size_t length = std::min(text.size(), static_cast<size_t>(std::max(field->size, 0)));
    // Encoding works on a copy of the field's bytes, so a failure leaves the field as it was.
    std::vector<uint8_t> out(field->data, field->data + field->length);
    if (uint16_t e = mxbtrTextEncode(field, text.data(), length, out.data())) return e;
    std::memcpy(field->data, out.data(), out.size());
    return 0;
  }
  if (integerType(field->btrType) && !smallWidth(field->length)) {
    mxbtrFieldPostError(field, BTRERR_INTEGER_WIDTH, nullptr);
    return BTRERR_INTEGER_WIDTH;
  }
  if (field->btrType == BT_LVAR || field->btrType == BT_BIT) return noConversion(field);
  if (field->btrType == BT_LOGICAL) {
    // The low byte of the whole number.
    int64_t whole = bcdIntegerPart(&number);
    if (bcdIsNegative(&number)) whole = -whole;
    // The bytes after the first are cleared, whatever the field's length. The first takes the low
    // byte: -2 becomes 0xFE, and 256 becomes 0.
    std::memset(field->data, 0, static_cast<size_t>(field->length));
    field->data[0] = static_cast<uint8_t>(whole & 0xFF);
    return 0;
  }
  return mxbtrFieldFromNumber(to, field, &number);
}
