// Playing metafiles: the enumeration of the records and the player of each
// record. A record's logical coordinates go through the metafile's own
// window and viewport to the reference device's pixels; for the length of
// the enumeration the target DC maps those pixels, the frame, onto the
// target rectangle (so that a callback drawing with a record's coordinates
// lands where the record does); pen widths, font heights and text advances
// are scaled alike by the player. The target DC is saved first and restored
// at the end, and the objects the records created are deleted.
#include <algorithm>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/gdi/gdimeta.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Coordinates and sizes the drawing layer is asked to draw from a record;
// a shape beyond them is skipped, so that no record makes a call that takes
// unbounded time or memory.
constexpr int64_t MAX_COORD = 1 << 16, MAX_SIDE = 32767, MAX_AREA = 16 * 1024 * 1024;
constexpr int MAX_PEN = 256, MAX_FONT = 4096;

// One playback: the target, the scale from the frame (reference pixels) to
// the rectangle, and the metafile's own mapping state.
struct PLAY_T {
  HDC dc = 0;
  HANDLETABLE* table = nullptr;
  UINT handles = 0;
  bool direct = true;                  // PlayEnhMetaFileRecord alone: no scale, mapping on the DC
  int64_t fx = 0, fy = 0, fw = 1, fh = 1;
  RECT rect{0, 0, 1, 1};
  DC_STATE_T map;
  std::vector<DC_STATE_T> saved;
  int saves = 0;                       // SaveDC calls the records made
  std::vector<HGDIOBJ> created;        // deleted when the playback ends
};

// The playbacks running on this thread (an enumeration's callback plays its
// records through PlayEnhMetaFileRecord).
thread_local std::vector<PLAY_T*> playing;

template <class R>
R field(const ENHMETARECORD* rec) {
  R r;
  std::memcpy(&r, rec, sizeof r);
  return r;
}

int64_t rw(const PLAY_T& p) { return int64_t(p.rect.right) - p.rect.left; }
int64_t rh(const PLAY_T& p) { return int64_t(p.rect.bottom) - p.rect.top; }

// A record's logical point on the reference device: what the calls are given.
POINT pt(const PLAY_T& p, LONG x, LONG y) { return p.direct ? POINT{x, y} : gdiToDevice(p.map, x, y); }
// Where a point of the reference device lands in the rectangle.
POINT landing(const PLAY_T& p, POINT r) {
  if (p.direct) return r;
  return POINT{gdiClampLong(p.rect.left + int64_t(gdiMulDivRound(int64_t(r.x) - p.fx, rw(p), p.fw))),
               gdiClampLong(p.rect.top + int64_t(gdiMulDivRound(int64_t(r.y) - p.fy, rh(p), p.fh)))};
}
LONG lenX(const PLAY_T& p, LONG v) { return p.direct ? v : gdiMulDivRound(v, rw(p), p.fw); }
LONG lenY(const PLAY_T& p, LONG v) { return p.direct ? v : gdiMulDivRound(v, rh(p), p.fh); }

bool near(LONG v) { return v > -MAX_COORD && v < MAX_COORD; }
bool near(const PLAY_T& p, POINT r) {
  POINT t = landing(p, r);
  return near(r.x) && near(r.y) && near(t.x) && near(t.y);
}
// A box the drawing layer may draw: its corners near and its sides bounded where it lands.
bool boxOk(const PLAY_T& p, POINT a, POINT b) {
  if (!near(p, a) || !near(p, b)) return false;
  POINT ta = landing(p, a), tb = landing(p, b);
  return std::abs(int64_t(tb.x) - ta.x) <= MAX_SIDE && std::abs(int64_t(tb.y) - ta.y) <= MAX_SIDE &&
         std::abs(int64_t(b.x) - a.x) <= MAX_COORD && std::abs(int64_t(b.y) - a.y) <= MAX_COORD;
}

HGDIOBJ& slot(PLAY_T& p, DWORD ih) { return p.table->objectHandle[ih]; }

// Puts a new object in a slot of the table; one already there is deleted
// (or, while it is selected, when the playback ends).
void store(PLAY_T& p, DWORD ih, HGDIOBJ obj) {
  if (!obj || ih == 0 || ih >= p.handles) {
    if (obj) DeleteObject(obj);
    return;
  }
  HGDIOBJ& s = slot(p, ih);
  if (s && DeleteObject(s)) p.created.erase(std::remove(p.created.begin(), p.created.end(), s), p.created.end());
  s = obj;
  p.created.push_back(obj);
}

HGDIOBJ objectOf(PLAY_T& p, DWORD ih) {
  if (ih & ENHMETA_STOCK_OBJECT) return GetStockObject(int(ih & ~ENHMETA_STOCK_OBJECT));
  return ih < p.handles ? slot(p, ih) : 0;
}

void setMapping(PLAY_T& p, DWORD type, LONG a, LONG b) {
  if (p.direct) {
    switch (type) {
      case EMR_SETWINDOWORGEX: SetWindowOrgEx(p.dc, a, b, nullptr); break;
      case EMR_SETVIEWPORTORGEX: SetViewportOrgEx(p.dc, a, b, nullptr); break;
      case EMR_SETWINDOWEXTEX: SetWindowExtEx(p.dc, a, b, nullptr); break;
      case EMR_SETVIEWPORTEXTEX: SetViewportExtEx(p.dc, a, b, nullptr); break;
    }
    return;
  }
  DC_STATE_T& m = p.map;
  switch (type) {
    case EMR_SETWINDOWORGEX: m.winOrg = POINT{a, b}; return;
    case EMR_SETVIEWPORTORGEX: m.vpOrg = POINT{a, b}; return;
  }
  if (a == 0 || b == 0 || m.mapMode == MM_TEXT) return;
  (type == EMR_SETWINDOWEXTEX ? m.winExt : m.vpExt) = SIZE{a, b};
  gdiMapIsotropic(m);
}

void setMapMode(PLAY_T& p, DWORD mode) {
  if (p.direct) {
    SetMapMode(p.dc, int(mode));
    return;
  }
  if (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC) return;
  p.map.mapMode = int(mode);
  if (mode == MM_TEXT) p.map.winExt = p.map.vpExt = SIZE{1, 1};
  gdiMapIsotropic(p.map);
}

void box(PLAY_T& p, const ENHMETARECORD* rec) {
  EMRROUNDRECT r{};
  std::memcpy(&r, rec, rec->iType == EMR_ROUNDRECT ? sizeof(EMRROUNDRECT) : sizeof(EMRELLIPSE));
  POINT a = pt(p, r.rclBox.left, r.rclBox.top), b = pt(p, r.rclBox.right, r.rclBox.bottom);
  if (!boxOk(p, a, b)) return;
  switch (rec->iType) {
    case EMR_ELLIPSE: Ellipse(p.dc, a.x, a.y, b.x, b.y); break;
    case EMR_RECTANGLE: Rectangle(p.dc, a.x, a.y, b.x, b.y); break;
    case EMR_ROUNDRECT: {
      // The corner is a size on the reference device, mapped by the DC like the box.
      LONG cw = r.szlCorner.cx, ch = r.szlCorner.cy;
      if (near(cw) && near(ch)) RoundRect(p.dc, a.x, a.y, b.x, b.y, cw, ch);
      break;
    }
    case EMR_INTERSECTCLIPRECT:
      IntersectClipRect(p.dc, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
      break;
  }
}

void arc(PLAY_T& p, const ENHMETARECORD* rec) {
  EMRARC r = field<EMRARC>(rec);
  POINT a = pt(p, r.rclBox.left, r.rclBox.top), b = pt(p, r.rclBox.right, r.rclBox.bottom);
  POINT s = pt(p, r.ptlStart.x, r.ptlStart.y), e = pt(p, r.ptlEnd.x, r.ptlEnd.y);
  if (!boxOk(p, a, b) || !near(p, s) || !near(p, e)) return;
  if (rec->iType == EMR_ARC) Arc(p.dc, a.x, a.y, b.x, b.y, s.x, s.y, e.x, e.y);
  else if (rec->iType == EMR_CHORD) Chord(p.dc, a.x, a.y, b.x, b.y, s.x, s.y, e.x, e.y);
  else Pie(p.dc, a.x, a.y, b.x, b.y, s.x, s.y, e.x, e.y);
}

void poly(PLAY_T& p, const ENHMETARECORD* rec) {
  DWORD type = rec->iType, n = field<EMRPOLYLINE16>(rec).cpts;
  bool small = type == EMR_POLYGON16 || type == EMR_POLYLINE16;
  const uint8_t* at = reinterpret_cast<const uint8_t*>(rec) + 28;
  std::vector<POINT> q(n);
  POINT lo{0, 0}, hi{0, 0};
  for (DWORD i = 0; i < n; i++) {
    LONG x, y;
    if (small) {
      POINTS s;
      std::memcpy(&s, at + i * sizeof s, sizeof s);
      x = s.x;
      y = s.y;
    } else {
      POINTL l;
      std::memcpy(&l, at + i * sizeof l, sizeof l);
      x = l.x;
      y = l.y;
    }
    q[i] = pt(p, x, y);
    if (!near(p, q[i])) return;
    if (i == 0) lo = hi = q[0];
    lo = POINT{std::min(lo.x, q[i].x), std::min(lo.y, q[i].y)};
    hi = POINT{std::max(hi.x, q[i].x), std::max(hi.y, q[i].y)};
  }
  if (!boxOk(p, lo, hi)) return;
  if (type == EMR_POLYGON16 || type == EMR_POLYGON) Polygon(p.dc, q.data(), int(n));
  else Polyline(p.dc, q.data(), int(n));
}

void createPen(PLAY_T& p, const ENHMETARECORD* rec) {
  EMRCREATEPEN r = field<EMRCREATEPEN>(rec);
  int64_t w = std::max<int64_t>(1, std::abs(int64_t(lenX(p, r.lopn.lopnWidth.x))));
  store(p, r.ihPen, CreatePen(int(r.lopn.lopnStyle), int(std::min<int64_t>(w, MAX_PEN)), r.lopn.lopnColor));
}

void createBrush(PLAY_T& p, const ENHMETARECORD* rec) {
  EMRCREATEBRUSHINDIRECT r = field<EMRCREATEBRUSHINDIRECT>(rec);
  // A pattern brush's hatch field would name a bitmap of this process: never read.
  if (r.lb.lbStyle != BS_SOLID && r.lb.lbStyle != BS_NULL && r.lb.lbStyle != BS_HATCHED) return;
  LOGBRUSH lb{r.lb.lbStyle, r.lb.lbColor, r.lb.lbHatch};
  store(p, r.ihBrush, CreateBrushIndirect(&lb));
}

void createFont(PLAY_T& p, const ENHMETARECORD* rec) {
  DWORD ih;
  LOGFONTW w;
  std::memcpy(&ih, reinterpret_cast<const uint8_t*>(rec) + 8, 4);
  std::memcpy(&w, reinterpret_cast<const uint8_t*>(rec) + 12, sizeof w);
  LOGFONTA a{};
  std::memcpy(&a, &w, offsetof(LOGFONTA, lfFaceName));
  int n = 0;
  while (n < LF_FACESIZE - 1 && w.lfFaceName[n]) n++;
  WideCharToMultiByte(CP_WESTERN_ANSI, 0, w.lfFaceName, n, a.lfFaceName, LF_FACESIZE - 1, nullptr, nullptr);
  auto scale = [](LONG v, LONG s) {
    if (v == 0) return LONG(0);
    LONG r = LONG(std::min<int64_t>(std::max<int64_t>(1, std::abs(int64_t(s))), MAX_FONT));
    return v < 0 ? -r : r;
  };
  a.lfHeight = scale(a.lfHeight, lenY(p, a.lfHeight));
  a.lfWidth = a.lfWidth < 0 ? 0 : scale(a.lfWidth, lenX(p, a.lfWidth));
  store(p, ih, CreateFontIndirectA(&a));
}

void text(PLAY_T& p, const ENHMETARECORD* rec) {
  EMREXTTEXTOUTW r = field<EMREXTTEXTOUTW>(rec);
  const EMRTEXT& t = r.emrtext;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(rec);
  std::u16string s(t.nChars, u'\0');
  if (t.nChars) std::memcpy(s.data(), base + t.offString, t.nChars * 2);
  POINT at = pt(p, t.ptlReference.x, t.ptlReference.y);
  if (!near(p, at)) return;
  UINT options = t.fOptions & (ETO_OPAQUE | ETO_CLIPPED);
  RECT clip{};
  if (options) {
    POINT a = pt(p, t.rcl.left, t.rcl.top), b = pt(p, t.rcl.right, t.rcl.bottom);
    if (!boxOk(p, a, b)) return;
    clip = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }
  std::vector<int> dx;
  if (t.offDx && t.nChars) {
    // Each glyph at its scaled place: the sums of the advances are scaled,
    // so that rounding does not add up along the line.
    bool pairs = (t.fOptions & ETO_PDY) != 0;
    LOGFONTA lf{};
    GetObjectA(GetCurrentObject(p.dc, OBJ_FONT), sizeof lf, &lf);
    bool turned = lf.lfEscapement == ESCAPEMENT_DOWN;   // its advances run along y
    dx.resize(t.nChars);
    int64_t sum = 0;
    LONG placed = 0;
    for (DWORD i = 0; i < t.nChars; i++) {
      int32_t v;
      std::memcpy(&v, base + t.offDx + i * (pairs ? 8 : 4), 4);
      sum += v;
      if (sum > MAX_COORD * 16 || sum < -MAX_COORD * 16) return;
      LONG next = LONG(turned ? lenY(p, LONG(sum)) : lenX(p, LONG(sum)));
      dx[i] = next - placed;
      placed = next;
    }
  }
  ExtTextOutW(p.dc, at.x, at.y, options, options ? &clip : nullptr, s.data(), t.nChars, dx.empty() ? nullptr : dx.data());
}

void dib(PLAY_T& p, const ENHMETARECORD* rec) {
  BITMAPINFOHEADER h;
  if (!gdiMetaRecordDib(reinterpret_cast<const uint8_t*>(rec), rec->nSize, &h)) return;
  EMRSTRETCHDIBITS r = field<EMRSTRETCHDIBITS>(rec);
  POINT a = pt(p, r.xDest, r.yDest);
  POINT b = pt(p, gdiClampLong(int64_t(r.xDest) + r.cxDest), gdiClampLong(int64_t(r.yDest) + r.cyDest));
  POINT ta = landing(p, a), tb = landing(p, b);
  if (!boxOk(p, a, b) || std::abs(int64_t(tb.x) - ta.x) * std::abs(int64_t(tb.y) - ta.y) > MAX_AREA) return;
  if (!near(r.xSrc) || !near(r.ySrc) || !near(r.cxSrc) || !near(r.cySrc)) return;
  // Aligned copies of the header with its colours and of the rows.
  const uint8_t* base = reinterpret_cast<const uint8_t*>(rec);
  std::vector<uint32_t> info((r.cbBmiSrc + 3) / 4 + 1, 0), bits((r.cbBitsSrc + 3) / 4 + 1, 0);
  std::memcpy(info.data(), base + r.offBmiSrc, r.cbBmiSrc);
  std::memcpy(bits.data(), base + r.offBitsSrc, r.cbBitsSrc);
  StretchDIBits(p.dc, a.x, a.y, b.x - a.x, b.y - a.y, r.xSrc, r.ySrc, r.cxSrc, r.cySrc, bits.data(),
                reinterpret_cast<const BITMAPINFO*>(info.data()), r.iUsageSrc, r.dwRop);
}

void restore(PLAY_T& p, LONG relative) {
  // Only the levels the records saved: never below the playback's own.
  if (relative >= 0 || -int64_t(relative) > p.saves) return;
  int n = int(-relative);
  RestoreDC(p.dc, -n);
  p.saves -= n;
  p.map = p.saved[p.saved.size() - size_t(n)];
  p.saved.resize(p.saved.size() - size_t(n));
}

void play(PLAY_T& p, const ENHMETARECORD* rec) {
  DWORD v = rec->nSize >= 12 ? rec->dParm[0] : 0;
  switch (rec->iType) {
    case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTORGEX: case EMR_SETWINDOWEXTEX: case EMR_SETVIEWPORTEXTEX:
      setMapping(p, rec->iType, LONG(rec->dParm[0]), LONG(rec->dParm[1]));
      break;
    case EMR_SETMAPMODE: setMapMode(p, v); break;
    case EMR_SETBKMODE: SetBkMode(p.dc, int(v)); break;
    case EMR_SETROP2: SetROP2(p.dc, int(v)); break;
    // The records carry their reference points: the current position is not followed.
    case EMR_SETTEXTALIGN: SetTextAlign(p.dc, v & ~UINT(TA_UPDATECP)); break;
    case EMR_SETTEXTCOLOR: SetTextColor(p.dc, v); break;
    case EMR_SETBKCOLOR: SetBkColor(p.dc, v); break;
    case EMR_MOVETOEX: case EMR_LINETO: {
      POINT a = pt(p, LONG(rec->dParm[0]), LONG(rec->dParm[1]));
      if (!near(p, a)) break;
      if (rec->iType == EMR_MOVETOEX) MoveToEx(p.dc, a.x, a.y, nullptr);
      else LineTo(p.dc, a.x, a.y);
      break;
    }
    case EMR_INTERSECTCLIPRECT: case EMR_ELLIPSE: case EMR_RECTANGLE: case EMR_ROUNDRECT: box(p, rec); break;
    case EMR_SAVEDC:
      if (SaveDC(p.dc)) {
        p.saves++;
        p.saved.push_back(p.map);
      }
      break;
    case EMR_RESTOREDC: restore(p, LONG(v)); break;
    case EMR_SELECTOBJECT:
      if (HGDIOBJ o = objectOf(p, v)) SelectObject(p.dc, o);
      break;
    case EMR_DELETEOBJECT:
      if (!(v & ENHMETA_STOCK_OBJECT) && v < p.handles && slot(p, v)) {
        HGDIOBJ o = slot(p, v);
        slot(p, v) = 0;
        if (DeleteObject(o)) p.created.erase(std::remove(p.created.begin(), p.created.end(), o), p.created.end());
      }
      break;
    case EMR_CREATEPEN: createPen(p, rec); break;
    case EMR_CREATEBRUSHINDIRECT: createBrush(p, rec); break;
    case EMR_EXTCREATEFONTINDIRECTW: createFont(p, rec); break;
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: arc(p, rec); break;
    case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYGON16: case EMR_POLYLINE16: poly(p, rec); break;
    case EMR_EXTTEXTOUTW: text(p, rec); break;
    case EMR_STRETCHDIBITS: dib(p, rec); break;
  }
}

// Maps the frame (reference pixels) onto the rectangle on the target DC,
// through the DC's own mapping: the window is the frame, the viewport the
// rectangle in the DC's device pixels.
void mapFrame(const PLAY_T& p) {
  POINT two{}, tvo{};
  SIZE twe{1, 1}, tve{1, 1};
  GetWindowOrgEx(p.dc, &two);
  GetViewportOrgEx(p.dc, &tvo);
  if (GetMapMode(p.dc) != MM_TEXT) {
    GetWindowExtEx(p.dc, &twe);
    GetViewportExtEx(p.dc, &tve);
  }
  int64_t we = p.fw * twe.cx, he = p.fh * twe.cy, wv = rw(p) * tve.cx, hv = rh(p) * tve.cy;
  // Extents beyond 32 bits lose their low bits alike.
  while (std::abs(we) > INT32_MAX || std::abs(wv) > INT32_MAX) {
    we /= 2;
    wv /= 2;
  }
  while (std::abs(he) > INT32_MAX || std::abs(hv) > INT32_MAX) {
    he /= 2;
    hv /= 2;
  }
  SetMapMode(p.dc, MM_ANISOTROPIC);
  SetWindowExtEx(p.dc, we ? int(we) : 1, he ? int(he) : 1, nullptr);
  SetViewportExtEx(p.dc, wv ? int(wv) : 1, hv ? int(hv) : 1, nullptr);
  SetWindowOrgEx(p.dc, int(p.fx), int(p.fy), nullptr);
  SetViewportOrgEx(p.dc, gdiClampLong(int64_t(gdiMulDivRound(int64_t(p.rect.left) - two.x, tve.cx, twe.cx)) + tvo.x),
                   gdiClampLong(int64_t(gdiMulDivRound(int64_t(p.rect.top) - two.y, tve.cy, twe.cy)) + tvo.y), nullptr);
}

// Plays every record; one that fails to play does not end the playback.
int playProc(HDC dc, HANDLETABLE* table, const ENHMETARECORD* rec, int handles, LPARAM) {
  PlayEnhMetaFileRecord(dc, table, rec, UINT(handles));
  return 1;
}
}  // namespace

BOOL PlayEnhMetaFileRecord(HDC dc, HANDLETABLE* table, const ENHMETARECORD* rec, UINT handles) {
  if (!table || !rec || rec->nSize < 8 || rec->nSize % 4 || handles == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    GDI_LOCK;
    if (!gdiDc(dc)) return FALSE;
  }
  if (!gdiMetaCheckRecord(reinterpret_cast<const uint8_t*>(rec), rec->nSize, handles)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  PLAY_T* p = nullptr;
  for (auto it = playing.rbegin(); it != playing.rend(); ++it)
    if ((*it)->dc == dc && (*it)->table == table && (*it)->handles == handles) {
      p = *it;
      break;
    }
  PLAY_T alone;
  if (!p) {
    alone.dc = dc;
    alone.table = table;
    alone.handles = handles;
    p = &alone;
  }
  play(*p, rec);
  // Objects made outside an enumeration stay in the caller's table.
  if (p == &alone) alone.created.clear();
  return TRUE;
}

BOOL EnumEnhMetaFile(HDC dc, HENHMETAFILE emf, ENHMFENUMPROC proc, LPVOID data, const RECT* rect) {
  std::shared_ptr<META_T> m;
  {
    GDI_LOCK;
    m = gdiMetaFile(emf);
    if (!m) return FALSE;
    if (dc && !gdiDc(dc)) return FALSE;
  }
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ENHMETAHEADER& h = m->header();
  PLAY_T p;
  p.dc = dc;
  p.handles = h.nHandles;
  std::vector<HGDIOBJ> table(p.handles, 0);
  table[0] = emf;
  p.table = reinterpret_cast<HANDLETABLE*>(table.data());
  int level = 0;
  if (dc) {
    // The frame in reference pixels, mapped onto the rectangle.
    p.direct = false;
    int64_t devX = h.szlDevice.cx, devY = h.szlDevice.cy, mmX = int64_t(h.szlMillimeters.cx) * 100,
            mmY = int64_t(h.szlMillimeters.cy) * 100;
    bool known = devX > 0 && devY > 0 && mmX > 0 && mmY > 0;
    p.fx = known ? gdiMulDivRound(h.rclFrame.left, devX, mmX) : 0;
    p.fy = known ? gdiMulDivRound(h.rclFrame.top, devY, mmY) : 0;
    p.fw = known ? gdiMulDivRound(int64_t(h.rclFrame.right) - h.rclFrame.left, devX, mmX) : devX;
    p.fh = known ? gdiMulDivRound(int64_t(h.rclFrame.bottom) - h.rclFrame.top, devY, mmY) : devY;
    if (p.fw == 0) p.fw = devX > 0 ? devX : 1;
    if (p.fh == 0) p.fh = devY > 0 ? devY : 1;
    p.rect = rect ? *rect : RECT{0, 0, LONG(p.fw), LONG(p.fh)};
    level = SaveDC(dc);
    mapFrame(p);
  }
  playing.push_back(&p);
  bool all = true;
  for (uint32_t off : m->offsets) {
    const auto* rec = reinterpret_cast<const ENHMETARECORD*>(m->bytes.data() + off);
    if (!proc(dc, p.table, rec, int(p.handles), LPARAM(reinterpret_cast<uintptr_t>(data)))) {
      all = false;
      break;
    }
  }
  playing.pop_back();
  if (dc) {
    RestoreDC(dc, level);
    for (HGDIOBJ o : p.created) DeleteObject(o);
  }
  return all ? TRUE : FALSE;
}

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE emf, const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return EnumEnhMetaFile(dc, emf, playProc, nullptr, rect);
}
