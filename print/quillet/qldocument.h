// The report document: one per process. A report program describes its
// report as a stream of calls (units, margins, fonts, pages, items); the
// document turns them into pages, each recorded into an enhanced metafile
// whose reference device is the selected printer and whose frame is the
// printer's printable area, and stores every finished page in the page
// store, from which it is printed or shown by the preview program.
//
// All coordinates held here are device pixels of the selected printer with
// the origin at the printable area's top-left corner. Coordinates passed in
// are hundredths of the current unit (inch or centimetre); -999 in an x or y
// means the current position and -998 in a width, height or end point the
// edge; both pass through the conversions unchanged.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "print/common/qlreportdata.h"
#include "print/quillet/qlheaders.h"
#include "print/quillet/qlline.h"
#include "print/quillet/qlprinter.h"

constexpr int QL_CURRENT = -999;   // x or y: at the current position
constexpr int QL_EDGE = -998;      // width, height or end point: to the edge
constexpr int QL_MAX_COLUMNS = 21;
constexpr int QL_HEADER_NESTING_LIMIT = 3;

enum QL_UNIT : int { QL_CENTIMETRE = 0, QL_INCH = 1 };
enum QL_STATE : int { QL_NO_DOCUMENT = 0, QL_BUILDING = 1, QL_ENDED = 2 };
enum QL_ALIGN : int { QL_ALIGN_LEFT = 0, QL_ALIGN_RIGHT = 1, QL_ALIGN_CENTRE = 2 };

// Margins keep the unit they were set in: their device values are
// recomputed with that unit when the printer changes.
struct TQLMargins {
  int left = 254, top = 254, right = 254, bottom = 254;   // hundredths
  int unit = QL_CENTIMETRE;
  int devLeft = 0, devTop = 0, devRight = 0, devBottom = 0;
  int absTop = 0, absBottom = 0;   // from the paper's edge, hundredths
  int absUnit = QL_CENTIMETRE;
  int devAbsTop = 0, devAbsBottom = 0;
  bool absAllPages = false;
};

// The font of the next text items, its height in printer pixels.
struct TQLFont {
  std::string face = "Arial";
  int points = 12;
  int height = 0;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  COLORREF color = 0;
  int align = QL_ALIGN_LEFT;
};

// A rectangle, ellipse or line repeated on every new page. x and x2 are
// device pixels on the page, y and y2 device pixels below the text top;
// sentinels are kept.
enum QL_ITEM_KIND : int { QL_RECTANGLE = 0, QL_ELLIPSE = 1, QL_LINE = 2 };
struct TQLGraphicItem {
  int kind = QL_RECTANGLE;
  int x = 0, y = 0;
  int penWidth = 1;
  int width = 0, height = 0;   // rectangle and ellipse
  int x2 = 0, y2 = 0;          // line
  COLORREF penColor = 0, fillColor = 0;
  bool filled = false;
};

// Where text goes on the current page.
struct QL_LAYOUT_T {
  int textTop = 0, textBottom = 0;
  int bottomExtent = 0;            // the bottom of graphic items drawn to the edge
  int columnCount = 0;             // 0 before the first page
  int left[QL_MAX_COLUMNS] = {}, right[QL_MAX_COLUMNS] = {};
  int currentX[QL_MAX_COLUMNS] = {};
  int currentY = 0;
  int topLimit = 0, bottomLimit = 0;
};

// The fonts the document has made, by what makes them differ.
struct QL_FONT_KEY_T {
  std::string face;
  int height;
  bool bold, italic, underline, strikeOut;
  bool operator<(const QL_FONT_KEY_T& o) const {
    return std::tie(face, height, bold, italic, underline, strikeOut) <
           std::tie(o.face, o.height, o.bold, o.italic, o.underline, o.strikeOut);
  }
};
constexpr size_t QL_KEPT_FONTS = 32;

class TQLDocument {
 public:
  // Margins, header sections, printer (the default printer, read at once),
  // pending line, font and global items; unit centimetre, state 0.
  TQLDocument();
  virtual ~TQLDocument();
  TQLDocument(const TQLDocument&) = delete;
  TQLDocument& operator=(const TQLDocument&) = delete;

  // ---- The document ----
  // Drops any previous document, creates the page store of this process
  // and starts building (state 1). Margins, unit, columns and the global
  // items stay. False, with the store's text in a message box, when the
  // store cannot be made.
  bool NewDocument(bool livePreview);
  // State 1 only: renders pending text and stores the last page; state 2.
  // A last page the store refuses answers false (a mapping failure with its
  // text in a message box) and the document stays in state 1.
  bool EndDocument();
  // State 0: the store and an unfinished page are dropped.
  void ClearDocument();
  int GetDocumentStatus() const { return state_; }

  // ---- Units, margins and font (any state) ----
  bool SetMetrics(int unit);   // QL_INCH or QL_CENTIMETRE; anything else false
  int GetMetrics() const { return unit_; }
  // Hundredths of the current unit; negative values are refused (false).
  bool SetMargins(int left, int top, int right, int bottom);
  bool SetAbsoluteMargins(int top, int bottom, bool allPages);
  bool SetFontName(const char* face);   // an empty or missing name is refused
  // 1 point and more, as long as the height in printer pixels fits in 32 bits.
  bool SetFontHeight(int points);
  void SetFontColor(uint32_t printColor) { font_.color = PrintColor(printColor); }
  void SetFontBold(bool on) { font_.bold = on; }
  void SetFontItalic(bool on) { font_.italic = on; }
  void SetFontUnderline(bool on) { font_.underline = on; }
  void SetFontStrikeout(bool on) { font_.strikeOut = on; }
  // +2 centre, +4 right (centre wins), +8 underline, +16 bold, +32 italic,
  // +64 strike-out, the colour as a print colour in the upper 24 bits;
  // styles not named are switched off.
  void SetFontStyle(uint32_t word);
  void SetAlign(int align) { font_.align = align; }

  // ---- Pages ----
  // State 1: a page of `columns` equal columns, no header, no global items.
  bool CreatePage(int columns);
  // The one routine that starts a page: by CreatePage (explicitPage) or
  // because something did not fit. A header overflow or the page limit
  // gives its message box; every failure answers false in state 1.
  bool NewPage(int columns, bool explicitPage);
  // State 1: true when `lines` lines of the current font still fit above
  // the text bottom, else the result of a new page.
  bool ConfirmLines(int lines);

  // ---- Line items (state 1) ----
  // Items go to the section being collected while the in-header flag is
  // set, else to the pending line. Positions and extents are hundredths of
  // the current unit (x from the first column's left edge, y from the text
  // top or the section's inner top), colours print colours. False outside
  // state 1, when a section is full (its message box shown, the item
  // dropped) or when the flushed line could not be placed on a page.
  //
  // With decimals other than -1 the text is read as a number and written
  // with thousands separators, at least 8 characters and that many
  // decimals, and the font's alignment becomes right (and stays so). A
  // width of 0 is the text's natural width. endOfLine flushes the pending
  // line (in a section: the next item starts a new section line).
  bool AddText(const std::string& text, bool endOfLine, int column, int decimals, int width);
  // Text at x, aligned by the font's alignment around that x.
  bool AddTextAt(const std::string& text, bool endOfLine, int x, int decimals, int width);
  // everyPage also keeps the item for every page begun by overflow
  // (ignored inside a section).
  bool AddRectangle(int x, int y, int width, int height, uint32_t penColor, uint32_t fillColor, bool filled,
                    int penWidth, bool advance, bool everyPage);
  bool AddEllipse(int x, int y, int width, int height, uint32_t penColor, uint32_t fillColor, bool filled,
                  int penWidth, bool advance, bool everyPage);
  bool AddLine(int x, int y, int length, bool vertical, uint32_t color, int penWidth, bool advance);
  bool AddXYLine(int x1, int y1, int x2, int y2, uint32_t color, int penWidth, bool advance, bool everyPage);
  // A placeholder of the picture file: a red rounded box with the file's
  // name on its bottom edge, replaced by the picture when the page is
  // printed or shown.
  bool AddPicture(const std::string& fileName, int x, int y, int width, int height, bool advance);
  // Measures and draws the pending line and empties it; false when it had
  // to be dropped because no new page could be begun.
  bool FlushLine();
  // Line height, descent and the text items' widths, on the measuring canvas.
  void MeasureLine(TQLLine& line);
  // Draws a line at the current y: a body line (section null) starts a new
  // page when it does not fit and wraps its text onto further lines; a
  // section line is only cut at the column's edge. False when a body line
  // was dropped.
  bool RenderLine(TQLLine& line, TQLHeader* section);
  // How many characters of the text fit into maxWidth in the font, stepped
  // back to just after a blank where one is; at least 1 for a non-empty text.
  int FitChars(const std::string& text, const TQLItemFont& font, int maxWidth);
  // The text's width in the font on the measuring canvas.
  int TextWidth(const std::string& text, const TQLItemFont& font);
  const TQLLine& PendingLine() const { return line_; }

  // ---- Global graphic items ----
  // Draws the item on the current page and keeps it for every new page.
  bool AddGlobalGraphicItem(const TQLGraphicItem& item);
  // Draws every global item in the order added, the canvas's pen and brush
  // kept.
  void DrawGlobalItems();
  const std::vector<TQLGraphicItem>& GlobalItems() const { return globalItems_; }

  // ---- Conversions from hundredths of the current unit ----
  int VerticalToDevice(int v) const;     // trunc; 0 gives 0
  int HorizontalToDevice(int v) const;   // floor
  // A program's x (from the first column's left edge) and y (from the text top).
  int PositionX(int v) const { return v == QL_CURRENT ? v : layout_.left[0] + HorizontalToDevice(v); }
  int PositionY(int v) const { return VerticalToDevice(v); }
  // -(points x dpiY / 72).
  int FontHeight(int points) const;
  static COLORREF PrintColor(uint32_t printColor) { return COLORREF(printColor / 256u); }

  // Recomputes the text area and the columns from margins, limits and printer.
  void RecalcTextArea();
  // The printer changed: the margins' device values and the text area anew.
  void PrinterChanged();
  // The printer was re-read: a new measuring DC under its device mode, the
  // margins and text area anew and the font at 12 points.
  void UpdatePrinterInfo();

  // ---- Printing ----
  // Shows the print dialog owned by parent (the title as caption); on OK
  // with the page range enabled the chosen range is kept for printing.
  bool ExecutePrintDialog(HWND parent);
  // Prints the stored pages of the range (the dialog's, else all) as one
  // job titled with the report title, the first page from the first-page
  // paper source when one is set. False without a document.
  bool PrintDocument();

  // ---- What the other parts of the engine read ----
  const QL_LAYOUT_T& Layout() const { return layout_; }
  const TQLMargins& Margins() const { return margins_; }
  const TQLFont& Font() const { return font_; }
  TQLPrinter& Printer() { return printer_; }
  TQLReportData* ReportData() { return store_.get(); }
  HDC PageCanvas() const { return canvas_; }
  HDC MeasuringCanvas() const { return measure_; }
  int PageCount() const { return pageCount_; }
  int SubPageCount() const { return subPageCount_; }
  void SetSubPageCount(int n) { subPageCount_ = n; }
  bool LivePreview() const { return livePreview_; }
  bool InHeader() const { return inHeader_; }
  void SetInHeader(bool on) { inHeader_ = on; }
  TQLHeaders& Headers() { return *headers_; }
  // The text area and cursor, for the section layout that moves them.
  QL_LAYOUT_T& MutableLayout() { return layout_; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  // The header sections (replaced as a whole by the header layout).
  void SetHeaders(std::unique_ptr<TQLHeaders> headers) { headers_ = std::move(headers); }

 private:
  void closePage(bool* stored);
  void dropPage();
  int marginToDevice(int v, int unit, int dpi) const;
  void marginsToDevice();
  HFONT makeFont() const;
  void drawItem(const TQLGraphicItem& item);
  bool addItem(TQLLineItem item, bool endOfLine);
  TQLLineItem textItem(const std::string& text, int decimals, int width);
  TQLLineItem shapeItem(int kind, int x, int y, int width, int height, uint32_t penColor, uint32_t fillColor,
                        bool filled, int penWidth, bool advance);
  // The font of an item, made once and kept by the document (not to be
  // deleted by the caller, nor left selected).
  HFONT itemFont(const TQLItemFont& font) const;
  void dropFonts() const;
  enum RENDER_STEP { RENDER_DONE, RENDER_AGAIN, RENDER_DROPPED };
  RENDER_STEP renderOnce(TQLLine& line, TQLHeader* section);
  void drawShape(TQLLine& line, TQLLineItem& item, TQLHeader* section, int origin, RECT* lineRect);
  // The preview hand-over (the preview program is started, told of pages
  // and closed by it when it comes).
  void startPreview();
  void previewPageCount();
  void previewDocumentComplete();
  void closePreview();

  // Preview program: its process handle and id.
  HANDLE previewProcess_ = 0;
  DWORD previewPid_ = 0;
  bool livePreview_ = false;
  int headerNesting_ = 0;
  TQLPrinter printer_;
  TQLMargins margins_;
  std::unique_ptr<TQLHeaders> headers_;
  TQLLine line_;
  TQLFont font_;
  std::vector<TQLGraphicItem> globalItems_;
  HDC canvas_ = 0;    // the page being recorded
  HDC measure_ = 0;   // a DC of the selected printer for text extents
  std::unique_ptr<TQLReportData> store_;
  int state_ = QL_NO_DOCUMENT;
  int unit_ = QL_CENTIMETRE;
  int pageCount_ = 0, subPageCount_ = 0;
  QL_LAYOUT_T layout_;
  bool inHeader_ = false;
  std::string title_;
  mutable std::map<QL_FONT_KEY_T, HFONT> fonts_;
};

// The document of this process: made when the library is loaded and at
// least one printer is installed; null otherwise.
TQLDocument* qlDocument();
// Makes the document when printers are installed (the library's start-up);
// false when there are none.
bool qlAttachDocument();
void qlDetachDocument();
