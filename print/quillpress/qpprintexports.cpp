// The exports of the printer selection, the print code and printing.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdi/winprint.h"
#include "print/quillpress/qpdocument.h"
#include "print/quillpress/qpexports.h"
#include "print/quillpress/qpprint.h"
#include "print/quillpress/qpprinter.h"
#include "print/quillpress/qptext.h"

namespace {
// The selection of the current document, or null when there is no document or it has no printer.
// The document keeps ownership, so the pointer is fetched anew in each export and not stored.
QP_PRINTER_T* printer() {
  SDocument* d = qpDocument();
  return d ? d->printer.get() : nullptr;
}

// Meant for two calls: a null buffer answers the length without the terminator, and the second
// call needs a buffer of at least that length plus one. The answer is then 1, not the length.
int32_t copyName(const std::string& name, char* buffer) {
  if (!buffer) return int32_t(name.size());
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 1;
}

// True when the stored length and width are the ones to report: either the mode marks one of them
// as set, or its paper has no size in the table.
bool ownSize(const DEVMODEA& dm) {
  int w = 0, h = 0;
  return (dm.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) || !platPaperSize(dm.dmPaperSize, &w, &h);
}
}  // namespace

QP_EXPORT int32_t ExecutePrintSetup(int32_t parent) {
  QP_PRINTER_T* p = printer();
  return p && qpPrinterDialog(*p, HWND(parent), true) ? 1 : 0;
}

QP_EXPORT int32_t ExecutePrintDialog(int32_t parent) {
  QP_PRINTER_T* p = printer();
  return p && qpPrinterDialog(*p, HWND(parent), false) ? 1 : 0;
}

QP_EXPORT int32_t SetPrintDialogFlags(int32_t code) {
  QP_PRINTER_T* p = printer();
  return p ? qpPrintCodeSet(*p, code) : 0;
}

QP_EXPORT int32_t GetPrintDialogFlags() {
  QP_PRINTER_T* p = printer();
  return p ? qpPrintCodeGet(*p) : 0;
}

QP_EXPORT int32_t IsPrintDialogFlag(int32_t part) {
  QP_PRINTER_T* p = printer();
  return p ? qpPrintCodeHas(*p, part) : 0;
}

QP_EXPORT int32_t SetSpecificPrintDialogFlag(int32_t part) {
  QP_PRINTER_T* p = printer();
  return p ? qpPrintCodeSetPart(*p, part) : 0;
}

// The length travels in the high word and the width in the low word, in tenths of a millimetre:
// 2970 by 2100 is 2970 * 65536 + 2100 = 194644020. The user-defined paper must be selected first,
// for instance with print code part 430.
QP_EXPORT int32_t SetUserDefinedPapersize(int32_t size) {
  QP_PRINTER_T* p = printer();
  if (!p || p->devMode.dmPaperSize != DMPAPER_USER) return 0;
  p->devMode.dmPaperLength = int16_t(uint32_t(size) >> 16);
  p->devMode.dmPaperWidth = int16_t(size & 0xFFFF);
  p->devMode.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  return 1;
}

QP_EXPORT int32_t GetUserDefinedPapersize() {
  QP_PRINTER_T* p = printer();
  if (!p || !ownSize(p->devMode)) return 0;
  // The casts to unsigned 16 bits keep a negative width from spreading its sign over the length in
  // the high word.
  return int32_t(uint32_t(uint16_t(p->devMode.dmPaperLength)) << 16 | uint16_t(p->devMode.dmPaperWidth));
}

QP_EXPORT int32_t SetNumberOfPrintCopies(int32_t copies) {
  QP_PRINTER_T* p = printer();
  if (!p) return 1;
  p->copies = copies;
  // The print dialog keeps its copies in the device mode; the program's
  // copies replace them there, as many as the printer can make (a mode
  // asking more gives no DC).
  if (copies >= 1) {
    // DeviceCapabilitiesA answers -1 on failure; the limit is then the largest value the 16-bit
    // dmCopies can hold. Asking 500 of a printer that makes 99 stores 99 in the mode, while
    // p->copies keeps 500.
    int32_t most = DeviceCapabilitiesA(p->device.c_str(), p->port.c_str(), DC_COPIES, nullptr, nullptr);
    p->devMode.dmCopies = int16_t(std::min<int32_t>(copies, most > 0 ? std::min<int32_t>(most, INT16_MAX) : INT16_MAX));
    p->devMode.dmFields |= DM_COPIES;
  }
  return 1;
}

QP_EXPORT int32_t SelectPrinter(const char* driver, int32_t driverLength, const char* device, int32_t deviceLength,
                                const char* port, int32_t portLength, int32_t setDeviceName) {
  QP_PRINTER_T* p = printer();
  if (!p) return 1;
  qpPrinterSelect(*p, qpCopyText(driver, driverLength), qpCopyText(device, deviceLength),
                  qpCopyText(port, portLength), setDeviceName != 0);
  // The DC is opened and dropped at once; whether the printer gives one does not change the
  // answer, which is 1 in every case.
  if (HDC dc = qpPrinterDc(*p, false)) DeleteDC(dc);
  return 1;
}

QP_EXPORT int32_t GetCurrentDriver(char* buffer) {
  QP_PRINTER_T* p = printer();
  return p ? copyName(p->driver, buffer) : 0;
}

QP_EXPORT int32_t GetCurrentDevice(char* buffer) {
  QP_PRINTER_T* p = printer();
  return p ? copyName(p->device, buffer) : 0;
}

QP_EXPORT int32_t GetCurrentPort(char* buffer) {
  QP_PRINTER_T* p = printer();
  return p ? copyName(p->port, buffer) : 0;
}

// Asks the driver on a DC of its own, which is deleted before the answer is judged. No printer, no
// DC and an unsupported escape all answer 0.
QP_EXPORT int32_t QueryWriteEscape(int32_t escape) {
  QP_PRINTER_T* p = printer();
  HDC dc = p ? qpPrinterDc(*p, false) : 0;
  if (!dc) return 0;
  int32_t asked = escape;
  int answer = Escape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), nullptr);
  DeleteDC(dc);
  return answer > 0 ? 1 : 0;
}

QP_EXPORT int32_t PrintDocument(int32_t parent) {
  SDocument* d = qpDocument();
  return d && d->printer && d->printout ? qpPrintDocument(*d, HWND(parent)) : 0;
}
