// "vscreen": a physical console holding a character/attribute grid, so that
// what the consoles and text windows send can be read back. It logs every
// entry called.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "coninternal.h"
#include "console.h"

namespace {
// Emulates a console device in memory: what is written lands in the static grid vs, and the
// vscreen functions read it back. termRegisterVscreen fills a device record with the functions
// here. Plain writes go through put, while the numbered console entries reach vsConsole through
// one template instance per entry number. Keys are not made here but come from termTakeQueuedKey.
// The grid holds zero bytes, not spaces, until blank has run, which happens at the first open or
// in vscreenReset.
enum : int32_t { VS_MAX = 255, VS_ROWS = 25, VS_COLUMNS = 80 };
struct VSCREEN_T {
  // The size in use, at most VS_MAX each way. The arrays below have a fixed size, so a resize
  // moves no cells and content outside the new size is kept.
  int32_t rows = VS_ROWS, columns = VS_COLUMNS;
  uint8_t chars[VS_MAX][VS_MAX];
  uint8_t attrs[VS_MAX][VS_MAX];
  // The cursor may lie outside the grid, because CON_GOTO stores it unchecked; put tests it before
  // each store.
  int32_t row, column;
  int32_t text = 7, fill = 7;
  int32_t mode = 1;
  bool blanked;
  std::vector<VSCREEN_CALL_T> log;
  char rowText[VS_MAX + 1];
  std::string transcript;
};
VSCREEN_T vs;

void blank() {
  std::memset(vs.chars, ' ', sizeof vs.chars);
  std::memset(vs.attrs, 7, sizeof vs.attrs);
  vs.blanked = true;
}

// Keeps at most the first 95 bytes of text. The rest of c.text is zero from the initialiser, so a
// shorter text ends in a zero byte.
void note(int entry, intptr_t a1 = 0, intptr_t a2 = 0, const char* text = nullptr, int32_t n = 0) {
  VSCREEN_CALL_T c{entry, a1, a2, {}};
  if (text) std::memcpy(c.text, text, static_cast<size_t>(n < 95 ? n : 95));
  vs.log.push_back(c);
}

bool inside(int32_t r, int32_t c) { return r >= 0 && c >= 0 && r < vs.rows && c < vs.columns; }

// A character outside the grid is dropped, yet the column still advances and nothing wraps. In 80
// columns, 85 characters from column 0 fill the row and leave the column at 85.
void put(uint8_t ch) {
  if (inside(vs.row, vs.column)) {
    vs.chars[vs.row][vs.column] = ch;
    vs.attrs[vs.row][vs.column] = static_cast<uint8_t>(vs.text);
  }
  ++vs.column;
}

// Only the first row starts at c; the loop step sets c to 0 for the rows below it.
void clearFrom(int32_t r, int32_t c) {
  for (; r < vs.rows; ++r, c = 0)
    for (int32_t k = c < 0 ? 0 : c; k < vs.columns; ++k) {
      vs.chars[r][k] = ' ';
      vs.attrs[r][k] = static_cast<uint8_t>(vs.fill);
    }
}

int vsOpen(sfcbtype*, const char*) {
  // A later open finds blanked set and keeps the screen content.
  if (!vs.blanked) blank();
  conCreateInfo();
  note(CON_OPEN);
  return 0;
}
void vsClose(sfcbtype*) { note(CON_CLOSE); }
int vsOption(sfcbtype*, const char*) { return 0; }
int vsReadKey(sfcbtype*) {
  note(CON_READ_KEY);
  return termTakeQueuedKey();
}
int vsPollKey(sfcbtype*) {
  note(CON_POLL_KEY);
  return termTakeQueuedKey();
}
void vsChar(sfcbtype*, int c) {
  note(CON_WRITE_CHAR, c);
  vs.transcript += static_cast<char>(c);
  if (c == 10) {
    vs.column = 0;
    // On the last row a line feed only returns to column 0; scrolling is left to CON_SCROLL_UP.
    if (vs.row < vs.rows - 1) ++vs.row;
  } else if (c == 13) {
    vs.column = 0;
  } else if (c != 7) {
    put(static_cast<uint8_t>(c));
  }
}
// Unlike vsChar, this stores control characters such as 10 and 13 as cells and does not move the
// row.
void vsBlock(sfcbtype*, const char* text, int32_t n) {
  note(CON_WRITE_BLOCK, 0, n, text, n);
  vs.transcript.append(text, static_cast<size_t>(n < 0 ? 0 : n));
  for (int32_t i = 0; i < n; ++i) put(static_cast<uint8_t>(text[i]));
}

int vsConsole(int entry, intptr_t a1, intptr_t a2) {
  note(entry, a1, a2);
  // Narrowed for the entries that take numbers. CON_GET_CURSOR uses the full a1 and a2 instead,
  // since they carry pointers there.
  int32_t r = static_cast<int32_t>(a1), c = static_cast<int32_t>(a2);
  switch (entry) {
    case CON_CLEAR: clearFrom(0, 0); vs.row = vs.column = 0; return 0;
    case CON_CLEAR_TO_END: if (inside(r, c)) clearFrom(r, c); return 0;
    case CON_GOTO: vs.row = r; vs.column = c; return 0;
    case CON_ROWS: return vs.rows;
    case CON_COLUMNS: return vs.columns;
    case CON_SET_SIZE:
      // A size outside 1 to 255 is ignored, and the answer is 0 either way.
      if (r > 0 && c > 0 && r <= VS_MAX && c <= VS_MAX) {
        vs.rows = r;
        vs.columns = c;
        if (pCwin32Info) {
          pCwin32Info->rows = static_cast<uint16_t>(r);
          pCwin32Info->columns = static_cast<uint16_t>(c);
        }
      }
      return 0;
    case CON_TEXT_ATTR: vs.text = termResolveColor(r); return 0;
    case CON_FILL_ATTR: vs.fill = termResolveColor(r); return 0;
    case CON_SCROLL_UP: {
      int32_t top = conPairHigh(a1), left = conPairLow(a1), rows = conPairHigh(a2), columns = conPairLow(a2);
      // Rows are copied from the top down, so each is read before it is overwritten. With top 2
      // and 3 rows, row 3 goes to 2, row 4 to 3, and row 4 is then blanked.
      for (int32_t y = top; y < top + rows - 1; ++y)
        for (int32_t x = left; x < left + columns; ++x)
          if (inside(y + 1, x) && inside(y, x)) {
            vs.chars[y][x] = vs.chars[y + 1][x];
            vs.attrs[y][x] = vs.attrs[y + 1][x];
          }
      for (int32_t x = left; x < left + columns; ++x)
        if (inside(top + rows - 1, x)) {
          vs.chars[top + rows - 1][x] = ' ';
          vs.attrs[top + rows - 1][x] = static_cast<uint8_t>(vs.fill);
        }
      return 0;
    }
    case CON_GET_CURSOR:
      if (a1) *reinterpret_cast<int32_t*>(a1) = vs.row;
      if (a2) *reinterpret_cast<int32_t*>(a2) = vs.column;
      return 0;
    case CON_GET_MODE: return vs.mode;
    case CON_SET_MODE: vs.mode = r; return 0;
    case CON_CHAR_AT: return inside(r, c) ? vs.chars[r][c] : 0;
    case CON_ATTR_AT: return inside(r, c) ? vs.attrs[r][c] : 0;
    default: return 0;
  }
}

template <int E>
int vsEntry(sfcbtype*, intptr_t a1, intptr_t a2) { return vsConsole(E, a1, a2); }

// Slot E serves entry E + 16. The number is a template argument because a plain function pointer
// cannot carry it.
template <int... E>
void setAll(SEQ_DEVICE_T* d, std::integer_sequence<int, E...>) { ((d->console[E] = vsEntry<E + 16>), ...); }
}  // namespace

void termRegisterVscreen() {
  SEQ_DEVICE_T* d = seqNewDevice("VSCREEN");
  conFillNotImplemented(d);
  d->open = vsOpen;
  d->close = vsClose;
  d->option = vsOption;
  d->readChar = vsReadKey;
  d->keyTest = vsPollKey;
  d->writeChar = vsChar;
  d->writeBlock = vsBlock;
  setAll(d, std::make_integer_sequence<int, SEQ_CONSOLE_SLOTS>{});
  // Must follow setAll, which fills these two slots as well.
  d->console[30 - 16] = d->console[31 - 16] = nullptr;
  if (pCwin32Info) {
    pCwin32Info->rows = static_cast<uint16_t>(vs.rows);
    pCwin32Info->columns = static_cast<uint16_t>(vs.columns);
  }
}

int32_t vscreenCallCount() { return static_cast<int32_t>(vs.log.size()); }
// The pointer goes into a vector, so it holds only until the next entry is logged or the log is
// cleared.
const VSCREEN_CALL_T* vscreenCall(int32_t i) {
  return i >= 0 && i < vscreenCallCount() ? &vs.log[static_cast<size_t>(i)] : nullptr;
}
void vscreenClearLog() { vs.log.clear(); }
// The text sits in one shared buffer that the next call overwrites. A row outside the grid gives
// an empty string.
const char* vscreenRowText(int32_t row) {
  int32_t n = 0;
  if (row >= 0 && row < vs.rows)
    for (; n < vs.columns; ++n) vs.rowText[n] = static_cast<char>(vs.chars[row][n]);
  vs.rowText[n] = 0;
  return vs.rowText;
}
uint8_t vscreenAttr(int32_t row, int32_t column) { return inside(row, column) ? vs.attrs[row][column] : 0; }
void vscreenReset() {
  vs.rows = VS_ROWS;
  vs.columns = VS_COLUMNS;
  vs.row = vs.column = 0;
  vs.text = vs.fill = 7;
  vs.log.clear();
  vs.transcript.clear();
  blank();
}

const char* vscreenTranscript() { return vs.transcript.c_str(); }

void termUseVscreen() {
  termRegisterVscreen();
  termInitConsoles("dummy:", "vscreen:");
  // Comes last so that entries logged and text written during set-up do not show in the log or
  // transcript.
  vscreenReset();
}
