// The text box (class 61): a static "MXtextbox" window showing the label,
// or the background bitmap as the static's image, with an alignment word
// whose bits are the static's alignment style.
#include "mxheap.h"
#include "objects.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/classes/textcontrols.h"
#include "runtime/gui/winctlstd.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/wintext.h"

namespace {
enum : int32_t {
  K_SET_LABEL = 18, K_SHADOW_SET = 35, K_SHADOW = 36, K_KEY = 55, K_ENTER_KEY = 257, K_ENTER = 119,
  K_CREATE = 219, K_CREATE_WINDOW = 220, K_ALIGN_SET = 549, K_ALIGN = 550, K_BACK_BITMAP = 562,
  K_FONT_FOLLOWS_SIZE = 625, K_ANCHOR_TAKE = 1304, K_ANCHOR = 1305,
};
enum : uint32_t {
  OBJF_BIT6 = 1u << 6, OBJF_BIT7 = 1u << 7, WINF_BIT3 = 1u << 3,  
  
};

// A kept handle can outlive its window, so it counts only while IsWindow confirms it; a null part
// also gives 0.
HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }
bool programClass(const WINDOW_PART_T* p) { return p && (p->flags & WINF_CUSTOM_CLASS); }
// An object without an OEM flag counts as 1.
int32_t oemOf(OBJECT_T* o) {
  int32_t* f = guiOemFlag(o);
  return f ? *f : 1;
}

void repaint(HWND w) {
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
}

// Falls back to the stock GUI font both when no font number is set and when the font table yields
// no handle for it.
HFONT effectiveFont(OBJECT_T* o) {
  WINDOW_PART_T* p = guiWindowPart(o);
  HFONT f = p && p->font ? fontTableHandle(p->font) : 0;
  return f ? f : HFONT(GetStockObject(DEFAULT_GUI_FONT));
}

// The static shows the background bitmap when there is one, else its text
// with the object's own type bits (the alignment of 549).
void showImage(OBJECT_T* o) {
  WINDOW_PART_T* p = guiWindowPart(o);
  HWND w = liveWindow(p);
  if (!w || programClass(p)) return;
  uint32_t style = uint32_t(GetWindowLongA(w, GWL_STYLE)) & ~uint32_t(GUI_STATIC_TYPE_BITS);
  style |= p->backBitmap ? uint32_t(GUI_STATIC_BITMAP) : p->style & uint32_t(GUI_STATIC_TYPE_BITS);
  // The style goes first, since a static accepts a bitmap only while it has the bitmap type; a
  // zero backBitmap clears the image.
  SetWindowLongA(w, GWL_STYLE, LONG(style));
  SendMessageA(w, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(uintptr_t(p->backBitmap)));
  repaint(w);
}

int32_t createWindow(OBJECT_T* o, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  if (programClass(p)) return MXCONTROLHANDLER(o, K_CREATE_WINDOW, mode, 0);
  bool had = liveWindow(p) != 0;
  // Creating the window or taking the anchor can run handlers that destroy the object, so its id
  // is kept and looked up again before o is touched.
  int32_t id = o->id;
  winCreateControl(o, "MXtextbox", mode, 0);
  if (objFromId(id) != o) return 0;
  p = guiWindowPart(o);
  // Only a window newly made by mode 1 takes its anchor afresh; the mode 2 call from 35 on a shown
  // box keeps the old one.
  if (mode == 1 && !had && liveWindow(p)) {
    p->layout[GUI_ANCHOR_READY] = 0;
    objSend(o, K_ANCHOR_TAKE, 0, 0);
    if (objFromId(id) != o) return 0;
  }
  if (HWND w = liveWindow(guiWindowPart(o))) {
    SendMessageA(w, WM_SETFONT, WPARAM(uintptr_t(effectiveFont(o))), 0);
    showImage(o);
  }
  return 0;
}
}  // namespace

GUI_TEXT_BOX_T* guiTextBoxOf(OBJECT_T* o) {
  // A class with a smaller record has no room for these fields, so the caller gets null instead of
  // memory past the object.
  if (!o || objClassRecordSize(o->classNumber) < GUI_TEXT_BOX_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_TEXT_BOX_T*>(reinterpret_cast<uint8_t*>(o) + GUI_TEXT_BOX_OFFSET);
}

int32_t MXTEXTBOXHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXCONTROLHANDLER(o, m, a1, a2);
  if (m == MSG_RECORD_SIZE) return GUI_TEXT_BOX_RECORD_SIZE;
  GUI_TEXT_BOX_T* t = guiTextBoxOf(o);
  WINDOW_PART_T* p = guiWindowPart(o);
  switch (m) {
    case K_CREATE: {
      o->flags = (o->flags & ~OBJF_BIT7) | OBJF_BIT6;
      int32_t answer = MXCONTROLHANDLER(o, m, a1, a2);
      // Set after the base handler so that this style is the one that stays. The alignment word
      // starts as 16, which 550 answers until 549 changes it.
      guiWindowPart(o)->style = GUI_CONTROL_STYLE;
      if (t) *t = GUI_TEXT_BOX_T{0, 16};
      objSend(o, K_FONT_FOLLOWS_SIZE, 1, 0);
      return answer;
    }
    case K_CREATE_WINDOW: return createWindow(o, a1);
    case K_SET_LABEL: {
      int32_t id = o->id;
      int32_t answer = MXCONTROLHANDLER(o, m, a1, a2);
      if (objFromId(id) != o) return answer;
      if (HWND w = liveWindow(guiWindowPart(o))) {
        // The text comes from o->label, as the base handler left it, not from the arguments; a
        // null label shows as empty.
        winSetText(w, o->label ? o->label : "", oemOf(o));
        repaint(w);
      }
      return answer;
    }
    case K_SHADOW_SET:
      // The switch is in a2; a shown box is then run through window creation again with mode 2.
      if (t) t->shadow = a2 != 0;
      if (liveWindow(p)) objSend(o, K_CREATE_WINDOW, 2, 0);
      return 0;
    case K_SHADOW: return t ? t->shadow : 0;
    case K_KEY:
      p->flags &= ~WINF_BIT3;
      // Enter is passed as 119 to the object that has the focus, and the answer is 1 even if there
      // is none; other keys answer 0.
      if (a1 == K_ENTER_KEY) {
        if (OBJECT_T* focused = ctlObject(GetFocus())) objSend(focused, K_ENTER, 0, 0);
        return 1;
      }
      return 0;
    case K_ALIGN_SET:
      // The whole word is kept for 550, but only the alignment bits reach the styles. p->style is
      // updated even without a window, so one made later starts out aligned.
      if (t) t->alignment = a1;
      p->style = (p->style & ~uint32_t(GUI_TEXT_ALIGN_BITS)) | (uint32_t(a1) & GUI_TEXT_ALIGN_BITS);
      if (HWND w = liveWindow(p)) {
        uint32_t style = uint32_t(GetWindowLongA(w, GWL_STYLE)) & ~uint32_t(GUI_TEXT_ALIGN_BITS);
        SetWindowLongA(w, GWL_STYLE, LONG(style | (uint32_t(a1) & GUI_TEXT_ALIGN_BITS)));
        repaint(w);
      }
      return 0;
    case K_ALIGN: return t ? t->alignment : 0;
    case K_BACK_BITMAP: {
      int32_t id = o->id;
      int32_t answer = MXCONTROLHANDLER(o, m, a1, a2);
      if (objFromId(id) == o) showImage(o);
      return answer;
    }
    case K_ANCHOR: {
      int32_t id = o->id;
      int32_t answer = MXCONTROLHANDLER(o, m, a1, a2);
      if (objFromId(id) == o)
        if (HWND w = liveWindow(guiWindowPart(o))) repaint(w);
      return answer;
    }
  }
  return MXCONTROLHANDLER(o, m, a1, a2);
}
