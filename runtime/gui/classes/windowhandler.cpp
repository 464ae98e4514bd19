// The window class: positions and sizes in units and pixels, the title,
// colours, fonts, styles, background bitmaps, the program-defined window
// class and anchoring of a GUI object's window.
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "focus.h"
#include "mxerror.h"
#include "platform/memory/guardread.h"
#include "platform/memory/guardwrite.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/winbitmap.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wincolour.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/wininput.h"
#include "runtime/gui/wintext.h"
#include "sysui.h"
#include "value.h"

namespace {
enum : int32_t {
  K_GET_POS = 5, K_SET_POS = 6, K_SET_SIZE = 11, K_GET_SIZE = 12, K_GET_LABEL = 17, K_SET_LABEL = 18,
  K_PRINT = 166, K_TO_TOP = 214, K_CREATE_WINDOW = 220, K_COLOURS = 222, K_PIXEL_POS_OUT = 224,
  K_TEXT_MODE_COLOURS = 273, K_SIZE_CHANGE = 459, K_FONT_INDEX = 468, K_SET_FACE = 471, K_GET_FACE = 472,
  K_SET_FONT_SIZE = 473, K_GET_FONT_SIZE = 474, K_SET_WEIGHT = 475, K_GET_WEIGHT = 476,
  K_SET_ITALIC = 477, K_GET_ITALIC = 478, K_SET_UNDERLINE = 479, K_GET_UNDERLINE = 480,
  K_GET_PIXEL_POS = 501, K_SET_PIXEL_POS = 502, K_BACK_BITMAP = 562, K_ENUM_FONTS = 597,
  K_REAPPLY = 603, K_CELL_SIZE = 604, K_SET_TEXT_COLOUR = 614, K_GET_TEXT_COLOUR = 615,
  K_SET_BACK_COLOUR = 616, K_GET_BACK_COLOUR = 617, K_SET_FOLLOW = 625, K_GET_FOLLOW = 626,
  K_FIT_FONT = 627, K_RECOMPUTE_LOGICAL = 630, K_SET_CELL = 631, K_TEXT_EXTENT = 641, K_SET_STYLE = 646,
  K_TEST_STYLE = 647, K_GET_PIXEL_SIZE = 649, K_SET_PIXEL_SIZE = 650, K_CLIENT_ORIGIN = 651,
  K_USE_FONT = 653, K_DEFINE_CLASS = 688, K_MAP_MESSAGE = 689, K_SEND_WINDOWS = 690, K_FOCUS = 702,
  K_CLIENT_SIZE = 821, K_SET_EX_STYLE = 822, K_TEST_EX_STYLE = 823, K_SET_BITMAP_MODE = 880,
  K_GET_BITMAP_MODE = 881, K_BITMAP_WIDTH = 882, K_BITMAP_HEIGHT = 883, K_SET_TRANSPARENT = 884,
  K_GET_TRANSPARENT = 885, K_ANCHOR_TAKE = 1304, K_ANCHOR_FOLLOW = 1305, K_ANCHOR_FIRST = 1306,
  K_ANCHOR_LAST = 1323, K_PARENT_CLIENT = 1336,
  CUSTOM_CLASS_FAILED = 0xFFFF,
};
enum : uint32_t { OBJF_DISPLAYED = 1u << 10, OBJF_COLOUR_REPAINT = 1u << 9, WS_EX_TRANSPARENT_BIT = 0x20 };

WINDOW_PART_T* partOf(OBJECT_T* o) { return guiWindowPart(o); }
HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }
// The object is asked by message, so a class with its own answer can replace units600. Sizes are
// converted with own = 1 and positions with own = 0.
int32_t unitsOf(OBJECT_T* o, int32_t own) { return objSend(o, MSG_FONT_UNITS, own, 0); }
// Packed pairs carry the vertical value in the high 16 bits and the horizontal one in the low 16.
// Both halves are read unsigned: 0x00100008 gives 16 and 8.
int32_t unitHigh(int32_t units) { return int32_t(uint32_t(units) >> 16); }
int32_t unitLow(int32_t units) { return int32_t(uint32_t(units) & 0xFFFFu); }
// The product is formed in 64 bits so that it cannot overflow before the division, which cuts
// towards zero. A unit of 0 gives 0 pixels.
int32_t toPixels(int32_t n, int32_t unit) { return int32_t(int64_t(n) * unit / GUI_UNIT_PIXELS); }
int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }
int32_t* intAt(int32_t word) { return reinterpret_cast<int32_t*>(uintptr_t(uint32_t(word))); }


// ---- Fonts ----
// The own font index, else the inherited one; 0 when no font is in reach.
int32_t fontIndex(OBJECT_T* o) {
  int32_t* word = fontIndexWordOf(o);
  return word ? *word : 0;
}

// The object's own index for a change: an inherited font becomes an own copy.
int32_t ownFont(OBJECT_T* o) {
  WINDOW_PART_T* p = partOf(o);
  if (p->font) return p->font;
  int32_t inherited = fontIndex(o);
  if (!inherited) return 0;
  // Once this index is stored, askParent no longer forwards the font getters and the object
  // answers for itself.
  p->font = fontTableAddFont(fontTableHandle(inherited));
  return p->font;
}

// A new font index: stored, the logical size re-applied, the window told.
void fontChanged(OBJECT_T* o, int32_t index) {
  WINDOW_PART_T* p = partOf(o);
  // Index 0 means the change produced no font; the old one stays in force and no message goes out.
  if (!index) return;
  // The index must be stored before K_SET_SIZE is sent, because that message asks for the units
  // again and in own-font mode units600 reads them from this font.
  p->font = index;
  // The logical size follows the new font's units; an object placed in
  // pixels alone (no logical size) keeps its size.
  if (p->unitHeight || p->unitWidth) objSend(o, K_SET_SIZE, p->unitHeight, p->unitWidth);
  objSend(o, MSG_REPAINT_OBJECT, 0, 0);
  // The messages above run other handlers, so the record and its window are looked up again before
  // use.
  p = partOf(o);
  if (HWND w = liveWindow(p)) {
    FONT_TABLE_ENTRY_T* e = fontOfObject(o);
    // The last argument, 1, makes the window redraw itself at once with the new font.
    if (e) SendMessageA(w, WM_SETFONT, WPARAM(e->font), 1);
  }
}

// Font getters without an own font ask the parent.
bool askParent(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, int32_t* answer) {
  // False tells the caller to go on with its own font, which is then nonzero. True means *answer
  // is filled: by the parent, or with 0 for an object that has none.
  if (partOf(o)->font) return false;
  *answer = o->parent ? objSend(o->parent, m, a1, a2) : 0;
  return true;
}

int32_t setFace(OBJECT_T* o, const char* face) {
  int32_t index = ownFont(o);
  if (!index || !face) return 0;
  char name[GUI_FACE_LIMIT + 1];
  // strncpy writes no terminator when the name fills the whole limit, so the last byte is set by
  // hand below. Longer names are cut.
  std::strncpy(name, face, GUI_FACE_LIMIT);
  name[GUI_FACE_LIMIT] = 0;
  // An unknown face falls back to the preferred one (fontWithFace).
  int32_t changed = fontTableSetFace(index, name, 1);
  // The table may answer another index for the changed font; on 0 the object keeps the index it
  // had.
  fontChanged(o, changed ? changed : index);
  return 0;
}

// ---- Positions and sizes ----
void setPixelPosition(OBJECT_T* o, int32_t y, int32_t x) {
  WINDOW_PART_T* p = partOf(o);
  // Only the low 16 bits of each coordinate count, and they are signed: 65535 becomes -1, a place
  // left of or above the origin.
  y = int16_t(y);
  x = int16_t(x);
  // An unchanged position ends here, so repeating the message neither moves nor repaints anything.
  if (p->y == y && p->x == x) return;
  p->y = y;
  p->x = x;
  HWND w = liveWindow(p);
  // While the flag is up, a move is already under way, and a nested call only stores its
  // coordinates.
  if (!w || (p->flags & WINF_NO_MOVE_REPORT)) return;
  bool visible = IsWindowVisible(w);
  // MoveWindow sends the window its messages before it returns. With the flag up, a position set
  // from within them does not start a second MoveWindow.
  p->flags |= WINF_NO_MOVE_REPORT;
  // For a minimised window only the record takes the new position; the window itself is not moved.
  if (!IsIconic(w)) MoveWindow(w, x, y, p->width, p->height, TRUE);
  p = partOf(o);
  p->flags &= ~WINF_NO_MOVE_REPORT;
  if (IsIconic(w) && p->title) winSetText(w, p->title, *guiOemFlag(o));
  if (visible) objSend(o, MSG_REPAINT_OBJECT, 0, 0);
}

// Logical from pixels, rounded; a unit of 0 keeps the logical value.
int32_t logicalOf(int32_t pixels, int32_t unit, bool halfAway) {
  // INT32_MIN is the mark for "no result"; recomputeLogical tests for it and leaves the old value
  // in place.
  if (unit <= 0) return INT32_MIN;
  int64_t scaled = int64_t(pixels) * GUI_UNIT_PIXELS;
  // Sizes round an exact half down. With a unit of 8 and a scaled value of 20 this is (20 + 3) / 8
  // = 2.
  if (!halfAway) return int32_t((scaled + (unit - 1) / 2) / unit);
  // Positions round an exact half away from zero, mirrored for negative values: with a unit of 8,
  // 20 gives 3 and -20 gives -3.
  return int32_t(scaled >= 0 ? (scaled + unit / 2) / unit : -((-scaled + unit / 2) / unit));
}

// The reverse of toPixels: the pixel values are taken as given and the logical ones derived from
// them. Only the record changes; no position or size message is sent.
void recomputeLogical(OBJECT_T* o) {
  WINDOW_PART_T* p = partOf(o);
  int32_t own = unitsOf(o, 1), pos = unitsOf(o, 0);
  p = partOf(o);
  int32_t v;
  if ((v = logicalOf(p->height, unitHigh(own), false)) != INT32_MIN) p->unitHeight = v;
  if ((v = logicalOf(p->width, unitLow(own), false)) != INT32_MIN) p->unitWidth = v;
  if ((v = logicalOf(p->y, unitHigh(pos), true)) != INT32_MIN) p->unitY = v;
  if ((v = logicalOf(p->x, unitLow(pos), true)) != INT32_MIN) p->unitX = v;
}

// The parent's units (503). A parent that has no answer gives none, but the
// desktop's area is the screen, in pixels, whether or not its class answers.
int32_t parentUnits(OBJECT_T* o) {
  if (!o->parent) return 0;
  int32_t units = objSendQuiet(o->parent, MSG_OBJECT_UNITS, 0, 0);
  // With both units equal to GUI_UNIT_PIXELS, toPixels hands back its input, so 25 stays 25 for
  // objects placed directly on the desktop.
  if (!units && o->parent == objFromId(OBJ_ID_DESKTOP)) units = guiPack(GUI_UNIT_PIXELS, GUI_UNIT_PIXELS);
  return units;
}

// Only own-font mode with own set uses the object's font; the other valid modes, and own-font mode
// asked for a position, take the parent's units. The answer is 0 without a record, a font or a
// known mode. Callers rely on that 0: logicalOf then keeps the old values.
int32_t units600(OBJECT_T* o, int32_t own) {
  WINDOW_PART_T* p = partOf(o);
  if (!p) return 0;
  int32_t mode = guiUnitModeOf(o);
  if (mode == GUI_UNIT_MODE_OWN_FONT && own) {
    FONT_TABLE_ENTRY_T* e = fontOfObject(o);
    return e ? guiFontUnits(liveWindow(p), HFONT(e->font)) : 0;
  }
  if (mode < 0 || mode > GUI_UNIT_MODE_CLIENT) return 0;
  return parentUnits(o);
}

// ---- The window ----
void destroyWindow(OBJECT_T* o) {
  WINDOW_PART_T* p = partOf(o);
  if (HWND w = liveWindow(p)) {
    // Focus and parent are read first, because neither can be asked of the handle once the window
    // is destroyed.
    HWND focus = GetFocus(), parent = GetParent(w);
    // The record lets go of the handle before DestroyWindow, so handlers that run during the
    // destruction find no live window through it.
    p->window = 0;
    bool had = focus == w;
    if (had) SetFocus(0);
    DestroyWindow(w);
    // The focus returns to the parent only if this very window had it; a focus elsewhere is left
    // where it is.
    if (had && parent) SetFocus(parent);
  }
  p = partOf(o);
  p->window = 0;
  // The brush goes after the window that paints with it. Zeroing the word lets createWindow make a
  // new one for the next window.
  if (p->backBrush) {
    DeleteObject(p->backBrush);
    p->backBrush = 0;
  }
}

// reserved26 holds the brush K_BACK_BITMAP makes from the bitmap, so the two are freed together.
// Both words are zeroed, which makes a second call harmless.
void deleteBackBitmap(WINDOW_PART_T* p) {
  if (p->backBitmap) DeleteObject(p->backBitmap);
  if (p->reserved26) DeleteObject(uint32_t(p->reserved26));
  p->backBitmap = 0;
  p->reserved26 = 0;
}

int32_t createWindow(OBJECT_T* o, int32_t mode) {
  WINDOW_PART_T* p = partOf(o);
  const char* name = "MXWinClass";
  // A flagged object whose class index finds no entry falls back to the standard class name.
  if (p->flags & WINF_CUSTOM_CLASS)
    if (WIN_CUSTOM_CLASS_T* c = winCustomClass(p->customClass)) name = c->name;
  // Without a container or a main window to live in, the window is a child
  // of the screen's desktop window.
  HWND parent = mode == 1 && !liveWindow(p) ? winChooseParent(o) : 0;
  if (mode == 1 && !liveWindow(p) && !parent) parent = GetDesktopWindow();
  int32_t answer = winCreateControl(o, name, mode, parent);
  // The window's background brush lives as long as the window.
  p = partOf(o);
  // The brush is made only after the window exists, and one that is already there is kept.
  if (liveWindow(p) && !p->backBrush) p->backBrush = winMakeBrush(o, int32_t(p->backColour));
  return answer;
}

void raiseWindow(OBJECT_T* o) {
  WINDOW_PART_T* p = partOf(o);
  // HWND(0) is the top of the stacking order. The flags keep position, size and activation as they
  // are.
  if (HWND w = liveWindow(p)) SetWindowPos(w, HWND(0), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  FOCUS_NODE_T* node = static_cast<FOCUS_NODE_T*>(o->focusNode);
  if (!node) return;
  // Each child gets the same message and raises its own children in turn. Children are raised
  // after this object, in list order, so among windows with one parent the last ends on top. An
  // object without a window still passes the message on.
  for (FOCUS_NODE_T* c = node->firstChild; c; c = c->next)
    if (c->object) objSend(c->object, K_TO_TOP, 0, 0);
}

// 690: an address a message carries must be readable (and, where the
// window writes the answer, writable) before it goes.
bool addressUsable(uint32_t address, uint32_t length, bool write) {
  if (!address) return false;
  // A length of 0 still probes one byte.
  if (!length) length = 1;
  char probe[256];
  // The range is probed in blocks of up to 256 bytes: a length of 600 takes 256, 256 and 88. One
  // block that fails ends the check.
  for (uint32_t done = 0; done < length; done += sizeof probe) {
    size_t n = length - done < sizeof probe ? length - done : sizeof probe;
    if (platReadGuarded(address + done, probe, n) != n) return false;
    // The bytes just read are written back, so the test for writing leaves the contents as they
    // were.
    if (write && platWriteGuarded(address + done, probe, n) != n) return false;
  }
  return true;
}

// A text at the address, readable up to its terminator.
bool textUsable(uint32_t address) {
  char c;
  // Goes one byte at a time so that nothing beyond the terminator is touched; a longer probe could
  // fail on memory the text does not use.
  for (uint32_t at = address;; ++at) {
    if (platReadGuarded(at, &c, 1) != 1) return false;
    if (!c) return true;
  }
}

bool argumentsUsable(UINT message, WPARAM wParam, LPARAM lParam) {
  const WIN_MESSAGE_ADDRESS_T* a = winMessageAddressArguments(message);
  // A message without an entry in the table is sent as it is.
  if (!a) return true;
  uint32_t address = uint32_t(a->inWParam ? wParam : lParam);
  uint32_t length = a->length;
  switch (a->kind) {
    case WIN_ARG_TEXT_IN: return address && textUsable(address);
    case WIN_ARG_BUFFER_BY_WPARAM: length = uint32_t(wParam); break;
    case WIN_ARG_BUFFER_SIZED_INSIDE: {
      unsigned char word[2];
      if (!address || platReadGuarded(address, reinterpret_cast<char*>(word), 2) != 2) return false;
      // The buffer's first two bytes hold its size, low byte first: 0x2C 0x01 gives 300. The
      // larger of this and the table's length is probed.
      uint32_t size = word[0] | uint32_t(word[1]) << 8;
      length = size > length ? size : length;
      break;
    }
    case WIN_ARG_ARRAY_IN_BY_WPARAM: case WIN_ARG_ARRAY_OUT_BY_WPARAM:
      // No items: the window looks at no array.
      if (!wParam) return true;
      // The product is compared in 64 bits, because in 32 it could wrap: 0x40000000 items of 8
      // bytes would come out as 0.
      if (uint64_t(wParam) * length > UINT32_MAX) return false;
      return addressUsable(address, uint32_t(wParam) * length, a->kind == WIN_ARG_ARRAY_OUT_BY_WPARAM);
    case WIN_ARG_OPTIONAL_OUT_PAIR:
      // Either address may be null, meaning that value is not asked for; only those given are
      // probed.
      return (!wParam || addressUsable(uint32_t(wParam), length, true)) &&
             (!lParam || addressUsable(uint32_t(lParam), length, true));
    default: break;
  }
  // Of the kinds that get this far, all but WIN_ARG_RECORD_IN are probed for writing as well as
  // reading.
  return addressUsable(address, length, a->kind != WIN_ARG_RECORD_IN);
}

int32_t sendToWindow(OBJECT_T* o) {
  HWND w = liveWindow(partOf(o));
  if (!w) return 0;
  int32_t args[3];
  for (int32_t n = 0; n < 3; ++n) {
    // Each conversion leaves its result in the shared valReg, so it must be copied out before the
    // next one overwrites it. Arguments are counted from 1.
    objArgConverted(n + 1, K_SEND_WINDOWS, TYPE_INTEGER);
    args[n] = valReg.integer;
  }
  UINT message = UINT(args[0]);
  WPARAM wParam = WPARAM(uint32_t(args[1]));
  LPARAM lParam = LPARAM(args[2]);
  // The answer 0 stands for an unusable address as well as for an object without a window, and can
  // also be the window's own reply.
  if (!argumentsUsable(message, wParam, lParam)) return 0;
  return int32_t(SendMessageA(w, message, wParam, lParam));
}

// ---- Anchoring ----
int32_t anchorMask(const WINDOW_PART_T* p) {
  // Top counts 1, bottom 2, left 4 and right 8, so an object tied to its top and right edges gives
  // 9.
  return (p->layout[GUI_ANCHOR_TOP] ? 1 : 0) | (p->layout[GUI_ANCHOR_BOTTOM] ? 2 : 0) |
         (p->layout[GUI_ANCHOR_LEFT] ? 4 : 0) | (p->layout[GUI_ANCHOR_RIGHT] ? 8 : 0);
}

void takeAnchors(OBJECT_T* o) {
  WINDOW_PART_T* p = partOf(o);
  // The anchors are taken once. Later calls change nothing until message 1308 clears
  // GUI_ANCHOR_READY, and an object without a size is not ready to be measured.
  if (p->layout[GUI_ANCHOR_READY] || p->width <= 0 || p->height <= 0) return;
  int32_t client = o->parent ? objSendQuiet(o->parent, K_PARENT_CLIENT, 0, 0) : 0;
  p = partOf(o);
  int32_t ph = unitHigh(client), pw = unitLow(client);
  p->layout[GUI_ANCHOR_X] = p->x;
  p->layout[GUI_ANCHOR_Y] = p->y;
  // The gap is what remains beyond the object: a parent 400 wide, x 300 and width 80 leave 20. At
  // x 350 the result would be -30 and is stored as 0.
  int32_t right = pw - p->x - p->width, bottom = ph - p->y - p->height;
  p->layout[GUI_ANCHOR_RIGHT_GAP] = right > 0 ? right : 0;
  p->layout[GUI_ANCHOR_BOTTOM_GAP] = bottom > 0 ? bottom : 0;
  p->layout[GUI_ANCHOR_READY] = 1;
}

// One axis: the new start and length.
void followAxis(bool nearEdge, bool farEdge, int32_t parentLength, int32_t gap, int32_t* start, int32_t* length) {
  // Take start 10, length 50, parent 200 and gap 20. Far edge alone: the end goes to 180 and the
  // start to 130, with the length kept. Both edges: the start stays 10 and the length becomes 170.
  // Without the far edge nothing changes.
  int32_t end = *start + *length;
  if (farEdge) {
    end = parentLength - gap;
    if (!nearEdge) *start = end - *length;
  }
  *length = end - *start;
}

int32_t clampLength(int32_t length, int32_t least, int32_t most) {
  // A limit of 0 or less means no limit. The result is at least 1, since followAxis can give a
  // negative length: start 10 and gap 20 in a parent of 25 make -5.
  int32_t v = length;
  if (least > 0 && length < least) v = least;
  if (most > 0 && length > most) v = most;
  return v < 1 ? 1 : v;
}

void followParent(OBJECT_T* o, int32_t client, int32_t units) {
  WINDOW_PART_T* p = partOf(o);
  // Nothing follows until takeAnchors has recorded the gaps and at least one edge is anchored.
  if (!p->layout[GUI_ANCHOR_READY] || !anchorMask(p) || p->width <= 0 || p->height <= 0) return;
  int32_t uy = unitHigh(units), ux = unitLow(units);
  int32_t x = p->x, y = p->y, width = p->width, height = p->height;
  followAxis(p->layout[GUI_ANCHOR_LEFT], p->layout[GUI_ANCHOR_RIGHT], unitLow(client),
             p->layout[GUI_ANCHOR_RIGHT_GAP], &x, &width);
  followAxis(p->layout[GUI_ANCHOR_TOP], p->layout[GUI_ANCHOR_BOTTOM], unitHigh(client),
             p->layout[GUI_ANCHOR_BOTTOM_GAP], &y, &height);
  // The limits are stored in logical units and converted here with the units passed in the
  // message. Units of 0 turn them into 0 pixels, which clampLength reads as no limit.
  height = clampLength(height, toPixels(p->layout[GUI_MIN_HEIGHT_WORD], uy), toPixels(p->layout[GUI_MAX_HEIGHT_WORD], uy));
  width = clampLength(width, toPixels(p->layout[GUI_MIN_WIDTH_WORD], ux), toPixels(p->layout[GUI_MAX_WIDTH_WORD], ux));
  HWND w = liveWindow(p);
  if (x == p->x && y == p->y && width == p->width && height == p->height) return;
  // The record takes the new rectangle even when there is no window yet to move.
  p->x = x;
  p->y = y;
  p->width = width;
  p->height = height;
  if (!w) return;
  // The record already holds the final values, so move and size reports are held back while the
  // window is brought into line.
  p->flags |= WINF_NO_MOVE_REPORT | WINF_NO_SIZE_REPORT;
  winSetWindowPos(w, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  p = partOf(o);
  p->flags &= ~(WINF_NO_MOVE_REPORT | WINF_NO_SIZE_REPORT);
  int32_t own = unitsOf(o, 1);
  // The logical values are derived again only when both units are known.
  if (unitHigh(own) && unitLow(own)) recomputeLogical(o);
}

int32_t anchorMessage(WINDOW_PART_T* p, int32_t m, int32_t a1, int32_t a2) {
  int32_t* word = nullptr;
  switch (m) {
    case 1306:
      // Bit 0 goes to the word at GUI_ANCHOR_TOP and the next three bits to the words after it.
      for (int32_t bit = 0; bit < 4; ++bit) p->layout[GUI_ANCHOR_TOP + bit] = (a1 >> bit) & 1;
      return 0;
    case 1307: return anchorMask(p);
    case 1308: case 1309: word = &p->layout[GUI_ANCHOR_READY]; break;
    case 1310: case 1311: word = &p->layout[GUI_ANCHOR_SPARE]; break;
    case 1312: case 1313: word = &p->layout[GUI_ANCHOR_X]; break;
    case 1314: case 1315: word = &p->layout[GUI_ANCHOR_Y]; break;
    case 1316: case 1317: word = &p->layout[GUI_ANCHOR_RIGHT_GAP]; break;
    case 1318: case 1319: word = &p->layout[GUI_ANCHOR_BOTTOM_GAP]; break;
    case 1320: case 1322: {
      int32_t base = m == 1320 ? GUI_MIN_WIDTH_WORD : GUI_MAX_WIDTH_WORD;
      // The width arrives in a2 and is stored first, the height in a1 after it. Only 16 unsigned
      // bits are kept, so -1 would be stored as 65535.
      p->layout[base] = a2 & 0xFFFF;
      p->layout[base + 1] = a1 & 0xFFFF;
      return 0;
    }
    case 1321: case 1323: {
      int32_t base = m == 1321 ? GUI_MIN_WIDTH_WORD : GUI_MAX_WIDTH_WORD;
      return guiPack(p->layout[base + 1], p->layout[base]);
    }
    default: return 0;
  }
  // For the single words an even number stores and the odd number after it reads: 1312 stores a1
  // in GUI_ANCHOR_X and 1313 answers it.
  if (m % 2 == 0) {
    *word = a1;
    return 0;
  }
  return *word;
}

int32_t enumerateFonts(OBJECT_T* o, const char* face) {
  // The list includes the default face the check of the face in force adds.
  sysResolveTypeface();
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return 0;
  bool named = face && *face;
  // The callback receives a single word, so the low 16 bits of the object's id and the
  // FONT_ENUM_FACES flag share it.
  LPARAM param = LPARAM(o->id & 0xFFFF) | (named ? FONT_ENUM_FACES : 0);
  // A null name lists one font of each family; a given name lists the fonts of that family.
  EnumFontFamiliesA(dc, named ? face : nullptr, FONTENUMPROCA(fontEnumCallback), param);
  DeleteDC(dc);
  return 0;
}

void setColourWord(OBJECT_T* o, uint32_t* word, uint32_t value, BOOL erase) {
  *word = value;
  // The text colour passes FALSE and the background TRUE, because only a new background needs the
  // old one erased.
  winInvalidateObject(o, nullptr, erase);
  if (o->flags & OBJF_COLOUR_REPAINT) objSend(o, MSG_REPAINT_OBJECT, 0, 0);
}

void setStyleBits(uint32_t* word, int32_t bits, int32_t on) {
  if (on) *word |= uint32_t(bits);
  else *word &= ~uint32_t(bits);
}
}  // namespace

// The answer lies in the shared valReg, so it lasts only until the next value is put there. Text
// beyond maxLength is cut, and the buffer needs one byte more than that for the terminator. The
// result is the address of the text as a message word.
int32_t guiStringAnswerN(const char* text, size_t n) {
  if (n > valReg.maxLength) n = valReg.maxLength;
  std::memcpy(valReg.text, text, n);
  valReg.text[n] = 0;
  valReg.textLength = int32_t(n);
  valReg.type = TYPE_STRING;
  return int32_t(uint32_t(uintptr_t(valReg.text)));
}

int32_t guiStringAnswer(const char* text) { return guiStringAnswerN(text, std::strlen(text)); }

// Messages without a case here, and every message for a null object, go on to MXOBJECTHANDLER.
// Many cases send a further message to the object instead of calling a helper, which lets a class
// built on this one answer that step itself.
int32_t MXWINDOWHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXOBJECTHANDLER(o, m, a1, a2);
  WINDOW_PART_T* p = partOf(o);
  if (m >= K_ANCHOR_FIRST && m <= K_ANCHOR_LAST) return anchorMessage(p, m, a1, a2);
  switch (m) {
    case K_GET_POS: return guiPack(p->unitY, p->unitX);
    case K_SET_POS: {
      int32_t y = int16_t(a1), x = int16_t(a2);
      p->unitY = y;
      p->unitX = x;
      // The logical position is stored first and then turned into pixels with the position units;
      // K_SET_PIXEL_POS does the actual move.
      int32_t units = unitsOf(o, 0);
      objSend(o, K_SET_PIXEL_POS, toPixels(y, unitHigh(units)), toPixels(x, unitLow(units)));
      return 0;
    }
    case K_SET_SIZE: {
      int32_t h = int16_t(a1), w = int16_t(a2);
      // Negative sizes are stored as 0, whereas a position may be negative.
      p->unitHeight = h < 0 ? 0 : h;
      p->unitWidth = w < 0 ? 0 : w;
      int32_t units = unitsOf(o, 1);
      p = partOf(o);
      objSend(o, K_SET_PIXEL_SIZE, toPixels(p->unitHeight, unitHigh(units)), toPixels(p->unitWidth, unitLow(units)));
      return 0;
    }
    case K_GET_SIZE: return guiPack(p->unitHeight, p->unitWidth);
    // This is the address of the record's own title, not a copy.
    case K_GET_LABEL: return wordOf(p->title ? p->title : "");
    case K_SET_LABEL: {
      const char* text = a2 ? textAt(a2) : "";
      guiSetTitle(o, text);
      p = partOf(o);
      if (HWND w = liveWindow(p)) winSetText(w, p->title, *guiOemFlag(o));
      objSend(o, MSG_REPAINT_OBJECT, 0, 0);
      return 0;
    }
    case MSG_REPAINT_OBJECT: return 0;
    case K_PRINT: {
      // Without a window there is nothing to print (0 would print the screen).
      HWND w = liveWindow(p);
      return w ? termPrintScreen(reinterpret_cast<void*>(uintptr_t(w))) : 0;
    }
    case MSG_DESTROY:
      // The bitmap and its brush are released while the record can still be reached, before the
      // base handler takes over.
      deleteBackBitmap(p);
      return MXOBJECTHANDLER(o, m, a1, a2);
    case K_TO_TOP: raiseWindow(o); return 0;
    case K_CREATE_WINDOW: return createWindow(o, a1);
    case MSG_DESTROY_WINDOW: destroyWindow(o); return 0;
    case K_COLOURS:
      // Either address may be 0 when the caller does not want that colour.
      if (a1) *intAt(a1) = int32_t(p->textColour);
      if (a2) *intAt(a2) = int32_t(p->backColour);
      return 0;
    case K_PIXEL_POS_OUT:
      if (a1) *intAt(a1) = p->y;
      if (a2) *intAt(a2) = p->x;
      return 0;
    case 225: case 654: case 787: return 0;
    case K_TEXT_MODE_COLOURS:
      // Below 256, a1 alone supplies both colours. From 256 on it supplies just the text colour
      // and a2 the background: a1 300 with a2 5 takes the background from 5.
      p->backColour = guiTextModeColor(uint32_t(a1 < 256 ? a1 : a2), 0);
      p->textColour = guiTextModeColor(uint32_t(a1), 1);
      // The brush carries the old background colour and has to be made again. Without a window
      // createWindow does this later.
      if (liveWindow(p) && p->backBrush) {
        DeleteObject(p->backBrush);
        p->backBrush = winMakeBrush(o, int32_t(p->backColour));
      }
      return 0;
    case K_SIZE_CHANGE:
      if (p->font && (p->flags & WINF_STATE)) {
        FONT_TABLE_ENTRY_T* e = fontTableEntry(p->font);
        // An own font that follows the window but has neither height nor width in its entry gets
        // its scale worked out again from the changed size.
        if (e && !e->height && !e->width) fontUpdateRelativeScale(p);
      }
      return MXOBJECTHANDLER(o, m, a1, a2);
    case K_FONT_INDEX: return fontIndex(o);
    case K_SET_FACE: return setFace(o, a1 ? textAt(a1) : nullptr);
    case K_GET_FACE: {
      int32_t answer;
      if (askParent(o, m, a1, a2, &answer)) return answer;
      char face[LF_FACESIZE + 1] = {};
      fontTableFaceName(p->font, face);
      return guiStringAnswer(face);
    }
    case K_SET_FONT_SIZE: {
      int32_t index = ownFont(o);
      if (!index) return 0;
      int32_t h = a1 < 0 ? -a1 : a1, w = a2 < 0 ? -a2 : a2;
      p = partOf(o);
      int32_t changed;
      // With WINF_STATE the sizes are percentages of the object's pixels, and the 50 rounds: 10 in
      // a width of 250 gives (2500 + 50) / 100 = 25.
      if (p->flags & WINF_STATE)
        changed = fontTableSetSize(index, (w * p->width + 50) / 100, (h * p->height + 50) / 100, 1, 100, 100);
      else {
        int32_t nowW = 0, nowH = 0;
        fontTableSize(index, &nowW, &nowH);
        // A size of 0 keeps the present value in that direction, so width and height can be
        // changed separately.
        changed = fontTableSetSize(index, w ? w : nowW, h ? h : nowH, 1, 100, 100);
      }
      fontChanged(o, changed ? changed : index);
      return 0;
    }
    case K_GET_FONT_SIZE: {
      int32_t answer;
      if (askParent(o, m, a1, a2, &answer)) return answer;
      int32_t w = 0, h = 0;
      fontTableSize(p->font, &w, &h);
      if ((p->flags & WINF_STATE) && !w && !h && p->height > 0 && p->width > 0) {
        fontTableCellSize(p->font, &w, &h);
        // A following font without a fixed size answers its cell in hundredths of a percent of the
        // object: 16 pixels in a height of 400 give 400.
        h = h * 10000 / p->height;
        w = w * 10000 / p->width;
      }
      return guiPack(h, w);
    }
    case K_SET_WEIGHT: case K_SET_ITALIC: case K_SET_UNDERLINE: {
      int32_t index = ownFont(o);
      if (!index) return 0;
      int32_t changed = m == K_SET_WEIGHT   ? fontTableSetWeight(index, a1, 1)
                        : m == K_SET_ITALIC ? fontTableSetItalic(index, a1 & 0xFF, 1)
                                              : fontTableSetUnderline(index, a1 & 0xFF, 1);
      fontChanged(o, changed ? changed : index);
      return 0;
    }
    case K_GET_WEIGHT: case K_GET_ITALIC: case K_GET_UNDERLINE: {
      int32_t answer;
      if (askParent(o, m, a1, a2, &answer)) return answer;
      return m == K_GET_WEIGHT   ? fontTableWeight(p->font)
             : m == K_GET_ITALIC ? fontTableItalic(p->font)
                                   : fontTableUnderline(p->font);
    }
    case K_GET_PIXEL_POS: return guiPack(p->y, p->x);
    case K_SET_PIXEL_POS: setPixelPosition(o, a1, a2); return 0;
    case K_BACK_BITMAP: {
      // The old bitmap goes before the name is looked at, so an empty name or a failed load leaves
      // the object without one.
      deleteBackBitmap(p);
      const char* name = a1 ? textAt(a1) : "";
      if (*name) {
        char copy[512];
        std::strncpy(copy, name, sizeof copy - 1);
        copy[sizeof copy - 1] = 0;
        HBITMAP bitmap = bmpLoadByName(copy);
        p = partOf(o);
        p->backBitmap = bitmap;
        if (bitmap) p->reserved26 = int32_t(bmpMakeBrush(bitmap));
      }
      // Only an object marked as displayed is redrawn here, and UpdateWindow has it painted before
      // the message returns.
      if (HWND w = liveWindow(p); w && (o->flags & OBJF_DISPLAYED)) {
        ShowWindow(w, SW_SHOWNA);
        InvalidateRect(w, nullptr, TRUE);
        UpdateWindow(w);
      }
      return 0;
    }
    case MSG_CHILD_WINDOW: return o->parent ? objSend(o->parent, m, a1, a2) : 0;
    // The desktop answers the id of the main window; on the way up an
    // object without an answer of its own has none.
    case MSG_MAIN_WINDOW_ID: return o->parent ? objSendQuiet(o->parent, m, a1, a2) : 0;
    case K_ENUM_FONTS: return enumerateFonts(o, a1 ? textAt(a1) : nullptr);
    case MSG_FONT_UNITS: return units600(o, a1);
    case K_REAPPLY: {
      // An object placed in pixels alone has no logical size to apply again.
      if (!p->unitHeight && !p->unitWidth) return 0;
      HWND w = liveWindow(p);
      bool visible = w && IsWindowVisible(w);
      // The window is hidden during the two changes so that the step between the new size and the
      // new position does not show.
      if (visible) ShowWindow(w, SW_HIDE);
      uint32_t delegation = o->flags & OBJF_DELEGATION_MASK;
      // The delegation bits are off while the two messages go out and are then put back as they
      // were.
      o->flags &= ~OBJF_DELEGATION_MASK;
      objSend(o, K_SET_SIZE, p->unitHeight, p->unitWidth);
      p = partOf(o);
      objSend(o, K_SET_POS, p->unitY, p->unitX);
      o->flags |= delegation;
      if (visible && IsWindow(w)) ShowWindow(w, SW_SHOWNA);
      return 0;
    }
    case K_CELL_SIZE: {
      int32_t answer;
      if (askParent(o, m, a1, a2, &answer)) return answer;
      int32_t w = 0, h = 0;
      fontTableCellSize(p->font, &w, &h);
      return guiPack(h, w);
    }
    case K_SET_TEXT_COLOUR: setColourWord(o, &p->textColour, uint32_t(a1), FALSE); return 0;
    case K_GET_TEXT_COLOUR: return int32_t(p->textColour);
    case K_SET_BACK_COLOUR:
      if (p->backBrush) DeleteObject(p->backBrush);
      // Without a window no brush is made now; createWindow makes it from the stored colour.
      p->backBrush = liveWindow(p) ? winMakeBrush(o, a1) : 0;
      setColourWord(o, &p->backColour, uint32_t(a1), TRUE);
      return 0;
    case K_GET_BACK_COLOUR: return int32_t(p->backColour);
    case K_SET_FOLLOW: {
      if (a1) p->flags |= WINF_STATE;
      else p->flags &= ~WINF_STATE;
      // The flag is kept in every unit mode, but only client mode goes on to change the font.
      if (guiUnitModeOf(o) != GUI_UNIT_MODE_CLIENT) return 0;
      int32_t before = p->font;
      if (p->font) {
        p->font = fontTableSetRelative(p->font, a1 ? 1 : 0, 1);
      } else if (int32_t inherited = fontIndex(o); inherited && fontTableIsRelative(inherited) != (a1 ? 1 : 0)) {
        p->font = fontTableSetRelative(inherited, a1 ? 1 : 0, 0);
      }
      if (p->font != before) fontUpdateRelativeScale(p);
      return 0;
    }
    case K_GET_FOLLOW: return (p->flags & WINF_STATE) ? -1 : 0;
    case K_FIT_FONT: {
      if (guiUnitModeOf(o) != GUI_UNIT_MODE_CLIENT || !(p->flags & WINF_STATE) || !p->font) return 0;
      FONT_TABLE_ENTRY_T* e = fontTableEntry(p->font);
      if (e && !e->height && !e->width) {
        // K_SET_FOLLOW is sent to let the entry gain a size. If it still has neither height nor
        // width afterwards, there is nothing to fit.
        objSend(o, K_SET_FOLLOW, 1, 0);
        p = partOf(o);
        e = fontTableEntry(p->font);
        if (!e || (!e->height && !e->width)) return 0;
      }
      // An object under two units high or wide keeps its font as it is. A result of 0 from the
      // table also keeps the present index.
      if (p->unitHeight >= 2 && p->unitWidth >= 2 && e)
        fontChanged(o, fontTableSetSize(p->font, e->width, e->height, 1, p->width, p->height) ?: p->font);
      return 0;
    }
    case K_RECOMPUTE_LOGICAL: recomputeLogical(o); return 0;
    case K_SET_CELL: {
      int32_t index = ownFont(o);
      if (!index) return 0;
      int32_t changed = fontTableScale(index, a2, a1, 1);
      fontChanged(o, changed ? changed : index);
      if (guiUnitModeOf(o) == GUI_UNIT_MODE_CLIENT) fontUpdateRelativeScale(partOf(o));
      return 0;
    }
    case K_TEXT_EXTENT: {
      FONT_TABLE_ENTRY_T* e = fontOfObject(o);
      if (!e || !a1) return 0;
      // Measuring on a display context works for an object without a window too.
      HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
      if (!dc) return 0;
      HGDIOBJ old = SelectObject(dc, HFONT(e->font));
      const char* text = textAt(a1);
      SIZE size{};
      GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
      // The font belongs to the font table, so it is taken out of the context before the context
      // is deleted.
      SelectObject(dc, old);
      DeleteDC(dc);
      return guiPack(size.cy, size.cx);
    }
    case K_SET_STYLE: setStyleBits(&p->style, a1, a2); return 0;
    case K_TEST_STYLE: return int32_t(p->style & uint32_t(a1));
    case K_GET_PIXEL_SIZE: return guiPack(p->height, p->width);
    case K_SET_PIXEL_SIZE: {
      // Must be read before guiSetSize overwrites the old size.
      bool hadSize = p->height > 0 && p->width > 0;
      guiSetSize(o, int16_t(a1), int16_t(a2), unitsOf(o, 1));
      p = partOf(o);
      if (guiUnitModeOf(o) == GUI_UNIT_MODE_CLIENT && (p->flags & WINF_STATE) && p->font) {
        FONT_TABLE_ENTRY_T* e = fontTableEntry(p->font);
        // An entry without a size is scaled again at each size message. One that has a size is
        // fitted only when the object first gets a real extent.
        if (e && !e->height && !e->width) fontUpdateRelativeScale(p);
        else if (!hadSize) objSend(o, K_FIT_FONT, 0, 0);
      }
      return 0;
    }
    case K_CLIENT_ORIGIN: {
      POINT pt{0, 0};
      if (HWND w = liveWindow(p)) ClientToScreen(w, &pt);
      return guiPack(pt.y, pt.x);
    }
    case MSG_WINDOW_OF: return wordOf(reinterpret_cast<void*>(uintptr_t(p->window)));
    case K_USE_FONT: {
      // The own font is given up first, so with a1 0 the object falls back to the inherited one,
      // and no repaint is sent.
      if (p->font) fontTableFree(p->font);
      p->font = 0;
      int32_t index = a1 ? fontTableAddFont(fontTableHandle(a1)) : 0;
      if (index) fontChanged(o, index);
      return 0;
    }
    case K_DEFINE_CLASS: {
      if (!a1 || !a2) return 0;
      int32_t index = winRegisterCustomClass(textAt(a1), textAt(a2));
      // Failure leaves the record as it was, so a class defined earlier stays in use. A new one
      // takes effect when createWindow next runs.
      if (index == CUSTOM_CLASS_FAILED || index <= 0) {
        error(GUI_ERR_CUSTOM_CLASS);
        return 0;
      }
      p = partOf(o);
      p->customClass = index;
      p->flags |= WINF_CUSTOM_CLASS;
      return 0;
    }
    case K_MAP_MESSAGE:
      if (p->flags & WINF_CUSTOM_CLASS) winMapMessage(p->customClass, a1, a2);
      return 0;
    case K_SEND_WINDOWS: return sendToWindow(o);
    case K_FOCUS: winFocusWindow(HWND(uint32_t(a1)), HWND(uint32_t(a2))); return 0;
    case K_CLIENT_SIZE: {
      RECT r{};
      guiClientRect(o, &r);
      return guiPack(r.bottom - r.top, r.right - r.left);
    }
    case K_SET_EX_STYLE: setStyleBits(&p->exStyle, a1, a2); return 0;
    case K_TEST_EX_STYLE: return int32_t(p->exStyle & uint32_t(a1));
    case K_SET_BITMAP_MODE:
      p->bitmapPlacement = a1;
      if (HWND w = liveWindow(p)) {
        InvalidateRect(w, nullptr, TRUE);
        UpdateWindow(w);
      }
      return 0;
    case K_GET_BITMAP_MODE: return p->bitmapPlacement;
    case K_BITMAP_WIDTH: case K_BITMAP_HEIGHT: {
      if (!p->backBitmap) return 0;
      BITMAP info{};
      if (!GetObjectA(p->backBitmap, int(sizeof info), &info)) return 0;
      return m == K_BITMAP_WIDTH ? info.bmWidth : info.bmHeight;
    }
    case K_SET_TRANSPARENT:
      setStyleBits(&p->exStyle, WS_EX_TRANSPARENT_BIT, a1);
      // K_SET_EX_STYLE changes only the stored word; here a live window also has its style applied
      // at once.
      if (liveWindow(p)) guiApplyStyle(o);
      return 0;
    case K_GET_TRANSPARENT: return int32_t(p->exStyle & WS_EX_TRANSPARENT_BIT);
    case K_ANCHOR_TAKE: takeAnchors(o); return 0;
    case K_ANCHOR_FOLLOW: followParent(o, a1, a2); return 0;
  }
  return MXOBJECTHANDLER(o, m, a1, a2);
}
