// Texts and numbers put into the windows of a page with the windows' edit
// rules: fitting, number formats, dates, running totals.
#include <cstring>

#include "datetime.h"
#include "dbapi.h"
#include "entrypriv.h"
#include "mxerror.h"
#include "mxini.h"
#include "number.h"
#include "print.h"
#include "printpriv.h"
#include "uistubs.h"

namespace {
enum : int32_t {
  WINDOW_MAX = 255,
  REAL_DECIMALS_MAX = 8,        // the most fraction digits a real window shows
  REAL_TEXT_LIMIT = 38,         // widest fixed-point text of realToText
  NUMBER_BYTES = 12, REAL_BYTES = 8,
};

// The number format taken from the selected window.
struct PRT_FORMAT_T {
  // The low byte of the window's flags, tested against the PRT_ bits.
  int32_t flags;
  char fill;
};
// Shared state: prtSetNumberFormat fills it and prtFormatNumber reads it, so a number is formatted
// with the rules of whichever window was selected at the last prtSetNumberFormat call.
PRT_FORMAT_T prtFormat = {0, ' '};

// A fill character of the program header's table; an unset (NUL) entry is a blank.
char fillCharacter(int32_t index) {
  // The mask keeps any index inside entries 0 to 7, so 9 reads entry 1.
  char c = static_cast<char>(vm.printBytes[index & 7]);
  return c ? c : ' ';
}

int32_t editFlags(const FORM_WINDOW_T& w) { return static_cast<int32_t>(w.flags & 0xFF); }

// `text` right-aligned in w characters, or its first w when longer.
void rightAlign(char* out, const char* text, int32_t w) {
  // `out` needs room for w + 1 bytes; "12" in a width of 5 becomes three blanks and "12".
  int32_t n = static_cast<int32_t>(std::strlen(text));
  if (n >= w) {
    std::memcpy(out, text, static_cast<size_t>(w));
  } else {
    std::memset(out, ' ', static_cast<size_t>(w - n));
    std::memcpy(out + (w - n), text, static_cast<size_t>(n));
  }
  out[w] = 0;
}

// The running total of the window (a variable in the data area), or null
// with error 4131 when its place lies outside the data area.
uint8_t* totalVariable(const FORM_WINDOW_T& w, uint32_t size) {
  // The offset counts from 1, so 1 means prog.data[0] and 0 is refused. The sum is taken in 64
  // bits, so a large offset cannot wrap round into the data area.
  if (w.totalOffset < 1 || !prog.data || uint64_t(w.totalOffset) - 1 + size > prog.dataSize) {
    error(VAL_ERR_BAD_IMAGE);
    return nullptr;
  }
  return prog.data + (w.totalOffset - 1);
}

bool selectTarget(FORM_WINDOW_T* w) {
  entrySelectOperandWindow(&vm.op2);
  return !errState.pending && formCurrentWindow(w);
}
}  // namespace

void prtSetNumberFormat() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  prtFormat.flags = editFlags(w);
  prtFormat.fill = fillCharacter(w.fillIndex);
}

// Only the register is set here; prtPutIntoWindow brings the blanks to the page. Without a
// selected window the text is empty.
void prtBlankField() {
  FORM_WINDOW_T w;
  char text[WINDOW_MAX + 1] = "";
  int32_t n = formCurrentWindow(&w) ? w.width : 0;
  std::memset(text, ' ', static_cast<size_t>(n));
  valSetText(text, static_cast<uint32_t>(n));
}

void prtFitText() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  const char f = fillCharacter(w.fillIndex);
  char text[WINDOW_MAX + 1];
  int32_t n = valReg.text ? valReg.textLength : 0;
  if (n > w.width) n = w.width;
  if (n < 0) n = 0;
  if (n) std::memcpy(text, valReg.text, static_cast<size_t>(n));
  // With a visible fill character the text's own trailing blanks give way to it: "AB  " in a width
  // of 6 with fill "*" becomes "AB****".
  if (f != ' ')
    while (n > 0 && text[n - 1] == ' ') --n;
  // Done before the padding, so the fill character itself is not converted.
  if (editFlags(w) & PRT_UPPER) {
    const uint8_t* upper = apiDefaultUpperTable();
    for (int32_t i = 0; i < n; ++i) text[i] = static_cast<char>(upper[static_cast<uint8_t>(text[i])]);
  }
  std::memset(text + n, f, static_cast<size_t>(w.width - n));
  valSetText(text, static_cast<uint32_t>(w.width));
}

// Edits the register's text in place of its leading blanks: the width stays fixed, and an addition
// that finds no room is left out. Width 10 with thousands and currency "$" turns "  -1234.50" into
// "-$1,234.50".
void prtFormatNumber() {
  FORM_WINDOW_T win;
  if (!formCurrentWindow(&win) || win.width <= 0) return;
  int32_t w = win.width;
  char s[WINDOW_MAX + 1];
  rightAlign(s, valReg.text ? valReg.text : "", w);
  const char D = static_cast<char>(Get_Attribute(0, 0, 0, MX_DECIMAL_SEPARATOR));
  const char T = static_cast<char>(Get_Attribute(0, 0, 0, MX_THOUSANDS_SEPARATOR));
  const int32_t flags = prtFormat.flags;
  if (flags & (PRT_THOUSANDS | PRT_CURRENCY | PRT_TRAILING_MINUS)) {
    int32_t start = 0;
    while (start < w && s[start] == ' ') ++start;
    bool negative = start < w && s[start] == '-';
    if (negative && start + 1 >= w) return;  // a sign and nothing after it stays as it is
    if (start >= w) return;
    if (negative) s[start++] = ' ';  // the sign is put back in front of what is added
    int32_t end = w;
    // Digits move one place left and the last column takes the sign or a blank, so both signs line
    // up: "   -12" becomes "   12-" and "    12" becomes "   12 ". Without a leading blank there
    // is no room to shift.
    if ((flags & PRT_TRAILING_MINUS) && start > 0) {
      std::memmove(s + start - 1, s + start, static_cast<size_t>(end - start));
      s[end - 1] = negative ? '-' : ' ';
      negative = false;
      --start;
      --end;
    }
    if (flags & PRT_THOUSANDS) {
      int32_t k = 0;
      while (start + k < end && s[start + k] != D) ++k;
      // One separator for each full group of three after the first digit: 7 digits give (7 - 1) /
      // 3 = 2, while 3 digits give 0.
      int32_t g = k > 0 ? (k - 1) / 3 : 0;
      // All separators go in or none, and one column stays reserved for a sign still to be put
      // back.
      if (g > 0 && g + (negative ? 1 : 0) <= start) {
        char grouped[WINDOW_MAX + 1];
        // The leading group has 1 to 3 digits; 1234567 has first = 1, so separators fall before
        // positions 1 and 4.
        int32_t first = k - 3 * g, at = 0;
        for (int32_t j = 0; j < k; ++j) {
          if (j >= first && j > 0 && (j - first) % 3 == 0) grouped[at++] = T;
          grouped[at++] = s[start + j];
        }
        std::memcpy(s + start - g, grouped, static_cast<size_t>(at));
        start -= g;
      }
    }
    if (flags & PRT_CURRENCY) {
      int32_t length = iniOptions.currencyLength;
      if (length > 0 && length + (negative ? 1 : 0) <= start) {
        std::memcpy(s + start - length, iniOptions.currency, static_cast<size_t>(length));
        start -= length;
      }
    }
    // There is a free column here: the old sign's place was blanked, and both additions above left
    // one over.
    if (negative) s[--start] = '-';
  }
  if (prtFormat.fill != ' ') {
    int32_t i = 0;
    while (i < w && s[i] == ' ') s[i++] = prtFormat.fill;
    // The sign moves to the first column, in front of the fill: "   -12" with "*" becomes
    // "-***12". The order of the two writes matters when the sign already stands in column 0,
    // where the second restores it.
    if (i < w && s[i] == '-') {
      s[i] = prtFormat.fill;
      s[0] = '-';
    }
  }
  if (D != '.' && !(flags & PRT_THOUSANDS))
    if (char* dot = static_cast<char*>(std::memchr(s, '.', static_cast<size_t>(w)))) *dot = D;
  valSetText(s, static_cast<uint32_t>(w));
}

void prtPutIntoWindow() {
  FORM_WINDOW_T w;
  if (!formCurrentWindow(&w)) return;
  if (w.cells) {
    int32_t n = valReg.text ? valReg.textLength : 0;
    if (n > w.width) n = w.width;
    if (n < 0) n = 0;
    std::memcpy(w.cells, valReg.text, static_cast<size_t>(n));
    std::memset(w.cells + n, ' ', static_cast<size_t>(w.width - n));
  }
  // Runs for a window without cells too.
  formShowField();
}

void prtTextIntoWindow() {
  valFetchAs(&vm.op1, TYPE_STRING);
  FORM_WINDOW_T w;
  if (errState.pending || !selectTarget(&w)) return;
  prtFitText();
  prtPutIntoWindow();
}

void prtNumberIntoWindow() {
  valFetchAs(&vm.op1, TYPE_NUMBER);
  const NUMBER_T value = valReg.number;
  FORM_WINDOW_T w;
  if (errState.pending || !selectTarget(&w)) return;
  prtSetNumberFormat();
  char text[uint32_t(WINDOW_MAX) + uint32_t(DATE_TEXT_SIZE) + uint32_t(NUM_TEXT_SIZE) + 1] = "";
  if ((prtFormat.flags & PRT_BLANK_ZERO) && numIsZero(&value)) {
    prtBlankField();
  } else if (w.kind == FORM_KIND_DATE) {
    char date[DATE_TEXT_SIZE] = "";
    // Ten columns or more take the long date form and narrower ones the short-year form; a text
    // still too long is cut at the window's width.
    if (w.width >= 10) dateToText(&value, date);
    else dateToTextShortYear(&value, date);
    int32_t n = static_cast<int32_t>(std::strlen(date));
    if (n > w.width) n = w.width;
    std::memcpy(text, date, static_cast<size_t>(n));
    std::memset(text + n, ' ', static_cast<size_t>(w.width - n));
    valSetText(text, static_cast<uint32_t>(w.width));
  } else {
    // A kind below FORM_KIND_DATE is itself the number of decimals.
    numToText(&value, text, w.width, w.kind < FORM_KIND_DATE ? w.kind : 0);
    if ((prtFormat.flags & PRT_TOTAL_MASK) == PRT_TOTAL_ADD) {
      if (uint8_t* total = totalVariable(w, NUMBER_BYTES)) {
        NUMBER_T shown, sum;
        // The total adds the number read back from its text, not the original value, so it agrees
        // with the figures as printed. This must precede prtFormatNumber, which adds separators
        // and currency.
        numFromText(text, &shown);
        // Copied bytewise, since the variable may start at any offset of the data area.
        std::memcpy(&sum, total, NUMBER_BYTES);
        numAdd(&sum, &shown, &sum);
        std::memcpy(total, &sum, NUMBER_BYTES);
      }
    }
    valSetText(text, static_cast<uint32_t>(std::strlen(text)));
    prtFormatNumber();
  }
  prtPutIntoWindow();
}

void prtRealIntoWindow() {
  valFetchAs(&vm.op1, TYPE_REAL);
  const double value = valReg.real;
  FORM_WINDOW_T w;
  if (errState.pending || !selectTarget(&w)) return;
  prtSetNumberFormat();
  if ((prtFormat.flags & PRT_BLANK_ZERO) && value == 0.0) {
    prtBlankField();
  } else {
    int32_t decimals = w.kind < FORM_KIND_DATE ? w.kind : 0;
    if (w.kind == FORM_KIND_REAL_AS_TYPED || decimals > REAL_DECIMALS_MAX) decimals = REAL_DECIMALS_MAX;
    // Formatted at full width and then fitted, so a real too wide for the
    // window is cut at its width like a number.
    char wide[REAL_TEXT_LIMIT + 1] = "", text[WINDOW_MAX + 1];
    realToText(value, wide, REAL_TEXT_LIMIT - decimals, decimals);
    // Leading blanks are dropped first; otherwise the cut in rightAlign could keep blanks and lose
    // digits.
    const char* digits = wide;
    while (*digits == ' ') ++digits;
    rightAlign(text, digits, w.width);
    if ((prtFormat.flags & PRT_TOTAL_MASK) == PRT_TOTAL_ADD) {
      if (uint8_t* total = totalVariable(w, REAL_BYTES)) {
        double sum;
        std::memcpy(&sum, total, REAL_BYTES);
        // As with numbers, the text fitted to the window is what counts, so digits cut off do not
        // enter the total.
        sum += realFromText(text);
        std::memcpy(total, &sum, REAL_BYTES);
      }
    }
    valSetText(text, static_cast<uint32_t>(w.width));
    // A real shown as typed gets no separators, currency or fill.
    if (w.kind != FORM_KIND_REAL_AS_TYPED) prtFormatNumber();
  }
  prtPutIntoWindow();
}
