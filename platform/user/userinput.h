// The window system's own interface: what the drawing and control layers
// need beside the Windows calls, and the test interface that stands in for
// the keyboard, the mouse and the user's answers.
#pragma once
#include <string>
#include <vector>

#include "platform/user/winuser.h"

// Takes the window's update area (client coordinates) and validates it, as
// painting begins; FALSE when there was none.
BOOL platUserTakeUpdate(HWND hwnd, RECT* update);
// The client area the default frame of the window's style leaves inside `r`.
void platUserDefaultClient(HWND hwnd, RECT* r);
// Takes the update area as painting begins, with whether its background
// (InvalidateRect with erase) and the window's frame are to be drawn; the
// area is validated when `validate` is set, the two marks always cleared.
BOOL platUserTakePaint(HWND hwnd, RECT* update, BOOL* erase, BOOL* frame, BOOL validate);
// Marks the frame of the window as to be drawn at its next painting.
void platUserFrameChanged(HWND hwnd);

// The drawing layer's part in the window system, set once by that layer.
struct USER_DRAW_HOOKS_T {
  // Draws the frame and background a window's update area asks for, before
  // UpdateWindow sends WM_PAINT.
  void (*eraseNow)(HWND hwnd);
  // The default procedure's drawing messages (WM_NCPAINT, WM_ERASEBKGND,
  // WM_CTLCOLOR...): true when handled, with the answer in *result.
  bool (*defProc)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Draws the frame at once (the caption text or the menu bar changed).
  void (*frameNow)(HWND hwnd);
  // Called by a thread between looks at its empty queue: reads the
  // display's input into the queues. May be null.
  void (*poll)();
  // Inverts a rectangle of a window's client area (the caret). May be null.
  void (*invert)(HWND hwnd, const RECT* r, bool grey);
  // The default procedure's scroll bar messages: a press on a window's bar
  // (WM_NCLBUTTONDOWN on HTHSCROLL/HTVSCROLL). May be null.
  bool (*scrollBar)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};
void platUserSetDrawHooks(const USER_DRAW_HOOKS_T* hooks);
const USER_DRAW_HOOKS_T* platUserDrawHooks();

// The size of the virtual screen: the setting VX_SCREEN ("WIDTHxHEIGHT",
// 640x480 to 4096x4096), else 1024 x 768; read once.
void platUserScreenSize(int* width, int* height);

// Puts a message at the head of the calling thread's posted messages.
void platUserPostFront(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Gives a system class ("button", "edit", ...) its procedure: the control
// layer's, set once at start, kept across platUserReset.
void platUserSetSystemClassProc(const char* name, WNDPROC proc);
// For the control layer: a bar's thumb position while it is dragged, and
// which of its arrows are disabled (ESB_*).
void platUserScrollTrack(HWND hwnd, int bar, int trackPos);
UINT platUserScrollDisabled(HWND hwnd, int bar);
// Registers the RichEdit class, as loading the RichEdit library does.
void platUserRegisterRichEdit();

// ---- Test interface ----
// A key going down or up: the message goes to the focus window (or the
// active window, as a system key), through the keyboard hooks when taken.
void platUserKey(UINT vkey, bool down);
// Down and up of each character of `text` (US layout, with Shift as needed).
void platUserType(const char* text);
// The mouse at a screen point: moves there, and presses or releases `button`
// (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON; 0 only moves).
void platUserMouse(int x, int y, UINT button, bool down);
// Runs every message that is waiting for the calling thread (without
// waiting), dispatching each after TranslateMessage; the number run.
int platUserPump();
// Drops every window, class, hook, menu and queued message, for tests.
void platUserReset();

// The next tracked menu (pop-up or bar) answers `id` at once, as if the
// user had chosen it (0: as if dismissed), without a loop; an id that is not
// an enabled command of the menu counts as nothing chosen.
void platUserMenuChoose(UINT id);
// The pop-up menu windows a menu loop has open now, and what one shows: its
// menu, highlighted item and item rectangles (client coordinates).
std::vector<HWND> platUserOpenPopups();
BOOL platUserPopupInfo(HWND popup, HMENU* menu, int* hilite, std::vector<RECT>* rects);
// The painter tells where it drew a window's menu bar items (window
// coordinates), for the menu loop's mouse.
void platUserSetMenuBarItems(HWND hwnd, const std::vector<RECT>& rects);
// Drops `names` at the screen point: the window under it that accepts files
// (it or the nearest parent with WS_EX_ACCEPTFILES) is posted WM_DROPFILES;
// FALSE when no window there takes files.
BOOL platUserDropFiles(int x, int y, const std::vector<std::string>& names);

// The menu bars drawn (DrawMenuBar), the beeps and the help requests made.
const std::vector<HWND>& platUserMenuBarsDrawn();
struct USER_HELP_T {
  std::string file;
  UINT command;
  DWORD data;
};
const std::vector<UINT>& platUserBeeps();
const std::vector<USER_HELP_T>& platUserHelpRequests();

// Registers the window system's calls as exports of USER32; done on the
// first call into the window system, and by the runtime at start so that
// GetProcAddress finds them before.
void platUserRegisterExports();
