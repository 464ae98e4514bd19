// What the controls share: notifying the parent, the control colours, the
// font, text measuring and the scroll bar drawing and tracking that window
// bars use too.
#pragma once
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"

LRESULT ctlButtonProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
LRESULT ctlStaticProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
LRESULT ctlEditProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
LRESULT ctlScrollBarProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
LRESULT ctlListBoxProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
LRESULT ctlComboLBoxProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
LRESULT ctlComboBoxProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
LRESULT ctlPopupMenuProc(HWND h, UINT m, WPARAM wp, LPARAM lp);

// A combo box's list tells its combo: the mouse moved the selection; the
// mouse chose an item (`ok`) or pressed outside the list (not `ok`).
void ctlComboListChanged(HWND combo);
void ctlComboListDone(HWND combo, bool ok);
// The list was dropped by a press on the combo: the release that follows
// outside the list leaves it open.
void ctlListIgnoreNextUp(HWND list);

// WM_COMMAND with `code` to the parent.
void ctlNotify(HWND h, WORD code);
// The brush of the parent's answer to WM_CTLCOLOR... (the default procedure's
// when it has none), with the colours set on `dc`.
HBRUSH ctlColor(HWND h, UINT message, HDC dc);
// `font`, or the system font when 0.
HFONT ctlFont(HFONT font);
// Dialog base units of a font: x the average width, y the height.
SIZE ctlBaseUnits(HFONT font);

// Draws a scroll bar in `r` of `dc`: arrows, track and thumb of `si`;
// `pressed` is the part held down (0 none, else a SB_* code + 1).
void ctlDrawScrollBar(HDC dc, const RECT& r, bool vertical, const SCROLLINFO& si, UINT disabled, int pressed);
// The window bar tracking of the default procedure (draw hooks).
bool ctlWindowScrollBar(HWND h, UINT m, WPARAM wp, LPARAM lp);
// Draws a window's scroll bars into its frame (window DC coordinates).
void ctlDrawWindowBars(HWND h, HDC dc, const RECT& client);

// A letter of code page 1252 in upper or lower case.
char ctlUpper1252(char c);
char ctlLower1252(char c);

// A pointer as a message's LPARAM (or WPARAM).
inline LPARAM ctlPtr(const void* p) { return LPARAM(reinterpret_cast<uintptr_t>(p)); }

// Moves every side of `r` inwards by `d` pixels.
inline void ctlInset(RECT* r, int d) {
  r->left += d;
  r->top += d;
  r->right -= d;
  r->bottom -= d;
}
