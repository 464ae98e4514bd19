// Least forms of the object system's services used by the runtime core.
#include "uistubs.h"

#include "mxerror.h"

// ---- Screen forms (least forms until the screen-form layer lands) ---------
// Windows are read and written in the screen-page buffer the loader built;
// pages are made current and printed, never drawn.
#include <cstring>

#include "datetime.h"
#include "mxini.h"
#include "number.h"
#include "seqdev.h"
#include "valhooks.h"
#include "value.h"
#include "vmstate.h"

namespace {
enum : uint32_t {
  FW_CELLS = 0, FW_TOTAL = 4, FW_FLAGS = 8, FW_PAGE = 12, FW_LENGTH = 18, FW_KIND = 19, FW_STATE = 20,
  FW_FILL = 21, FW_FILL_MASK = 7, FW_BLANK_WHEN_ZERO = 0x10, FW_STATE_TYPE_MASK = 63,
  FP_BLOCK = 0, FP_LENGTH = 2, FP_HEIGHT = 4, FP_FIRST = 6, FP_LAST = 8, FP_FLAGS = 10, FP_RESIDENT = 1,
  SI_WINDOW = 7, SI_PAGE_SHOWN = 9, SI_LINES_PRINTED = 10, SI_PAGES = 28, SI_WINDOWS = 29,
  FORM_TEXT_MAX = 255,
};
const char FORM_FILL_DEFAULT = '_';

int32_t formSysint(uint32_t i) { return sysint.words && i < sysint.count ? sysint.words[i] : 0; }
void formSetSysint(uint32_t i, int32_t v) {
  if (sysint.words && i < sysint.count) sysint.words[i] = v;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
char formFill() { return iniOptions.entryFill ? iniOptions.entryFill : FORM_FILL_DEFAULT; }

// Page n is record n of the page segment (record 0 is a scratch record).
const uint8_t* pageRecordOf(int32_t page) {
  if (!prog.pages || page < 1 || static_cast<uint32_t>(page) >= prog.pageCount) return nullptr;
  return prog.pages + static_cast<size_t>(page) * PROG_PAGE_RECORD_SIZE;
}

// Offset of a resident page's text in the screen-page buffer, laid out as
// the loader lays it, record by record (the page record keeps only the low
// 16 bits of it).
uint64_t residentTextOffset(int32_t page) {
  uint64_t at = 0;
  for (int32_t p = 0; p < page; ++p) {
    const uint8_t* r = prog.pages + static_cast<size_t>(p) * PROG_PAGE_RECORD_SIZE;
    if (r[FP_FLAGS] & FP_RESIDENT) {
      at += le16(r + FP_LENGTH);
      continue;
    }
    for (uint32_t f = le16(r + FP_FIRST); f <= le16(r + FP_LAST) && f < prog.fieldCount; ++f)
      at += prog.fields[f * PROG_FORM_FIELD_SIZE + FW_LENGTH];
  }
  return at;
}

// The channel writer: runs up to a NUL or a line feed; a line feed is the
// channel's line end; NUL bytes are left out.
void writePageText(sfcbtype* channel, const uint8_t* text, uint32_t length) {
  uint32_t start = 0;
  for (uint32_t i = 0; i <= length; ++i) {
    if (i < length && text[i] != 0 && text[i] != '\n') continue;
    if (i > start) seqWrite(channel, reinterpret_cast<const char*>(text + start), static_cast<int32_t>(i - start));
    if (i < length && text[i] == '\n') seqWriteNewline(channel);
    start = i + 1;
  }
}

void formShowNumber() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  char text[uint32_t(FORM_TEXT_MAX) + uint32_t(NUM_TEXT_SIZE) + 1] = "";
  bool blank = (w.flags & FW_BLANK_WHEN_ZERO) && numIsZero(&valReg.number);
  if (!blank && w.kind == FORM_KIND_DATE) {
    if (w.width >= 10) dateToText(&valReg.number, text);
    else dateToTextShortYear(&valReg.number, text);
  } else if (!blank) {
    numToText(&valReg.number, text, w.width, w.kind < FORM_KIND_DATE ? w.kind : 0);
  }
  valSetText(text, static_cast<uint32_t>(std::strlen(text)));
  formShowText();
}

void formShowReal() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  char text[FORM_TEXT_MAX + 1] = "";
  if (!((w.flags & FW_BLANK_WHEN_ZERO) && valReg.real == 0.0))
    realToText(valReg.real, text, w.width, w.kind < FORM_KIND_DATE ? w.kind : 0);
  valSetText(text, static_cast<uint32_t>(std::strlen(text)));
  formShowText();
}

void formReadNumber() {
  FORM_WINDOW_T w;
  formReadText();
  if (!formCurrentWindow(&w) || !valReg.text) return;
  if (w.kind == FORM_KIND_DATE) dateFromText(valReg.text, &valReg.number);
  else numFromText(valReg.text, &valReg.number);
}

void formReadReal() {
  formReadText();
  valReg.real = valReg.text ? realFromText(valReg.text) : 0.0;
}
}  // namespace

void formInitScreen() {
  valHooks.formSelectField = formSelectField;
  valHooks.formReadText = formReadText;
  valHooks.formReadNumber = formReadNumber;
  valHooks.formReadReal = formReadReal;
  valHooks.formShowText = formShowText;
  valHooks.formShowNumber = formShowNumber;
  valHooks.formShowReal = formShowReal;
}

void formSelectField() {
  int32_t n = valOperand.value;
  if (n < 1 || n > formSysint(SI_WINDOWS) || !prog.fields || static_cast<uint32_t>(n) >= prog.fieldCount) {
    vm.currentField = 0;
    error(FORM_ERR_WINDOW);
    return;
  }
  vm.currentField = n;
  formSetSysint(SI_WINDOW, n);
}

bool formCurrentWindow(FORM_WINDOW_T* out) {
  int32_t n = vm.currentField;
  if (n < 1 || !prog.fields || static_cast<uint32_t>(n) >= prog.fieldCount) return false;
  uint8_t* r = prog.fields + static_cast<size_t>(n) * PROG_FORM_FIELD_SIZE;
  out->number = n;
  out->width = r[FW_LENGTH];
  out->kind = r[FW_KIND];
  out->flags = le32(r + FW_FLAGS);
  out->fillIndex = r[FW_FILL] & FW_FILL_MASK;
  out->totalOffset = static_cast<int32_t>(le32(r + FW_TOTAL));
  out->page = static_cast<int16_t>(le16(r + FW_PAGE));
  uint32_t at = le32(r + FW_CELLS);
  bool inside = prog.formBuffer && uint64_t(at) + out->width <= prog.formBufferSize;
  out->cells = inside ? prog.formBuffer + at : nullptr;
  if (!inside) out->width = 0;
  out->state = r + FW_STATE;
  return true;
}

void formShowText() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  int32_t n = valReg.text ? valReg.textLength : 0;
  if (n > w.width) n = w.width;
  if (n < 0) n = 0;
  if (w.cells) {
    std::memcpy(w.cells, valReg.text, static_cast<size_t>(n));
    std::memset(w.cells + n, ' ', static_cast<size_t>(w.width - n));
  }
  *w.state = static_cast<uint8_t>((*w.state & FW_STATE_TYPE_MASK) | FORM_STATE_SHOWN);
}

void formReadText() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  int32_t n = w.cells ? w.width : 0;
  char fill = formFill();
  while (n > 0 && (w.cells[n - 1] == ' ' || w.cells[n - 1] == static_cast<uint8_t>(fill))) --n;
  valSetText(reinterpret_cast<const char*>(w.cells), static_cast<uint32_t>(n));
}

void formShowField() {}

void formSelectPage(int32_t page) {
  if (!pageRecordOf(page)) return;
  vm.currentPage = page;
  std::memcpy(vm.pageRecord, pageRecordOf(page), PROG_PAGE_RECORD_SIZE);
  formSetSysint(SI_PAGE_SHOWN, page);
}

void formPrintPage(sfcbtype* channel, int32_t page) {
  const uint8_t* r = pageRecordOf(page);
  if (!r || !channel) return;
  formSetSysint(SI_LINES_PRINTED, formSysint(SI_LINES_PRINTED) + le16(r + FP_HEIGHT));
  uint32_t length = le16(r + FP_LENGTH);
  if (length == 0) return;
  if (r[FP_FLAGS] & FP_RESIDENT) {
    uint64_t at = residentTextOffset(page);
    if (at + length <= prog.formBufferSize) writePageText(channel, prog.formBuffer + at, length);
    return;
  }
  // A page whose text stays in the image: each "_" run takes the next window's cells.
  uint64_t source = uint64_t(le16(r + FP_BLOCK)) * PROG_BLOCK_SIZE;
  if (!prog.image || (prog.imageSize && source + length > prog.imageSize)) {
    error(VAL_ERR_BAD_IMAGE);
    return;
  }
  const uint8_t* text = prog.image + source;
  uint32_t field = le16(r + FP_FIRST), last = le16(r + FP_LAST), start = 0;
  for (uint32_t i = 0; i < length;) {
    if (text[i] != '_' || field > last || field >= prog.fieldCount) {
      ++i;
      continue;
    }
    writePageText(channel, text + start, i - start);
    const uint8_t* f = prog.fields + field * PROG_FORM_FIELD_SIZE;
    uint32_t n = f[FW_LENGTH], at = le32(f + FW_CELLS);
    if (uint64_t(at) + n <= prog.formBufferSize) writePageText(channel, prog.formBuffer + at, n);
    uint32_t run = 0;
    while (i + run < length && text[i + run] == '_' && run < n) ++run;
    i += run ? run : 1;
    start = i;
    ++field;
  }
  writePageText(channel, text + start, length - start);
}
