// The "WINLST" device: a channel that prints on one of the printers WIN.INI
// lists, line by line and page by page, in one font. The channel name after
// "WINLST:" names the printer as the "devices" section lists it; no name is
// the default printer of the "windows" section. A page is started only when
// something is printed on it, so a form feed or the close never makes an
// empty page.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mxerror.h"
#include "platform/gdi/winprint.h"
#include "platform/profile/profile.h"
#include "runtime/gui/wincolour.h"
#include "runtime/gui/winfont.h"
#include "seqdev.h"
#include "sysui.h"
#include "vmstate.h"

namespace {
enum : int32_t {
  PRN_WORK_AREA = 4096,      // the key list of the "devices" section
  PRN_DEVICE_VALUE = 129,    // one "driver,port" value
  PRN_DEFAULT_VALUE = 81,    // "Device=name,driver,port"
  PRN_DEFAULT_POINTS = 10,
  PRN_FIRST_PRINTABLE = 32,
  PRN_TAB = 8,
};
constexpr char PRN_DEFAULT_FACE[] = "Courier";
constexpr int PRN_DOCINFO_SIZE = 20;

// The channel's printer: held in the device handle from open to close.
struct PRN_STATE_T {
  HDC dc = 0;
  char* documentName = nullptr;
  int32_t lineHeight = 1;    // text height plus external leading
  int32_t linesPerPage = 1;
  int32_t column = 0;        // characters printed on the line
  int32_t line = 1;          // from 1
  int32_t pageHeight = 0;    // the device's printable height in pixels
  HFONT font = 0;
  uint8_t firstChar = PRN_FIRST_PRINTABLE, lastChar = 255;
};

// Process-wide: the printer of the latest open, closed at the next open or
// close, and the font the printer font replaced in its DC.
struct PRN_PROCESS_T {
  HANDLE printer = 0;
  HGDIOBJ replacedFont = 0;
};
PRN_PROCESS_T prnProcess;

PRN_STATE_T* stateOf(sfcbtype* b) { return reinterpret_cast<PRN_STATE_T*>(b->deviceHandle); }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t p = int64_t(a) * b;
  int64_t half = (c < 0 ? -c : c) / 2;
  return int32_t(p >= 0 ? (p + half) / c : (p - half) / c);
}

void closeKeptPrinter() {
  if (prnProcess.printer) ClosePrinter(prnProcess.printer);
  prnProcess.printer = 0;
}

BOOL prnAbortProc(HDC, int) { return TRUE; }

// The listed printer `name` (any case): its device name as listed, driver
// and port. Driver and port keep their case (a port is a file name).
bool findListedPrinter(const std::string& name, std::string* device, std::string* driver, std::string* port) {
  std::vector<char> keys(PRN_WORK_AREA);
  if (GetProfileStringA("devices", nullptr, "", keys.data(), PRN_WORK_AREA) == 0) return false;
  for (const char* k = keys.data(); *k; k += std::strlen(k) + 1) {
    if (lower(k) != name) continue;
    char value[PRN_DEVICE_VALUE];
    GetProfileStringA("devices", k, "", value, sizeof value);
    std::string v = value;
    size_t first = v.find(','), last = v.rfind(',');
    *device = k;
    *driver = v.substr(0, first);
    *port = first == std::string::npos ? std::string() : v.substr(last + 1);
    return true;
  }
  return false;
}

// The default printer: "Device=name,driver,port" of the "windows" section.
bool findDefaultPrinter(std::string* device, std::string* driver, std::string* port) {
  char value[PRN_DEFAULT_VALUE];
  GetProfileStringA("windows", "Device", "", value, sizeof value);
  std::string v = value;
  auto field = [&v](size_t from) {
    while (from < v.size() && v[from] == ' ') ++from;
    size_t comma = v.find(',', from);
    return v.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
  };
  size_t c1 = v.find(',');
  *device = v.substr(0, c1);
  *driver = c1 == std::string::npos ? std::string() : field(c1 + 1);
  size_t c2 = c1 == std::string::npos ? c1 : v.find(',', c1 + 1);
  *port = c2 == std::string::npos ? std::string() : field(c2 + 1);
  return !device->empty();
}

// A DC of the printer `name` (empty: the default printer) after the
// printer's stored orientation has been set to `orientation`; 0 when the
// printer is not listed or cannot be opened.
HDC prnCreateDC(const char* name, int16_t orientation) {
  std::string n = name ? name : "";
  while (!n.empty() && std::isspace(static_cast<unsigned char>(n.back()))) n.pop_back();
  n = lower(n);
  std::string device, driver, port;
  if (!(n.empty() ? findDefaultPrinter(&device, &driver, &port) : findListedPrinter(n, &device, &driver, &port)))
    return 0;

  closeKeptPrinter();
  HANDLE printer = 0;
  if (!OpenPrinterA(device.data(), &printer, nullptr)) return 0;
  DWORD needed = 0;
  GetPrinterA(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  DEVMODEA* mode = nullptr;
  if (needed && GetPrinterA(printer, 2, info.data(), needed, &needed)) {
    prnProcess.printer = printer;
    auto* p2 = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
    if (p2->pDevMode) {
      mode = p2->pDevMode;
      mode->dmOrientation = orientation;
      mode->dmFields |= DM_ORIENTATION;
      SetPrinterA(printer, 2, info.data(), 0);
    }
  } else {
    ClosePrinter(printer);
  }
  return CreateDCA(driver.c_str(), device.c_str(), port.c_str(), mode);
}

// Makes and selects the printer font: `face` at `points`, the face's own
// character set and pitch when it is installed, a fixed pitch otherwise.
void prnSelectFont(PRN_STATE_T* s, const char* face, int32_t points) {
  LOGFONTA lf{};
  lf.lfHeight = -mulDiv(points, GetDeviceCaps(s->dc, LOGPIXELSY), 72);
  LOGFONTA found{};
  if (fontFindFace(face, &found)) {
    std::memcpy(lf.lfFaceName, found.lfFaceName, sizeof lf.lfFaceName);
    lf.lfCharSet = found.lfCharSet;
    lf.lfPitchAndFamily = found.lfPitchAndFamily;
  } else {
    std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    lf.lfPitchAndFamily = FIXED_PITCH;
  }
  s->font = CreateFontIndirectA(&lf);
  prnProcess.replacedFont = SelectObject(s->dc, s->font);
  TEXTMETRICA tm{};
  GetTextMetricsA(s->dc, &tm);
  s->firstChar = uint8_t(tm.tmFirstChar > PRN_FIRST_PRINTABLE ? tm.tmFirstChar : PRN_FIRST_PRINTABLE);
  s->lastChar = uint8_t(tm.tmLastChar);
  s->pageHeight = GetDeviceCaps(s->dc, VERTRES);
  s->lineHeight = tm.tmHeight + tm.tmExternalLeading;
  if (s->lineHeight < 1) s->lineHeight = 1;
  s->linesPerPage = s->pageHeight / s->lineHeight;
}

void freeState(sfcbtype* b, PRN_STATE_T* s) {
  std::free(s->documentName);
  delete s;
  b->deviceHandle = 0;
}

void startPageIfNeeded(PRN_STATE_T* s) {
  if (s->line > 1 || s->column != 0) return;
  StartPage(s->dc);
  SetMapMode(s->dc, MM_TEXT);
  SetTextAlign(s->dc, TA_UPDATECP);
  SelectObject(s->dc, s->font);
}

void newPage(PRN_STATE_T* s) {
  if (s->line > 1 || s->column > 0) EndPage(s->dc);
  s->line = 1;
  s->column = 0;
  MoveToEx(s->dc, 0, s->lineHeight, nullptr);
}

int32_t isAnsi(sfcbtype* b) { return (b->flags & SEQ_F_NO_OEMTRANSLATE) ? 1 : 0; }

void putChar(sfcbtype* b, PRN_STATE_T* s, int c) {
  if (c == '\a') return;
  if (c == '\t') {
    startPageIfNeeded(s);
    int32_t n = PRN_TAB - s->column % PRN_TAB;
    for (int32_t i = 0; i < n; ++i) {
      winTextOutOem(s->dc, 0, 0, " ", 1, 1);
      ++s->column;
    }
    return;
  }
  if (c == '\f') {
    newPage(s);
    return;
  }
  if (c == b->lineEnd) {
    startPageIfNeeded(s);
    ++s->line;
    MoveToEx(s->dc, 0, s->lineHeight * s->line, nullptr);
    s->column = 0;
    if (s->line >= s->linesPerPage) newPage(s);
    return;
  }
  if (c == b->endOfFile || c == b->carriageReturn) return;
  startPageIfNeeded(s);
  ++s->column;
  char ch = static_cast<char>(c);
  winTextOutOem(s->dc, 0, 0, &ch, 1, isAnsi(b));
}

int prnOpen(sfcbtype* b, const char* name) {
  PRN_STATE_T* s = new (std::nothrow) PRN_STATE_T;
  if (!s) {
    b->error = 1;
    return 1;
  }
  b->deviceHandle = reinterpret_cast<intptr_t>(s);
  bool landscape = (b->flags & SEQ_F_LANDSCAPE) && !(b->flags & SEQ_F_PORTRAIT);
  s->dc = prnCreateDC(name, landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
  auto fail = [&](bool raise) {
    if (s->dc) DeleteDC(s->dc);
    closeKeptPrinter();
    freeState(b, s);
    b->error = 1;
    if (raise) error(ERR_SEQ_OUTPUT);
    return 1;
  };
  if (!s->dc) return fail(true);
  s->documentName = strdup(prog.name);
  if (!s->documentName) return fail(false);

  SetMapMode(s->dc, MM_TEXT);
  SetTextAlign(s->dc, TA_UPDATECP);
  DOCINFOA doc{PRN_DOCINFO_SIZE, s->documentName, nullptr, "", 0};
  if (SetAbortProc(s->dc, prnAbortProc) <= 0 || StartDocA(s->dc, &doc) <= 0) return fail(true);

  const char* face = seqState.typeFace[0] ? seqState.typeFace : PRN_DEFAULT_FACE;
  int32_t points = seqState.pointSize > 0 ? seqState.pointSize : PRN_DEFAULT_POINTS;
  prnSelectFont(s, face, points);
  s->line = 1;
  s->column = 0;
  MoveToEx(s->dc, 0, s->lineHeight, nullptr);
  return 0;
}

void prnClose(sfcbtype* b) {
  PRN_STATE_T* s = stateOf(b);
  if (!s) return;
  if (prnProcess.replacedFont) SelectObject(s->dc, prnProcess.replacedFont);
  prnProcess.replacedFont = 0;
  if (!(b->flags & SEQ_F_NO_FF)) newPage(s);
  bool failed = EndDoc(s->dc) <= 0;
  if (!DeleteDC(s->dc)) failed = true;
  closeKeptPrinter();
  if (s->font) DeleteObject(s->font);
  freeState(b, s);
  if (failed) error(ERR_SEQ_UNSUPPORTED);
}

void prnWriteChar(sfcbtype* b, int c) {
  if (PRN_STATE_T* s = stateOf(b)) putChar(b, s, c & 0xFF);
  else b->error = 1;
}

// Runs of printable characters go out at once; every other character (and
// the last one of the text) takes the character rules.
void prnWriteText(sfcbtype* b, const char* text) {
  PRN_STATE_T* s = stateOf(b);
  if (!s) {
    b->error = 1;
    return;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  size_t left = std::strlen(text);
  while (left > 0) {
    size_t run = 0;
    while (run + 1 < left && p[run] >= s->firstChar && p[run] <= s->lastChar && p[run] < 128) ++run;
    if (run > 0) {
      startPageIfNeeded(s);
      winTextOutOem(s->dc, 0, 0, reinterpret_cast<const char*>(p), int32_t(run), isAnsi(b));
      s->column += int32_t(run);
    }
    putChar(b, s, p[run]);
    p += run + 1;
    left -= run + 1;
  }
}
}  // namespace

void sysRegisterPrinterDevice() {
  if (seqFindDevice("WINLST")) return;
  SEQ_DEVICE_T* d = seqNewDevice("WINLST");
  seqInitCharOps(d);
  d->open = prnOpen;
  d->close = prnClose;
  d->writeChar = prnWriteChar;
  d->writeText = prnWriteText;
}
