// Runtime field types onto Btrieve types, byte lengths from sizes, moving
// fields after a width change, and the record lengths of a table.
#include <algorithm>
#include <cstring>

#include "btrdrv.h"

namespace {
// Without a configuration the long variable form is assumed, so types can be mapped before one
// exists.
uint8_t textType() {
  BTR_CONFIG_T* config = mxbtrConfig();
  return config ? config->textType : static_cast<uint8_t>(BTR_TEXT_LONGVAR);
}

// Sums of widths and sizes are taken in 64 bits: a damaged definition or
// slot must not wrap them round to a small length.
int64_t fieldEnd(const BTR_FIELD_T& f) { return int64_t{f.offset} + f.length; }
// A negative sum becomes 0 and one past the 32-bit range becomes INT32_MAX, so a caller can still
// compare the result with its limits.
int32_t clampLength(int64_t length) { return static_cast<int32_t>(std::clamp<int64_t>(length, 0, INT32_MAX)); }

// The stored length of a long variable that has data (0 when it has none).
int32_t longvarLength(const BTR_FIELD_T& f) {
  // The slot holds the length in its first 4 bytes and the offset in the next 4. They are copied
  // out because record data need not be aligned. An offset of 0 means no data whatever the length
  // says, and a negative length counts as 0.
  if (!f.data || f.length < BTR_LONGVAR_SLOT) return 0;
  int32_t length, offset;
  std::memcpy(&length, f.data, sizeof length);
  std::memcpy(&offset, f.data + 4, sizeof offset);
  return offset != 0 ? std::max(length, 0) : 0;
}
}  // namespace

// Sets type and length from mxType and size without touching neighbouring fields or the table's
// lengths; mxbtrFieldTypeApply does that. Both error returns leave the field as it was.
uint16_t mxbtrFieldMxTypeToBtrType(BTR_FIELD_T* f) {
  bool note = textType() == BTR_TEXT_NOTE;
  // A date is let through with a negative size because its case overwrites size with 4.
  if (f->size < 0 && f->mxType != MXT_DATE) {
    mxbtrFieldPostError(f, BTRERR_SIZE_NOT_APPLICABLE, nullptr);
    return BTRERR_SIZE_NOT_APPLICABLE;
  }
  // The widths before their clamps, held at the largest length there is.
  auto plus = [&](int32_t extra) { return clampLength(int64_t{f->size} + extra); };
  switch (f->mxType) {
    case MXT_ASCII:
    case MXT_OVERLAP: f->btrType = BT_STRING; f->length = f->size; f->decimals = 0; return 0;
    // Two digits share a byte and the sign takes half of one: size 7 gives 7 / 2 + 1 = 4 bytes.
    case MXT_BCD: f->btrType = BT_DECIMAL; f->length = f->size / 2 + 1; return 0;
    case MXT_DATE: f->btrType = BT_DATE; f->length = 4; f->size = 4; f->decimals = 0; return 0;
    case MXT_TEXT:
      if (note) f->btrType = BT_ZSTRING, f->length = plus(1);
      else f->btrType = BT_LONGVAR, f->length = BTR_LONGVAR_SLOT;
      return 0;
    case MXT_BINARY:
      if (note) {
        f->btrType = BT_LSTRING2, f->length = plus(2), f->decimals = 0;
      } else {
        f->btrType = BT_LONGVAR, f->length = BTR_LONGVAR_SLOT;
        f->ddfFlags |= BTR_DDF_BINARY;
      }
      return 0;
    default:
      ldrPostError(BTRERR_NO_TYPE_MAPPING, "mxbtrFieldMxTypeToBtrType");
      return BTRERR_NO_TYPE_MAPPING;
  }
}

// Maps the field, holds it to the limits of its Btrieve type, then moves the rest of the table by
// the change in width. It either succeeds as a whole or leaves field and table as they were.
uint16_t mxbtrFieldTypeApply(BTR_TABLE_T* table, BTR_FIELD_T* f) {
  int32_t oldLength = f->length;
  // Refusals further down come after type, size and length have been overwritten, so the whole
  // field is kept for putting back.
  BTR_FIELD_T before = *f;
  if (uint16_t e = mxbtrFieldMxTypeToBtrType(f)) {
    *f = before;
    return e;
  }
  if (f->mxType == MXT_OVERLAP) {
    f->size = f->length;
    f->decimals = 0;
  } else {
    // Size is derived again from the capped length so that the two agree, and it may come out
    // larger than requested: a decimal of size 6 takes 4 bytes and ends with size 2 * 4 - 1 = 7.
    switch (f->btrType) {
      case BT_STRING: f->length = std::min(f->length, static_cast<int32_t>(BTR_STRING_MAX)); f->size = f->length; break;
      case BT_DECIMAL:
        f->length = std::clamp(f->length, 1, static_cast<int32_t>(BTR_DECIMAL_MAX));
        // Too many decimals force 8 bytes, which makes the size 15.
        if (f->decimals > BTR_DECIMAL_MAX_DECIMALS) f->length = 8;
        f->size = 2 * f->length - 1;
        break;
      case BT_DATE: f->length = 4; f->size = 4; break;
      case BT_ZSTRING: f->length = std::min(f->length, static_cast<int32_t>(BTR_ZSTRING_MAX)); f->size = f->length - 1; break;
      case BT_LONGVAR: f->length = BTR_LONGVAR_SLOT; break;
      default: break;
    }
  }
  if (f->length > BTR_RECORD_MAX) {  // no field is longer than the longest record
    *f = before;
    mxbtrFieldPostError(f, BTRERR_SIZE_NOT_APPLICABLE, nullptr);
    return BTRERR_SIZE_NOT_APPLICABLE;
  }
  // The mapping sets this flag only for binaries stored as long variables. Here it follows mxType
  // both ways: note-style binaries get it too, and a field that is no longer binary loses it.
  if (f->mxType == MXT_BINARY) f->ddfFlags |= BTR_DDF_BINARY;
  else f->ddfFlags &= static_cast<uint16_t>(~BTR_DDF_BINARY);
  // A field that became an overlap takes no room of its own: the fields
  // after it close up.
  int64_t delta = f->mxType == MXT_OVERLAP ? -int64_t{f->size} : int64_t{f->length} - oldLength;
  if (delta != 0) {
    uint16_t e;
    if (delta < INT32_MIN || delta > INT32_MAX) {
      mxbtrFieldPostError(f, BTRERR_FIELD_SHIFT, nullptr);
      e = BTRERR_FIELD_SHIFT;
    } else {
      // The new length is already in the field, so the maximum length computed inside the shift
      // counts it. A refused shift has moved nothing, and restoring the field alone is enough.
      e = mxbtrFieldShift(table, f, static_cast<int32_t>(delta));
    }
    if (e) {
      *f = before;
      return e;
    }
  }
  return 0;
}

// Works from btrType and leaves type and size alone, unlike mxbtrFieldTypeApply. Types with a
// fixed width are refused, and on any error the field keeps its old length.
uint16_t mxbtrFieldLengthFromSize(BTR_TABLE_T* table, BTR_FIELD_T* f) {
  int64_t size = f->size, length;
  if (size < 0) {
    mxbtrFieldPostError(f, BTRERR_SIZE_NOT_APPLICABLE, nullptr);
    return BTRERR_SIZE_NOT_APPLICABLE;
  }
  if (f->mxType == MXT_OVERLAP) {
    length = size;
  } else {
    switch (f->btrType) {
      case BT_STRING:
      case BT_LOGICAL:
      case BT_NUMERIC:
      case BT_NUMERIC_SA: length = size; break;
      case BT_INTEGER:
      case BT_UNSIGNED:
      // Size counts digits here: up to 2 fit in 1 byte, 3 and 4 in 2 bytes, 5 to 9 in 4 bytes,
      // more in 8.
      case BT_AUTOINCREMENT: length = size <= 2 ? 1 : size <= 4 ? 2 : size <= 9 ? 4 : 8; break;
      case BT_IEEE: length = size < 7 ? 4 : 8; break;
      case BT_DECIMAL:
      case BT_MONEY: length = size / 2 + 1; break;
      // The length prefix grows by a byte from 256 on: size 255 gives 256 bytes, size 256 gives
      // 258.
      case BT_LSTRING: length = size + 1 + (size >= 256 ? 1 : 0); break;
      case BT_ZSTRING:
      case BT_NOTE:
      case BT_NUMERIC_STS: length = size + 1; break;
      case BT_LONGVAR: length = BTR_LONGVAR_SLOT; break;
      case BT_DATE:
      case BT_TIME:
      case BT_CURRENCY:
      case BT_TIMESTAMP: mxbtrFieldPostError(f, BTRERR_FIXED_WIDTH, nullptr); return BTRERR_FIXED_WIDTH;
      default: mxbtrFieldPostError(f, BTRERR_NO_LENGTH_RULE, nullptr); return BTRERR_NO_LENGTH_RULE;
    }
  }
  // No field is longer than the longest record.
  if (length > BTR_RECORD_MAX) {
    mxbtrFieldPostError(f, BTRERR_SIZE_NOT_APPLICABLE, nullptr);
    return BTRERR_SIZE_NOT_APPLICABLE;
  }
  int64_t delta = length - f->length;
  if (delta == 0) return 0;
  if (delta < INT32_MIN || delta > INT32_MAX) {
    mxbtrFieldPostError(f, BTRERR_FIELD_SHIFT, nullptr);
    return BTRERR_FIELD_SHIFT;
  }
  if (uint16_t e = mxbtrFieldShift(table, f, static_cast<int32_t>(delta))) return e;
  // The length is stored only once the shift has succeeded. The shift computed the maximum with
  // the old length, so it has to be computed again.
  f->length = static_cast<int32_t>(length);
  mxbtrMaxLengthCompute(table);
  return 0;
}

// Adds delta to the offset of the other fields at or after this one and to the key length of
// indexes that use it. The field's own length is left to the caller. Growing a field at offset 10
// by 4 moves one at 30 to 34.
uint16_t mxbtrFieldShift(BTR_TABLE_T* table, BTR_FIELD_T* field, int32_t delta) {
  BTR_TABLE_DEF_T& d = table->def;
  if (delta == 0 || !d.fields) return 0;
  auto moves = [&](const BTR_FIELD_T& g) { return &g != field && g.offset >= field->offset; };
  auto outside = [](int64_t v) { return v < 0 || v > INT32_MAX; };
  bool refused = false;
  // Everything is checked before anything is changed, so a refusal leaves no half-moved table.
  for (int32_t i = 1; i <= d.fieldCount; ++i)
    refused = refused || (moves(d.fields[i]) && outside(int64_t{d.fields[i].offset} + delta));
  for (int32_t x = 0; x <= d.indexCount && d.indexes; ++x)
    for (int32_t s = 1; s <= d.indexes[x].segmentCount; ++s)
      if (d.indexes[x].segments[s].field == field->number) {
        int64_t key = int64_t{d.indexes[x].keyLength} + delta;
        refused = refused || key < INT32_MIN || key > INT32_MAX;
      }
  if (refused) {
    mxbtrFieldPostError(field, BTRERR_FIELD_SHIFT, nullptr);
    return BTRERR_FIELD_SHIFT;
  }
  // The field's own offset stays put, so the test gives the same answer throughout the loop and
  // the order of the fields does not matter.
  for (int32_t i = 1; i <= d.fieldCount; ++i)
    if (moves(d.fields[i])) d.fields[i].offset += delta;
  for (int32_t x = 0; x <= d.indexCount && d.indexes; ++x) {
    BTR_INDEX_T& index = d.indexes[x];
    for (int32_t s = 1; s <= index.segmentCount; ++s)
      if (index.segments[s].field == field->number) index.keyLength += delta;
  }
  mxbtrMaxLengthCompute(table);
  return 0;
}

// The digits of the largest unsigned value for 1, 2 and 4 bytes: 255, 65535 and 4294967295. This
// is no inverse of mxbtrFieldLengthFromSize, where size 10 already takes 8 bytes. An unknown width
// posts an error and still returns 14.
int32_t mxbtrIntegerDigits(const BTR_FIELD_T* f) {
  switch (f->length) {
    case 1: return 3;
    case 2: return 5;
    case 4: return 10;
    case 8: return 14;
    default: mxbtrFieldPostError(f, BTRERR_INTEGER_WIDTH, nullptr); return 14;
  }
}

// ---- Record lengths ------------------------------------------------------------

int32_t mxbtrFixedLengthCompute(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  int64_t fixed = 0;
  for (int32_t i = 1; i <= d.fieldCount; ++i) {
    const BTR_FIELD_T& f = d.fields[i];
    // Overlaps share bytes with other fields, and a note in last place forms the variable part.
    // The furthest end is taken, not a sum of lengths, so gaps between fields count.
    if (f.mxType == MXT_OVERLAP || (i == d.fieldCount && f.btrType == BT_NOTE)) continue;
    fixed = std::max(fixed, fieldEnd(f));
  }
  d.fixedLength = clampLength(fixed);
  return d.fixedLength;
}

int32_t mxbtrMaxLengthCompute(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  int64_t length = 0, longs = 0;
  for (int32_t i = 0; i <= d.fieldCount && d.fields; ++i) {
    const BTR_FIELD_T& f = d.fields[i];
    length = std::max(length, fieldEnd(f));
    // The slot is already within the field's end; the data it refers to comes on top. Fields
    // ending at 40 with one long variable of size 1000 give 1040.
    if (i > 0 && f.btrType == BT_LONGVAR) longs += std::max(f.size, 0);
  }
  mxbtrMaxLengthSet(table, clampLength(length + longs));
  return d.maxDataLength;
}

void mxbtrMaxLengthSet(BTR_TABLE_T* table, int32_t length) {
  BTR_TABLE_DEF_T& d = table->def;
  d.maxDataLength = length;
  // The record length grows with the maximum but shrinks to it only for a restructure copy; other
  // tables keep a longer record.
  if (d.recordLength < length || (d.restructureCopy && d.recordLength > length)) d.recordLength = length;
}

void mxbtrRecordLengthSet(BTR_TABLE_T* table, int32_t length) {
  BTR_TABLE_DEF_T& d = table->def;
  // A request below the maximum data length or the shortest record is raised, not refused.
  d.recordLength = std::max({length, d.maxDataLength, static_cast<int32_t>(BTR_RECORD_MIN)});
  mxbtrFixedLengthCompute(table);
}

// A long variable counts in any position, a note or BT_LVAR only as the last field.
bool mxbtrIsVariable(const BTR_TABLE_T* table) {
  const BTR_TABLE_DEF_T& d = table->def;
  if (!d.fields || d.fieldCount < 1) return false;
  for (int32_t i = 1; i <= d.fieldCount; ++i)
    if (d.fields[i].btrType == BT_LONGVAR) return true;
  int32_t last = d.fields[d.fieldCount].btrType;
  return last == BT_NOTE || last == BT_LVAR;
}

int32_t mxbtrCreateLength(BTR_TABLE_T* table, int32_t pageSize) {
  BTR_TABLE_DEF_T& d = table->def;
  // Cleared first so that a flag from an earlier call does not outlast a change of fields.
  d.fileFlags &= static_cast<uint16_t>(~BTR_FILE_VARIABLE);
  int32_t length = d.maxDataLength;
  if (mxbtrIsVariable(table)) {
    length = mxbtrFixedLengthCompute(table);
    d.fileFlags |= BTR_FILE_VARIABLE;
  }
  // With a page of 4096 and 3 indexes the limit is 4096 - 34 = 4062.
  int32_t limit = pageSize - (8 * d.indexCount + 10);
  if (length <= limit) return length;
  // Too long for a page: the fields that fit form the fixed part.
  d.fileFlags |= BTR_FILE_VARIABLE;
  int64_t fixed = 0;
  for (int32_t i = 1; i <= d.fieldCount; ++i) {
    const BTR_FIELD_T& f = d.fields[i];
    if (f.mxType != MXT_OVERLAP && fieldEnd(f) <= limit) fixed = std::max(fixed, fieldEnd(f));
  }
  // When not even one field ends within the limit, BTR_STRING_MAX is returned.
  return fixed > 0 ? clampLength(fixed) : BTR_STRING_MAX;
}

// The length of the current record for writing: the fixed part plus the variable data present now.
// 0 means an error has been posted.
int32_t DatalenForSave(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  int64_t length = mxbtrFixedLengthCompute(table);
  bool variable = mxbtrIsVariable(table);
  if (variable) {
    const BTR_FIELD_T& last = d.fields[d.fieldCount];
    // A note is stored up to and including its terminator: 5 characters in a field of 100 add 6.
    // Without a terminator the field's 100 bytes are the ceiling, not 101.
    if (last.btrType == BT_NOTE && last.data)
      length += static_cast<int64_t>(std::min<size_t>(strnlen(reinterpret_cast<const char*>(last.data),
                                                              static_cast<size_t>(last.length)) + 1,
                                                      static_cast<size_t>(last.length)));
    for (int32_t i = 1; i <= d.fieldCount; ++i)
      if (d.fields[i].btrType == BT_LONGVAR) length += longvarLength(d.fields[i]);
  } else {
    length = std::max<int64_t>(length, d.recordLength);
  }
  length = std::max<int64_t>(length, BTR_RECORD_MIN);
  // Only variable records are checked. The limit is raised to BTR_RECORD_MIN as the length just
  // was, or a short table would be refused for its padding.
  if (variable && (length > std::max(d.maxDataLength, static_cast<int32_t>(BTR_RECORD_MIN)) || length > BTR_RECORD_MAX)) {
    mxbtrTablePostError(table, BTRERR_SAVE_LENGTH, "DatalenForSave");
    return 0;
  }
  return clampLength(length);
}

int32_t mxbtrBufferLength(const BTR_TABLE_T* table) {
  const BTR_TABLE_DEF_T& d = table->def;
  int64_t end = 0, longs = 0;
  for (int32_t i = 0; i <= d.fieldCount && d.fields; ++i) {
    end = std::max(end, fieldEnd(d.fields[i]));
    // Each long variable gets one byte beyond its size. Fields ending at 40 with one of size 1000
    // need 40 + 1001 + 20 = 1061, unless the record length is larger.
    if (i > 0 && d.fields[i].btrType == BT_LONGVAR) longs += int64_t{std::max(d.fields[i].size, 0)} + 1;
  }
  int64_t length = std::max<int64_t>(end + longs + 20, d.recordLength);
  length = std::min<int64_t>(length, BTR_RECORD_MAX);
  return static_cast<int32_t>(std::max<int64_t>(length, BTR_RECORD_MIN));
}
