// Metafiles as bytes: the check of a record stream before it is accepted
// (the bytes may come from another process), the metafile handles, and the
// calls that hand the bytes and the header out and take them in.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/gdi/gdimeta.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
constexpr DWORD STOCK_LAST = 19;   // DC_PEN
constexpr int64_t MAX_SIDE = 32767, MAX_PIXELS = 16 * 1024 * 1024;

template <class R>
R field(const uint8_t* rec) {
  R r;
  std::memcpy(&r, rec, sizeof r);
  return r;
}

// A run of `count` items of `each` bytes at `offset` inside a record of `size` bytes.
bool inside(uint64_t offset, uint64_t count, uint64_t each, uint32_t size, uint32_t least) {
  return offset >= least && offset + count * each <= size;
}

// An object index of a record that creates an object: a slot of the table.
bool slotOk(DWORD ih, uint32_t handles) { return ih >= 1 && ih < handles; }
// An object index of SELECTOBJECT or DELETEOBJECT: a slot or a stock object.
bool objectOk(DWORD ih, uint32_t handles) {
  if (ih & ENHMETA_STOCK_OBJECT) return (ih & ~ENHMETA_STOCK_OBJECT) <= STOCK_LAST;
  return slotOk(ih, handles);
}

// The least size of each record this layer reads; 0 for the others.
uint32_t leastSize(DWORD type) {
  switch (type) {
    case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYGON16: case EMR_POLYLINE16: return 28;
    case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX: case EMR_SETVIEWPORTORGEX:
    case EMR_MOVETOEX: case EMR_LINETO: return 16;
    case EMR_EOF: return sizeof(EMREOF);
    case EMR_SETMAPMODE: case EMR_SETBKMODE: case EMR_SETROP2: case EMR_SETTEXTALIGN: case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR: case EMR_RESTOREDC: case EMR_SELECTOBJECT: case EMR_DELETEOBJECT: return 12;
    case EMR_INTERSECTCLIPRECT: case EMR_ELLIPSE: case EMR_RECTANGLE: return 24;
    case EMR_SAVEDC: return 8;
    case EMR_CREATEPEN: return sizeof(EMRCREATEPEN);
    case EMR_CREATEBRUSHINDIRECT: return sizeof(EMRCREATEBRUSHINDIRECT);
    case EMR_ROUNDRECT: return sizeof(EMRROUNDRECT);
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: return sizeof(EMRARC);
    case EMR_STRETCHDIBITS: return sizeof(EMRSTRETCHDIBITS);
    case EMR_EXTCREATEFONTINDIRECTW: return 12 + sizeof(LOGFONTW);
    case EMR_EXTTEXTOUTW: return sizeof(EMREXTTEXTOUTW);
  }
  return 0;
}

// The DIB of a STRETCHDIBITS record: header and colour table inside cbBmiSrc,
// rows inside cbBitsSrc, sizes a bitmap of this layer can hold.
bool dibOk(const uint8_t* rec, uint32_t size, bool drawable, BITMAPINFOHEADER* out) {
  EMRSTRETCHDIBITS r = field<EMRSTRETCHDIBITS>(rec);
  if (r.cbBmiSrc == 0 && r.cbBitsSrc == 0) return !drawable;
  if (!inside(r.offBmiSrc, 1, r.cbBmiSrc, size, sizeof r) || !inside(r.offBitsSrc, 1, r.cbBitsSrc, size, sizeof r))
    return false;
  if (r.cbBmiSrc < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER hd = field<BITMAPINFOHEADER>(rec + r.offBmiSrc);
  const BITMAPINFOHEADER* h = &hd;
  if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize > r.cbBmiSrc) return false;
  int64_t w = h->biWidth, hh = h->biHeight < 0 ? -int64_t(h->biHeight) : h->biHeight;
  if (w <= 0 || hh <= 0 || w > MAX_SIDE || hh > MAX_SIDE || w * hh > MAX_PIXELS) return false;
  if (!drawable) return true;
  // What the drawing layer can draw: uncompressed rows of a known depth.
  int bpp = h->biBitCount;
  if (h->biCompression != BI_RGB || h->biPlanes != 1 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
    return false;
  if (r.iUsageSrc != DIB_RGB_COLORS && r.iUsageSrc != DIB_PAL_COLORS) return false;
  int colors = gdiDibColorCount(*h);
  if (colors < 0 || uint64_t(h->biSize) + uint64_t(bpp <= 8 ? colors : 0) * 4 > r.cbBmiSrc) return false;
  if (uint64_t(gdiRowBytes(int(w), bpp)) * uint64_t(hh) > r.cbBitsSrc) return false;
  if (out) *out = hd;
  return true;
}
}  // namespace

bool gdiMetaRecordDib(const uint8_t* record, uint32_t size, BITMAPINFOHEADER* header) {
  return dibOk(record, size, true, header);
}

bool gdiMetaCheckRecord(const uint8_t* rec, uint32_t size, uint32_t handles) {
  DWORD type = field<EMR>(rec).iType;
  if (size < leastSize(type)) return false;
  switch (type) {
    case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYGON16: case EMR_POLYLINE16: {
      DWORD n = field<EMRPOLYLINE16>(rec).cpts;
      bool small = type == EMR_POLYGON16 || type == EMR_POLYLINE16;
      return inside(28, n, small ? sizeof(POINTS) : sizeof(POINTL), size, 28);
    }
    case EMR_EOF: {
      EMREOF e = field<EMREOF>(rec);
      // The entries lie between the offset field and the record's last size.
      return e.nPalEntries == 0 || inside(e.offPalEntries, e.nPalEntries, 4, size - 4, offsetof(EMREOF, nSizeLast));
    }
    case EMR_SELECTOBJECT: case EMR_DELETEOBJECT: return objectOk(field<EMRSELECTOBJECT>(rec).ihObject, handles);
    case EMR_CREATEPEN: case EMR_CREATEBRUSHINDIRECT: case EMR_EXTCREATEFONTINDIRECTW:
      return slotOk(field<EMRSELECTOBJECT>(rec).ihObject, handles);
    case EMR_STRETCHDIBITS: return dibOk(rec, size, false, nullptr);
    case EMR_EXTTEXTOUTW: {
      EMREXTTEXTOUTW t = field<EMREXTTEXTOUTW>(rec);
      DWORD n = t.emrtext.nChars;
      if (n == 0) return true;
      if (!inside(t.emrtext.offString, n, 2, size, sizeof t)) return false;
      // Advances are optional; with ETO_PDY they come in pairs.
      return t.emrtext.offDx == 0 || inside(t.emrtext.offDx, n, (t.emrtext.fOptions & ETO_PDY) ? 8 : 4, size, sizeof t);
    }
  }
  return true;
}

bool gdiMetaCheckStream(const uint8_t* data, size_t size, std::vector<uint32_t>* offsets) {
  if (!data || size < ENHMETA_HEADER_MIN + sizeof(EMREOF) || size % 4 || size > 0x7FFFFFFF) return false;
  ENHMETAHEADER h{};
  std::memcpy(&h, data, ENHMETA_HEADER_MIN);
  if (h.iType != EMR_HEADER || h.nSize < ENHMETA_HEADER_MIN || h.nSize % 4 || h.nSize > size) return false;
  if (h.dSignature != ENHMETA_SIGNATURE || h.nBytes != size || h.nHandles == 0) return false;
  if (h.nDescription && !inside(h.offDescription, h.nDescription, 2, h.nSize, ENHMETA_HEADER_MIN)) return false;
  std::vector<uint32_t> at;
  size_t off = 0;
  DWORD last = 0;
  while (off < size) {
    if (size - off < 8) return false;
    EMR e = field<EMR>(data + off);
    if (e.nSize < 8 || e.nSize % 4 || e.nSize > size - off) return false;
    if (e.iType == EMR_HEADER && off != 0) return false;
    if (e.iType == EMR_EOF && off + e.nSize != size) return false;
    if (off && !gdiMetaCheckRecord(data + off, e.nSize, h.nHandles)) return false;
    at.push_back(uint32_t(off));
    last = e.iType;
    off += e.nSize;
  }
  if (last != EMR_EOF || at.size() != h.nRecords) return false;
  if (offsets) *offsets = std::move(at);
  return true;
}

std::shared_ptr<META_T> gdiMetaFile(HENHMETAFILE h) {
  auto m = gdiObj<META_T>(h, GDI_EMF);
  if (!m) SetLastError(ERROR_INVALID_HANDLE);
  return m;
}

HENHMETAFILE gdiMetaFileNew(std::shared_ptr<META_T> m) { return gdiNew(GDI_EMF, std::move(m)); }

// ---- Calls ----

BOOL DeleteEnhMetaFile(HENHMETAFILE h) {
  GDI_LOCK;
  if (!gdiMetaFile(h)) return FALSE;
  gdiFree(h);
  return TRUE;
}

HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE h, LPCSTR fileName) {
  GDI_LOCK;
  auto m = gdiMetaFile(h);
  if (!m) return 0;
  if (fileName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return gdiMetaFileNew(std::make_shared<META_T>(*m));
}

UINT GetEnhMetaFileBits(HENHMETAFILE h, UINT size, LPBYTE data) {
  GDI_LOCK;
  auto m = gdiMetaFile(h);
  if (!m) return 0;
  UINT n = UINT(m->bytes.size());
  if (!data) return n;
  if (size < n) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, m->bytes.data(), n);
  return n;
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data) {
  auto m = std::make_shared<META_T>();
  if (!gdiMetaCheckStream(data, size, &m->offsets)) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  m->bytes.assign(data, data + size);
  GDI_LOCK;
  return gdiMetaFileNew(std::move(m));
}

UINT GetEnhMetaFileHeader(HENHMETAFILE h, UINT size, ENHMETAHEADER* header) {
  GDI_LOCK;
  auto m = gdiMetaFile(h);
  if (!m) return 0;
  // A header of the first version is shorter: the fields it lacks read 0.
  UINT have = UINT(std::min<size_t>(m->header().nSize, sizeof(ENHMETAHEADER)));
  if (!header) return sizeof(ENHMETAHEADER);
  if (size < ENHMETA_HEADER_MIN) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  UINT n = std::min<UINT>(size, sizeof(ENHMETAHEADER));
  std::memset(header, 0, n);
  std::memcpy(header, m->bytes.data(), std::min(n, have));
  return n;
}
