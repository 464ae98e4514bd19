// Window selection and the value transfers between the value register and
// the selected window's cells.
#include <cstring>

#include "console.h"
#include "datetime.h"
#include "exptext.h"
#include "formpriv.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxlocale.h"
#include "number.h"
#include "runtime/gui/guientry.h"
#include "valhooks.h"
#include "value.h"
#include "vmstate.h"

// Moves values between the value register and the cells of the selected window. formSelectField
// takes the window number from the operand and records it in vm.currentField; the show and read
// functions find their window there through formCurrentWindow, so a selection has to come first.
// Showing a number or real makes a text and ends in formShowText, which pads it, draws it when the
// page is current and stores it in the cells. Reading takes the cells back through formReadText,
// trimmed, and then converts the text by the window's kind.
FORM_STATE_T formState = {0, 0, 2, 1, 0, 1, 0, 0, 0, 0};

namespace {
const char FORM_FILL_DEFAULT = '_';
// The state byte keeps the type in its low six bits, below the shown mark. A type of 40 is above
// 31, so the window is read as a masked one.
enum : uint32_t { FW_FILL_MASK = 7, FW_TYPE_MASK = 63, FW_MASKED_TYPE = 31 };

// Keeps the characters of a number from a masked window's text: leading
// blanks skipped, digits, "-", the separator, "e" and "E"; a blank ends it.
void keepNumberChars(const char* in, char* out, char separator) {
  while (*in == ' ') ++in;
  // Characters outside the set are dropped rather than ending the scan: with "." as separator,
  // "$1,234" gives "1234". Misplaced ones are kept, so "1.2.3" comes out whole and is left for
  // validNumberText to refuse.
  for (; *in && *in != ' '; ++in)
    if ((*in >= '0' && *in <= '9') || *in == '-' || *in == separator || *in == 'e' || *in == 'E') *out++ = *in;
  *out = 0;
}

// A number text: [-]digits[sep digits][(e|E)[-]digits], at least one digit
// before the exponent (an empty text is zero).
bool validNumberText(const char* t, char separator) {
  if (!*t) return true;
  if (*t == '-') ++t;
  int digits = 0;
  while (*t >= '0' && *t <= '9') ++t, ++digits;
  if (*t == separator)
    for (++t; *t >= '0' && *t <= '9'; ++t) ++digits;
  // Digits on either side of the separator count, so ".5" passes while "-" and "." alone fail.
  // "--5" also ends here, because the second dash stops the scan before any digit.
  if (!digits) return false;
  if (*t == 'e' || *t == 'E') {
    ++t;
    if (*t == '-') ++t;
    if (!(*t >= '0' && *t <= '9')) return false;
    while (*t >= '0' && *t <= '9') ++t;
  }
  // Leftover characters refuse the text: in "1.2.3" the scan stops at the second separator.
  return *t == 0;
}

// Reads the selected window's trimmed text into the value register and a
// copy of it into text (FORM_TEXT_MAX + 1 bytes); false when there is none.
bool readWindowText(FORM_WINDOW_T* w, char* text) {
  formReadText();
  if (errState.pending || !formCurrentWindow(w) || !valReg.text) return false;
  // The extra byte is the terminating zero that formTrimText wrote. Callers may change this copy
  // without touching the register.
  std::memcpy(text, valReg.text, size_t(valReg.textLength) + 1);
  return true;
}

// Writes the decimal separator of a number text as the "." the real
// conversion reads.
void separatorToPoint(char* text, char separator) {
  for (char* c = text; *c; ++c)
    if (*c == separator) *c = '.';
}
}  // namespace

int32_t formSysint(int32_t i) { return sysint.words && i >= 0 && uint32_t(i) < sysint.count ? sysint.words[i] : 0; }
void formSetSysint(int32_t i, int32_t v) {
  if (sysint.words && i >= 0 && uint32_t(i) < sysint.count) sysint.words[i] = v;
}
char formFill() { return iniOptions.entryFill ? iniOptions.entryFill : FORM_FILL_DEFAULT; }
char formDecimalSeparator() { return localeFormats.decimalSeparator ? localeFormats.decimalSeparator : '.'; }

FORM_FIELD_T* formField(int32_t n) {
  // Record 0 is accepted, since window 0 uses it for the entry context's item.
  if (!prog.fields || n < 0 || uint32_t(n) >= prog.fieldCount) return nullptr;
  return reinterpret_cast<FORM_FIELD_T*>(prog.fields + size_t(n) * PROG_FORM_FIELD_SIZE);
}

SCREEN_PAGE_T* formPage(int32_t n) {
  if (!prog.pages || n < 1 || uint32_t(n) >= prog.pageCount) return nullptr;
  return reinterpret_cast<SCREEN_PAGE_T*>(prog.pages + size_t(n) * PROG_PAGE_RECORD_SIZE);
}

// The first source that applies wins: capture, the field's own colour, the page's window colour,
// the default. For the current page the colour in formState replaces the one in the page record,
// and it may itself be the default mark, which the last line then resolves.
int32_t formWindowColour(const FORM_FIELD_T* f) {
  if (formState.colourCapture) return termGetTextColor();
  int32_t c = f->colour;
  if (c == FORM_COLOUR_DEFAULT) {
    const SCREEN_PAGE_T* p = formPage(f->page);
    c = p ? p->windowColour : FORM_COLOUR_DEFAULT;
    if (f->page == vm.currentPage) c = formState.windowColour;
  }
  return c == FORM_COLOUR_DEFAULT ? formState.defaultWindowColour : c;
}

int32_t formApplyWindowColour(const FORM_FIELD_T* f) {
  int32_t before = termGetTextColor();
  if (f->page == vm.currentPage && vm.currentPage != 0) {
    int32_t c = formWindowColour(f);
    if (termResolveColor(c) != before) termApplyTextColor(c);
  }
  return before;
}

void formPaddedText(char* out, int32_t n) {
  int32_t have = valReg.text ? valReg.textLength : 0;
  // In a window of 5, "abc" copies 3 characters and adds 2 blanks; "abcdefg" copies 5 and adds
  // none. A null register text gives blanks only.
  if (have > n) have = n;
  if (have < 0) have = 0;
  if (have) std::memcpy(out, valReg.text, size_t(have));
  std::memset(out + have, ' ', size_t(n - have));
  out[n] = 0;
}

void formInitScreen() {
  formState.checking = 0;
  formState.editing = 0;
  // Only bits 8 to 15 are replaced, by the low byte of the option; the other entry mode bits
  // survive a new start.
  formState.entryMode = (formState.entryMode & ~0xFF00u) | (uint32_t(iniOptions.screenOption & 0xFF) << 8);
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
  // Every number that is not a usable window becomes 0, and that 0 is stored before the error is
  // raised, so no earlier window stays selected. With an entry context 0 is valid and raises
  // nothing.
  if (n < 1 || n > formSysint(FSI_WINDOWS) || !formField(n)) n = 0;
  vm.currentField = n;
  formSetSysint(FSI_WINDOW, n);
  if (n == 0 && !guiHasEntryContext()) error(FORM_ERR_WINDOW);
}

bool formCurrentWindow(FORM_WINDOW_T* out) {
  int32_t n = vm.currentField;
  FORM_FIELD_T* f = formField(n);
  if (!f || (n == 0 && !guiHasEntryContext())) return false;
  out->number = n;
  out->width = f->length;
  out->kind = f->kind;
  out->flags = f->flags;
  out->fillIndex = f->spare[0] & FW_FILL_MASK;
  out->totalOffset = int32_t(f->check);
  out->page = f->page;
  if (n == 0) {
    // Window 0 stands for the entry context's item: its text is the cells.
    out->cells = guiEntryContextCells(out->width);
    if (!out->cells) out->width = 0;
  } else {
    // The sum is made in 64 bits so that a large cell offset cannot wrap round and pass the test.
    // When the cells do not fit, the pointer is null and the width 0, which makes the show
    // functions store nothing.
    bool inside = prog.formBuffer && uint64_t(f->cells) + out->width <= prog.formBufferSize;
    out->cells = inside ? prog.formBuffer + f->cells : nullptr;
    if (!inside) out->width = 0;
  }
  // This points into the field record itself, so a write through state changes the program's field
  // and not a copy.
  out->state = &f->type;
  return true;
}

// Draws `n` characters at the window's screen place when its page is current.
static void drawInWindow(const FORM_FIELD_T* f, const char* text, int32_t n) {
  // Text for a page that is not current is not drawn; the callers that store it in the cells do so
  // regardless of the page.
  if (f->page != vm.currentPage || vm.currentPage == 0) return;
  int32_t before = formApplyWindowColour(f);
  termGotoRowCol(formState.pageRow + f->row, formState.pageColumn + f->column);
  termWriteBytes(text, n);
  if (termGetTextColor() != before) termApplyTextColor(before);
}

void formShowText() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  const FORM_FIELD_T* f = formField(w.number);
  char text[FORM_TEXT_MAX + 1];
  formPaddedText(text, w.width);
  // The register is left holding the padded text, exactly as wide as the window, and no longer the
  // text the caller put there.
  valSetText(text, uint32_t(w.width));
  drawInWindow(f, text, w.width);
  *w.state = uint8_t((*w.state & FW_TYPE_MASK) | FORM_STATE_SHOWN);
  if (w.cells) std::memcpy(w.cells, text, size_t(w.width));
  if (w.number == 0 && w.cells) guiEntryContextShown(w.width);
}

void formShowString() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  const FORM_FIELD_T* f = formField(w.number);
  int32_t n = valReg.text ? valReg.textLength : 0;
  drawInWindow(f, valReg.text, n);
  *w.state = uint8_t((*w.state & FW_TYPE_MASK) | FORM_STATE_SHOWN);
  // There is no padding here, unlike in formShowText: "ab" shown in a window of 5 changes two
  // cells and the other three keep what they held.
  if (w.cells) std::memcpy(w.cells, valReg.text, size_t(n < w.width ? n : w.width));
  if (w.number == 0 && w.cells) guiEntryContextShown(w.width);
}

void formShowField() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w) || !valReg.text) return;
  // Only the screen and the shown mark change. The cells keep their old content, so a later read
  // does not see this text.
  drawInWindow(formField(w.number), valReg.text, valReg.textLength);
  *w.state = uint8_t((*w.state & FW_TYPE_MASK) | FORM_STATE_SHOWN);
}

void formShowNumber() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  char text[FORM_TEXT_MAX + NUM_TEXT_SIZE + DATE_TEXT_SIZE] = "";
  // A blanked zero leaves the text empty, and formShowText pads it to a window full of blanks.
  bool blank = (w.flags & FORM_BLANK_WHEN_ZERO) && numIsZero(&valReg.number);
  if (!blank && w.kind == FORM_KIND_DATE) {
    // Ten cells hold 03/15/2024; a window of eight gets 03/15/24.
    if (w.width >= 10) dateToText(&valReg.number, text);
    else dateToTextShortYear(&valReg.number, text);
  } else if (!blank) {
    numToText(&valReg.number, text, w.width, w.kind < FORM_KIND_DATE ? w.kind : 0);
  }
  valSetText(text, uint32_t(std::strlen(text)));
  formShowText();
}

void formShowReal() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  char text[FORM_TEXT_MAX + NUM_TEXT_SIZE + DATE_TEXT_SIZE] = "";
  if ((w.flags & FORM_BLANK_WHEN_ZERO) && valReg.real == 0.0) {
  } else if (w.kind == FORM_KIND_DATE) {
    NUMBER_T date;
    numFromReal(valReg.real, &date);
    dateToText(&date, text);
  } else {
    realToText(valReg.real, text, w.width, w.kind < FORM_KIND_DATE ? w.kind : 0);
  }
  valSetText(text, uint32_t(std::strlen(text)));
  formShowText();
}

void formTrimText() {
  if (!valReg.text) return;
  int32_t n = valReg.textLength;
  // Blanks and fill characters are removed in any mix, but only from the end: with "_" as fill,
  // "12 __" becomes "12".
  char fill = formFill();
  while (n > 0 && (valReg.text[n - 1] == ' ' || valReg.text[n - 1] == fill)) --n;
  valReg.text[n] = 0;
  valReg.textLength = n;
}

void formReadText() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  valSetText(reinterpret_cast<const char*>(w.cells), uint32_t(w.cells ? w.width : 0));
  formTrimText();
}

void formReadNumber() {
  FORM_WINDOW_T w;
  char text[FORM_TEXT_MAX + 1];
  if (!readWindowText(&w, text)) return;
  if (w.kind == FORM_KIND_DATE) {
    dateFromText(text, &valReg.number);
    return;
  }
  if (w.kind > FORM_KIND_DATE) {
    // What a user typed: literal arithmetic only, never a call.
    expEvalRestricted(text, TYPE_NUMBER);
    return;
  }
  char sep = formDecimalSeparator();
  if ((*w.state & FW_TYPE_MASK) > FW_MASKED_TYPE) {
    char kept[FORM_TEXT_MAX + 1];
    keepNumberChars(text, kept, sep);
    std::memcpy(text, kept, std::strlen(kept) + 1);
  } else {
    size_t a = 0, n = std::strlen(text);
    while (a < n && text[a] == ' ') ++a;
    while (n > a && text[n - 1] == ' ') --n;
    std::memmove(text, text + a, n - a);
    text[n - a] = 0;
  }
  // Cleared before the check, so a refused text leaves zero in the register instead of the
  // previous number.
  numClear(&valReg.number);
  if (!validNumberText(text, sep)) {
    error(FORM_ERR_NUMBER_TEXT);
    return;
  }
  if (std::strchr(text, 'e') || std::strchr(text, 'E')) {
    // The real conversion reads only ".", so the separator is replaced on this path alone;
    // numFromText gets the text with the separator as typed.
    separatorToPoint(text, sep);
    numFromReal(realFromText(text), &valReg.number);
  } else {
    numFromText(text, &valReg.number);
  }
}

void formReadReal() {
  FORM_WINDOW_T w;
  char text[FORM_TEXT_MAX + 1];
  if (!readWindowText(&w, text)) return;
  if (w.kind == FORM_KIND_DATE) {
    NUMBER_T date;
    dateFromText(text, &date);
    valReg.real = numToReal(&date);
  } else if (w.kind == FORM_KIND_TEXT) {
    expEvalRestricted(text, TYPE_REAL);
  } else {
    separatorToPoint(text, formDecimalSeparator());
    valReg.real = realFromText(text);
  }
}

void formCursorInWindow(int32_t n) {
  const FORM_FIELD_T* f = formField(vm.currentField);
  if (f) termGotoRowCol(f->row, f->column + n);
}
