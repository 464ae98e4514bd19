// Shapes, pictures and printer escapes.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/fileio/platfile.h"
#include "platform/gdi/winprint.h"
#include "print/quillpress/qpdrawpriv.h"
#include "print/quillpress/qpsettings.h"
#include "print/quillpress/qpunits.h"

namespace {
bool isFile(const std::string& name) { return !name.empty() && platFileKind(name.c_str()) == PLAT_KIND_FILE; }

// The picture file: the name itself, else its name part in each directory
// of the picture path; empty when none exists.
std::string findPicture(const std::string& name) {
  if (isFile(name)) return name;
  const std::string& path = qpSettings().picturePath;
  if (path.empty()) return "";
  // The directory or drive is dropped before the search: "C:\OLD\LOGO.BMP" and "A:LOGO.BMP" both
  // leave "LOGO.BMP".
  size_t cut = name.find_last_of("\\:");
  std::string part = cut == std::string::npos ? name : name.substr(cut + 1);
  size_t from = 0;
  // The last directory has no semicolon, so its end is the path's size and the next start lies one
  // past it, which ends the loop. "C:\A;;D:\B" starts at 0, 5, 6 and then 11 with a size of 10;
  // the empty entry at 5 is skipped.
  while (from <= path.size()) {
    size_t end = path.find(';', from);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(from, end - from);
    if (!dir.empty() && isFile(dir + "\\" + part)) return dir + "\\" + part;
    from = end + 1;
  }
  return "";
}

// A bitmap file stretched over the box; nothing when it cannot be read. It
// is read as a section of its own format, so that a one-bit file keeps the
// colours of its table rather than turning black and white.
void drawBitmapFile(HDC dc, const std::string& file, const RECT& box) {
  HBITMAP b = HBITMAP(LoadImageA(0, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!b) return;
  BITMAP bm{};
  if (GetObjectA(b, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for the rows from the top down.
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    // At 32 bits a row is exactly four bytes per pixel, with no padding to a four-byte boundary,
    // which is what the buffer size below counts on.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint8_t> bits(size_t(bm.bmWidth) * size_t(bm.bmHeight) * 4);
    HDC mem = CreateCompatibleDC(0);
    int rows = GetDIBits(mem, b, 0, UINT(bm.bmHeight), bits.data(), &bi, DIB_RGB_COLORS);
    DeleteDC(mem);
    if (rows == bm.bmHeight)
      StretchDIBits(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, 0, 0, bm.bmWidth, bm.bmHeight,
                    bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
  }
  DeleteObject(b);
}

// The device coordinate of a start field: the current position for -999,
// the limit for -998 (x only), else the field inset into a section.
int32_t startX(const QP_DRAW_T& st, int32_t v, POINT at, int32_t right) {
  // The special values must be caught before the conversion, which would take them for distances.
  // The current position is returned without the inset, which belongs to field values only.
  if (v == QP_AT_CURRENT) return at.x;
  if (v == QP_TO_EDGE) return right;
  return qpDevX(st, v) + st.inset;
}
int32_t startY(const QP_DRAW_T& st, int32_t v, POINT at) {
  return v == QP_AT_CURRENT ? at.y : qpDevY(st, v) + st.inset;
}

void grow(QP_DRAW_T& st, const SLine& item, POINT end, int32_t pen) {
  // An item that reaches to the edge takes its size from the limit, so letting it grow the extent
  // would stretch the section to that limit.
  if (item.widthOrX2 == QP_TO_EDGE || item.heightOrY2 == QP_TO_EDGE) return;
  // With a section pen of 6, an item ending at (200, 80) needs an extent of 203 by 86.
  st.extentX = std::max(st.extentX, end.x + pen / 2);
  st.extentY = std::max(st.extentY, end.y + pen);
}

POINT picture(QP_DRAW_T& st, const SLine& item, int32_t right, int32_t bottom) {
  POINT at = qpPos(st);
  RECT box;
  box.left = item.x == QP_AT_CURRENT ? at.x : qpDevX(st, item.x) + st.inset;
  box.top = item.y == QP_AT_CURRENT ? at.y : qpDevY(st, item.y) + st.inset;
  box.right = item.widthOrX2 == QP_TO_EDGE ? right : box.left + qpDevX(st, item.widthOrX2);
  box.bottom = item.heightOrY2 == QP_TO_EDGE ? bottom : box.top + qpDevY(st, item.heightOrY2);
  POINT end{box.right, box.bottom};
  // Measuring returns before the file is looked up, so a missing picture takes the same room as
  // one that exists.
  if (st.measuring) {
    grow(st, item, end, st.sectionPen);
    return end;
  }
  std::string file = findPicture(item.text);
  if (!file.empty()) {
    RECT out = box;
    // Only the copy for output gets the origin; the returned end point stays relative to it, as
    // qpPos and qpMove expect.
    OffsetRect(&out, st.originX, st.originY);
    drawBitmapFile(st.dc, file, out);
  }
  return end;
}

POINT shape(QP_DRAW_T& st, const SLine& item, int32_t right, int32_t bottom) {
  POINT at = qpPos(st);
  int32_t x = startX(st, item.x, at, right), y = startY(st, item.y, at);
  int32_t w = item.widthOrX2, h = item.heightOrY2;
  POINT end;
  switch (item.shapeKind) {
    case QP_SHAPE_ELLIPSE:
    case QP_SHAPE_RECT:
      end.x = w == QP_TO_EDGE ? right : x + qpDevX(st, w);
      end.y = h == QP_TO_EDGE ? bottom : y + qpDevY(st, h);
      break;
    case QP_SHAPE_XYLINE:
      // The fields are a position here, so they take the inset as the start does. For the box
      // shapes they are a size added to a start that already has it.
      end.x = w == QP_TO_EDGE ? right : qpDevX(st, w) + st.inset;
      end.y = h == QP_TO_EDGE ? bottom : h == QP_AT_CURRENT ? at.y : qpDevY(st, h) + st.inset;
      break;
    default:   // a straight line: down by its length when vertical, else to the right
      // A straight line keeps its length in the width field whichever way it runs; the height
      // field only tells the direction.
      if (h != 0)
        end = {x, w == QP_TO_EDGE ? bottom : y + qpDevY(st, w)};
      else
        end = {w == QP_TO_EDGE ? right : x + qpDevX(st, w), y};
      break;
  }
  // The horizontal resolution sets the pen width for lines in both directions, and a width that is
  // zero or rounds to nothing still draws one pixel.
  int32_t pen = item.decimalsOrPenWidth > 0 ? qpDevX(st, item.decimalsOrPenWidth) : 0;
  if (pen < 1) pen = 1;
  if (st.measuring) {
    grow(st, item, end, st.sectionPen);
    return end;
  }
  HPEN p = CreatePen(PS_SOLID, pen, item.penColor);
  HBRUSH b = item.lineEndOrHollow ? HBRUSH(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(item.fillColor);
  HGDIOBJ oldPen = SelectObject(st.dc, p), oldBrush = SelectObject(st.dc, b);
  int32_t ox = st.originX, oy = st.originY;
  if (item.shapeKind == QP_SHAPE_ELLIPSE) {
    Ellipse(st.dc, x + ox, y + oy, end.x + ox, end.y + oy);
  } else if (item.shapeKind == QP_SHAPE_RECT) {
    Rectangle(st.dc, x + ox, y + oy, end.x + ox, end.y + oy);
  } else {
    POINT before{};
    // LineTo moves the DC's current position, from which text is written under TA_UPDATECP, so it
    // is put back after the line. Rectangle and Ellipse leave it alone and need no such care.
    GetCurrentPositionEx(st.dc, &before);
    MoveToEx(st.dc, x + ox, y + oy, nullptr);
    LineTo(st.dc, end.x + ox, end.y + oy);
    MoveToEx(st.dc, before.x, before.y, nullptr);
  }
  // The old pen and brush go back first, since the new ones may not be deleted while selected. The
  // hollow brush is a stock object, so only a created brush is deleted.
  SelectObject(st.dc, oldPen);
  SelectObject(st.dc, oldBrush);
  DeleteObject(p);
  if (!item.lineEndOrHollow) DeleteObject(b);
  return end;
}
}  // namespace

POINT qpDrawGraphic(QP_DRAW_T& st, const SLine& item, int32_t right, int32_t bottom) {
  if (item.kind == QP_ITEM_PICTURE) return picture(st, item, right, bottom);
  if (item.kind == QP_ITEM_ESCAPE) {
    // An escape goes out once, on the real printer pass. Its code is in the x field, and the
    // position is returned unchanged because it takes no room.
    if (st.printer && !st.measuring && !st.p->previewPainting)
      Escape(st.dc, item.x, int(item.text.size()), item.text.data(), nullptr);
    return qpPos(st);
  }
  return shape(st, item, right, bottom);
}
