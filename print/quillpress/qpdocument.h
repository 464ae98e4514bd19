// Quillpress's document: one per process, made when the library is loaded.
// It keeps every page in memory as a list of items (texts, shapes, pictures,
// escapes, header references, charts), the distinct fonts the items use, the
// header sections in their tables, and the printer selection.
//
// Lengths are integers in hundredths of an inch; -999 in a coordinate means
// the current position, -998 in a width, height or end point the edge of the
// body. Colours are RGB values with red in the low byte.
//
// Ownership: the document owns its printout and its current font; the
// printout owns its pages, fonts, header sections and charts; pages and
// sections own their items. Items only point at fonts, sections and charts.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "print/quillpress/qpprinter.h"

// The limits of the tables the exports address.
enum : int32_t {
  QP_TABLE_SIZE = 9999,        // header ids and rows 0 to 9,998; charts 1 to 9,998
  QP_ROW_IDS = 20,             // ids of the row-indexed header types 4 and 5
  QP_POSITION_DEPTH = 20,      // saved positions per page
  QP_HEADER_TYPES = 12,        // header types 0 to 11
};

// Item kinds (shape kind field values 0 to 5 are the shapes and escapes).
enum : int32_t {
  QP_SHAPE_NONE = 0,
  QP_SHAPE_ELLIPSE = 1,
  QP_SHAPE_RECT = 2,
  QP_SHAPE_XYLINE = 3,
  QP_SHAPE_LINE = 4,
  QP_SHAPE_ESCAPE = 5,
};
enum QP_ITEM_KIND : uint8_t {
  QP_ITEM_TEXT,
  QP_ITEM_SHAPE,     // shape kind 1 to 4
  QP_ITEM_ESCAPE,    // shape kind 5
  QP_ITEM_PICTURE,
  QP_ITEM_CONFIRM,   // ConfirmLines
  QP_ITEM_HEADER,    // a header reference
  QP_ITEM_CHART,
};

// The title a print job of the document carries.
#define QP_PRINTOUT_TITLE "Quillpress Document"

// The two in-text markers that switch the position update off and on.
#define QP_MARK_NOUPDATE_ON "##quillet.noupdatecp!on##"
#define QP_MARK_NOUPDATE_OFF "##quillet.noupdatecp!off##"

struct SFont {
  std::string face = "Arial";
  uint16_t faceLength = 5;
  uint8_t size = 12;       // points
  uint8_t width = 0;       // points; 0 = the font's own width
  uint8_t underline = 0, bold = 0, italic = 0, strikeOut = 0;
  uint8_t align = 0;       // 0 left, 1 centred, 2 right
  uint32_t color = 0;
};
// Size, styles, colour, face (exact case), width and alignment all equal.
bool qpFontEqual(const SFont& a, const SFont& b);

struct SHeader;
// A chart (its contents are the charts' own); the printout owns it by id.
struct SDiagram {
  int32_t id = 0;
};

struct SLine {
  QP_ITEM_KIND kind = QP_ITEM_TEXT;
  int32_t sequence = 0;
  uint16_t lengthOrMove = 0;    // text or data length; shapes: 1 = move to the end point
  SHeader* header = nullptr;
  SDiagram* chart = nullptr;
  uint8_t picture = 0;
  int16_t x = 0;                // text: explicit x (0 = flow); escape: its number
  int16_t y = 0;                // text: the number-formatted flag
  int16_t widthOrX2 = 0;
  int16_t heightOrY2 = 0;
  std::string text;             // text, picture file name or escape data
  int16_t widthLimit = 0;
  const SFont* font = nullptr;  // into the printout's font list
  uint8_t lineEndOrHollow = 1;
  uint8_t alwaysDrawOrSingle = 0;
  uint8_t column = 0;
  uint8_t linesToConfirm = 0;
  uint8_t positionMode = 0;     // 1 no position update from here, 2 update again
  int16_t decimalsOrPenWidth = -1;
  uint32_t penColor = 0, fillColor = 0;
  int32_t shapeKind = QP_SHAPE_NONE;
};

// A page's saved positions: at most QP_POSITION_DEPTH are kept; a push onto
// a full stack is ignored, and a pop of an empty one answers false.
class QP_POSITIONS_T {
 public:
  void push(int32_t x, int32_t y);
  bool pop(int32_t* x, int32_t* y);
  int depth() const { return depth_; }

 private:
  int32_t xs_[QP_POSITION_DEPTH] = {}, ys_[QP_POSITION_DEPTH] = {};
  int depth_ = 0;
};

struct SPrintout;

struct SPage {
  int32_t number = 0;
  int32_t itemCount = 0;
  int32_t physicalPage = 0;
  const SFont* lineFont = nullptr;
  int32_t lineStart = 1;
  std::vector<std::unique_ptr<SLine>> items;
  int32_t columns = 0;
  SPrintout* printout = nullptr;
  std::unique_ptr<QP_POSITIONS_T> positions;   // made when first needed
  int32_t bodyTop = 0, bodyBottom = 0;          // device units
};

struct SHeader {
  uint8_t id = 0;               // modulo 256
  uint16_t row = 0;
  int32_t itemCount = 0;
  uint8_t closed = 0;
  uint8_t repeatMode = 1;
  uint8_t extraLines = 0;
  int32_t extraLineHeight = 0;  // printer device units
  const SFont* extraLineFont = nullptr;
  std::vector<std::unique_ptr<SLine>> items;
  int32_t type = 0;
  int32_t placement = 1;        // 0 left, 1 centred, 2 right
  int32_t width = 0, height = 0;
  int32_t frameKind = 1;        // 0 none, 1 full body width, 2 the section's width
  uint8_t measuring = 0;
  uint32_t framePenColor = 0, frameFillColor = 0;
  uint8_t filled = 0;
  uint16_t framePenWidth = 0;
};

// Where drawing of a physical page starts.
struct QP_CONTINUATION_T {
  int32_t startItem = 1, textOffset = 0, subPages = 1;
};

struct SPrintout {
  std::vector<std::unique_ptr<SPage>> pages;
  std::vector<std::unique_ptr<SFont>> fonts;
  // Header sections by slot (qpHeaderSlot); types 2 and 11 share theirs.
  std::map<int64_t, std::unique_ptr<SHeader>> headers;
  std::vector<std::unique_ptr<SHeader>> replacedHeaders;   // still referred to by pages
  std::vector<std::unique_ptr<SDiagram>> charts{1};   // slot 0 stays empty
  int32_t chartCount = 0;
  int32_t pageCount = 0;
  int32_t savedLastPhysicalPage = 0, savedCurrentLogicalPage = 0;
  int32_t lastPhysicalPage = 0;
  int32_t currentLogicalPage = 0;
  int32_t printerOffsetX = 0, printerOffsetY = 0;
  std::vector<QP_CONTINUATION_T> continuation;   // by physical page; grows as asked
  SPage* currentPage = nullptr;
  SHeader* currentHeader = nullptr;
  int32_t previewPainting = 0;
  int32_t marginLeft = 100, marginTop = 100, marginRight = 100, marginBottom = 100;
  QP_PRINTER_T* printer = nullptr;
  int32_t subPageCounter = 0;
  int16_t firstPagePaperSource = 0;
  int16_t savedPaperSource = 0;
  int32_t savedPaperSourceSet = 0;   // a job replaced the source on its first sheet
  int32_t absoluteTop = 0, absoluteBottom = 0;
  int32_t absoluteApply = 0;
  int32_t absoluteEveryPage = 0;
  int32_t rangePrePass = 0;
};

struct SDocument {
  std::unique_ptr<QP_PRINTER_T> printer;
  std::unique_ptr<SPrintout> printout;
  SFont currentFont;
  int32_t previewShown = 0;
  void* previewWindow = nullptr;
  int32_t ownsPrinter = 1;
};

// ---- The process's document ----
// Makes the document on a new printer object (the default printer); an
// earlier one is destroyed.
void qpDocumentCreate();
// The document; null only before qpDocumentCreate and after qpDocumentDestroy.
SDocument* qpDocument();
// A fresh document that keeps the printer object (ClearDocument).
void qpDocumentClear();
// A fresh document on a new printer object (ClearPrinter).
void qpDocumentClearPrinter();
void qpDocumentDestroy();

// ---- Pages and items ----
// Appends a page (negative columns become 0); answers its number.
int32_t qpPageCreate(SPrintout& p, int32_t columns);
// The first page of that number, which becomes the current page; null when
// no page has it.
SPage* qpPageFind(SPrintout& p, int32_t number);
// Appends an item to a page or a section, numbering it.
SLine* qpPageAdd(SPage& page, std::unique_ptr<SLine> item);
SLine* qpHeaderAdd(SHeader& header, std::unique_ptr<SLine> item);
// The font list's record equal to `font`, appended when there is none.
const SFont* qpFontIntern(SPrintout& p, const SFont& font);
// The continuation entry of a physical page (1 and above), made on demand.
QP_CONTINUATION_T& qpContinuation(SPrintout& p, int32_t physicalPage);
// Every page drawn from its start again: start items 1, text offsets 0 (the
// sub-page counts stay), no physical page accepted, no logical page drawn.
void qpContinuationReset(SPrintout& p);

// ---- Header sections ----
// The type the exports mean: 0 to 3 and 5 to 11 stand, every other is 4.
int32_t qpHeaderType(int32_t type);
// The table slot of a section (type already mapped); -1 when the id or row
// lies outside the tables.
int64_t qpHeaderSlot(int32_t type, int32_t id, int32_t row);
// A new section in its slot, replacing what was there, made current; null
// when the slot lies outside the tables.
SHeader* qpHeaderBegin(SPrintout& p, int32_t id, int32_t row, int32_t type);
SHeader* qpHeaderFind(SPrintout& p, int32_t id, int32_t row, int32_t type);
// The current section while it is still open, else null.
SHeader* qpHeaderOpen(SPrintout& p);

// ---- Charts ----
// Gives the chart the next id and keeps it; 0 when the table is full.
int32_t qpChartAdd(SPrintout& p, std::unique_ptr<SDiagram> chart);
SDiagram* qpChartFind(SPrintout& p, int32_t id);
