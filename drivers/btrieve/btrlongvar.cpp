// Long variables: an 8-byte slot in the fixed part (32-bit length, 32-bit
// offset of the data in the record buffer, 0 = none) and the data after the
// fixed length, the long variables' data one after another in field order.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "btrdrv.h"
#include "btrencint.h"

namespace {
// An offset counts from the start of the record buffer: with a fixed length of 100, the first
// value stored lies at offset 100.
struct SLOT_T {
  int32_t length;
  int32_t offset;
};

SLOT_T slotOf(const BTR_FIELD_T* f) {
  SLOT_T s{};
  std::memcpy(&s.length, f->data, 4);
  std::memcpy(&s.offset, f->data + 4, 4);
  return s;
}

void slotSet(BTR_FIELD_T* f, int32_t length, int32_t offset) {
  std::memcpy(f->data, &length, 4);
  std::memcpy(f->data + 4, &offset, 4);
}

// The slot helpers copy eight bytes without looking at the pointer or the length, so a field has
// to pass this test before slotOf or slotSet touches it.
bool isSlot(const BTR_FIELD_T* f) {
  return f->btrType == BT_LONGVAR && f->data && f->length >= BTR_LONGVAR_SLOT;
}

// The long variables in field order (the list, rebuilt when it is missing).
std::vector<BTR_FIELD_T*> longvars(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  if (!d.longFields) mxbtrLongvarListBuild(table);
  std::vector<BTR_FIELD_T*> list;
  for (int32_t i = 0; i < d.longCount; ++i) {
    // The list holds field numbers counted from 1. A number out of range, or a field without a
    // usable slot, is passed over.
    int32_t n = d.longFields[i];
    if (n >= 1 && n <= d.fieldCount && isSlot(&d.fields[n])) list.push_back(&d.fields[n]);
  }
  return list;
}

// Lays the values out from the fixed length in list order: 29 when they do
// not fit the record buffer (nothing changed).
uint16_t layOut(BTR_TABLE_T* table, const std::vector<BTR_FIELD_T*>& list,
                const std::vector<std::vector<uint8_t>>& values, BTR_FIELD_T* culprit) {
  BTR_TABLE_DEF_T& d = table->def;
  int32_t at = mxbtrFixedLengthCompute(table);
  size_t total = 0;
  for (const auto& v : values) total += v.size();
  if (at < 0 || static_cast<size_t>(at) + total > static_cast<size_t>(d.bufferLength) || !d.recordBuffer) {
    mxbtrFieldPostError(culprit, BTRERR_LONG_LENGTH, nullptr);
    return BTRERR_LONG_LENGTH;
  }
  // With a fixed length of 100 and values of 10, 0 and 5 bytes, the slots become 10 at 100, 0 at 0
  // and 5 at 110. The values have to be copies: writing an early field may overwrite buffer bytes
  // that a later value came from.
  for (size_t i = 0; i < list.size(); ++i) {
    int32_t length = static_cast<int32_t>(values[i].size());
    if (length) std::memcpy(d.recordBuffer + at, values[i].data(), values[i].size());
    slotSet(list[i], length, length ? at : 0);
    at += length;
  }
  return 0;
}

std::vector<uint8_t> valueOf(const BTR_TABLE_T* table, const BTR_FIELD_T* f) {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // A damaged slot gives an empty value just as an unset one does, so the next successful layOut
  // clears it to length 0 and offset 0.
  if (mxbtrLongvarData(table, f, &data, &length) != 0 || !data) return {};
  return std::vector<uint8_t>(data, data + length);
}
}  // namespace

uint16_t mxbtrLongvarData(const BTR_TABLE_T* table, const BTR_FIELD_T* f, const uint8_t** data, int32_t* length) {
  *data = nullptr;
  *length = 0;
  if (!isSlot(f)) return 0;
  SLOT_T s = slotOf(f);
  if (s.length == 0 || s.offset == 0) return 0;
  // The offset is tested before the length, so the subtraction cannot go negative and no sum can
  // overflow. In a buffer of 200 with offset 190, a length of 10 passes and 11 is refused.
  const BTR_TABLE_DEF_T& d = table->def;
  // A damaged slot (outside the record's variable part) reads as empty.
  if (s.length < 0 || s.offset < 0 || !d.recordBuffer || s.offset > d.bufferLength ||
      s.length > d.bufferLength - s.offset) {
    mxbtrFieldPostError(f, BTRERR_LONG_LENGTH, nullptr);
    return BTRERR_LONG_LENGTH;
  }
  *data = d.recordBuffer + s.offset;
  *length = s.length;
  return 0;
}

// Lays the data out again when a value starts before the end of the one ahead of it in field
// order. Offset 90 after a value of 10 bytes at 100 triggers it; gaps between ascending values do
// not.
void mxbtrLongvarCompact(BTR_TABLE_T* table) {
  std::vector<BTR_FIELD_T*> list = longvars(table);
  int64_t last = 0;
  bool ascending = true;
  for (BTR_FIELD_T* f : list) {
    SLOT_T s = slotOf(f);
    if (s.length == 0 || s.offset == 0) continue;
    if (s.offset < last) ascending = false;
    last = int64_t{s.offset} + std::max(s.length, 0);
  }
  if (ascending) return;
  std::vector<std::vector<uint8_t>> values;
  for (BTR_FIELD_T* f : list) values.push_back(valueOf(table, f));
  layOut(table, list, values, list.empty() ? nullptr : list.front());
}

// Replaces one value and lays all of them out again, since a changed length moves those behind it.
// The field is matched by its address, so it must be the table's own entry. The bytes must not lie
// in the record buffer, which the compaction may rearrange before they are copied.
uint16_t mxbtrLongvarStore(BTR_TABLE_T* table, BTR_FIELD_T* field, const uint8_t* bytes, int32_t length) {
  if (!isSlot(field) || length < 0) return 0;
  mxbtrLongvarCompact(table);
  std::vector<BTR_FIELD_T*> list = longvars(table);
  std::vector<std::vector<uint8_t>> values;
  bool found = false;
  for (BTR_FIELD_T* f : list) {
    if (f == field) {
      values.emplace_back(bytes, bytes + length);
      found = true;
    } else {
      values.push_back(valueOf(table, f));
    }
  }
  if (!found) return 0;
  return layOut(table, list, values, field);
}

uint16_t mxbtrLongvarPutText(BTR_TABLE_T* table, BTR_FIELD_T* field, const char* text, int32_t position,
                             int32_t length, int32_t keepTail) {
  if (!isSlot(field)) return 0;
  mxbtrEncodeContextSet(table, field);
  field->isNull = 0;
  bool binary = field->mxType == MXT_BINARY || (field->ddfFlags & BTR_DDF_BINARY);
  int32_t textLength = static_cast<int32_t>(std::strlen(text));
  // No length (0, as the field operations pass it, or below): the whole text.
  if (length <= 0 || (!binary && textLength < length)) length = textLength;
  BTR_CONFIG_T* config = mxbtrConfig();
  int32_t longMax = config ? config->longMax : BTR_DEFAULT_LONG_MAX;
  // The sum is taken in 64 bits, so a large position cannot wrap round and pass the limit.
  if (position < 0 || length > field->size || int64_t{position} + length > longMax) {
    mxbtrFieldPostError(field, BTRERR_LONG_LENGTH, nullptr);
    return BTRERR_LONG_LENGTH;
  }
  if (position >= field->size) return 0;
  const uint8_t* data;
  int32_t oldLength;
  std::vector<uint8_t> old;
  if (mxbtrLongvarData(table, field, &data, &oldLength) == 0 && data) old.assign(data, data + oldLength);
  std::vector<uint8_t> value = old;
  size_t end = static_cast<size_t>(position) + static_cast<size_t>(length);
  // Putting "abc" at position 3 of "0123456789" gives "012abc" and a closing zero byte for text,
  // "012abc" alone for binary data, and "012abc6789" when the tail is kept. A position past the
  // old end leaves a gap filled with zeros.
  if (!binary && !keepTail) {
    value.resize(end, 0);
    value.push_back(0);  // the text ends here
  } else if (!keepTail) {
    value.resize(end, 0);
  } else if (value.size() < end) {
    value.resize(end, 0);
  }
  std::string piece(text, static_cast<size_t>(length));
  if (!binary && mxbtrCharsetConverts(table, field)) mxbtrOemToFile(&piece);
  if (length > 0) std::memcpy(value.data() + position, piece.data(), piece.size());
  // An unchanged value is not stored, and the field is not marked as assigned.
  if (value == old) return 0;
  uint16_t e = mxbtrLongvarStore(table, field, value.data(), static_cast<int32_t>(value.size()));
  if (!e) field->assigned = 1;
  return e;
}
