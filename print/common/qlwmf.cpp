// A small player of Windows metafiles (the 16-bit record format) for report
// pictures: the records are read one by one, each checked against the
// stream, and drawn through the drawing calls with the metafile's window
// mapped onto the picture's box by hand, so that the DC's own mapping (a
// page being played) stays as it is.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "print/common/qlpicture.h"

namespace {
// A placeable file starts with this key and 22 bytes of extra header, and the standard 18-byte
// header follows. Without the key the standard header is expected at offset 0.
constexpr uint32_t PLACEABLE_KEY = 0x9AC6CDD7u;
constexpr size_t PLACEABLE_SIZE = 22, HEADER_SIZE = 18;

enum : uint16_t {
  META_EOF = 0x0000, META_SETBKMODE = 0x0102, META_SETPOLYFILLMODE = 0x0106, META_SETTEXTALIGN = 0x012E,
  META_SELECTOBJECT = 0x012D, META_DELETEOBJECT = 0x01F0, META_SETBKCOLOR = 0x0201, META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C, META_LINETO = 0x0213, META_MOVETO = 0x0214,
  META_CREATEPENINDIRECT = 0x02FA, META_CREATEFONTINDIRECT = 0x02FB, META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324, META_POLYLINE = 0x0325, META_ELLIPSE = 0x0418, META_RECTANGLE = 0x041B,
  META_TEXTOUT = 0x0521, META_ROUNDRECT = 0x061C,
  // Records that make an object this player does not draw: they still take a slot.
  META_CREATEPALETTE = 0x00F7, META_CREATEPATTERNBRUSH = 0x01F9, META_DIBCREATEPATTERNBRUSH = 0x0142,
  META_CREATEREGION = 0x06FF,
};

// The values are put together byte by byte, low byte first, so neither the alignment of `p` nor
// the byte order of the machine matters. No length is checked here: callers must know that 2 bytes
// (4 for u32) lie at `p`.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int16_t s16(const uint8_t* p) { return int16_t(u16(p)); }
uint32_t u32(const uint8_t* p) { return uint32_t(u16(p)) | (uint32_t(u16(p + 2)) << 16); }

// The state of one playback. The window starts from the placeable header's bounds, if there is
// one, and window records replace it as they come, so the same coordinates can land elsewhere
// after such a record.
struct PLAYER_T {
  HDC dc = 0;
  RECT box{};
  int orgX = 0, orgY = 0, extX = 0, extY = 0;
  std::vector<HGDIOBJ> objects;   // by the metafile's object index; 0 for a free slot
  // Kept apart from `objects` because a slot can be taken and still hold 0, when its record made
  // nothing that can be drawn. Both vectors have the length the header declares.
  std::vector<bool> used;

  // Moves a metafile x into the box: with origin 0, extent 100 and a box from 0 to 200, x = 25
  // gives 50. The product is taken in 64 bits so that large boxes do not overflow, and a negative
  // extent mirrors the axis. With no extent known the units are taken one to one.
  int mapX(int x) const {
    if (extX == 0) return box.left + x - orgX;
    return int(box.left + int64_t(x - orgX) * (box.right - box.left) / extX);
  }
  int mapY(int y) const {
    if (extY == 0) return box.top + y - orgY;
    return int(box.top + int64_t(y - orgY) * (box.bottom - box.top) / extY);
  }
  // Scales a width rather than a position, so the origin plays no part and the sign is dropped: a
  // mirrored window still gives a positive pen or corner width.
  int scaleX(int v) const {
    if (extX == 0) return v;
    return int(std::abs(int64_t(v) * (box.right - box.left) / extX));
  }
  // Unlike scaleX this keeps the sign of `v`, because a negative font height has its own meaning
  // in GDI (character height instead of cell height). With -12, a box 200 high and an extent of
  // -100 the result is -24.
  int scaleY(int v) const {
    if (extY == 0) return v;
    return int(int64_t(v) * std::abs(box.bottom - box.top) / std::abs(int64_t(extY)));
  }
  void add(HGDIOBJ object) {
    // The lowest free slot, as the format assigns them.
    for (size_t i = 0; i < used.size(); ++i)
      if (!used[i]) {
        used[i] = true;
        objects[i] = object;
        return;
      }
    // The handle would be in no slot, so the cleanup at the end of the playback could not find it;
    // it is deleted at once.
    if (object) DeleteObject(object);   // more objects than the header declared
  }
};

// Plays one record whose parameters (`n` bytes) lie at `p`.
void playRecord(PLAYER_T& pl, uint16_t fn, const uint8_t* p, size_t n) {
  HDC dc = pl.dc;
  // Each case checks its parameter length before it reads. A drawing or state record that is too
  // short is skipped, and the playback goes on with the next one.
  auto need = [&](size_t bytes) { return n >= bytes; };
  switch (fn) {
    case META_SETWINDOWORG:
      // Parameters are stored last argument first, so y comes before x here and in the records
      // below.
      if (need(4)) pl.orgY = s16(p), pl.orgX = s16(p + 2);
      break;
    case META_SETWINDOWEXT:
      if (need(4)) pl.extY = s16(p), pl.extX = s16(p + 2);
      break;
    case META_SETBKMODE:
      if (need(2)) SetBkMode(dc, u16(p));
      break;
    case META_SETPOLYFILLMODE:
      if (need(2)) SetPolyFillMode(dc, u16(p));
      break;
    case META_SETTEXTALIGN:
      if (need(2)) SetTextAlign(dc, u16(p));
      break;
    case META_SETBKCOLOR:
      // The mask clears the top byte of the colour, which GDI would otherwise take as a flag for
      // palette colours.
      if (need(4)) SetBkColor(dc, u32(p) & 0xFFFFFF);
      break;
    case META_SETTEXTCOLOR:
      if (need(4)) SetTextColor(dc, u32(p) & 0xFFFFFF);
      break;
    case META_MOVETO:
      if (need(4)) MoveToEx(dc, pl.mapX(s16(p + 2)), pl.mapY(s16(p)), nullptr);
      break;
    case META_LINETO:
      if (need(4)) LineTo(dc, pl.mapX(s16(p + 2)), pl.mapY(s16(p)));
      break;
    case META_RECTANGLE:
    case META_ELLIPSE:
      if (need(8)) {
        // Stored as bottom, right, top, left; the names put them back into the order the drawing
        // calls take.
        int b = pl.mapY(s16(p)), r = pl.mapX(s16(p + 2)), t = pl.mapY(s16(p + 4)), l = pl.mapX(s16(p + 6));
        if (fn == META_RECTANGLE) Rectangle(dc, l, t, r, b);
        else Ellipse(dc, l, t, r, b);
      }
      break;
    case META_ROUNDRECT:
      if (need(12)) {
        // The corner ellipse comes first in the record, height before width. It is a size, so it
        // is scaled and not moved by the origin.
        int h = pl.scaleY(s16(p)), w = pl.scaleX(s16(p + 2));
        int b = pl.mapY(s16(p + 4)), r = pl.mapX(s16(p + 6)), t = pl.mapY(s16(p + 8)), l = pl.mapX(s16(p + 10));
        RoundRect(dc, l, t, r, b, w, h);
      }
      break;
    case META_POLYGON:
    case META_POLYLINE:
      if (need(2)) {
        size_t count = u16(p);
        // The count comes from the file, so it is held against the bytes present before the vector
        // is made: each point takes 4 bytes after the 2-byte count. With 18 bytes of parameters at
        // most 4 points pass.
        if (count == 0 || (n - 2) / 4 < count) break;
        std::vector<POINT> pts(count);
        for (size_t i = 0; i < count; ++i) pts[i] = POINT{pl.mapX(s16(p + 2 + i * 4)), pl.mapY(s16(p + 4 + i * 4))};
        if (fn == META_POLYGON) Polygon(dc, pts.data(), int(count));
        else Polyline(dc, pts.data(), int(count));
      }
      break;
    case META_TEXTOUT:
      if (need(2)) {
        size_t count = u16(p);
        // The text is padded to an even length and the position follows the padding: 5 characters
        // take 6 bytes, so y lies at offset 8, x at 10, and 12 bytes are needed in all.
        size_t padded = (count + 1) & ~size_t(1);
        if (n < 2 + padded + 4) break;
        int y = s16(p + 2 + padded), x = s16(p + 4 + padded);
        TextOutA(dc, pl.mapX(x), pl.mapY(y), reinterpret_cast<const char*>(p + 2), int(count));
      }
      break;
    case META_CREATEPENINDIRECT:
      if (need(10)) {
        // The width is a point of which the y half (at `p` + 4) is not used. A width that scales
        // down to 0 is raised to 1.
        int width = std::max(1, pl.scaleX(s16(p + 2)));
        pl.add(CreatePen(u16(p) & PS_STYLE_MASK, width, u32(p + 6) & 0xFFFFFF));
      } else {
        // Even a record too short to use takes its slot. Otherwise each later object would move
        // down by one and the select records would pick the wrong ones.
        pl.add(0);
      }
      break;
    case META_CREATEBRUSHINDIRECT:
      if (need(8)) {
        LOGBRUSH lb{u16(p), u32(p + 2) & 0xFFFFFF, u16(p + 6)};
        // Pattern styles would take lbHatch as a handle or a pointer, which a number from a file
        // cannot be, so they become an empty brush.
        if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED) lb.lbStyle = BS_NULL;
        pl.add(CreateBrushIndirect(&lb));
      } else {
        pl.add(0);
      }
      break;
    case META_CREATEFONTINDIRECT:
      if (need(18)) {
        LOGFONTA lf{};
        lf.lfHeight = pl.scaleY(s16(p));
        lf.lfWidth = pl.scaleX(s16(p + 2));
        lf.lfEscapement = s16(p + 4);
        lf.lfOrientation = s16(p + 6);
        lf.lfWeight = s16(p + 8);
        lf.lfItalic = p[10];
        lf.lfUnderline = p[11];
        lf.lfStrikeOut = p[12];
        lf.lfCharSet = p[13];
        // The face name is whatever follows the 18 fixed bytes, cut to 31 characters so that the
        // terminator set below fits.
        size_t face = std::min<size_t>(n - 18, LF_FACESIZE - 1);
        std::memcpy(lf.lfFaceName, p + 18, face);
        lf.lfFaceName[face] = 0;
        pl.add(CreateFontIndirectA(&lf));
      } else {
        pl.add(0);
      }
      break;
    case META_CREATEPALETTE:
    case META_CREATEPATTERNBRUSH:
    case META_DIBCREATEPATTERNBRUSH:
    case META_CREATEREGION:
      pl.add(0);
      break;
    case META_SELECTOBJECT:
      if (need(2)) {
        size_t i = u16(p);
        // An index past the table, a free slot and a slot holding 0 are all passed over, and the
        // object selected before stays in use.
        if (i < pl.objects.size() && pl.objects[i]) SelectObject(dc, pl.objects[i]);
      }
      break;
    case META_DELETEOBJECT:
      if (need(2)) {
        size_t i = u16(p);
        // Tested by `used`, not by the handle, so that a slot holding 0 can be freed and taken
        // again by the next create record.
        if (i < pl.objects.size() && pl.used[i]) {
          // An object still selected stays until the playback ends.
          if (pl.objects[i] && !DeleteObject(pl.objects[i])) return;
          pl.objects[i] = 0;
          pl.used[i] = false;
        }
      }
      break;
    default:
      break;   // records this player does not draw
  }
}
}  // namespace

// Answers true when the end record was reached. On a broken stream the answer is false, but what
// the earlier records drew stays on the DC. The header checks come before SaveDC, so a refused
// header leaves the DC as it was.
bool qlPlayWindowsMetafile(HDC dc, const uint8_t* data, size_t size, const RECT& box) {
  if (!data) return false;
  PLAYER_T pl;
  pl.dc = dc;
  pl.box = box;
  size_t at = 0;
  if (size >= 4 && u32(data) == PLACEABLE_KEY) {
    if (size < PLACEABLE_SIZE) return false;
    int l = s16(data + 6), t = s16(data + 8), r = s16(data + 10), b = s16(data + 12);
    pl.orgX = l;
    pl.orgY = t;
    pl.extX = r - l;
    pl.extY = b - t;
    at = PLACEABLE_SIZE;
  }
  // `at` is 0, or 22 when at least 22 bytes are there, so the subtraction cannot wrap.
  if (size - at < HEADER_SIZE) return false;
  const uint8_t* h = data + at;
  uint16_t type = u16(h), headerWords = u16(h + 2), version = u16(h + 4);
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) return false;
  uint32_t objects = u16(h + 10);
  // The count is a 16-bit field, which bounds both tables at 65535 slots.
  pl.objects.assign(objects, 0);
  pl.used.assign(objects, false);
  at += HEADER_SIZE;

  // A metafile starts from the DC's defaults, whatever the page before it
  // left selected.
  int level = SaveDC(dc);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SetTextColor(dc, 0);
  SetBkColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, OPAQUE);
  SetTextAlign(dc, TA_TOP | TA_LEFT);
  SetROP2(dc, R2_COPYPEN);
  SetPolyFillMode(dc, ALTERNATE);
  bool ended = false;
  while (at < size) {
    if (size - at < 6) break;
    uint32_t words = u32(data + at);
    uint16_t fn = u16(data + at + 4);
    // A record's size is in 16-bit words and includes its own size and function fields, 3 words
    // together. Less than 3 would make the parameter length below wrap, and 0 would never move on.
    // Dividing the bytes left, rather than doubling `words`, keeps the comparison from
    // overflowing.
    if (words < 3 || words > (size - at) / 2) break;
    if (fn == META_EOF) {
      ended = true;
      break;
    }
    playRecord(pl, fn, data + at + 6, size_t(words) * 2 - 6);
    at += size_t(words) * 2;
  }
  // The DC is restored before the objects are deleted, since GDI does not delete a pen or brush
  // that is still selected. This also takes care of objects whose delete record failed for that
  // reason.
  RestoreDC(dc, level);
  for (HGDIOBJ o : pl.objects)
    if (o) DeleteObject(o);
  return ended;
}
