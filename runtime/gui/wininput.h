// Windows messages of the runtime's windows as object messages: the common
// procedure of the top-level classes, the shared input handling of the
// controls, mouse clicks, the base-procedure pass with the handled mark,
// the message maps of custom classes and the mouse capture.
//
// Every object message may run program code that destroys the window (and
// its object): after each send the window is checked with IsWindow before
// its base procedure, binding record or window part is touched again.
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/user/winuser.h"

// Object messages the window layer sends.
enum : int32_t {
  MSG_POINTER_POSITION = 206,     // (address of the second word): answer and word are the position
  MSG_LBUTTON_DOWN = 259, MSG_LBUTTON_UP = 253, MSG_LBUTTON_DBLCLK = 256,
  MSG_RBUTTON_DOWN = 260, MSG_RBUTTON_UP = 254, MSG_RBUTTON_DBLCLK = 257,
  MSG_MBUTTON_DOWN = 261, MSG_MBUTTON_UP = 255, MSG_MBUTTON_DBLCLK = 258,
  MSG_POINTER_MOVE = 262,
  MSG_NC_MOVE = 846, MSG_NC_LBUTTON_DOWN = 843, MSG_NC_LBUTTON_UP = 837, MSG_NC_LBUTTON_DBLCLK = 840,
  MSG_NC_RBUTTON_DOWN = 844, MSG_NC_RBUTTON_UP = 838, MSG_NC_RBUTTON_DBLCLK = 841,
  MSG_NC_MBUTTON_DOWN = 845, MSG_NC_MBUTTON_UP = 839, MSG_NC_MBUTTON_DBLCLK = 842,
  MSG_WIN_FOCUS_STATE = 213,      // (gained 1 / lost 0), also to the focus object after a caption drag
  MSG_WIN_MOVED = 502,            // (top, left)
  MSG_WIN_SIZED = 650,            // (height, width)
  MSG_WIN_FOCUS = 654,            // (gained 1 / lost 0)
  MSG_WIN_END_SESSION = 632,      // answer 0 refuses the end of the session
  MSG_WIN_ACTIVATE_APP = 787,
  MSG_WIN_NOTIFY = 723,           // (wParam, lParam) of WM_NOTIFY
  MSG_WIN_CLOSE = 322,            // (282 or 312)
  MSG_CLOSE_TOP = 282, MSG_CLOSE_CHILD = 312,
  MSG_WIN_SHOW_STATE = 518,       // 0 restored, 1 minimised, 2 maximised
  MSG_WIN_COMMAND = 648,          // (wParam, lParam)
  MSG_MENU_PICK = 14, MSG_MENU_KEY = 55, MENU_PICK_KEY = 257,
  MSG_MENU_INIT = 758, MSG_SYSMENU_INIT = 794, MSG_MENU_SELECT = 759, MSG_MENU_EXIT = 655,
  MSG_BAR_MEASURE = 1360, MSG_BAR_DRAW = 1361, MSG_BAR_MENU_SELECT = 1362, MSG_BAR_MENU_POPUP = 1363,
  MSG_DATA_CHANGE = 861,
  MSG_KEY_UP = 912, MSG_SYSKEY_UP = 913,
  MSG_CONTEXT_MENU = 1401,        // (x, y)
};

enum : int32_t {
  WIN_REFLECT = 0x2000,           // a foreign child gets its parent's message + 0x2000
  WIN_MSG_SYSCOMMAND_RECORD = 0x46F,   // lParam: a record of three words posted by the runtime
  WIN_FORMAT_SYSINT = 36,         // system integer: 30 or more routes non-client mouse and system commands
  WIN_FORMAT_LEVEL = 30,
  UI_CLASS_MOVABLE = 121,         // its objects mark sizes and moves that came from Windows
  ERR_NO_CUSTOM_CLASS = 4384,
};

// The common procedure of "MXWinClass", "MXDialogClass", "MXFrameClass",
// "MXCJFrameClass", "MXMDIClient" and "MXMDIChildClass"; `base` takes what
// the object does not.
LRESULT winTopLevelProc(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The input handling shared by the subclassed and runtime-drawn controls.
LRESULT winHandleInput(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// What both do with a message they have no case for: the data-change
// message as 861, a message the custom class maps at the current level as
// the mapped object message, everything else to `base`.
LRESULT winDefaultHandling(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends the object message of a mouse message (206 first for the position);
// nothing for other messages, a null object or the desktop.
void winMouseToObject(OBJECT_T* object, UINT message, WPARAM wParam, LPARAM lParam, HWND window);
// The object message of a mouse message, 0 for none.
int32_t winMouseMessage(UINT message);
// Calls `base` unless the object (the caller's, perhaps the parent's) set
// the handled mark or has no window; then clears the mark of the window's
// own object. Answers the base's answer or 0.
LRESULT winCallBaseProc(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam, OBJECT_T* object);
// 1 for a null object, when no modal object exists, or when the object
// lies inside the modal object; else 0.
int32_t guiObjectAcceptsInput(OBJECT_T* object);
// Maps a Windows message of custom class `classIndex` to an object message
// at the current modal level; error 4384 without such a class.
void winMapMessage(int32_t classIndex, int32_t windowsMessage, int32_t objectMessage);
// The object message mapped at the current modal level, 0 when none.
int32_t winFindMappedMessage(int32_t classIndex, int32_t windowsMessage);

// Posts message 1135 to a runtime window: the window's base procedure gets
// (message, wParam, lParam) when it arrives. FALSE when the pool of such
// records is full or the post fails.
BOOL winPostSystemCommand(HWND window, int32_t message, int32_t wParam, int32_t lParam);

void winSetMouseCapture(HWND window);
void winReleaseMouseCapture();
// The object id of the runtime window holding the capture when it was made
// under the classes' instance (the program module); else 0.
int32_t winCaptureObjectId();

// The ids of the objects of the last left, right and middle button-down,
// and the last mouse target.
struct WIN_MOUSE_STATE_T {
  int32_t lastLeftId, lastRightId, lastMiddleId;
  HWND lastWindow;
  OBJECT_T* lastObject;
};
extern WIN_MOUSE_STATE_T winMouse;
// The registered data-change message ("MXM_DATA_CHANGE_SENTINEL").
UINT winDataChangeMessage();
// Whether the object is still the live object of `id` (silent lookup).
bool winObjectAlive(OBJECT_T* object, int32_t id);
// Whether word 36 of the system integers is 30 or more.
bool winFormatTest();
