// The print protocol, the print job that drives it and PrintDocument.
#include "print/quillpress/qpprint.h"

#include <algorithm>
#include <cctype>

#include "platform/gdi/winprint.h"
#include "platform/profile/profile.h"
#include "print/quillpress/qpdraw.h"
#include "print/quillpress/qpprinter.h"
#include "print/quillpress/qpsettings.h"
#include "print/quillpress/qpunits.h"

namespace {
std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void fillWhite(HDC dc) {
  RECT all{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
  FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
}

// The device mode's default source replaced, and the DC told of it.
void setSource(QP_PROTOCOL_T& pr, int16_t bin) {
  QP_PRINTER_T& printer = *pr.p->printer;
  printer.devMode.dmDefaultSource = bin;
  printer.devMode.dmFields |= DM_DEFAULTSOURCE;
  DEVMODEA mode = printer.devMode;
  mode.dmCopies = int16_t(pr.copies);
  mode.dmFields |= DM_COPIES;
  ResetDCA(pr.dc, &mode);
}
}  // namespace

void qpPrintParams(QP_PROTOCOL_T& pr, HDC dc, SIZE* size) {
  SPrintout& p = *pr.p;
  const QP_PRINTER_T& printer = *p.printer;
  pr.dc = dc;
  int32_t dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  int32_t left = qpToDevice(p.marginLeft, dpiX), top = qpToDevice(p.marginTop, dpiY);
  int32_t right = qpToDevice(p.marginRight, dpiX), bottom = qpToDevice(p.marginBottom, dpiY);
  // What the printer cannot reach: the paper less the printable area.
  int32_t horz = GetDeviceCaps(dc, HORZSIZE) * 10, vert = GetDeviceCaps(dc, VERTSIZE) * 10;
  int paperW = horz, paperH = vert;
  if (!qpPaperSize(printer, &paperW, &paperH)) paperW = horz, paperH = vert;
  int32_t unprintW = qpToDevice(qpMmToInch(paperW - horz), dpiX);
  int32_t unprintH = qpToDevice(qpMmToInch(paperH - vert), dpiY);
  int32_t offX, offY, rightPart, bottomPart;
  if (qpSettings().platformFlag) {
    offX = GetDeviceCaps(dc, PHYSICALOFFSETX);
    offY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    rightPart = unprintW - offX;
    bottomPart = unprintH - offY;
  } else {
    offX = rightPart = unprintW / 2;
    offY = bottomPart = unprintH / 2;
  }
  p.printerOffsetX = offX;
  p.printerOffsetY = offY;
  int32_t effLeft = left - offX, effTop = top - offY, effRight = right - rightPart;
  int32_t effBottom = pr.preview ? bottom : bottom - bottomPart;
  pr.marginLeft = left;
  pr.marginTop = top;
  pr.bodyWidth = size->cx - effLeft - effRight;
  pr.bodyHeight = size->cy - effTop - effBottom;
  size->cx = pr.bodyWidth;
  size->cy = pr.bodyHeight;
  // The offsets stay as they are in landscape: the DC reports them for the
  // page as it is turned, and the paper size above is turned with it.
}

void qpPrintDialogInfo(const QP_PROTOCOL_T& pr, int32_t* minPage, int32_t* maxPage, int32_t* from, int32_t* to) {
  const QP_PRINTER_T& printer = *pr.p->printer;
  *minPage = 1;
  *maxPage = QP_LAST_PAGE;
  bool range = !pr.preview && (printer.dialogFlags & PD_PAGENUMS);
  *from = range ? printer.fromPage : 0;
  *to = range ? printer.toPage : 0;
}

void qpPrintBegin(QP_PROTOCOL_T& pr) {
  SPrintout& p = *pr.p;
  const QP_PRINTER_T& printer = *p.printer;
  p.rangePrePass = 0;
  if (pr.preview || !(printer.dialogFlags & PD_PAGENUMS) || printer.fromPage <= 1) return;
  HDC info = qpPrinterDc(printer, true);
  if (!info) return;
  p.rangePrePass = 1;
  HDC dc = pr.dc;
  pr.dc = info;
  for (int32_t n = 1; n < printer.fromPage && qpPrintHasPage(pr, n); ++n) qpPrintPage(pr, n);
  pr.dc = dc;
  DeleteDC(info);
  p.rangePrePass = 0;
}

bool qpPrintHasPage(QP_PROTOCOL_T& pr, int32_t n) {
  SPrintout& p = *pr.p;
  if (p.firstPagePaperSource && !pr.preview) {
    if (n == 1) {
      p.savedPaperSource = p.printer->devMode.dmDefaultSource;
      p.savedPaperSourceSet = 1;
      pr.sourceReplaced = true;
      setSource(pr, p.firstPagePaperSource);
    } else if (n == 2 && p.savedPaperSourceSet) {
      pr.sourceReplaced = false;
      setSource(pr, p.savedPaperSource);
    }
  }
  int32_t change = 0;
  if (n < p.lastPhysicalPage && qpContinuation(p, n + 1).startItem == 1)
    change = -1;
  else if (n > p.lastPhysicalPage && qpContinuation(p, n).startItem == 1)
    change = 1;
  p.currentLogicalPage += change;
  if (SPage* page = qpPageFind(p, p.currentLogicalPage)) {
    p.currentPage = page;
    p.lastPhysicalPage = n;
    return true;
  }
  if (n == 1) fillWhite(pr.dc);
  p.currentLogicalPage -= change;
  return false;
}

void qpPrintPage(QP_PROTOCOL_T& pr, int32_t n) {
  SPrintout& p = *pr.p;
  if (!p.currentPage) return;
  HDC dc = pr.dc;
  if (pr.preview) fillWhite(dc);
  SetMapMode(dc, MM_TEXT);
  SetMapMode(dc, MM_ANISOTROPIC);
  SetTextAlign(dc, GetTextAlign(dc) | TA_BASELINE | TA_UPDATECP);
  SetBkMode(dc, TRANSPARENT);
  int32_t x = pr.marginLeft - p.printerOffsetX, y = pr.marginTop - p.printerOffsetY;
  POINT old{};
  if (pr.preview)
    SetWindowOrgEx(dc, -x, -pr.marginTop, &old);
  else
    SetViewportOrgEx(dc, x, y, &old);
  p.absoluteApply = n == 1 || p.absoluteEveryPage;
  QP_PAGE_DRAW_T in;
  in.page = p.currentPage;
  in.dc = dc;
  in.width = pr.bodyWidth;
  in.height = pr.bodyHeight;
  in.marginLeft = p.marginLeft;
  in.marginTop = p.marginTop;
  in.marginRight = p.marginRight;
  in.marginBottom = p.marginBottom;
  in.start = qpContinuation(p, n);
  in.physicalPage = n;
  in.offsetX = p.printerOffsetX;
  in.offsetY = p.printerOffsetY;
  QP_CONTINUATION_T next = qpDrawPage(in);
  qpContinuation(p, n + 1) = next;
  if (pr.preview)
    SetWindowOrgEx(dc, old.x, old.y, nullptr);
  else
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

int32_t qpRunJob(SDocument& d) {
  QP_PRINTER_T& printer = *d.printer;
  // The printer makes the copies the print data asks for (the print
  // dialog leaves them in the device mode), as many as it can make.
  QP_PROTOCOL_T pr;
  pr.p = d.printout.get();
  QP_PRINTER_T job = printer;
  if (printer.hasDevMode) {
    const DEVMODEA& dm = printer.devMode;
    int32_t copies = printer.copies > 1 ? printer.copies : (dm.dmFields & DM_COPIES) ? dm.dmCopies : 1;
    int32_t most = DeviceCapabilitiesA(printer.device.c_str(), printer.port.c_str(), DC_COPIES, nullptr, nullptr);
    pr.copies = std::clamp<int32_t>(copies, 1, most > 0 ? std::min<int32_t>(most, INT16_MAX) : INT16_MAX);
    job.devMode.dmCopies = int16_t(pr.copies);
    job.devMode.dmFields |= DM_COPIES;
  }
  HDC dc = qpPrinterDc(job, false);
  if (!dc) return 0;
  SIZE size{GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
  qpPrintParams(pr, dc, &size);
  int32_t minPage, maxPage, from, to;
  qpPrintDialogInfo(pr, &minPage, &maxPage, &from, &to);
  if (from < minPage) from = minPage;
  if (to < from) to = maxPage;
  qpPrintBegin(pr);
  DOCINFOA info{sizeof(DOCINFOA), QP_PRINTOUT_TITLE, nullptr, nullptr, 0};
  bool ok = StartDocA(pr.dc, &info) > 0;
  // Begin document: nothing to prepare.
  for (int32_t n = from; ok && qpPrintHasPage(pr, n); ++n) {
    ok = StartPage(pr.dc) > 0;
    if (ok) qpPrintPage(pr, n);
    ok = ok && EndPage(pr.dc) > 0;
    if (n == to) break;
  }
  // End printing: a job whose range ends on sheet 1 never asks for sheet 2,
  // and leaves the device mode with the source it had all the same.
  if (pr.sourceReplaced) pr.p->printer->devMode.dmDefaultSource = pr.p->savedPaperSource;
  if (ok)
    ok = EndDoc(pr.dc) > 0;
  else
    AbortDoc(pr.dc);
  DeleteDC(pr.dc);
  return ok ? 1 : 0;
}

void qpSwitchPort(QP_PRINTER_T& printer, const std::string& target) {
  std::string current = upper(printer.port);
  if (current == target) return;
  // Both entries are read first: with either missing nothing changes, as
  // nothing would put the other back after printing.
  const char* const sections[] = {"PrinterPorts", "Devices"};
  std::string entries[2];
  for (int i = 0; i < 2; ++i) {
    char value[256] = {};
    GetProfileStringA(sections[i], printer.device.c_str(), "", value, sizeof value);
    entries[i] = upper(value);
    if (entries[i].empty()) return;
  }
  for (int i = 0; i < 2; ++i) {
    const char* section = sections[i];
    const std::string& entry = entries[i];
    size_t at = current.empty() ? std::string::npos : entry.find(current);
    if (at == std::string::npos) continue;
    // The port is replaced whole: a device with its colon ("LPT1:") or a
    // file name, which may hold a colon of its own ("C:\OUT.PRN"). A device
    // named without its colon takes the entry's colon along.
    size_t end = at + current.size();
    if (current.back() != ':' && end < entry.size() && entry[end] == ':') ++end;
    std::string rest = entry.substr(end);
    WriteProfileStringA(section, printer.device.c_str(), (entry.substr(0, at) + target + rest).c_str());
  }
  qpPrinterSelect(printer, printer.driver, printer.device, target, true);
}

int32_t qpPrintDocument(SDocument& d, HWND) {
  SPrintout& p = *d.printout;
  QP_PRINTER_T& printer = *d.printer;
  if (d.previewShown) {
    p.savedLastPhysicalPage = p.lastPhysicalPage;
    p.savedCurrentLogicalPage = p.currentLogicalPage;
    p.lastPhysicalPage = p.currentLogicalPage = 0;
  }
  bool toFile = !qpSettings().platformFlag && qpPrintCodeHas(printer, 3);
  std::string port = printer.port;
  if (toFile) qpSwitchPort(printer, "FILE:");
  int32_t result = qpRunJob(d);
  if (toFile) qpSwitchPort(printer, port);
  if (printer.dialogFlags & PD_PAGENUMS) {
    printer.dialogFlags &= ~PD_PAGENUMS;
    printer.fromPage = printer.toPage = -1;
  }
  if (d.previewShown) {
    p.lastPhysicalPage = p.savedLastPhysicalPage;
    p.currentLogicalPage = p.savedCurrentLogicalPage;
  } else {
    qpContinuationReset(p);
    if (p.firstPagePaperSource && p.savedPaperSourceSet) {
      printer.devMode.dmDefaultSource = p.savedPaperSource;
      p.savedPaperSourceSet = 0;
    }
  }
  return result;
}
