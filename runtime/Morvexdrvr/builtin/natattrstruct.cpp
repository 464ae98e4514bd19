// Changing the attributes of a structure: file settings, field types,
// lengths, precisions, names and offsets, index and segment definitions.
// Every refused change leaves the structure as it was.
#include <cstring>

#include "builtin.h"
#include "mxerror.h"
#include "natbuiltin_priv.h"

namespace {
// Checks one attribute value and writes it into the header of the structure under change.
// natSetStructureNumeric and natSetStructureString find the structure, then choose the index,
// field or file setter by id. Field and index setters decode a descriptor, change it, write it
// back and then have key lengths checked; a header copy taken before the write is put back if that
// fails. The field-to-index map is rebuilt after success, because setMainIndex relies on it.
// Errors are posted, not returned, so callers learn the outcome from errState.
enum : int32_t {
  MAX_ASCII_LENGTH = 255,
  MAX_NUMERIC_DIGITS = 22,
  MAX_NUMERIC_PRECISION = 8,
  DATE_DIGITS = 6,
  DATE_BYTES = 3,
  MAX_TEXT_CAPACITY = 16384,
  TEXT_UNIT = 16,
  TEXT_PREFIX = 2,          // stored-length bytes of text and binary fields
  NUMERIC_INTEGER_BYTES = 7,
  MAX_MAIN_INDEX = 15,
  MAX_OFFSET = 16384,
  MAX_RECORD_LENGTH = 16384,
  SYSTEM_FILE_DEFAULT_MAX = 10000,
  TX_STORED_NONE = 1, TX_STORED_CLIENT = 0, TX_STORED_SERVER = 2,
  TX_SERVER_LOGGED = 3,
  LOCK_TYPE_RECORD = 2,
};

// Strict mode turns values that are otherwise ignored or replaced by a near equivalent into
// errors.
bool strict() { return Get_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES) == 1; }
void badValue() { apiPostError(DBERR_BAD_VALUE, nullptr); }
bool isTextLike(uint8_t type) { return type == NAT_TEXT || type == NAT_BINARY; }
// Fields count from 1, so `f` must be at least 1; 0 would point in front of the descriptor table.
uint8_t* descAt(DM_FILE_T* cf, uint32_t f) { return cf->header + HDR_FIELDS + NAT_FIELD_DESC_SIZE * (f - 1); }

// Rounds up to whole units of 16 and caps the result: 1 gives 16, 17 gives 32, 0 stays 0.
uint16_t textCapacity(int32_t length) {
  int32_t rounded = (length + TEXT_UNIT - 1) / TEXT_UNIT * TEXT_UNIT;
  return static_cast<uint16_t>(rounded > MAX_TEXT_CAPACITY ? MAX_TEXT_CAPACITY : rounded);
}

// Decimal bytes within the length and the integer part within 7 bytes.
void fitNumeric(NAT_FIELD_T* d) {
  // Both values are bytes, not digits. This step can lower the decimals, the next can raise them:
  // length 11 with 2 decimal bytes leaves 9 for the integer part, so the decimals become 4.
  if (d->fraction > d->length) d->fraction = static_cast<uint8_t>(d->length);
  if ((d->length - d->fraction) * 2 > NUMERIC_INTEGER_BYTES * 2)
    d->fraction = static_cast<uint8_t>(d->length - NUMERIC_INTEGER_BYTES);
}

// Key lengths and layout after a change of field f; on failure the whole
// header returns to `saved`.
void settle(DM_FILE_T* cf, const uint8_t* saved) {
  // Expects no error pending on entry, since any pending error counts as a failure of this change.
  // A failed natApplyLayout is noticed through errState too. On failure the map is left alone,
  // because it still matches the restored header.
  if (!errState.pending && !natCheckKeyLengths(cf)) natApplyLayout(cf);
  if (errState.pending) std::memcpy(cf->header, saved, NAT_HEADER_SIZE);
  else dmBuildFieldIndexMap(cf);
}

bool usedByIndex(const DM_FILE_T* cf, uint32_t f) {
  for (uint32_t i = 1; i <= MAX_MAIN_INDEX; ++i) {
    NAT_INDEX_T x;
    dmGetIndex(cf, i, &x);
    // The second bound keeps the loop inside the segment array whatever count the header holds.
    for (uint32_t k = 0; k < x.segments && k < NAT_MAX_SEGMENTS; ++k)
      if (x.field[k] == f) return true;
  }
  return false;
}

void setType(DM_FILE_T* cf, uint32_t f, int32_t value) {
  // Type 4 lies inside the range, so it needs its own test.
  if (value < NAT_ASCII || value > NAT_BINARY || value == 4) return badValue();
  NAT_FIELD_T d;
  dmGetField(cf, f, &d);
  uint8_t type = static_cast<uint8_t>(value);
  // Setting the present type again must end here, or the decimals would be cleared and the length
  // recomputed.
  if (type == d.type) return;
  // `carried` is the number of bytes the new type tries to keep. An overlap passes on none, and
  // text loses its two prefix bytes: capacity 32 carries 30.
  uint32_t carried = d.length;
  if (d.type == NAT_OVERLAP) carried = 0;
  else if (isTextLike(d.type)) carried = d.length < TEXT_PREFIX ? 0 : d.length - TEXT_PREFIX;
  const uint32_t asciiMax = MAX_ASCII_LENGTH, numericMax = NUMERIC_INTEGER_BYTES;
  // Text and binary fields may not be index segments; indexSetting refuses the same pairing from
  // the other side.
  if (isTextLike(type) && usedByIndex(cf, f)) {
    apiPostError(NAT_ERR_INDEXED_TEXT, nullptr);
    return;
  }
  uint8_t saved[NAT_HEADER_SIZE];
  std::memcpy(saved, cf->header, NAT_HEADER_SIZE);
  d.type = type;
  d.fraction = 0;
  switch (type) {
    case NAT_ASCII: d.length = static_cast<uint16_t>(carried > asciiMax ? asciiMax : carried); break;
    // The decimals were just cleared, so capping the length at 7 bytes also keeps the integer part
    // in range without fitNumeric.
    case NAT_NUMERIC: d.length = static_cast<uint16_t>(carried < numericMax ? carried : numericMax); break;
    case NAT_DATE: d.length = DATE_BYTES; break;
    case NAT_OVERLAP:
      d.length = static_cast<uint16_t>(carried > asciiMax ? asciiMax : carried);
      // Offsets count from 1, so a new overlap starts at the first byte of the record until
      // setOffset moves it.
      d.offset = 1;
      break;
    // Room for the prefix is added before rounding: 30 carried bytes give 32, 255 give 257 and so
    // 272. Changing between text and binary therefore keeps the capacity.
    default: d.length = textCapacity(static_cast<int32_t>(carried + TEXT_PREFIX)); break;
  }
  dmSetField(cf, f, &d);
  settle(cf, saved);
}

// `value` is in the units natFieldLength answers: digits for numeric and date, capacity for text
// and binary, otherwise bytes.
void setLength(DM_FILE_T* cf, uint32_t f, int32_t value) {
  NAT_FIELD_T d;
  dmGetField(cf, f, &d);
  if (value < 0) return badValue();
  switch (d.type) {
    case NAT_ASCII:
      if (value > MAX_ASCII_LENGTH) return badValue();
      d.length = static_cast<uint16_t>(value);
      break;
    case NAT_NUMERIC:
      if (value > MAX_NUMERIC_DIGITS) return badValue();
      // An odd digit count takes a whole extra byte: 5 digits need 3 bytes and count as 6 from
      // then on. The decimals kept from before may no longer fit, hence fitNumeric.
      d.length = static_cast<uint16_t>((value + 1) / 2);
      fitNumeric(&d);
      break;
    case NAT_DATE:
      // A date has a fixed size; another length is an error in strict mode and otherwise ignored.
      if (value != DATE_DIGITS && strict()) return badValue();
      return;
    case NAT_OVERLAP: d.length = static_cast<uint16_t>(value & 0xFF); break;
    default:
      if (value > MAX_TEXT_CAPACITY) return badValue();
      // Here the value already includes the prefix bytes, unlike in setType: 100 becomes 112.
      d.length = textCapacity(value);
      break;
  }
  // The copy is taken after the last refusal and before the first write, so settle can undo the
  // whole change.
  uint8_t saved[NAT_HEADER_SIZE];
  std::memcpy(saved, cf->header, NAT_HEADER_SIZE);
  dmSetField(cf, f, &d);
  settle(cf, saved);
}

void setPrecision(DM_FILE_T* cf, uint32_t f, int32_t value) {
  NAT_FIELD_T d;
  dmGetField(cf, f, &d);
  if (d.type != NAT_NUMERIC) {
    // Precision 0 is accepted for other types because it asks for nothing.
    if (value != 0) badValue();
    return;
  }
  if (value < 0 || value > MAX_NUMERIC_PRECISION) return badValue();
  uint8_t saved[NAT_HEADER_SIZE];
  std::memcpy(saved, cf->header, NAT_HEADER_SIZE);
  // Two decimal digits share a byte, so precision 3 takes 2 bytes. fitNumeric may then override
  // the request: a 9-byte field asked for 0 decimals gets 2 bytes of them, leaving 7 for the
  // integer part.
  d.fraction = static_cast<uint8_t>((value + 1) / 2);
  fitNumeric(&d);
  dmSetField(cf, f, &d);
  settle(cf, saved);
}

void setMainIndex(DM_FILE_T* cf, uint32_t f, int32_t value) {
  if (value < 0 || value > MAX_MAIN_INDEX) return badValue();
  // Bit `value - 1` of the map says whether the field is a segment of that index, so index 3 tests
  // bit 2. Value 0 takes the main index away and needs no test.
  if (value != 0 && !(cf->fieldIndexMap[f] >> (value - 1) & 1)) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  uint8_t* d = descAt(cf, f);
  // The index number sits in the high four bits and the low four belong to something else, so they
  // are kept: index 5 over low bits 3 gives 0x53. Neither keys nor layout change, so settle is not
  // needed.
  d[2] = static_cast<uint8_t>((d[2] & 15) | value << 4);
}

void setOffset(DM_FILE_T* cf, uint32_t f, int32_t value) {
  NAT_FIELD_T d;
  dmGetField(cf, f, &d);
  if (d.type != NAT_OVERLAP) {
    // An offset can be set just for overlap fields; for others the request is ignored unless
    // strict.
    if (strict()) apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  if (value < 0 || value > MAX_OFFSET) return badValue();
  uint8_t saved[NAT_HEADER_SIZE];
  std::memcpy(saved, cf->header, NAT_HEADER_SIZE);
  d.offset = static_cast<uint16_t>(value);
  dmSetField(cf, f, &d);
  settle(cf, saved);
}

// The open file's field whose data field f of the copy takes.
void setOldNumber(int32_t file, uint32_t f, int32_t value) {
  NATIVE_FILE_RECORD_T* open = file > 0 ? natRecordFor(file) : nullptr;
  // Without an open file, its structure copy and the number table there is nothing to record, and
  // the call ends without an error.
  if (!open || !open->cfile || !open->restructure || !open->oldNumbers) return;
  // Two field counts apply: `value` is a field of the open file, `f` a field of the copy, and they
  // can differ once fields are added or removed.
  if (value < 0 || static_cast<uint32_t>(value) > dmFieldCount(open->cfile)) return badValue();
  if (f <= dmFieldCount(open->restructure->cfile)) open->oldNumbers[f - 1] = static_cast<uint32_t>(value);
}

void fieldSetting(int32_t file, NATIVE_FILE_RECORD_T* s, int32_t field, int32_t id, int32_t value) {
  DM_FILE_T* cf = s->cfile;
  // Field 0 is refused here, though natCheckField allows it: the record number has no descriptor
  // to change.
  if (field < 1 || static_cast<uint32_t>(field) > dmFieldCount(cf)) {
    apiPostError(DBERR_BAD_FIELD, nullptr);
    return;
  }
  uint32_t f = static_cast<uint32_t>(field);
  switch (id) {
    case MX_FIELD_TYPE: setType(cf, f, value); return;
    case MX_FIELD_LENGTH: setLength(cf, f, value); return;
    case MX_FIELD_PRECISION: setPrecision(cf, f, value); return;
    // The relation setters take the record rather than its DM_FILE_T; passing `s` makes the change
    // land in the structure, not in the open file.
    case MX_FIELD_RELATED_FILE: natSetRelatedFile(s, field, value); return;
    case MX_FIELD_RELATED_FIELD: natSetRelatedField(s, field, value); return;
    case MX_FIELD_INDEX: setMainIndex(cf, f, value); return;
    case MX_FIELD_OFFSET: setOffset(cf, f, value); return;
    case MX_FIELD_OLD_NUMBER: setOldNumber(file, f, value); return;
    default: natUnsupported(id); return;
  }
}

void indexSetting(DM_FILE_T* cf, int32_t index, int32_t segment, int32_t id, int32_t value) {
  if (!natCheckIndex(cf, index, id == MX_INDEX_NUMBER_SEGMENTS)) return;
  NAT_INDEX_T x;
  if (index > 0) dmGetIndex(cf, static_cast<uint32_t>(index), &x);
  // Index 0 passes the range check but is not fetched, so it must be tested before `x`, which is
  // then unfilled.
  if (index == 0 || x.segments == 0) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  // Ids from MX_INDEX_SEGMENT_DIRECTION upward are taken as segment ids and need a valid segment
  // number.
  bool isSegment = id >= MX_INDEX_SEGMENT_DIRECTION;
  if (isSegment && (segment < 1 || segment > x.segments)) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  uint8_t saved[NAT_HEADER_SIZE];
  std::memcpy(saved, cf->header, NAT_HEADER_SIZE);
  // For index-wide ids the segment may be 0, which makes `k` wrap to a huge number; those cases
  // must not use it.
  uint32_t k = static_cast<uint32_t>(segment - 1);
  switch (id) {
    case MX_INDEX_NUMBER_SEGMENTS:
      if (value < 1 || value > static_cast<int32_t>(NAT_MAX_SEGMENTS)) return badValue();
      x.segments = static_cast<uint8_t>(value);
      break;
    case MX_INDEX_TYPE:
      if (value != 0 && value != 1) return badValue();
      x.batch = value == 1;
      break;
    case MX_INDEX_SEGMENT_DIRECTION:
      if (value != 0 && value != 1) return badValue();
      // The old bit is cleared before the new one is set, so the segment's other flags, such as
      // ignore-case, survive.
      x.flags[k] = static_cast<uint8_t>((x.flags[k] & ~NAT_SEGMENT_DESCENDING) | (value ? NAT_SEGMENT_DESCENDING : 0));
      break;
    case MX_INDEX_SEGMENT_CASE: {
      uint32_t f = x.field[k];
      NAT_FIELD_T d{};
      // A segment may hold field 0, which has no descriptor; it is then not fetched and counts as
      // not ASCII.
      if (f >= 1 && f <= dmFieldCount(cf)) dmGetField(cf, f, &d);
      bool ascii = f >= 1 && f <= dmFieldCount(cf) && d.type == NAT_ASCII;
      if (value != 0 && value != 1) return badValue();
      // Ignoring case can be switched on for ASCII fields only, but switched off for any segment.
      if (value == 1 && !ascii) {
        apiPostError(DBERR_BAD_ARGUMENT, nullptr);
        return;
      }
      x.flags[k] = static_cast<uint8_t>((x.flags[k] & ~NAT_SEGMENT_IGNORE_CASE) | (value ? NAT_SEGMENT_IGNORE_CASE : 0));
      break;
    }
    case MX_INDEX_SEGMENT_FIELD: {
      if (value < 0 || static_cast<uint32_t>(value) > dmFieldCount(cf)) return badValue();
      // Field 0 has no descriptor, so there is no type to check.
      if (value > 0) {
        NAT_FIELD_T d;
        dmGetField(cf, static_cast<uint32_t>(value), &d);
        if (isTextLike(d.type)) return badValue();
      }
      x.field[k] = static_cast<uint8_t>(value);
      break;
    }
    default: natUnsupported(id); return;
  }
  // The definition has to be in the header before natCheckKeyLengths runs, since that sees just
  // the file. A non-zero result puts the old header back. No field moves, so the layout is not
  // redone as in settle.
  dmSetIndex(cf, static_cast<uint32_t>(index), &x);
  if (natCheckKeyLengths(cf)) std::memcpy(cf->header, saved, NAT_HEADER_SIZE);
  else dmBuildFieldIndexMap(cf);
}

void setMaxRecords(DM_FILE_T* cf, int32_t value) {
  if (value < 0 || static_cast<uint32_t>(value) > NAT_MAX_RECORDS) return badValue();
  uint32_t used = natGet32(cf->header, HDR_USED);
  // The limit cannot fall below the records in use: 100 asked with 250 used stores 250.
  natPut32(cf->header, HDR_MAX_RECORDS, static_cast<uint32_t>(value) < used ? used : static_cast<uint32_t>(value));
}

// The result tells setReuse whether to go on; the error is already posted.
bool setFlagByte(DM_FILE_T* cf, uint32_t at, int32_t value) {
  if (value != 0 && value != 1) {
    badValue();
    return false;
  }
  cf->header[at] = static_cast<uint8_t>(value);
  return true;
}

void setReuse(int32_t file, DM_FILE_T* cf, int32_t value) {
  if (!setFlagByte(cf, HDR_REUSE, value)) return;
  NATIVE_FILE_RECORD_T* open = file > 0 ? natRecordFor(file) : nullptr;
  // With re-use on, the copy continues the open file's chain of deleted records; otherwise the
  // chain starts empty.
  uint32_t head = value == 1 && open && open->cfile ? natGet32(open->cfile->header, HDR_CHAIN) : 0;
  natPut32(cf->header, HDR_CHAIN, head);
}

void setTransaction(DM_FILE_T* cf, int32_t value) {
  if (value < 0 || value > TX_SERVER_LOGGED) return badValue();
  if (value == TX_SERVER_LOGGED && strict()) {
    apiPostError(NAT_ERR_STRICT, nullptr);
    return;
  }
  // The stored codes differ from the attribute's values: 0 is stored as 1, 1 as 0, and both 2 and
  // 3 as 2, so the difference between the last two is lost. Strict mode refuses 3 for that reason.
  // The range check above also guards this table.
  static const uint8_t stored[] = {TX_STORED_NONE, TX_STORED_CLIENT, TX_STORED_SERVER, TX_STORED_SERVER};
  cf->header[HDR_TRANSACTION] = stored[value];
}

void setRecordLength(DM_FILE_T* cf, int32_t value) {
  if (value < 1 || value > MAX_RECORD_LENGTH) return badValue();
  uint8_t saved[NAT_HEADER_SIZE];
  std::memcpy(saved, cf->header, NAT_HEADER_SIZE);
  // natApplyLayout is given just the file, so the new length must be in the header first; if the
  // fields cannot be laid out with it, the old header returns.
  natPut16(cf->header, HDR_RECORD_LENGTH, static_cast<uint16_t>(value));
  if (natApplyLayout(cf)) std::memcpy(cf->header, saved, NAT_HEADER_SIZE);
}

// A system file is simply one whose maximum is a single record; no separate flag is stored.
void setSystemFile(int32_t file, DM_FILE_T* cf, int32_t value) {
  if (value == 1) {
    if (natGet32(cf->header, HDR_USED) > 1) return badValue();
    natPut32(cf->header, HDR_MAX_RECORDS, 1);
    return;
  }
  if (value != 0) return badValue();
  // Switching off a file that is not a system file must not disturb its maximum.
  if (natGet32(cf->header, HDR_MAX_RECORDS) != 1) return;
  // The open file's own maximum comes back if it is above 1: 5000 there gives 5000. A new
  // structure, or an open system file, gets 10000.
  int32_t openMax = file > 0 ? Get_Attribute(file, 0, 0, MX_FILE_MAX_RECORDS) : 1;
  natPut32(cf->header, HDR_MAX_RECORDS, static_cast<uint32_t>(openMax > 1 ? openMax : SYSTEM_FILE_DEFAULT_MAX));
}

void setLockType(DM_FILE_T* cf, int32_t value) {
  // Value 2 is stored as 1 unless strict mode refuses it. MX_FILE_MULTIUSER writes the same header
  // byte, so the later of the two settings wins.
  if (value == LOCK_TYPE_RECORD) {
    if (strict()) apiPostError(NAT_ERR_STRICT, nullptr);
    else cf->header[HDR_LOCK_TYPE] = 1;
    return;
  }
  setFlagByte(cf, HDR_LOCK_TYPE, value);
}

void fileSetting(int32_t file, DM_FILE_T* cf, int32_t id, int32_t value) {
  uint8_t* h = cf->header;
  switch (id) {
    case MX_FILE_MAX_RECORDS: setMaxRecords(cf, value); return;
    case MX_FILE_MULTIUSER: setFlagByte(cf, HDR_LOCK_TYPE, value); return;
    case MX_FILE_REUSE_DELETED: setReuse(file, cf, value); return;
    case MX_FILE_COMPRESSION:
      if (value < 0 || value > 3) return badValue();
      h[HDR_COMPRESSION] = static_cast<uint8_t>(value);
      return;
    case MX_FILE_TRANSACTION: setTransaction(cf, value); return;
    case MX_FILE_RECORD_LENGTH: setRecordLength(cf, value); return;
    case MX_FILE_INTEGRITY_CHECK:
      if (value != 0 && value != 1) return badValue();
      // The "on" value is NAT_INTEGRITY_ON, so setFlagByte, which stores the 0 or 1 it is given,
      // is not used.
      h[HDR_INTEGRITY] = value ? NAT_INTEGRITY_ON : 0;
      return;
    case MX_FILE_IS_SYSTEM_FILE: setSystemFile(file, cf, value); return;
    case MX_FILE_LOCK_TYPE: setLockType(cf, value); return;
    case MX_FILE_RECORD_IDENTITY:
      // Nothing is stored for this attribute; a non-zero value matters in strict mode alone.
      if (value != 0 && strict()) badValue();
      return;
    case NAT_ATTR_137: natPut16(h, HDR_ATTR_137, static_cast<uint16_t>(value)); return;
    case NAT_ATTR_138: natPut16(h, HDR_ATTR_138, static_cast<uint16_t>(value)); return;
    case NAT_ATTR_139: natPut32(h, HDR_ATTR_139, static_cast<uint32_t>(value)); return;
    default: natUnsupported(id); return;
  }
}

bool isNameCharacter(int32_t file, uint8_t c) {
  return apiIsAlpha(file, c) || apiIsDigit(file, c) || c == '_' || c == '#' || c == '@';
}

void setPhysicalName(NATIVE_FILE_RECORD_T* s, const char* text) {
  size_t n = std::strlen(text);
  // A null name given to natAttributeSetString arrives here as empty text and is refused.
  if (n == 0) return badValue();
  if (n >= API_NAME_SIZE + 1) {
    apiPostError(DBERR_TEXT_TOO_LONG, nullptr);
    return;
  }
  natNormalName(text, s->cfile->tableName);
}
}  // namespace

void natSetFieldName(int32_t file, NATIVE_FILE_RECORD_T* s, int32_t field, const char* name) {
  DM_FILE_T* cf = s->cfile;
  if (field < 1 || static_cast<uint32_t>(field) > dmFieldCount(cf)) {
    apiPostError(DBERR_BAD_FIELD, nullptr);
    return;
  }
  size_t n = std::strlen(name);
  // The limit leaves at least one byte of the slot for the terminating zero.
  if (n >= NAT_FIELD_NAME_SIZE) {
    apiPostError(DBERR_TEXT_TOO_LONG, nullptr);
    return;
  }
  // A structure without an open file has a negative handle, so it uses the character tables of 0.
  int32_t tables = file > 0 ? file : 0;
  bool good = n > 0 && apiIsAlpha(tables, static_cast<uint8_t>(name[0]));
  for (size_t i = 1; good && i < n; ++i) good = isNameCharacter(tables, static_cast<uint8_t>(name[i]));
  if (!good) {
    apiPostError(DBERR_BAD_VALUE, name);
    return;
  }
  // Names are matched without regard to case (Field_Map), so they must
  // differ in more than case.
  bool clash = apiCollateCompare(tables, name, "Recnum", 0) == COMPARE_EQUAL;
  // The field's own slot is skipped, so a name can be changed in case alone, say "Total" to
  // "TOTAL".
  for (uint32_t f = 1; f <= dmFieldCount(cf) && !clash; ++f)
    clash = f != static_cast<uint32_t>(field) &&
            apiCollateCompare(tables, name, cf->fieldNames + NAT_FIELD_NAME_SIZE * (f - 1), 0) == COMPARE_EQUAL;
  if (clash) {
    apiPostError(NAT_ERR_DUPLICATE_NAME, name);
    return;
  }
  char* slot = cf->fieldNames + NAT_FIELD_NAME_SIZE * (field - 1);
  // Clearing the slot first ends the name with a zero and leaves no tail of a longer old one.
  std::memset(slot, 0, NAT_FIELD_NAME_SIZE);
  std::memcpy(slot, name, n);
}

void natSetStructureNumeric(int32_t file, int32_t a, int32_t b, int32_t id, int32_t value) {
  // The lookup gets the operation name for its error, so a null result just ends the call.
  NATIVE_FILE_RECORD_T* s = natStructureFor(file, "Set_Attribute");
  if (!s) return;
  switch (id) {
    case MX_INDEX_NUMBER_SEGMENTS:
    case MX_INDEX_TYPE:
    case MX_INDEX_SEGMENT_DIRECTION:
    case MX_INDEX_SEGMENT_CASE:
    case MX_INDEX_SEGMENT_FIELD: indexSetting(s->cfile, a, b, id, value); return;
    default: break;
  }
  // `a` is the field here and the index above, with `b` as the segment; file settings use neither.
  // Ids outside the index list and the field range go to fileSetting, whose default case handles
  // unknown ones.
  if (id >= MX_FIELD_NUMBER && id <= MX_FIELD_NATIVE_LENGTH) fieldSetting(file, s, a, id, value);
  else fileSetting(file, s->cfile, id, value);
}

void natSetStructureString(int32_t file, int32_t a, int32_t id, const char* text) {
  NATIVE_FILE_RECORD_T* s = natStructureFor(file, "Set_Attribute");
  if (!s) return;
  // Both ids name the same thing, the physical name, and other text attributes are reported as
  // unsupported.
  if (id == MX_FIELD_NAME) natSetFieldName(file, s, a, text);
  else if (id == MX_FILE_PHYSICAL_NAME || id == NAT_ATTR_146) setPhysicalName(s, text);
  else natUnsupported(id);
}
