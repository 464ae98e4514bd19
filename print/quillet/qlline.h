// A report line: the text and drawing items of one line, collected until the
// program ends the line and then measured and drawn into the current page
// (the pending line), or kept in a header section and drawn with it.
//
// Positions and extents are held in printer pixels, x already offset by the
// first column's left edge; -999 and -998 are kept as they are and resolved
// when the line is drawn. Colours are plain RGB values.
#pragma once
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"

enum QL_LINE_ITEM_KIND : int {
  QL_ITEM_TEXT = 0,
  QL_ITEM_RECTANGLE = 1,
  QL_ITEM_ELLIPSE = 2,
  QL_ITEM_LINE = 3,
  QL_ITEM_XYLINE = 4,   // x1, y1 in x, y; x2, y2 in width, height
  QL_ITEM_PICTURE = 5,  // the file name in text
};

// The font a text item was added with, its height in printer pixels.
struct TQLItemFont {
  std::string face = "Arial";
  int height = 0;
  bool bold = false, italic = false, underline = false, strikeOut = false;
  COLORREF color = 0;
};

struct TQLLineItem {
  int kind = QL_ITEM_TEXT;
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
  // Text items.
  TQLItemFont font;
  int align = 0;        // 0 left, 1 right, 2 centre
  int column = 0;       // 0-based
  bool positioned = false;
  // Graphic items.
  COLORREF penColor = 0, fillColor = 0;
  bool filled = false;
  int penWidth = 0;
  bool advance = false;
};

class TQLLine {
 public:
  std::vector<TQLLineItem> items;
  int height = 0;        // the tallest text item's height plus external leading
  int descent = 0;       // the descent of the font that set the height
  int extent = 0;        // the flowing items' widths, or the positioned items' right edge
  int flowingWidth = 0;  // the flowing text items' widths

  bool HasItems() const { return !items.empty(); }
  void Clear() {
    items.clear();
    height = descent = 0;
  }
  // Sets extent and flowing width from the items' widths (after measuring).
  void ComputeExtent();
};

// The text with the first "#pagecount#" and the first "#subpagecount#"
// replaced and the first "#zerosubpagecount#" removed; *counted tells whether
// a count was put in, *zeroed whether the reset mark was there.
std::string qlReplacePageCounts(const std::string& text, int pageCount, int subPageCount, bool* counted, bool* zeroed);
