// The drawing objects' table, the stock objects, pens, brushes, selection
// and deletion, and the system colours.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/clipboard/clipboard.h"
#include "platform/gdi/gdipriv.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/handles/slottable.h"
#include "platform/user/controls/winctl.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// One entry of the handle table. An entry is live while object is set, and object is untyped, so
// kind alone says what it may be cast to. The generation outlives the object: gdiFree moves it on,
// so that an old handle to a reused slot no longer matches.
struct SLOT_T {
  uint32_t kind = 0;
  uint32_t generation = 1;
  bool stock = false;
  std::shared_ptr<void> object;
};
typedef PLAT_SLOT_TABLE_T<SLOT_T> TABLE_T;
// Made on first use and never destroyed, so handles still resolve in code that runs while static
// objects are torn down.
TABLE_T& table() {
  static TABLE_T* t = new TABLE_T;
  return *t;
}
// The slots of the live DCs, so that a deletion looks at them alone.
std::vector<uint32_t>& dcSlots() {
  // gdiNew appends to this list and gdiFree erases from it, which keeps it equal to the set of
  // slots whose kind is GDI_DC.
  static std::vector<uint32_t>* d = new std::vector<uint32_t>;
  return *d;
}

// The one fixed table of system colours.
const COLORREF SYS_COLORS[COLOR_COUNT] = {
    RGB(212, 208, 200), RGB(58, 110, 165), RGB(10, 36, 106), RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106), RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64), RGB(212, 208, 200), RGB(0, 0, 0), RGB(255, 255, 225),
    RGB(181, 181, 181), RGB(0, 0, 128), RGB(166, 202, 240), RGB(192, 192, 192), RGB(49, 106, 197),
    RGB(212, 208, 200),
};

HGDIOBJ stockBrush(COLORREF c, UINT style = BS_SOLID) {
  auto b = std::make_shared<BRUSH_T>();
  b->style = style;
  b->color = c;
  return gdiNew(GDI_BRUSH, b, true);
}
HGDIOBJ stockPen(COLORREF c, UINT style = PS_SOLID) {
  auto p = std::make_shared<PEN_T>();
  p->style = style;
  p->color = c;
  return gdiNew(GDI_PEN, p, true);
}
// A positive height is a cell height and a negative one a character height, as in LOGFONT, so 13
// and -11 are measured differently.
HGDIOBJ stockFont(const char* face, int height, BYTE charset, BYTE pitch, int weight) {
  auto f = std::make_shared<FONT_T>();
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  f->lf.lfCharSet = charset;
  f->lf.lfPitchAndFamily = pitch;
  // Copies at most LF_FACESIZE - 1 characters, so a long name is cut and the last byte of the
  // field is not touched.
  std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
  return gdiNew(GDI_FONT, f, true);
}

// Runs once, from gdiState, with the state's lock held. An index that gets no object below keeps
// 0, and GetStockObject then returns 0 for it.
void makeStock(GDI_STATE_T& s) {
  s.stock.assign(20, 0);
  s.stock[WHITE_BRUSH] = stockBrush(RGB(255, 255, 255));
  s.stock[LTGRAY_BRUSH] = stockBrush(RGB(192, 192, 192));
  s.stock[GRAY_BRUSH] = stockBrush(RGB(128, 128, 128));
  s.stock[DKGRAY_BRUSH] = stockBrush(RGB(64, 64, 64));
  s.stock[BLACK_BRUSH] = stockBrush(RGB(0, 0, 0));
  s.stock[NULL_BRUSH] = stockBrush(0, BS_NULL);
  s.stock[WHITE_PEN] = stockPen(RGB(255, 255, 255));
  s.stock[BLACK_PEN] = stockPen(RGB(0, 0, 0));
  s.stock[NULL_PEN] = stockPen(0, PS_NULL);
  s.stock[OEM_FIXED_FONT] = stockFont("Terminal", 12, OEM_CHARSET, FIXED_PITCH | FF_MODERN, FW_NORMAL);
  s.stock[ANSI_FIXED_FONT] = stockFont("Courier New", 13, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, FW_NORMAL);
  s.stock[ANSI_VAR_FONT] = stockFont("MS Sans Serif", 13, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, FW_NORMAL);
  s.stock[SYSTEM_FONT] = stockFont("System", 16, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, FW_BOLD);
  // Shares the handle of SYSTEM_FONT, so it has to come after that font is made.
  s.stock[DEVICE_DEFAULT_FONT] = s.stock[SYSTEM_FONT];
  s.stock[SYSTEM_FIXED_FONT] = stockFont("Fixedsys", 15, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, FW_NORMAL);
  s.stock[DEFAULT_GUI_FONT] = stockFont("MS Sans Serif", -11, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, FW_NORMAL);
  s.stock[DEFAULT_PALETTE] = gdiNew(GDI_PALETTE, std::make_shared<PALETTE_T>(), true);
  s.stock[DC_BRUSH] = stockBrush(RGB(255, 255, 255));
  s.stock[DC_PEN] = stockPen(RGB(0, 0, 0));
  // Each system colour brush remembers its index in sysColor as well as its colour; GetObjectA
  // uses the index to report the colour from the table.
  for (int i = 0; i < COLOR_COUNT; i++) {
    auto b = std::make_shared<BRUSH_T>();
    b->color = SYS_COLORS[i];
    b->sysColor = i;
    s.sysBrushes[i] = gdiNew(GDI_BRUSH, b, true);
  }
  // The one bitmap that SelectObject lets into several DCs at once.
  s.monoStock = gdiNew(GDI_BITMAP, gdiBitmapNew(1, 1, 1), true);
}
}  // namespace

// Returns the single state and sets the module up on the first call. The state object itself is
// never freed.
GDI_STATE_T& gdiState() {
  static GDI_STATE_T* s = [] {
    auto* st = new GDI_STATE_T;
    const char* fixed = std::getenv("VX_FIXED_FONTS");
    // The variable switches fixed fonts on unless it is unset, empty or exactly "0"; "1" and "00"
    // both count as on.
    st->fixedFonts = fixed && *fixed && std::strcmp(fixed, "0") != 0;
    return st;
  }();
  static bool ready = false;
  if (!ready) {
    // Set before the setup runs, so that a setup step which calls gdiState again gets the state
    // back and does not start a second setup.
    ready = true;
    {
      // Covers the stock objects only; this guard ends before the installers below are called.
      std::lock_guard<std::recursive_mutex> g(s->lock);
      makeStock(*s);
    }
    platGdiRegisterExports();
    // Gives the clipboard a way to free a bitmap it holds; DeleteObject's rules on stock and
    // selected bitmaps apply there too.
    platClipboardSetBitmapDeleter([](HANDLE bitmap) { DeleteObject(HGDIOBJ(bitmap)); });
    gdiDeferDefaultFaceResource();
    gdiPaintInstall();
    platCtlInstall();
    gdiDisplayStartOnce();
  }
  return *s;
}

void platGdiSetFixedFonts(bool on) {
  // Fetching the state first means the environment variable has already been read, so this setting
  // overrides it.
  GDI_STATE_T& s = gdiState();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.fixedFonts = on;
}

// Puts the object in a free slot and returns a handle made of kind, generation and slot number, or
// 0 when the table has no slot to give. The table becomes a shared owner of the object. No lock is
// taken here; the creating calls in this file hold it already.
HGDIOBJ gdiNew(uint32_t kind, std::shared_ptr<void> object, bool stock) {
  TABLE_T& t = table();
  uint32_t slot = t.take();
  if (!slot) return 0;
  SLOT_T& s = t.slots[slot];
  s.kind = kind;
  s.stock = stock;
  s.object = std::move(object);
  if (kind == GDI_DC) dcSlots().push_back(slot);
  // The generation is whatever the slot's last gdiFree left, which sets this handle apart from
  // earlier ones to the same slot.
  return platSlotHandle(kind, s.generation, slot);
}

namespace {
// Resolves a handle to its live entry, or nullptr. Slot 0 stands for no object. The slot must be
// in range and filled, and both kind and generation must match the handle, so a stale handle fails
// even after its slot has been taken again.
SLOT_T* slotOf(HGDIOBJ h) {
  TABLE_T& t = table();
  uint32_t slot = platSlotIndex(h);
  if (slot == 0 || slot >= t.slots.size()) return nullptr;
  SLOT_T& s = t.slots[slot];
  if (!s.object || s.kind != platSlotKind(h) || !platSlotGenerationIs(h, s.generation)) return nullptr;
  return &s;
}
}  // namespace

// Returns a shared owner, so the object stays alive for the caller even if the handle is freed
// meanwhile. A live handle of another kind gives nullptr, just like a dead one.
std::shared_ptr<void> gdiGet(HGDIOBJ h, uint32_t kind) {
  SLOT_T* s = slotOf(h);
  if (!s || s->kind != kind) return nullptr;
  return s->object;
}
bool gdiIsStock(HGDIOBJ h) {
  SLOT_T* s = slotOf(h);
  return s && s->stock;
}
uint32_t gdiKind(HGDIOBJ h) {
  SLOT_T* s = slotOf(h);
  return s ? s->kind : 0;
}
// Ends the handle, not necessarily the object, which lives on while another shared_ptr holds it.
// Stock and selection are not checked here; DeleteObject does that before it calls.
void gdiFree(HGDIOBJ h) {
  SLOT_T* s = slotOf(h);
  if (!s) return;
  if (s->kind == GDI_DC) {
    auto& d = dcSlots();
    // The slot is sure to be found, because gdiNew listed it when it stored the DC. This must run
    // before kind is cleared below.
    d.erase(std::find(d.begin(), d.end(), platSlotIndex(h)));
  }
  s->object.reset();
  s->kind = 0;
  // Moved on before the slot is released, so the next object there gets a handle that differs from
  // this one.
  s->generation = platSlotNextGeneration(s->generation);
  table().release(platSlotIndex(h));
}

// Sets the last error itself on a bad handle, so callers can simply return.
std::shared_ptr<DC_T> gdiDc(HDC h) {
  auto d = gdiObj<DC_T>(h, GDI_DC);
  if (!d) SetLastError(ERROR_INVALID_HANDLE);
  return d;
}

// Accepts a brush handle or a system colour number plus one, as window classes use: COLOR_WINDOW
// is 5, so 6 yields sysBrushes[5].
std::shared_ptr<BRUSH_T> gdiBrushArg(HBRUSH h) {
  if (h >= 1 && h <= COLOR_COUNT) return gdiObj<BRUSH_T>(gdiState().sysBrushes[h - 1], GDI_BRUSH);
  return gdiObj<BRUSH_T>(h, GDI_BRUSH);
}

// Finds the pen to draw with. For the stock DC_PEN it returns a copy in the DC's own dcPen colour,
// since the stock object is shared by all DCs and must not change. A pen handle that no longer
// resolves falls back to the black pen.
std::shared_ptr<PEN_T> gdiCurrentPen(const DC_T& dc) {
  auto p = gdiObj<PEN_T>(dc.st.pen, GDI_PEN);
  if (p && dc.st.pen == gdiState().stock[DC_PEN]) {
    auto q = std::make_shared<PEN_T>(*p);
    q->color = dc.st.dcPen;
    return q;
  }
  return p ? p : gdiObj<PEN_T>(gdiState().stock[BLACK_PEN], GDI_PEN);
}
// Works like gdiCurrentPen: a recoloured copy for DC_BRUSH, and the white brush when the selected
// one does not resolve.
std::shared_ptr<BRUSH_T> gdiCurrentBrush(const DC_T& dc) {
  auto b = gdiObj<BRUSH_T>(dc.st.brush, GDI_BRUSH);
  if (b && dc.st.brush == gdiState().stock[DC_BRUSH]) {
    auto q = std::make_shared<BRUSH_T>(*b);
    q->color = dc.st.dcBrush;
    return q;
  }
  return b ? b : gdiObj<BRUSH_T>(gdiState().stock[WHITE_BRUSH], GDI_BRUSH);
}

// ---- Calls ----

HGDIOBJ GetStockObject(int i) {
  GDI_STATE_T& s = gdiState();
  GDI_LOCK;
  if (i < 0 || i >= int(s.stock.size())) return 0;
  return s.stock[i];
}

// An index out of range gives 0, which cannot be told from black.
DWORD GetSysColor(int i) { return (i >= 0 && i < COLOR_COUNT) ? SYS_COLORS[i] : 0; }
// The brushes handed out are stock objects, so a caller that passes one to DeleteObject does no
// harm to other users of it.
HBRUSH GetSysColorBrush(int i) {
  GDI_STATE_T& s = gdiState();
  return (i >= 0 && i < COLOR_COUNT) ? s.sysBrushes[i] : 0;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  GDI_LOCK;
  // Drops the pen type, end cap and join bits and leaves the line style.
  UINT st = UINT(style) & PS_STYLE_MASK;
  // Style 7 is PS_USERSTYLE, which needs a dash array that this call has no parameter for.
  if (st > PS_ALTERNATE || st == 7) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto p = std::make_shared<PEN_T>();
  p->style = st;
  // Width 0 and negative widths become one pixel.
  p->width = width < 1 ? 1 : width;
  // A wide pen is always solid, as a geometric pen of the display.
  if (p->width > 1 && st != PS_NULL && st != PS_INSIDEFRAME) p->style = PS_SOLID;
  // Keeps the three colour bytes and drops the flag byte on top: 0x02123456 becomes 0x123456.
  p->color = color & 0xFFFFFF;
  return gdiNew(GDI_PEN, p);
}
// Only the x of the width is used, as LOGPEN defines it.
HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return 0;
  return CreatePen(int(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF c) {
  GDI_LOCK;
  auto b = std::make_shared<BRUSH_T>();
  b->color = c & 0xFFFFFF;
  return gdiNew(GDI_BRUSH, b);
}
HBRUSH CreateHatchBrush(int hatch, COLORREF c) {
  GDI_LOCK;
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto b = std::make_shared<BRUSH_T>();
  b->style = BS_HATCHED;
  b->hatch = hatch;
  b->color = c & 0xFFFFFF;
  return gdiNew(GDI_BRUSH, b);
}
HBRUSH CreatePatternBrush(HBITMAP bm) {
  GDI_LOCK;
  auto src = gdiObj<BITMAP_T>(bm, GDI_BITMAP);
  if (!src) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto b = std::make_shared<BRUSH_T>();
  b->style = BS_PATTERN;
  // The brush gets its own copy, so the caller may delete or redraw the bitmap afterwards.
  b->pattern = gdiBitmapCopy(*src);
  return gdiNew(GDI_BRUSH, b);
}
// The meaning of lbHatch depends on the style: a hatch number for BS_HATCHED, a bitmap handle for
// BS_PATTERN. BS_NULL creates nothing and returns the shared stock brush.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return 0;
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_HATCHED: return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    case BS_NULL: return GetStockObject(NULL_BRUSH);
    case BS_PATTERN: return CreatePatternBrush(HBITMAP(lb->lbHatch));
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// Swaps an object into the DC and returns the handle it replaces, which the caller selects back
// before deleting its own. For a region the result is SelectClipRgn's code instead of a handle.
HGDIOBJ SelectObject(HDC h, HGDIOBJ obj) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return 0;
  HGDIOBJ old = 0;
  uint32_t kind = gdiKind(obj);
  if (dc->meta) {
    // A metafile DC records its pens, brushes and fonts and has no bitmap or clip region.
    if (kind != GDI_PEN && kind != GDI_BRUSH && kind != GDI_FONT) {
      SetLastError(kind ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
      return 0;
    }
    // Recorded before the DC changes, so a refused selection leaves the current object in place.
    if (!gdiMetaSelect(*dc->meta, obj)) return 0;
  }
  switch (kind) {
    case GDI_PEN: old = dc->st.pen; dc->st.pen = obj; return old;
    case GDI_BRUSH: old = dc->st.brush; dc->st.brush = obj; return old;
    case GDI_FONT: old = dc->st.font; dc->st.font = obj; return old;
    case GDI_REGION: return HGDIOBJ(SelectClipRgn(h, obj));
    case GDI_BITMAP: {
      // Leaving the switch leads to the common failure at the end, which sets ERROR_INVALID_HANDLE
      // and returns 0.
      if (dc->kind != DC_MEMORY) break;
      auto b = gdiObj<BITMAP_T>(obj, GDI_BITMAP);
      // A bitmap is in one DC at a time (the stock one in any number).
      if (b->selectedIn && b->selectedIn != h && obj != gdiState().monoStock) break;
      auto cur = gdiObj<BITMAP_T>(dc->bitmap, GDI_BITMAP);
      // Clears the old bitmap's mark so that another DC may take it. The stock bitmap carries no
      // mark. Selecting the same bitmap again clears the mark here and sets it again below.
      if (cur && cur->selectedIn == h) cur->selectedIn = 0;
      old = dc->bitmap;
      dc->bitmap = obj;
      if (obj != gdiState().monoStock) b->selectedIn = h;
      return old;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

HGDIOBJ GetCurrentObject(HDC h, UINT type) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return 0;
  switch (type) {
    case OBJ_PEN: return dc->st.pen;
    case OBJ_BRUSH: return dc->st.brush;
    case OBJ_FONT: return dc->st.font;
    case OBJ_PAL: return dc->st.palette;
    case OBJ_BITMAP: return dc->bitmap;
  }
  return 0;
}

namespace {
// Whether any DC has the object selected; lock held.
bool selectedAnywhere(HGDIOBJ obj) {
  TABLE_T& t = table();
  for (uint32_t i : dcSlots()) {
    if (t.slots[i].kind != GDI_DC || !t.slots[i].object) continue;
    auto* dc = static_cast<DC_T*>(t.slots[i].object.get());
    if (dc->st.pen == obj || dc->st.brush == obj || dc->st.font == obj || dc->st.palette == obj || dc->bitmap == obj)
      return true;
  }
  return false;
}
}  // namespace

// Frees an object that no DC is using. A DC handle is refused as invalid, and a stock object
// reports success but stays.
BOOL DeleteObject(HGDIOBJ obj) {
  GDI_LOCK;
  uint32_t kind = gdiKind(obj);
  if (!kind || kind == GDI_DC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (gdiIsStock(obj)) return TRUE;
  if (kind == GDI_ICON || kind == GDI_EMF) return FALSE;
  // An object still selected in a DC is kept and the call fails, so that no DC is left with a dead
  // handle.
  if (selectedAnywhere(obj)) return FALSE;
  // Called while the handle still resolves; after gdiFree it would not.
  gdiMetaObjectDeleted(obj);
  gdiFree(obj);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ obj) {
  GDI_LOCK;
  switch (gdiKind(obj)) {
    case GDI_PEN: return OBJ_PEN;
    case GDI_BRUSH: return OBJ_BRUSH;
    case GDI_FONT: return OBJ_FONT;
    case GDI_BITMAP: return OBJ_BITMAP;
    case GDI_REGION: return OBJ_REGION;
    case GDI_PALETTE: return OBJ_PAL;
    case GDI_EMF: return OBJ_ENHMETAFILE;
    case GDI_DC: {
      // The lookup cannot fail, as gdiKind has just matched the same handle under the lock.
      DC_KIND k = gdiObj<DC_T>(obj, GDI_DC)->kind;
      return k == DC_MEMORY ? OBJ_MEMDC : k == DC_METAFILE ? OBJ_ENHMETADC : OBJ_DC;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

namespace {
// Returns the record's full size when out is null, and otherwise copies as much as fits: a 16-byte
// record with size 8 copies and returns 8. A zero or negative size copies nothing.
int copyOut(const void* rec, int recSize, int size, LPVOID out) {
  if (!out) return recSize;
  int n = size < recSize ? size : recSize;
  if (n <= 0) return 0;
  std::memcpy(out, rec, size_t(n));
  return n;
}
}  // namespace

int GetObjectA(HGDIOBJ obj, int size, LPVOID out) {
  GDI_LOCK;
  switch (gdiKind(obj)) {
    case GDI_PEN: {
      auto p = gdiObj<PEN_T>(obj, GDI_PEN);
      LOGPEN lp{p->style, POINT{p->width, 0}, p->color};
      return copyOut(&lp, sizeof lp, size, out);
    }
    case GDI_BRUSH: {
      auto b = gdiObj<BRUSH_T>(obj, GDI_BRUSH);
      // A system colour brush reports its colour through its index, and any other brush its stored
      // colour.
      LOGBRUSH lb{b->style, b->sysColor >= 0 ? GetSysColor(b->sysColor) : b->color, uint32_t(b->hatch)};
      return copyOut(&lb, sizeof lb, size, out);
    }
    case GDI_FONT: return copyOut(&gdiObj<FONT_T>(obj, GDI_FONT)->lf, sizeof(LOGFONTA), size, out);
    case GDI_PALETTE: {
      // For a palette the record is just its number of entries.
      WORD n = WORD(gdiObj<PALETTE_T>(obj, GDI_PALETTE)->entries.size());
      return copyOut(&n, sizeof n, size, out);
    }
    case GDI_BITMAP: {
      auto b = gdiObj<BITMAP_T>(obj, GDI_BITMAP);
      BITMAP bm{0, b->width, b->height, 0, 1, WORD(b->bpp), nullptr};
      // Rows of a plain bitmap are padded to 16 bits: 17 pixels at 1 bit give (17 + 15) / 16 * 2 =
      // 4 bytes. A DIB keeps its own row size.
      bm.bmWidthBytes = b->dib ? b->rowBytes : ((b->width * b->bpp + 15) / 16) * 2;
      if (b->dib) {
        bm.bmBits = b->bits;
        // The longer record is given only when the buffer holds all of it; a smaller buffer, or a
        // size query with null out, gets the plain BITMAP answer.
        if (size >= int(sizeof(DIBSECTION)) && out) {
          DIBSECTION ds{};
          ds.dsBm = bm;
          // A top-down DIB is marked by a negative height here, while the BITMAP part keeps the
          // positive one.
          ds.dsBmih = BITMAPINFOHEADER{40, b->width, b->topDown ? -b->height : b->height, 1, WORD(b->bpp),
                                       BI_RGB, DWORD(b->rowBytes * b->height), 0, 0, DWORD(b->colors.size()), 0};
          std::memcpy(out, &ds, sizeof ds);
          return sizeof ds;
        }
      }
      return copyOut(&bm, sizeof bm, size, out);
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}
