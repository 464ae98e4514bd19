// Creating the windows of GUI objects from their window parts.
//
// The GUI class handlers keep a window's wanted state in the object's
// window part (style with WS_VISIBLE as the visible setting, extended
// style, title, position, size, font, creation argument) and call these
// operations to create the window, repaint it or raise it. "mode" 1 creates
// the window (or raises an existing one), 2 repaints it, any other value
// raises it without moving, sizing or activating it. Texts go through the
// object's OEM flag (wintext.h); fonts through the font table (winfont.h).
//
// A modal dialog disables its owner and runs a local message loop until
// the object system asks it to stop.
#pragma once
#include <cstdint>

#include "runtime/gui/winbind.h"

enum : int32_t {
  MSG_CHILD_WINDOW = 580,          // the window in which the object's children live
  MSG_MAIN_WINDOW_ID = 879,        // the desktop: the id of its main window object
  MSG_WINDOW_OF = 652,             // the object's window
  MSG_DESTROY_WINDOW = 221,
  MSG_MODAL_START = 118,
  MSG_MODAL_START_STOPPING = 291,  // instead of 118 for an object with flag 0x10000
  WIN_MDI_CLIENT_ID = 3244, WIN_MDI_FIRST_CHILD = 512,
  WIN_COMBO_EDIT_ID = 1001,
  WIN_OWNER_STACK_ROOM = 256,
  WIN_KIND_NO_PARENT = 2, WIN_KIND_MDI_CLIENT = 4, WIN_KIND_NO_POPUP = 1,
  WIN_FRAME_KIND_MODAL = 2,
  CBAR_SLOT_NEW_FRAME = 7, CBAR_SLOT_FRAME_WINDOW = 11, CBAR_SLOT_TASK_PANEL = 75,
  CBAR_SLOT_PROPERTIES_PANEL = 91,
  GUI_ERR_NO_RESOURCES = 10,
};
enum : uint32_t { OBJF_MODAL_STOPPING = 0x10000, WIN_CREATED_MDI = 1 };

// The command-bar library's functions the creation calls (slots 7, 11, 75, 91).
typedef uint32_t (*CBAR_NEW_FRAME_T)();
typedef HWND (*CBAR_FRAME_WINDOW_T)(uint32_t frame, DWORD exStyle, DWORD style, int x, int y, int width,
                                    int height, HWND parent, int32_t reserved, OBJECT_T* object, int32_t extra);
typedef HWND (*CBAR_PANEL_WINDOW_T)(uint32_t panel, DWORD exStyle, DWORD style, int x, int y, int width,
                                    int height, HWND parent, OBJECT_T* object);
// The window system's MDI child creation (CreateMDIWindowA unless set
// otherwise); set to null, no MDI child is made.
typedef HWND (*WIN_MDI_CREATE_T)(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                                 HWND parent, HINSTANCE module, LPARAM param);
void winSetMdiCreator(WIN_MDI_CREATE_T create);

// The object whose MDI child or client is being created (the MDI window
// procedures bind to it on WM_CREATE); null when none.
OBJECT_T* guiGetCreatingObject();
void guiSetCreatingObject(OBJECT_T* object);

// The window the object's window goes in: its parent object's answer to
// 580, else the window (652) of the desktop's main window object (879).
HWND winChooseParent(OBJECT_T* object);

// A control: created (mode 1) in `parentWindow` or the chosen parent with
// the object id as its identifier, title and font set, shown without
// activation when visible. Answers whether the object is visible.
int32_t winCreateControl(OBJECT_T* object, const char* className, int32_t mode, HWND parentWindow);
// Dialogs, panels, frames and MDI windows: kind bit 1 (2) has no parent, kind 4
// makes the MDI client; kind bit 0 leaves WS_POPUP out of a captioned
// style; an extended style with WS_EX_MDICHILD makes an MDI child.
int32_t winCreateTopWindow(OBJECT_T* object, const char* className, int32_t mode, int32_t kind, HWND parentWindow);
// The same, the window made by the command-bar library's frame (slots 7
// and 11); without the library nothing is made.
int32_t winCreateFrameBarWindow(OBJECT_T* object, const char* className, int32_t mode, int32_t kind,
                                HWND parentWindow, int32_t extra);
// Task and properties panels through slots 75 and 91 of the command-bar
// library; without a panel handle or the library nothing is made.
int32_t winCreatePanelControl(OBJECT_T* object, const char* className, int32_t mode, HWND parentWindow);
// A modal window: created owned by the focus tree's top-level window, its
// owner disabled, and the local loop run. An existing window is repainted.
// When 256 owners are disabled already the window is destroyed again and
// error 10 is posted. Answers 1 when a loop ran.
int32_t winCreateModalWindow(OBJECT_T* object, const char* className, int32_t argument, int32_t reserved);
// An MDI child run as a modal window (its owner stays enabled).
int32_t winCreateModalMdiChild(OBJECT_T* object, const char* className, int32_t argument, int32_t reserved);
// Sends the object 291 (flag 0x10000) or 118, clears the key target, then
// handles messages until WM_QUIT, a pending error, a pending modal exit
// (counted down) or a key target.
void winRunLocalLoop(OBJECT_T* object);

// Sends 221 to the object, then releases its font and deletes its
// background bitmap and palette, clearing the words.
void winDestroyWindowResources(OBJECT_T* object);
// Invalidates the object's window when it has one.
void winInvalidateObject(OBJECT_T* object, const RECT* rect, int32_t erase);
// Pushes the window's owner and disables it; false (nothing pushed) when
// the stack is full.
bool winDisableOwner(HWND window);
// Pops the owner stack and enables the popped owner.
void winEnableOwner();
int32_t winOwnerDepth();
// The edit field (identifier 1001) of a combo box; 0 for no window.
HWND winComboEditOf(HWND window);
