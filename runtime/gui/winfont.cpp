// The font cache, the font table and the operations on fonts.
#include "runtime/gui/winfont.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "mxerror.h"
#include "mxrun.h"
#include "objects.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "sysui.h"

namespace {
const char* const SETUP_CAPTION = "Error setting up default font (MS SANS SERIF)";
const char* const DEFAULT_FACE = "MS SANS SERIF";
const char* const RUNTIME_MODULE = PLAT_RUNTIME_MODULE;
const char* const RESOURCE_TYPE = "BIN";
enum : uint32_t { ERR_BOX_STYLE = 0x10 };   // MB_ICONERROR
// The signature of AddFontMemResourceEx, which fontSetupDefault looks up by name at run time so
// that a system without it gets a message instead of a failed load.
typedef HANDLE (*ADD_FONT_MEM_T)(const void*, DWORD, void*, DWORD*);

// Both tables use slot 0 as their header, so index 0 can mean "none" or "failed" everywhere, and
// the free lists end at 0.
struct FONT_STATE_T {
  FONT_CACHE_ENTRY_T* cache = nullptr;      // [0]: free head, next unused
  int32_t cacheRoom = 0;
  FONT_TABLE_ENTRY_T* table = nullptr;      // [0]: capacity, free head, next unused
  bool exitRegistered = false;
  // -1 means not tried yet, 0 a failed attempt and 1 a loaded font.
  int32_t defaultFace = -1;                 // fontSetupDefault's remembered answer
  const char* defaultModule = nullptr;
  FONT_DC_GET_T getDc = nullptr;
  FONT_DC_RELEASE_T releaseDc = nullptr;
  // Tells "nobody chose yet", when the screen is taken, from a chosen null getter, which means
  // measuring without a display.
  bool dcChosen = false;
};
FONT_STATE_T fontState;

HDC screenDc() { return GetDC(0); }
void releaseScreenDc(HDC dc) { ReleaseDC(0, dc); }

// The run's shutdown takes its handlers off the list as it calls them: the
// tables made again afterwards are freed by the next shutdown.
void freeAtExit() {
  // Cleared first, so that a table made after this shutdown step registers the handler again.
  fontState.exitRegistered = false;
  fontFreeTables();
}

void registerExit() {
  if (fontState.exitRegistered) return;
  fontState.exitRegistered = true;
  shutAddHandler(freeAtExit);
}

// ---- Cache storage ----
bool cacheReady() {
  if (fontState.cache) return true;
  auto* c = static_cast<FONT_CACHE_ENTRY_T*>(std::calloc(FONT_CACHE_FIRST_ROOM, sizeof(FONT_CACHE_ENTRY_T)));
  if (!c) return false;
  c[0].font = 0;       // free head
  c[0].count = 1;      // next unused
  fontState.cache = c;
  fontState.cacheRoom = FONT_CACHE_FIRST_ROOM;
  registerExit();
  return true;
}

// Answers a slot for the caller to fill at once, or 0 when memory runs out. Freed slots are reused
// before the array grows; a slot from grown memory holds undefined words until fontCreate writes
// it.
int32_t cacheNewEntry() {
  if (!cacheReady()) return 0;
  FONT_CACHE_ENTRY_T* c = fontState.cache;
  if (c[0].font) {
    // A free slot keeps the index of the next free one in its font word. With slots 3 and then 5
    // freed, the head is 5 and slot 5 links to 3, so this call answers 5 and leaves 3 as the head.
    int32_t i = int32_t(c[0].font);
    c[0].font = c[i].font;
    return i;
  }
  if (c[0].count >= fontState.cacheRoom) {
    int32_t room = fontState.cacheRoom + FONT_CACHE_STEP;
    auto* grown = static_cast<FONT_CACHE_ENTRY_T*>(std::realloc(c, size_t(room) * sizeof(FONT_CACHE_ENTRY_T)));
    if (!grown) return 0;
    fontState.cache = c = grown;
    fontState.cacheRoom = room;
  }
  return c[0].count++;
}

// Only slots with a positive count are compared, because the font word of a free slot is a link
// that could equal a handle by chance.
int32_t cacheIndexOf(HFONT font) {
  if (!font || !fontState.cache) return 0;
  for (int32_t i = 1; i < fontState.cache[0].count; i++)
    if (fontState.cache[i].count > 0 && fontState.cache[i].font == font) return i;
  return 0;
}

// The fields that decide whether two requests share one handle. Fields left out here, such as
// strikeout, escapement or pitch, do not separate fonts: a request that differs only in those gets
// the font already cached.
bool sameIdentity(const LOGFONTA& a, const LOGFONTA& b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfWeight == b.lfWeight &&
         a.lfItalic == b.lfItalic && a.lfUnderline == b.lfUnderline && a.lfCharSet == b.lfCharSet &&
         std::strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

// ---- Font-table storage ----
FONT_TABLE_ENTRY_T& header() { return fontState.table[0]; }

bool tableReady() {
  if (fontState.table) return true;
  auto* t = static_cast<FONT_TABLE_ENTRY_T*>(std::calloc(FONT_TABLE_FIRST_ROOM, sizeof(FONT_TABLE_ENTRY_T)));
  if (!t) return false;
  t[0].font = FONT_TABLE_FIRST_ROOM;   // capacity
  t[0].height = 0;                     // free head
  t[0].width = 1;                      // next unused
  fontState.table = t;
  registerExit();
  return true;
}

// ---- Measuring ----
struct MEASURE_DC_T {
  HDC dc = 0;
  HGDIOBJ previous = 0;
  int32_t catchAll = 0;
  explicit MEASURE_DC_T(HFONT font) {
    // The screen is chosen on the first measurement unless fontSetDisplayDc was called before.
    if (!fontState.dcChosen) fontSetDisplayDc(screenDc, releaseScreenDc);
    if (!fontState.getDc) return;
    dc = fontState.getDc();
    if (!dc) return;
    // The catch-all setting is changed only once a context is held, which matches the destructor:
    // it returns early without one and then has nothing to restore.
    catchAll = vmGetCatchAll();
    vmSetCatchAll(1);
    previous = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  }
  ~MEASURE_DC_T() {
    if (!dc) return;
    // The former font goes back before the context is released, so the measured font is no longer
    // selected and can be deleted.
    SelectObject(dc, previous);
    vmSetCatchAll(catchAll);
    if (fontState.releaseDc) fontState.releaseDc(dc);
  }
};

// Succeeds only when GDI fills a whole LOGFONTA, which rules out a null handle or a handle that is
// not a font. The quality is set to the same value as in fontCreate.
bool logFontOf(HFONT font, LOGFONTA* lf) {
  if (!font || GetObjectA(font, sizeof *lf, lf) != int(sizeof *lf)) return false;
  lf->lfQuality = DRAFT_QUALITY;
  return true;
}

// A cached font from `font`'s logical font changed by `change`; `font`
// itself when it has no logical font.
template <typename F>
HFONT derived(HFONT font, int32_t release, F change) {
  LOGFONTA lf;
  // Here the same handle comes back with no reference taken or given up, whatever `release` says.
  if (!logFontOf(font, &lf)) return font;
  change(lf);
  // With `release` the caller's reference to `font` passes into fontCreate and is given up there;
  // without it `font` keeps its count and the answer carries a reference of its own.
  return fontCreate(release ? font : 0, &lf);
}

int findFaceProc(const ENUMLOGFONTA* font, const NEWTEXTMETRICA*, DWORD, LPARAM param) {
  *reinterpret_cast<LOGFONTA*>(uintptr_t(param)) = font->elfLogFont;
  // 0 ends the enumeration, so the first font reported is the one kept.
  return 0;
}

void setupFailed(const char* text) { errMessageBox(nullptr, text, SETUP_CAPTION, ERR_BOX_STYLE, 0); }

// Applies a derivation to a table entry (see fontTableSetFace).
template <typename F>
int32_t deriveEntry(int32_t index, int32_t inPlace, F make) {
  // `make` gets the font and a release flag. In place, the entry's own reference is traded for the
  // new font and the index stays; otherwise a new entry copies the size words and the relative
  // flag, and the old entry keeps its font.
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  if (!e) return 0;
  if (inPlace) {
    e->font = make(HFONT(e->font), 1);
    return index;
  }
  int32_t fresh = fontTableAlloc();
  if (!fresh) return 0;
  FONT_TABLE_ENTRY_T* old = fontTableEntry(index);   // the table may have moved
  FONT_TABLE_ENTRY_T* n = fontTableEntry(fresh);
  *n = *old;
  n->font = make(HFONT(old->font), 0);
  return fresh;
}
}  // namespace

// ---- The cache ----

HFONT fontCreate(HFONT old, LOGFONTA* lf) {
  // Looks for a live cached font with the same identity and adds a reference, or else makes one
  // with count 1. The caller's record is changed too: its quality is overwritten.
  if (!lf) return 0;
  lf->lfQuality = DRAFT_QUALITY;
  HFONT found = 0;
  if (cacheReady()) {
    for (int32_t i = 1; i < fontState.cache[0].count && !found; i++) {
      FONT_CACHE_ENTRY_T& e = fontState.cache[i];
      LOGFONTA have;
      if (e.count > 0 && logFontOf(e.font, &have) && sameIdentity(have, *lf)) {
        ++e.count;
        found = e.font;
      }
    }
  }
  if (!found) {
    HFONT made = CreateFontIndirectA(lf);
    if (made) {
      int32_t i = cacheNewEntry();
      if (i) {
        fontState.cache[i] = FONT_CACHE_ENTRY_T{made, 1};
        found = made;
      } else {
        // A font that finds no slot is not handed out, since its references could not be counted.
        DeleteObject(made);
      }
    }
  }
  // Released last, after the new reference is taken. When the change alters nothing, the search
  // finds `old` itself: its count goes from 1 to 2 and back to 1, and the handle survives.
  // Released first, it would be deleted and made again. It is released even when no font could be
  // made.
  if (old) fontRelease(old);
  return found;
}

// Gives up one reference. A handle the cache does not know is deleted outright, so a caller must
// not pass a font that someone else still uses.
void fontRelease(HFONT font) {
  if (!font) return;
  int32_t i = cacheIndexOf(font);
  if (!i) {
    DeleteObject(font);
    return;
  }
  FONT_CACHE_ENTRY_T& e = fontState.cache[i];
  if (--e.count > 0) return;
  DeleteObject(font);
  // The zero count marks the slot free before its font word becomes a link in the free list.
  e.count = 0;
  e.font = fontState.cache[0].font;
  fontState.cache[0].font = uint32_t(i);
}

// For a font already in the cache this normally answers the same handle with one more reference; a
// font made elsewhere gets a cached counterpart, and the original stays with its owner.
HFONT fontCopy(HFONT font) {
  LOGFONTA lf;
  if (!logFontOf(font, &lf)) return 0;
  return fontCreate(0, &lf);
}

int32_t fontCacheCount(HFONT font) {
  int32_t i = cacheIndexOf(font);
  return i ? fontState.cache[i].count : 0;
}

// Counts distinct live fonts, not references: one font with three holders counts once.
int32_t fontCacheSize() {
  int32_t n = 0;
  if (fontState.cache)
    for (int32_t i = 1; i < fontState.cache[0].count; i++) n += fontState.cache[i].count > 0;
  return n;
}

// ---- Faces ----

int32_t fontFindFace(const char* face, LOGFONTA* out) {
  if (!face || !*face || !out) return 0;
  LOGFONTA found{};
  found.lfFaceName[0] = 0;
  HDC dc = CreateCompatibleDC(0);
  if (dc) {
    EnumFontFamiliesA(dc, face, findFaceProc, LPARAM(reinterpret_cast<uintptr_t>(&found)));
    DeleteDC(dc);
  }
  // The name is compared again, ignoring case, so that a font reported under another name does not
  // pass for the requested face.
  if (found.lfFaceName[0] && strcasecmp(found.lfFaceName, face) == 0) {
    *out = found;
    return 1;
  }
  // A font added from memory is not listed by the enumeration, so after a successful setup the
  // record is filled in by hand instead of searching again.
  if (strcasecmp(face, DEFAULT_FACE) == 0 && fontSetupDefault()) {
    std::memset(out, 0, sizeof *out);
    out->lfCharSet = ANSI_CHARSET;
    out->lfPitchAndFamily = FF_ROMAN;
    std::strcpy(out->lfFaceName, DEFAULT_FACE);
    return 1;
  }
  return 0;
}

int32_t fontSetupDefault() {
  if (fontState.defaultFace >= 0) return fontState.defaultFace;
  // Set to failed before any step, so each early return below leaves that answer behind and the
  // message box appears once, not on every lookup.
  fontState.defaultFace = 0;
  // The drawing layer's exports are in place once it is first used.
  GetStockObject(SYSTEM_FONT);
  HMODULE gdi = GetModuleHandleA("GDI32.DLL");
  if (!gdi) gdi = LoadLibraryA("GDI32.DLL");
  auto add = reinterpret_cast<ADD_FONT_MEM_T>(
      reinterpret_cast<void*>(gdi ? GetProcAddress(gdi, "AddFontMemResourceEx") : nullptr));
  if (!add) {
    setupFailed("MS Sans Serif was not found on the system, and loading embedded default font resources are not "
                "supported on this operating system");
    return 0;
  }
  // A module named through fontResetDefault takes the place of the runtime's own as the source of
  // the resource.
  HMODULE module = GetModuleHandleA(fontState.defaultModule ? fontState.defaultModule : RUNTIME_MODULE);
  HRSRC found = module ? FindResourceA(module, MAKEINTRESOURCEA(FONT_DEFAULT_RESOURCE), RESOURCE_TYPE) : 0;
  if (!found) {
    setupFailed("Unable to find the font resource");
    return 0;
  }
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) {
    setupFailed("Unable to load the font resource");
    return 0;
  }
  const void* bytes = LockResource(loaded);
  if (!bytes) {
    setupFailed("Unable to lock the font resource");
    return 0;
  }
  DWORD count = 0;
  if (!add(bytes, SizeofResource(module, found), nullptr, &count)) {
    setupFailed("Unable to add font resource");
    return 0;
  }
  fontState.defaultFace = 1;
  return 1;
}

// Makes the next fontSetupDefault try again. The pointer is kept, not copied, so the name must
// stay valid as long as it may be used.
void fontResetDefault(const char* module) {
  fontState.defaultFace = -1;
  fontState.defaultModule = module;
}

BOOL fontGetLogFont(HFONT font, LOGFONTA* lf) { return lf && logFontOf(font, lf) ? TRUE : FALSE; }

// ---- Measuring ----

void fontSetDisplayDc(FONT_DC_GET_T get, FONT_DC_RELEASE_T release) {
  fontState.dcChosen = true;
  fontState.getDc = get;
  fontState.releaseDc = release;
}

// Answers the widest character's width and stores the average width and the line height, external
// leading included: a height of 16 with leading 1 gives 17. Either pointer may be null.
int32_t fontCellSize(HFONT font, int32_t* width, int32_t* height) {
  MEASURE_DC_T m(font);
  TEXTMETRICA tm;
  if (!m.dc || !GetTextMetricsA(m.dc, &tm)) {
    if (width) *width = FONT_NO_DISPLAY_WIDTH;
    if (height) *height = FONT_NO_DISPLAY_HEIGHT;
    return FONT_NO_DISPLAY_ANSWER;
  }
  // An average width of 0 becomes 1, so that callers can divide by it.
  if (width) *width = tm.tmAveCharWidth ? tm.tmAveCharWidth : 1;
  if (height) *height = tm.tmHeight + tm.tmExternalLeading;
  return tm.tmMaxCharWidth;
}

namespace {
// The weight of the font that GDI really selected, for logical fonts that leave it open.
int32_t measuredWeight(HFONT font) {
  MEASURE_DC_T m(font);
  TEXTMETRICA tm;
  return m.dc && GetTextMetricsA(m.dc, &tm) ? tm.tmWeight : FW_NORMAL;
}
}  // namespace

// ---- Derivations ----

HFONT fontDerive(HFONT font, int32_t width, int32_t height, int32_t release) {
  return derived(font, release, [&](LOGFONTA& lf) {
    if (width) lf.lfWidth = width;
    if (height) lf.lfHeight = height;
  });
}

// Scales the logical size by wanted cell over measured cell, because the logical height need not
// equal the measured one. With a logical height of 16, a measured height of 20 and a wanted 30,
// the result is (16 x 30 + 10) / 20 = 24.
HFONT fontScaleToCell(HFONT font, int32_t cellWidth, int32_t cellHeight, int32_t release) {
  int32_t w = 1, h = 1;
  fontCellSize(font, &w, &h);
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  return derived(font, release, [&](LOGFONTA& lf) {
    // A logical width of 0 leaves the choice to GDI and cannot be scaled, so the wanted cell width
    // is used directly; the height is treated the same way.
    lf.lfWidth = lf.lfWidth ? (lf.lfWidth * cellWidth + w / 2) / w : cellWidth;
    lf.lfHeight = lf.lfHeight ? (lf.lfHeight * cellHeight + h / 2) / h : cellHeight;
  });
}

// A name that is too long, or an unknown face with no usable typeface in the settings, answers
// `font` itself without a new reference. Callers that need their own must compare the handles, as
// fontTableSetFace does.
HFONT fontWithFace(HFONT font, const char* face, int32_t release) {
  if (!face || std::strlen(face) > size_t(FONT_FACE_LIMIT)) return font;
  LOGFONTA named;
  if (!fontFindFace(face, &named)) {
    sysResolveTypeface();
    if (!fontFindFace(settingsFrame.typeface, &named)) return font;
  }
  return derived(font, release, [&](LOGFONTA& lf) {
    std::memcpy(lf.lfFaceName, named.lfFaceName, LF_FACESIZE);
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    // Character set and pitch go with the name, because GDI's font mapper weighs them and could
    // choose another face if the old ones stayed.
    lf.lfCharSet = named.lfCharSet;
    lf.lfPitchAndFamily = named.lfPitchAndFamily;
  });
}

HFONT fontWithWeight(HFONT font, int32_t weight, int32_t release) {
  return derived(font, release, [&](LOGFONTA& lf) { lf.lfWeight = weight; });
}
HFONT fontWithUnderline(HFONT font, int32_t flag, int32_t release) {
  return derived(font, release, [&](LOGFONTA& lf) { lf.lfUnderline = flag ? 1 : 0; });
}
HFONT fontWithItalic(HFONT font, int32_t flag, int32_t release) {
  return derived(font, release, [&](LOGFONTA& lf) { lf.lfItalic = flag ? 1 : 0; });
}

// ---- The font table ----

FONT_TABLE_ENTRY_T* fontTableEntry(int32_t index) {
  if (!fontState.table || index <= 0 || index >= header().width) return nullptr;
  FONT_TABLE_ENTRY_T* e = &fontState.table[index];
  return e->relative == FONT_ENTRY_FREE ? nullptr : e;
}

int32_t fontTableCount() {
  int32_t n = 0;
  if (fontState.table)
    for (int32_t i = 1; i < header().width; i++) n += fontState.table[i].relative != FONT_ENTRY_FREE;
  return n;
}

// Answers a live entry without a font, or 0 when memory runs out. As in the cache, freed entries
// come first, linked through their font word from the header's height word.
int32_t fontTableAlloc() {
  if (!tableReady()) return 0;
  int32_t index;
  if (header().height) {
    index = header().height;
    header().height = int32_t(fontState.table[index].font);
  } else {
    if (header().width >= int32_t(header().font)) {
      int32_t room = int32_t(header().font) + FONT_TABLE_STEP;
      auto* grown = static_cast<FONT_TABLE_ENTRY_T*>(
          std::realloc(fontState.table, size_t(room) * sizeof(FONT_TABLE_ENTRY_T)));
      if (!grown) return 0;
      fontState.table = grown;
      header().font = uint32_t(room);
    }
    index = header().width++;
  }
  // Also clears the free marker in `relative`, without which fontTableEntry would refuse the new
  // index.
  fontState.table[index] = FONT_TABLE_ENTRY_T{0, 0, 0, 0};
  return index;
}

void fontTableFree(int32_t index) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  if (!e) return;
  // Read before the next line overwrites the font word with the free-list link.
  HFONT font = HFONT(e->font);
  e->font = uint32_t(header().height);
  e->height = e->width = 0;
  e->relative = FONT_ENTRY_FREE;
  header().height = index;
  fontRelease(font);
}

HFONT fontTableHandle(int32_t index) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  return e ? HFONT(e->font) : 0;
}

// The entry takes a reference of its own, so the caller keeps `font` and remains responsible for
// it.
int32_t fontTableAddFont(HFONT font) {
  int32_t index = fontTableAlloc();
  if (index) fontState.table[index].font = fontCopy(font);
  return index;
}

int32_t fontTableIsRelative(int32_t index) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  return e ? e->relative : 0;
}

int32_t fontTableSetRelative(int32_t index, int32_t flag, int32_t inPlace) {
  // In place the font stays as it is; a new entry shares it and therefore needs its own reference,
  // or freeing one entry would take the font from the other.
  int32_t at = deriveEntry(index, inPlace, [](HFONT f, int32_t release) { return release ? f : fontCopy(f); });
  if (at) fontState.table[at].relative = flag ? 1 : 0;
  return at;
}

// A relative entry answers its stored scale words, an absolute one the logical size of its font;
// the zeroed record gives 0 and 0 for an entry without a font.
int32_t fontTableSize(int32_t index, int32_t* width, int32_t* height) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  if (!e) return 0;
  LOGFONTA lf{};
  if (!e->relative) logFontOf(e->font, &lf);
  if (width) *width = e->relative ? e->width : lf.lfWidth;
  if (height) *height = e->relative ? e->height : lf.lfHeight;
  return 1;
}

// The height comes first here, unlike in the other size functions. Only the words change; the font
// is not remade.
void fontTableSetScale(int32_t index, int32_t heightWord, int32_t widthWord) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  if (!e) return;
  e->height = heightWord;
  e->width = widthWord;
}

// The buffer must hold LF_FACESIZE bytes, as that many are copied whatever the name's length. It
// is left empty on failure.
int32_t fontTableFaceName(int32_t index, char* buffer) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  LOGFONTA lf;
  if (!buffer) return 0;
  buffer[0] = 0;
  if (!e || !logFontOf(e->font, &lf)) return 0;
  std::memcpy(buffer, lf.lfFaceName, LF_FACESIZE);
  buffer[LF_FACESIZE - 1] = 0;
  return int32_t(std::strlen(buffer));
}

int32_t fontTableWeight(int32_t index) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  LOGFONTA lf;
  if (!e || !logFontOf(e->font, &lf)) return 0;
  // A logical weight of 0 means "don't care", so the weight is measured instead.
  return lf.lfWeight ? lf.lfWeight : measuredWeight(e->font);
}

int32_t fontTableItalic(int32_t index) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  LOGFONTA lf;
  return e && logFontOf(e->font, &lf) ? lf.lfItalic : 0;
}

int32_t fontTableUnderline(int32_t index) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  LOGFONTA lf;
  return e && logFontOf(e->font, &lf) ? lf.lfUnderline : 0;
}

int32_t fontTableCellSize(int32_t index, int32_t* width, int32_t* height) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  if (!e) {
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  return fontCellSize(e->font, width, height);
}

int32_t fontTableSetFace(int32_t index, const char* face, int32_t inPlace) {
  return deriveEntry(index, inPlace, [face](HFONT f, int32_t release) {
    // In place no check is needed: an unchanged font keeps the entry's reference, and a changed
    // one has already given it up.
    HFONT made = fontWithFace(f, face, release);
    // An unchanged font took no reference: a new entry takes its own.
    return !release && made == f ? fontCopy(f) : made;
  });
}

int32_t fontTableSetWeight(int32_t index, int32_t weight, int32_t inPlace) {
  return deriveEntry(index, inPlace, [weight](HFONT f, int32_t r) { return fontWithWeight(f, weight, r); });
}
int32_t fontTableSetUnderline(int32_t index, int32_t flag, int32_t inPlace) {
  return deriveEntry(index, inPlace, [flag](HFONT f, int32_t r) { return fontWithUnderline(f, flag, r); });
}
int32_t fontTableSetItalic(int32_t index, int32_t flag, int32_t inPlace) {
  return deriveEntry(index, inPlace, [flag](HFONT f, int32_t r) { return fontWithItalic(f, flag, r); });
}
int32_t fontTableScale(int32_t index, int32_t cellWidth, int32_t cellHeight, int32_t inPlace) {
  return deriveEntry(index, inPlace,
                     [=](HFONT f, int32_t r) { return fontScaleToCell(f, cellWidth, cellHeight, r); });
}

// For a relative entry the sizes are percentages of scaleX and scaleY, rounded: a width of 5 with
// scaleX 210 asks for (1050 + 50) / 100 = 11 pixels. For an absolute entry they are logical sizes,
// and 0 keeps the present one.
int32_t fontTableSetSize(int32_t index, int32_t width, int32_t height, int32_t inPlace, int32_t scaleX,
                         int32_t scaleY) {
  FONT_TABLE_ENTRY_T* e = fontTableEntry(index);
  if (!e) return 0;
  // Read now, because deriveEntry may move the table and leave `e` dangling.
  bool relative = e->relative != 0;
  int32_t at = deriveEntry(index, inPlace, [=](HFONT f, int32_t r) {
    if (relative) return fontScaleToCell(f, (width * scaleX + 50) / 100, (height * scaleY + 50) / 100, r);
    return fontDerive(f, width, height, r);
  });
  // The percentages are stored, not the pixels, so that fontTableSize gives back what was set.
  if (at && relative) {
    fontState.table[at].width = width;
    fontState.table[at].height = height;
  }
  return at;
}

// Scales the entry so that its cell matches the measured cell of `font`; the face and style stay
// its own.
int32_t fontTableMatchCell(int32_t index, HFONT font, int32_t inPlace) {
  int32_t w = 0, h = 0;
  fontCellSize(font, &w, &h);
  return fontTableScale(index, w, h, inPlace);
}

// Drops the bookkeeping of both tables; the GDI fonts are not deleted. Indexes handed out earlier
// are void afterwards, and fontRelease treats a handle kept past this point as unknown. The exit
// registration stays, so a direct call does not lead to a second handler.
void fontFreeTables() {
  std::free(fontState.cache);
  fontState.cache = nullptr;
  fontState.cacheRoom = 0;
  std::free(fontState.table);
  fontState.table = nullptr;
}

// ---- Objects ----

int32_t guiGetFontUnits(OBJECT_T* object) { return object ? objSend(object, MSG_FONT_UNITS, 1, 0) : 0; }

namespace {
bool isDesktop(const OBJECT_T* o) {
  return objTable.records && objTable.highest >= OBJ_ID_DESKTOP && o == objTable.records[OBJ_ID_DESKTOP];
}
}  // namespace

// The nearest font on the way up the parents, stopping short of the desktop. An index that is no
// longer live answers null; the search does not go on above it.
FONT_TABLE_ENTRY_T* fontOfObject(OBJECT_T* object) {
  for (OBJECT_T* o = object; o && !isDesktop(o); o = o->parent) {
    WINDOW_PART_T* part = guiWindowPart(o);
    if (part && part->font) return fontTableEntry(part->font);
  }
  return nullptr;
}

// Answers the address of the index word, not the entry, so the caller can see or change which font
// applies. Unlike fontOfObject it includes the desktop's font, also for a chain that ends without
// reaching the desktop.
int32_t* fontIndexWordOf(OBJECT_T* object) {
  for (OBJECT_T* o = object; o; o = o->parent) {
    WINDOW_PART_T* part = guiWindowPart(o);
    if (isDesktop(o)) return part->font ? &part->font : nullptr;
    if (part->font) return &part->font;
  }
  if (objTable.records && objTable.highest >= OBJ_ID_DESKTOP) {
    WINDOW_PART_T* top = guiWindowPart(objTable.records[OBJ_ID_DESKTOP]);
    if (top && top->font) return &top->font;
  }
  return nullptr;
}

// `param` carries the object id in its low 16 bits and the faces flag beside it. A nonzero answer
// from the object, or a missing object, ends the enumeration.
int fontEnumCallback(const ENUMLOGFONTA* font, const NEWTEXTMETRICA* metrics, DWORD type, LPARAM param) {
  if (!font) return 0;
  OBJECT_T* object = objFromId(int32_t(param & 0xFFFF));
  bool faces = (param & FONT_ENUM_FACES) != 0;
  bool raster = (type & RASTER_FONTTYPE) && !(type & TRUETYPE_FONTTYPE);
  int32_t second = 0;
  // A raster font reports its real height, while -1 stands for a font that scales to any size.
  if (faces) second = raster && metrics ? metrics->tmHeight : -1;
  int32_t answer = object ? objSend(object, MSG_FONT_ENUM, int32_t(uintptr_t(font->elfLogFont.lfFaceName)), second) : 1;
  if (answer) return 0;
  // A scalable face needs one report, so the enumeration ends there; raster fonts go on to their
  // next size.
  return faces && !raster ? 0 : 1;
}

void fontUpdateRelativeScale(WINDOW_PART_T* part) {
  if (!part || !(part->flags & WINF_STATE) || !part->font) return;
  // Sizes of 1 or less count as not yet set, which also keeps the divisions below from dividing by
  // 0.
  if (part->unitHeight <= 1 || part->unitWidth <= 1 || part->height <= 1 || part->width <= 1) return;
  int32_t w = 0, h = 0;
  fontTableCellSize(part->font, &w, &h);
  // The cell as a percentage of the window part's size, truncated: a cell 16 high in a part 400
  // high gives 4. fontTableSetSize turns 4 with a scale of 400 back into 16.
  fontTableSetScale(part->font, h * 100 / part->height, w * 100 / part->width);
}
