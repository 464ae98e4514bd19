// The global graphic items: drawn on the page they are added on and again
// on every page begun because something did not fit.
#include "print/quillet/qldocument.h"

bool TQLDocument::AddGlobalGraphicItem(const TQLGraphicItem& item) {
  if (state_ != QL_BUILDING || item.kind < QL_RECTANGLE || item.kind > QL_LINE) return false;
  globalItems_.push_back(item);
  // Drawn at once; the line items added for every page (AddRectangle ...)
  // are drawn with their line and kept the same way.
  if (canvas_) {
    HGDIOBJ brush = GetCurrentObject(canvas_, OBJ_BRUSH);
    drawItem(item);
    SelectObject(canvas_, brush);
  }
  return true;
}

void TQLDocument::DrawGlobalItems() {
  if (!canvas_ || globalItems_.empty()) return;
  HGDIOBJ brush = GetCurrentObject(canvas_, OBJ_BRUSH);
  for (const TQLGraphicItem& item : globalItems_) drawItem(item);
  SelectObject(canvas_, brush);
}

void TQLDocument::drawItem(const TQLGraphicItem& item) {
  const QL_LAYOUT_T& l = layout_;
  int x = item.x == QL_CURRENT ? l.currentX[0] : item.x;
  int y = item.y == QL_CURRENT ? l.currentY : item.y + l.textTop;
  HPEN pen = CreatePen(PS_SOLID, item.penWidth, item.penColor);
  HGDIOBJ oldPen = SelectObject(canvas_, pen);
  if (item.kind == QL_LINE) {
    int x2 = item.x2 == QL_EDGE ? l.right[0] : item.x2;
    int y2 = item.y2 == QL_EDGE ? l.bottomExtent : item.y2 + l.textTop;
    MoveToEx(canvas_, x, y, nullptr);
    LineTo(canvas_, x2, y2);
  } else {
    int w = item.width == QL_EDGE ? l.right[0] - x : item.width;
    int h = item.height == QL_EDGE ? l.bottomExtent - y : item.height;
    HBRUSH fill = item.filled ? CreateSolidBrush(item.fillColor) : HBRUSH(GetStockObject(HOLLOW_BRUSH));
    SelectObject(canvas_, fill);
    if (item.kind == QL_RECTANGLE) Rectangle(canvas_, x, y, x + w, y + h);
    else Ellipse(canvas_, x, y, x + w, y + h);
    SelectObject(canvas_, GetStockObject(HOLLOW_BRUSH));
    if (item.filled) DeleteObject(fill);
  }
  SelectObject(canvas_, oldPen);
  DeleteObject(pen);
}
