// The library's exports as report programs call them, as external functions
// of the runtime: the platform's standard convention (the callee removes its
// parameters, names undecorated), every parameter a 32-bit integer, a window
// handle or a NUL-terminated ANSI text. Each maps onto the one document of
// the process (qlDocument()).
//
// Answers: "bool" exports give -1 for true and 0 for false. A flag counts as
// set when it is not 0. A null text is an empty text; texts are copied before
// they are used. Without a document (no printer was listed when the library
// was loaded) every export answers 0, except ArePrintersInstalled, which
// looks at the printer list now, and DisplayMessageBox (-1).
//
// Each export needs the document in one of the states named beside it
// (0 no document begun, 1 being built, 2 ended; "any" for every state);
// outside them it does nothing and answers 0. A failure inside the engine
// answers 0 as well. Coordinates are hundredths of the current unit, colours
// print colours (RGBToQuillpressColor).
//
// There is no preview program yet: PreviewDocument and GetViewerWindow
// answer 0, ClosePreview, ViewerWantsToClose, SetReportTitle and
// SetProgressCaption false, DisplayMessageBox -1. SetReportTitle still
// titles the print dialog and the print job.
#pragma once
#include <cstdint>

#include "platform/user/winuser.h"
#include "platform/wintypes/wintypes.h"

#define QL_EXPORT extern "C" __attribute__((stdcall, visibility("default")))

// ---- The document ----
QL_EXPORT int32_t NewDocument(int32_t livePreview);              // any
QL_EXPORT int32_t EndDocument();                                 // 1: the last page stored, state 2
QL_EXPORT int32_t ClearDocument();                               // any: state 0
QL_EXPORT int32_t GetDocumentStatus();                           // any: 0, 1 or 2
QL_EXPORT int32_t CreatePage(int32_t columns);                   // 1: answers 1 or 0
QL_EXPORT int32_t ConfirmLines(int32_t lines);                   // 1

// ---- Units, margins and the font (any state) ----
QL_EXPORT int32_t SetMetrics(int32_t unit);                      // 1 inch, 0 centimetre
QL_EXPORT int32_t GetMetrics();                                  // 1 or 0
QL_EXPORT int32_t SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
QL_EXPORT int32_t SetAbsoluteMargins(int32_t top, int32_t bottom, int32_t allPages);
QL_EXPORT int32_t SetFontName(const char* face);
QL_EXPORT int32_t SetFontHeight(int32_t points);
QL_EXPORT int32_t SetFontColor(int32_t printColor);
QL_EXPORT int32_t SetFontBold(int32_t on);
QL_EXPORT int32_t SetFontItalic(int32_t on);
QL_EXPORT int32_t SetFontUnderline(int32_t on);
QL_EXPORT int32_t SetFontStrikeout(int32_t on);
// +2 centre, +4 right (centre wins), +8 underline, +16 bold, +32 italic,
// +64 strike-out, the colour as a print colour in the upper 24 bits.
QL_EXPORT int32_t SetFontStyle(int32_t style);
QL_EXPORT int32_t SetAlign(int32_t align);                       // 1: 2 centre, 4 right, else left
// (red + green x 256 + blue x 65536) x 256, in 32-bit arithmetic.
QL_EXPORT int32_t RGBToQuillpressColor(int32_t red, int32_t green, int32_t blue);

// ---- Line items (state 1) ----
QL_EXPORT int32_t WriteText(const char* text, int32_t endOfLine, int32_t column, int32_t decimals, int32_t width);
QL_EXPORT int32_t WriteTextAtPosition(const char* text, int32_t endOfLine, int32_t x, int32_t decimals, int32_t width);
QL_EXPORT int32_t DrawRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
                                int32_t fillColor, int32_t filled, int32_t penWidth, int32_t advance,
                                int32_t everyPage);
QL_EXPORT int32_t DrawEllipse(int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor,
                              int32_t fillColor, int32_t filled, int32_t penWidth, int32_t advance,
                              int32_t everyPage);
QL_EXPORT int32_t DrawLine(int32_t x, int32_t y, int32_t length, int32_t vertical, int32_t color, int32_t penWidth,
                           int32_t advance);
QL_EXPORT int32_t DrawXYLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color, int32_t penWidth,
                             int32_t advance, int32_t everyPage);
QL_EXPORT int32_t DrawBitmap(const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height,
                             int32_t advance);

// ---- Header and footer sections (state 1) ----
QL_EXPORT int32_t BeginHeader(int32_t type, int32_t level);
QL_EXPORT int32_t EndHeader();
QL_EXPORT int32_t SetHeaderPlacement(int32_t placement);        // 0 left, 1 centre, 2 right
QL_EXPORT int32_t SetHeaderFrame(int32_t kind, int32_t penColor, int32_t penWidth, int32_t fillColor,
                                 int32_t filled);
QL_EXPORT int32_t SetHeaderMargin(int32_t which, int32_t value);
QL_EXPORT int32_t SetHeaderWrap(int32_t repeat);
QL_EXPORT int32_t SetExtraLineCheck(int32_t lines);
QL_EXPORT int32_t WriteHeader(int32_t type, int32_t level);

// ---- The preview program ----
QL_EXPORT HANDLE PreviewDocument(int32_t printSetupFirst, int32_t option, int32_t allowPrinting);   // 1 or 2
QL_EXPORT int32_t ClosePreview();
QL_EXPORT int32_t ViewerWantsToClose();
QL_EXPORT int32_t DisplayMessageBox(const char* caption, const char* text);   // 6 Yes, 7 No, -1 none
QL_EXPORT int32_t SetReportTitle(const char* title);
QL_EXPORT int32_t SetProgressCaption(const char* caption);
QL_EXPORT HWND GetViewerWindow();

// ---- Printing ----
QL_EXPORT int32_t PrintDocument(int32_t unused);                 // 1 or 2
QL_EXPORT int32_t ArePrintersInstalled();                        // needs no document
QL_EXPORT int32_t ClearPrinter();
QL_EXPORT int32_t SelectPrinter(const char* name);
// Copies the selected printer's name: at most 32 bytes, its NUL included.
QL_EXPORT int32_t GetCurrentDevice(char* buffer);
QL_EXPORT int32_t ExecutePrinterSetupDialog(HWND parent);        // 0
QL_EXPORT int32_t ExecutePrintDialog(HWND parent);               // 0 or 2
QL_EXPORT int32_t SetNumberOfPrintCopies(int32_t copies);        // 1 to 32767
QL_EXPORT int32_t SetFirstPagePaperSource(int32_t code);
QL_EXPORT int32_t SetSpecificPrintDialogFlag(int32_t code);
QL_EXPORT int32_t SetPrintDialogFlags(int32_t sum);
QL_EXPORT int32_t GetPrintDialogFlags();                         // the sum of the codes
QL_EXPORT int32_t IsPrintDialogFlagSet(int32_t code);
// Length x 65536 + width, tenths of a millimetre.
QL_EXPORT int32_t SetUserDefinedPapersize(int32_t size);
QL_EXPORT int32_t GetUserDefinedPapersize();                     // or 0

// ---- Charts: kept for programs written for the older engine; no effect ----
// CreateDiagram answers 0; the others -1 in state 1, else 0.
QL_EXPORT int32_t CreateDiagram(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
QL_EXPORT int32_t AddDiagramEntry(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                                  int32_t h, int32_t i);
QL_EXPORT int32_t DrawDiagram(int32_t a, int32_t b, int32_t c, int32_t d);
QL_EXPORT int32_t LockDiagram(int32_t a);
QL_EXPORT int32_t SetDiagramCaption(int32_t a, int32_t b);
QL_EXPORT int32_t SetDiagramXText(int32_t a, int32_t b);
QL_EXPORT int32_t SetDiagramYText(int32_t a, int32_t b, int32_t c);
