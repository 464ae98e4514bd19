// The line control (class 77): a separator of one or two solid lines in
// system colours, painted by the "MXline" procedure from the control words.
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

HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }

void repaint(OBJECT_T* o) {
  if (HWND w = liveWindow(guiWindowPart(o))) InvalidateRect(w, nullptr, TRUE);
}

void setStyle(OBJECT_T* o, GUI_CONTROL_FIELDS_T* f, GUI_LINE_T* l, int32_t style) {
  l->style = style;
  struct COLOURS_T { int32_t first, second; };
  static const COLOURS_T COLOURS[] = {{SHADOW, HIGHLIGHT}, {HIGHLIGHT, SHADOW}, {BUTTON_TEXT, 0}};
  if (style < 0 || style > 2) return;
  f->line.colour = COLOURS[style].first;
  f->line.shadow = COLOURS[style].second;
  repaint(o);
}

int32_t createWindow(OBJECT_T* o, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  if (p->flags & WINF_CUSTOM_CLASS) return MXCONTROLHANDLER(o, K_CREATE_WINDOW, mode, 0);
  if (!mode) return 0;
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

GUI_LINE_T* guiLineOf(OBJECT_T* o) {
  if (!o || objClassRecordSize(o->classNumber) < GUI_LINE_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_LINE_T*>(reinterpret_cast<uint8_t*>(o) + GUI_LINE_OFFSET);
}

int32_t MXLINECONTROLHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXCONTROLHANDLER(o, m, a1, a2);
  if (m == MSG_RECORD_SIZE) return GUI_LINE_RECORD_SIZE;
  GUI_CONTROL_FIELDS_T* f = guiControlFields(o);
  GUI_LINE_T* l = guiLineOf(o);
  if (!f || !l) return MXCONTROLHANDLER(o, m, a1, a2);
  switch (m) {
    case K_CREATE: {
      int32_t answer = MXCONTROLHANDLER(o, m, a1, a2);
      WINDOW_PART_T* p = guiWindowPart(o);
      p->style = GUI_CONTROL_STYLE;
      p->exStyle = GUI_LINE_EX_STYLE;
      *l = GUI_LINE_T{};
      f->line.orientation = 1;
      f->line.width = 1;
      setStyle(o, f, l, 0);
      o->flags = (o->flags | OBJF_BIT6) & ~OBJF_BIT7;
      return answer;
    }
    case K_CREATE_WINDOW: return createWindow(o, a1);
    case MSG_LINE_STYLE_SET: setStyle(o, f, l, a1); return 0;
    case MSG_LINE_STYLE: return l->style;
    case MSG_LINE_HORIZONTAL_SET: f->line.orientation = a1; repaint(o); return 0;
    case MSG_LINE_HORIZONTAL: return f->line.orientation;
    case MSG_LINE_COLOUR1_SET: f->line.colour = a1; repaint(o); return 0;
    case MSG_LINE_COLOUR1: return f->line.colour;
    case MSG_LINE_COLOUR2_SET: f->line.shadow = a1; repaint(o); return 0;
    case MSG_LINE_COLOUR2: return f->line.shadow;
    case MSG_LINE_WORD_SET: l->word2 = a1; return 0;
    case MSG_LINE_WORD: return l->word2;
    case MSG_LINE_WIDTH_SET: f->line.width = a1; repaint(o); return 0;
    case MSG_LINE_WIDTH: return f->line.width;
  }
  return MXCONTROLHANDLER(o, m, a1, a2);
}
