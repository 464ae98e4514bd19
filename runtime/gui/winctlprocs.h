// The window procedures of the runtime's controls and of its own window
// classes turn the Windows messages a program cares about into object
// messages of the window's object and hand the rest to the class's base
// procedure. This header names what they send, the object words they read
// and the small services of the top-level procedures (track sizes, dropped
// files, ancestry tests). The procedures themselves are declared in
// winprocs.h, where the class table finds them.
//
// Every object message may run program code that destroys the window and
// its object: after each one the procedures check the window (IsWindow) and
// the window part's handle before they call the base procedure or touch the
// binding record.
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/user/winuser.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/wingeom.h"

// Object messages of the control and class procedures (those of the
// top-level procedure are in wininput.h).
enum : int32_t {
  MSG_ITEM_CURRENT = 14,          // (index, 0): the index becomes the current item
  MSG_ITEM_IS_SELECTED = 37,      // (index): 0 when the item is not selected
  MSG_ITEM_SELECT = 38,           // (index, state)
  MSG_SCROLL_KEY = 68,            // (key 31 grew / 30 shrank, amount of the change)
  MSG_CHILD_ACTIVATE = 117,       // (0, 0) an MDI child that takes the focus
  MSG_ENTRY_CHANGED = 145,        // (control id, 0) after EN_CHANGE; 0 asks for 146
  MSG_ENTRY_CHANGE_DONE = 146,    // (control id, 1)
  MSG_DESKTOP_ACTIVATE = 251,     // (object id, 0) to the desktop
  MSG_SCROLL_RANGE = 521,         // minimum in the high half, maximum in the low half, both signed
  MSG_SCROLL_PAGE = 523,
  MSG_SCROLL_LINE = 525,
  MSG_SCROLL_SET = 565,           // (new value)
  MSG_SCROLL_VALUE = 566,
  MSG_WIN_PLACED = 630,           // (0, 0) after a dialog's 502 or 650
  MSG_CTL_SPUN = 864,             // (window id, value): a thumb position or a spin of a masked entry
  MSG_CTL_PROMPT = 868,           // (window id, 0): the prompt button of a masked entry
  MSG_CTL_VALIDATE = 870,         // (window id, lParam): its answer goes back to the entry
  MSG_TOOL_PANEL_FOCUS = 1525,    // Windows message WM_USER + 501 to "MXWinClass" windows
  MSG_FILE_DROPPED = 1610,        // (address of the OEM name, 1 for the last file)
};

// Windows-side numbers the procedures meet.
enum : UINT {
  WIN_MSG_ENTRY_SPIN = 0x442, WIN_MSG_ENTRY_PROMPT = 0x444, WIN_MSG_ENTRY_VALIDATE = 0x446,
  WIN_PRINTCLIENT = 0x318,
};
enum : int32_t {
  WIN_CURRENT_ITEM = -99,         // LB_SETSEL index: the current item
  WIN_KEY_SCROLL_UP = 30, WIN_KEY_SCROLL_DOWN = 31,
  WIN_DROP_NAME_MAX = 260,        // bytes of a dropped file's name buffer, terminator included
  UI_CLASS_TOOL_PANEL = 121,
};

// The object words the control procedures read and write, kept by the
// control class handlers in the class-28 record right after the scaling
// units (the record's 337 answer covers them; the containers keep their
// own words there). Which part of the union applies depends on the class.
struct GUI_CONTROL_FIELDS_T {
  int32_t pointerItem;            // set before a mouse message becomes object messages
  union {
    struct { int32_t busy, anchor; } selection;             // "MXlistbox": extended selection
    struct { int32_t line, column; } caret;                 // "MXeditbox": 1-based caret line and column
    int32_t windowListId;                                   // menu objects: the window list shown as the MDI window menu
    int32_t room[4];                                        // the records keep four words for these
  };
};
static_assert(sizeof(GUI_CONTROL_FIELDS_T) == 20, "five words");
enum : int32_t {
  GUI_CONTROL_FIELDS_OFFSET = GUI_RECORD_WITH_UNITS,
  GUI_RECORD_WITH_CONTROL = GUI_CONTROL_FIELDS_OFFSET + int32_t(sizeof(GUI_CONTROL_FIELDS_T)),
};
// The words of `object`; null for a null object or a record too small to hold them.
GUI_CONTROL_FIELDS_T* guiControlFields(OBJECT_T* object);

// The words of a line control, which "MXline" paints from, right behind the
// base record. The line's record (312 bytes) ends there: a line keeps no
// window words, units or control words of its own.
struct GUI_LINE_WORDS_T {
  int32_t style;                  // 0, 1 or 2 set both colours
  int32_t horizontal;             // 1 along the window's width, 0 along its height
  int32_t colour1;                // system colour index of the first line; 0 draws nothing
  int32_t colour2;                // of the second line beside it, the pen width away; 0 none
  int32_t word2;                  // kept for the program
  int32_t width;                  // pen width in pixels
};
enum : int32_t {
  GUI_LINE_WORDS_OFFSET = OBJ_RECORD_SIZE,
  GUI_LINE_RECORD_SIZE = GUI_LINE_WORDS_OFFSET + int32_t(sizeof(GUI_LINE_WORDS_T)),
};
static_assert(GUI_LINE_RECORD_SIZE == 312, "the line record is 312 bytes");
// The line words; null for a null object, a record too small to hold them
// or an object that keeps an item list there.
GUI_LINE_WORDS_T* guiLineWords(OBJECT_T* object);

// The words of a docking tool panel (UI class 121) after the container
// words: the gate that lets 1525 act and the state word whose bit 3 it clears.
struct GUI_TOOL_PANEL_FIELDS_T {
  int32_t gate, state;
};
enum : int32_t {
  GUI_TOOL_PANEL_OFFSET = GUI_CONTAINER_RECORD_SIZE,
  GUI_RECORD_WITH_TOOL_PANEL = GUI_TOOL_PANEL_OFFSET + int32_t(sizeof(GUI_TOOL_PANEL_FIELDS_T)),
  TOOL_PANEL_STATE_BIT = 0x8,
};
GUI_TOOL_PANEL_FIELDS_T* guiToolPanelFields(OBJECT_T* object);

// The painters of owner-drawn list-box rows and combo drop-down items,
// set by the list classes (the record's item data holds the object id);
// while unset the rows stay unpainted.
struct WIN_ITEM_PAINTERS_T {
  void (*listbox)(DRAWITEMSTRUCT* item);
  void (*combo)(DRAWITEMSTRUCT* item);
};
extern WIN_ITEM_PAINTERS_T winItemPainters;

// The common procedure of "MXedit", "MXstatic", "MXbutton", "MXentry" and
// the default paths of "MXlistbox" and "MXcombobox"; `base` takes what the
// object leaves.
LRESULT winControlProc(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure of a combo box's edit field, installed by winSubclassComboEdit.
LRESULT winComboEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Subclasses the edit field of combo box `combo` (identifier 1001): its
// property "ComboControl" names the combo box and the procedure it had
// stays its base. Answers the edit field, 0 when the combo has none.
HWND winSubclassComboEdit(HWND combo);
// The default procedure of the frame classes: DefFrameProc with the
// object's MDI client window; frozen windows get DefWindowProc.
LRESULT winMdiFrameDefProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Applies the object's minimum and maximum size (window-part words 41 to
// 44, in its size units) to a WM_GETMINMAXINFO record: each limit becomes
// font unit x limit / 10000 pixels, truncated toward zero; a limit or a
// result of 0 leaves the system's value.
void winApplyTrackSize(OBJECT_T* object, WINDOW_PART_T* part, POINT* minTrack, POINT* maxTrack);
// Activates the window, sends 1610 for each dropped file (its name, at most
// 259 characters, in the OEM code page; 1 with the last) to the window's
// object and finishes the drop whatever happens.
void winDropFiles(HWND window, HDROP drop);
// Whether b is a or one of a's ancestors; a null or dead a answers a == b.
int32_t winIsSameOrDescendant(HWND a, HWND b);
// Whether b is a or lies on a's chain of parents; 0 when either is null.
int32_t objIsInParentChain(OBJECT_T* a, OBJECT_T* b);

// While set, the MDI children leave WM_MDIACTIVATE to Windows: the runtime
// is switching the menus itself. Answers the previous setting.
int32_t winSetMenuSwitching(int32_t on);
