// Field values of the current record of a native table as text and as
// NUMBER_T, and the record operations forwarded to the engine.
#include <algorithm>
#include <cstring>

#include "builtin.h"
#include "datetime.h"
#include "mxerror.h"
#include "mxstr.h"
#include "natops.h"

namespace {
// Reads and writes one field of the current record as text or as a packed number. An entry point
// first selects the field with dmSelect, which leaves the file and its descriptor in the shared
// dmSel, and then branches on the type. Numbers, dates and field 0 go through dmGetNumber and
// dmPutNumber, with text edits spliced into the formatted value; other types are handled as bytes
// in the record buffer. Byte writes must complete the record first and then take undo, change the
// bytes and mark the record changed, in that order.
enum : uint32_t {
  NUMBER_FIELD_LIMIT = 12,  // packed fields of this many bytes hold no NUMBER_T
  RECNUM_TEXT_MAX = 8,
  DATE_TEXT_MAX = 10,
  NUMBER_TEXT_MAX = 25,     // a text-like field read as a number
  LENGTH_PREFIX = 2,        // stored length of text and binary fields
  VALUE_TEXT_SIZE = 64,
};

bool isTextLike(uint8_t type) { return type == NAT_TEXT || type == NAT_BINARY; }
// Field 0 is the record number and counts as a number whatever its descriptor says, so the field
// number is tested before the type.
bool isNumberType(uint32_t field, uint8_t type) {
  return field == 0 || type == NAT_NUMERIC || type == NAT_DATE;
}

// Usable bytes of a field and where they start: text and binary fields
// after their length prefix.
uint32_t usable(const NAT_FIELD_T& d) {
  // A text field of length 50 has 48 usable bytes. A length of 2 or less gives 0, because the
  // unsigned subtraction would otherwise wrap to a huge room.
  if (!isTextLike(d.type)) return d.length;
  return d.length > LENGTH_PREFIX ? d.length - LENGTH_PREFIX : 0;
}

// Descriptor offsets count from 1, so offset 1 is the first byte of the buffer.
uint8_t* fieldBytes(DM_FILE_T* cf, const NAT_FIELD_T& d) { return cf->recordBuffer + d.offset - 1; }

// Stored length of a text or binary field, never beyond its room.
uint32_t storedLength(DM_FILE_T* cf, const NAT_FIELD_T& d) {
  uint32_t room = usable(d);
  // Without room there may not even be two prefix bytes, and reading them could take in bytes of
  // the next field.
  if (room == 0) return 0;
  uint32_t n = utilPackTwoBytes(reinterpret_cast<const char*>(fieldBytes(cf, d)));
  // A stored length of 60 in a field with 48 usable bytes is read as 48, which keeps callers
  // inside the field.
  return std::min(n, room);
}

// The field selected for reading: its descriptor after the engine has read
// whatever the buffer lacks. False with an error pending.
bool prepareRead(int32_t file, int32_t field) {
  // A negative number is turned away before the cast, which would make it a very large field
  // number. A nonzero result of dmSelect means failure.
  if (field < 0 || dmSelect(file, static_cast<uint32_t>(field))) return false;
  dmCompleteForField(dmSel.cfile, static_cast<uint32_t>(field));
  return !errState.pending;
}

// A numeric, date or record-number field as text (defaults of the number
// format, dates as dateToText). False with an error pending.
bool numberText(int32_t file, uint32_t field, uint8_t type, char* out) {
  NUMBER_T n;
  if (dmGetNumber(file, field, &n)) return false;
  if (field != 0 && type == NAT_DATE) dateToText(&n, out);
  else apiNumberToText(&n, out, 0, 0);
  return !errState.pending;
}

void putNumberText(int32_t file, uint32_t field, uint8_t type, const char* text) {
  NUMBER_T n;
  if (field != 0 && type == NAT_DATE) {
    dateFromText(text, &n);
  } else {
    // The text is checked before conversion, so a refused text leaves the field as it was and is
    // itself posted with the error.
    if (apiCheckNumberText(text) != 0) {
      apiPostError(NAT_ERR_NOT_NUMBER, text);
      return;
    }
    numFromText(text, &n);
  }
  // Converting a date or number can leave an error pending; the field is then not written.
  if (!errState.pending) dmPutNumber(file, field, &n);
}

// The edited text of a numeric, date or record-number field.
void putIntoNumber(int32_t file, uint32_t field, const NAT_FIELD_T& d, const char* text, int32_t offset,
                   int32_t length, bool keep) {
  // The edit works on the formatted value: it is turned into text, the new characters are laid
  // over it, and the result is converted back as a whole. The final text must therefore be a valid
  // number or date, not just the part passed in.
  char current[VALUE_TEXT_SIZE];
  if (!numberText(file, field, d.type, current)) return;
  size_t used = std::strlen(current);
  while (used > 0 && current[used - 1] == ' ') current[--used] = 0;
  // A packed byte holds two digits, and a fraction adds one place for the decimal point: length 4
  // with decimals allows 9 characters.
  uint32_t longest = field == 0 ? RECNUM_TEXT_MAX
                     : d.type == NAT_DATE ? DATE_TEXT_MAX
                                          : 2u * d.length + (d.fraction ? 1u : 0u);
  // An offset equal to the used length appends: "75" at offset 3 of "12.5" gives "12.75". One
  // further on would leave a gap, so the call returns without a change or an error.
  if (offset < 0 || static_cast<size_t>(offset) > used || static_cast<uint32_t>(offset) >= longest) return;
  uint32_t count = length > 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(std::strlen(text));
  count = std::min(count, static_cast<uint32_t>(std::strlen(text)));
  count = std::min(count, longest - static_cast<uint32_t>(offset));
  count = std::min(count, static_cast<uint32_t>(VALUE_TEXT_SIZE));
  // The offset is at most 63 and the count at most 64, so 127 characters and the closing zero fit
  // exactly.
  char edited[2 * VALUE_TEXT_SIZE];
  std::memcpy(edited, current, offset);
  std::memcpy(edited + offset, text, count);
  size_t end = offset + count;
  // With keep, the old characters behind the new ones survive: "3" at offset 0 of "12.5" gives
  // "32.5", and without keep just "3".
  if (keep && end < used) {
    std::memcpy(edited + end, current + end, used - end);
    end = used;
  }
  edited[end] = 0;
  putNumberText(file, field, d.type, edited);
}

// The range excludes its end, and an empty range counts as blank.
bool restIsBlank(const uint8_t* p, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; ++i)
    if (p[i] != ' ') return false;
  return true;
}

void putIntoText(int32_t file, uint32_t field, const NAT_FIELD_T& d, const char* text, int32_t offset,
                 int32_t length, bool keep) {
  DM_FILE_T* cf = dmSel.cfile;
  // The old bytes are compared below and may be saved for undo, so the whole record has to be in
  // the buffer first.
  dmComplete(cf);
  if (errState.pending) return;
  bool textLike = isTextLike(d.type);
  uint32_t room = usable(d);
  if (offset < 0 || static_cast<uint32_t>(offset) >= room) return;
  uint32_t start = static_cast<uint32_t>(offset);
  // Text and binary fields know how much of their room is used; other fields count as full.
  uint32_t current = textLike ? storedLength(cf, d) : room;
  uint32_t count = length > 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(std::strlen(text));
  count = std::min(count, room - start);
  uint32_t end = start + count;
  // With 10 bytes stored, 3 bytes written at offset 2 end at 5; keep leaves the length at 10,
  // otherwise it becomes 5.
  uint32_t newLength = keep ? std::max(end, current) : end;
  uint8_t* base = fieldBytes(cf, d);
  uint8_t* data = textLike ? base + LENGTH_PREFIX : base;
  bool same = std::memcmp(data + start, text, count) == 0;
  if (textLike && same && newLength == current) return;
  // Writing what is already there returns before the undo hook and the changed mark. Without keep,
  // the tail must be blank as well.
  if (!textLike && same && (keep || end == room || restIsBlank(data, end, room))) return;
  // A field of any index changes that index's key: the save needs the record as read.
  if (!textLike && (d.mainIndex != 0 || cf->fieldIndexMap[field] != 0)) dmSaveOriginal();
  // The hook has to run before the first byte changes, or the undo entry would hold the new value.
  if (dmUndoHook) dmUndoHook(file, NAT_UNDO_FIELD);
  if (textLike && newLength != current)
    utilUnpackTwoBytes(static_cast<uint16_t>(newLength), reinterpret_cast<char*>(base));
  std::memcpy(data + start, text, count);
  // Bytes behind the new length are cleared so that no remains of a longer value stay in the
  // record. ASCII fields have no stored length and are padded with blanks instead.
  if (textLike) std::memset(data + newLength, 0, room - newLength);
  else if (d.type == NAT_ASCII && newLength < room) std::memset(data + newLength, ' ', room - newLength);
  cf->recordChanged = true;
}
}  // namespace

// Returns the number of bytes copied, without the closing zero that is added, so the buffer needs
// room for one more. A length of zero or less asks for everything from the offset on. After an
// error the result is 0 and the buffer is not written.
int32_t natFieldGetString(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length) {
  if (errState.pending || !buffer || !prepareRead(file, field)) return 0;
  // A copy, so that it stays valid even if a later call selects another field.
  const NAT_FIELD_T d = dmSel.desc;
  DM_FILE_T* cf = dmSel.cfile;
  char number[VALUE_TEXT_SIZE];
  const char* source;
  uint32_t size;
  if (isNumberType(static_cast<uint32_t>(field), d.type)) {
    if (!numberText(file, static_cast<uint32_t>(field), d.type, number)) return 0;
    source = number;
    size = static_cast<uint32_t>(std::strlen(number));
  } else if (isTextLike(d.type)) {
    source = reinterpret_cast<const char*>(fieldBytes(cf, d) + LENGTH_PREFIX);
    size = storedLength(cf, d);
  } else {
    source = reinterpret_cast<const char*>(fieldBytes(cf, d));
    size = d.length;
  }
  if (offset < 0 || static_cast<uint32_t>(offset) >= size) {
    buffer[0] = 0;
    return 0;
  }
  // With size 10 and offset 7, a length of 5 yields the 3 bytes that remain.
  uint32_t count = size - static_cast<uint32_t>(offset);
  if (length > 0) count = std::min(count, static_cast<uint32_t>(length));
  std::memcpy(buffer, source + offset, count);
  buffer[count] = 0;
  return static_cast<int32_t>(count);
}

void natFieldPutString(int32_t file, int32_t field, const char* text, int32_t offset, int32_t length,
                       int32_t keep) {
  if (errState.pending || field < 0 || dmSelect(file, static_cast<uint32_t>(field))) return;
  if (!text) text = "";
  const NAT_FIELD_T d = dmSel.desc;
  if (isNumberType(static_cast<uint32_t>(field), d.type))
    putIntoNumber(file, static_cast<uint32_t>(field), d, text, offset, length, keep != 0);
  else
    putIntoText(file, static_cast<uint32_t>(field), d, text, offset, length, keep != 0);
}

// Types that are not numeric are read as text, of which the first 25 characters must form a
// number. When that check or the length limit refuses the field, the value is left untouched.
void natFieldGetBCD(int32_t file, int32_t field, NUMBER_T* value) {
  if (errState.pending || !value || !prepareRead(file, field)) return;
  const NAT_FIELD_T d = dmSel.desc;
  if (isNumberType(static_cast<uint32_t>(field), d.type)) {
    if (field != 0 && d.length >= NUMBER_FIELD_LIMIT) {
      apiPostError(NAT_ERR_NOT_NUMBER, nullptr);
      return;
    }
    dmGetNumber(file, static_cast<uint32_t>(field), value);
    return;
  }
  char text[NUMBER_TEXT_MAX + 1];
  natFieldGetString(file, field, text, 0, NUMBER_TEXT_MAX);
  if (errState.pending) return;
  if (apiCheckNumberText(text) != 0) {
    apiPostError(NAT_ERR_NOT_NUMBER, text);
    return;
  }
  numFromText(text, value);
}

void natFieldPutBCD(int32_t file, int32_t field, const NUMBER_T* value) {
  if (errState.pending || !value || field < 0 || dmSelect(file, static_cast<uint32_t>(field))) return;
  if (isNumberType(static_cast<uint32_t>(field), dmSel.desc.type)) {
    dmPutNumber(file, static_cast<uint32_t>(field), value);
    return;
  }
  // The number replaces the whole content, since it is put at offset 0 without keep.
  char text[VALUE_TEXT_SIZE];
  apiNumberToText(value, text, 0, 0);
  if (!errState.pending) natFieldPutString(file, field, text, 0, 0, 0);
}

// ---- Record operations --------------------------------------------------------------

void natFileClear(int32_t file) {
  if (!dmFileFor(file)) {
    char context[API_CONTEXT_SIZE];
    apiPostError(NATERR_FILE_NOT_OPEN, dmErrorContext(context, "Clear", file));
    return;
  }
  dmClearRecord(file);
}

void natRecordFind(int32_t file, int32_t index, int32_t mode) { dmFind(file, index, mode); }

void natFileReread(int32_t file) { natRecordFind(file, 0, NAT_FIND_EQ); }

void natRecordSave(int32_t file) { dmSave(file); }

void natRecordDelete(int32_t file) { dmDelete(file); }
