// Printing the document: the page-by-page protocol through which a print
// job (and the preview) asks the printout for sheets, the job that drives
// it on a printer DC, and the print-to-file port switch of Windows 3.x.
//
// A job calls, in this order: print parameters, dialog information, begin
// printing, begin document, then for each physical page the page test and,
// when it accepts the page, the page output, then end document and end
// printing. It stops at the first page the test refuses. Physical pages are
// sheets: a page that needs two sheets gives two physical pages, and the
// continuation table keeps where each sheet starts.
#pragma once
#include <cstdint>
#include <string>

#include "platform/gdi/wingdi.h"
#include "print/quillpress/qpdocument.h"

struct QP_PROTOCOL_T {
  SPrintout* p = nullptr;
  HDC dc = 0;
  bool preview = false;
  int32_t copies = 1;   // the job's copies, kept in the DC's mode across its resets
  bool sourceReplaced = false;   // sheet 1 took the first-page source, sheet 2 not yet asked
  // Print parameters: the body and the margins in device units.
  int32_t bodyWidth = 0, bodyHeight = 0;
  int32_t marginLeft = 0, marginTop = 0;   // device units
};

// The first call: the DC and its page size. Works out the printer offsets
// (stored in the printout), the effective margins and the body; answers the
// body's size through `size`.
void qpPrintParams(QP_PROTOCOL_T& pr, HDC dc, SIZE* size);
// The pages a job may ask for and the selected range (0 and 0: none).
void qpPrintDialogInfo(const QP_PROTOCOL_T& pr, int32_t* minPage, int32_t* maxPage, int32_t* from, int32_t* to);
// With a selected range, lays out the sheets before it on an information DC
// of the same printer, so that the range's first sheet starts where it would
// have started.
void qpPrintBegin(QP_PROTOCOL_T& pr);
// The page test of physical page n: true when there is a sheet n.
bool qpPrintHasPage(QP_PROTOCOL_T& pr, int32_t n);
// The page output of physical page n on the protocol's DC.
void qpPrintPage(QP_PROTOCOL_T& pr, int32_t n);

// A print job of the document on its printer, without a dialog; 1 when it
// completes, 0 when the printer gives no DC or the job fails.
int32_t qpRunJob(SDocument& d);
// PrintDocument: the job, then the page range cleared and the continuation
// table reset (or the preview's page mapping put back).
int32_t qpPrintDocument(SDocument& d, HWND parent);

// Windows 3.x printing to a file: the device's entries of the WIN.INI
// sections "PrinterPorts" and "Devices" name `target` in place of the
// current port, and the printer is selected on it. Nothing happens when the
// port already is the target or an entry is missing.
void qpSwitchPort(QP_PRINTER_T& printer, const std::string& target);
