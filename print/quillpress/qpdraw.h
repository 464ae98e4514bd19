// Drawing the document: a page onto any device context (a printer's, a
// metafile's for the preview), its text lines with fonts, columns,
// alignment, number formats and word wrap, its shapes, pictures, escapes,
// charts and header sections, and the measuring of a section when it is
// closed.
//
// Drawing works in device units with the origin at the top-left corner of
// the page body; the caller moves the origin there. A page that does not fit
// on one sheet stops at the first item that does not fit and answers where
// the next sheet continues.
#pragma once
#include <cstdint>
#include <string>

#include "platform/gdi/wingdi.h"
#include "print/quillpress/qpdocument.h"

// What one sheet's drawing is given.
struct QP_PAGE_DRAW_T {
  SPage* page = nullptr;
  HDC dc = 0;
  int32_t width = 0, height = 0;   // the body, device units
  int32_t marginLeft = 100, marginTop = 100, marginRight = 100, marginBottom = 100;   // inch units
  QP_CONTINUATION_T start;          // where this sheet starts (the page's entry)
  int32_t physicalPage = 1;         // the sheet's number, from 1
  int32_t offsetX = 0, offsetY = 0; // where the printable area starts on the paper, device units
};

// Draws one sheet of a page and answers where the next sheet starts: start
// item 1 with offset 0 when the page is complete. The third field is the
// running sub-page count. The DC's text alignment (baseline, position
// updated) and background mode (transparent) are set here.
QP_CONTINUATION_T qpDrawPage(const QP_PAGE_DRAW_T& in);

// The device font of an item font on dc: height -size x LOGPIXELSY / 72,
// width likewise from LOGPIXELSX (0 for the face's own), weight 700 or 400.
HFONT qpFontCreate(HDC dc, const SFont& font);

// A number text printed again with `decimals` decimals: every `decimalIn`
// and '.' counts as a decimal point (the last one is), the point becomes
// `decimalOut`, and `thousands` (0: none) goes before the last three and the
// last six integer digits.
std::string qpFormatNumber(const std::string& text, int decimals, char decimalIn, char decimalOut, char thousands);

// EndHeader's work on the current open section: measures it on an
// information DC of the printer selection, closes it and gives its width,
// height and extra-line height; afterwards no section is current. When no
// DC can be made the print dialog is shown instead, and the section stays
// open and current.
void qpHeaderMeasure(SPrintout& p, SHeader& h);

// How charts draw themselves. Without them (or for an item without a
// chart) a chart item draws nothing and takes no room.
struct QP_CHART_OPS_T {
  int32_t (*height)(const SDiagram& chart, HDC dc);   // the box's height, device units
  // Draws with the DC's position at the box's corner; answers the height
  // its texts take below the box.
  int32_t (*draw)(SDiagram& chart, HDC dc);
};
void qpChartSetOps(const QP_CHART_OPS_T* ops);
