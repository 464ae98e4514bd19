// The window system's calls as exports of the USER32 pseudo-module, so that
// GetProcAddress finds them by name.
#include "platform/module/winmodule.h"
#include "platform/user/userinput.h"
#include "platform/user/winuser.h"

namespace {
using EXPORT_T = PLAT_EXPORT_T;
// Builds two constant tables that pair the name of a call with its address and hands them to the
// module layer, one under "USER32" and one under "SHELL32". The macro makes each row from a single
// token, so the name string and the address cannot drift apart. Nothing here runs until
// platUserRegisterExports is called; the tables are plain data that it passes on with their
// lengths. A new call needs its own row to be registered by name, even when code that links to it
// directly already works.
#define USER_EXPORT(f) {#f, reinterpret_cast<void*>(&f)}
// USER_EXPORT(IsWindow) becomes {"IsWindow", reinterpret_cast<void*>(&IsWindow)}. The cast drops
// the signature, so whoever fetches an address must cast it back to the exact function type, and
// the compiler cannot check that. Each argument has to name one function that is not overloaded,
// because a cast to void* gives no way to pick an overload. The string is the token as spelled:
// the row for SendMessageA registers that name with its A suffix and adds no plain SendMessage.
const EXPORT_T EXPORTS[] = {
    USER_EXPORT(RegisterClassA), USER_EXPORT(RegisterClassExA), USER_EXPORT(GetClassInfoA),
    USER_EXPORT(GetClassInfoExA), USER_EXPORT(UnregisterClassA), USER_EXPORT(GetClassLongA),
    USER_EXPORT(SetClassLongA), USER_EXPORT(GetClassNameA), USER_EXPORT(GetWindowLongA),
    USER_EXPORT(SetWindowLongA), USER_EXPORT(GetWindowWord), USER_EXPORT(SetWindowWord),
    USER_EXPORT(CreateWindowExA), USER_EXPORT(DestroyWindow), USER_EXPORT(IsWindow), USER_EXPORT(IsChild),
    USER_EXPORT(IsWindowVisible), USER_EXPORT(IsWindowEnabled), USER_EXPORT(IsIconic), USER_EXPORT(IsZoomed),
    USER_EXPORT(GetDesktopWindow), USER_EXPORT(GetParent), USER_EXPORT(SetParent), USER_EXPORT(GetAncestor),
    USER_EXPORT(GetWindow), USER_EXPORT(GetTopWindow), USER_EXPORT(EnumWindows), USER_EXPORT(EnumChildWindows),
    USER_EXPORT(EnumThreadWindows), USER_EXPORT(FindWindowA), USER_EXPORT(GetWindowThreadProcessId),
    USER_EXPORT(SetWindowTextA), USER_EXPORT(GetWindowTextA), USER_EXPORT(GetWindowTextLengthA),
    USER_EXPORT(SetPropA), USER_EXPORT(GetPropA), USER_EXPORT(RemovePropA), USER_EXPORT(ShowWindow),
    USER_EXPORT(SetWindowPos), USER_EXPORT(MoveWindow), USER_EXPORT(BringWindowToTop),
    USER_EXPORT(GetWindowRect), USER_EXPORT(GetClientRect), USER_EXPORT(ClientToScreen),
    USER_EXPORT(ScreenToClient), USER_EXPORT(MapWindowPoints), USER_EXPORT(WindowFromPoint),
    USER_EXPORT(ChildWindowFromPoint), USER_EXPORT(GetSystemMetrics), USER_EXPORT(AdjustWindowRect),
    USER_EXPORT(AdjustWindowRectEx), USER_EXPORT(GetDlgCtrlID), USER_EXPORT(GetDlgItem),
    USER_EXPORT(SendDlgItemMessageA), USER_EXPORT(SendMessageA), USER_EXPORT(CallWindowProcA),
    USER_EXPORT(PostMessageA), USER_EXPORT(PostThreadMessageA), USER_EXPORT(PostQuitMessage),
    USER_EXPORT(GetMessageA), USER_EXPORT(PeekMessageA), USER_EXPORT(WaitMessage),
    USER_EXPORT(DispatchMessageA), USER_EXPORT(TranslateMessage), USER_EXPORT(GetQueueStatus),
    USER_EXPORT(InSendMessage), USER_EXPORT(GetMessageTime), USER_EXPORT(GetMessagePos),
    USER_EXPORT(MsgWaitForMultipleObjects), USER_EXPORT(RegisterWindowMessageA), USER_EXPORT(SetTimer),
    USER_EXPORT(KillTimer), USER_EXPORT(InvalidateRect), USER_EXPORT(ValidateRect),
    USER_EXPORT(GetUpdateRect), USER_EXPORT(UpdateWindow), USER_EXPORT(DefWindowProcA),
    USER_EXPORT(SetFocus), USER_EXPORT(GetFocus), USER_EXPORT(SetActiveWindow), USER_EXPORT(GetActiveWindow),
    USER_EXPORT(SetForegroundWindow), USER_EXPORT(GetForegroundWindow), USER_EXPORT(SetCapture),
    USER_EXPORT(GetCapture), USER_EXPORT(ReleaseCapture), USER_EXPORT(EnableWindow),
    USER_EXPORT(GetKeyState), USER_EXPORT(GetAsyncKeyState), USER_EXPORT(GetKeyboardState),
    USER_EXPORT(SetKeyboardState), USER_EXPORT(MapVirtualKeyA), USER_EXPORT(ToAscii),
    USER_EXPORT(GetDoubleClickTime), USER_EXPORT(GetCursorPos), USER_EXPORT(SetCursorPos),
    USER_EXPORT(SetCursor), USER_EXPORT(GetCursor), USER_EXPORT(LoadCursorA), USER_EXPORT(LoadIconA),
    USER_EXPORT(ShowCursor), USER_EXPORT(SetWindowsHookExA), USER_EXPORT(UnhookWindowsHookEx),
    USER_EXPORT(CallNextHookEx), USER_EXPORT(CallMsgFilterA), USER_EXPORT(IsDialogMessageA),
    USER_EXPORT(GetNextDlgTabItem), USER_EXPORT(GetNextDlgGroupItem), USER_EXPORT(MessageBoxA),
    USER_EXPORT(MessageBeep), USER_EXPORT(WinHelpA), USER_EXPORT(CreateMenu), USER_EXPORT(CreatePopupMenu),
    USER_EXPORT(DestroyMenu), USER_EXPORT(IsMenu), USER_EXPORT(AppendMenuA), USER_EXPORT(InsertMenuA),
    USER_EXPORT(ModifyMenuA), USER_EXPORT(DeleteMenu), USER_EXPORT(RemoveMenu), USER_EXPORT(GetMenuItemCount),
    USER_EXPORT(GetMenuItemID), USER_EXPORT(GetSubMenu), USER_EXPORT(GetMenuState), USER_EXPORT(GetMenuStringA),
    USER_EXPORT(EnableMenuItem), USER_EXPORT(CheckMenuItem), USER_EXPORT(LoadMenuA),
    USER_EXPORT(LoadMenuIndirectA), USER_EXPORT(SetMenu), USER_EXPORT(GetMenu), USER_EXPORT(GetSystemMenu),
    USER_EXPORT(DrawMenuBar), USER_EXPORT(SetScrollInfo), USER_EXPORT(GetScrollInfo), USER_EXPORT(SetScrollPos),
    USER_EXPORT(GetScrollPos), USER_EXPORT(SetScrollRange), USER_EXPORT(GetScrollRange),
    USER_EXPORT(ShowScrollBar), USER_EXPORT(EnableScrollBar), USER_EXPORT(CreateCaret), USER_EXPORT(DestroyCaret),
    USER_EXPORT(SetCaretPos), USER_EXPORT(GetCaretPos), USER_EXPORT(ShowCaret), USER_EXPORT(HideCaret),
    USER_EXPORT(SetCaretBlinkTime), USER_EXPORT(GetCaretBlinkTime), USER_EXPORT(TrackPopupMenu),
    USER_EXPORT(TrackPopupMenuEx), USER_EXPORT(GetMenuItemInfoA), USER_EXPORT(SetMenuItemInfoA),
    USER_EXPORT(InsertMenuItemA), USER_EXPORT(CreateMDIWindowA), USER_EXPORT(DefFrameProcA),
    USER_EXPORT(DefMDIChildProcA), USER_EXPORT(TranslateMDISysAccel),
};
// The dropped-file calls belong to SHELL32.
const EXPORT_T SHELL_EXPORTS[] = {
    USER_EXPORT(DragAcceptFiles), USER_EXPORT(DragQueryFileA), USER_EXPORT(DragQueryPoint), USER_EXPORT(DragFinish),
};
#undef USER_EXPORT
}  // namespace

// Registration takes one call per module name, which is why the dropped-file calls sit in a table
// of their own: a row moved between the tables would be registered under the other module. The
// arrays have static storage, so their addresses stay valid for the whole run of the program after
// this function returns.
void platUserRegisterExports() {
  // The division gives the number of rows, so adding or removing one needs no other edit. It works
  // only because EXPORTS is visible here as an array; through a pointer, sizeof would measure the
  // pointer instead. The tables have no closing empty row, so this count is what marks their end.
  platModuleAddExports("USER32", EXPORTS, sizeof EXPORTS / sizeof EXPORTS[0]);
  // SHELL_EXPORTS has four rows, so 4 is passed. The count must be taken from the same table as
  // the pointer.
  platModuleAddExports("SHELL32", SHELL_EXPORTS, sizeof SHELL_EXPORTS / sizeof SHELL_EXPORTS[0]);
}
