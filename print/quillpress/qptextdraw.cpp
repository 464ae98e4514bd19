// Text items: the line a text starts, columns, the whole-text and
// substitution markers, numbers, alignment, width limits and word wrap.
#include <algorithm>
#include <string>

#include "print/quillpress/qpdraw.h"
#include "print/quillpress/qpdrawpriv.h"
#include "print/quillpress/qpsettings.h"

namespace {
int32_t textWidth(HDC dc, const std::string& s) {
  SIZE size{};
  if (s.empty()) return 0;
  GetTextExtentPoint32A(dc, s.data(), int(s.size()), &size);
  return size.cx;
}

// How many characters of `s` fit in `room`.
int32_t fitting(HDC dc, const std::string& s, int32_t room) {
  int fit = 0;
  SIZE size{};
  if (s.empty()) return 0;
  GetTextExtentExPointA(dc, s.data(), int(s.size()), std::max(room, 0), &fit, nullptr, &size);
  return fit;
}

// Draws `s` at the current position, which advances by it; while measuring
// only the position moves, and the section's extent grows.
void output(QP_DRAW_T& st, const std::string& s, const QP_FONT_SCOPE_T& font) {
  POINT before = qpPos(st);
  int32_t width = textWidth(st.dc, s);
  if (st.measuring) {
    qpMove(st, before.x + width, before.y);
  } else {
    TextOutA(st.dc, 0, 0, s.data(), int(s.size()));
    POINT after = qpPos(st);
    // Windows 3.x did not move the position on output.
    if (!qpSettings().platformFlag && after.x == before.x && after.y == before.y)
      qpMove(st, before.x + width, before.y);
  }
  if (st.measuring) {
    POINT at = qpPos(st);
    st.extentX = std::max(st.extentX, at.x + font.metrics().tmAveCharWidth);
    st.extentY = std::max(st.extentY, at.y + font.lineHeight() / 2);
  }
}

bool isBreak(char c) { return c == ' ' || c == '-'; }

// Word wrap of `s` from the current position to the right limit; answers 0
// when all of it is drawn, else the offset after the last break drawn.
int32_t wrap(QP_DRAW_T& st, const std::string& s, int32_t right, int32_t bottom, const QP_FONT_SCOPE_T& font) {
  POINT start = qpPos(st);
  int32_t x0 = start.x, y = start.y;
  size_t line = 0;
  size_t n = s.size();
  long lastFit = -1;
  size_t i = 0;
  while (i < n) {
    if (!isBreak(s[i]) && i + 1 != n) {
      ++i;
      continue;
    }
    if (x0 + textWidth(st.dc, s.substr(line, i - line + 1)) <= right) {
      lastFit = long(i++);
      continue;
    }
    size_t next;
    if (lastFit >= long(line)) {
      // The break character itself is not drawn.
      output(st, s.substr(line, size_t(lastFit) - line), font);
      next = size_t(lastFit) + 1;
    } else {
      // A word wider than the room is cut after what fits, at least one
      // character.
      size_t fit = size_t(std::max(fitting(st.dc, s.substr(line), right - x0), 1));
      fit = std::min(fit, n - line);
      output(st, s.substr(line, fit), font);
      next = line + fit;
    }
    y += font.lineHeight();
    if (bottom < y) return int32_t(next);
    qpMove(st, x0, y);
    line = next;
    lastFit = -1;
    if (line >= n) return 0;
    i = line;   // the candidates are looked at again on the new line
  }
  if (line < n) output(st, s.substr(line), font);
  return 0;
}

// The largest font of the line that the item at `index` starts.
const SFont* lineFont(const std::vector<std::unique_ptr<SLine>>& items, size_t index) {
  const SFont* best = items[index]->font;
  if (items[index]->lineEndOrHollow) return best;
  for (size_t j = index + 1; j < items.size(); ++j) {
    const SLine& it = *items[j];
    if (it.kind != QP_ITEM_TEXT || it.positionMode) continue;
    if (it.font && (!best || it.font->size > best->size)) best = it.font;
    if (it.lineEndOrHollow) break;
  }
  return best;
}

// The text as drawn: the sub-page count, then the page number, in place of
// their markers and whatever follows them.
std::string substituted(const QP_DRAW_T& st, const std::string& text) {
  std::string t = text;
  size_t at = t.find(QP_MARK_SUBPAGES);
  if (at != std::string::npos) t = t.substr(0, at) + std::to_string(st.p->subPageCounter);
  at = t.find(QP_MARK_PAGE);
  if (at != std::string::npos) t = t.substr(0, at) + std::to_string(st.page->physicalPage);
  return t;
}

void formatOnce(SLine& item) {
  if (item.decimalsOrPenWidth < 0 || item.y) return;
  const QP_SETTINGS_T& s = qpSettings();
  item.text = qpFormatNumber(item.text, item.decimalsOrPenWidth, s.decimalIn, s.decimalOut, s.thousands);
  item.lengthOrMove = uint16_t(std::min<size_t>(item.text.size(), UINT16_MAX));
  item.y = 1;
}

int32_t drawText(QP_DRAW_T& st, SLine& item, int32_t right, int32_t bottom, int32_t start) {
  if (item.x != 0 && qpDevX(st, item.x) >= right) return QP_TEXT_DONE;
  QP_FONT_SCOPE_T font(st.dc, item.font, true);
  POINT at = qpPos(st);
  if (item.kind == QP_ITEM_CONFIRM)
    return bottom < font.lineHeight() * item.linesToConfirm + at.y ? QP_TEXT_NO_ROOM : QP_TEXT_DONE;
  if (item.text == QP_MARK_PUSH) {
    if (!st.page->positions) st.page->positions = std::make_unique<QP_POSITIONS_T>();
    st.page->positions->push(at.x, at.y);
    return QP_TEXT_DONE;
  }
  if (item.text == QP_MARK_POP) {
    int32_t x, y;
    if (st.page->positions && st.page->positions->pop(&x, &y)) qpMove(st, x, y);
    return QP_TEXT_DONE;
  }
  if (item.text == QP_MARK_ZERO_SUBPAGES) {
    st.p->subPageCounter = 0;
    return QP_TEXT_DONE;
  }
  bool number = item.decimalsOrPenWidth >= 0;
  if (number && (item.x != 0 || item.text.find(QP_MARK_PAGE) == std::string::npos)) formatOnce(item);
  std::string shown = substituted(st, item.text);
  std::string s = size_t(std::max(start, 0)) < shown.size() ? shown.substr(size_t(std::max(start, 0))) : "";
  int32_t width = textWidth(st.dc, s);
  uint8_t align = item.font ? item.font->align : 0;
  if (item.x != 0) {
    int32_t x = qpDevX(st, item.x);
    if (number || align == 2) x -= width;
    else if (align == 1) x -= width / 2;
    qpMove(st, x, at.y);
  } else if (align && right != 0) {
    int32_t x;
    if (!st.flow->section && st.page->columns > 0 && item.column > 0)
      x = align == 1 ? at.x - width / 2 : at.x - width;   // on the column's left edge
    else
      x = align == 1 ? right / 2 - width / 2 : right - width;
    qpMove(st, x, at.y);
  }
  if (item.widthLimit > 0) {
    int32_t limit = qpDevX(st, item.widthLimit);
    if (limit < width) {
      s.resize(size_t(fitting(st.dc, s, limit)));
      width = textWidth(st.dc, s);
    }
  }
  at = qpPos(st);
  if (at.x + width <= right || item.alwaysDrawOrSingle || st.measuring) {
    output(st, s, font);
  } else {
    int32_t rest = wrap(st, s, right, bottom, font);
    if (rest > 0) return rest;
  }
  if (item.lineEndOrHollow) st.page->lineStart = 1;
  return QP_TEXT_DONE;
}
}  // namespace

int32_t qpDrawFlowText(QP_DRAW_T& st, size_t index, int32_t right, int32_t bottom, int32_t start) {
  const auto& items = *st.flow->items;
  SLine& item = *items[index];
  if (item.kind == QP_ITEM_TEXT && st.page->lineStart) {
    const SFont* f = lineFont(items, index);
    QP_FONT_SCOPE_T font(st.dc, f, false);
    const TEXTMETRICA& tm = font.metrics();
    int32_t y = qpPos(st).y;
    if (st.flow->firstLine) {
      int32_t top = st.flow->section ? st.flow->top : st.page->bodyTop;
      y = top - tm.tmExternalLeading - tm.tmInternalLeading;
      st.flow->firstLine = false;
    }
    int32_t baseline = y + tm.tmHeight + tm.tmExternalLeading;
    if (!st.flow->section && st.page->bodyBottom < baseline && !st.force) return QP_TEXT_LINE_STOP;
    qpMove(st, 0, baseline);
    st.page->lineStart = 0;
    st.page->lineFont = f;
  }
  if (!st.flow->section && st.page->columns > 0 && item.kind == QP_ITEM_TEXT) {
    int32_t column = st.W / st.page->columns;
    qpMove(st, column * item.column, qpPos(st).y);
    right = column * (item.column + 1);
  }
  POINT before = qpPos(st);
  int32_t r = drawText(st, item, right, bottom, start);
  if (st.noUpdate) qpMove(st, before.x, before.y);
  return r;
}
