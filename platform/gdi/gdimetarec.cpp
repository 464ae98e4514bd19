// Recording into a metafile DC: every drawing call becomes its standard
// record, objects are created in the metafile's object table when they are
// first selected, text is stored in UTF-16 with the advances measured on the
// reference device, and bitmaps as 24-bit DIBs.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/gdi/gdimeta.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// The metafile DCs being recorded, so that a deleted object leaves their tables.
std::vector<META_DC_T*>& recordings() {
  // The list is allocated once and never freed, so a recorder destroyed during static destruction
  // at program exit can still remove itself from it.
  static auto* v = new std::vector<META_DC_T*>;
  return *v;
}

template <class R>
void put(META_DC_T& m, const R& rec) {
  // The structure is copied byte for byte, so its emr must already hold the record's full size.
  // The count covers only records added here and in putWithTail; gdiMetaFinish adds two for the
  // header and the end record.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&rec);
  m.records.insert(m.records.end(), p, p + sizeof rec);
  m.count++;
}
// A record of a fixed part and a tail of bytes, padded to 4.
void putWithTail(META_DC_T& m, const void* head, size_t headSize, const std::vector<uint8_t>& tail) {
  // Nothing is padded or measured here: the caller passes a tail already rounded up to 4 bytes and
  // a head whose size field includes that tail.
  const uint8_t* p = static_cast<const uint8_t*>(head);
  m.records.insert(m.records.end(), p, p + headSize);
  m.records.insert(m.records.end(), tail.begin(), tail.end());
  m.count++;
}
EMR emr(DWORD type, size_t size) { return EMR{type, DWORD(size)}; }

// Grows the bounds by a logical rectangle (both corners), in device pixels.
void grow(META_DC_T& m, int l, int t, int r, int b) {
  // The corners are mapped at once and kept in device pixels, so a later change of window or
  // viewport does not disturb bounds already gathered. A negative extent can swap the corners,
  // hence the min and max.
  POINT a = gdiToDevice(m.dc->st, l, t), c = gdiToDevice(m.dc->st, r, b);
  RECT d{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
  // The first rectangle is taken as it is; a union with an unset rectangle would wrongly pull in
  // its corner.
  if (!m.hasBounds) {
    m.bounds = d;
    m.hasBounds = true;
    return;
  }
  m.bounds.left = std::min(m.bounds.left, d.left);
  m.bounds.top = std::min(m.bounds.top, d.top);
  m.bounds.right = std::max(m.bounds.right, d.right);
  m.bounds.bottom = std::max(m.bounds.bottom, d.bottom);
}
// The device bounds of a logical box, inclusive, as records carry them.
RECTL boundsOf(const META_DC_T& m, int l, int t, int r, int b) {
  POINT a = gdiToDevice(m.dc->st, l, t), c = gdiToDevice(m.dc->st, r, b);
  return RECTL{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

uint32_t takeSlot(META_DC_T& m) {
  // Slot 0 is not handed out, because playback keeps the metafile's own handle there. The lowest
  // free slot is reused first: with 1 and 3 taken, 2 is returned.
  for (uint32_t i = 1; i < m.slots.size(); i++)
    if (!m.slots[i]) {
      m.slots[i] = true;
      return i;
    }
  // The table only grows, so its size is the peak number of slots and becomes the handle count in
  // the header.
  m.slots.push_back(true);
  return uint32_t(m.slots.size() - 1);
}

// The stock index of a stock object, or -1.
int stockIndex(HGDIOBJ obj) {
  const auto& stock = gdiState().stock;
  for (size_t i = 0; i < stock.size(); i++)
    if (stock[i] == obj) return int(i);
  return -1;
}

// Writes the record that creates `obj` in slot `index`; false for an object
// no record of this layer can hold.
bool create(META_DC_T& m, HGDIOBJ obj, uint32_t index) {
  switch (gdiKind(obj)) {
    case GDI_PEN: {
      auto p = gdiObj<PEN_T>(obj, GDI_PEN);
      // The width stays in logical units and only x carries it; the player scales it when it
      // creates the pen.
      put(m, EMRCREATEPEN{emr(EMR_CREATEPEN, sizeof(EMRCREATEPEN)), index, LOGPEN32{p->style, POINTL{p->width, 0}, p->color}});
      return true;
    }
    case GDI_BRUSH: {
      auto b = gdiObj<BRUSH_T>(obj, GDI_BRUSH);
      // Other styles are refused before anything is written, so the caller has only the slot to
      // give back.
      if (b->style != BS_SOLID && b->style != BS_NULL && b->style != BS_HATCHED) return false;
      // A system colour is resolved now, so the recording keeps the colour in force when the brush
      // was first selected.
      COLORREF c = b->sysColor >= 0 ? GetSysColor(b->sysColor) : b->color;
      put(m, EMRCREATEBRUSHINDIRECT{emr(EMR_CREATEBRUSHINDIRECT, sizeof(EMRCREATEBRUSHINDIRECT)), index,
                                    LOGBRUSH32{b->style, c, DWORD(b->hatch)}});
      return true;
    }
    case GDI_FONT: {
      const LOGFONTA& a = gdiObj<FONT_T>(obj, GDI_FONT)->lf;
      EMREXTCREATEFONTINDIRECTW r{};
      r.emr = emr(EMR_EXTCREATEFONTINDIRECTW, sizeof r);
      r.ihFont = index;
      LOGFONTW& w = r.elfw.elfLogFont;
      // Both font structures have the same layout up to the face name, so one copy moves all the
      // numeric fields. The name alone needs converting, and the zeroed record leaves it
      // terminated at 31 characters or fewer.
      std::memcpy(&w, &a, offsetof(LOGFONTA, lfFaceName));
      int n = int(strnlen(a.lfFaceName, LF_FACESIZE - 1));
      MultiByteToWideChar(CP_WESTERN_ANSI, 0, a.lfFaceName, n, w.lfFaceName, LF_FACESIZE - 1);
      put(m, r);
      return true;
    }
  }
  return false;
}

// The advances of UTF-16 text in the DC's font, measured as the reference device does.
std::vector<int> advances(const META_DC_T& m, const std::u16string& text, const int* dx) {
  // Advances given by the caller replace the measured ones and must number one for each UTF-16
  // unit of the text.
  std::vector<int> out(text.size());
  auto f = gdiCurrentFont(*m.dc);
  for (size_t i = 0; i < text.size(); i++)
    out[i] = dx ? dx[i] : gdiGlyph(*f, gdiWideCharOf(*f, text[i]), m.dc->scaledFonts).advance;
  return out;
}

// A 24-bit bottom-up DIB of a rectangle of a surface: its header and rows.
// Pixels outside the surface are black; a monochrome source takes the
// metafile DC's text and background colours.
std::vector<uint8_t> dibOf(const SURFACE_T& s, int x, int y, int w, int h, bool mono, const DC_STATE_T& st,
                           BITMAPINFOHEADER* header) {
  int row = gdiRowBytes(w, 24);
  *header = BITMAPINFOHEADER{40, w, h, 1, 24, BI_RGB, DWORD(row * h), 0, 0, 0, 0};
  // Zero filling also settles the padding bytes at the end of each row, which the loop below does
  // not write.
  std::vector<uint8_t> bits(size_t(row) * size_t(h), 0);
  for (int j = 0; j < h; j++) {
    // Rows are stored from the bottom up: with h = 3, the top row j = 0 goes to row 2 of the
    // buffer.
    uint8_t* out = &bits[size_t(h - 1 - j) * row];
    int sy = y + j;
    for (int i = 0; i < w; i++) {
      int sx = x + i;
      uint32_t v = 0;
      if (sx >= 0 && sy >= 0 && sx < s.width && sy < s.height) v = const_cast<SURFACE_T&>(s).at(sx, sy) & 0xFFFFFF;
      // A zero pixel takes the text colour and any other the background. A pixel outside a
      // monochrome source counts as zero, so it takes the text colour too.
      if (mono) v = v ? gdiPixel(st.bk) : gdiPixel(st.text);
      // The low byte goes first, which gives the blue, green, red order of a 24-bit DIB.
      out[i * 3] = uint8_t(v);
      out[i * 3 + 1] = uint8_t(v >> 8);
      out[i * 3 + 2] = uint8_t(v >> 16);
    }
  }
  return bits;
}

bool usesSource(DWORD rop) {
  // Bits 16 to 23 of a raster operation are its truth table, in which entries differing only in
  // the source bit lie two places apart. If the two halves agree, the source has no effect.
  // SRCCOPY has 0xCC, giving 0x33 against 0x00, so it uses the source; PATCOPY has 0xF0, giving
  // 0x30 twice, so it does not.
  uint32_t c = (rop >> 16) & 0xFF;
  return ((c >> 2) & 0x33) != (c & 0x33);
}

BOOL putDib(META_DC_T& m, int x, int y, int w, int h, const SURFACE_T& s, int sx, int sy, int sw, int sh, bool mono,
            DWORD rop) {
  // Mirrored or empty sources are refused. The product is taken in 64 bits so that large sides
  // cannot overflow before the comparison; the limit of 16M pixels keeps the rows to about 48 MB.
  if (sw <= 0 || sh <= 0 || int64_t(sw) * sh > 16 * 1024 * 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BITMAPINFOHEADER bih;
  std::vector<uint8_t> bits = dibOf(s, sx, sy, sw, sh, mono, m.dc->st, &bih);
  EMRSTRETCHDIBITS r{};
  // The tail is the 40-byte header followed directly by the rows, and both offsets below count
  // from the start of the record. With the standard 80-byte fixed part, the header is at 80 and
  // the rows are at 120.
  std::vector<uint8_t> tail(sizeof bih);
  std::memcpy(tail.data(), &bih, sizeof bih);
  tail.insert(tail.end(), bits.begin(), bits.end());
  r.emr = emr(EMR_STRETCHDIBITS, sizeof r + tail.size());
  r.rclBounds = boundsOf(m, x, y, x + w - 1, y + h - 1);
  r.xDest = x;
  r.yDest = y;
  // The source origin is zero because dibOf has already cut out the wanted rectangle; the DIB
  // holds nothing else.
  r.xSrc = 0;
  r.ySrc = 0;
  r.cxSrc = sw;
  r.cySrc = sh;
  r.offBmiSrc = sizeof r;
  r.cbBmiSrc = sizeof bih;
  r.offBitsSrc = DWORD(sizeof r + sizeof bih);
  r.cbBitsSrc = DWORD(bits.size());
  r.iUsageSrc = DIB_RGB_COLORS;
  r.dwRop = rop;
  r.cxDest = w;
  r.cyDest = h;
  putWithTail(m, &r, sizeof r, tail);
  grow(m, x, y, x + w - 1, y + h - 1);
  return TRUE;
}
}  // namespace

META_DC_T::META_DC_T() { recordings().push_back(this); }
META_DC_T::~META_DC_T() {
  // Leaving the list here is what keeps gdiMetaObjectDeleted from walking over a recorder that no
  // longer exists.
  auto& v = recordings();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

META_DC_T* gdiMetaOf(HDC h) {
  auto dc = gdiObj<DC_T>(h, GDI_DC);
  // The pointer is borrowed from the DC, so it must not be used after the DC is deleted unless
  // something else holds the recorder.
  return dc && dc->meta ? dc->meta.get() : nullptr;
}

void gdiMetaObjectDeleted(HGDIOBJ obj) {
  for (META_DC_T* m : recordings()) {
    auto it = m->objects.find(obj);
    if (it == m->objects.end()) continue;
    // The delete record shares the layout of the select record. Forgetting the handle matters as
    // well: a new object given the same handle value would otherwise be taken for the old one and
    // never get its own create record.
    put(*m, EMRSELECTOBJECT{emr(EMR_DELETEOBJECT, sizeof(EMRSELECTOBJECT)), it->second});
    m->slots[it->second] = false;
    m->objects.erase(it);
  }
}

int gdiMetaDeviceCaps(const META_DC_T& m, int index) {
  return index >= 0 && index < int(m.caps.size()) ? m.caps[size_t(index)] : 0;
}

void gdiMetaValue(META_DC_T& m, DWORD type, DWORD value) {
  // Saving has no parameter, so its record is the bare 8-byte head. The other types share one
  // layout of a head and a single value, 12 bytes in all.
  if (type == EMR_SAVEDC) {
    put(m, emr(EMR_SAVEDC, sizeof(EMR)));
    return;
  }
  put(m, EMRSETMAPMODE{emr(type, sizeof(EMRSETMAPMODE)), value});
}

// One layout serves every record that holds two numbers. Neither the bounds nor the DC's current
// position change here, unlike in gdiMetaLineTo.
void gdiMetaPoint(META_DC_T& m, DWORD type, int x, int y) { put(m, EMRLINETO{emr(type, sizeof(EMRLINETO)), POINTL{x, y}}); }

BOOL gdiMetaSelect(META_DC_T& m, HGDIOBJ obj) {
  int stock = stockIndex(obj);
  uint32_t index;
  if (stock >= 0) {
    // A stock object needs no slot or create record: its index goes into the select record with
    // the top bit set, so BLACK_PEN, index 7, becomes 0x80000007.
    index = ENHMETA_STOCK_OBJECT | uint32_t(stock);
  } else if (auto it = m.objects.find(obj); it != m.objects.end()) {
    index = it->second;
  } else {
    index = takeSlot(m);
    if (!create(m, obj, index)) {
      // A refused object has written no record, so releasing the slot leaves the recording as it
      // was.
      m.slots[index] = false;
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    // The slot is remembered only once its create record is written. Selecting the same pen twice
    // therefore records one creation and two selections.
    m.objects[obj] = index;
  }
  put(m, EMRSELECTOBJECT{emr(EMR_SELECTOBJECT, sizeof(EMRSELECTOBJECT)), index});
  return TRUE;
}

BOOL gdiMetaBox(META_DC_T& m, DWORD type, int l, int t, int r, int b) {
  put(m, EMRELLIPSE{emr(type, sizeof(EMRELLIPSE)), RECTL{l, t, r, b}});
  // Right and bottom edges are exclusive, so a box from 10 to 20 extends the bounds to 19. A clip
  // rectangle draws nothing and leaves them alone.
  if (type != EMR_INTERSECTCLIPRECT) grow(m, l, t, r - 1, b - 1);
  return TRUE;
}

BOOL gdiMetaRoundRect(META_DC_T& m, int l, int t, int r, int b, int w, int h) {
  put(m, EMRROUNDRECT{emr(EMR_ROUNDRECT, sizeof(EMRROUNDRECT)), RECTL{l, t, r, b}, SIZEL{w, h}});
  grow(m, l, t, r - 1, b - 1);
  return TRUE;
}

BOOL gdiMetaArc(META_DC_T& m, DWORD type, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  put(m, EMRARC{emr(type, sizeof(EMRARC)), RECTL{l, t, r, b}, POINTL{x1, y1}, POINTL{x2, y2}});
  // The bounds take in the whole ellipse's box, even where the arc covers only a part of it.
  grow(m, l, t, r - 1, b - 1);
  return TRUE;
}

BOOL gdiMetaLineTo(META_DC_T& m, int x, int y) {
  put(m, EMRLINETO{emr(EMR_LINETO, sizeof(EMRLINETO)), POINTL{x, y}});
  // The record holds only the end point, so the start comes from the tracked position. This must
  // run before the position moves, or the line's start would be missing from the bounds.
  grow(m, m.dc->st.pos.x, m.dc->st.pos.y, x, y);
  m.dc->st.pos = POINT{x, y};
  return TRUE;
}

BOOL gdiMetaPoly(META_DC_T& m, bool closed, const POINT* p, int n) {
  bool small = true;
  // The first point is read before the loop, so n must be at least 1.
  RECT box{p[0].x, p[0].y, p[0].x, p[0].y};
  for (int i = 0; i < n; i++) {
    // A single coordinate outside 16 bits switches the whole record to the wide layout. Three
    // points take 28 + 12 = 40 bytes in the small form and 28 + 24 = 52 in the wide one.
    small = small && gdiFits16(p[i].x) && gdiFits16(p[i].y);
    box = RECT{std::min(box.left, p[i].x), std::min(box.top, p[i].y), std::max(box.right, p[i].x), std::max(box.bottom, p[i].y)};
  }
  std::vector<uint8_t> tail;
  for (int i = 0; i < n; i++) {
    if (small) {
      POINTS q{int16_t(p[i].x), int16_t(p[i].y)};
      tail.insert(tail.end(), reinterpret_cast<uint8_t*>(&q), reinterpret_cast<uint8_t*>(&q) + sizeof q);
    } else {
      tail.insert(tail.end(), reinterpret_cast<const uint8_t*>(&p[i]), reinterpret_cast<const uint8_t*>(&p[i]) + sizeof(POINTL));
    }
  }
  // The fixed part of both layouts: type, size, bounds, count.
  struct HEAD_T { EMR emr; RECTL rclBounds; DWORD count; } head;
  // The player reads the points from byte 28, so any padding in this structure would shift them.
  static_assert(sizeof(HEAD_T) == 28, "the fixed part of a poly record");
  DWORD type = small ? (closed ? EMR_POLYGON16 : EMR_POLYLINE16) : (closed ? EMR_POLYGON : EMR_POLYLINE);
  head = HEAD_T{emr(type, sizeof head + tail.size()), boundsOf(m, box.left, box.top, box.right, box.bottom), DWORD(n)};
  putWithTail(m, &head, sizeof head, tail);
  grow(m, box.left, box.top, box.right, box.bottom);
  return TRUE;
}

BOOL gdiMetaFillRect(META_DC_T& m, const RECT& r, HBRUSH brush) {
  // A fill is a rectangle of the brush without a pen (whose rectangle
  // covers one pixel less on the right and at the bottom).
  HDC h = m.dc->self;
  // Small values stand for a system colour plus one: COLOR_WINDOW + 1 is 6 and picks
  // sysBrushes[5].
  HBRUSH b = (brush >= 1 && brush <= COLOR_COUNT) ? gdiState().sysBrushes[brush - 1] : brush;
  HGDIOBJ oldPen = m.dc->st.pen, oldBrush = m.dc->st.brush;
  // These calls go through the DC itself, so the selections are recorded too, and restoring the
  // old pen and brush below also restores them in playback. If the brush is refused, nothing has
  // changed yet.
  if (!SelectObject(h, b)) return 0;
  SelectObject(h, GetStockObject(NULL_PEN));
  Rectangle(h, r.left, r.top, r.right + 1, r.bottom + 1);
  SelectObject(h, oldPen);
  SelectObject(h, oldBrush);
  return 1;
}

BOOL gdiMetaText(META_DC_T& m, int x, int y, UINT options, const RECT* clip, const std::u16string& text, const int* dx) {
  DC_T& dc = *m.dc;
  std::vector<int> adv = advances(m, text, dx);
  int width = 0;
  for (int a : adv) width += a;
  auto f = gdiCurrentFont(dc);
  if (dc.st.align & TA_UPDATECP) {
    // The record carries the current position as its reference point; turned
    // text moves it down.
    x = dc.st.pos.x;
    y = dc.st.pos.y;
    // TA_CENTER contains the bit of TA_RIGHT, so it serves as the mask and the result is compared
    // for equality. The start is read before the position moves: right-aligned text moves it back
    // by the width, and centred text leaves it in place.
    UINT h = dc.st.align & TA_CENTER;
    (f->lf.lfEscapement == ESCAPEMENT_DOWN ? dc.st.pos.y : dc.st.pos.x) += h == TA_CENTER ? 0 : h == TA_RIGHT ? -width : width;
  }
  const FONT_METRICS_T& fm = gdiFontMetrics(*f, dc.scaledFonts);
  int left = x, top = y;
  UINT h = dc.st.align & TA_CENTER;
  if (h == TA_CENTER) left = x - width / 2;
  else if (h == TA_RIGHT) left = x - width;
  // TA_BASELINE includes the bit of TA_BOTTOM, so it has to be tested in full and first.
  if ((dc.st.align & TA_BASELINE) == TA_BASELINE) top = y - fm.ascent;
  else if (dc.st.align & TA_BOTTOM) top = y - fm.ascent - fm.descent;
  // Empty text still gets a box one pixel wide instead of an inverted one. With left 10 and width
  // 30, right is 39.
  int right = left + std::max(width, 1) - 1, bottom = top + fm.ascent + fm.descent - 1;
  if (f->lf.lfEscapement == ESCAPEMENT_DOWN) {
    // Turned text runs down from the reference point, its tops to the right.
    left = x - (top - y) - (fm.ascent + fm.descent) + 1;
    right = x - (top - y);
    // The top is replaced only after left and right have used top - y, the shift made by the
    // vertical alignment. With ascent 12 and descent 3, baseline text spans x - 2 to x + 12.
    top = y;
    bottom = y + std::max(width, 1) - 1;
  }

  // The advances are 32-bit values and must start on a 4-byte boundary: three characters take 6
  // bytes, rounded to 8, followed by 12 bytes of advances.
  size_t n = text.size(), textBytes = (n * 2 + 3) & ~size_t(3);
  EMREXTTEXTOUTW r{};
  r.emr = emr(EMR_EXTTEXTOUTW, sizeof r + textBytes + n * 4);
  r.rclBounds = boundsOf(m, left, top, right, bottom);
  r.iGraphicsMode = GM_COMPATIBLE;
  // The scales are hundredths of a millimetre per pixel: 320 mm across 1280 pixels gives 25. A
  // device reporting no pixels gets 0 instead of a division by zero.
  int px = gdiMetaDeviceCaps(m, HORZRES), py = gdiMetaDeviceCaps(m, VERTRES);
  r.exScale = px ? float(gdiMetaDeviceCaps(m, HORZSIZE) * 100.0 / px) : 0.0f;
  r.eyScale = py ? float(gdiMetaDeviceCaps(m, VERTSIZE) * 100.0 / py) : 0.0f;
  r.emrtext.ptlReference = POINTL{x, y};
  r.emrtext.nChars = DWORD(n);
  r.emrtext.offString = sizeof r;
  r.emrtext.fOptions = clip ? options & (ETO_OPAQUE | ETO_CLIPPED) : 0;   // the options need their rectangle
  r.emrtext.rcl = clip ? *clip : RECTL{0, 0, -1, -1};
  r.emrtext.offDx = DWORD(sizeof r + textBytes);
  std::vector<uint8_t> tail(textBytes + n * 4, 0);
  if (n) {
    std::memcpy(tail.data(), text.data(), n * 2);
    // Advances are stored even when the caller gave none, so playback spaces the characters as the
    // reference device measured them.
    std::memcpy(tail.data() + textBytes, adv.data(), n * 4);
  }
  putWithTail(m, &r, sizeof r, tail);
  grow(m, left, top, right, bottom);
  return TRUE;
}

BOOL gdiMetaBlt(META_DC_T& m, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  if (!usesSource(rop)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  TARGET_T s;
  if (!gdiTarget(src, &s)) return FALSE;
  // The source rectangle goes through the source DC's own mapping and then its offset on the
  // surface, while the destination stays in logical units for the record. A mapping that mirrors
  // the source gives a negative side, which putDib refuses.
  POINT a = gdiToDevice(s.dc->st, sx, sy), b = gdiToDevice(s.dc->st, sx + sw, sy + sh);
  return putDib(m, x, y, w, h, *s.surface, a.x + s.ox, a.y + s.oy, b.x - a.x, b.y - a.y, s.mono, rop);
}

BOOL gdiMetaDib(META_DC_T& m, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (!usesSource(rop)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto b = gdiDibDecode(info, bits, usage);
  if (!b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Source rows count from the bottom of a bottom-up DIB.
  int top = info->bmiHeader.biHeight > 0 ? b->height - sy - sh : sy;
  // In a bottom-up DIB 100 rows high, 20 rows from sy = 10 begin at row 70 from the top. The
  // decoded pixels are already colours, so the DC's text and background colours are not applied.
  return putDib(m, x, y, w, h, *b->surface, sx, top, sw, sh, false, rop);
}

// ---- Calls ----

HDC CreateEnhMetaFileA(HDC ref, LPCSTR fileName, const RECT* frame, LPCSTR description) {
  GDI_LOCK;
  if (fileName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  HDC screen = 0;
  if (!ref) ref = screen = GetDC(0);
  auto refDc = gdiDc(ref);
  if (!refDc) return 0;
  HDC h = gdiNewDc(DC_METAFILE, 0);
  auto dc = gdiDc(h);
  auto m = std::make_shared<META_DC_T>();
  // The DC owns the recorder, so the way back is a plain pointer; a shared one would form a cycle
  // and neither would be freed.
  m->dc = dc.get();
  dc->meta = m;
  dc->scaledFonts = refDc->scaledFonts;
  m->caps.resize(META_CAPS);
  // The capabilities are copied now, so the recording no longer depends on the reference DC, which
  // the caller may delete.
  for (int i = 0; i < META_CAPS; i++) m->caps[size_t(i)] = GetDeviceCaps(ref, i);
  if (screen) ReleaseDC(0, screen);
  if (frame) {
    // The frame is in hundredths of a millimetre; playback converts it to pixels using the device
    // sizes in the header.
    m->hasFrame = true;
    m->frame = *frame;
  }
  if (description) {
    // Two texts, each ending in NUL; the description keeps both and a last NUL.
    size_t a = strnlen(description, 1024), b = strnlen(description + a + 1, 1024);
    std::string d(description, a + 1 + b);
    std::u16string w(d.size(), u'\0');
    MultiByteToWideChar(CP_WESTERN_ANSI, 0, d.data(), int(d.size()), w.data(), int(w.size()));
    // For "App" and "Pic" the converted part is 7 units, with the inner NUL but not the last, and
    // the two added here make 9.
    m->description = w + u'\0' + u'\0';
  }
  return h;
}

std::shared_ptr<META_T> gdiMetaFinish(const META_DC_T& rec) {
  const META_DC_T* m = &rec;
  size_t descBytes = (m->description.size() * 2 + 3) & ~size_t(3);
  ENHMETAHEADER hd{};
  hd.iType = EMR_HEADER;
  hd.nSize = DWORD(sizeof hd + descBytes);
  hd.rclBounds = m->hasBounds ? m->bounds : RECTL{0, 0, -1, -1};
  hd.szlDevice = SIZEL{gdiMetaDeviceCaps(*m, HORZRES), gdiMetaDeviceCaps(*m, VERTRES)};
  hd.szlMillimeters = SIZEL{gdiMetaDeviceCaps(*m, HORZSIZE), gdiMetaDeviceCaps(*m, VERTSIZE)};
  hd.szlMicrometers = SIZEL{hd.szlMillimeters.cx * 1000, hd.szlMillimeters.cy * 1000};
  // Without a frame the picture is the whole reference device.
  hd.rclFrame = m->hasFrame ? m->frame : RECTL{0, 0, hd.szlMillimeters.cx * 100, hd.szlMillimeters.cy * 100};
  hd.dSignature = ENHMETA_SIGNATURE;
  hd.nVersion = 0x10000;
  // The two extra records are the header itself and the end record, which put never counted.
  hd.nRecords = m->count + 2;
  hd.nHandles = WORD(std::min<size_t>(m->slots.size(), 0xFFFF));
  hd.nDescription = DWORD(m->description.size());
  hd.offDescription = m->description.empty() ? 0 : DWORD(sizeof hd);
  // No palette: its entries would begin after the offset, before the last size.
  EMREOF eof{emr(EMR_EOF, sizeof(EMREOF)), 0, offsetof(EMREOF, nSizeLast), sizeof(EMREOF)};
  hd.nBytes = DWORD(hd.nSize + m->records.size() + sizeof eof);

  auto f = std::make_shared<META_T>();
  std::vector<uint8_t>& out = f->bytes;
  // Zero filling supplies the padding between an odd-length description and the first record.
  out.resize(hd.nBytes, 0);
  std::memcpy(out.data(), &hd, sizeof hd);
  if (!m->description.empty()) std::memcpy(out.data() + sizeof hd, m->description.data(), m->description.size() * 2);
  if (!m->records.empty()) std::memcpy(out.data() + hd.nSize, m->records.data(), m->records.size());
  std::memcpy(out.data() + hd.nSize + m->records.size(), &eof, sizeof eof);
  // The check also fills in the offset of each record, the list that EnumEnhMetaFile walks.
  if (!gdiMetaCheckStream(out.data(), out.size(), &f->offsets)) {
    // A recording this layer cannot read back (too many objects for the header's count).
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return f;
}

HENHMETAFILE CloseEnhMetaFile(HDC h) {
  GDI_LOCK;
  META_DC_T* m = gdiMetaOf(h);
  if (!m || m->dc->kind != DC_METAFILE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The metafile is assembled before the DC is deleted, because the recorder goes with the DC. The
  // DC is gone afterwards even when this fails, so the caller cannot try again with the same
  // handle.
  auto f = gdiMetaFinish(*m);
  DeleteDC(h);
  if (!f) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  return gdiMetaFileNew(f);
}
