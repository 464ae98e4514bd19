// The entry value helpers of the GUI forms: which typed characters a field
// takes, the display form of numbers and dates, the checks of a stored
// value and the short date pattern of date masks.
#include <cstdio>
#include <cstring>
#include <string>

#include "datetime.h"
#include "entryform.h"
#include "forms.h"
#include "mxerror.h"
#include "mxlocale.h"
#include "mxrun.h"
#include "number.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/winfont.h"
#include "value.h"
#include "vmstate.h"

namespace {
// Turns stored item text into what a field shows, and tests a finished entry against the limits
// kept with the program. guiEntryDisplayText takes the room it may fill from guiEntryWidth and
// reads numbers with the same decimal separator that guiEntryCharOk lets through.
// guiEntryCheckValue tests required, list and range in that order and stops testing once an error
// is pending. List and range data lie in the program's data area, at the offset held by the
// current form field. The range test reads the value register, not the text passed in, so the
// converted value must be there before the call.
enum : uint32_t { CHECK_SHIFT = 16, CHECK_MASK = 3, CHECK_LIST = 2, CHECK_RANGE = 3, CHECK_REQUIRED = 1u << 18 };
enum : uint32_t { OPT_ZERO_SUPPRESS_ITEM = 1u << 20, OPT_ZERO_SUPPRESS_RECORD = 1u << 4 };
enum : int32_t { NUMBER_BYTES = 12, REAL_BYTES = 8, TYPE_DATE_DISPLAY = 128, TYPE_FLOATING = 129 };

char decimalSeparator() { return localeFormats.decimalSeparator ? localeFormats.decimalSeparator : '.'; }
char dateSeparator() { return localeFormats.dateSeparator ? localeFormats.dateSeparator : '/'; }

// The check record at a 1-based data-area offset, or null when it lies outside.
const uint8_t* checkRecord(uint32_t offset, uint32_t size) {
  // The sum is made in 64 bits so that a large offset cannot wrap. With dataSize 100 and size 24,
  // offset 77 is the last one accepted (76 + 24 = 100).
  if (offset < 1 || !prog.data || uint64_t(offset) - 1 + size > prog.dataSize) return nullptr;
  return prog.data + (offset - 1);
}

uint32_t selectedCheckOffset() {
  const FORM_FIELD_T* f = formField(vm.currentField);
  return f ? f->check : 0;
}

// A case-sensitive substring search in one zero-ended list text, after trailing blanks are cut:
// "BLUE  " is found in "RED,BLUE". With no usable list the answer is false, which the caller
// reports as an error.
bool inList(const char* text) {
  uint32_t offset = selectedCheckOffset();
  if (offset < 1 || !prog.data || offset - 1 >= prog.dataSize) return false;
  const char* list = reinterpret_cast<const char*>(prog.data + (offset - 1));
  size_t room = prog.dataSize - (offset - 1);
  // No zero byte before the end of the data area means strstr would run past it.
  if (strnlen(list, room) == room) return false;
  std::string t(text);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // An empty text would match at the start of any list, so it is ruled out first.
  return !t.empty() && std::strstr(list, t.c_str()) != nullptr;
}

// The record is a low bound directly followed by a high bound, and a value equal to either passes.
// Unlike inList, a missing record lets the value through.
bool outOfRange(int32_t kind) {
  uint32_t offset = selectedCheckOffset();
  if (kind == TYPE_REAL) {
    const uint8_t* r = checkRecord(offset, 2 * REAL_BYTES);
    if (!r) return false;
    double lo, hi;
    // Copied out because a data-area offset need not be aligned for a double.
    std::memcpy(&lo, r, REAL_BYTES);
    std::memcpy(&hi, r + REAL_BYTES, REAL_BYTES);
    return valReg.real < lo || valReg.real > hi;
  }
  const uint8_t* r = checkRecord(offset, 2 * NUMBER_BYTES);
  if (!r) return false;
  // v is a copy, so widening the century below leaves the value register as it was.
  NUMBER_T lo, hi, v = valReg.number;
  std::memcpy(&lo, r, NUMBER_BYTES);
  std::memcpy(&hi, r + NUMBER_BYTES, NUMBER_BYTES);
  if (kind == TYPE_DATE) {
    // Two-digit years are compared widened, as the screen forms do.
    dateFixCentury(&v);
    dateFixCentury(&lo);
    dateFixCentury(&hi);
  }
  return numCompare(&v, &lo) == 0 || numCompare(&v, &hi) == 4;   // 0 below, 4 above
}
}  // namespace

// Judges one character without its neighbours, so order and repetition go unchecked here. A blank
// passes before the switch and is therefore taken for every kind, even an unknown one.
int32_t guiEntryCharOk(int32_t c, int32_t kind) {
  if (c < ' ' || c > 255 || c == 127) return 0;
  if (c == ' ') return 1;
  bool digit = c >= '0' && c <= '9';
  bool decimal = c == decimalSeparator();
  switch (kind) {
    case GUI_CHARS_ANY: return 1;
    case GUI_CHARS_NUMBER: return digit || decimal || c == '-';
    case GUI_CHARS_DATE: return digit || decimal || c == dateSeparator();
    case GUI_CHARS_INTEGER: return digit || c == '-';
    case GUI_CHARS_REAL: return digit || decimal || c == 'e' || c == 'E' || c == '-' || c == '+';
    default: return 0;
  }
}

// Answers the length without the ending zero. When the buffer is null or too small it answers 0
// and puts the size with the zero in needed: "MM/dd/yyyy" needs 11. On success needed is not
// touched.
int32_t guiShortDatePattern(char* out, int32_t size, int32_t* needed) {
  char sep = dateSeparator();
  const char* year = localeFormats.date4State ? "yyyy" : "yy";
  char pattern[32];
  switch (dateGetFormat()) {
    case DATE_DMY: std::snprintf(pattern, sizeof pattern, "dd%cMM%c%s", sep, sep, year); break;
    case DATE_YMD: std::snprintf(pattern, sizeof pattern, "%s%cMM%cdd", year, sep, sep); break;
    default: std::snprintf(pattern, sizeof pattern, "MM%cdd%c%s", sep, sep, year); break;
  }
  char cut[32];
  int32_t n = 0, separators = 0;
  bool last = false;
  for (const char* s = pattern; *s; ++s) {
    if (*s == sep) {
      // Stops at a doubled or a third separator, so the pattern has at most three parts.
      if (last || separators == 2) break;
      ++separators;
      last = true;
    } else {
      last = false;
    }
    cut[n++] = *s;
  }
  cut[n] = 0;
  if (!out || size < n + 1) {
    if (needed) *needed = n + 1;
    return 0;
  }
  std::memcpy(out, cut, size_t(n) + 1);
  return n;
}

// The field's room in characters. A set text limit wins; otherwise the width is divided by the
// font's cell width, so 160 with a cell of 8 gives 20.
int32_t guiEntryWidth(OBJECT_T* o, const ITEM_WINDOW_T* r) {
  if (!r) return 0;
  if (r->setFlags & ITEMW_LIMIT) return int32_t(r->textLimit);
  int32_t font = r->font ? int32_t(r->font) : (guiWindowPart(o) ? guiWindowPart(o)->font : 0);
  int32_t w = 0, h = 0;
  if (!font || fontTableCellSize(font, &w, &h) <= 0 || w <= 0) fontCellSize(fontTableHandle(font), &w, &h);
  // Keeps the division below from failing when neither font lookup gave a width.
  if (w <= 0) w = 8;
  return r->width / w;
}

void guiEntryDisplayText(OBJECT_T* o, const char* text, ITEM_T* item, ITEM_WINDOW_T* r, int32_t rightAlign,
                         char* out, int32_t size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  if (!text || !*text || !r) {
    if (text && r) std::snprintf(out, size_t(size), "%s", text);
    return;
  }
  // The type found in the item is stored in the record, so later calls start from it.
  if (r->dataType == 0 && item) r->dataType = uint32_t((item->words[ENT_W_WINDOW] >> 8) & 0x7F);
  int32_t type = int32_t(r->dataType);
  if (type > TYPE_FLOATING) {
    // A text item (255) shows its text as it is: blanks and separators are
    // part of it, not the end of a number.
    std::snprintf(out, size_t(size), "%s", text);
    return;
  }
  int32_t width = guiEntryWidth(o, r);
  // Leaves room for the ending zero in out.
  if (width <= 0 || width >= size) width = size - 1;
  char sep = decimalSeparator();
  bool suppress = item ? (uint32_t(item->words[ENT_W_FLAGS]) & OPT_ZERO_SUPPRESS_ITEM)
                       : (r->options & OPT_ZERO_SUPPRESS_RECORD);
  const char* s = text;
  // A text of nothing but blanks, zeros and separators, such as "0.00", shows as empty; out was
  // already emptied above.
  if (suppress) {
    const char* t = s;
    while (*t == ' ' || *t == '0' || *t == sep) ++t;
    if (!*t) return;
  }
  std::string shown;
  if (type == TYPE_DATE_DISPLAY) {
    NUMBER_T date;
    // Only an error raised by this conversion is cleared, with the raw text shown instead; one
    // pending from before stays.
    bool before = errState.pending;
    dateFromText(s, &date);
    if (errState.pending && !before) {
      errClear();
      shown = s;
    } else {
      char buf[DATE_TEXT_SIZE];
      dateToText(&date, buf);
      shown = buf;
    }
  } else {
    while (*s == ' ') ++s;
    if (*s == '-') shown += *s++;
    if (*s == sep) shown += '0';
    while (*s && *s != sep && *s != ' ') shown += *s++;
    if (type == TYPE_FLOATING) {
      while (*s && *s != ' ') shown += *s++;
    } else if (type >= 1 && type <= 127) {
      shown += sep;
      if (*s == sep) ++s;
      // Pads or cuts to the type's count of decimals without rounding: with type 2, "-.5" becomes
      // "-0.50" and "12.349" becomes "12.34".
      for (int32_t i = 0; i < type; ++i) shown += (*s >= '0' && *s <= '9') ? *s++ : '0';
    }
  }
  if (int32_t(shown.size()) > width) shown.resize(size_t(width));
  if (rightAlign && int32_t(shown.size()) < width) shown.insert(0, size_t(width) - shown.size(), ' ');
  std::snprintf(out, size_t(size), "%s", shown.c_str());
}

// For example, checkWord 0x70000 asks for a range check (3) on a required field. The answer is
// also 1 when an error was already pending on entry.
int32_t guiEntryCheckValue(int32_t kind, const char* text, int32_t width, uint32_t checkWord) {
  uint32_t check = (checkWord >> CHECK_SHIFT) & CHECK_MASK;
  if (checkWord & CHECK_REQUIRED) {
    bool blank = true;
    // Only the first width characters count, or the whole text when width is 0 or less; a null
    // text is blank.
    for (int32_t i = 0; text && text[i] && (width <= 0 || i < width); ++i)
      if (text[i] != ' ') blank = false;
    if (blank) error(GUI_ERR_REQUIRED);
  }
  if (!errState.pending && check == CHECK_LIST && !inList(text ? text : "")) error(GUI_ERR_NOT_IN_LIST);
  if (!errState.pending && check >= CHECK_RANGE &&
      (kind == TYPE_NUMBER || kind == TYPE_DATE || kind == TYPE_REAL) && outOfRange(kind))
    error(GUI_ERR_RANGE);
  return errState.pending ? 1 : 0;
}
