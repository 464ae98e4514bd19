// One sheet of a page: what repeats on a continuation sheet, then the items
// from where the sheet starts until one does not fit.
#include <algorithm>

#include "platform/gdi/winprint.h"
#include "print/quillpress/qpdraw.h"
#include "print/quillpress/qpdrawpriv.h"
#include "print/quillpress/qpunits.h"

namespace {
// Draws one sheet at a time. qpDrawPage fills the drawing state, lets repeatBefore redraw headers
// and shapes when the sheet starts past item 1, then hands each item to the text, graphic, header
// or chart drawing. These share the DC's current position and the flow in QP_DRAW_T, so items must
// be drawn in order. The answer serves as the next call's start, and start item 1 means the page
// is complete. Charts go through a process-wide callback table.
const QP_CHART_OPS_T* chartOps = nullptr;

// A metafile DC can report the technology of its reference printer, so the object type is tested
// too; escapes are then sent to a real printer DC only.
bool isPrinterDc(HDC dc) { return GetObjectType(dc) == OBJ_DC && GetDeviceCaps(dc, TECHNOLOGY) == DT_RASPRINTER; }

const SHeader* headerAt(const SPage& page, size_t item) {
  if (item < 1 || item > page.items.size()) return nullptr;
  const SLine& it = *page.items[item - 1];
  return it.kind == QP_ITEM_HEADER ? it.header : nullptr;
}

// Whether a row header referenced at item i is still its group's current
// one when the sheet continues at item g.
bool stillCurrent(const SPage& page, size_t i, size_t g, const SHeader& h) {
  // The scan includes g itself: with row 1 at item 2 and row 2 at item 9, a sheet starting at item
  // 9 does not repeat row 1.
  for (size_t j = i + 1; j <= g; ++j) {
    const SHeader* o = headerAt(page, j);
    if (o && o->type == h.type && o->id == h.id && o->row > h.row) return false;
  }
  // In mode 2 a type 4 header is also dropped when the sheet opens with a type 4 header of a lower
  // id: id 3 is not repeated above id 2.
  if (h.repeatMode == 2 && h.type == 4) {
    const SHeader* o = headerAt(page, g);
    if (o && o->type == 4 && o->id < h.id) return false;
  }
  return true;
}

// Headers and every-sheet shapes before the start item, drawn again.
void repeatBefore(QP_DRAW_T& st, size_t g) {
  SPage& page = *st.page;
  bool rowHeaderSeen = false;
  for (size_t i = 1; i < g && i <= page.items.size(); ++i) {
    SLine& it = *page.items[i - 1];
    if (it.kind == QP_ITEM_HEADER && it.header) {
      SHeader& h = *it.header;
      if (h.repeatMode == 0 || h.type == 1 || h.type == 6) continue;
      if (h.type == 4 || h.type == 5) {
        if (!stillCurrent(page, i, g, h)) continue;
        // Only the first repeated row header goes to the body top; later ones follow from wherever
        // the one before left the position.
        if (!rowHeaderSeen) {
          qpMove(st, 0, page.bodyTop);
          st.flow->firstLine = false;
          rowHeaderSeen = true;
        }
      }
      qpDrawHeaderRef(st, h, false);
    } else if (it.kind == QP_ITEM_SHAPE && !it.alwaysDrawOrSingle &&
               (it.shapeKind == QP_SHAPE_ELLIPSE || it.shapeKind == QP_SHAPE_RECT ||
                it.shapeKind == QP_SHAPE_XYLINE)) {
      POINT end = qpDrawGraphic(st, it, st.W, page.bodyBottom);
      if (it.lengthOrMove) qpMove(st, end.x, end.y);
    }
  }
}

// A chart item; false when its box does not fit above the body bottom.
bool drawChart(QP_DRAW_T& st, SLine& item) {
  if (!chartOps || !item.chart) return true;
  if (st.flow->firstLine) qpMove(st, 0, st.page->bodyTop);
  POINT before = qpPos(st);
  int32_t x = qpDevX(st, item.x);
  int32_t y = qpDevY(st, item.y);
  int32_t height = chartOps->height ? chartOps->height(*item.chart, st.dc) : 0;
  bool flowing = item.y == QP_AT_CURRENT;
  if (flowing) {
    // A flowing chart takes its top from the current position, and a box ending exactly on the
    // body bottom still fits.
    y = before.y;
    st.flow->firstLine = false;
    if (st.page->bodyBottom < y + height && !st.force) return false;
  }
  qpMove(st, x, y);
  int32_t below = chartOps->draw ? chartOps->draw(*item.chart, st.dc) : 0;
  // With y 500, height 300 and 40 units of text below, the flow resumes at 840. Otherwise the
  // chart leaves the position as it found it.
  if (flowing && item.lengthOrMove)
    qpMove(st, 0, y + height + below);
  else
    qpMove(st, before.x, before.y);
  return true;
}
}  // namespace

void qpChartSetOps(const QP_CHART_OPS_T* ops) { chartOps = ops; }

QP_CONTINUATION_T qpDrawPage(const QP_PAGE_DRAW_T& in) {
  SPage& page = *in.page;
  SPrintout& p = *page.printout;
  QP_FLOW_T flow;
  flow.items = &page.items;
  QP_DRAW_T st;
  st.dc = in.dc;
  st.p = &p;
  st.page = &page;
  st.W = in.width;
  st.H = in.height;
  st.marginLeft = in.marginLeft;
  st.marginTop = in.marginTop;
  st.marginRight = in.marginRight;
  st.marginBottom = in.marginBottom;
  st.offX = in.offsetX;
  st.offY = in.offsetY;
  st.dpiX = GetDeviceCaps(in.dc, LOGPIXELSX);
  st.dpiY = GetDeviceCaps(in.dc, LOGPIXELSY);
  st.printer = isPrinterDc(in.dc);
  st.flow = &flow;
  // Text drawing relies on the DC's current position, which TA_UPDATECP makes each text output
  // start from and advance.
  SetTextAlign(in.dc, TA_BASELINE | TA_UPDATECP);
  SetBkMode(in.dc, TRANSPARENT);

  page.physicalPage = in.physicalPage;
  page.lineStart = 1;
  page.lineFont = nullptr;
  page.bodyTop = 0;
  page.bodyBottom = in.height;
  p.subPageCounter = in.start.subPages;
  p.absoluteApply = in.physicalPage == 1 || p.absoluteEveryPage;
  qpMove(st, 0, 0);

  size_t g = size_t(std::max(in.start.startItem, 1));
  if (g > 1) repeatBefore(st, g);

  QP_CONTINUATION_T result{1, 0, 0};
  bool firstText = true;
  for (size_t i = g; i <= page.items.size(); ++i) {
    SLine& item = *page.items[i - 1];
    // The sheet's first item is drawn even when it does not fit: it would
    // not fit on the next sheet either.
    st.force = i == g;
    bool stop = false;
    switch (item.kind) {
      case QP_ITEM_HEADER:
        if (item.header && !qpDrawHeaderRef(st, *item.header, true)) result = {int32_t(i), 0, 0}, stop = true;
        break;
      case QP_ITEM_SHAPE:
      case QP_ITEM_PICTURE:
      case QP_ITEM_ESCAPE: {
        POINT end = qpDrawGraphic(st, item, st.W, page.bodyBottom);
        if (item.kind != QP_ITEM_ESCAPE && item.lengthOrMove) qpMove(st, end.x, end.y);
        break;
      }
      case QP_ITEM_CHART:
        if (!drawChart(st, item)) result = {int32_t(i), 0, 0}, stop = true;
        break;
      case QP_ITEM_TEXT:
      case QP_ITEM_CONFIRM: {
        // Marker items only switch the update mode; they leave before firstText is cleared, so
        // they do not use up the start offset.
        if (item.positionMode) {
          st.noUpdate = item.positionMode == 1;
          break;
        }
        int32_t offset = firstText ? in.start.textOffset : 0;
        firstText = false;
        int32_t r = qpDrawFlowText(st, i - 1, st.W, page.bodyBottom, offset);
        // A ConfirmLines item has done its work once it ends the sheet, so the next one starts
        // after it; otherwise it would be met again. A cut text resumes at its own item: offset
        // 120 with 80 more drawn gives 200.
        if (r == QP_TEXT_NO_ROOM) result = {int32_t(i + 1), 0, 0}, stop = true;
        else if (r == QP_TEXT_LINE_STOP) result = {int32_t(i), offset, 0}, stop = true;
        else if (r > 0) result = {int32_t(i), offset + r, 0}, stop = true;
        break;
      }
    }
    if (stop) break;
  }
  // A ConfirmLines item that was the last leaves nothing for another sheet.
  if (result.startItem > int32_t(page.items.size())) result = {1, 0, 0};
  // The count was seeded from the start entry, so a sheet begun with 1 answers 2 unless drawing
  // changed the counter.
  result.subPages = ++p.subPageCounter;
  return result;
}
