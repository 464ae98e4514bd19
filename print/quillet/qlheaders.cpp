// Header and footer sections: collecting, layout, drawing and the page area.
#include "print/quillet/qlheaders.h"

#include <algorithm>
#include <cmath>

#include "print/quillet/qldocument.h"
#include "print/quillet/qlerrors.h"

namespace {
const char* const CAPTION = "Quillet";

// The placement kind of each fixed slot (-1: no such slot; 4 and 5 are groups).
constexpr int PLACEMENT_OF[12] = {QL_AT_TOP_LIMIT,     QL_AT_CURRENT,        QL_AT_CURRENT, QL_AT_CURRENT,
                                  QL_GROUP_HEADER,     QL_GROUP_FOOTER,      QL_AT_CURRENT_FITS, -1,
                                  QL_ABOVE_TEXT_BOTTOM, QL_ABOVE_TEXT_BOTTOM, QL_AT_BOTTOM_LIMIT, QL_AT_CURRENT};
// Types with one slot each, regardless of level. Types 4 and 5 are kept per group level instead,
// and 7 has no slot.
bool fixedType(int type) { return type >= 0 && type <= 11 && type != 4 && type != 5 && type != 7; }
bool knownType(int type) { return type >= 0 && type <= 11 && type != 7; }
}  // namespace

void TQLHeaders::Reset() {
  // The fixed slots are filled with empty sections, so Slot finds one even if the program never
  // began it. Group slots stay null until BeginHeader, and WriteHeader answers false for them.
  for (int t = 0; t < 12; ++t) fixed_[t] = fixedType(t) ? std::make_unique<TQLHeader>(PLACEMENT_OF[t]) : nullptr;
  for (auto& g : groupHeader_) g.reset();
  for (auto& g : groupFooter_) g.reset();
  current_ = nullptr;
}

// Returns the address of the owning pointer, so BeginHeader can replace the section in place. The
// level is checked for groups, where it is the array index, and ignored for fixed types.
std::unique_ptr<TQLHeader>* TQLHeaders::slotOf(int type, int level) {
  if (type == 4 || type == 5) {
    if (level < 1 || level > QL_MAX_GROUP_LEVEL) return nullptr;
    return type == 4 ? &groupHeader_[level] : &groupFooter_[level];
  }
  return fixedType(type) ? &fixed_[type] : nullptr;
}

TQLHeader* TQLHeaders::Slot(int type, int level) {
  std::unique_ptr<TQLHeader>* s = slotOf(type, level);
  return s ? s->get() : nullptr;
}

bool TQLHeaders::BeginHeader(TQLDocument& doc, int type, int level) {
  std::unique_ptr<TQLHeader>* slot = slotOf(type, level);
  if (!slot) return false;
  // Beginning a group header anew drops the footer of that level, which has to be defined again
  // after it.
  if (type == 4) groupFooter_[level].reset();
  // A group ends at its footer: its header no longer repeats.
  if (type == 5 && groupHeader_[level]) groupHeader_[level]->repeat = false;
  *slot = std::make_unique<TQLHeader>(PLACEMENT_OF[type]);
  // A plain pointer into the slot, which keeps ownership. It must be cleared or set anew whenever
  // that slot is replaced, as Reset and this method do.
  current_ = slot->get();
  doc.SetInHeader(true);
  return true;
}

bool TQLHeaders::AddItem(TQLDocument&, const TQLLineItem& item, bool endOfLine) {
  TQLHeader* h = current_;
  if (!h) return false;
  // A line is opened when its first item arrives, not when the previous line ends. "A" with
  // endOfLine followed by "B" gives two lines, and an end of line on the last item leaves no empty
  // line behind.
  if (h->newLine || h->lines.empty()) {
    if (int(h->lines.size()) >= QL_MAX_SECTION_LINES) {
      // Built for its message text and not thrown: the user is told, the item is refused and the
      // section keeps the lines it has.
      EMaxLinesExceeded e;
      MessageBoxA(0, e.what(), CAPTION, 0);
      return false;
    }
    h->lines.emplace_back();
    h->newLine = false;
  }
  h->lines.back().items.push_back(item);
  if (endOfLine) h->newLine = true;
  return true;
}

bool TQLHeaders::SetPlacement(int align) {
  if (!current_) return false;
  if (align < 0 || align > 2) {
    MessageBoxA(0, "Invalid Header Placement value", CAPTION, 0);
    return false;
  }
  current_->align = align;
  return true;
}

bool TQLHeaders::SetFrame(TQLDocument& doc, int kind, uint32_t penColor, int penWidth, uint32_t fillColor, bool filled) {
  if (!current_) return false;
  // Any kind other than 0 and 1 frames the text.
  current_->frame = kind == 0 ? QL_FRAME_NONE : kind == 1 ? QL_FRAME_COLUMN : QL_FRAME_TEXT;
  current_->penColor = TQLDocument::PrintColor(penColor);
  current_->penWidth = doc.HorizontalToDevice(penWidth);
  current_->fillColor = TQLDocument::PrintColor(fillColor);
  current_->filled = filled;
  return true;
}

bool TQLHeaders::SetMargin(TQLDocument& doc, int which, int value) {
  if (!current_ || which < 0 || which > 3) return false;
  // Margins 0 and 3 lie outside the frame, above and below it; 1 and 2 lie inside. A non-zero
  // inner margin also replaces the default padding in layOut.
  current_->margin[which] = doc.VerticalToDevice(value);
  return true;
}

bool TQLHeaders::SetWrap(bool repeat) {
  if (!current_) return false;
  current_->repeat = repeat;
  return true;
}

bool TQLHeaders::SetExtraLineCheck(TQLDocument& doc, int lines) {
  if (!current_) return false;
  // The sign of the font height is dropped: 3 lines at a height of -40 ask for 120 more units.
  // RenderHeader uses this in its fit test and does not move the writing position by it.
  current_->extraHeight = int(int64_t(lines) * std::abs(doc.Font().height));
  return true;
}

bool TQLHeaders::EndHeader(TQLDocument& doc) {
  TQLHeader* h = current_;
  if (!h) return false;
  // Layout comes first, because the text area worked out below depends on the height it sets.
  layOut(doc, *h);
  current_ = nullptr;
  doc.SetInHeader(false);
  if (h->placement == QL_AT_TOP_LIMIT || h->placement == QL_AT_BOTTOM_LIMIT) doc.RecalcTextArea();
  return true;
}

void TQLHeaders::layOut(TQLDocument& doc, TQLHeader& h) {
  h.height = 0;
  for (TQLLine& line : h.lines) {
    line.height = 0;
    doc.MeasureLine(line);
    h.height += line.height;
  }
  if (!h.lines.empty()) {
    // Without an inner margin, a quarter of the first or last line's height pads the text; a first
    // line of 50 gives 12.
    h.topPadding = h.margin[1] ? 0 : h.lines.front().height / 4;
    h.bottomPadding = h.margin[2] ? 0 : h.lines.back().height / 4;
    // Graphics may reach below the text lines, so the lowest edge is tracked as well. Two lines of
    // 40 with paddings of 10 make 100, but a rectangle at y 30 with height 90 raises that to 120.
    int running = h.topPadding, deepest = 0;
    for (const TQLLine& line : h.lines) {
      for (const TQLLineItem& it : line.items) {
        if (it.kind == QL_ITEM_TEXT || it.height == QL_EDGE) continue;
        int y = it.y == QL_CURRENT ? running : it.y;
        // For an XY line the height field holds the y of its end point, so y plus this difference
        // is that end point again.
        int height = it.kind == QL_ITEM_XYLINE ? it.height - y : it.height;
        deepest = std::max(deepest, y + height);
      }
      running += line.height;
    }
    h.height = std::max(h.height + h.topPadding + h.bottomPadding, deepest);
    h.height += 2 * h.penWidth + h.margin[1] + h.margin[2];
  }
  h.textExtent = h.flowingWidth = 0;
  for (TQLLine& line : h.lines) {
    line.ComputeExtent();
    h.textExtent = std::max(h.textExtent, line.extent);
    h.flowingWidth = std::max(h.flowingWidth, line.flowingWidth);
  }
  // The flowing text items get their places: as one block of the widest
  // flowing width, or across the column.
  const QL_LAYOUT_T& l = doc.Layout();
  int left = l.left[0], right = l.right[0];
  // Aligns items within the block, not the column: with x0 100, a flowing width of 300 and an item
  // 80 wide, right alignment gives x = 320.
  auto asBlock = [&](int x0) {
    for (TQLLine& line : h.lines) {
      int x = x0;
      for (TQLLineItem& it : line.items) {
        if (it.kind != QL_ITEM_TEXT || it.positioned) continue;
        if (it.align == QL_ALIGN_RIGHT) it.x = x0 + h.flowingWidth - it.width;
        else if (it.align == QL_ALIGN_CENTRE) it.x = x0 + (h.flowingWidth - it.width) / 2;
        else it.x = x;
        x += it.width;
        // The x is now a final left edge, so the alignment is reset to left, and the mark keeps a
        // later layout from moving the item again.
        it.positioned = true;
        it.align = QL_ALIGN_LEFT;
      }
    }
  };
  // The same walk, but right and centred items are placed against the column's edges.
  auto acrossColumn = [&](int x0) {
    for (TQLLine& line : h.lines) {
      int x = x0;
      for (TQLLineItem& it : line.items) {
        if (it.kind != QL_ITEM_TEXT || it.positioned) continue;
        if (it.align == QL_ALIGN_RIGHT) it.x = right - it.width - h.penWidth;
        else if (it.align == QL_ALIGN_CENTRE) it.x = left + (right - left - it.width) / 2;
        else it.x = x;
        x += it.width;
        it.positioned = true;
        it.align = QL_ALIGN_LEFT;
      }
    }
  };
  if (h.align == 1) {
    // With a column from 100 to 1100 and a flowing width of 400, the block starts at 400. If the
    // start is not above 0, the items keep their own alignment.
    int x0 = left + int(std::trunc((right - left - h.flowingWidth) / 2.0));
    if (x0 > 0) asBlock(x0);
  } else if (h.align == 2) {
    int x0 = right - h.flowingWidth - h.penWidth;
    if (x0 > 0) asBlock(x0);
  } else if (h.frame == QL_FRAME_TEXT) {
    asBlock(left + h.penWidth);
  } else {
    acrossColumn(left + h.penWidth);
  }
}

void TQLHeaders::RenderHeader(TQLDocument& doc, TQLHeader& h) {
  QL_LAYOUT_T& l = doc.MutableLayout();
  int kind = h.placement;
  // Relies on the order of the placement constants: the kinds in this range need room between the
  // writing position and the text bottom. With 3000 as the bottom, y 2800, height 150 and extra
  // 100 reach 3050, so a new page is begun. The sum is 64-bit so that it can't overflow.
  if (kind >= QL_GROUP_HEADER && kind <= QL_ABOVE_TEXT_BOTTOM &&
      int64_t(l.textBottom) < int64_t(l.currentY) + h.height + h.extraHeight) {
    if (!doc.NewPage(l.columnCount, false)) throw EQLError("RenderHeader Error");
    // A repeating group header appears on the new page through the page's
    // sections; one that does not repeat is drawn there now.
    if (kind == QL_GROUP_HEADER && h.repeat) return;
    // The layout is held by reference, so this second test sees the values of the new page.
    // Failing again means the section can't fit, and another page would not help.
    if (int64_t(l.textBottom) < int64_t(l.currentY) + h.height + h.extraHeight) throw EHeaderOverFlow();
  }
  // Fetched after a possible page break, so the drawing goes to the page that is current now.
  HDC dc = doc.PageCanvas();
  if (!dc) throw EQLError("RenderHeader Error");
  int savedY = l.currentY;
  int top = kind == QL_AT_TOP_LIMIT        ? l.topLimit + h.margin[0]
            : kind == QL_ABOVE_TEXT_BOTTOM ? l.textBottom - h.height - h.margin[3]
            : kind == QL_AT_BOTTOM_LIMIT   ? l.bottomLimit - h.height - h.margin[3]
                                           : l.currentY + h.margin[0];
  h.top = top;
  l.currentY = top;

  if (!h.lines.empty() && h.frame != QL_FRAME_NONE) {
    HGDIOBJ oldBrush = GetCurrentObject(dc, OBJ_BRUSH);
    // The inside-frame style keeps a thick border within the rectangle, matching the two pen
    // widths that layOut counted into the height.
    HPEN pen = CreatePen(PS_INSIDEFRAME, h.penWidth, h.penColor);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HBRUSH fill = h.filled ? CreateSolidBrush(h.fillColor) : 0;
    SelectObject(dc, fill ? fill : HBRUSH(GetStockObject(HOLLOW_BRUSH)));
    int left = l.left[0], right = l.right[0];
    if (h.frame == QL_FRAME_TEXT) {
      int w = h.textExtent + 2 * h.penWidth;
      // Centred, in a column from 100 to 1100 with a text extent of 300 and a pen of 5, the frame
      // runs from 445 to 755.
      left = h.align == 0   ? l.left[0]
             : h.align == 1 ? int(std::trunc((l.right[0] - l.left[0] - h.textExtent) / 2.0 + l.left[0] - h.penWidth))
                            : l.right[0] - h.textExtent - 2 * h.penWidth;
      right = left + w;
    }
    Rectangle(dc, left, top, right, top + h.height);
    // The old brush and pen go back before the new ones are deleted, since a GDI object must not
    // be deleted while it is selected.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    if (fill) DeleteObject(fill);
  }

  l.currentY += h.penWidth + h.topPadding + h.margin[1];
  for (TQLLine& line : h.lines) doc.RenderLine(line, &h);
  l.currentX[0] = l.left[0];

  switch (kind) {
    case QL_AT_TOP_LIMIT:
      // The limit moves down by the section and its outer margins, so a further section of this
      // kind is placed beneath it: 100 with height 200 and margins of 10 becomes 320.
      l.topLimit += h.height + h.margin[0] + h.margin[3];
      l.textTop = std::max(l.topLimit, l.textTop);
      l.currentY = l.textTop;
      break;
    case QL_ABOVE_TEXT_BOTTOM:
      // The text area shrinks from below but never past its top. The writing position is put back,
      // as this section is not part of the running text.
      l.textBottom = std::max(l.textTop, l.textBottom - h.height - h.margin[0] - h.margin[3]);
      l.currentY = savedY;
      break;
    case QL_AT_BOTTOM_LIMIT:
      l.bottomLimit -= h.height + h.margin[0] + h.margin[3];
      l.textBottom = std::min(l.bottomLimit, l.textBottom);
      l.currentY = savedY;
      break;
    default:
      // The upper margin is already in top, so just the lower one is added.
      l.currentY = top + h.height + h.margin[3];
      break;
  }
}

bool TQLHeaders::writeSlot(TQLDocument& doc, int type, int level) {
  TQLHeader* h = Slot(type, level);
  if (!h) return true;
  RenderHeader(doc, *h);
  return true;
}

bool TQLHeaders::WriteHeader(TQLDocument& doc, int type, int level) {
  if (!knownType(type)) {
    MessageBoxA(0, "Invalid Header Type", CAPTION, 0);
    return false;
  }
  // Tested for fixed types too, although their slots ignore the level.
  if (level > QL_MAX_GROUP_LEVEL) return false;
  TQLHeader* h = Slot(type, level);
  if (!h) return false;
  if (type == 11 && doc.PageCount() == 1) return true;
  try {
    RenderHeader(doc, *h);
  } catch (const EHeaderOverFlow& e) {
    // A section that does not fit even on a fresh page: the program is told.
    MessageBoxA(0, e.what(), CAPTION, 0);
  } catch (const EQLError&) {
  }
  return true;
}

bool TQLHeaders::WriteAllHeaders(TQLDocument& doc) {
  try {
    // The order matters. Type 0 moves the text top, from which the global items measure their y.
    // Type 10 may pull the text bottom up before type 8 is set against it, and group headers
    // follow the other sections at the writing position.
    writeSlot(doc, 0);
    doc.DrawGlobalItems();
    if (doc.PageCount() == 1) writeSlot(doc, 1);
    writeSlot(doc, 2);
    if (doc.PageCount() != 1) writeSlot(doc, 11);
    writeSlot(doc, 3);
    writeSlot(doc, 10);
    writeSlot(doc, 8);
    for (int level = 1; level <= QL_MAX_GROUP_LEVEL; ++level)
      if (groupHeader_[level] && groupHeader_[level]->repeat) RenderHeader(doc, *groupHeader_[level]);
  } catch (const EQLError&) {
    // The first failure ends the run: sections already drawn stay on the page and the remaining
    // ones are left out.
    return false;
  }
  return true;
}
