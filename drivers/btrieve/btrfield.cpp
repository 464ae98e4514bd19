// Field values of an open table's record buffer: text in and out, NUMBER in
// and out, the lowest and highest value for range finds, and a field's
// number by name. Every field number and offset is checked before the
// buffer is touched; a write that fails leaves the field's bytes unchanged.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "btrencint.h"
#include "btrops.h"

namespace {
// The table and field of the call, or null with 72 or 77 posted.
BTR_FIELD_T* fieldOf(int32_t file, int32_t field, BTR_TABLE_T** table) {
  // The table goes out through *table before the checks, so a caller must test the returned field
  // and not the table pointer.
  BTR_TABLE_T* t = mxbtrTableOf(file);
  *table = t;
  if (!t || !t->def.fields) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, nullptr);
    return nullptr;
  }
  // Field numbers run from 0 to fieldCount inclusive, because entry 0 is a real entry and the
  // named fields start at 1. With fieldCount 5, field 5 passes and 6 is posted, so the fields
  // array needs fieldCount + 1 entries.
  if (field < 0 || field > t->def.fieldCount) {
    char text[96];
    std::snprintf(text, sizeof text, "[%s,%d]", mxbtrTableName(t), field);
    ldrPostError(BTRERR_FIELD_NUMBER, text);
    return nullptr;
  }
  return &t->def.fields[field];
}

// Decides which stored types btrFieldGetString hands to textRead; the rest are read as numbers. A
// type added here also needs a case in textRead, or it reads as empty.
bool isTextForm(int32_t btrType) {
  switch (btrType) {
    case BT_STRING: case BT_TIME: case BT_LSTRING: case BT_ZSTRING: case BT_NOTE: case BT_LONGVAR:
    case BT_LSTRING2: return true;
    default: return false;
  }
}

// Field 0 is the record position (no identity column and no identity field).
bool isPositionField(const BTR_TABLE_T* t, int32_t field) {
  return field == 0 && !mxbtrHasIdentityColumn(t) && !t->identityField;
}

bool bound(const BTR_TABLE_T* t, const BTR_FIELD_T* f) {
  // The sum is taken in 64 bits so that a large offset cannot wrap round and pass. With
  // bufferLength 100, offset 96 and length 4 pass, length 5 does not. A pass also means at least
  // one byte, which the later reads of b[0] depend on.
  return f->data && f->length > 0 && f->offset >= 0 && int64_t{f->offset} + f->length <= t->def.bufferLength;
}

// ASCII and TEXT fields of a table in the Windows character set are
// converted to and from the runtime's OEM set.
bool converts(const BTR_TABLE_T* t, const BTR_FIELD_T* f) {
  return t->characterSet == BTR_CHARSET_CHAR && (f->mxType == MXT_ASCII || f->mxType == MXT_TEXT);
}

// An offset past the stored text gives a negative difference, which becomes a count of 0 here.
int32_t clampCount(int64_t v) { return static_cast<int32_t>(std::max<int64_t>(0, v)); }

// Copies the text form of the field; the characters written.
int32_t textRead(BTR_TABLE_T* t, BTR_FIELD_T* f, char* buffer, int32_t offset, int32_t n) {
  // Each case narrows n to what is stored past offset and sets from; the tail does the copy. The
  // caller has already passed bound(), cut n to the field size and put a zero in buffer[0], so an
  // early return of 0 leaves an empty string.
  const uint8_t* b = f->data;
  int32_t len = f->length;
  const uint8_t* from = nullptr;
  switch (f->btrType) {
    case BT_STRING: n = std::min(n, clampCount(int64_t{len} - offset)); from = b + offset; break;
    case BT_LSTRING: {
      // The length byte comes from the record, so it is capped at the bytes that follow it: with
      // len 11 and a stored 200, only 10 characters count.
      int32_t stored = std::min<int32_t>(b[0], len - 1);
      n = std::min(n, clampCount(int64_t{stored} - offset));
      from = b + 1 + offset;
      break;
    }
    case BT_ZSTRING:
    case BT_NOTE: {
      // A value that fills the whole field has no terminating zero, so the scan stops at the field
      // length.
      int32_t z = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(b), static_cast<size_t>(len)));
      n = std::min(n, clampCount(int64_t{z} - offset));
      from = b + offset;
      break;
    }
    case BT_LSTRING2: {
      if (len < 2) return 0;
      // The two length bytes are low byte first: 44 and 1 give 300, again capped at the bytes
      // after the prefix.
      int32_t stored = std::min<int32_t>(b[0] | b[1] << 8, len - 2);
      n = std::min(n, clampCount(int64_t{stored} - offset));
      from = b + 2 + offset;
      break;
    }
    case BT_LONGVAR: {
      const uint8_t* data = nullptr;
      int32_t stored = 0;
      if (mxbtrLongvarData(t, f, &data, &stored) != 0) return 0;
      n = std::min(n, clampCount(int64_t{stored} - offset));
      if (n == 0 || !data) return 0;
      from = data + offset;
      break;
    }
    case BT_TIME: {
      if (n <= 8) {
        ldrPostError(BTRERR_BUFFER_TOO_SMALL, "Time needs len of 8!");
        return 0;
      }
      if (len < 4) return mxbtrPostFieldNameError(BTRERR_OVERFLOW), 0;
      char text[16];
      if (mxbtrBtrTimeToText(b, text, sizeof text) != 0) return 0;
      int32_t k = static_cast<int32_t>(std::strlen(text));
      // Time text is copied whole with its zero and returns here, so neither offset nor the
      // character set conversion applies to it.
      std::memcpy(buffer, text, static_cast<size_t>(k) + 1);
      return k;
    }
    default: return 0;
  }
  if (n > 0) std::memcpy(buffer, from, static_cast<size_t>(n));
  buffer[n] = 0;
  if (converts(t, f) && n > 0) {
    std::string s(buffer, static_cast<size_t>(n));
    mxbtrFileToOem(&s);
    // The conversion result is cut to n, which keeps the terminator at buffer[n] in place.
    std::memcpy(buffer, s.data(), std::min(s.size(), static_cast<size_t>(n)));
  }
  return n;
}

// The field's current text length for the unchanged-value test.
int32_t currentLength(const BTR_FIELD_T* f, const uint8_t* b) {
  switch (f->btrType) {
    // A fixed string has no stored length, so its full size is used: the unchanged test can only
    // succeed for a write that reaches the end of the field.
    case BT_STRING: return f->size;
    case BT_LSTRING: return b[0];
    case BT_ZSTRING:
    case BT_NOTE: return static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(b), static_cast<size_t>(f->length)));
    case BT_LSTRING2: return f->length >= 2 ? (b[0] | b[1] << 8) : 0;
    default: return 0;
  }
}

// The value of field 0 as a record position.
void positionToNumber(const BTR_TABLE_T* t, NUMBER_T* number) {
  ldrLongToNumber(mxbtrPositionToIdentity(t, t->recordPosition), number);
}
}  // namespace

extern "C" {
int32_t btrFieldGetString(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length) {
  if (!buffer) return 0;
  // Terminated before any check, so each failure below leaves the caller an empty string.
  buffer[0] = 0;
  BTR_TABLE_T* t;
  BTR_FIELD_T* f = fieldOf(file, field, &t);
  if (!f) return 0;
  if (offset < 0) offset = 0;
  int32_t size = std::max(f->size, 0);
  // A length of 0 or less asks for the whole field. With size 20, offset 15 and length 10, n
  // starts at 10 and is then cut to 5; the buffer needs one byte more for the zero.
  int32_t n = (length <= 0 || length > size) ? size : length;
  if (offset >= size) n = 0;
  else if (int64_t{offset} + n > size) n = size - offset;
  if (f->mxType == MXT_RESERVE1 || f->mxType > MXT_BINARY || f->mxType < 0) {
    mxbtrFieldPostError(f, BTRERR_FIELD_NOT_READABLE, nullptr);
    return 0;
  }
  bool asNumber = f->mxType == MXT_BCD || f->mxType == MXT_DATE || !isTextForm(f->btrType) || isPositionField(t, field);
  if (!asNumber) {
    if (!bound(t, f)) return 0;
    mxbtrEncodeContextSet(t, f);
    return textRead(t, f, buffer, offset, n);
  }
  bool date = f->mxType == MXT_DATE || f->btrType == BT_DATE;
  // Number form ignores offset and has its own limit. A size of 8 allows 10 characters; a size of
  // 30 allows 32, or 24 when length is 0. A smaller positive length wins.
  int32_t limit = date ? 10 : size + 2;
  if (length == 0) limit = std::min(limit, 24);
  if (length > 0 && length < limit) limit = length;
  NUMBER_T number{};
  uint16_t before = ldrLastError();
  btrFieldGetBCD(file, field, &number);
  // Only a nonzero code that differs from the one present before the call stops the output, so an
  // old error still pending does not suppress the text.
  if (ldrLastError() != before && ldrLastError() != 0) return 0;
  char text[300] = {};
  if (date)
    ldrDateToText(ldrNumberToLong(&number), text);
  else
    ldrNumberToText(&number, text, 0, 0);
  // Text over the limit is cut on the right, not rounded: 1234567 with a limit of 5 comes out as
  // 12345.
  int32_t k = std::min<int32_t>(static_cast<int32_t>(strnlen(text, sizeof text - 1)), std::max(limit, 0));
  std::memcpy(buffer, text, static_cast<size_t>(k));
  buffer[k] = 0;
  return k;
}

void btrFieldPutString(int32_t file, int32_t field, const char* text, int32_t offset, int32_t length, int32_t keep) {
  BTR_TABLE_T* t;
  BTR_FIELD_T* f = fieldOf(file, field, &t);
  if (!f) return;
  if (!text) text = "";
  if (offset < 0) offset = 0;
  // Handled ahead of the type and bound checks, since this type's text is written by its own
  // function; the field is marked assigned only when that reports 0.
  if (f->btrType == BT_LONGVAR) {
    if (mxbtrLongvarPutText(t, f, text, offset, length, keep) == 0) mxbtrFieldMarkAssigned(t, f);
    return;
  }
  if (f->mxType == MXT_BCD || f->mxType == MXT_DATE || f->mxType == MXT_RESERVE1) {
    // Text does not write these types, but a null field written to holds a
    // value now.
    if (t->def.trueNull && f->nullable && f->isNull && bound(t, f) && !isPositionField(t, field)) {
      f->isNull = 0;
      mxbtrFieldNullApply(t, f);
      mxbtrFieldMarkAssigned(t, f);
    }
    return;
  }
  if (f->mxType > MXT_BINARY || isPositionField(t, field) || !bound(t, f)) return;
  BTR_CONFIG_T* c = mxbtrConfig();
  uint8_t* b = f->data;
  int32_t byteLength = f->length;
  // The new value is built in a copy, so the record's bytes can be compared with it at the end and
  // are replaced in one step.
  std::vector<uint8_t> work(b, b + byteLength);
  bool nullChanged = false;
  // A null field given the same bytes it already holds has still changed, and this flag carries
  // that past the byte comparison at the end.
  if (t->def.trueNull && f->nullable && f->isNull) nullChanged = true;
  int32_t size = std::max(f->size, 0);
  int32_t textLength = static_cast<int32_t>(std::strlen(text));
  bool given = length > 0;
  if (length <= 0) length = (f->mxType == MXT_OVERLAP) ? size : textLength;
  length = std::min(length, size);
  // With size 10, offset 8 and length 5, two characters remain; an offset past the size leaves 0.
  if (int64_t{offset} + length > size) length = clampCount(int64_t{size} - offset);
  std::string value(text, static_cast<size_t>(std::min(length, textLength)));
  // Bytes (zeros among them) as many as the caller gave; a default length
  // reads no further than the text.
  if ((f->mxType == MXT_BINARY || f->mxType == MXT_OVERLAP) && given) value.assign(text, static_cast<size_t>(length));
  if (converts(t, f)) mxbtrOemToFile(&value);
  // Cut again because the conversion may alter the length; padding follows, so the blanks added
  // are not converted.
  value.resize(static_cast<size_t>(std::min<int32_t>(static_cast<int32_t>(value.size()), length)));
  bool pad = c && c->padString && f->mxType == MXT_ASCII;
  int32_t prefix = f->btrType == BT_LSTRING ? 1 : f->btrType == BT_LSTRING2 ? 2 : 0;
  if (offset < size) {
    // Bytes left behind the length prefix and the offset: a BT_LSTRING of 11 bytes written at
    // offset 4 has room for 6.
    int32_t room = clampCount(int64_t{byteLength} - prefix - offset);
    if (pad && static_cast<int32_t>(value.size()) < size - offset) value.resize(static_cast<size_t>(size - offset), ' ');
    int32_t n = std::min<int32_t>(static_cast<int32_t>(value.size()), room);
    uint8_t* to = work.data() + prefix + offset;
    int32_t current = currentLength(f, b);
    // A BT_LSTRING holding "cat" that is given "cat" at offset 0 matches in length and bytes and
    // is left alone; "ca" does not match. Empty text never counts as the same, so writing it can
    // still clear or shorten the field.
    bool same = n != 0 && current == offset + n && std::memcmp(b + prefix + offset, value.data(), static_cast<size_t>(n)) == 0;
    if (!same) {
      std::memcpy(to, value.data(), static_cast<size_t>(n));
      int32_t end = prefix + offset + n;
      if (!pad && (f->btrType == BT_ZSTRING || f->btrType == BT_NOTE) && end < byteLength) work[end] = 0;
      // With keep set, the tail of a BT_STRING and the length byte of a BT_LSTRING stay as they
      // were. Otherwise the tail is blanked, or the length becomes the end of the new text: three
      // characters at offset 2 give 5.
      if (!keep) {
        switch (f->btrType) {
          case BT_STRING:
            std::memset(work.data() + end, ' ', static_cast<size_t>(std::max(0, byteLength - end)));
            break;
          case BT_LSTRING: work[0] = static_cast<uint8_t>(offset + n); break;
          case BT_ZSTRING:
          case BT_NOTE:
            if (end < byteLength) work[end] = 0;
            break;
          default: break;
        }
      }
      // This length is rewritten whether or not keep is set; 300 is stored as 44 and 1.
      if (f->btrType == BT_LSTRING2 && byteLength >= 2) {
        work[0] = static_cast<uint8_t>((offset + n) & 0xFF);
        work[1] = static_cast<uint8_t>((offset + n) >> 8);
      }
    }
  }
  // Nothing is marked assigned when neither the bytes nor the null state changed.
  if (std::memcmp(work.data(), b, static_cast<size_t>(byteLength)) == 0 && !nullChanged) return;
  std::memcpy(b, work.data(), static_cast<size_t>(byteLength));
  if (nullChanged) {
    f->isNull = 0;
    mxbtrFieldNullApply(t, f);
  }
  mxbtrFieldMarkAssigned(t, f);
}

void btrFieldGetBCD(int32_t file, int32_t field, NUMBER_T* number) {
  // The number is cleared first, so a failed read, or a field that is neither MXT_BCD nor
  // MXT_DATE, gives zero.
  if (!number) return;
  *number = NUMBER_T{};
  BTR_TABLE_T* t;
  BTR_FIELD_T* f = fieldOf(file, field, &t);
  if (!f) return;
  if (field == 0 && !mxbtrHasIdentityColumn(t)) {
    // The call repeats at most once, because identityField is nonzero here and the second call
    // skips this branch.
    if (t->identityField) {
      btrFieldGetBCD(file, t->identityField, number);
      return;
    }
    positionToNumber(t, number);
    return;
  }
  if (!bound(t, f)) return;
  if (f->mxType == MXT_BCD) {
    mxbtrFieldToNumber(t, f, number);
  } else if (f->mxType == MXT_DATE) {
    if (f->btrType != BT_DATE) {
      ldrPostError(BTRERR_DATE_FIELD_TYPE, "btrFieldGetBCD MX_DATE");
      return;
    }
    mxbtrFieldToNumber(t, f, number);
  }
}

void btrFieldPutBCD(int32_t file, int32_t field, const NUMBER_T* number) {
  if (!number) return;
  BTR_TABLE_T* t;
  BTR_FIELD_T* f = fieldOf(file, field, &t);
  if (!f) return;
  if (field == 0) {
    bool zero = bcdIsZero(number);
    // Zero drops the record position before anything is written, whichever way field 0 is stored.
    // With an identity column the call then goes on to the ordinary field code below.
    if (zero) mxbtrRecordUnposition(t);
    if (!mxbtrHasIdentityColumn(t)) {
      if (t->identityField) {
        btrFieldPutBCD(file, t->identityField, number);
        const BTR_FIELD_T& id = t->def.fields[t->identityField];
        // Field 0 takes over the flags of the field that was really written, so both report the
        // same state.
        f->assigned = id.assigned;
        f->holdsValue = id.holdsValue;
        return;
      }
      uint16_t before = ldrLastError();
      int32_t value = ldrNumberToLong(number);
      if (ldrLastError() != before && ldrLastError() != 0) return;
      uint32_t position = mxbtrIdentityToPosition(t, value);
      // Setting the position already held does not mark the record as changed.
      if (position != t->recordPosition) {
        t->recordPosition = position;
        f->assigned = f->holdsValue = 1;
        t->notEmpty = 1;
        t->changed = 1;
      }
      return;
    }
  }
  if (!bound(t, f)) return;
  if (f->mxType != MXT_BCD && f->mxType != MXT_DATE) return;
  if (f->mxType == MXT_BCD && !(f->btrType != BT_STRING && f->btrType != BT_LSTRING && f->btrType != BT_ZSTRING &&
                                f->btrType != BT_NOTE && f->btrType != BT_LVAR && f->btrType != BT_LONGVAR &&
                                f->btrType != BT_LSTRING2 && f->btrType != BT_DUMMY))
    return;
  // The conversion writes into the record itself, because the field copy below shares its data
  // pointer. These saved bytes undo a failed write and later show whether anything changed.
  std::vector<uint8_t> old(f->data, f->data + f->length);
  uint8_t wasNull = f->isNull;
  BTR_FIELD_T work = *f;
  // The type is switched in the copy only, so the table's definition is not altered.
  if (f->mxType == MXT_DATE) work.btrType = BT_DATE;
  if (mxbtrFieldFromNumber(t, &work, number) != 0) {
    std::memcpy(f->data, old.data(), old.size());
    return;
  }
  if (t->def.trueNull && f->nullable) {
    bool zero = bcdIsZero(number);
    // With true nulls, zero means null only for dates and timestamps; a zero in an integer field
    // stays a value.
    f->isNull = (f->mxType == MXT_DATE || f->btrType == BT_TIMESTAMP) && zero;
  } else {
    f->isNull = work.isNull && f->nullable;
  }
  bool nullChanged = f->isNull != wasNull;
  if (nullChanged) mxbtrFieldNullApply(t, f);
  // The bytes are compared only if the null state is the same; a change of null state alone is
  // enough to mark the field.
  if (!nullChanged && std::memcmp(old.data(), f->data, old.size()) == 0) return;
  mxbtrFieldMarkAssigned(t, f);
}

void btrFieldFill(int32_t file, int32_t field, int32_t which) {
  BTR_TABLE_T* t;
  BTR_FIELD_T* f = fieldOf(file, field, &t);
  if (!f) return;
  bool lowest = which == 1;
  if (isPositionField(t, field)) {
    // Record positions are searched from 0 up to the largest signed 32-bit value.
    t->recordPosition = lowest ? 0 : 2147483647u;
    f->assigned = f->holdsValue = 1;
    t->changed = t->notEmpty = 1;
    return;
  }
  // A high fill of 0 is replaced by 255 in the table's definition itself, so the default stays for
  // later calls.
  if (t->def.highFill == 0) t->def.highFill = 255;
  t->def.lowFill = 0;
  if (!bound(t, f)) return;
  uint8_t fill = lowest ? t->def.lowFill : t->def.highFill;
  // For the lowest value only BT_STRING ends up in the text branch; the length-prefixed and
  // zero-terminated types go to mxbtrFieldFill, as does BT_LOGICAL in both directions.
  bool textFill = f->btrType == BT_STRING || f->btrType == BT_LOGICAL ||
                  (!lowest && (f->btrType == BT_LSTRING || f->btrType == BT_ZSTRING || f->btrType == BT_NOTE));
  if (textFill && f->btrType != BT_LOGICAL && f->mxType != MXT_BCD && f->mxType != MXT_DATE) {
    // The fill character over the byte length, written as text: the
    // character set and the text rules apply to it.
    std::string value(static_cast<size_t>(f->length), static_cast<char>(fill));
    if (lowest) {
      std::memset(f->data, 0, static_cast<size_t>(f->length));
    } else {
      int32_t prefix = f->btrType == BT_LSTRING ? 1 : 0;
      // A BT_LSTRING of size 10 in 11 bytes gets 10 fill characters and a length byte of 10; a
      // BT_ZSTRING of the same shape gets its zero in the last byte.
      int32_t n = std::min(f->size, f->length - prefix);
      if (converts(t, f)) mxbtrOemToFile(&value);
      std::memcpy(f->data + prefix, value.data(), static_cast<size_t>(std::max(n, 0)));
      if (f->btrType == BT_LSTRING) f->data[0] = static_cast<uint8_t>(std::min(n, 255));
      if ((f->btrType == BT_ZSTRING || f->btrType == BT_NOTE) && n < f->length) f->data[n] = 0;
    }
  } else {
    mxbtrFieldFill(t, f, lowest ? 1 : 0);
  }
  f->assigned = f->holdsValue = 1;
  t->changed = t->notEmpty = 1;
}

int32_t btrFieldMap(int32_t file, const char* name, int32_t mode) {
  // An error already pending makes the lookup return 0 without searching, so 0 does not prove that
  // the name is missing.
  if (ldrLastError() != 0) return 0;
  BTR_TABLE_T* t = mxbtrTableOf(file);
  if (!t) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, nullptr);
    return 0;
  }
  if (mode == 1 && file > 0) {
    ldrPostError(BTRERR_NO_RESTRUCTURE, nullptr);
    return 0;
  }
  if (!name) return 0;
  // The search starts at 1, as 0 is the answer for "not found". If two fields match, the lower
  // number wins.
  for (int32_t i = 1; i <= t->def.fieldCount; ++i) {
    const char* fieldName = t->def.fields[i].name;
    if (fieldName && ldrCollateCompare(file, name, fieldName, 1) == 2) return i;
  }
  return 0;
}
}
