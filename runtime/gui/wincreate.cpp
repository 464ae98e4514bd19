// Creation of the windows of GUI objects, modal windows and their local
// loop, the owner stack, and the window resources of an object.
#include "runtime/gui/wincreate.h"

#include <strings.h>

#include "focus.h"
#include "mxerror.h"
#include "objects.h"
#include "platform/gdi/wingdi.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/winpump.h"
#include "runtime/gui/wintext.h"

namespace {
// Creates the windows of GUI objects, runs the modal ones in a local message loop and frees an
// object's window resources. The creators share a pattern: a live window is only raised or
// repainted; otherwise the new one is made without WS_VISIBLE, its handle is stored in the window
// part, and title and font are set before it is shown. A shared state holds the object under MDI
// creation, the MDI creation function and a stack of disabled owners. Each successful
// winDisableOwner needs one later winEnableOwner, in reverse order.
enum : WPARAM { ICON_SMALL_KIND = 0, ICON_BIG_KIND = 1 };
const char* const TASK_PANEL_CLASS = "MXCJTaskPanelClass";
const char* const PROPERTIES_PANEL_CLASS = "MXCJPropertiesPanelClass";

struct CREATE_STATE_T {
  // The MDI creation calls do not pass the object as their creation parameter, so code running
  // inside them can reach it only through this field.
  OBJECT_T* creating = nullptr;           // the MDI creation object
  WIN_MDI_CREATE_T mdiCreate = CreateMDIWindowA;
  HWND owners[WIN_OWNER_STACK_ROOM] = {};
  int32_t depth = 0;
};
CREATE_STATE_T createState;

// Message answers carry window handles as 32-bit words; one whose window is gone becomes 0, so
// callers need test only for 0.
HWND asWindow(int32_t word) {
  HWND w = HWND(uint32_t(word));
  return w && IsWindow(w) ? w : 0;
}

bool isVisible(const WINDOW_PART_T* part) { return (part->style & WS_VISIBLE) != 0; }
int32_t oemOf(OBJECT_T* object) { return *guiOemFlag(object); }
HWND liveWindow(const WINDOW_PART_T* part) { return part->window && IsWindow(part->window) ? part->window : 0; }

// An insert-after handle of 0 means the top of the Z order; the flags keep position, size and
// activation unchanged.
void raise(HWND window) { SetWindowPos(window, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }

void repaint(HWND window) {
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

void setTitle(OBJECT_T* object, HWND window) {
  WINDOW_PART_T* part = guiWindowPart(object);
  winSetText(window, part->title ? part->title : "", oemOf(object));
}

void setFont(OBJECT_T* object, HWND window) {
  // Without a font of its own the window is sent no WM_SETFONT and keeps its default.
  if (!guiWindowPart(object)->font) return;
  FONT_TABLE_ENTRY_T* entry = fontOfObject(object);
  if (entry && entry->font) SendMessageA(window, WM_SETFONT, WPARAM(entry->font), TRUE);
}

// The last step of every creation: a visible object's window is shown
// without activation (minimised when it is iconic).
void showIfVisible(WINDOW_PART_T* part, bool visible) {
  if (!visible) return;
  // The creators take this bit off before creating, so it must be put back for the part to
  // describe the shown window.
  part->style |= WS_VISIBLE;
  ShowWindow(part->window, IsIconic(part->window) ? int(SW_SHOWMINNOACTIVE) : int(SW_SHOWNA));
}

void finish(OBJECT_T* object, HWND parent, bool visible) {
  WINDOW_PART_T* part = guiWindowPart(object);
  // The font is set before the window is shown, so the first painting already uses it.
  setFont(object, part->window);
  if (parent && IsIconic(parent) && visible) ShowWindow(part->window, SW_SHOWNOACTIVATE);
  showIfVisible(part, visible);
}

// An existing window: mode 1 raises it and shows it as flagged, 2 repaints
// it, any other mode raises it.
int32_t existing(WINDOW_PART_T* part, HWND window, int32_t mode) {
  if (mode == 2) {
    repaint(window);
  } else {
    raise(window);
    if (mode == 1) showIfVisible(part, isVisible(part));
  }
  return isVisible(part);
}

// Takes the handle the creation made; a failed creation keeps the visible
// setting for the next try.
bool took(WINDOW_PART_T* part, HWND window, bool visible) {
  if (!window) {
    part->window = 0;
    // Callers may have stripped the visible bit already, and without restoring it here a retry
    // would create a window that stays hidden.
    if (visible) part->style |= WS_VISIBLE;
    return false;
  }
  part->window = window;
  return true;
}

CBAR_FUNCS_T* cbar() { return winCommandBarFuncs(); }

uint32_t* commandBarHandle(OBJECT_T* object) {
  GUI_WINDOW_FIELDS_T* fields = guiWindowFields(object);
  // The field is handed out by address so that createTop can store a newly made frame handle in
  // the object itself.
  return fields ? reinterpret_cast<uint32_t*>(&fields->commandBarId) : nullptr;
}

int32_t createTop(OBJECT_T* object, const char* className, int32_t mode, int32_t kind, HWND given, bool frameBar,
                  int32_t extra) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return 0;
  if (HWND w = liveWindow(part)) return existing(part, w, mode);
  // Only mode 1 creates. Other modes without a window just report the visible setting.
  if (mode != 1) return isVisible(part);
  bool visible = isVisible(part);
  // The window is created hidden so that title, icons and font are in place before it appears;
  // `visible` remembers the setting for finish or took.
  part->style &= ~WS_VISIBLE;
  HWND parent = (kind & WIN_KIND_NO_PARENT) ? 0 : given ? given : winChooseParent(object);
  // These are working copies: the adjustments below shape this one creation and leave the part's
  // stored styles alone.
  DWORD style = part->style, exStyle = part->exStyle;
  GUI_WINDOW_FIELDS_T* fields = guiWindowFields(object);
  if (fields && fields->frameKind == WIN_FRAME_KIND_MODAL && (style & (WS_BORDER | WS_DLGFRAME)))
    exStyle |= WS_EX_DLGMODALFRAME;
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the full comparison is needed;
  // a window with just a border would pass a plain non-zero test.
  if ((kind & WIN_KIND_NO_POPUP) && (style & WS_CAPTION) == WS_CAPTION) style &= ~WS_POPUP;
  HINSTANCE module = winClassInstance();
  HWND window = 0;
  if (kind == WIN_KIND_MDI_CLIENT || (exStyle & WS_EX_MDICHILD)) {
    // Messages of the new window arrive while the creation call is still running, so the object
    // must be set before it. It is cleared after the call on success and failure alike, lest a
    // later window be taken for this object's.
    guiSetCreatingObject(object);
    if (kind == WIN_KIND_MDI_CLIENT) {
      CLIENTCREATESTRUCT client{0, WIN_MDI_FIRST_CHILD};
      window = CreateWindowExA(exStyle, className, nullptr, style, part->x, part->y, part->width, part->height,
                               parent, HMENU(WIN_MDI_CLIENT_ID), module, &client);
      took(part, window, visible);
    } else if (createState.mdiCreate) {
      // The maximised bit is held back here and applied by ShowWindow once the handle is stored
      // and the title set.
      window = createState.mdiCreate(className, "", style & ~WS_MAXIMIZE, part->x, part->y, part->width,
                                     part->height, parent, module, 0);
      if (took(part, window, visible)) {
        setTitle(object, window);
        if (style & WS_MAXIMIZE) ShowWindow(window, SW_MAXIMIZE);
        InvalidateRect(window, nullptr, TRUE);
      }
    } else {
      took(part, 0, visible);
    }
    guiSetCreatingObject(nullptr);
    if (window) part->creationFlags |= WIN_CREATED_MDI;
  } else if (frameBar) {
    uint32_t* frame = commandBarHandle(object);
    auto newFrame = reinterpret_cast<CBAR_NEW_FRAME_T>(cbar()->slot[CBAR_SLOT_NEW_FRAME]);
    // The frame is made once and kept in the object's fields, so a retry after a failed window
    // creation reuses it.
    if (frame && !*frame && newFrame) *frame = newFrame();
    auto make = reinterpret_cast<CBAR_FRAME_WINDOW_T>(cbar()->slot[CBAR_SLOT_FRAME_WINDOW]);
    if (frame && *frame && make)
      window = make(*frame, exStyle, style, part->x, part->y, part->width, part->height, parent, 0, object, extra);
    if (took(part, window, visible)) setTitle(object, window);
  } else {
    window = CreateWindowExA(exStyle, className, "", style, part->x, part->y, part->width, part->height, parent, 0,
                             module, object);
    if (took(part, window, visible)) setTitle(object, window);
  }
  // The return value is the visible setting, not success: a failed creation of a visible object
  // also answers non-zero. Whether a window exists shows in part->window.
  if (!window) return visible;
  if (fields && fields->smallIcon) SendMessageA(window, WM_SETICON, ICON_SMALL_KIND, LPARAM(fields->smallIcon));
  if (fields && fields->bigIcon) SendMessageA(window, WM_SETICON, ICON_BIG_KIND, LPARAM(fields->bigIcon));
  finish(object, parent, visible);
  return visible;
}

// The window a modal window is owned by: the first window of the focus
// path (or the desktop's main window), climbed to its top-level window
// while the windows are enabled; that window's owner, else itself.
HWND modalOwner() {
  HWND w = 0;
  // Walks from the focus object up through its parents until one answers with a live window.
  for (OBJECT_T* o = objUi.focus; o && !w; o = o->parent) w = asWindow(objSend(o, MSG_CHILD_WINDOW, 0, 0));
  if (!w) {
    OBJECT_T* desktop = objTable.records && objTable.highest >= OBJ_ID_DESKTOP ? objTable.records[OBJ_ID_DESKTOP] : nullptr;
    OBJECT_T* main = desktop ? objFromId(objSend(desktop, MSG_MAIN_WINDOW_ID, 0, 0)) : nullptr;
    if (main && main->id) w = asWindow(objSend(main, MSG_WINDOW_OF, 0, 0));
  }
  if (!w) return 0;
  // From a button inside a frame the climb reaches the frame. A disabled parent stops it early, so
  // the result can still be a child window.
  while (uint32_t(GetWindowLongA(w, GWL_STYLE)) & WS_CHILD) {
    HWND up = GetParent(w);
    if (!up || !IsWindowEnabled(up)) break;
    w = up;
  }
  // If the window reached is itself owned, its owner is used, so the new modal window becomes its
  // sibling rather than its child in the ownership chain.
  HWND owner = GetWindow(w, GW_OWNER);
  return owner ? owner : w;
}
}  // namespace

void winSetMdiCreator(WIN_MDI_CREATE_T create) { createState.mdiCreate = create; }
OBJECT_T* guiGetCreatingObject() { return createState.creating; }
void guiSetCreatingObject(OBJECT_T* object) { createState.creating = object; }

HWND winChooseParent(OBJECT_T* object) {
  if (!object) return 0;
  // The parent object's answer comes first; the main window is asked for only when that gives no
  // live window. The result can be 0.
  HWND w = object->parent ? asWindow(objSend(object->parent, MSG_CHILD_WINDOW, 0, 0)) : 0;
  if (w) return w;
  OBJECT_T* main = objFromId(objSend(object, MSG_MAIN_WINDOW_ID, 0, 0));
  return main && main->id ? asWindow(objSend(main, MSG_WINDOW_OF, 0, 0)) : 0;
}

int32_t winCreateControl(OBJECT_T* object, const char* className, int32_t mode, HWND given) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return 0;
  if (HWND w = liveWindow(part)) return existing(part, w, mode);
  if (mode != 1) return isVisible(part);
  bool visible = isVisible(part);
  part->style &= ~WS_VISIBLE;
  part->creationArgument = 0;
  HWND parent = given ? given : winChooseParent(object);
  // With a parent, the menu argument is the control's identifier, here the object id. Without one
  // it would be read as a menu handle, so it must be 0. The object goes along as the creation
  // parameter.
  HWND window = CreateWindowExA(part->exStyle, className, "", part->style, part->x, part->y, part->width,
                                part->height, parent, HMENU(parent ? uint32_t(object->id) : 0u),
                                winClassInstance(), object);
  if (!took(part, window, visible)) return visible;
  setTitle(object, window);
  finish(object, parent, visible);
  return visible;
}

int32_t winCreateTopWindow(OBJECT_T* object, const char* className, int32_t mode, int32_t kind, HWND given) {
  return createTop(object, className, mode, kind, given, false, 0);
}

int32_t winCreateFrameBarWindow(OBJECT_T* object, const char* className, int32_t mode, int32_t kind, HWND given,
                                int32_t extra) {
  return createTop(object, className, mode, kind, given, true, extra);
}

int32_t winCreatePanelControl(OBJECT_T* object, const char* className, int32_t mode, HWND given) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return 0;
  if (HWND w = liveWindow(part)) return existing(part, w, mode);
  if (mode != 1) return isVisible(part);
  bool visible = isVisible(part);
  HWND parent = given ? given : winChooseParent(object);
  part->style &= ~WS_VISIBLE;
  // Class names are compared without regard to case. A null or unknown name gives slot 0, which
  // creates nothing, and took then restores the visible setting.
  int32_t slot = !className                                       ? 0
                 : strcasecmp(className, TASK_PANEL_CLASS) == 0       ? CBAR_SLOT_TASK_PANEL
                 : strcasecmp(className, PROPERTIES_PANEL_CLASS) == 0 ? CBAR_SLOT_PROPERTIES_PANEL
                                                                      : 0;
  uint32_t* panel = commandBarHandle(object);
  auto make = slot ? reinterpret_cast<CBAR_PANEL_WINDOW_T>(cbar()->slot[slot]) : nullptr;
  HWND window = 0;
  // The command bar handle must already exist; unlike createTop, this function does not make one.
  if (make && panel && *panel)
    window = make(*panel, part->exStyle, part->style, part->x, part->y, part->width, part->height, parent, object);
  if (!took(part, window, visible)) return visible;
  setTitle(object, window);
  finish(object, parent, visible);
  return visible;
}

int32_t winCreateModalWindow(OBJECT_T* object, const char* className, int32_t argument, int32_t) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return 0;
  if (HWND w = liveWindow(part)) {
    repaint(w);
    return 0;
  }
  HWND owner = modalOwner();
  part->creationArgument = argument;
  // The visible bit is masked only in the argument, so the part's stored style keeps it.
  HWND window = CreateWindowExA(part->exStyle, className, "", part->style & ~WS_VISIBLE, part->x, part->y,
                                part->width, part->height, owner, 0, winClassInstance(), object);
  if (!window) {
    part->window = 0;
    return 0;
  }
  part->window = window;
  // The owner is looked up from the new window, so this must follow the creation. It must also
  // precede the loop, or the owner would still take input while the dialog runs.
  if (!winDisableOwner(window)) {
    // No room to remember another owner: the dialog is not opened.
    DestroyWindow(window);
    part->window = 0;
    error(GUI_ERR_NO_RESOURCES);
    return 0;
  }
  setTitle(object, window);
  setFont(object, window);
  // The call returns only when the loop ends. The object may have lost its window by then, so
  // nothing touches it afterwards.
  winRunLocalLoop(object);
  return 1;
}

int32_t winCreateModalMdiChild(OBJECT_T* object, const char* className, int32_t argument, int32_t) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return 0;
  if (HWND w = liveWindow(part)) {
    repaint(w);
    return 0;
  }
  if (!createState.mdiCreate) return 0;
  HWND parent = winChooseParent(object);
  bool visible = isVisible(part);
  part->creationArgument = argument;
  guiSetCreatingObject(object);
  // No owner is disabled and nothing is pushed on the owner stack for an MDI child, so its end
  // needs no winEnableOwner.
  HWND window = createState.mdiCreate(className, "", part->style & ~WS_VISIBLE, part->x, part->y, part->width,
                                      part->height, parent, winClassInstance(), 0);
  guiSetCreatingObject(nullptr);
  if (!window) return 0;
  part->window = window;
  setTitle(object, window);
  // The window may already have been bound by messages during its creation; binding is done here
  // only if no record exists.
  if (!winBindingRecord(window)) winBindObject(object, window, 0);
  setFont(object, window);
  raise(window);
  if (parent && IsIconic(parent) && visible) ShowWindow(window, SW_SHOWNOACTIVATE);
  showIfVisible(part, visible);
  winRunLocalLoop(object);
  return 1;
}

void winRunLocalLoop(OBJECT_T* object) {
  if (object) objSend(object, (object->flags & OBJF_MODAL_STOPPING) ? MSG_MODAL_START_STOPPING : MSG_MODAL_START, 0, 0);
  // A key target left from earlier would end the loop before its first message.
  objSetKeyTarget(0);
  MSG msg;
  for (;;) {
    if (errState.pending || objGetKeyTarget()) break;
    if (objUi.breakOut) {
      // Each loop consumes one count, so a value of 2 ends two nested loops, the inner one first.
      // A pending error or a key target is tested earlier and leaves the count untouched.
      --objUi.breakOut;
      break;
    }
    // A result of 0 or below ends the loop without processing a message.
    if (winGetMessage(&msg, 0, 0, 0, 1) <= 0) break;
    winProcessMessage(&msg);
  }
}

void winDestroyWindowResources(OBJECT_T* object) {
  if (!object) return;
  // The window goes first, so that the font, bitmap and palette are no longer in use when they are
  // freed. Each handle is then zeroed, which makes a repeated call harmless for them.
  objSend(object, MSG_DESTROY_WINDOW, 0, 0);
  WINDOW_PART_T* part = guiWindowPart(object);
  if (part->font) {
    fontTableFree(part->font);
    part->font = 0;
  }
  if (part->backBitmap) {
    DeleteObject(part->backBitmap);
    part->backBitmap = 0;
  }
  if (part->palette) {
    DeleteObject(part->palette);
    part->palette = 0;
  }
}

void winInvalidateObject(OBJECT_T* object, const RECT* rect, int32_t erase) {
  WINDOW_PART_T* part = guiWindowPart(object);
  // A null rectangle invalidates the whole client area; an object without a live window is
  // ignored.
  if (HWND w = part ? liveWindow(part) : 0) InvalidateRect(w, rect, erase ? TRUE : FALSE);
}

bool winDisableOwner(HWND window) {
  // A full stack refuses before anything is disabled, so the caller has only its own window to
  // undo.
  if (createState.depth >= WIN_OWNER_STACK_ROOM) return false;
  HWND owner = window ? GetWindow(window, GW_OWNER) : 0;
  // A window without an owner still pushes a 0, which keeps one entry per successful call and the
  // pops in step.
  createState.owners[createState.depth++] = owner;
  if (owner) EnableWindow(owner, FALSE);
  return true;
}

void winEnableOwner() {
  if (createState.depth <= 0) return;
  HWND owner = createState.owners[--createState.depth];
  // The owner may have been destroyed while its entry was on the stack; the entry is dropped
  // either way.
  if (owner && IsWindow(owner)) EnableWindow(owner, TRUE);
}

int32_t winOwnerDepth() { return createState.depth; }

HWND winComboEditOf(HWND window) { return window ? GetDlgItem(window, WIN_COMBO_EDIT_ID) : 0; }
