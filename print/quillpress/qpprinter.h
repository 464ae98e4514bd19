// The document's printer selection: driver, device and port names, the
// printer's device mode, and the print dialog's data (flags, page range,
// copies). A new one stands on the system's default printer.
//
// The combined print code reads and sets the selection as one number that
// adds one value of each part: print to file (1 disabled, 2 hidden, 3
// checked), orientation (0 portrait, 4 landscape), paper (10 x the device
// mode's paper, with a few exceptions), paper bin (1000 to 8000 in steps of
// 500), print quality (10000 high to 40000 draft) and page range (100000 no
// page numbers, 200000 page numbers).
#pragma once
#include <cstdint>
#include <string>

#include "platform/gdi/winprint.h"
#include "platform/print/print.h"

struct QP_PRINTER_T {
  std::string driver, device, port;
  DEVMODEA devMode{};
  bool hasDevMode = false;      // false when no printer is installed
  DWORD dialogFlags = 0;
  int32_t fromPage = 0, toPage = 0, minPage = 0, maxPage = 0;
  int32_t copies = 1;
};

enum : int32_t { QP_LAST_PAGE = 2147483647 };

// Selects the default printer with its stored device mode; false (and no
// names, no device mode) when no printer is listed.
bool qpPrinterDefault(QP_PRINTER_T* printer);

// The device-mode paper bin of a bin code (1000 to 8000 in steps of 500);
// 0 for a code outside the table.
int16_t qpPaperBin(int32_t code);
// The bin code that reads back for a device-mode bin (7500 for the upper
// bin); 0 for a bin outside the table.
int32_t qpBinCode(int16_t bin);
// The paper code of a device-mode paper; 0 for a paper without one.
int32_t qpPaperCode(int16_t paper);
// The device-mode paper that setting a paper threshold (10 to 430 in steps
// of 10) selects.
int16_t qpCodePaper(int32_t threshold);
// The paper in use, tenths of a millimetre, swapped in landscape: the
// table's size, or the device mode's own length and width when it sets them
// or its paper has no size. False when there is none.
bool qpPaperSize(const QP_PRINTER_T& printer, int* width, int* height);

// ---- The combined print code ----
int32_t qpPrintCodeGet(const QP_PRINTER_T& printer);
// Applies the parts from the largest down; 1 when nothing is left over,
// else 0 (the parts understood stay applied).
int32_t qpPrintCodeSet(QP_PRINTER_T& printer, int32_t code);
// 1 when the current code holds the part; asking 0 answers 1 for any
// nonzero code.
int32_t qpPrintCodeHas(const QP_PRINTER_T& printer, int32_t part);
// Replaces the part of the same kind by `part`; 0 for a value that is no
// part, with nothing changed.
int32_t qpPrintCodeSetPart(QP_PRINTER_T& printer, int32_t part);

// ---- Selection, DCs and dialogs ----
// Stores the names; with `setDeviceName` the device mode's device name is
// cleared and the device copied into it (at most its 32 bytes).
void qpPrinterSelect(QP_PRINTER_T& printer, const std::string& driver, const std::string& device,
                     const std::string& port, bool setDeviceName);
// A DC (or an information DC) of the selection with its device mode; 0 when
// the printer cannot give one.
HDC qpPrinterDc(const QP_PRINTER_T& printer, bool info);
// The print dialog (or with `setup` the printer set-up dialog) over the
// selection, owned by `parent`; true when the user confirmed, and the
// selection then holds the answer. PD_COLLATE is set afterwards either way.
bool qpPrinterDialog(QP_PRINTER_T& printer, HWND parent, bool setup);
// Takes a dialog's answer (device names, device mode) into the selection and
// frees the dialog's blocks.
void qpPrinterTakeDialog(QP_PRINTER_T& printer, PRINTDLGA& pd);
