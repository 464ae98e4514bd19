// The painters of items without a control of their own: the rows of an
// owner-drawn list box and the drop-down items of a combo box.
#include <cstring>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"
#include "runtime/gui/classes/menus.h"
#include "runtime/gui/wincolour.h"
#include "runtime/gui/winfont.h"
#include "value.h"

namespace {
// Paints one item with GDI when Windows asks for it through a DRAWITEMSTRUCT. The list box and
// combo entry points read the object id from itemData and the item index from itemID, collect the
// item's text, state and window record, and both end in guiDrawItem. That fills the background,
// picks colour and font, and draws the text and the focus frame. The old brush and font go back
// into the device context; the text colour and background mode stay changed.
enum : int32_t {
  KIND_SPLIT_A = 5, KIND_SPLIT_B = 9, ODS_SELECTED_BIT = 0x1, ODS_FOCUS_BIT = 0x10, ODS_DISABLED_BIT = 0x4,
  COMBO_GET_LIST = 574, ITEM_TEXT = 17,
};

// Draws `text` on one line, vertically centred; for split kinds the part
// after "\a" goes right-aligned against the rectangle's right edge.
void drawText(HDC dc, const char* text, RECT* r, bool split) {
  const UINT format = DT_VCENTER | DT_SINGLELINE;
  // The mark is two characters, a backslash and the letter a, hence the step of 2 below:
  // Copy\aCtrl+C gives Copy at the left and Ctrl+C at the right.
  const char* mark = split ? std::strstr(text, "\\a") : nullptr;
  if (!mark) {
    DrawTextA(dc, text, -1, r, format);
    return;
  }
  std::string left(text, size_t(mark - text));
  DrawTextA(dc, left.c_str(), int(left.size()), r, format | DT_LEFT);
  DrawTextA(dc, mark + 2, -1, r, format | DT_RIGHT);
}
}  // namespace

int32_t guiDrawItem(OBJECT_T* o, DRAWITEMSTRUCT* d, int32_t kind, int32_t focused, int32_t selected, int32_t disabled,
                    const char* text, ITEM_WINDOW_T* r) {
  WINDOW_PART_T* p = o ? guiWindowPart(o) : nullptr;
  if (!p || !d) return 0;
  if (p->flags & WINF_CUSTOM_CLASS) return 0;
  HDC dc = HDC(d->hDC);
  if (!text) text = "";
  // Only a brush created here is put in owned and deleted at the end; the parent's and the
  // system's brushes are not ours to delete.
  HBRUSH brush = 0, owned = 0;
  if (selected) {
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    brush = owned = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
  } else {
    // The item's own colour, else the window text; the parent's answer may change it.
    SetTextColor(dc, r && (r->setFlags & ITEMW_COLOR) ? guiPartColor(r->color) : GetSysColor(COLOR_WINDOWTEXT));
    HWND parent = p->window ? GetParent(p->window) : HWND(0);
    if (parent) brush = HBRUSH(SendMessageA(parent, WM_CTLCOLORLISTBOX, WPARAM(dc), LPARAM(p->window)));
    if (!brush) brush = GetSysColorBrush(COLOR_WINDOW);
  }
  RECT rect = d->rcItem;
  HBRUSH oldBrush = HBRUSH(SelectObject(dc, brush));
  PatBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, PATCOPY);
  HFONT font = 0;
  if (r && (r->setFlags & ITEMW_FONT) && r->font) font = fontTableHandle(int32_t(r->font));
  if (!font && guiObjectFont(o)) font = fontTableHandle(guiObjectFont(o));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : HGDIOBJ(0);
  int32_t itemKind = kind & 0x7F;
  // The rectangle shrinks to the text so that the focus frame fits around it. In a row from 0 to
  // 20 with text 13 high, top becomes 7 / 2 - 1 = 2 and bottom 17.
  if (focused && itemKind != ITEMW_KIND_STATIC && itemKind != ITEMW_KIND_ENTRY) {
    if (!*text) {
      rect.right = rect.left;
      rect.bottom = rect.top;
    } else {
      SIZE size{};
      GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
      if (rect.right - rect.left > size.cx + 2) rect.right = rect.left + size.cx + 2;
      if (rect.bottom - rect.top > size.cy + 2) {
        rect.top += (rect.bottom - rect.top - size.cy) / 2 - 1;
        rect.bottom = rect.top + size.cy + 2;
      }
    }
  }
  int32_t classKind = objKindOf(o);
  bool split = classKind == KIND_SPLIT_A || classKind == KIND_SPLIT_B;
  SetBkMode(dc, TRANSPARENT);
  // Set last, so that grey replaces the selected or the item's own colour; entries keep theirs.
  if (disabled && itemKind != ITEMW_KIND_ENTRY) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  drawText(dc, text, &rect, split);
  if (focused) DrawFocusRect(dc, &rect);
  if (oldFont) SelectObject(dc, oldFont);
  // GDI does not delete a brush that is still selected, so the old one goes back first.
  SelectObject(dc, oldBrush);
  if (owned) DeleteObject(owned);
  return 1;
}

void guiDrawListboxItem(DRAWITEMSTRUCT* d) {
  // Windows sends item -1 for an empty list, which has nothing to draw.
  if (!d || int32_t(d->itemID) < 0) return;
  int32_t silent = guiSetSilentLookup(1);
  OBJECT_T* o = objFromId(int32_t(d->itemData));
  guiSetSilentLookup(silent);
  if (!o || o->id != int32_t(d->itemData)) return;
  ITEM_T* item = itemFind(o, int32_t(d->itemID));
  ITEM_WINDOW_T* r = guiItemWindow(o, int32_t(d->itemID));
  uint32_t flags = item ? item->flags : 0;
  guiDrawItem(o, d, r ? r->kind : ITEMW_OWNER_PAINTED, (d->itemState & ODS_FOCUS_BIT) != 0,
              (d->itemState & ODS_SELECTED_BIT) != 0, (flags & ITEMF_SHADOWED) != 0,
              item && item->text ? item->text : "", r);
}

void guiDrawComboItem(DRAWITEMSTRUCT* d) {
  if (!d || int32_t(d->itemID) < 0) return;
  int32_t silent = guiSetSilentLookup(1);
  OBJECT_T* combo = objFromId(int32_t(d->itemData));
  OBJECT_T* list = combo && combo->id == int32_t(d->itemData) ? objFromId(objSend(combo, COMBO_GET_LIST, 0, 0)) : nullptr;
  guiSetSilentLookup(silent);
  if (!list || list->id <= OBJ_ID_DESKTOP) return;
  int32_t index = int32_t(d->itemID);
  ITEM_T* item = itemFind(list, index);
  if (!item) return;
  int32_t answer = objSend(list, ITEM_TEXT, index, 0);
  // Copied at once, because guiDrawItem can send the parent window a message before it draws the
  // text.
  std::string text = answer && valReg.type == TYPE_STRING ? reinterpret_cast<const char*>(uintptr_t(uint32_t(answer))) : "";
  ITEM_WINDOW_T* r = guiItemWindow(list, index);
  // The combo gives the window and the default font, the list gives the item and its record.
  guiDrawItem(combo, d, r ? r->kind : ITEMW_OWNER_PAINTED, (d->itemState & ODS_FOCUS_BIT) != 0,
              (d->itemState & ODS_SELECTED_BIT) != 0, (item->flags & ITEMF_SHADOWED) != 0, text.c_str(), r);
}
