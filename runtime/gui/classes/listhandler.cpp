// The GUI list (class 46): the text-mode list's Windows form on the menu-list
// body, laid out in rows, with a vertical scroll bar for the list family.
#include "platform/user/userstyle.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/winbind.h"

namespace {
enum : int32_t { M_PAGE_KEY = 68, M_PAGE_UP = 82, M_PAGE_DOWN = 83, LAYOUT_ROWS = 1 };
}

int32_t MXLISTHANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  if (message == GMSG_RECORD_SIZE) return MXMENUHANDLER(o, message, a1, a2);
  WINDOW_PART_T* p = o ? guiWindowPart(o) : nullptr;
  if (!p || !guiMenuFields(o)) return MXMENUHANDLER(o, message, a1, a2);
  switch (message) {
    case GMSG_CREATE: {
      guiSetLayoutMode(o, LAYOUT_ROWS);
      int32_t answer = MXMENUHANDLER(o, message, a1, a2);
      guiSetLayoutMode(o, LAYOUT_ROWS);
      if (objKindOf(o) == KIND_LIST) p->style |= WS_VSCROLL;
      return answer;
    }
    case GMSG_VSCROLL:
      p->style = a1 ? p->style | WS_VSCROLL : p->style & ~uint32_t(WS_VSCROLL);
      return objSend(o, GMSG_SHOW, 2, 0);
    case M_PAGE_KEY: case M_PAGE_UP: case M_PAGE_DOWN: {
      // An empty amount pages by the visible rows x columns; the page keys
      // take their amount first, the scroll message second.
      int32_t& amount = message == M_PAGE_KEY ? a2 : a1;
      if (amount == 0)
        if (ITEM_LIST_T* l = itemList(o)) amount = int32_t(l->rows) * int32_t(l->columns);
      return MXMENUHANDLER(o, message, a1, a2);
    }
    default: return MXMENUHANDLER(o, message, a1, a2);
  }
}
