// What the controls share, and their installation as the system classes'
// procedures.
#include "platform/user/controls/ctlpriv.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/userinput.h"

void ctlNotify(HWND h, WORD code) {
  HWND parent = GetParent(h);
  if (!parent) return;
  SendMessageA(parent, WM_COMMAND, MAKELONG(WORD(GetDlgCtrlID(h)), code), LPARAM(h));
}

HBRUSH ctlColor(HWND h, UINT message, HDC dc) {
  HWND parent = GetParent(h);
  LRESULT b = parent ? SendMessageA(parent, message, WPARAM(dc), LPARAM(h)) : 0;
  if (!b) b = DefWindowProcA(h, message, WPARAM(dc), LPARAM(h));
  return b ? HBRUSH(b) : GetSysColorBrush(message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE);
}

HFONT ctlFont(HFONT font) { return font ? font : HFONT(GetStockObject(SYSTEM_FONT)); }

SIZE ctlBaseUnits(HFONT font) {
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, ctlFont(font));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The average width of the letters, as dialog units are measured.
  SIZE ext{};
  GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &ext);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  LONG x = ext.cx > 0 ? (ext.cx / 26 + 1) / 2 : tm.tmAveCharWidth;
  return SIZE{x > 0 ? x : 8, tm.tmHeight > 0 ? tm.tmHeight : 16};
}

LONG GetDialogBaseUnits() {
  SIZE s = ctlBaseUnits(0);
  return LONG(MAKELONG(WORD(s.cx), WORD(s.cy)));
}

void platCtlInstall() {
  platUserSetSystemClassProc("button", ctlButtonProc);
  platUserSetSystemClassProc("static", ctlStaticProc);
  platUserSetSystemClassProc("edit", ctlEditProc);
  platUserSetSystemClassProc("scrollbar", ctlScrollBarProc);
  platUserSetSystemClassProc("listbox", ctlListBoxProc);
  platUserSetSystemClassProc("combobox", ctlComboBoxProc);
  platUserSetSystemClassProc("ComboLBox", ctlComboLBoxProc);
  platUserSetSystemClassProc("#32768", ctlPopupMenuProc);
  platComctlInstall();
}

namespace {
// Installed as the program starts too, so that classes derived from the
// system classes before any drawing take the controls' procedures.
const bool installedAtStart = (platCtlInstall(), true);
}  // namespace

// The limit of 1252 letters' cases.
char ctlUpper1252(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return char(u - 32);
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return char(u - 32);
  if (u == 0x9A || u == 0x9C || u == 0x9E) return char(u - 16);
  if (u == 0xFF) return char(0x9F);
  return c;
}
char ctlLower1252(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return char(u + 32);
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return char(u + 32);
  if (u == 0x8A || u == 0x8C || u == 0x8E) return char(u + 16);
  if (u == 0x9F) return char(0xFF);
  return c;
}
