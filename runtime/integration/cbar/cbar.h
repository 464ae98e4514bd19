// The command-bar library binding and the classes built on it.
//
// Menu bars, tool bars, the status bar, docking panes and the task and
// properties panels are drawn by Barwright, a library loaded on first use
// by its plain name ("Barwright.dll", libbarwright.so along the library
// path). Its export "Initialize" fills one table of 120 functions and keeps
// the one callback through which it reports what the user did; the
// callback turns those events into object messages.
//
// Every object of the command-bar classes keeps its library handle (0:
// none) in the command-bar word of its GUI fields (cbarHandleOf), the word
// window creation reads and fills for frames and panels. Objects named in
// the arguments of the classes' messages go by object id. An object exists
// before and after its library counterpart ("realisation"): 1545
// (container, kind) creates the counterpart, hands it every property
// stored so far and realises the object's children; 1546 removes it,
// children first; every property message stores its value and, while the
// object is realised, passes it on at once.
//
// Texts handed to the library are ANSI copies of the stored OEM texts
// (guiTextToAnsi, per the object's OEM flag), freed after the call.
// Everything runs on the UI thread.
#pragma once
#include <cstdint>

#include "objects.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/winpump.h"

// ---- Slots of the library's table --------------------------------------------------
enum : int32_t {
  CBAR_SLOT_FRAME_TEXT1 = 0, CBAR_SLOT_FRAME_TEXT2 = 1,
  CBAR_SLOT_MDI_CLIENT = 4, CBAR_SLOT_REMOVE_MENU_BAR = 5, CBAR_SLOT_FRAME_1543 = 6,
  CBAR_SLOT_FRAME_CREATE = 7, CBAR_SLOT_FRAME_WINDOW_END = 8, CBAR_SLOT_FRAME_RECALC = 9,
  CBAR_SLOT_FRAME_MENU_BAR = 10, CBAR_SLOT_FRAME_CREATE_WINDOW = 11, CBAR_SLOT_FRAME_1542 = 12,
  CBAR_SLOT_FRAME_1541 = 13, CBAR_SLOT_FRAME_1602 = 14, CBAR_SLOT_FRAME_1603 = 15,
  CBAR_SLOT_MENU_BAR_CREATE = 16,
  CBAR_SLOT_BAR_CAPTION = 22, CBAR_SLOT_BAR_STYLE = 23, CBAR_SLOT_BAR_1544 = 24, CBAR_SLOT_BAR_VISIBLE = 25,
  CBAR_SLOT_BAR_IS_VISIBLE = 26, CBAR_SLOT_BAR_ID = 29,
  CBAR_SLOT_MENU_ITEM_CREATE = 31, CBAR_SLOT_MENU_ITEM_REMOVE = 32,
  CBAR_SLOT_MENU_ITEM_TEXT = 33, CBAR_SLOT_MENU_ITEM_TEXT2 = 34, CBAR_SLOT_MENU_ITEM_TEXT3 = 35,
  CBAR_SLOT_MENU_ITEM_1539 = 36, CBAR_SLOT_MENU_ITEM_1538 = 37, CBAR_SLOT_MENU_ITEM_VISIBLE = 38,
  CBAR_SLOT_MENU_ITEM_1537 = 39, CBAR_SLOT_MENU_ITEM_1550 = 40, CBAR_SLOT_MENU_ITEM_IMAGE = 41,
  CBAR_SLOT_PANE_ATTACH = 67,
};

// ---- Classes and container kinds ----------------------------------------------------
enum : int32_t {
  CBAR_CLASS_MDI_CLIENT = 74,
  CBAR_CLASS_FRAME = 114, CBAR_CLASS_MENU_BAR = 115, CBAR_CLASS_MENU_ITEM = 116, CBAR_CLASS_MENU_POPUP = 117,
  CBAR_CLASS_TOOL_BAR = 118, CBAR_CLASS_TOOL_ITEM = 119, CBAR_CLASS_TOOL_POPUP = 120,
  CBAR_CLASS_DOCKING_PANEL = 121, CBAR_CLASS_STATUS_BAR = 122, CBAR_CLASS_STATUS_PANE = 123,
  CBAR_CLASS_ICON_PANE = 124,
  CBAR_KIND_MENU_BAR = 1, CBAR_KIND_MENU_POPUP = 2, CBAR_KIND_FRAME = 4, CBAR_KIND_TOOL_BAR = 5,
  CBAR_KIND_TOOL_POPUP = 6, CBAR_KIND_STATUS_BAR = 8,
};

// ---- Messages ----------------------------------------------------------------------------
enum : int32_t {
  CBAR_MSG_SET_TEXT = 18, CBAR_MSG_GET_MESSAGE = 19, CBAR_MSG_SET_MESSAGE = 20,
  CBAR_MSG_SET_VISIBLE = 29, CBAR_MSG_GET_VISIBLE = 30,
  CBAR_MSG_DESTROY = 204, CBAR_MSG_CREATE = 219, CBAR_MSG_CREATE_WINDOW = 220, CBAR_MSG_DESTROY_WINDOW = 221,
  CBAR_MSG_ACTIVATE = 279, CBAR_MSG_ACTIVATE_POPUP = 290, CBAR_MSG_RECORD_SIZE = 337,
  CBAR_MSG_END_SESSION = 632, CBAR_MSG_SET_RIGHT_INSET = 774,
  CBAR_MSG_ANCHOR_TAKE = 1304, CBAR_MSG_FRAME_OBJECT = 1379, CBAR_MSG_RECALC = 1397,
  CBAR_MSG_THIRD_TEXT = 1536, CBAR_MSG_1537 = 1537, CBAR_MSG_1538 = 1538, CBAR_MSG_1539 = 1539,
  CBAR_MSG_STYLE = 1540, CBAR_MSG_1541 = 1541, CBAR_MSG_1542 = 1542, CBAR_MSG_1543 = 1543,
  CBAR_MSG_1544 = 1544, CBAR_MSG_REALISE = 1545, CBAR_MSG_REMOVE = 1546,
  CBAR_MSG_SET_TEXT1 = 1547, CBAR_MSG_GET_TEXT1 = 1548, CBAR_MSG_IMAGE = 1549, CBAR_MSG_1550 = 1550,
  CBAR_MSG_SET_TEXT2 = 1552, CBAR_MSG_GET_TEXT2 = 1553, CBAR_MSG_SET_ID = 1554, CBAR_MSG_GET_ID = 1555,
  CBAR_MSG_SECOND_TEXT = 1556, CBAR_MSG_EVENT_7 = 1558, CBAR_MSG_EVENT_8 = 1564,
  CBAR_MSG_SET_EVENT_8 = 1565, CBAR_MSG_GET_EVENT_8 = 1566, CBAR_MSG_EVENT = 1581,
  CBAR_MSG_GRID_EVENT = 1601, CBAR_MSG_1602 = 1602, CBAR_MSG_1603 = 1603, CBAR_MSG_EVENT_16 = 1611,
  CBAR_MSG_1618 = 1618,
};

enum : int32_t { CBAR_ERR = 10, CBAR_MENU_BAR_STYLE = 127, CBAR_MENU_BAR_STYLE_FORCED = 0x40 };

// ---- The binding -------------------------------------------------------------------------
typedef int32_t (*CBAR_CALLBACK_T)(OBJECT_T* object, int32_t code, int32_t value);
// Handed to "Initialize" for the duration of the call; the library keeps
// its own copy of the callback.
struct CBAR_CALLBACKS_T {
  CBAR_CALLBACK_T callback;
};
typedef void (*CBAR_INITIALIZE_T)(CBAR_FUNCS_T* table, CBAR_CALLBACKS_T* callbacks);

// The record callback event 14 passes by address.
struct CBAR_GRID_EVENT_T {
  int32_t first, second;
  char* firstText;            // ANSI or null
  char* secondText;
  int32_t third;
};

struct CBAR_BINDING_T {
  HMODULE module;             // 0 while the library is not loaded
  int32_t useCount;
  CBAR_FUNCS_T table;         // the message pump reads it too while the library is loaded
};
extern CBAR_BINDING_T cbarBinding;

// Counts one use up (also when the load fails) and loads the library
// unless it is loaded: 1 when it is loaded now or was before, 0 when it
// cannot be loaded. A library without "Initialize" leaves the table empty.
int32_t cbarLoad();
// Counts one use down; the last one frees the library and empties the
// table. Answers 1.
int32_t cbarUnload();
// The library's callback (object, event code, value): an object that is
// null or not a live object of the table answers 0 for every code.
int32_t cbarCallback(OBJECT_T* object, int32_t code, int32_t value);

// Calls a slot with the given 32-bit arguments; an empty slot is not
// called and answers 0.
template <typename... A>
int32_t cbarCall(int32_t slot, A... args) {
  void* f = slot >= 0 && slot < CBAR_FUNC_COUNT ? cbarBinding.table.slot[slot] : nullptr;
  if (!f) return 0;
  return reinterpret_cast<int32_t (*)(A...)>(f)(args...);
}
inline bool cbarHasSlot(int32_t slot) { return cbarBinding.table.slot[slot] != nullptr; }

// ---- Helpers of the command-bar classes ------------------------------------------------
// The object's command-bar handle (0: none, also for a null object or a
// record without GUI fields), and its setter.
uint32_t cbarHandleOf(OBJECT_T* object);
void cbarSetHandle(OBJECT_T* object, uint32_t handle);
// 1 when class a is b or derives from it; a below 1 answers 0.
int32_t cbarIsKindOf(int32_t a, int32_t b);
// The first child (in child order) of the class or derived from it; null when none.
OBJECT_T* objFindChildOfClass(OBJECT_T* object, int32_t classNumber);
// Sends message (object, 4) to every child of the class or derived from it.
void cbarBroadcast(OBJECT_T* object, int32_t message, int32_t classNumber);
// Sends message (object, kind) to every child of classes 116/117 (resp.
// 119/120; resp. 123/124 with kind 8) or derived from them, in child order.
void cbarSendToMenuItems(OBJECT_T* object, int32_t message, int32_t kind);
void cbarSendToToolItems(OBJECT_T* object, int32_t message, int32_t kind);
void cbarSendToStatusPanes(OBJECT_T* object, int32_t message);
// The command-bar handle of the nearest ancestor of the class (or
// derived); 0 when none.
uint32_t cbarAncestorHandle(OBJECT_T* object, int32_t classNumber);
// The pane id of a docking tool panel, the bar id of a tool bar (1555); 0 for null.
int32_t cbarPaneIdOf(OBJECT_T* object);
int32_t cbarBarIdOf(OBJECT_T* object);
// Gives a docking panel its window (activating it when it has none) and,
// when the panel has a pane handle and a window, attaches it (slot 67).
void cbarAttachPaneWindow(OBJECT_T* panel);
// An ANSI copy of an OEM text for the library, per the object's OEM flag;
// frees itself. Null text stays null.
struct CBAR_ANSI_T {
  CBAR_ANSI_T(OBJECT_T* object, const char* text);
  ~CBAR_ANSI_T();
  CBAR_ANSI_T(const CBAR_ANSI_T&) = delete;
  CBAR_ANSI_T& operator=(const CBAR_ANSI_T&) = delete;
  const char* get() const { return text; }
  bool failed;                // the copy could not be made (error 10 pending)
  char* text;
};
// Replaces an owned text by a copy of `text` (null: none). False when the
// copy cannot be made: the old text is kept and error 10 is pending.
bool cbarReplaceText(char** slot, const char* text);
// A STRING answer: the text (null: empty) in the value register, cut to
// its capacity; the answer is the register's text address.
int32_t cbarStringAnswer(const char* text);

// ---- Records -----------------------------------------------------------------------------
// The frame's own fields, after the record of its superclass body.
struct CBAR_FRAME_T {
  int32_t message;            // always 0
  char* text1;                // owned OEM texts of 1547 and 1552
  char* text2;
  int32_t mdiClientId;        // first child of class 74, found at window creation
  int32_t event8;             // 1: callback event 8 sends 1564
  int32_t statusBarId;        // first child of class 122, found at window creation
};
struct CBAR_MENU_BAR_T {
  int32_t message;
  char* text;
  int32_t style;
  int32_t value1544;
  uint32_t frameHandle;
  int32_t barId;
  int32_t visible;
};
struct CBAR_MENU_ITEM_T {
  int32_t message;
  char* text;
  char* text2;
  char* text3;
  int32_t value1537, value1538;
  char* imageName;
  HICON icon;
  int32_t value1550, value1539;
  int32_t popup;
  uint32_t barHandle;
  uint32_t containerHandle;
  int32_t containerKind;
  int32_t visible;
};
// The class fields of an object of the class (null for null or another
// class); frame fields sit after its superclass body's record.
CBAR_FRAME_T* cbarFrameOf(OBJECT_T* object);
CBAR_MENU_BAR_T* cbarMenuBarOf(OBJECT_T* object);
CBAR_MENU_ITEM_T* cbarMenuItemOf(OBJECT_T* object);
// The object's message (19/20) for the callback: 0 when the class keeps none.
int32_t cbarMessageOf(OBJECT_T* object);
// A tool item's second message (set by 20 with index 1); 0 while no tool
// item class keeps one.
int32_t cbarSecondMessageOf(OBJECT_T* object);
// The frame's MDI client object (null when none or gone).
OBJECT_T* cbarFrameMdiClient(OBJECT_T* frame);

int32_t CVMXFRAMEWNDHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t CVMXMENUBARHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
int32_t CVMXMENUITEMHANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
