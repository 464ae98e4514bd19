// The command-bar menu bar (class 115) and menu items (116, and 117 the
// popup item that holds further items); see cbar.h.
#include <cstring>

#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"
#include "platform/gdi/wingdi.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/winbitmap.h"
#include "runtime/integration/cbar/cbar.h"

namespace {
// Keeps the properties of menu bars and menu items in their object records and mirrors them into
// the command-bar library while the object is realised, that is, while its library handle is
// nonzero. Setters store a value first and forward it only if there is a handle; realising creates
// the library object and replays the stored values. Realising runs from the frame to the bar, its
// items and the items of popups, because each level needs its container's handle. Removal handles
// the children first and then clears the handle, so the object can be realised again.
const char BAR_NEEDS_FRAME[] = "MenuBar must be created inside VMXFrameWnd!";
const char BAR_REFUSED[] = "MenuBar cant be created!";
const char ITEM_NEEDS_CONTAINER[] = "Object of this class must have either CVMXMenuBar or CVMXMenuItemPopup as parent";
const char ITEM_REFUSED[] = "Cannot create MenuItem";

// Message arguments are 32-bit words; the unsigned step avoids sign extension, and 0 becomes a
// null text.
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }

template <typename T>
T* fieldsOf(OBJECT_T* o) {
  // The fields start right behind the GUI object record, matching the record size the handlers
  // report. The class must be checked before this cast.
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(o) + GUI_OBJECT_RECORD_SIZE);
}

// Answers null for ids below 1 and for a lookup whose result carries another id, so callers need
// only a null test.
OBJECT_T* objectAt(int32_t id) {
  if (id <= 0) return nullptr;
  int32_t silent = guiSetSilentLookup(1);
  OBJECT_T* o = objFromId(id);
  guiSetSilentLookup(silent);
  return o && o->id == id ? o : nullptr;
}

// Stores a text; while realised its ANSI copy goes to the slot with the
// leading arguments. A copy that cannot be made skips the call.
template <typename... A>
void setText(OBJECT_T* o, char** slot, const char* text, bool realised, int32_t librarySlot, A... lead) {
  if (!cbarReplaceText(slot, text)) return;
  // The stored text alone is enough before realising, since realising sends it later. An emptied
  // text makes no library call.
  if (!realised || !*slot) return;
  CBAR_ANSI_T ansi(o, *slot);
  if (!ansi.failed) cbarCall(librarySlot, lead..., ansi.get());
}

// ---- Menu bar ----
void barRealise(OBJECT_T* o, CBAR_MENU_BAR_T* b, int32_t containerId) {
  // A bar created inside a frame that already has a window realises itself at once, and the
  // frame's activation then broadcasts the same message again; this test makes the repeat
  // harmless.
  if (cbarHandleOf(o)) return;
  // If the id leads to no object, the frame handle from an earlier realise stays in use.
  if (OBJECT_T* frame = objectAt(containerId)) b->frameHandle = cbarHandleOf(frame);
  if (!b->frameHandle) {
    apiPostError(CBAR_ERR, BAR_NEEDS_FRAME);
    return;
  }
  // The frame is asked for a menu bar first, and a new one is created only when it answers 0.
  uint32_t h = uint32_t(cbarCall(CBAR_SLOT_FRAME_MENU_BAR, b->frameHandle));
  if (!h) h = uint32_t(cbarCall(CBAR_SLOT_MENU_BAR_CREATE, b->frameHandle, static_cast<const char*>(b->text), b->style));
  if (!h) {
    apiPostError(CBAR_ERR, BAR_REFUSED);
    return;
  }
  // Must be set before the items are realised at the end, because they read the bar's handle from
  // this object.
  cbarSetHandle(o, h);
  if (b->text) {
    CBAR_ANSI_T ansi(o, b->text);
    if (!ansi.failed) cbarCall(CBAR_SLOT_BAR_CAPTION, h, ansi.get());
  }
  cbarCall(CBAR_SLOT_BAR_STYLE, h, b->style);
  cbarCall(CBAR_SLOT_BAR_1544, h, b->value1544);
  cbarCall(CBAR_SLOT_BAR_VISIBLE, h, b->visible);
  // Id 0 means none was given, so the library's own value is left in place.
  if (b->barId) cbarCall(CBAR_SLOT_BAR_ID, h, b->barId);
  cbarSendToMenuItems(o, CBAR_MSG_REALISE, CBAR_KIND_MENU_BAR);
}

void barRemove(OBJECT_T* o, CBAR_MENU_BAR_T* b) {
  uint32_t h = cbarHandleOf(o);
  // Makes a second removal do nothing, which lets destruction send the message without checking
  // the state.
  if (!h || !b->frameHandle) return;
  // The items go while the bar still exists in the library, since their removal calls name its
  // handle.
  cbarSendToMenuItems(o, CBAR_MSG_REMOVE, CBAR_KIND_MENU_BAR);
  cbarCall(CBAR_SLOT_REMOVE_MENU_BAR, b->frameHandle, h);
  cbarSetHandle(o, 0);
}

void barCreate(OBJECT_T* o, CBAR_MENU_BAR_T* b) {
  // The record is cleared as raw bytes, so texts start as null and can be freed at any time; the
  // nonzero defaults follow.
  std::memset(b, 0, sizeof *b);
  cbarSetHandle(o, 0);
  b->style = CBAR_MENU_BAR_STYLE;
  b->visible = 1;
  o->flags |= OBJF_FOCUS_MODE_MASK;
  OBJECT_T* parent = o->parent;
  WINDOW_PART_T* part = guiWindowPart(parent);
  // With no frame window yet, the bar only keeps its properties and waits for the broadcast made
  // when the frame is activated.
  if (parent && cbarIsKindOf(parent->classNumber, CBAR_CLASS_FRAME) && part && part->window)
    objSend(o, CBAR_MSG_REALISE, objGetId(parent), CBAR_KIND_FRAME);
}

// ---- Menu items ----
// P: (bar handle, item handle, popup flag).
template <typename... A>
void itemCall(OBJECT_T* o, CBAR_MENU_ITEM_T* i, int32_t slot, A... rest) {
  // Does nothing for an item without a handle, so setters can call it unconditionally after
  // storing their value.
  if (uint32_t h = cbarHandleOf(o)) cbarCall(slot, i->barHandle, h, i->popup, rest...);
}

void itemImageToLibrary(OBJECT_T* o, CBAR_MENU_ITEM_T* i) {
  // A name takes precedence over an icon. The call with a name passes a null icon, and the call
  // with an icon passes an empty name.
  if (i->imageName) {
    CBAR_ANSI_T ansi(o, i->imageName);
    if (!ansi.failed) itemCall(o, i, CBAR_SLOT_MENU_ITEM_IMAGE, ansi.get(), 0, HICON(0));
  } else if (i->icon) {
    itemCall(o, i, CBAR_SLOT_MENU_ITEM_IMAGE, "", 0, i->icon);
  }
}

void itemRealise(OBJECT_T* o, CBAR_MENU_ITEM_T* i, int32_t containerId, int32_t kind) {
  // Kept because the later removal call must name the same kind of container.
  i->containerKind = kind;
  // If the id cannot be resolved, the handle taken from the parent at creation is used.
  if (OBJECT_T* container = objectAt(containerId)) i->containerHandle = cbarHandleOf(container);
  if (!i->containerHandle) {
    apiPostError(CBAR_ERR, ITEM_NEEDS_CONTAINER);
    return;
  }
  // An item directly in the bar has the bar as its container. For an item inside a popup the two
  // differ: the container is that popup, while the bar is found by climbing through however many
  // popups lie between.
  i->barHandle = kind == CBAR_KIND_MENU_BAR ? i->containerHandle : cbarAncestorHandle(o, CBAR_CLASS_MENU_BAR);
  // The object pointer goes along so that the library can name this item when it calls back.
  uint32_t h = uint32_t(cbarCall(CBAR_SLOT_MENU_ITEM_CREATE, i->barHandle, i->containerHandle, kind, i->popup, o));
  if (!h) {
    apiPostError(CBAR_ERR, ITEM_REFUSED);
    return;
  }
  // Has to precede the calls below, as itemCall reads the handle from the object and would skip
  // them.
  cbarSetHandle(o, h);
  const struct {
    const char* text;
    int32_t slot;
  } texts[] = {{i->text, CBAR_SLOT_MENU_ITEM_TEXT}, {i->text2, CBAR_SLOT_MENU_ITEM_TEXT2},
               {i->text3, CBAR_SLOT_MENU_ITEM_TEXT3}};
  // Each text is converted on its own, so one that is unset or cannot be copied does not hold back
  // the others.
  for (const auto& t : texts) {
    if (!t.text) continue;
    CBAR_ANSI_T ansi(o, t.text);
    if (!ansi.failed) itemCall(o, i, t.slot, ansi.get());
  }
  itemCall(o, i, CBAR_SLOT_MENU_ITEM_1537, i->value1537);
  itemCall(o, i, CBAR_SLOT_MENU_ITEM_1538, i->value1538);
  itemCall(o, i, CBAR_SLOT_MENU_ITEM_1539, i->value1539);
  itemImageToLibrary(o, i);
  itemCall(o, i, CBAR_SLOT_MENU_ITEM_1550, i->value1550);
  itemCall(o, i, CBAR_SLOT_MENU_ITEM_VISIBLE, i->visible);
  // Comes last because the sub-items take their container handle from this popup.
  if (i->popup) cbarSendToMenuItems(o, CBAR_MSG_REALISE, CBAR_KIND_MENU_POPUP);
}

void itemRemove(OBJECT_T* o, CBAR_MENU_ITEM_T* i) {
  uint32_t h = cbarHandleOf(o);
  if (!h) return;
  // A popup's sub-items are removed before the popup that contains them.
  if (i->popup) cbarSendToMenuItems(o, CBAR_MSG_REMOVE, CBAR_KIND_MENU_POPUP);
  cbarCall(CBAR_SLOT_MENU_ITEM_REMOVE, i->barHandle, i->containerHandle, i->containerKind, h, i->popup);
  cbarSetHandle(o, 0);
}

void itemCreate(OBJECT_T* o, CBAR_MENU_ITEM_T* i) {
  std::memset(i, 0, sizeof *i);
  cbarSetHandle(o, 0);
  // These defaults reach the library only when the item is realised, so setters called before then
  // simply replace them.
  i->value1537 = 1;
  i->value1550 = 3;
  i->visible = 1;
  i->popup = cbarIsKindOf(o->classNumber, CBAR_CLASS_MENU_POPUP);
  OBJECT_T* parent = o->parent;
  int32_t pc = parent ? parent->classNumber : 0;
  // Kind 0 marks a parent that is neither a popup nor a menu bar; such an item is not realised
  // here.
  i->containerKind = cbarIsKindOf(pc, CBAR_CLASS_MENU_POPUP) ? CBAR_KIND_MENU_POPUP
                     : cbarIsKindOf(pc, CBAR_CLASS_MENU_BAR) ? CBAR_KIND_MENU_BAR
                                                             : 0;
  i->containerHandle = cbarHandleOf(parent);
  // A parent that is not yet realised has handle 0. The item then waits until the parent realises
  // its own children.
  if (i->containerKind && i->containerHandle) objSend(o, CBAR_MSG_REALISE, objGetId(parent), i->containerKind);
}

// The item owns its icon and its image name, and clearing both keeps at most one image source set.
void dropImage(CBAR_MENU_ITEM_T* i) {
  if (i->icon) DestroyIcon(i->icon);
  i->icon = 0;
  mx_free(&i->imageName);
}

void itemImage(OBJECT_T* o, CBAR_MENU_ITEM_T* i, const char* name, int32_t byName) {
  dropImage(i);
  if (byName) {
    // The name is stored even without a handle; itemImageToLibrary sends it when the item is
    // realised.
    if (!cbarReplaceText(&i->imageName, name) || !i->imageName || !cbarHandleOf(o)) return;
    CBAR_ANSI_T ansi(o, i->imageName);
    if (!ansi.failed) itemCall(o, i, CBAR_SLOT_MENU_ITEM_IMAGE, ansi.get(), 0, HICON(0));
    return;
  }
  // The icon is loaded immediately, realised or not, and stays owned by the item after being
  // handed to the library.
  i->icon = bmpLoadIcon(name, 0, 0);
  itemCall(o, i, CBAR_SLOT_MENU_ITEM_IMAGE, "", 0, i->icon);
}
}  // namespace

CBAR_MENU_BAR_T* cbarMenuBarOf(OBJECT_T* o) {
  return o && cbarIsKindOf(o->classNumber, CBAR_CLASS_MENU_BAR) ? fieldsOf<CBAR_MENU_BAR_T>(o) : nullptr;
}
// Accepts plain and popup items alike, as both use the same record layout and differ in their
// `popup` flag.
CBAR_MENU_ITEM_T* cbarMenuItemOf(OBJECT_T* o) {
  if (!o) return nullptr;
  bool item = cbarIsKindOf(o->classNumber, CBAR_CLASS_MENU_ITEM) || cbarIsKindOf(o->classNumber, CBAR_CLASS_MENU_POPUP);
  return item ? fieldsOf<CBAR_MENU_ITEM_T>(o) : nullptr;
}

// Supplies the message the library callback sends for its default events; 0 makes the callback
// send nothing.
int32_t cbarMessageOf(OBJECT_T* o) {
  if (CBAR_MENU_BAR_T* b = cbarMenuBarOf(o)) return b->message;
  if (CBAR_MENU_ITEM_T* i = cbarMenuItemOf(o)) return i->message;
  if (CBAR_FRAME_T* f = cbarFrameOf(o)) return f->message;
  return 0;
}
// Answers 0 for every object, so callback code 15 sends no message.
int32_t cbarSecondMessageOf(OBJECT_T*) { return 0; }

int32_t CVMXMENUBARHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // Answered before the object is looked at, since the size is needed to create one.
  if (m == CBAR_MSG_RECORD_SIZE) return GUI_OBJECT_RECORD_SIZE + int32_t(sizeof(CBAR_MENU_BAR_T));
  CBAR_MENU_BAR_T* b = cbarMenuBarOf(o);
  if (!b) return MXOBJECTHANDLER(o, m, a1, a2);
  uint32_t h = cbarHandleOf(o);
  switch (m) {
    case CBAR_MSG_SET_TEXT: setText(o, &b->text, textAt(a1), h != 0, CBAR_SLOT_BAR_CAPTION, h); return 0;
    case CBAR_MSG_GET_MESSAGE: return b->message;
    // The message number is taken from the second argument; the first is ignored.
    case CBAR_MSG_SET_MESSAGE: b->message = a2; return 0;
    case CBAR_MSG_SET_VISIBLE:
      b->visible = a1;
      if (h) cbarCall(CBAR_SLOT_BAR_VISIBLE, h, a1);
      return 0;
    case CBAR_MSG_GET_VISIBLE:
      // The library's current state replaces the stored one, so a change made on its side is kept
      // for a later realise.
      if (h) b->visible = cbarCall(CBAR_SLOT_BAR_IS_VISIBLE, h);
      return b->visible;
    case CBAR_MSG_DESTROY:
      objSend(o, CBAR_MSG_REMOVE, 0, 0);
      // The fields are looked up again after the send, and the text is freed before the base
      // handler takes over the destruction.
      if ((b = cbarMenuBarOf(o))) mx_free(&b->text);
      return COBJECT_HANDLER(o, m, a1, a2);
    case CBAR_MSG_CREATE: barCreate(o, b); return 0;
    case CBAR_MSG_STYLE:
      // The forced bits are added to whatever the caller passes, so a style of 0 still contains
      // them.
      b->style = a1 | CBAR_MENU_BAR_STYLE_FORCED;
      if (h) cbarCall(CBAR_SLOT_BAR_STYLE, h, b->style);
      return 0;
    case CBAR_MSG_1544:
      b->value1544 = a1;
      if (h) cbarCall(CBAR_SLOT_BAR_1544, h, a1);
      return 0;
    case CBAR_MSG_REALISE: barRealise(o, b, a1); return 0;
    case CBAR_MSG_REMOVE: barRemove(o, b); return 0;
    case CBAR_MSG_SET_ID:
      b->barId = a1;
      if (h) cbarCall(CBAR_SLOT_BAR_ID, h, a1);
      return 0;
    case CBAR_MSG_GET_ID: return b->barId;
    default: return MXOBJECTHANDLER(o, m, a1, a2);
  }
}

int32_t CVMXMENUITEMHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == CBAR_MSG_RECORD_SIZE) return GUI_OBJECT_RECORD_SIZE + int32_t(sizeof(CBAR_MENU_ITEM_T));
  CBAR_MENU_ITEM_T* i = cbarMenuItemOf(o);
  if (!i) return MXOBJECTHANDLER(o, m, a1, a2);
  uint32_t h = cbarHandleOf(o);
  switch (m) {
    case CBAR_MSG_SET_TEXT:
      // The bar handle, item handle and popup flag precede the text, in the same order itemCall
      // uses.
      setText(o, &i->text, textAt(a1), h != 0, CBAR_SLOT_MENU_ITEM_TEXT, i->barHandle, h, i->popup);
      return 0;
    case CBAR_MSG_GET_MESSAGE: return i->message;
    case CBAR_MSG_SET_MESSAGE: i->message = a2; return 0;
    case CBAR_MSG_SET_VISIBLE:
      i->visible = a1;
      itemCall(o, i, CBAR_SLOT_MENU_ITEM_VISIBLE, a1);
      return 0;
    case CBAR_MSG_DESTROY:
      // Removal runs first because it needs the stored handles; the texts and image are released
      // afterwards, and the base handler comes last.
      objSend(o, CBAR_MSG_REMOVE, 0, 0);
      if ((i = cbarMenuItemOf(o))) {
        mx_free(&i->text);
        mx_free(&i->text2);
        mx_free(&i->text3);
        dropImage(i);
      }
      return COBJECT_HANDLER(o, m, a1, a2);
    case CBAR_MSG_CREATE: itemCreate(o, i); return 0;
    case CBAR_MSG_THIRD_TEXT:
      setText(o, &i->text3, textAt(a1), h != 0, CBAR_SLOT_MENU_ITEM_TEXT3, i->barHandle, h, i->popup);
      return 0;
    case CBAR_MSG_1537:
      i->value1537 = a1;
      itemCall(o, i, CBAR_SLOT_MENU_ITEM_1537, a1);
      return 0;
    case CBAR_MSG_1538:
      // An unchanged value causes no library call, unlike the neighbouring setters, which send
      // every time.
      if (a1 != i->value1538) {
        i->value1538 = a1;
        itemCall(o, i, CBAR_SLOT_MENU_ITEM_1538, a1);
      }
      return 0;
    case CBAR_MSG_1539:
      i->value1539 = a1;
      itemCall(o, i, CBAR_SLOT_MENU_ITEM_1539, a1);
      return 0;
    case CBAR_MSG_REALISE: itemRealise(o, i, a1, a2); return 0;
    case CBAR_MSG_REMOVE: itemRemove(o, i); return 0;
    // A nonzero second argument keeps the text as an image name; zero loads an icon from it.
    case CBAR_MSG_IMAGE: itemImage(o, i, textAt(a1), a2); return 0;
    case CBAR_MSG_1550:
      i->value1550 = a1;
      itemCall(o, i, CBAR_SLOT_MENU_ITEM_1550, a1);
      return 0;
    case CBAR_MSG_SECOND_TEXT:
      mx_free(&i->text2);
      // A zero argument only clears the stored second text and makes no library call.
      if (a1) setText(o, &i->text2, textAt(a1), h != 0, CBAR_SLOT_MENU_ITEM_TEXT2, i->barHandle, h, i->popup);
      return 0;
    default: return MXOBJECTHANDLER(o, m, a1, a2);
  }
}
