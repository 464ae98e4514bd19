// The tie between a GUI object and its window.
//
// Every GUI object record holds, right after the object's common fields,
// its window part (WINDOW_PART_T: the window handle and all the runtime
// keeps about the window), then its OEM flag. Every runtime window carries,
// in the last two words of its window extra bytes, the signature 223 and a
// binding record (WINDOW_BINDING_T) that leads back to the object. The
// record is hung on the window at WM_CREATE and freed at WM_NCDESTROY.
//
// Keys: Windows key-down messages become runtime key codes (a 16-bit code,
// 0x1000 for non-character keys, 0x200 Alt, 0x400 Shift, 0x800 Ctrl, 0x2000
// a key left to Windows) and go to the object system's key dispatch.
#pragma once
#include <cstddef>
#include <cstdint>

#include "objects.h"
#include "platform/user/winuser.h"

enum : int32_t {
  WIN_SIGNATURE = 223,            // binding word 0 of the runtime's windows
  GUI_ERR_BAD_OBJECT_ID = 69,
  WIN_PART_WORDS = 51,
  WIN_PART_CLEAR_SIZE = 204,      // bytes the create handlers zero-fill
  WIN_DEFAULT_STYLE = 0x50840000, // child, visible, border, sizing frame
};

// Window flag bits (WINDOW_PART_T.flags).
enum : uint32_t {
  WINF_STATE = 1u << 0,
  WINF_TOP_LEVEL = 1u << 1,       // caption and frame of its own
  WINF_CUSTOM_CLASS = 1u << 2,    // created in customClass
  WINF_HANDLED = 1u << 3,         // the object took the message: the base procedure is not called
  WINF_NO_SIZE_REPORT = 1u << 4,
  WINF_NO_MOVE_REPORT = 1u << 5,
  WINF_DEFAULT = 1u << 6,
  WINF_SHIFT = 1u << 7, WINF_CTRL = 1u << 8, WINF_ALT = 1u << 9,   // down at the last key
};

// The window part: 51 words.
struct WINDOW_PART_T {
  HWND window;                    // 0 while the object has no window
  int32_t reserved1;
  HBRUSH backBrush;               // solid brush of backColour while the window exists
  uint32_t backBitmap;
  uint32_t palette;
  int32_t font;                   // font-table index, 0 inherited
  uint32_t style;
  char* title;                    // owned, OEM
  int32_t height, width, x, y;    // pixels, relative to the parent's client area
  uint32_t textColour, backColour;   // RGB, or a system colour index with bit 31
  int32_t unitHeight, unitWidth, unitX, unitY;
  int32_t reserved18;
  int32_t customClass;
  uint32_t flags;                 // WINF_*
  int32_t lastKey;                // virtual key of the last key-down dispatched
  uint32_t exStyle;
  int32_t creationArgument;
  uint32_t backDib;
  int32_t bitmapPlacement;        // 0 at a position, 1 stretched, 2 centred, 3 tiled
  int32_t reserved26, reserved27;
  int32_t bitmapX, bitmapY;
  uint32_t creationFlags;         // bit 0 MDI child or client made by the runtime
  int32_t layout[14];             // words 31 to 44 (minimum 41, 42; maximum 43, 44)
  int32_t reserved45[5];
  int32_t dropFiles;              // nonzero: registered for dropped files at creation
};
static_assert(sizeof(WINDOW_PART_T) == WIN_PART_WORDS * 4, "the window part is 51 words");
static_assert(offsetof(WINDOW_PART_T, flags) == 20 * 4 && offsetof(WINDOW_PART_T, dropFiles) == 50 * 4,
              "window part word numbers");

// The words of a GUI object record after its window part and OEM flag that
// the window procedures read. They belong to the GUI class handlers, whose
// records (message 337) reserve them; guiWindowFields gives null for an
// object whose record is too small. They belong to windows, containers,
// dialogs and frames: an object whose class keeps an item list (menus,
// lists, item controls) has its list (ITEM_LIST_T, bytes 288 to 340) in
// these bytes and none of these words, so guiWindowFields gives null for
// it too. The groups after them (units at 336, control words at 348, the
// class handlers' own words) lie at the same offsets for every class; the
// list's last word (its display flags) is the units' mode word, so an
// item-list object keeps no units either (guiUnitsOf).
struct GUI_WINDOW_FIELDS_T {
  uint32_t smallIcon, bigIcon;
  int32_t frameKind;              // 2 adds a modal dialog frame
  int32_t sysMenuId;              // the system-menu object
  int32_t trackedMenuId;          // the menu object being tracked
  int32_t commandBarId;           // nonzero: menus and bars belong to the command-bar library
  int32_t closeWord;              // top-level windows: 0 closes with 282, else 312
  HWND clientWindow;              // a window filling this one's client area
  int32_t clientTop, clientLeft, clientRight, clientBottom;
  int32_t sizeFromWindows, moveFromWindows;   // UI class 121: the change came from Windows
};
enum : int32_t {
  GUI_OEM_FLAG_OFFSET = int32_t(offsetof(OBJECT_T, windowPart)) + WIN_PART_WORDS * 4,
  GUI_FIELDS_OFFSET = GUI_OEM_FLAG_OFFSET + 4,
  GUI_RECORD_WITH_FIELDS = GUI_FIELDS_OFFSET + int32_t(sizeof(GUI_WINDOW_FIELDS_T)),
};

// The record hung on every runtime window: 20 bytes, zero-filled.
struct WINDOW_BINDING_T {
  int32_t objectId;
  uint32_t snapshot;              // bitmap shown while frozen, else 0
  int32_t modalLevel;             // the level that froze the window
  WNDPROC savedBaseProc;          // custom class: the procedure of the class it derives from
  int32_t spare;
};
static_assert(sizeof(WINDOW_BINDING_T) == 20, "the binding record is 20 bytes");
enum : int32_t { WIN_BINDING_OBJECT_ID = 0, WIN_BINDING_SAVED_PROC = 12 };

// The object's window part; null for a null object.
WINDOW_PART_T* guiWindowPart(OBJECT_T* object);
// The object's OEM flag, inside the base record for every class; null for a null object.
int32_t* guiOemFlag(OBJECT_T* object);
// Whether the object's class keeps an item list where other GUI records
// keep their window words (class kinds menu, list and items).
bool guiKeepsItemList(const OBJECT_T* object);
// The words after the window part, or null when the object's record does
// not hold them or its class keeps an item list there.
GUI_WINDOW_FIELDS_T* guiWindowFields(OBJECT_T* object);
// Zero-fills `size` bytes of the window part (at most the part); answers it.
WINDOW_PART_T* guiClearWindowPart(OBJECT_T* object, int32_t size);
// The object's window handle; -1 for a null object.
HWND guiWindowHandleOf(OBJECT_T* object);

// Binding word at `offset` (0 the signature, 4 the binding record) of a live
// window with room for them; 0 for no window or a dead one.
uint32_t winGetBindingWord(HWND window, int32_t offset);
// The window's binding record; null for foreign, dead or unbound windows.
WINDOW_BINDING_T* winBindingRecord(HWND window);
// Binds `window` to `object`: the handle into the window part (word 2
// cleared), a new binding record with the object id (and, for a custom
// class, its saved base procedure), signature and record into the window.
// Answers 1; a failed allocation leaves the window foreign.
int32_t winBindObject(OBJECT_T* object, HWND window, int32_t reserved);
// The same for a subclassed system control; its control identifier becomes
// the object's (link1).
int32_t winRebindWindow(OBJECT_T* object, HWND window);
// Frees the binding record (WM_NCDESTROY).
void winFreeBinding(HWND window);
// The owning object; null when the window is not a live runtime window, is
// frozen, has no record or no object id, or the table does not exist. An id
// beyond the table posts 69 unless silent lookup is on.
OBJECT_T* winObjectFromWindow(HWND window);
// A word of the binding record (byte offset). A signed window without a
// record first gets an empty one (the read answers 0). 0 for other windows.
int32_t winGetBindingField(HWND window, int32_t offset);
void winSetBindingField(HWND window, int32_t offset, int32_t value);
// The same read as the runtime core names it.
int32_t winBindingField(HWND window, int32_t offset);
// The saved base procedure of the record; null when none.
WNDPROC winGetSavedBaseProc(HWND window);

// Silent object lookup: while set, a bad object id raises no error. Answers
// the previous setting.
int32_t guiSetSilentLookup(int32_t flag);
// Posts error 69 (invalid object id) unless silent lookup is on; answers 0.
int32_t guiBadObjectIdError();

// Gives `window` the keyboard focus unless it (or, with `current`, that
// window) has it already or focus changes are suppressed.
void winFocusWindow(HWND current, HWND window);
// Focus changes suppressed (answers the previous setting).
int32_t winSuppressFocus(int32_t flag);
// Brings the window system's focus in line with the focus object: when
// the object has a window and the focus is elsewhere the object is told
// with message 702 (focused window, its own window) and its answer is
// returned; otherwise the focused window. -1 for a null object.
enum : int32_t { MSG_FOCUS_ELSEWHERE = 702 };
int32_t guiCheckFocus(OBJECT_T* object);

// Frozen windows: the snapshot word of the binding record.
// Captures the client area into a bitmap kept as the snapshot; whether one exists.
bool winFreezeWindow(HWND window);
// Draws the snapshot at the client area's top left and validates the window.
void winPaintFrozen(HWND window);
// Deletes the snapshot and clears the word.
void winThawWindow(HWND window);

// ---- Keys ----
enum : int32_t {
  KEY_NOT_CHAR = 0x1000, KEY_ALT = 0x200, KEY_SHIFT = 0x400, KEY_CTRL = 0x800,
  KEY_TO_WINDOWS = 0x2000,        // the runtime leaves the key to Windows
};
// The two key tables (entry by virtual key: the key alone, with Shift).
int32_t winKeyTableEntry(int32_t vk, bool shift);
// Stores the key in word 21 and the Alt, Ctrl and Shift states in flag bits 9, 8, 7.
void winRecordKeyState(OBJECT_T* object, int32_t virtualKey);
// Two runtime key codes in one word: low half the key, high half the key
// as typed with the current Shift state.
uint32_t winKeyToRuntimeKey(int32_t virtualKey, int32_t altMessage);
// Routes the key to the object system; 1 when a key binding took it.
int32_t winDispatchKey(OBJECT_T* object, int32_t virtualKey, int32_t altMessage);
// The virtual key of a runtime key number, 0 when none.
int32_t winRuntimeKeyToVk(int32_t key);
// Sends one key press (down and up) to the window with the given modifiers
// held, the window disabled meanwhile.
void winSendKey(HWND window, int32_t virtualKey, int32_t shift, int32_t ctrl, int32_t alt);
// The key-down and key-up lParam words winSendKey sends.
LPARAM winKeyDownParam(int32_t virtualKey, int32_t alt);
LPARAM winKeyUpParam(int32_t virtualKey);
