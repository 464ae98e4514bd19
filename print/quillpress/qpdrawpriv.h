// The drawing state shared by the page, text, graphic and section drawing.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "print/quillpress/qpdocument.h"

// The whole-text markers and the substitution markers of texts.
#define QP_MARK_PUSH "##quillet.currentposition!push##"
#define QP_MARK_POP "##quillet.currentposition!pop##"
#define QP_MARK_ZERO_SUBPAGES "#zerosubpagecount#"
#define QP_MARK_SUBPAGES "#subpagecount#"
#define QP_MARK_PAGE "#pagecount#"

enum : int32_t {
  QP_TEXT_DONE = 0,
  QP_TEXT_NO_ROOM = -1,      // a ConfirmLines item found too little room
  QP_TEXT_LINE_STOP = -2,    // the item's line does not fit above the body bottom
};

// Where text lines go: the page body, or a section being drawn.
struct QP_FLOW_T {
  int32_t top = 0;           // the first line's top
  bool firstLine = true;
  bool section = false;      // a section's lines always fit
  const std::vector<std::unique_ptr<SLine>>* items = nullptr;
};

struct QP_DRAW_T {
  HDC dc = 0;
  SPrintout* p = nullptr;
  SPage* page = nullptr;
  int32_t W = 0, H = 0;                       // body, device units
  int32_t marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;   // inch units
  int32_t offX = 0, offY = 0;
  int32_t dpiX = 0, dpiY = 0;
  bool printer = false;                       // escapes are sent
  bool noUpdate = false;                      // texts put the position back
  bool force = false;                         // the sheet's first item draws even when it does not fit
  QP_FLOW_T* flow = nullptr;
  int32_t originX = 0, originY = 0;           // a section's corner
  int32_t inset = 0;                          // half the section frame's pen, for shapes and pictures
  int32_t sectionPen = 0;                     // the section frame's pen, device units
  bool measuring = false;                     // nothing is output; the extents grow
  int32_t extentX = 0, extentY = 0;
};

int32_t qpDevX(const QP_DRAW_T& st, int32_t v);
int32_t qpDevY(const QP_DRAW_T& st, int32_t v);
// The current position relative to the origin, and a move there.
POINT qpPos(const QP_DRAW_T& st);
void qpMove(QP_DRAW_T& st, int32_t x, int32_t y);

// A font selected for the length of a scope, its colour the text colour.
class QP_FONT_SCOPE_T {
 public:
  QP_FONT_SCOPE_T(HDC dc, const SFont* font, bool colour);
  ~QP_FONT_SCOPE_T();
  const TEXTMETRICA& metrics() const { return tm_; }
  int32_t lineHeight() const { return tm_.tmHeight + tm_.tmExternalLeading; }

 private:
  HDC dc_;
  HFONT font_ = 0;
  HGDIOBJ old_ = 0;
  COLORREF oldColour_ = 0;
  bool colour_;
  TEXTMETRICA tm_{};
};

// A text item of the flow at `index`: the line it starts, its column, its
// drawing. Answers QP_TEXT_DONE, QP_TEXT_NO_ROOM, QP_TEXT_LINE_STOP or the
// offset (from `start`) at which it continues on the next sheet.
int32_t qpDrawFlowText(QP_DRAW_T& st, size_t index, int32_t right, int32_t bottom, int32_t start);
// A shape, picture or escape; answers its end point (relative to the origin).
POINT qpDrawGraphic(QP_DRAW_T& st, const SLine& item, int32_t right, int32_t bottom);
// A header reference in the page flow, placed by its type; false when the
// sheet ends before it.
bool qpDrawHeaderRef(QP_DRAW_T& st, SHeader& h, bool checkRoom);
// A section at (x, y) (page coordinates), its height `height`.
void qpDrawSection(QP_DRAW_T& st, SHeader& h, int32_t x, int32_t y);
