// The list box (class 75): the selection of a GUI list kept by a Windows
// list box, with several selected entries in selection mode 2.
#include "platform/user/controls/winctl.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/winbind.h"

namespace {
enum : uint32_t { SELECT_CURRENT = 12, DISPLAY_BIT7 = 1u << 7, MULTI_SELECT_STYLE = 0x808 };
enum : int32_t { SELECTION_CHANGE = 1 };

uint32_t selectionMode(OBJECT_T* o) {
  // The bits are masked but not shifted down, so the result has to be compared with in-place
  // values such as SELECT_CURRENT.
  ITEM_LIST_T* l = itemList(o);
  return l ? l->displayFlags & ITEMD_CHECK_MASK : 0;
}
int32_t currentIndex(OBJECT_T* o) {
  ITEM_LIST_T* l = itemList(o);
  // No list and no current entry both give 0, which is also the index of the first entry.
  return l && l->current ? itemIndexOf(o, l->current) : 0;
}
}  // namespace

int32_t MXLISTBOXHANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  if (message == GMSG_RECORD_SIZE) return MXLISTHANDLER(o, message, a1, a2);
  WINDOW_PART_T* p = o ? guiWindowPart(o) : nullptr;
  // Past this test both the window record and the menu fields exist, so the cases below use p
  // without checking it again.
  if (!p || !guiMenuFields(o)) return MXLISTHANDLER(o, message, a1, a2);
  HWND w = p->window;
  switch (message) {
    case GMSG_CREATE: {
      int32_t answer = MXLISTHANDLER(o, message, a1, a2);
      if (ITEM_LIST_T* l = itemList(o)) l->displayFlags &= ~DISPLAY_BIT7;
      return answer;
    }
    case GMSG_SHOW: {
      int32_t answer = MXLISTHANDLER(o, message, a1, a2);
      // The handle read at the top is from before the show; it is read again because the window
      // may have been made by the call above.
      w = p->window;
      if (w) {
        int32_t current = currentIndex(o);
        if (selectionMode(o) == SELECT_CURRENT) SendMessageA(w, LB_SETSEL, TRUE, LPARAM(current));
        SendMessageA(w, LB_SETCARETINDEX, WPARAM(current), 0);
      }
      return answer;
    }
    case GMSG_HIDE: {
      int32_t i = 0;
      ITEM_LIST_T* l = itemList(o);
      // The selection is copied from the window into the item flags before the hide is passed on,
      // since GMSG_SEL_COUNT counts those flags once there is no window. Index i relies on the
      // chain having the same order as the list box.
      if (w && l)
        for (ITEM_T* it = l->first; it; it = it->next, ++i) {
          LRESULT sel = SendMessageA(w, LB_GETSEL, WPARAM(i), 0);
          // LB_GETSEL answers a negative value on failure, so a failed query counts as not
          // selected.
          if (sel > 0) it->flags |= ITEMF_SELECTED;
          else it->flags &= ~ITEMF_SELECTED;
        }
      return MXMENUHANDLER(o, message, a1, a2);
    }
    case GMSG_CURRENT: {
      int32_t answer = MXMENUHANDLER(o, message, a1, a2);
      if (w) {
        if (selectionMode(o)) SendMessageA(w, LB_SETCURSEL, WPARAM(currentIndex(o)), 0);
        else SendMessageA(w, LB_SETCARETINDEX, WPARAM(currentIndex(o)), 0);
      }
      return answer;
    }
    case GMSG_SEL_COUNT: {
      if (w) return int32_t(SendMessageA(w, LB_GETSELCOUNT, 0, 0));
      int32_t n = 0;
      ITEM_LIST_T* l = itemList(o);
      for (ITEM_T* it = l ? l->first : nullptr; it; it = it->next) n += (it->flags & ITEMF_SELECTED) ? 1 : 0;
      return n;
    }
    case GMSG_MODE: {
      int32_t answer = MXMENUHANDLER(o, message, a1, a2);
      if (a1 == 2) {
        p->style |= MULTI_SELECT_STYLE;
        if (w) SetWindowLongA(w, GWL_STYLE, LONG(GetWindowLongA(w, GWL_STYLE) | LONG(MULTI_SELECT_STYLE)));
      }
      return answer;
    }
    case GMSG_IS_SELECTED:
      if (!w) return MXMENUHANDLER(o, message, a1, a2);
      return SendMessageA(w, LB_GETSEL, WPARAM(a1), 0) > 0 ? 1 : 0;
    case GMSG_SELECT: {
      // The list box needs a real index, so ITEM_CURRENT is resolved here; the menu body still
      // gets the value as it was sent.
      int32_t n = a1 == ITEM_CURRENT ? currentIndex(o) : a1;
      // The list box follows both ways: a cleared selection leaves it too.
      if (w && (SendMessageA(w, LB_GETSEL, WPARAM(n), 0) > 0) != (a2 != 0))
        SendMessageA(w, LB_SETSEL, a2 ? TRUE : FALSE, LPARAM(n));
      return MXMENUHANDLER(o, message, a1, a2);
    }
    case GMSG_REPAINT:
      if (w) InvalidateRect(w, nullptr, TRUE);
      return MXLISTHANDLER(o, message, a1, a2);
    case GMSG_NOTIFY:
      if (w && guiHigh(a1) == SELECTION_CHANGE) {
        // LB_GETCURSEL is negative when nothing is selected, and the notification then ends with
        // 0. Otherwise GMSG_CURRENT is sent to the object itself, so a user's choice takes the
        // same path as one made by the program.
        LRESULT sel = SendMessageA(w, LB_GETCURSEL, 0, 0);
        if (sel >= 0) return objSend(o, GMSG_CURRENT, int32_t(sel), 0);
      }
      return 0;
    case GMSG_PLACED: {
      int32_t answer = MXUIWINDOWHANDLER(o, message, a1, a2);
      ITEM_LIST_T* l = itemList(o);
      int32_t height = w ? int32_t(SendMessageA(w, LB_GETITEMHEIGHT, 0, 0)) : 0;
      // The window's own item height comes first; without a usable one the height in the first
      // item record is taken, and 0 means that neither is known.
      if (height <= 0) {
        ITEM_WINDOW_T* r0 = guiItemWindow(o, 0);
        height = r0 && r0->height > 0 ? r0->height : 0;
      }
      GUI_MENU_FIELDS_T* m = guiMenuFields(o);
      if (l && !(m->mode & GUI_MENU_FIXED_ROWS)) {
        // Partly visible rows are dropped: a height of 200 with items of 16 gives 12 rows. A
        // window lower than one item, or an unknown item height, still gives 1.
        int32_t rows = height > 0 ? p->height / height : 1;
        guiSetItemCount(o, l->columns ? l->columns : 1, rows < 1 ? 1 : rows);
      }
      return answer;
    }
    default: return MXLISTHANDLER(o, message, a1, a2);
  }
}
