// The line control (class 77): a separator of one or two solid lines in
// system colours, painted by the "MXline" procedure from the line words behind the base
// record (the record holds nothing else of its own).
#include "objects.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/wincreate.h"

namespace {
enum : int32_t {
  K_CREATE = 219, K_CREATE_WINDOW = 220, K_ANCHOR_TAKE = 1304,
  SHADOW = 16, HIGHLIGHT = 20, BUTTON_TEXT = 18,
};
enum : uint32_t { OBJF_BIT6 = 1u << 6, OBJF_BIT7 = 1u << 7 };

// A stored handle can outlive its window, so IsWindow is asked as well. A null record, a zero
// handle and a dead window all give 0, which leaves callers one test to make.
HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }

void repaint(OBJECT_T* o) {
  if (HWND w = liveWindow(guiWindowPart(o))) InvalidateRect(w, nullptr, TRUE);
}

void setStyle(OBJECT_T* o, GUI_LINE_WORDS_T* l, int32_t style) {
  // The number is stored before the range test. A style of 5 can therefore be read back with
  // MSG_LINE_STYLE, while both colours stay as they were and nothing is repainted.
  l->style = style;
  struct COLOURS_T { int32_t first, second; };
  // The style is the row index: style 1 sets colour1 to 20 and colour2 to 16, the reverse of style
  // 0.
  static const COLOURS_T COLOURS[] = {{SHADOW, HIGHLIGHT}, {HIGHLIGHT, SHADOW}, {BUTTON_TEXT, 0}};
  if (style < 0 || style > 2) return;
  l->colour1 = COLOURS[style].first;
  l->colour2 = COLOURS[style].second;
  repaint(o);
}

int32_t createWindow(OBJECT_T* o, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  if (p->flags & WINF_CUSTOM_CLASS) return MXCONTROLHANDLER(o, K_CREATE_WINDOW, mode, 0);
  if (!mode) return 0;
  // Taken before the create call, so that a window which already existed does not have its anchors
  // measured again below.
  bool had = liveWindow(p) != 0;
  int32_t answer = winCreateControl(o, "MXline", mode, 0);
  p = guiWindowPart(o);
  if (mode == 1 && !had && liveWindow(p)) {
    p->layout[GUI_ANCHOR_READY] = 0;
    objSend(o, K_ANCHOR_TAKE, 0, 0);
  }
  return answer;
}
}  // namespace

int32_t MXLINECONTROLHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXCONTROLHANDLER(o, m, a1, a2);
  if (m == MSG_RECORD_SIZE) return GUI_LINE_RECORD_SIZE;
  GUI_LINE_WORDS_T* l = guiLineWords(o);
  if (!l) return MXCONTROLHANDLER(o, m, a1, a2);
  switch (m) {
    case K_CREATE: {
      // The base handler fills the record first, and the line's own styles and flags then replace
      // what it left.
      int32_t answer = MXCONTROLHANDLER(o, m, a1, a2);
      WINDOW_PART_T* p = guiWindowPart(o);
      p->style = GUI_CONTROL_STYLE;
      p->exStyle = GUI_LINE_EX_STYLE;
      *l = GUI_LINE_WORDS_T{};
      l->horizontal = 1;
      l->width = 1;
      setStyle(o, l, 0);
      o->flags = (o->flags | OBJF_BIT6) & ~OBJF_BIT7;
      return answer;
    }
    case K_CREATE_WINDOW: return createWindow(o, a1);
    case MSG_LINE_STYLE_SET: setStyle(o, l, a1); return 0;
    case MSG_LINE_STYLE: return l->style;
    case MSG_LINE_HORIZONTAL_SET: l->horizontal = a1; repaint(o); return 0;
    case MSG_LINE_HORIZONTAL: return l->horizontal;
    // A colour set here leaves the style number alone, so a later style of 0 to 2 overwrites it.
    case MSG_LINE_COLOUR1_SET: l->colour1 = a1; repaint(o); return 0;
    case MSG_LINE_COLOUR1: return l->colour1;
    case MSG_LINE_COLOUR2_SET: l->colour2 = a1; repaint(o); return 0;
    case MSG_LINE_COLOUR2: return l->colour2;
    case MSG_LINE_WORD_SET: l->word2 = a1; return 0;
    case MSG_LINE_WORD: return l->word2;
    case MSG_LINE_WIDTH_SET: l->width = a1; repaint(o); return 0;
    case MSG_LINE_WIDTH: return l->width;
  }
  return MXCONTROLHANDLER(o, m, a1, a2);
}
