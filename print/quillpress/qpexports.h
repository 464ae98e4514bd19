// The library's exports as report programs call them: the platform's
// standard convention (the callee removes its parameters), 32-bit integers
// in and out, strings as a pointer and a length in bytes, 1 for success and
// 0 for failure. Inch exports take hundredths of an inch, millimetre exports
// hundredths of a centimetre; colours are print colours.
#pragma once
#include <cstdint>

// The calling convention makes the parameter list part of the binary contract: on 32-bit x86 each
// function removes as many bytes as its own list declares. Adding, dropping or resizing a
// parameter therefore breaks the stack of report programs already built. C linkage also rules out
// overloading, so a variant with one more parameter needs a name of its own, as the Ex exports
// have.
#define QP_EXPORT extern "C" __attribute__((stdcall, visibility("default")))

// ---- Pages, fonts and margins ----
QP_EXPORT int32_t CreatePage(int32_t columns);
QP_EXPORT int32_t SetFont(const char* face, int32_t faceLength);
QP_EXPORT int32_t SetFontSize(int32_t size, int32_t width);
QP_EXPORT int32_t SetFontStyle(int32_t style);
QP_EXPORT int32_t SetUnderline(int32_t flag);
QP_EXPORT int32_t SetBold(int32_t flag);
QP_EXPORT int32_t SetItalic(int32_t flag);
QP_EXPORT int32_t SetStrikeout(int32_t flag);
QP_EXPORT int32_t SetAlign(int32_t alignment);
QP_EXPORT int32_t SetColor(int32_t color);
QP_EXPORT int32_t RGBToQuillpressColor(int32_t red, int32_t green, int32_t blue);
// Margins count from the edge of the paper, not of the printable area; the print code takes off
// what the printer cannot reach. At 600 dots per inch a left margin of 100 is 600 pixels, and with
// 150 unreachable pixels the body starts at 450 in the printable area. The same inch is 254 in the
// millimetre export.
QP_EXPORT int32_t SetMarginsInch(int32_t left, int32_t top, int32_t right, int32_t bottom);
QP_EXPORT int32_t SetMarginsMm(int32_t left, int32_t top, int32_t right, int32_t bottom);
// With everyPage zero the absolute margins apply to physical page 1 alone.
QP_EXPORT int32_t SetAbsoluteMarginsInch(int32_t top, int32_t bottom, int32_t everyPage);
QP_EXPORT int32_t SetAbsoluteMarginsMm(int32_t top, int32_t bottom, int32_t everyPage);
// A nonzero source is set before sheet 1, and the earlier one comes back when sheet 2 is asked for
// or the job ends. A preview does not switch sources.
QP_EXPORT int32_t SetFirstPagePaperSource(int32_t binCode);

// ---- Items ----
QP_EXPORT int32_t WriteLineToPage(int32_t page, const char* text, int32_t length, int32_t lineEnd, int32_t column,
                                  int32_t decimals);
// A negative decimals leaves the text as it is. Zero or more reads the text as a number and prints
// it with that many decimals, so "1234.5" with 2 becomes "1,234.50" where the thousands separator
// is a comma. Words without a leading number would come out as "0.00", so plain text needs the
// negative value.
QP_EXPORT int32_t WriteLineToPositionInch(int32_t page, const char* text, int32_t length, int32_t lineEnd, int32_t x,
                                          int32_t decimals);
QP_EXPORT int32_t WriteLineToPositionMm(int32_t page, const char* text, int32_t length, int32_t lineEnd, int32_t x,
                                        int32_t decimals);
QP_EXPORT int32_t WriteLineToPositionInchEx(int32_t page, const char* text, int32_t length, int32_t lineEnd, int32_t x,
                                            int32_t decimals, int32_t widthLimit);
QP_EXPORT int32_t WriteLineToPositionMmEx(int32_t page, const char* text, int32_t length, int32_t lineEnd, int32_t x,
                                          int32_t decimals, int32_t widthLimit);
QP_EXPORT int32_t ConfirmLines(int32_t page, int32_t lines);
// One length serves both directions: the line runs down when vertical is nonzero, else to the
// right.
QP_EXPORT int32_t DrawLineInch(int32_t page, int32_t x, int32_t y, int32_t length, int32_t vertical, int32_t color,
                               int32_t penWidth, int32_t move);
QP_EXPORT int32_t DrawLineMm(int32_t page, int32_t x, int32_t y, int32_t length, int32_t vertical, int32_t color,
                             int32_t penWidth, int32_t move);
// The second pair is an end point, not a size. A line from x1 100 to x2 300 is 200 units long,
// while a rectangle at x 100 with width 300 ends at 400.
QP_EXPORT int32_t DrawXYLineInch(int32_t page, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color,
                                 int32_t penWidth, int32_t move, int32_t everyPage);
QP_EXPORT int32_t DrawXYLineMm(int32_t page, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color,
                               int32_t penWidth, int32_t move, int32_t everyPage);
QP_EXPORT int32_t DrawRectInch(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
                               int32_t fillColor, int32_t filled, int32_t penWidth, int32_t move, int32_t everyPage);
QP_EXPORT int32_t DrawRectMm(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
                             int32_t fillColor, int32_t filled, int32_t penWidth, int32_t move, int32_t everyPage);
QP_EXPORT int32_t DrawEllipInch(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
                                int32_t fillColor, int32_t filled, int32_t penWidth, int32_t move, int32_t everyPage);
QP_EXPORT int32_t DrawEllipMm(int32_t page, int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
                              int32_t fillColor, int32_t filled, int32_t penWidth, int32_t move, int32_t everyPage);
// The file is looked up when the page is drawn, so it must still be there at that time. A picture
// that cannot be found leaves its box empty without failing the print.
QP_EXPORT int32_t DrawBitmapToPageInch(int32_t page, const char* name, int32_t length, int32_t x, int32_t y,
                                       int32_t width, int32_t height, int32_t move);
QP_EXPORT int32_t DrawBitmapToPageMm(int32_t page, const char* name, int32_t length, int32_t x, int32_t y,
                                     int32_t width, int32_t height, int32_t move);
// The data may hold NUL bytes, since its length travels with it. It reaches a printer only;
// measuring and previews pass over it.
QP_EXPORT int32_t WriteEscape(int32_t page, int32_t escape, const char* data, int32_t length);

// ---- Header sections ----
QP_EXPORT int32_t BeginHeader(int32_t id, int32_t row, int32_t type);
QP_EXPORT int32_t SetHeaderPlacement(int32_t placement);
QP_EXPORT int32_t SetHeaderFrameInch(int32_t kind, int32_t penColor, int32_t penWidth, int32_t fillColor,
                                     int32_t filled);
QP_EXPORT int32_t SetHeaderFrameMm(int32_t kind, int32_t penColor, int32_t penWidth, int32_t fillColor,
                                   int32_t filled);
QP_EXPORT int32_t SetHeaderWrap(int32_t repeatMode);
QP_EXPORT int32_t SetExtraLineCheck(int32_t lines);
QP_EXPORT int32_t EndHeader();
QP_EXPORT int32_t WriteHeaderToPage(int32_t page, int32_t id, int32_t row, int32_t type);

// ---- The document ----
QP_EXPORT int32_t ClearDocument();
QP_EXPORT int32_t ClearPrinter();

// ---- The printer and printing ----
// Parent windows are window handles as 32-bit integers.
QP_EXPORT int32_t ExecutePrintSetup(int32_t parent);
QP_EXPORT int32_t ExecutePrintDialog(int32_t parent);
QP_EXPORT int32_t SetPrintDialogFlags(int32_t code);
QP_EXPORT int32_t GetPrintDialogFlags();
QP_EXPORT int32_t IsPrintDialogFlag(int32_t part);
QP_EXPORT int32_t SetSpecificPrintDialogFlag(int32_t part);
QP_EXPORT int32_t SetUserDefinedPapersize(int32_t size);
QP_EXPORT int32_t GetUserDefinedPapersize();
// A count above 1 wins over the one in the device mode, and is then held to what the driver
// reports: 5 copies on a printer that can make 3 print as 3.
QP_EXPORT int32_t SetNumberOfPrintCopies(int32_t copies);
QP_EXPORT int32_t SelectPrinter(const char* driver, int32_t driverLength, const char* device, int32_t deviceLength,
                                const char* port, int32_t portLength, int32_t setDeviceName);
// With a null buffer the name's length; else the name with its NUL copied
// into the buffer (which must hold it) and 1.
QP_EXPORT int32_t GetCurrentDriver(char* buffer);
QP_EXPORT int32_t GetCurrentDevice(char* buffer);
QP_EXPORT int32_t GetCurrentPort(char* buffer);
QP_EXPORT int32_t QueryWriteEscape(int32_t escape);
// A page range serves one run: afterwards its flag is cleared and both page numbers become -1. For
// a range starting at sheet 3, sheets 1 and 2 are first drawn on an information DC, so that sheet
// 3 knows where to continue.
QP_EXPORT int32_t PrintDocument(int32_t parent);
