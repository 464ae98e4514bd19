// Scaling units, client rectangles, borders, placement, style refresh, the
// visual-styles binding and the printer set-up dialog.
#include "runtime/gui/wingeom.h"

#include <cstring>
#include <string>

#include "objects.h"
#include "platform/comctl/comctl.h"
#include "platform/gdi/winprint.h"
#include "platform/module/winmodule.h"
#include "platform/profile/profile.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winfont.h"

namespace {
// Each letter stands once in each case, so the measured width is that of 52 characters;
// guiFontUnits divides it by 26 and then by 2.
constexpr char FONT_UNIT_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int32_t FONT_UNIT_DIVISOR_X = 4, FONT_UNIT_DIVISOR_Y = 8;
constexpr DWORD PRINTER_ENTRY_MAX = 260;

// All slots are null until winThemeBind finds them, and each call of it starts from null again.
GUI_THEME_T themeState{};

// The part can still hold the handle of a window already destroyed, so a non-zero handle alone
// does not count.
bool hasWindow(const WINDOW_PART_T* part) { return part && part->window && IsWindow(part->window); }

// The low word is horizontal and the high word vertical. Shifting as unsigned keeps a vertical
// value of 0x8000 or more from turning negative.
void setUnits(GUI_UNITS_T* u, int32_t packed) {
  u->horizontal = int32_t(packed & 0xFFFF);
  u->vertical = int32_t(uint32_t(packed) >> 16);
}

// The client size a window part leaves, before the least of 1 x 1; false
// for an object without a window part.
bool partClientSize(OBJECT_T* object, bool caption, int32_t* width, int32_t* height) {
  // The results may be 0 or negative when borders and bars outgrow the part; clientFromPart raises
  // them to 1, while guiUpdateClientUnits treats them as no size at all. Without a window part the
  // outputs stay untouched.
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return false;
  int32_t border = guiBorderWidth(part);
  // The border counts on both sides: a width of 200 with a border of 4 leaves 192.
  int32_t w = part->width - 2 * border, h = part->height - 2 * border;
  if (part->style & WS_VSCROLL) w -= GetSystemMetrics(SM_CXVSCROLL);
  if (part->style & WS_HSCROLL) h -= GetSystemMetrics(SM_CYHSCROLL);
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the test below compares the
  // whole mask; a window with only one of them loses no caption height. One border line is given
  // back: a caption of 23 with a border of 1 takes 22.
  if (caption && (part->flags & WINF_TOP_LEVEL)) {
    if (part->exStyle & WS_EX_TOOLWINDOW) h -= GetSystemMetrics(SM_CYSMCAPTION) - GetSystemMetrics(SM_CYBORDER);
    else if ((part->style & WS_CAPTION) == WS_CAPTION) h -= GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER);
  }
  *width = w;
  *height = h;
  return true;
}

// The units of the object's font (mode 1 and 2); false when it has none.
bool fontUnitsOf(OBJECT_T* object, int32_t* packed) {
  // The entry may belong to an ancestor, but the measuring below uses the object's own window, or
  // the screen when it has none.
  FONT_TABLE_ENTRY_T* entry = fontOfObject(object);
  if (!entry || !entry->font) return false;
  WINDOW_PART_T* part = guiWindowPart(object);
  *packed = guiFontUnits(hasWindow(part) ? part->window : HWND(0), HFONT(entry->font));
  return *packed != 0;
}

// The packed units of the window's object: its answer to 503, else its own
// scaling fields; 0 when it has neither.
int32_t objectUnits(OBJECT_T* o) {
  int32_t packed = objSend(o, MSG_OBJECT_UNITS, 0, 0);
  if (packed) return packed;
  // A field still 0 is read as one pixel per unit, so an object that keeps units never yields a
  // zero half from unset fields.
  if (GUI_UNITS_T* u = guiUnitsOf(o)) {
    int32_t h = u->horizontal ? u->horizontal : GUI_UNIT_PIXELS, v = u->vertical ? u->vertical : GUI_UNIT_PIXELS;
    return int32_t((uint32_t(v) << 16) | uint32_t(h & 0xFFFF));
  }
  return 0;
}
}  // namespace

GUI_UNITS_T* guiUnitsOf(OBJECT_T* object) {
  // Callers must expect null: no object, the object in record 0, item-list objects and records too
  // short for the units all give it.
  if (!object || (objTable.records && object == objTable.records[0])) return nullptr;
  // The list of an item-list object ends inside the units (its display
  // flags are the units' mode word): such objects keep no units of their
  // own and follow their top-level window's.
  if (guiKeepsItemList(object)) return nullptr;
  // The units lie inside the object's own record. Without this size check the pointer would reach
  // past the end of a shorter record.
  if (objClassRecordSize(object->classNumber) < GUI_RECORD_WITH_UNITS) return nullptr;
  return reinterpret_cast<GUI_UNITS_T*>(reinterpret_cast<uint8_t*>(object) + GUI_UNITS_OFFSET);
}

// A unit is a fraction over GUI_UNIT_PIXELS, which itself means one pixel. The product is formed
// in 64 bits so that it cannot overflow, and the division cuts toward zero: at one and a half
// pixels per unit, 3 gives 4 and -3 gives -4.
int32_t guiUnitsToPixels(int32_t n, int32_t unit) {
  if (unit == 0) unit = GUI_UNIT_PIXELS;
  return int32_t(int64_t(n) * unit / GUI_UNIT_PIXELS);
}

void guiSetUnitMode(OBJECT_T* object, int32_t mode) {
  GUI_UNITS_T* u = guiUnitsOf(object);
  if (!u) return;
  // The mode is stored before any units are worked out and stays even when that fails;
  // guiUpdateClientUnits later reads it to decide whether it has anything to do.
  u->mode = mode;
  int32_t packed = 0;
  switch (mode) {
    case GUI_UNIT_MODE_FONT:
    case GUI_UNIT_MODE_OWN_FONT:
      // When no font can be measured, the units of the previous mode stay in force.
      if (fontUnitsOf(object, &packed)) setUnits(u, packed);
      break;
    default:   // pixels; the client mode too, until its client units are renewed
      u->horizontal = u->vertical = GUI_UNIT_PIXELS;
      break;
  }
}

int32_t guiUnitModeOf(OBJECT_T* object) {
  // The -1 tells an object without a window part apart from one whose units are plain pixels.
  if (!object || !guiWindowPart(object)) return -1;
  OBJECT_T* o = object;
  while (o->parent && !(guiWindowPart(o)->flags & WINF_TOP_LEVEL)) o = o->parent;
  // The mode comes from the nearest top-level object, or from the last one without a parent, not
  // from the object asked about.
  GUI_UNITS_T* u = guiUnitsOf(o);
  return u ? u->mode : GUI_UNIT_MODE_PIXELS;
}

// Answers both units packed as setUnits expects them, or 0 when there is no font, no device
// context or no measurement.
int32_t guiFontUnits(HWND window, HFONT font) {
  if (!font) return 0;
  HDC dc = window && IsWindow(window) ? GetDC(window) : CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return 0;
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  TEXTMETRICA tm{};
  bool ok = GetTextExtentPoint32A(dc, FONT_UNIT_LETTERS, int(sizeof FONT_UNIT_LETTERS - 1), &extent) &&
            GetTextMetricsA(dc, &tm);
  // The font must be out of the device context before that is given back or deleted; otherwise the
  // caller's font would stay selected in it.
  SelectObject(dc, old);
  // A context from GetDC needs ReleaseDC and one from CreateDCA needs DeleteDC, so this test has
  // to match the one that chose the source.
  if (window && IsWindow(window)) ReleaseDC(window, dc);
  else DeleteDC(dc);
  if (!ok) return 0;
  // Both divisions cut: an extent of 383 gives 14, then an average of 7.
  int32_t average = (extent.cx / 26) / 2;
  // Multiplying first keeps the fraction. An average of 7 makes a horizontal unit 7/4 of a pixel,
  // so 4 units span 7 pixels; a height of 16 makes a vertical unit 2 pixels.
  int32_t horizontal = average * GUI_UNIT_PIXELS / FONT_UNIT_DIVISOR_X;
  int32_t vertical = tm.tmHeight * GUI_UNIT_PIXELS / FONT_UNIT_DIVISOR_Y;
  return int32_t((uint32_t(vertical) << 16) + uint32_t(horizontal & 0xFFFF));
}

void guiUpdateClientUnits(OBJECT_T* object) {
  GUI_UNITS_T* u = guiUnitsOf(object);
  if (!u || u->mode != GUI_UNIT_MODE_CLIENT) return;
  RECT r{};
  guiClientRect(object, &r);
  int32_t w = r.right - r.left, h = r.bottom - r.top;
  WINDOW_PART_T* part = guiWindowPart(object);
  // Without a window the client rectangle is at least 1 x 1; what counts is
  // the size the part leaves.
  if (!hasWindow(part)) partClientSize(object, true, &w, &h);
  // A minimised or empty container would give units of 0, and every later
  // conversion divides by them: the units it had stay.
  if (w <= 0 || h <= 0 || (hasWindow(part) && IsIconic(part->window))) return;
  // With the client size itself as the unit, guiUnitsToPixels turns a count of GUI_UNIT_PIXELS
  // into exactly the full client width or height, so positions follow the container when it is
  // resized.
  u->horizontal = w;
  u->vertical = h;
}

void guiUpdateUnitsAndNotify(OBJECT_T* object, int32_t argument) {
  if (!object) return;
  // The units are renewed before the message goes out, so that its receiver already converts with
  // the new ones. The message is sent in every mode, though only the client mode changes units
  // here.
  guiUpdateClientUnits(object);
  objSend(object, MSG_UNITS_CHANGED, object->id, argument);
}

// The inverse of guiUnitsToPixels, kept fractional: 300 pixels at one and a half pixels per unit
// give 200. Note that height comes before width in the arguments.
bool guiWindowScale(HWND window, double* height, double* width) {
  RECT r{0, 0, 0, 0};
  if (!window || !IsWindow(window) || !GetClientRect(window, &r)) {
    *height = *width = 0;
    return false;
  }
  double h = r.bottom - r.top, w = r.right - r.left;
  OBJECT_T* o = winObjectFromWindow(window);
  // A window without an object, or an object without units, packs to 0 and is measured in plain
  // pixels below.
  int32_t packed = o ? objectUnits(o) : 0;
  int32_t vertical = int32_t(uint32_t(packed) >> 16), horizontal = packed & 0xFFFF;
  *height = vertical ? h * GUI_UNIT_PIXELS / vertical : h;
  *width = horizontal ? w * GUI_UNIT_PIXELS / horizontal : w;
  return true;
}

void guiScaledClientSize(HWND window, int32_t* height, int32_t* width) {
  double h = 0, w = 0;
  // The answer can be ignored because a failure sets both sizes to 0; fractions are cut off
  // afterwards.
  guiWindowScale(window, &h, &w);
  *height = int32_t(h);
  *width = int32_t(w);
}

int32_t guiFrameWidth(int32_t kind) {
  switch (kind) {
    case GUI_FRAME_BORDER: return GetSystemMetrics(SM_CXBORDER);
    case GUI_FRAME_DLG: return GetSystemMetrics(SM_CXDLGFRAME);
    case GUI_FRAME_THICK:
    case GUI_FRAME_CLIENT_EDGE:
    case GUI_FRAME_WINDOW_EDGE:
    case GUI_FRAME_STATIC_EDGE: return GetSystemMetrics(SM_CXFRAME);   // this system is never Windows 9x
    // GUI_FRAME_NONE ends here too, so a part without any frame has a border of 0.
    default: return 0;
  }
}

int32_t guiBorderWidth(const WINDOW_PART_T* part) {
  if (!part) return 0;
  int32_t kind = GUI_FRAME_NONE;
  // The first match wins and widths are never added up. Extended edges come before the plain
  // styles. A captioned sizing window has both WS_CAPTION bits, so it fails the WS_DLGFRAME
  // comparison and goes on to the thick frame.
  if (part->exStyle & WS_EX_CLIENTEDGE) kind = GUI_FRAME_CLIENT_EDGE;
  else if (part->exStyle & WS_EX_WINDOWEDGE) kind = GUI_FRAME_WINDOW_EDGE;
  else if (part->exStyle & WS_EX_STATICEDGE) kind = GUI_FRAME_STATIC_EDGE;
  else if ((part->style & WS_CAPTION) == WS_DLGFRAME) kind = GUI_FRAME_DLG;
  else if (part->style & WS_THICKFRAME) kind = GUI_FRAME_THICK;
  // A caption without a sizing frame comes with a dialog frame, not a border.
  else if (part->style & WS_DLGFRAME) kind = GUI_FRAME_DLG;
  else if (part->style & WS_BORDER) kind = GUI_FRAME_BORDER;
  return guiFrameWidth(kind);
}

namespace {
void clientFromPart(OBJECT_T* object, RECT* rect, bool caption) {
  *rect = RECT{0, 0, 0, 0};
  int32_t w = 0, h = 0;
  // Without a window part the rectangle stays empty, which sets this case apart from the 1 x 1 of
  // a part that is too small.
  if (!partClientSize(object, caption, &w, &h)) return;
  // A width of 6 with a border of 4 leaves -2, which becomes 1, so the rectangle is never
  // inverted.
  rect->right = w < 1 ? 1 : w;
  rect->bottom = h < 1 ? 1 : h;
}

}  // namespace

void guiClientRect(OBJECT_T* object, RECT* rect) {
  WINDOW_PART_T* part = guiWindowPart(object);
  // A live window is asked directly; the calculation from the stored part is only for objects
  // whose window does not exist.
  if (hasWindow(part)) {
    GetClientRect(part->window, rect);
    return;
  }
  clientFromPart(object, rect, true);
}

// Uses the stored size even when a window exists, and takes off borders and scroll bars but no
// caption.
void guiClientRectFromSize(OBJECT_T* object, RECT* rect) { clientFromPart(object, rect, false); }

void winSetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags) {
  if (!window) return;
  SetWindowPos(window, insertAfter, x < 0 ? 0 : x, y < 0 ? 0 : y, width < 1 ? 1 : width, height < 1 ? 1 : height, flags);
}

void guiSetSize(OBJECT_T* object, int32_t height, int32_t width, int32_t units) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return;
  // Leaves at least one pixel between the two borders: a border of 4 makes the least size 9.
  int32_t least = 2 * guiBorderWidth(part) + 1;
  if (width < least) width = least;
  if (height < least) height = least;
  bool window = hasWindow(part);
  if (!window) {
    // Here the horizontal unit is in the high word and the vertical in the low one, the reverse of
    // what setUnits and guiFontUnits use. Passing their packed value unchanged would swap the
    // axes.
    int32_t unitX = int32_t(uint32_t(units) >> 16), unitY = units & 0xFFFF;
    auto limit = [](int32_t word, int32_t unit) { return int32_t(int64_t(word) * unit / GUI_UNIT_PIXELS); };
    int32_t minW = limit(part->layout[GUI_MIN_WIDTH_WORD], unitX), minH = limit(part->layout[GUI_MIN_HEIGHT_WORD], unitY);
    int32_t maxW = limit(part->layout[GUI_MAX_WIDTH_WORD], unitX), maxH = limit(part->layout[GUI_MAX_HEIGHT_WORD], unitY);
    // A limit that scales to less than one pixel counts as not set. The maximum is applied last
    // and wins a conflict: with a minimum of 100 and a maximum of 80, a width of 50 ends as 80.
    if (minW >= 1 && width < minW) width = minW;
    if (minH >= 1 && height < minH) height = minH;
    if (maxW >= 1 && width > maxW) width = maxW;
    if (maxH >= 1 && height > maxH) height = maxH;
  }
  if (height == part->height && width == part->width) return;
  // The part takes the new size first, so code that runs during MoveWindow already finds it there.
  part->height = height;
  part->width = width;
  const uint32_t reports = WINF_NO_SIZE_REPORT | WINF_NO_MOVE_REPORT;
  // If either flag is already up, a move or its caller is in progress: the size is recorded and
  // the window left alone.
  if (!window || (part->flags & reports)) return;
  // MoveWindow sends its size and move messages before it returns. With both flags up, a
  // guiSetSize called from their handlers stops at the test above instead of moving the window
  // again.
  part->flags |= reports;
  if (!IsIconic(part->window)) MoveWindow(part->window, part->x, part->y, width, height, TRUE);
  // Both flags were clear when the test above let the call through, so clearing both restores the
  // earlier state.
  part->flags &= ~reports;
  if (IsWindowVisible(part->window)) objSend(object, MSG_REPAINT_OBJECT, 0, 0);
}

void winScreenToParent(OBJECT_T* object, HWND window, POINT* point) {
  if (!point) return;
  HWND parent = 0;
  // A window that was given decides alone: if it is dead or has no parent, the point stays in
  // screen coordinates and the object is not asked. For an owned popup GetParent answers the
  // owner.
  if (window) parent = IsWindow(window) ? GetParent(window) : 0;
  else if (object) parent = HWND(uint32_t(objSend(object, MSG_CHILD_WINDOW, 0, 0)));
  if (parent && IsWindow(parent)) ScreenToClient(parent, point);
}

void guiApplyStyle(OBJECT_T* object) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!hasWindow(part)) return;
  HWND w = part->window;
  uint32_t style = part->style;
  // SetWindowLongA replaces the whole style word. The maximised and minimised bits are taken from
  // the live window, as it would otherwise lose them while still being shown that way.
  if (IsZoomed(w)) style |= WS_MAXIMIZE;
  if (IsIconic(w)) style |= WS_MINIMIZE;
  SetWindowLongA(w, GWL_STYLE, LONG(style));
  SetWindowLongA(w, GWL_EXSTYLE, LONG(part->exStyle));
  // Windows keeps using the old frame measurements until SWP_FRAMECHANGED makes it work them out
  // again; the other flags make it ignore the zero position and size.
  SetWindowPos(w, 0, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void winRefreshWindow(HWND window, int32_t mode) {
  if (!window || !IsWindow(window) || !IsWindowVisible(window)) return;
  bool shown = false;
  if (mode == 0 && !IsIconic(window) && !IsZoomed(window)) {
    HWND focus = GetFocus();
    // Mode 0 shows the window again only when this thread has no focus window or the focus window
    // was made by the runtime's own instance.
    if (!focus || HINSTANCE(GetWindowLongA(focus, GWL_HINSTANCE)) == winClassInstance()) {
      ShowWindow(window, SW_SHOWNA);
      shown = true;
    }
  }
  UpdateWindow(window);
  // Mode 1 draws the caption active, mode 2 inactive, and modes 0 and 4 active only if the focus
  // is in this window or below it. Mode 3, modes above 4 and negative modes leave the caption as
  // it is.
  if (mode <= 2 || mode == 4) {
    BOOL active = FALSE;
    if (mode == 1) active = TRUE;
    else if (mode == 0 || mode == 4) {
      HWND focus = GetFocus();
      active = focus && (focus == window || IsChild(window, focus));
    }
    if (mode >= 0) SendMessageA(window, WM_NCACTIVATE, WPARAM(active), 0);
  }
  if (shown) ShowWindow(window, SW_SHOWNOACTIVATE);
}

// ---- Visual styles ----

int32_t winCommonControlsVersion(const char* library) {
  if (!library) return 0;
  HMODULE module = LoadLibraryA(library);
  if (!module) return 0;
  auto get = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(module, "DllGetVersion"));
  int32_t version = 0;
  DLLVERSIONINFO info{};
  info.cbSize = sizeof info;
  // Major and minor share one word so that versions compare as plain numbers: 5.82 becomes
  // 0x50052, which is below 6.0 at 0x60000. A library without DllGetVersion answers 0, like one
  // that cannot be loaded.
  if (get && get(&info) >= 0) version = int32_t((info.dwMajorVersion << 16) | (info.dwMinorVersion & 0xFFFF));
  FreeLibrary(module);
  return version;
}

void winThemeBind() {
  // Clearing first means that both early returns leave every slot null rather than holding
  // pointers from an earlier binding.
  themeState = GUI_THEME_T{};
  if (winCommonControlsVersion("comctl32.dll") < GUI_COMCTL_THEMED) return;
  // The library is kept loaded after a successful binding, because the stored pointers lead into
  // it.
  HMODULE theme = LoadLibraryA("UXTHEME.DLL");
  if (!theme) return;
  struct SLOT_T {
    const char* name;
    void** slot;
  };
  GUI_THEME_T& t = themeState;
  const SLOT_T slots[] = {
      {"OpenThemeData", &t.openThemeData}, {"CloseThemeData", &t.closeThemeData},
      {"DrawThemeBackground", &t.drawThemeBackground}, {"EnableThemeDialogTexture", &t.enableThemeDialogTexture},
      {"IsAppThemed", &t.isAppThemed}, {"DrawThemeText", &t.drawThemeText}, {"IsThemeActive", &t.isThemeActive},
      {"GetThemeBackgroundContentRect", &t.getThemeBackgroundContentRect},
      {"IsThemeBackgroundPartiallyTransparent", &t.isThemeBackgroundPartiallyTransparent},
      {"DrawThemeParentBackground", &t.drawThemeParentBackground},
      {"GetThemeAppProperties", &t.getThemeAppProperties},
  };
  // A function the library does not export leaves its slot null, so each slot needs its own check
  // before a call.
  for (const SLOT_T& s : slots) *s.slot = reinterpret_cast<void*>(GetProcAddress(theme, s.name));
}

const GUI_THEME_T& winTheme() { return themeState; }

// ---- Printer set-up ----

namespace {
// The comma-separated field `n` of an entry, blanks trimmed.
std::string field(const std::string& entry, int n) {
  // Fields count from 0: in "Laser, winspool, LPT1:" field 1 is "winspool". Asking past the last
  // comma gives an empty string.
  size_t start = 0;
  for (int i = 0; i < n && start != std::string::npos; i++) {
    start = entry.find(',', start);
    if (start != std::string::npos) start++;
  }
  if (start == std::string::npos) return "";
  size_t end = entry.find(',', start);
  std::string f = entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!f.empty() && f.front() == ' ') f.erase(f.begin());
  while (!f.empty() && f.back() == ' ') f.pop_back();
  return f;
}

// A DEVNAMES block naming the printer for the dialog.
HGLOBAL devNames(const std::string& driver, const std::string& device, const std::string& port) {
  // The 3 extra bytes hold the terminating nulls of the three strings.
  size_t size = sizeof(DEVNAMES) + driver.size() + device.size() + port.size() + 3;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(size));
  auto* p = static_cast<char*>(block ? GlobalLock(block) : nullptr);
  // GlobalFree answers null on success, so this both frees a block that could not be locked and
  // reports the failure.
  if (!p) return block ? GlobalFree(block) : 0;
  DEVNAMES names{};
  names.wDriverOffset = WORD(sizeof names);
  // Offsets count from the start of the block and step over each terminating null: with the 8-byte
  // header and the driver "winspool", the device name starts at 8 + 8 + 1 = 17.
  names.wDeviceOffset = WORD(names.wDriverOffset + driver.size() + 1);
  names.wOutputOffset = WORD(names.wDeviceOffset + device.size() + 1);
  std::memcpy(p, &names, sizeof names);
  std::memcpy(p + names.wDriverOffset, driver.c_str(), driver.size() + 1);
  std::memcpy(p + names.wDeviceOffset, device.c_str(), device.size() + 1);
  std::memcpy(p + names.wOutputOffset, port.c_str(), port.size() + 1);
  GlobalUnlock(block);
  // The block now belongs to the caller, who must free it with GlobalFree.
  return block;
}
}  // namespace

// Answers 1 when the dialog is confirmed and also when the profile has no entry for the printer,
// in which case no dialog appears; 0 means it was cancelled or failed.
int32_t guiPrinterSetup(const char* deviceName) {
  char entry[PRINTER_ENTRY_MAX] = {};
  bool byDefault = !deviceName || !*deviceName;
  if (byDefault) GetProfileStringA("windows", "device", "", entry, sizeof entry);
  else GetProfileStringA("devices", deviceName, "", entry, sizeof entry);
  if (!entry[0]) return 1;
  // [windows] device=name,driver,port; [devices] name=driver,port
  std::string e = entry;
  // The default entry begins with the device name, so its driver and port sit one field further on
  // than in a [devices] entry.
  std::string device = byDefault ? field(e, 0) : std::string(deviceName);
  std::string driver = field(e, byDefault ? 1 : 0), port = field(e, byDefault ? 2 : 1);
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = 0;
  pd.Flags = PD_PRINTSETUP;
  pd.hDevNames = devNames(driver, device, port);
  BOOL answer = PrintDlgA(&pd);
  // The dialog may replace the handles it was given or add new ones, so whatever the structure
  // holds afterwards is freed, after a cancel as well.
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  return answer ? 1 : 0;
}
