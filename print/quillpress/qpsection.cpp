// Header and footer sections: their placement by type, their frame and
// items, and their measuring when they are closed.
#include <algorithm>
#include <string>

#include "platform/gdi/winprint.h"
#include "print/quillpress/qpdraw.h"
#include "print/quillpress/qpdrawpriv.h"
#include "print/quillpress/qpunits.h"

namespace {
enum : int32_t { QP_MEASURE_PAGE = 666 };   // the number of the page a section is measured on

// The pen is at least one device unit wide, also for a section without a frame width or with one
// that rounds to nothing.
int32_t framePen(const QP_DRAW_T& st, const SHeader& h) {
  int32_t pen = h.framePenWidth ? qpDevX(st, h.framePenWidth) : 0;
  return pen < 1 ? 1 : pen;
}

// Frame kind 2 encloses the section's own width; other kinds run across the whole page width.
void drawFrame(QP_DRAW_T& st, const SHeader& h, int32_t x, int32_t top, int32_t w, int32_t height, int32_t pen) {
  HPEN p = CreatePen(PS_SOLID, pen, h.framePenColor);
  HBRUSH b = h.filled ? CreateSolidBrush(h.frameFillColor) : HBRUSH(GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = SelectObject(st.dc, p), oldBrush = SelectObject(st.dc, b);
  int32_t left = h.frameKind == 2 ? x : 0, right = h.frameKind == 2 ? x + w : st.W;
  // The caller has already moved top down by the pen, so taking the pen off here puts the lower
  // edge at the section's end. With y 100, pen 3 and height 50, top is 103 and the bottom 103 + 50
  // - 3 = 150.
  Rectangle(st.dc, left, top, right, top + height - pen);
  // GDI does not delete an object that is selected in a DC, so the old pair goes back first. The
  // null brush is a stock object and is not deleted.
  SelectObject(st.dc, oldPen);
  SelectObject(st.dc, oldBrush);
  DeleteObject(p);
  if (h.filled) DeleteObject(b);
}
}  // namespace

// Serves both for drawing and for measuring. It borrows the drawing state for the section's items,
// so whatever is changed for them (flow, line start, line font, origin, inset, section pen) is
// saved first and put back at the end. An open section draws nothing.
void qpDrawSection(QP_DRAW_T& st, SHeader& h, int32_t x, int32_t y) {
  if (!h.closed) return;
  int32_t w = qpDevX(st, h.width), height = qpDevY(st, h.height);
  int32_t pen = framePen(st, h);
  int32_t top = h.frameKind ? y + pen : y;
  if (h.frameKind && !st.measuring) drawFrame(st, h, x, top, w, height, pen);

  // The items go in with the origin at the section's corner.
  QP_FLOW_T flow;
  // The items run in a flow of their own, so the page's flow does not advance through them.
  flow.top = 0;
  flow.section = true;
  flow.items = &h.items;
  QP_FLOW_T* pageFlow = st.flow;
  int32_t lineStart = st.page->lineStart;
  const SFont* lineFontBefore = st.page->lineFont;
  int32_t ox = st.originX, oy = st.originY, inset = st.inset, sectionPen = st.sectionPen;
  st.sectionPen = pen;
  st.flow = &flow;
  st.page->lineStart = 1;
  st.originX = x;
  st.originY = top;
  qpMove(st, 0, 0);
  bool wide = h.placement == 0 && h.frameKind == 1;
  for (size_t i = 0; i < h.items.size(); ++i) {
    SLine& item = *h.items[i];
    if (item.kind == QP_ITEM_TEXT) {
      // While measuring the section has no width yet: a text at its own x
      // is measured on the whole width rather than left out.
      bool whole = (wide && item.x == 0) || (st.measuring && item.x != 0);
      int32_t right = whole ? st.W : w;
      int32_t bottom = whole || st.measuring ? st.H : height;
      // Such an item prints nothing; it only switches noUpdate for the items after it, on for mode
      // 1 and off for other modes.
      if (item.positionMode) {
        st.noUpdate = item.positionMode == 1;
        continue;
      }
      st.inset = 0;
      qpDrawFlowText(st, i, right, bottom, 0);
    } else if (item.kind == QP_ITEM_SHAPE || item.kind == QP_ITEM_PICTURE) {
      // Graphics are inset by half the pen, since a frame's line is centred on its edge. Texts
      // reset the inset to 0 above, so it has to be set again for each graphic.
      st.inset = pen / 2;
      POINT end = qpDrawGraphic(st, item, h.frameKind == 2 ? w : st.W - x, height);
      if (item.lengthOrMove) qpMove(st, end.x, end.y);
    }
  }
  if (st.measuring) st.extentY += top - y;   // the frame's pen above the items
  st.flow = pageFlow;
  st.page->lineStart = lineStart;
  st.page->lineFont = lineFontBefore;
  st.originX = ox;
  st.originY = oy;
  st.inset = inset;
  st.sectionPen = sectionPen;
  // The position ends below the section at the left edge, expressed in the restored page origin;
  // moving before the restore would land elsewhere.
  qpMove(st, 0, y + height);
}

// Answers false only when the section does not fit, with nothing drawn. A section skipped because
// of its page or because it is open answers true.
bool qpDrawHeaderRef(QP_DRAW_T& st, SHeader& h, bool checkRoom) {
  int32_t type = h.type;
  if ((type == 4 || type == 5 || type == 6) && st.flow->firstLine) {
    qpMove(st, 0, st.page->bodyTop);
    st.flow->firstLine = false;
  }
  int32_t w = qpDevX(st, h.width), height = qpDevY(st, h.height);
  // Types 4 and 5 need room for themselves and their extra lines; type 6 is drawn without the
  // test, and force skips it. With bodyBottom 3000, position 2900, height 80 and extra lines of
  // 30, 3010 is needed and the answer is false; exactly 3000 would fit.
  if (checkRoom && (type == 4 || type == 5) && !st.force &&
      st.page->bodyBottom < qpPos(st).y + height + h.extraLineHeight)
    return false;
  int32_t physical = st.page->physicalPage;
  if ((type == 11 && physical == 1) || (type == 1 && physical != 1)) return true;
  if (!h.closed) return true;
  // On a width of 2400, a section 600 wide starts at 900 when centred and at 1800 when set to the
  // right.
  int32_t x = h.placement == 1 ? st.W / 2 - w / 2 : h.placement == 2 ? st.W - w : 0;
  int32_t T = qpDevY(st, st.marginTop), B = qpDevY(st, st.marginBottom);
  bool absolute = st.p->absoluteApply;
  SPage& page = *st.page;
  switch (type) {
    case 0: {
      // Positions count from the top margin, so y is negative inside it. With offY 50, T 300 and
      // height 400, y is -250 and the body starts at 150; with height 200 the section ends at -50
      // and the body stays at 0.
      int32_t y = absolute && st.p->absoluteTop > 0 ? qpDevY(st, st.p->absoluteTop) - T : st.offY - T;
      qpDrawSection(st, h, x, y);
      page.bodyTop = std::max(0, y + height);
      break;
    }
    case 1:
    case 2:
    case 11: {
      int32_t y = page.bodyTop;
      qpDrawSection(st, h, x, y);
      page.bodyTop = y + height;
      break;
    }
    case 3: {
      int32_t y = qpPos(st).y >= 0 ? page.bodyTop : 0;
      qpDrawSection(st, h, x, y);
      page.bodyTop = y + height;
      break;
    }
    // These stack upwards: each one stands on bodyBottom and then raises it, so the first drawn is
    // the lowest.
    case 7:
    case 8:
    case 9: {
      int32_t y = page.bodyBottom - height;
      qpDrawSection(st, h, x, y);
      page.bodyBottom = y;
      break;
    }
    case 10: {
      int32_t edge = absolute && st.p->absoluteBottom > 0 ? qpDevY(st, st.p->absoluteBottom) : st.offY;
      // Mirrors type 0 at the bottom edge. With H 3000, B 300, edge 50 and height 200, y is 3050,
      // inside the margin, and the body keeps 3000; a height of 400 gives 2850 and shortens the
      // body to that.
      int32_t y = st.H + B - edge - height;
      if (st.p->previewPainting) y -= st.offY;
      qpDrawSection(st, h, x, y);
      page.bodyBottom = std::min(st.H, y);
      break;
    }
    default:   // 4, 5 and 6 stand where the flow is
      qpDrawSection(st, h, x, qpPos(st).y);
      break;
  }
  return true;
}

// Runs the section once through qpDrawSection on an information DC, where nothing is printed, and
// takes the extents it reached as width and height.
void qpHeaderMeasure(SPrintout& p, SHeader& h) {
  QP_PRINTER_T* printer = p.printer;
  HDC dc = printer ? CreateICA(printer->driver.c_str(), printer->device.c_str(), printer->port.c_str(),
                               printer->hasDevMode ? &printer->devMode : nullptr)
                   : 0;
  if (!dc) {
    // Without a printer to measure on, the user may choose one; the
    // section stays open.
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.Flags = printer ? printer->dialogFlags : 0;
    if (PrintDlgA(&pd) && printer) qpPrinterTakeDialog(*printer, pd);
    return;
  }
  SetMapMode(dc, MM_ANISOTROPIC);
  // With TA_UPDATECP, text starts at the DC's current position and moves it on, so consecutive
  // texts follow each other on the baseline.
  SetTextAlign(dc, TA_BASELINE | TA_UPDATECP);
  SetBkMode(dc, TRANSPARENT);
  // Page number markers measure as this number, wide enough for the page
  // numbers of a long document.
  SPage page;
  page.number = QP_MEASURE_PAGE;
  page.physicalPage = QP_MEASURE_PAGE;
  page.printout = &p;
  QP_FLOW_T flow;
  QP_DRAW_T st;
  st.dc = dc;
  st.p = &p;
  st.page = &page;
  st.W = GetDeviceCaps(dc, HORZRES);
  st.H = GetDeviceCaps(dc, VERTRES);
  st.dpiX = GetDeviceCaps(dc, LOGPIXELSX);
  st.dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  st.flow = &flow;
  st.measuring = true;
  page.bodyBottom = st.H;
  // The section must count as closed before the call below, since qpDrawSection returns at once
  // for an open one. Its size is zeroed because the same method reads it, and an earlier
  // measurement must not enter the new one.
  h.closed = 1;
  h.measuring = 1;
  h.width = h.height = 0;
  qpMove(st, 0, 0);
  qpDrawSection(st, h, 0, 0);
  h.width = qpFromDevice(st.extentX, st.dpiX);
  h.height = qpFromDevice(st.extentY, st.dpiY);
  // This height stays in device units, as the room test adds it unconverted. The inner block ends
  // the font's scope before the DC is deleted.
  if (h.extraLines) {
    QP_FONT_SCOPE_T font(dc, h.extraLineFont, false);
    h.extraLineHeight = font.lineHeight() * h.extraLines;
  }
  h.measuring = 0;
  DeleteDC(dc);
  p.currentHeader = nullptr;
}
