// The edit control, single- and multi-line over one text store: the text
// (line ends CR LF), the selection (an anchor and the caret end), one level
// of undo, the limit, and the layout of its lines in the formatting
// rectangle. Changes notify the parent: EN_UPDATE before the new text is
// shown, EN_CHANGE after; EN_MAXTEXT when input would pass the limit.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/user/controls/ctlpriv.h"

namespace {
// Keeps one state per edit window, found by handle, and ctlEditProc looks it up before it answers
// a message. Positions are byte offsets into one text string, and the line table derived from it
// lets painting, hit testing and the caret turn offsets into pixels and back. Typing, pasting and
// deleting meet in `replace`, which trims the input, stores it and passes to `changed` for layout,
// scrolling, notification and repaint. The line table must be laid out again after a change of
// text, font, style or formatting rectangle, before anything maps a position.
constexpr UINT LIMIT_DEFAULT = 30000;       // what a new edit takes
constexpr UINT LIMIT_LARGEST = 0x7FFFFFFE;  // what 0 or a negative limit means
constexpr int TAB_DEFAULT_DU = 32;          // dialog units between default tab stops

// A line as offsets into the text. After a CR LF the next start is start + len + 2; after a soft
// break it is start + len. "ab\r\ncd" gives {0, 2} and {4, 2}.
struct LINE_T {
  int start, len;   // len leaves out the line end
};

struct EDIT_T {
  std::string text;
  // Byte offsets from 0 to the text's size. Either may be the lower one, since a selection can be
  // dragged backwards, so users take min and max; equal values mean no selection.
  int anchor = 0, caret = 0;
  std::string undoText;
  int undoAnchor = 0, undoCaret = 0;
  // `typing` is set while typed characters follow one another without a caret move or another kind
  // of edit; such a run shares one undo snapshot.
  bool canUndo = false, typing = false;
  bool modified = false;
  UINT limit = LIMIT_DEFAULT;
  HFONT font = 0;
  int marginL = 1, marginR = 1;
  // Read only while `fmtSet` holds; otherwise the rectangle comes from the client area and the
  // margins.
  RECT fmt{};
  bool fmtSet = false;
  // `firstLine` is an index into `lines`, `xOff` a distance in pixels. Centred and right-aligned
  // text ignores `xOff`.
  int firstLine = 0, xOff = 0;
  std::vector<int> tabs;   // dialog units
  char password = 0;
  bool focused = false, mouseDown = false;
  // Derived by `layout`, which leaves at least one entry even for empty text; code that indexes it
  // relies on that.
  std::vector<LINE_T> lines;
};
// Guards the map alone. The fields of an EDIT_T are read and written without it.
std::mutex lock;
std::map<HWND, std::shared_ptr<EDIT_T>> edits;

// Makes the state at the first request for a window. The caller gets shared ownership, so an erase
// from the map while a message is still being handled does not free the state under it.
std::shared_ptr<EDIT_T> get(HWND h) {
  std::lock_guard<std::mutex> g(lock);
  auto& e = edits[h];
  if (!e) e = std::make_shared<EDIT_T>();
  return e;
}

DWORD styleOf(HWND h) { return DWORD(GetWindowLongA(h, GWL_STYLE)); }
bool multi(HWND h) { return (styleOf(h) & ES_MULTILINE) != 0; }

// A DC of the control with its font chosen, for measuring.
struct MEASURE_T {
  HWND h;
  HDC dc;
  HGDIOBJ old;
  // Members are initialised in the order they are declared, so `dc` has to stay ahead of `old`,
  // whose initialiser selects the font into it.
  MEASURE_T(HWND hw, const EDIT_T& e) : h(hw), dc(GetDC(hw)), old(SelectObject(dc, ctlFont(e.font))) {}
  ~MEASURE_T() {
    // The earlier font goes back before the DC is released, so the control's font is not left
    // selected in it.
    SelectObject(dc, old);
    ReleaseDC(h, dc);
  }
  int lineHeight() {
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // The fallback keeps the height above zero, which `visibleLines` and `charAt` need because
    // they divide by it.
    return tm.tmHeight > 0 ? tm.tmHeight : 16;
  }
};

// The text as shown: the password character in place of every byte.
std::string shown(const EDIT_T& e, int start, int len) {
  // One mask character per byte keeps offsets valid for masked text. Tabs are masked too, so they
  // are measured as ordinary characters.
  if (e.password) return std::string(size_t(len), e.password);
  return e.text.substr(size_t(start), size_t(len));
}

// The next tab stop after x (pixels from the line's start).
int nextTab(const EDIT_T& e, int x, int baseX) {
  // Four dialog units make one average character width: 32 units at a width of 8 are 64 pixels.
  // The minimum of 1 keeps the step usable as a divisor.
  auto px = [&](int du) { return std::max(1, du * baseX / 4); };
  int last = 0;
  for (int du : e.tabs) {
    int p = px(du);
    if (p > x) return p;
    last = p;
  }
  // Past the listed stops the spacing repeats: a single stop repeats itself, none gives the
  // default, and several repeat the distance between the last two.
  int step = px(e.tabs.size() == 1 ? e.tabs[0] : e.tabs.empty() ? TAB_DEFAULT_DU : 0);
  if (e.tabs.size() > 1) step = std::max(1, px(e.tabs.back()) - px(e.tabs[e.tabs.size() - 2]));
  int from = e.tabs.size() > 1 ? last : 0;
  // The result lies strictly after x. With a step of 64 from 0, x = 64 gives 128. Stops at 32 and
  // 80 pixels repeat every 48 from 80, so x = 100 gives 80 + (20 / 48 + 1) * 48 = 128.
  return from + ((x - from) / step + 1) * step;
}

// The width of `s` set from pixel 0 of a line, tabs expanded.
int widthOf(MEASURE_T& m, const EDIT_T& e, const std::string& s, int baseX) {
  int x = 0;
  size_t run = 0;
  // Runs one past the end so that the last run is measured as well; a tab, or the end, closes a
  // run.
  for (size_t i = 0; i <= s.size(); i++) {
    if (i < s.size() && s[i] != '\t') continue;
    if (i > run) {
      SIZE sz{};
      GetTextExtentPoint32A(m.dc, s.data() + run, int(i - run), &sz);
      x += sz.cx;
    }
    if (i < s.size()) x = nextTab(e, x, baseX);
    run = i + 1;
  }
  return x;
}

int baseX(const EDIT_T& e) { return ctlBaseUnits(e.font).cx; }

RECT formatRect(HWND h, const EDIT_T& e) {
  if (e.fmtSet) return e.fmt;
  RECT r;
  GetClientRect(h, &r);
  r.left += e.marginL;
  r.right -= e.marginR;
  // Margins wider than the client area would give a negative width; this makes it zero, at which
  // `layout` does not wrap.
  if (r.right < r.left) r.right = r.left;
  return r;
}

// Lays the text out in lines: at each CR LF, and in a multi-line edit
// without ES_AUTOHSCROLL also where a word would pass the right edge.
void layout(HWND h, EDIT_T& e) {
  e.lines.clear();
  const int n = int(e.text.size());
  if (!multi(h)) {
    // A single-line edit is one line over the whole text, including line ends it was given.
    e.lines.push_back(LINE_T{0, n});
    return;
  }
  bool wrap = !(styleOf(h) & ES_AUTOHSCROLL) && !(styleOf(h) & WS_HSCROLL);
  RECT fr = formatRect(h, e);
  int width = fr.right - fr.left;
  // Held by pointer so that a DC is taken only when wrapping needs measuring.
  std::unique_ptr<MEASURE_T> m;
  int bx = wrap ? baseX(e) : 0;
  if (wrap) m = std::make_unique<MEASURE_T>(h, e);
  int p = 0;
  while (true) {
    size_t nl = e.text.find("\r\n", size_t(p));
    int end = nl == std::string::npos ? n : int(nl);
    int s = p;
    // Measures the whole remainder each time and splits while it is too wide. The split takes at
    // least one character, so the loop advances even when a single character is wider than the
    // edit.
    while (wrap && width > 0 && s < end && widthOf(*m, e, shown(e, s, end - s), bx) > width) {
      // The longest part that fits, broken after a space when there is one.
      int fit = s + 1;
      while (fit < end && widthOf(*m, e, shown(e, s, fit + 1 - s), bx) <= width) fit++;
      // Without a space in the part that fits, the word itself is split here. With "hello world"
      // and room for 8 characters, `fit` is 8, the space at offset 5 gives `brk` 6, and the lines
      // become "hello " and "world"; the space stays on the upper line.
      int brk = fit;
      for (int k = fit; k > s; k--)
        if (e.text[size_t(k - 1)] == ' ') {
          brk = k;
          break;
        }
      e.lines.push_back(LINE_T{s, brk - s});
      s = brk;
    }
    // Also adds empty lines, so empty text has one line and text ending in CR LF has an empty last
    // one.
    e.lines.push_back(LINE_T{s, end - s});
    if (nl == std::string::npos) break;
    p = end + 2;
  }
}

// The last line that starts at or before `pos`. An offset exactly at a soft break therefore
// belongs to the lower line, and one inside a CR LF to the line before it.
int lineOf(const EDIT_T& e, int pos) {
  int l = 0;
  for (int i = 0; i < int(e.lines.size()); i++)
    if (e.lines[size_t(i)].start <= pos) l = i;
  return l;
}

int lineHeightOf(HWND h, const EDIT_T& e) {
  MEASURE_T m(h, e);
  return m.lineHeight();
}

int visibleLines(HWND h, const EDIT_T& e) {
  RECT r = formatRect(h, e);
  // Counts whole lines only, and at least one, so that paging and scrolling to the caret still
  // move in a very low edit.
  return std::max(1, int((r.bottom - r.top) / lineHeightOf(h, e)));
}

// Where a line starts in pixels, by the alignment; scrolled by xOff.
int lineX(HWND h, const EDIT_T& e, MEASURE_T& m, int line, const RECT& fr) {
  DWORD align = styleOf(h) & (ES_CENTER | ES_RIGHT);
  // Left-aligned text alone is shifted by `xOff`; `scrollToCaret` changes it under the same
  // condition.
  if (!align) return fr.left - e.xOff;
  const LINE_T& L = e.lines[size_t(line)];
  int w = widthOf(m, e, shown(e, L.start, L.len), baseX(e));
  int room = fr.right - fr.left - w;
  return fr.left + (align & ES_CENTER ? room / 2 : room);
}

POINT posOf(HWND h, const EDIT_T& e, int pos) {
  MEASURE_T m(h, e);
  RECT fr = formatRect(h, e);
  int line = lineOf(e, pos);
  const LINE_T& L = e.lines[size_t(line)];
  // An offset inside a line end lies past `len`; the clamp puts it at the end of the visible text.
  // The resulting point can still be outside the formatting rectangle when the line is scrolled
  // away.
  int col = std::clamp(pos - L.start, 0, L.len);
  int x = lineX(h, e, m, line, fr) + widthOf(m, e, shown(e, L.start, col), baseX(e));
  return POINT{x, fr.top + (line - e.firstLine) * m.lineHeight()};
}

// The character nearest a point, and its line.
int charAt(HWND h, const EDIT_T& e, int x, int y, int* lineOut) {
  MEASURE_T m(h, e);
  RECT fr = formatRect(h, e);
  int lh = m.lineHeight();
  int rel = y - fr.top;
  // Division truncates towards zero, so points above the rectangle need their own rounding down.
  // With a height of 16, rel = -1 and -16 give one line up and -17 gives two, which lets a drag
  // above the text reach earlier lines.
  int line = e.firstLine + (rel < 0 ? -1 + (rel + 1) / lh : rel / lh);
  line = std::clamp(line, 0, int(e.lines.size()) - 1);
  const LINE_T& L = e.lines[size_t(line)];
  int lx = lineX(h, e, m, line, fr), bx = baseX(e);
  int best = 0, prev = 0;
  for (int c = 1; c <= L.len; c++) {
    int w = widthOf(m, e, shown(e, L.start, c), bx);
    // The border between two offsets is the middle of the character. With characters 10 pixels
    // wide, 14 pixels from the line's start gives offset 1 and 16 gives offset 2.
    if (x - lx < (prev + w) / 2) break;
    best = c;
    prev = w;
  }
  if (lineOut) *lineOut = line;
  return L.start + best;
}

void placeCaret(HWND h, const EDIT_T& e) {
  // The system caret is shared with other windows, so it is moved only while this edit has the
  // focus.
  if (!e.focused) return;
  POINT p = posOf(h, e, e.caret);
  SetCaretPos(p.x, p.y);
}

void updateBars(HWND h, EDIT_T& e) {
  DWORD style = styleOf(h);
  if (style & WS_VSCROLL) {
    // The maximum is inclusive and the page is the number of visible lines. SIF_DISABLENOSCROLL
    // keeps the bar in place, disabled, when there is nothing to scroll.
    SCROLLINFO si{sizeof si, SIF_ALL | SIF_DISABLENOSCROLL, 0, int(e.lines.size()) - 1, UINT(visibleLines(h, e)),
                  e.firstLine, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
  }
  if (style & WS_HSCROLL) {
    RECT fr = formatRect(h, e);
    int width = fr.right - fr.left, widest = 0;
    MEASURE_T m(h, e);
    for (const LINE_T& L : e.lines) widest = std::max(widest, widthOf(m, e, shown(e, L.start, L.len), baseX(e)));
    // The range is at least one page long. A widest line of 300 in a width of 200 gives 0 to 299
    // with a page of 200, so the thumb ends at 100.
    SCROLLINFO si{sizeof si, SIF_ALL | SIF_DISABLENOSCROLL, 0, std::max(widest, width) - 1, UINT(width), e.xOff, 0};
    SetScrollInfo(h, SB_HORZ, &si, TRUE);
  }
}

// UpdateWindow paints at once, so text, lines, selection and scroll position must be final before
// this is called.
void redraw(HWND h, EDIT_T& e) {
  updateBars(h, e);
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  placeCaret(h, e);
}

// Scrolls so that the caret is in sight; true when it scrolled.
bool scrollToCaret(HWND h, EDIT_T& e) {
  // Changes only the scroll fields and leaves drawing to the caller. `lines` must already match
  // the text.
  int first = e.firstLine, xOff = e.xOff;
  DWORD style = styleOf(h);
  if (multi(h)) {
    int line = lineOf(e, e.caret), vis = visibleLines(h, e);
    if (line < e.firstLine) e.firstLine = line;
    if (line >= e.firstLine + vis) e.firstLine = line - vis + 1;
  }
  if ((style & ES_AUTOHSCROLL) && !(style & (ES_CENTER | ES_RIGHT))) {
    RECT fr = formatRect(h, e);
    int width = fr.right - fr.left;
    const LINE_T& L = e.lines[size_t(lineOf(e, e.caret))];
    MEASURE_T m(h, e);
    int x = widthOf(m, e, shown(e, L.start, e.caret - L.start), baseX(e));
    // Jumps by part of the width instead of just reaching the caret, so that typing does not
    // scroll at every character. With a width of 200 and the caret at 250, `xOff` goes from 0 to
    // 100 and the caret shows at 150.
    if (x < e.xOff) e.xOff = std::max(0, x - width / 4);
    if (x > e.xOff + width) e.xOff = x - width * 3 / 4;
  }
  return first != e.firstLine || xOff != e.xOff;
}

// Takes a snapshot of the whole text, replacing the previous one; call it before the text or the
// selection is altered.
void remember(EDIT_T& e) {
  e.undoText = e.text;
  e.undoAnchor = e.anchor;
  e.undoCaret = e.caret;
  e.canUndo = true;
}

// The layout comes first because the clamp and the scrolling read the new lines, of which there
// may be fewer. Both notifications are sent, not posted, so the parent can query or change the
// edit before this returns.
void changed(HWND h, EDIT_T& e) {
  layout(h, e);
  e.firstLine = std::clamp(e.firstLine, 0, int(e.lines.size()) - 1);
  scrollToCaret(h, e);
  ctlNotify(h, EN_UPDATE);
  redraw(h, e);
  ctlNotify(h, EN_CHANGE);
}

// Puts `ins` in place of the selection, within the limit; false when nothing
// changed.
bool replace(HWND h, EDIT_T& e, std::string ins, bool undoable, bool typed) {
  DWORD style = styleOf(h);
  if (!multi(h)) {
    size_t cut = ins.find_first_of("\r\n");
    if (cut != std::string::npos) ins.resize(cut);   // one line only
  }
  // Case is mapped before the fitting tests below, since upper and lower case letters differ in
  // width.
  if (style & ES_UPPERCASE) std::transform(ins.begin(), ins.end(), ins.begin(), ctlUpper1252);
  else if (style & ES_LOWERCASE) std::transform(ins.begin(), ins.end(), ins.begin(), ctlLower1252);
  int lo = std::min(e.anchor, e.caret), hi = std::max(e.anchor, e.caret);
  // What stays once the selection is gone; the selected bytes make room for the new ones.
  size_t kept = e.text.size() - size_t(hi - lo);
  bool full = false;
  if (kept + ins.size() > e.limit) {
    size_t room = e.limit > kept ? e.limit - kept : 0;
    // With a limit of 10, 8 bytes kept and "a\r\nb" to insert, the room of 2 would end after the
    // CR, so only "a" goes in.
    if (room && room < ins.size() && ins[room - 1] == '\r' && ins[room] == '\n') room--;   // not half a line end
    ins.resize(room);
    full = true;
  }
  // The longest start of `ins` that `fits` the text with it in place, found
  // by halving; never half a line end.
  auto longestFitting = [&](auto fits) {
    auto with = [&](size_t k) {
      std::string t = e.text;
      t.replace(size_t(lo), size_t(hi - lo), ins, 0, k);
      return t;
    };
    if (fits(with(ins.size()))) return;
    // `good` is taken to fit and `bad` is known not to. When 5 of 8 characters fit, the tries are
    // 4 (fits), 6 (does not) and 5 (fits), and the loop ends with 5.
    size_t good = 0, bad = ins.size();
    while (bad - good > 1) {
      size_t mid = (good + bad) / 2;
      (fits(with(mid)) ? good : bad) = mid;
    }
    if (good && good < ins.size() && ins[good - 1] == '\r' && ins[good] == '\n') good--;
    ins.resize(good);
    full = true;
  };
  // A single-line edit that does not scroll takes only what fits its width.
  if (!multi(h) && !(style & ES_AUTOHSCROLL) && !ins.empty()) {
    RECT fr = formatRect(h, e);
    MEASURE_T m(h, e);
    int bx = baseX(e);
    longestFitting([&](const std::string& t) {
      // Measures the whole resulting text, not just the inserted part, because that is what has to
      // fit the width.
      return widthOf(m, e, e.password ? std::string(t.size(), e.password) : t, bx) <= fr.right - fr.left;
    });
  }
  // A multi-line edit that does not scroll down (no ES_AUTOVSCROLL, no bar)
  // takes only the lines that fit its height.
  if (multi(h) && !(style & (DWORD(ES_AUTOVSCROLL) | DWORD(WS_VSCROLL))) && !ins.empty()) {
    int visible = visibleLines(h, e);
    longestFitting([&](const std::string& t) {
      // A scratch state, so that trials leave the real line table alone. It needs every field that
      // `layout` reads: when `layout` comes to depend on another one, copy it here too.
      EDIT_T laid;
      laid.text = t;
      laid.font = e.font;
      laid.marginL = e.marginL;
      laid.marginR = e.marginR;
      laid.fmt = e.fmt;
      laid.fmtSet = e.fmtSet;
      laid.tabs = e.tabs;
      laid.password = e.password;
      layout(h, laid);
      return int(laid.lines.size()) <= visible;
    });
  }
  // Sent before the text changes; the part that fits still goes in afterwards.
  if (full) ctlNotify(h, EN_MAXTEXT);
  // Empty input still deletes a selection; only without one is there nothing to do.
  if (ins.empty() && lo == hi) return false;
  // The first character of a typed run takes the snapshot and later ones keep it, so one undo
  // removes the run. An edit that is not undoable drops the old snapshot, which would no longer
  // match the text.
  if (!typed || !e.typing) {
    if (undoable) remember(e);
    else e.canUndo = false;
  }
  e.typing = typed;
  e.text.replace(size_t(lo), size_t(hi - lo), ins);
  e.anchor = e.caret = lo + int(ins.size());
  e.modified = true;
  changed(h, e);
  return true;
}

// Ends the typed run, so the next character starts a new undo step. It does not scroll the caret
// into view; EM_SCROLLCARET does that.
void select(HWND h, EDIT_T& e, int anchor, int caret) {
  int n = int(e.text.size());
  e.anchor = std::clamp(anchor, 0, n);
  e.caret = std::clamp(caret, 0, n);
  e.typing = false;
  redraw(h, e);
}

void moveTo(HWND h, EDIT_T& e, int pos, bool extend) {
  pos = std::clamp(pos, 0, int(e.text.size()));
  e.caret = pos;
  // When extending, the anchor stays and the selection spans from it to the new caret.
  if (!extend) e.anchor = pos;
  e.typing = false;
  if (scrollToCaret(h, e)) {}
  redraw(h, e);
}

bool isCrlf(const EDIT_T& e, int at) {
  // The bounds are tested here so that callers may pass offsets outside the text, as `prevChar`
  // does with p - 2 at the start.
  return at >= 0 && size_t(at) + 1 < e.text.size() && e.text[size_t(at)] == '\r' && e.text[size_t(at) + 1] == '\n';
}
int prevChar(const EDIT_T& e, int p) { return p <= 0 ? 0 : isCrlf(e, p - 2) ? p - 2 : p - 1; }
int nextChar(const EDIT_T& e, int p) {
  int n = int(e.text.size());
  return p >= n ? n : isCrlf(e, p) ? p + 2 : p + 1;
}
// Only blanks, tabs and line ends separate words; punctuation counts as part of a word.
bool wordChar(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }
// Skips separators first, then the word, and so stops at a word's start: from the end of "one two"
// it returns 4.
int prevWord(const EDIT_T& e, int p) {
  while (p > 0 && !wordChar(e.text[size_t(p - 1)])) p--;
  while (p > 0 && wordChar(e.text[size_t(p - 1)])) p--;
  return p;
}
// Skips the rest of the word and then the separators, so it stops where the next word starts: from
// 0 in "one two" it returns 4.
int nextWord(const EDIT_T& e, int p) {
  int n = int(e.text.size());
  while (p < n && wordChar(e.text[size_t(p)])) p++;
  while (p < n && !wordChar(e.text[size_t(p)])) p++;
  return p;
}

bool readOnly(HWND h) { return (styleOf(h) & ES_READONLY) != 0; }

void copy(const EDIT_T& e) {
  int lo = std::min(e.anchor, e.caret), hi = std::max(e.anchor, e.caret);
  if (lo == hi || e.password) return;   // a password is never copied out
  platClipboardSetText(e.text.data() + lo, size_t(hi - lo));
}

void clearSel(HWND h, EDIT_T& e) {
  if (!readOnly(h)) replace(h, e, "", true, false);
}

// Copies the selection out and takes it away; a password edit, whose text is
// never copied out, keeps it.
void cut(HWND h, EDIT_T& e) {
  if (readOnly(h) || e.password) return;
  copy(e);
  clearSel(h, e);
}

void paste(HWND h, EDIT_T& e) {
  if (readOnly(h)) return;
  // Not typed, so a paste is an undo step of its own. `replace` cuts it at the first line end in a
  // single-line edit.
  replace(h, e, platClipboardGetText(), true, false);
}

bool undo(HWND h, EDIT_T& e) {
  if (!e.canUndo || readOnly(h)) return false;
  // Swapping keeps the undone state as the new snapshot, so a second undo brings the change back.
  std::swap(e.text, e.undoText);
  std::swap(e.anchor, e.undoAnchor);
  std::swap(e.caret, e.undoCaret);
  e.typing = false;
  e.modified = true;
  changed(h, e);
  return true;
}

// Scrolls by lines and pixels; the lines scrolled.
int scrollBy(HWND h, EDIT_T& e, int64_t lines, int64_t pixels) {
  int first = e.firstLine;
  // Computed in 64 bits because the distance comes from messages and could overflow an int. The
  // last line may be scrolled up to the top.
  e.firstLine = int(std::clamp<int64_t>(e.firstLine + lines, 0, std::max(0, int(e.lines.size()) - 1)));
  e.xOff = int(std::clamp<int64_t>(e.xOff + pixels, 0, 0x7FFFFFFF));
  redraw(h, e);
  return e.firstLine - first;
}

void keyDown(HWND h, EDIT_T& e, WPARAM vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  int line = lineOf(e, e.caret);
  // Refers into `lines`, so it holds only until the next layout; the cases below read it before
  // they change anything.
  const LINE_T& L = e.lines[size_t(line)];
  auto vertical = [&](int to) {
    to = std::clamp(to, 0, int(e.lines.size()) - 1);
    POINT p = posOf(h, e, e.caret);
    int lh = lineHeightOf(h, e);
    RECT fr = formatRect(h, e);
    (void)fr;
    int vis = visibleLines(h, e);
    // The view is scrolled first so that the target line has a row in it; `charAt` then finds the
    // character on that row nearest the caret's present x. That x is taken anew at each move, so
    // passing through a short line loses the former column.
    if (to < e.firstLine) e.firstLine = to;
    if (to >= e.firstLine + vis) e.firstLine = to - vis + 1;
    int y = formatRect(h, e).top + (to - e.firstLine) * lh;
    moveTo(h, e, charAt(h, e, p.x, y, nullptr), shift);
  };
  switch (vk) {
    case VK_LEFT: moveTo(h, e, ctrl ? prevWord(e, e.caret) : prevChar(e, e.caret), shift); break;
    case VK_RIGHT: moveTo(h, e, ctrl ? nextWord(e, e.caret) : nextChar(e, e.caret), shift); break;
    case VK_HOME: moveTo(h, e, ctrl ? 0 : L.start, shift); break;
    case VK_END: moveTo(h, e, ctrl ? int(e.text.size()) : L.start + L.len, shift); break;
    case VK_UP: if (multi(h)) vertical(line - 1); break;
    case VK_DOWN: if (multi(h)) vertical(line + 1); break;
    case VK_PRIOR: if (multi(h)) vertical(line - visibleLines(h, e)); break;
    case VK_NEXT: if (multi(h)) vertical(line + visibleLines(h, e)); break;
    case VK_DELETE:
      if (readOnly(h)) break;
      if (shift) {   // Shift+Delete cuts
        cut(h, e);
      } else if (e.anchor != e.caret) {
        clearSel(h, e);
      } else if (e.caret < int(e.text.size())) {
        // Selects the next character and deletes it as a selection; `nextChar` makes a CR LF go as
        // a whole.
        e.anchor = nextChar(e, e.caret);
        clearSel(h, e);
      }
      break;
    case VK_INSERT:
      if (ctrl) copy(e);
      else if (shift) paste(h, e);
      break;
  }
}

void charIn(HWND h, EDIT_T& e, WPARAM wp) {
  char c = char(wp & 0xFF);
  unsigned char u = static_cast<unsigned char>(c);
  // Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Z arrive as these control characters. They come ahead of the
  // read-only test so that copying still works there; the other three test it themselves.
  switch (u) {
    case 3: copy(e); return;
    case 0x16: paste(h, e); return;
    case 0x18: cut(h, e); return;
    case 0x1A: undo(h, e); return;
  }
  if (readOnly(h)) {
    if (u >= 0x20 || u == 8) MessageBeep(0);
    return;
  }
  if (u == 8) {   // Backspace
    if (e.anchor == e.caret) {
      if (e.caret == 0) return;
      e.anchor = prevChar(e, e.caret);
    }
    // Passed as not typed, so a Backspace ends the typed run and takes its own undo snapshot.
    replace(h, e, "", true, false);
    return;
  }
  std::string ins;
  // Either character becomes the CR LF pair by which `layout` finds line ends.
  if (u == '\r' || u == '\n') {
    if (!multi(h)) return;
    ins = "\r\n";
  } else if (u == '\t') {
    if (!multi(h)) return;
    ins = "\t";
  } else if (u < 0x20) {
    return;
  } else {
    if ((styleOf(h) & ES_NUMBER) && !(u >= '0' && u <= '9')) {
      MessageBeep(0);   // a number edit takes digits only
      return;
    }
    ins = std::string(1, c);
  }
  replace(h, e, ins, true, true);
}

void paint(HWND h, EDIT_T& e) {
  // Drawing over a visible caret would leave traces of it. Hiding is counted, so the ShowCaret at
  // the end must match it under the same condition.
  if (e.focused) HideCaret(h);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (dc) {
    bool enabled = IsWindowEnabled(h) != 0;
    // Asked for before the colours are read below, because the parent sets text and background
    // colour on `dc` while answering.
    HBRUSH brush = ctlColor(h, (readOnly(h) || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, dc);
    RECT cr;
    GetClientRect(h, &cr);
    // WM_ERASEBKGND draws nothing, so the whole client area, margins included, is filled here.
    FillRect(dc, &cr, brush);
    COLORREF text = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT), bk = GetBkColor(dc);
    HGDIOBJ oldFont = SelectObject(dc, ctlFont(e.font));
    RECT fr = formatRect(h, e);
    // Saved after the font is chosen, to undo the clipping later; the original font is therefore
    // put back separately, after RestoreDC.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, fr.left, fr.top, fr.right, fr.bottom);
    MEASURE_T m(h, e);
    int lh = m.lineHeight(), bx = baseX(e);
    bool showSel = e.focused || (styleOf(h) & ES_NOHIDESEL);
    int lo = std::min(e.anchor, e.caret), hi = std::max(e.anchor, e.caret);
    for (int i = e.firstLine; i < int(e.lines.size()); i++) {
      int y = fr.top + (i - e.firstLine) * lh;
      if (y >= fr.bottom) break;
      const LINE_T& L = e.lines[size_t(i)];
      int x0 = lineX(h, e, m, i, fr);
      // Runs between tabs, each in its colours.
      int runStart = L.start;
      for (int p = L.start; p <= L.start + L.len; p++) {
        // A run ends at a tab, at either end of the selection and at the line's end. For "ab\tcd"
        // with 1 to 4 selected the runs are "a", "b", "c" and "d", with "b" and "c" highlighted.
        bool boundary = p == L.start + L.len || e.text[size_t(p)] == '\t' || p == lo || p == hi;
        if (!boundary || p == runStart) {
          // A tab with no run before it is stepped over; its width enters through the measurement
          // of the next run's x.
          if (p < L.start + L.len && e.text[size_t(p)] == '\t' && p == runStart) runStart = p + 1;
          continue;
        }
        // Runs do not cross the selection's ends, so testing the start is enough.
        bool sel = showSel && runStart >= lo && runStart < hi;
        // Measured from the line's start, because tab stops count from there.
        int x = x0 + widthOf(m, e, shown(e, L.start, runStart - L.start), bx);
        std::string s = shown(e, runStart, p - runStart);
        SetBkMode(dc, sel ? OPAQUE : TRANSPARENT);
        SetBkColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHT) : bk);
        SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
        TextOutA(dc, x, y, s.data(), int(s.size()));
        runStart = (p < L.start + L.len && e.text[size_t(p)] == '\t') ? p + 1 : p;
      }
      // A selected tab or line end shows as a highlighted gap.
      if (showSel && hi > L.start + L.len && lo <= L.start + L.len && i + 1 < int(e.lines.size())) {
        int x = x0 + widthOf(m, e, shown(e, L.start, L.len), bx);
        RECT gap{x, y, x + std::max(2, bx / 2), y + lh};
        FillRect(dc, &gap, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
    }
    RestoreDC(dc, saved);
    SelectObject(dc, oldFont);
  }
  EndPaint(h, &ps);
  if (e.focused) ShowCaret(h);
}

LRESULT dlgCode(HWND h, LPARAM lp) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  if (!multi(h)) return code;
  code |= DLGC_WANTALLKEYS;
  // Zero when the dialog asks in general and not about a particular key; then the answer is that
  // all keys are wanted.
  const MSG* msg = reinterpret_cast<const MSG*>(uintptr_t(lp));
  // Enter without ES_WANTRETURN and Escape go to the dialog.
  if (msg && msg->message == WM_KEYDOWN &&
      ((msg->wParam == VK_RETURN && !(styleOf(h) & ES_WANTRETURN)) || msg->wParam == VK_ESCAPE))
    code &= ~LRESULT(DLGC_WANTALLKEYS);
  return code;
}

int lineLength(const EDIT_T& e, int index) {
  // A negative index asks for the unselected characters on the lines the selection touches:
  // "abcdef" with 2 to 4 selected gives 2 + 2 = 4. The maximum with 0 covers a selection that ends
  // inside a line end.
  if (index < 0) {
    int lo = std::min(e.anchor, e.caret), hi = std::max(e.anchor, e.caret);
    const LINE_T& a = e.lines[size_t(lineOf(e, lo))];
    const LINE_T& b = e.lines[size_t(lineOf(e, hi))];
    return (lo - a.start) + std::max(0, b.start + b.len - hi);
  }
  // The index is a character position, not a line number; one beyond the text counts as its end.
  return e.lines[size_t(lineOf(e, std::min(index, int(e.text.size()))))].len;
}

int getLine(HWND h, const EDIT_T& e, WPARAM line, LPARAM lp) {
  char* buf = reinterpret_cast<char*>(uintptr_t(lp));
  if (!buf) return 0;
  WORD size = 0;
  std::memcpy(&size, buf, sizeof size);   // the buffer's size comes in its first word
  size_t l = multi(h) ? size_t(line) : 0;
  if (size == 0 || l >= e.lines.size()) return 0;
  const LINE_T& L = e.lines[l];
  // Cut to the size given and copied without a terminating zero, so the caller must use the
  // returned count.
  int n = std::min(int(size), L.len);
  std::memcpy(buf, e.text.data() + L.start, size_t(n));
  return n;
}

// Bypasses `replace`, so neither the limit nor the case styles apply to text set this way.
// Selection, scrolling, undo and the modified flag start afresh.
void setText(HWND h, EDIT_T& e, const char* text) {
  e.text = text ? text : "";
  if (!multi(h)) {
    size_t cut = e.text.find_first_of("\r\n");
    (void)cut;   // a single-line edit shows what it is given, line ends and all
  }
  e.anchor = e.caret = 0;
  e.firstLine = e.xOff = 0;
  e.canUndo = e.typing = false;
  e.modified = false;
  layout(h, e);
  ctlNotify(h, EN_UPDATE);
  redraw(h, e);
  ctlNotify(h, EN_CHANGE);
}

void setMargins(HWND h, EDIT_T& e, WPARAM which, LPARAM lp) {
  int left = LOWORD(DWORD(lp)), right = HIWORD(DWORD(lp));
  int fromFont = std::max(1, ctlBaseUnits(e.font).cx / 3);   // a narrow margin from the font
  // EC_USEFONTINFO in place of the flags means both margins from the font; an average width of 8
  // gives 8 / 3 = 2 pixels.
  if (which == EC_USEFONTINFO) which = EC_LEFTMARGIN | EC_RIGHTMARGIN, left = right = EC_USEFONTINFO;
  if (which & EC_LEFTMARGIN) e.marginL = left == int(EC_USEFONTINFO) ? fromFont : left;
  if (which & EC_RIGHTMARGIN) e.marginR = right == int(EC_USEFONTINFO) ? fromFont : right;
  layout(h, e);
  redraw(h, e);
}

void vscroll(HWND h, EDIT_T& e, WORD code, WORD thumb) {
  int vis = visibleLines(h, e);
  switch (code) {
    case SB_LINEUP: scrollBy(h, e, -1, 0); break;
    case SB_LINEDOWN: scrollBy(h, e, 1, 0); break;
    case SB_PAGEUP: scrollBy(h, e, -vis, 0); break;
    case SB_PAGEDOWN: scrollBy(h, e, vis, 0); break;
    case SB_TOP: scrollBy(h, e, -e.firstLine, 0); break;
    // Goes past the end on purpose; `scrollBy` clamps to the last line.
    case SB_BOTTOM: scrollBy(h, e, int(e.lines.size()), 0); break;
    case SB_THUMBTRACK: case SB_THUMBPOSITION: scrollBy(h, e, int(thumb) - e.firstLine, 0); break;
    // Other codes scroll nothing and send no notification.
    default: return;
  }
  ctlNotify(h, EN_VSCROLL);
}

void hscroll(HWND h, EDIT_T& e, WORD code, WORD thumb) {
  RECT fr = formatRect(h, e);
  // A line step sideways is one average character width, a page the width of the formatting
  // rectangle.
  int step = ctlBaseUnits(e.font).cx, page = fr.right - fr.left;
  switch (code) {
    case SB_LINELEFT: scrollBy(h, e, 0, -step); break;
    case SB_LINERIGHT: scrollBy(h, e, 0, step); break;
    case SB_PAGELEFT: scrollBy(h, e, 0, -page); break;
    case SB_PAGERIGHT: scrollBy(h, e, 0, page); break;
    case SB_LEFT: scrollBy(h, e, 0, -e.xOff); break;
    case SB_THUMBTRACK: case SB_THUMBPOSITION: scrollBy(h, e, 0, int(thumb) - e.xOff); break;
    default: return;
  }
  ctlNotify(h, EN_HSCROLL);
}

// Answers -1 for a message it does not handle, which ctlEditProc turns into 0; EM_LINEINDEX also
// uses -1 as a real answer.
LRESULT editMessage(HWND h, EDIT_T& e, UINT m, WPARAM wp, LPARAM lp) {
  int n = int(e.text.size());
  auto clampPos = [&](LPARAM v) { return std::clamp(int(v), 0, n); };
  switch (m) {
    case EM_GETSEL: {
      DWORD lo = DWORD(std::min(e.anchor, e.caret)), hi = DWORD(std::max(e.anchor, e.caret));
      if (wp) *reinterpret_cast<DWORD*>(uintptr_t(wp)) = lo;
      if (lp) *reinterpret_cast<DWORD*>(uintptr_t(lp)) = hi;
      // Each half of the result holds 16 bits, so larger offsets are capped at 0xFFFF there; the
      // pointers receive them in full.
      return LRESULT(MAKELONG(WORD(std::min<DWORD>(lo, 0xFFFF)), WORD(std::min<DWORD>(hi, 0xFFFF))));
    }
    case EM_SETSEL: {
      int start = int(wp), end = int(lp);
      if (start == -1) {   // no selection, the caret where it is
        select(h, e, e.caret, e.caret);
        return 0;
      }
      // A negative value stands for the text's end, so 0 and -1 select everything. `start` becomes
      // the anchor and `end` the caret, even when the end is lower.
      select(h, e, start < 0 ? n : start, end < 0 ? n : end);
      return 0;
    }
    case EM_REPLACESEL:
      if (lp) replace(h, e, reinterpret_cast<const char*>(uintptr_t(lp)), wp != 0, false);
      return 0;
    case EM_CANUNDO: return e.canUndo;
    case EM_UNDO: case WM_UNDO: return undo(h, e);
    case EM_EMPTYUNDOBUFFER: e.canUndo = e.typing = false; return 0;
    case EM_GETMODIFY: return e.modified;
    case EM_SETMODIFY: e.modified = wp != 0; return 0;
    case EM_LIMITTEXT: e.limit = (wp == 0 || int(wp) < 0) ? LIMIT_LARGEST : UINT(wp); return 0;
    case EM_GETLIMITTEXT: return LRESULT(e.limit);
    case EM_GETLINECOUNT: return LRESULT(e.lines.size());
    case EM_LINEINDEX: {
      // A negative number asks for the caret's line; a line past the last gives -1.
      int line = int(wp) < 0 ? lineOf(e, e.caret) : int(wp);
      return line < int(e.lines.size()) ? e.lines[size_t(line)].start : -1;
    }
    case EM_LINELENGTH: return lineLength(e, int(wp));
    case EM_LINEFROMCHAR: return lineOf(e, int(wp) < 0 ? std::min(e.anchor, e.caret) : clampPos(LPARAM(wp)));
    case EM_GETLINE: return getLine(h, e, wp, lp);
    case EM_LINESCROLL:
      if (!multi(h)) return FALSE;
      // `wp` counts characters and is unsigned; the cast through int restores a negative count for
      // scrolling left.
      scrollBy(h, e, int(lp), int64_t(int(wp)) * ctlBaseUnits(e.font).cx);
      return TRUE;
    case EM_SCROLL: {
      if (!multi(h)) return FALSE;
      int before = e.firstLine;
      vscroll(h, e, WORD(wp), 0);
      // Reports the lines really scrolled, which may be fewer than asked for at either end of the
      // text.
      return LRESULT(MAKELONG(WORD(e.firstLine - before), TRUE));
    }
    case EM_SCROLLCARET:
      scrollToCaret(h, e);
      redraw(h, e);
      return TRUE;
    case EM_GETFIRSTVISIBLELINE:
      if (multi(h)) return e.firstLine;
      // For a single-line edit the answer is the first visible character, found at the left edge
      // of the formatting rectangle.
      return e.xOff ? charAt(h, e, formatRect(h, e).left, formatRect(h, e).top, nullptr) : 0;
    case EM_SETREADONLY: {
      DWORD style = styleOf(h);
      // The window style is the only record of being read-only; `readOnly` looks it up each time.
      SetWindowLongA(h, GWL_STYLE, LONG(wp ? style | ES_READONLY : style & ~DWORD(ES_READONLY)));
      redraw(h, e);
      return TRUE;
    }
    case EM_CHARFROMPOS: {
      int line = 0;
      int c = charAt(h, e, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), &line);
      return LRESULT(MAKELONG(WORD(c), WORD(line)));
    }
    case EM_POSFROMCHAR: {
      POINT p = posOf(h, e, clampPos(LPARAM(wp)));
      return LRESULT(MAKELONG(WORD(p.x), WORD(p.y)));
    }
    case EM_GETRECT:
      if (lp) *reinterpret_cast<RECT*>(uintptr_t(lp)) = formatRect(h, e);
      return 0;
    case EM_SETRECT: case EM_SETRECTNP: {
      const RECT* r = reinterpret_cast<const RECT*>(uintptr_t(lp));
      // A null rectangle goes back to the one made from client area and margins.
      e.fmtSet = r != nullptr;
      if (r) e.fmt = *r;
      layout(h, e);
      // EM_SETRECTNP differs only in leaving the repaint to the sender.
      if (m == EM_SETRECT) redraw(h, e);
      return 0;
    }
    case EM_SETMARGINS: setMargins(h, e, wp, lp); return 0;
    case EM_GETMARGINS: return LRESULT(MAKELONG(WORD(e.marginL), WORD(e.marginR)));
    case EM_SETTABSTOPS: {
      const int* stops = reinterpret_cast<const int*>(uintptr_t(lp));
      e.tabs.clear();
      if (wp && stops)
        for (WPARAM i = 0; i < wp && i < 1024; i++)
          if (stops[i] > 0) e.tabs.push_back(stops[i]);
      layout(h, e);
      redraw(h, e);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      e.password = char(wp & 0xFF);
      DWORD style = styleOf(h);
      // Keeps ES_PASSWORD in step with the character, whose presence is what the drawing and
      // copying code tests.
      SetWindowLongA(h, GWL_STYLE, LONG(e.password ? style | ES_PASSWORD : style & ~DWORD(ES_PASSWORD)));
      layout(h, e);
      redraw(h, e);
      return 0;
    }
    case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(e.password);
    case EM_FMTLINES: return FALSE;   // soft line breaks are never put into the text
  }
  return -1;
}
}  // namespace

LRESULT ctlEditProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // Handled before `get`, which would otherwise make a new state for a window that is going away.
  if (m == WM_NCDESTROY) {
    {
      std::lock_guard<std::mutex> g(lock);
      edits.erase(h);
    }
    return DefWindowProcA(h, m, wp, lp);
  }
  if (m == WM_NCCREATE) return DefWindowProcA(h, m, wp, lp);
  // This reference keeps the state alive until the message is done, even if the parent destroys
  // the window in answer to a notification.
  std::shared_ptr<EDIT_T> ep = get(h);
  EDIT_T& e = *ep;
  if (m >= EM_GETSEL && m <= EM_CHARFROMPOS) {
    LRESULT r = editMessage(h, e, m, wp, lp);
    if (r != -1 || m == EM_LINEINDEX) return r;
    return 0;
  }
  switch (m) {
    case WM_CREATE: {
      const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(uintptr_t(lp));
      if (styleOf(h) & ES_PASSWORD) e.password = '*';
      // The name may be a resource number instead of a pointer, which must not be read as text.
      e.text = cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : "";
      layout(h, e);
      return 0;
    }
    case WM_SETTEXT: setText(h, e, reinterpret_cast<const char*>(uintptr_t(lp))); return TRUE;
    case WM_GETTEXT: {
      char* buf = reinterpret_cast<char*>(uintptr_t(lp));
      if (!buf || wp == 0) return 0;
      // `wp` includes the terminating zero: with 5 and "abcdef", four characters are copied and
      // the zero makes the fifth.
      size_t k = std::min(e.text.size(), size_t(wp - 1));
      std::memcpy(buf, e.text.data(), k);
      buf[k] = 0;
      return LRESULT(k);
    }
    case WM_GETTEXTLENGTH: return LRESULT(e.text.size());
    case WM_SETFONT:
      e.font = HFONT(wp);
      layout(h, e);
      if (e.focused) {
        // The caret is as tall as a line of the font, so a focused edit needs a new one when the
        // font changes.
        CreateCaret(h, 0, 1, lineHeightOf(h, e));
        placeCaret(h, e);
        ShowCaret(h);
      }
      if (lp) redraw(h, e);
      return 0;
    case WM_GETFONT: return LRESULT(e.font);
    case WM_SIZE:
      // A new width can move the soft breaks and leave fewer lines, so `firstLine` is clamped
      // before the bars and the caret use it.
      layout(h, e);
      e.firstLine = std::clamp(e.firstLine, 0, int(e.lines.size()) - 1);
      updateBars(h, e);
      placeCaret(h, e);
      return 0;
    case WM_STYLECHANGED: layout(h, e); return 0;
    case WM_GETDLGCODE: return dlgCode(h, lp);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(h, e); return 0;
    case WM_SETFOCUS:
      e.focused = true;
      // The caret must exist before it can be placed, and it is shown only once it is in position.
      CreateCaret(h, 0, 1, lineHeightOf(h, e));
      placeCaret(h, e);
      ShowCaret(h);
      InvalidateRect(h, nullptr, TRUE);
      ctlNotify(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e.focused = false;
      e.typing = false;
      DestroyCaret();
      InvalidateRect(h, nullptr, TRUE);
      ctlNotify(h, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_KEYDOWN: keyDown(h, e, wp); return 0;
    case WM_CHAR: charIn(h, e, wp); return 0;
    case WM_LBUTTONDOWN: {
      // The focus comes first so that the caret exists when `moveTo` places it.
      if (GetFocus() != h) SetFocus(h);
      int pos = charAt(h, e, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), nullptr);
      e.mouseDown = true;
      // Capture keeps the mouse messages coming while a drag goes on outside the window.
      SetCapture(h);
      moveTo(h, e, pos, (wp & MK_SHIFT) != 0);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (e.mouseDown) {
        int pos = charAt(h, e, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), nullptr);
        // Mouse moves within the same character are dropped, sparing a full repaint for each.
        if (pos != e.caret) moveTo(h, e, pos, true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (e.mouseDown) {
        // Cleared before the capture is released, since releasing it sends WM_CAPTURECHANGED back
        // here.
        e.mouseDown = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED: e.mouseDown = false; return 0;
    case WM_LBUTTONDBLCLK: {
      int pos = charAt(h, e, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), nullptr);
      // Grows both ways over word characters: offset 5 in "one two" selects 4 to 7. Between
      // separators nothing grows and the caret is just placed.
      int a = pos, b = pos;
      while (a > 0 && wordChar(e.text[size_t(a - 1)])) a--;
      while (b < int(e.text.size()) && wordChar(e.text[size_t(b)])) b++;
      select(h, e, a, b);
      return 0;
    }
    case WM_VSCROLL: vscroll(h, e, LOWORD(wp), HIWORD(wp)); return 0;
    case WM_HSCROLL: hscroll(h, e, LOWORD(wp), HIWORD(wp)); return 0;
    case WM_CUT: cut(h, e); return 0;
    case WM_COPY: copy(e); return 0;
    case WM_PASTE: paste(h, e); return 0;
    case WM_CLEAR: clearSel(h, e); return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}
