// SCROLL_HANDLER: the text-mode scroll bar beside a list (its parent): an
// up arrow, a track and a down arrow in a one-column text window, the
// arrows' hit test and the presses handed to the list.
#include "console.h"
#include "objects.h"
#include "textwin.h"

namespace {
enum : int32_t {
  MSG_SHOW = 29, MSG_REDISPLAY = 49, MSG_SCROLL = 68, MSG_SET_OFFSET = 142, MSG_OFFSET = 143,
  MSG_HIT_TEST = 206, MSG_ARROWS = 208, MSG_TO_FRONT = 214, MSG_OPEN = 220, MSG_CLOSE = 221,
  MSG_EXTENT = 223, MSG_WHERE = 224, MSG_MOVE = 225, MSG_PARTNER = 243, MSG_PRESSED = 253,
  MSG_COLOURS = 273,
  SCROLL_RECORD_SIZE = 296, OPEN_CREATE = 1, ARROW_KEEP = 3,
  HIT_NONE = 0, HIT_UP = 1, HIT_DOWN = 2, HIT_BAR = -3, HIT_REFUSED = -1,
  GLYPH_UP = 30, GLYPH_DOWN = 31, GLYPH_TRACK = 176,   // OEM code page
};
// Object flags: 4 and 5 the location mode, 6 and 7 the focus mode, 8
// hidden, 10 drawn.
enum : uint32_t {
  F_4 = 1u << 4, F_5 = 1u << 5, F_6 = 1u << 6, F_7 = 1u << 7, F_HIDDEN = 1u << 8, F_DRAWN = 1u << 10,
};

// The class data after the base record.
struct SCROLL_DATA_T {
  uint8_t row, column;
  int8_t track;            // rows between the arrows
  uint8_t offset;          // columns right of the list
  uint8_t up, down;        // arrows enabled
  uint8_t arrowColour, trackColour;
};
static_assert(OBJ_RECORD_SIZE + sizeof(SCROLL_DATA_T) == SCROLL_RECORD_SIZE, "the scroll bar's record is 296 bytes");

SCROLL_DATA_T* dataOf(OBJECT_T* o) { return reinterpret_cast<SCROLL_DATA_T*>(reinterpret_cast<uint8_t*>(o) + OBJ_RECORD_SIZE); }
TEXT_WINDOW_T* windowOf(OBJECT_T* o) { return static_cast<TEXT_WINDOW_T*>(o->textWindow); }

bool displayed(const OBJECT_T* o) {
  for (int32_t i = 0; o && objUi.displayed && i < objUi.displayedCount; ++i)
    if (objUi.displayed[i] == o->id) return true;
  return false;
}

void create(OBJECT_T* o) {
  SCROLL_DATA_T* d = dataOf(o);
  int32_t row = 0, column = 0, height = 0;
  if (o->parent) height = objSend(o->parent, MSG_EXTENT, int32_t(uintptr_t(&row)), int32_t(uintptr_t(&column)));
  d->row = uint8_t(row);
  d->column = uint8_t(column + objUi.scrollOffset);
  d->track = int8_t(height);
  d->up = d->down = 1;
  objSend(o, MSG_SET_COLOURS, 0, 0);
  // Without colours of its own the bar takes its class's pair.
  if (!d->arrowColour && !d->trackColour) {
    int32_t pair = clsGetColours(o->classNumber);
    d->arrowColour = uint8_t(uint32_t(pair) >> 16);
    d->trackColour = uint8_t(pair);
  }
  o->flags = (o->flags | F_4 | F_6 | F_7) & ~F_5;
}

void putCell(TEXT_WINDOW_T* w, int32_t row, int ch, int32_t colour) {
  char c = char(ch);
  termSetWindowTextAttr(w, colour);
  termSetWindowCursor(w, row, 0);
  termWindowWriteText(w, &c, 1);
}

// Draws the bar (opening its window with OPEN_CREATE when it has none).
void draw(OBJECT_T* o, int32_t how) {
  SCROLL_DATA_T* d = dataOf(o);
  if ((o->flags & F_HIDDEN) || d->track < 0) return;
  TEXT_WINDOW_T* w = windowOf(o);
  int32_t flags = 0;   // of a new window: drawn once it is filled
  if (!w) {
    if (how != OPEN_CREATE) return;
    w = termCreateWindow(d->row, d->column, d->track + 2, 1, d->trackColour, ' ', TWIN_SUSPENDED);
    o->textWindow = w;
  } else {
    flags = termGetWindowFlags(w);
    w->flags |= TWIN_SUSPENDED;   // drawn once, when the flags come back
  }
  TEXT_WINDOW_T* selected = termCurrentWindow();
  int32_t colour = termGetTextColor();
  putCell(w, 0, d->up ? GLYPH_UP : ' ', d->arrowColour);
  for (int32_t r = 1; r <= d->track; ++r) putCell(w, r, GLYPH_TRACK, d->trackColour);
  putCell(w, d->track + 1, d->down ? GLYPH_DOWN : ' ', d->arrowColour);
  termSetWindowFlags(w, flags);
  if (o->flags & F_DRAWN) termRefreshWindow(w);
  termSelectWindow(selected);
  termSetTextColor(colour);
}

int32_t hitTest(OBJECT_T* o, int32_t position) {
  SCROLL_DATA_T* d = dataOf(o);
  int32_t row = int16_t(uint32_t(position) >> 16), column = int16_t(uint32_t(position) & 0xFFFF);
  if (column == d->column && row >= d->row && row <= d->row + d->track + 1) {
    if (row == d->row && d->up) return HIT_UP;
    if (row == d->row + d->track + 1 && d->down) return HIT_DOWN;
    return HIT_BAR;
  }
  return o->parent && (o->parent->flags & OBJF_MODAL_STOP) ? HIT_REFUSED : HIT_NONE;
}

// 3 keeps the flag, 0 clears it, other values set it; true when it changed.
bool setArrow(uint8_t* flag, int32_t value) {
  if (value == ARROW_KEEP) return false;
  uint8_t now = value ? 1 : 0;
  bool changed = now != *flag;
  *flag = now;
  return changed;
}
}  // namespace

int32_t SCROLL_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o || o == objTable.records[0]) return CUIOBJECT_HANDLER(o, m, a1, a2);
  SCROLL_DATA_T* d = dataOf(o);
  switch (m) {
    case MSG_CREATE:
      CUIOBJECT_HANDLER(o, m, a1, a2);
      create(o);
      return 0;
    case MSG_SHOW: {
      int32_t answer = CUIOBJECT_HANDLER(o, m, a1, a2);
      if (displayed(o->parent)) {
        if (a1 == 0) objSend(o, MSG_CLOSE, 0, 0);
        else if (!o->textWindow) objSend(o, MSG_OPEN, OPEN_CREATE, 0);
      }
      return answer;
    }
    case MSG_REDISPLAY:
      if (o->parent && o->parent->focusNode) draw(o, a1);
      return 0;
    case MSG_OPEN: draw(o, a1); return 0;
    case MSG_CLOSE:
      if (TEXT_WINDOW_T* w = windowOf(o)) {
        termCloseWindow(w);
        o->textWindow = nullptr;
      }
      return 0;
    case MSG_SET_OFFSET:
      d->offset = uint8_t(a1);
      if (o->textWindow) draw(o, 0);
      return 0;
    case MSG_OFFSET: return d->offset;
    case MSG_DESTROY:
      if (o->parent) objSend(o->parent, MSG_PARTNER, 0, 0);
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    case MSG_HIT_TEST: return hitTest(o, a1);
    case MSG_ARROWS: {
      bool up = setArrow(&d->up, a1), down = setArrow(&d->down, a2);
      return up || down ? 1 : 0;
    }
    case MSG_TO_FRONT:
      if (TEXT_WINDOW_T* w = windowOf(o)) termRaiseWindow(w);
      return 0;
    case MSG_WHERE:
      if (int32_t* p = reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a1)))) *p = d->column;
      if (int32_t* p = reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a2)))) *p = d->row;
      return 0;
    case MSG_MOVE:
      d->row = uint8_t(d->row + a2);
      d->column = uint8_t(d->column + a1);
      if (TEXT_WINDOW_T* w = windowOf(o)) termMoveWindow(w, d->row, d->column);
      return 0;
    case MSG_PRESSED:
      if (o->parent) objSend(o->parent, MSG_SCROLL, a1 - 1, 0);
      return 0;
    case MSG_COLOURS:
      d->arrowColour = uint8_t(a1);
      d->trackColour = uint8_t(a2);
      return 0;
    case MSG_RECORD_SIZE: return SCROLL_RECORD_SIZE;
    default: return CUIOBJECT_HANDLER(o, m, a1, a2);
  }
}
