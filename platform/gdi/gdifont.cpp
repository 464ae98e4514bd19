// Fonts: logical fonts matched to installed faces through fontconfig (the
// Windows faces the programs ask for are aliases of DejaVu faces), metrics
// and monochrome glyphs from FreeType, fonts added from memory, the font
// enumeration, and the fixed-metrics faces (every character 7 pixels wide,
// 13 high, drawn as a box) that the setting VX_FIXED_FONTS selects for every
// logical font so that measurements and pictures do not depend on FreeType.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/codepage/codepage.h"
#include "platform/gdi/gdiengine.h"
#include "platform/gdi/gdipriv.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

// The glyphs of every face share one store of bounded size: a face may be
// thousands of pixels high and a played page may hold thousands of faces.
struct FONT_FACE_T;
namespace {
// 48 MiB, or 50331648 bytes. The sum counts each GLYPH_T and its bitmap bytes, not the overhead of
// the map nodes.
constexpr size_t GLYPH_STORE_BYTES = size_t(48) << 20;
// Keeps the sum of all faces' glyphBytes together with the faces that make it up. The pointers do
// not own: a face enters itself when constructed and leaves when destroyed, so every pointer in
// the set is to a living face.
struct GLYPH_STORE_T {
  std::set<FONT_FACE_T*> faces;
  size_t bytes = 0;
};
// Allocated once and never deleted, so that a face destroyed late in the process's exit still
// finds the store its destructor works on.
GLYPH_STORE_T& glyphStore() {
  static auto* s = new GLYPH_STORE_T;
  return *s;
}
}  // namespace

// One resolved face: either a FreeType face with its metrics, or a fixed one that has no FT_Face
// and whose glyphs are made as boxes. Its address is held in the glyph store and its destructor
// releases the FT_Face, so it must be neither copied nor moved; fonts hold it by shared_ptr.
struct FONT_FACE_T {
  FONT_FACE_T() { glyphStore().faces.insert(this); }
  FONT_FACE_T(const FONT_FACE_T&) = delete;
  FONT_FACE_T& operator=(const FONT_FACE_T&) = delete;
  bool fixed = false;
  int cell = 13;                                   // a fixed face's height
  // Differs from `fixed`, which is also set when no installed face could be opened. faceOf
  // compares this flag with the current setting to see whether the face is out of date.
  bool bySetting = false;                          // resolved while the fixed faces were chosen
  FT_Face face = nullptr;
  // FreeType reads from this buffer as long as the face is open. The share held here keeps it
  // alive after RemoveFontMemResourceEx, and as a member it is released only after the destructor
  // body has closed the face.
  std::shared_ptr<std::vector<uint8_t>> memory;   // the data of a font added from memory
  FONT_METRICS_T metrics;
  std::map<uint32_t, GLYPH_T> glyphs;
  size_t glyphBytes = 0;                           // this face's share of the glyph store
  std::string family;
  ~FONT_FACE_T() {
    GLYPH_STORE_T& store = glyphStore();
    // The glyphs go with the face, so its share must leave the total too, or the store would
    // slowly seem full.
    store.bytes -= glyphBytes;
    store.faces.erase(this);
    if (face) gdiEngine().FT_Done_Face(face);
  }
};

namespace {
// Keeps a new glyph of a face; when the store is full every face's glyphs
// are let go first (they are made again when next drawn). A glyph handed
// out before stays valid until the next glyph is made.
const GLYPH_T& keepGlyph(FONT_FACE_T& face, uint32_t cp, GLYPH_T&& g) {
  GLYPH_STORE_T& store = glyphStore();
  // Taken before the glyph is moved into the map, since the move may leave g.bits empty.
  size_t size = sizeof(GLYPH_T) + g.bits.size();
  // Checked before adding, so the total stays within the limit unless a single glyph is larger
  // than the whole store; that one is still kept, alone.
  if (store.bytes + size > GLYPH_STORE_BYTES) {
    for (FONT_FACE_T* f : store.faces) {
      f->glyphs.clear();
      f->glyphBytes = 0;
    }
    store.bytes = 0;
  }
  store.bytes += size;
  face.glyphBytes += size;
  // emplace would leave an existing entry in place and the size would be counted twice; gdiGlyph
  // calls this only after its lookup has missed. References into a std::map survive later
  // insertions, so only the clearing above ends a glyph's life.
  return face.glyphs.emplace(cp, std::move(g)).first->second;
}
}  // namespace

namespace {
constexpr int FIXED_ADVANCE = 7, FIXED_ASCENT = 10, FIXED_DESCENT = 3;
// The em in pixels for a logical font of height 0, and the size at which the enumeration measures
// every family.
constexpr int DEFAULT_EM = 12;

// One FreeType library serves every face of the process; it is made by the static's initializer on
// the first call, which may also be what loads the engine.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    gdiEngine().FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

// The Windows faces of the programs and the installed faces that stand for them.
struct ALIAS_T {
  const char* windows;
  const char* installed;
};
// Compared without regard to case in openMatch, and only after the fonts added from memory, which
// therefore win over an alias of the same name. A name not listed here goes to fontconfig as it
// is.
const ALIAS_T ALIASES[] = {
    {"MS SANS SERIF", "DejaVu Sans"}, {"MS SHELL DLG", "DejaVu Sans"}, {"ARIAL", "DejaVu Sans"},
    {"SYSTEM", "DejaVu Sans"}, {"TAHOMA", "DejaVu Sans"}, {"COURIER NEW", "DejaVu Sans Mono"},
    {"COURIER", "DejaVu Sans Mono"}, {"TERMINAL", "DejaVu Sans Mono"}, {"FIXEDSYS", "DejaVu Sans Mono"},
    {"TIMES NEW ROMAN", "DejaVu Serif"},
};
// The Windows faces the enumeration lists beside the installed ones. "MS
// Sans Serif" is not among them: it is listed once the runtime has added
// its embedded copy of the default face (the runtime library's resource
// "BIN" 111, the DejaVu Sans face), which is then known by that name.
const char* const ALIAS_NAMES[] = {"Arial", "Courier New", "Times New Roman"};
const char* const DEFAULT_FACE_NAME = "MS SANS SERIF";
const char* const DEFAULT_FACE_SOURCE = "DejaVu Sans";
// The bytes of the default-face resource as the module holds them.
const void* defaultFaceBytes = nullptr;
// Set together with defaultFaceBytes under the GDI lock. AddFontMemResourceEx compares both
// address and size to recognise the default face, so the two must describe the same resource.
DWORD defaultFaceSize = 0;

// One successful AddFontMemResourceEx call. A font collection gives several entries in `faces`
// under one handle, and the same face index may appear under two names.
struct MEMFONT_T {
  HANDLE handle;
  std::shared_ptr<std::vector<uint8_t>> data;
  std::vector<std::pair<std::string, int>> faces;   // family, face index
};
std::vector<MEMFONT_T>& memFonts() {
  static auto* v = new std::vector<MEMFONT_T>;
  return *v;
}
HANDLE nextMemHandle = 0x5F000001;

// fontconfig keeps its configuration and caches until FcFini: freed at exit.
void fontconfigReady() {
  // The static makes both steps happen once: later calls neither initialise fontconfig again nor
  // register a second FcFini.
  static bool ready = [] {
    gdiEngine().FcInit();
    std::atexit([] { gdiEngine().FcFini(); });
    return true;
  }();
  (void)ready;
}

// Opens the face for a logical font's name: first a font added from memory with that family name,
// then fontconfig's best match for the name or its alias. Returns null if neither can be opened.
// `memory` is filled only in the first case, and the caller must keep it as long as the face.
FT_Face openMatch(const LOGFONTA& lf, std::shared_ptr<std::vector<uint8_t>>* memory) {
  fontconfigReady();
  std::string want = lf.lfFaceName;
  for (const MEMFONT_T& m : memFonts())
    for (auto& [family, index] : m.faces)
      if (strcasecmp(family.c_str(), want.c_str()) == 0) {
        FT_Face f = nullptr;
        // The face refers to the shared buffer rather than to a copy. If FreeType cannot open it
        // the search simply goes on, down to fontconfig.
        if (gdiEngine().FT_New_Memory_Face(library(), m.data->data(), FT_Long(m.data->size()), index, &f) == 0) {
          *memory = m.data;
          return f;
        }
      }
  std::string family = want.empty() ? "DejaVu Sans" : want;
  for (const ALIAS_T& a : ALIASES)
    if (strcasecmp(a.windows, want.c_str()) == 0) family = a.installed;
  FcPattern* p = gdiEngine().FcPatternCreate();
  gdiEngine().FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Weight 0 means "don't care" and counts as 400. fontconfig has a scale of its own, on which 400
  // becomes 80 and 700 becomes 200, hence the conversion.
  int weight = lf.lfWeight ? int(lf.lfWeight) : FW_NORMAL;
  gdiEngine().FcPatternAddInteger(p, FC_WEIGHT, gdiEngine().FcWeightFromOpenType(weight));
  gdiEngine().FcPatternAddInteger(p, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  gdiEngine().FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  // FcFontMatch expects a pattern that has been through both substitutions: the configuration's
  // rules first, then the defaults for what is still unset.
  gdiEngine().FcConfigSubstitute(nullptr, p, FcMatchPattern);
  gdiEngine().FcDefaultSubstitute(p);
  FcResult r;
  FcPattern* m = gdiEngine().FcFontMatch(nullptr, p, &r);
  gdiEngine().FcPatternDestroy(p);
  FT_Face face = nullptr;
  if (m) {
    // The string belongs to the match `m`, so the face has to be opened before that pattern is
    // destroyed below.
    FcChar8* file = nullptr;
    int index = 0;
    if (gdiEngine().FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
      gdiEngine().FcPatternGetInteger(m, FC_INDEX, 0, &index);
      if (gdiEngine().FT_New_Face(library(), reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
    }
    gdiEngine().FcPatternDestroy(m);
  }
  return face;
}

void fixedMetrics(FONT_FACE_T& f) {
  f.fixed = true;
  f.metrics = FONT_METRICS_T{FIXED_ASCENT, FIXED_DESCENT, 0, 0, FIXED_ADVANCE, FIXED_ADVANCE, 1, 1};
}

// A fixed size at its scale: `v` of the 13-pixel cell, rounded.
int fixedScaled(int v, int cell) { return (v * cell + 6) / 13; }

// The fixed face scaled to the font's height: the cell is |height|, the
// ascent 10/13 and the advance 7/13 of it.
std::shared_ptr<FONT_FACE_T> resolveScaled(const LOGFONTA& lf) {
  auto f = std::make_shared<FONT_FACE_T>();
  fixedMetrics(*f);
  f->bySetting = true;
  // The sign of the height makes no difference here: -26 and 26 both give a cell of 26, and 0
  // gives the plain 13.
  int cell = lf.lfHeight == 0 ? FIXED_ASCENT + FIXED_DESCENT : std::abs(int(lf.lfHeight));
  cell = std::max(1, std::min(cell, 10000));
  f->cell = cell;
  // For a cell of 16 the ascent is (160 + 6) / 13 = 12 and the advance (112 + 6) / 13 = 9. The
  // descent is then what remains, 4, so that the two parts always add up to the cell despite the
  // rounding.
  int ascent = fixedScaled(FIXED_ASCENT, cell), advance = std::max(1, fixedScaled(FIXED_ADVANCE, cell));
  f->metrics = FONT_METRICS_T{ascent, cell - ascent, 0, 0, advance, advance, 1, 1};
  return f;
}

// Turns a logical font into a face with its size set and its metrics measured. The FreeType size
// stays set on the face, and gdiGlyph later renders at it without setting it again.
std::shared_ptr<FONT_FACE_T> resolve(const LOGFONTA& lf) {
  auto f = std::make_shared<FONT_FACE_T>();
  if (gdiState().fixedFonts) {
    fixedMetrics(*f);
    f->bySetting = true;
    return f;
  }
  f->face = openMatch(lf, &f->memory);
  // The fixed face stands in when nothing could be opened. bySetting stays false, so faceOf keeps
  // this face instead of searching again on every use.
  if (!f->face) {
    fixedMetrics(*f);
    return f;
  }
  f->family = f->face->family_name ? f->face->family_name : "";
  FT_Face face = f->face;
  // In font units; the descender is negative, so the difference is the full height from top to
  // bottom.
  int em, cell = face->ascender - face->descender;
  // A negative height is the em itself. A positive one is converted with rounding: at 2048 units
  // per em and a cell of 2384 units, height 16 gives (32768 + 1192) / 2384 = 14.
  if (lf.lfHeight < 0) {
    em = -lf.lfHeight;
  } else if (lf.lfHeight > 0) {
    // A positive height is the cell: ascent and descent together.
    em = cell > 0 ? int((int64_t(lf.lfHeight) * face->units_per_EM + cell / 2) / cell) : lf.lfHeight;
  } else {
    em = DEFAULT_EM;
  }
  if (em < 1) em = 1;
  gdiEngine().FT_Set_Pixel_Sizes(face, 0, FT_UInt(em));
  // The hinted advance of a character in whole pixels, or 0 if it cannot be loaded. It depends on
  // the pixel size set at that moment, so it must be called after FT_Set_Pixel_Sizes.
  auto advanceOf = [&](FT_ULong c) {
    if (gdiEngine().FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return 0;
    // Advances are in 1/64 pixel; adding 32 rounds to the nearest: 490 gives 522 >> 6 = 8.
    return int((face->glyph->advance.x + 32) >> 6);
  };
  if (lf.lfWidth > 0) {
    int natural = advanceOf('x');
    // Stretches only the horizontal size so that 'x' comes near the width asked for: with an em of
    // 12, a natural advance of 7 and lfWidth 14, the horizontal size becomes 24 and the vertical
    // one stays 12.
    if (natural > 0) gdiEngine().FT_Set_Pixel_Sizes(face, FT_UInt(std::max(1, int(int64_t(em) * lf.lfWidth / natural))), FT_UInt(em));
  }
  FONT_METRICS_T& m = f->metrics;
  // Adding 63 before the shift rounds up, so that no part of a pixel row is lost. The descender is
  // negated first, as FreeType gives it below the baseline as a negative number.
  m.ascent = int((face->size->metrics.ascender + 63) >> 6);
  m.descent = int((-face->size->metrics.descender + 63) >> 6);
  if (lf.lfHeight > 0 && cell > 0) {
    // The cell asked for is the height: split it in the face's own proportion
    // rather than round each part up.
    m.ascent = int((int64_t(lf.lfHeight) * face->ascender + cell / 2) / cell);
    m.descent = lf.lfHeight - m.ascent;
  }
  m.internalLeading = std::max(0, m.ascent + m.descent - em);
  m.externalLeading = std::max(0, int(face->size->metrics.height >> 6) - (m.ascent + m.descent));
  // Measured again after a possible change of the horizontal size, so it reflects lfWidth.
  m.aveWidth = advanceOf('x');
  m.maxWidth = int((face->size->metrics.max_advance + 63) >> 6);
  // The check keeps the divisions from a zero em. FreeType's underline position is negative below
  // the baseline; it is stored as a distance downwards, and both values are at least 1 so that the
  // line is visible and clear of the baseline.
  if (face->units_per_EM) {
    m.underlinePos = std::max(1, int(-int64_t(face->underline_position) * em / face->units_per_EM));
    m.underlineThick = std::max(1, int(int64_t(face->underline_thickness) * em / face->units_per_EM));
  }
  return f;
}

// Gives the face of a font, resolving it on first use. A font can hold two: the ordinary one, and
// the scaled fixed one, used only while the setting is on and the caller asks for scaling.
FONT_FACE_T& faceOf(FONT_T& f, bool scaled = false) {
  if (scaled && gdiState().fixedFonts) {
    if (!f.scaledFace) f.scaledFace = resolveScaled(f.lf);
    return *f.scaledFace;
  }
  // A change of the setting makes the cached face stale. Replacing it may destroy the old face,
  // and with it any metrics or glyph reference taken from it earlier.
  if (!f.face || f.face->bySetting != gdiState().fixedFonts) f.face = resolve(f.lf);
  return *f.face;
}

void fillTextMetrics(FONT_T& f, TEXTMETRICA* tm, bool scaled = false) {
  const FONT_METRICS_T& m = gdiFontMetrics(f, scaled);
  std::memset(tm, 0, sizeof *tm);
  tm->tmHeight = m.ascent + m.descent;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internalLeading;
  tm->tmExternalLeading = m.externalLeading;
  tm->tmAveCharWidth = m.aveWidth;
  tm->tmMaxCharWidth = m.maxWidth;
  tm->tmWeight = f.lf.lfWeight ? f.lf.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = f.lf.lfItalic;
  tm->tmUnderlined = f.lf.lfUnderline;
  tm->tmStruckOut = f.lf.lfStrikeOut;
  FONT_FACE_T& face = faceOf(f, scaled);
  bool fixedPitch = face.fixed || (face.face && FT_IS_FIXED_WIDTH(face.face));
  // The pitch bit is set for a variable-pitch font, as Windows has it.
  tm->tmPitchAndFamily = BYTE((fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                              (f.lf.lfPitchAndFamily & 0xF0));
  tm->tmCharSet = f.lf.lfCharSet;
}
}  // namespace

// The reference points into the face and lasts only as long as the font keeps that face.
const FONT_METRICS_T& gdiFontMetrics(FONT_T& f, bool scaled) { return faceOf(f, scaled).metrics; }

void gdiFontconfigReady() { fontconfigReady(); }

// Describes the font for output as outlines: family and style to look up, and the horizontal and
// vertical size. For the plain fixed face sx is 7 * 2048 / 1233, about 11.63, and sy is 13.
VECTOR_FONT_T gdiVectorFont(FONT_T& f, bool scaled) {
  FONT_FACE_T& face = faceOf(f, scaled);
  VECTOR_FONT_T v;
  if (face.fixed || !face.face) {
    // DejaVu Sans Mono advances 1233/2048 of its em: stretched so that a
    // character fills the cell's advance, as high as the cell.
    v.family = "DejaVu Sans Mono";
    v.style = "Book";
    v.sx = face.metrics.aveWidth * 2048.0 / 1233.0;
    v.sy = face.metrics.ascent + face.metrics.descent;
    return v;
  }
  v.family = face.family;
  v.style = face.face->style_name ? face.face->style_name : "";
  v.sx = face.face->size->metrics.x_ppem;
  v.sy = face.face->size->metrics.y_ppem;
  return v;
}

// Looks a glyph up in the face's cache and makes it on a miss. Bitmaps have one bit per pixel,
// rows from the top, the leftmost pixel in the highest bit, and (width + 7) / 8 bytes to a row.
const GLYPH_T& gdiGlyph(FONT_T& f, uint32_t cp, bool scaled) {
  FONT_FACE_T& face = faceOf(f, scaled);
  auto it = face.glyphs.find(cp);
  if (it != face.glyphs.end()) return it->second;
  GLYPH_T g;
  if (face.fixed) {
    g.advance = face.metrics.aveWidth;
    // Control characters, the space and the no-break space get an advance but no box.
    if (cp > 0x20 && cp != 0xA0) {
      // A box: five pixels wide, eight high (at the 13-pixel cell), its
      // bottom on the baseline.
      int c = face.cell;
      // At a cell of 26 the box is 10 wide, 16 high and 2 pixels in from the left, with 2 bytes to
      // a row.
      g.left = fixedScaled(1, c);
      g.width = std::max(1, fixedScaled(5, c));
      g.rows = std::max(1, fixedScaled(8, c));
      g.top = g.rows;
      g.pitch = (g.width + 7) / 8;
      g.bits.assign(size_t(g.pitch) * size_t(g.rows), 0);
      // Pixel x = 9 lies in byte 1 of its row under the mask 0x40.
      auto set = [&](int x, int y) { g.bits[size_t(y) * g.pitch + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7)); };
      for (int x = 0; x < g.width; x++) {
        set(x, 0);
        set(x, g.rows - 1);
      }
      for (int y = 0; y < g.rows; y++) {
        set(0, y);
        set(g.width - 1, y);
      }
    }
  } else if (gdiEngine().FT_Load_Char(face.face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
    FT_GlyphSlot s = face.face->glyph;
    g.advance = int((s->advance.x + 32) >> 6);
    g.left = s->bitmap_left;
    g.top = s->bitmap_top;
    g.width = int(s->bitmap.width);
    g.rows = int(s->bitmap.rows);
    if (s->bitmap.pixel_mode == FT_PIXEL_MODE_MONO && g.width > 0 && g.rows > 0) {
      g.pitch = (g.width + 7) / 8;
      g.bits.resize(size_t(g.pitch) * size_t(g.rows));
      // Copied row by row because FreeType's rows may be padded to another length than the tight
      // pitch used here.
      for (int y = 0; y < g.rows; y++)
        std::memcpy(&g.bits[size_t(y) * g.pitch], s->bitmap.buffer + y * s->bitmap.pitch, size_t(g.pitch));
    } else {
      // Without a one-bit bitmap, as for a space, nothing is drawn but the advance still counts.
      g.width = g.rows = 0;
    }
  }
  // A character that failed to load is kept as well, so it is not tried again until the store is
  // emptied.
  return keepGlyph(face, cp, std::move(g));
}

// Bytes below 0x80 stand for themselves; the others are read in the OEM or the Western code page
// according to the font's character set.
uint32_t gdiCharOf(const FONT_T& f, uint8_t c) {
  if (c < 0x80) return c;
  char in = char(c);
  WCHAR out = 0;
  UINT page = f.lf.lfCharSet == OEM_CHARSET ? CP_OEMCP : CP_WESTERN_ANSI;
  if (MultiByteToWideChar(page, 0, &in, 1, &out, 1) != 1) return '?';
  return out;
}

// Converts only as a test: a character that the font's code page cannot hold becomes '?', and any
// other is returned unchanged. This keeps wide text to the characters that byte text in the same
// font can show.
uint32_t gdiWideCharOf(const FONT_T& f, WCHAR c) {
  if (c < 0x80) return c;
  UINT page = f.lf.lfCharSet == OEM_CHARSET ? CP_OEMCP : CP_WESTERN_ANSI;
  char out = 0;
  BOOL lost = FALSE;
  if (WideCharToMultiByte(page, 0, &c, 1, &out, 1, nullptr, &lost) != 1 || lost) return '?';
  return c;
}

// A zero or negative length gives an empty vector and leaves `text` unread.
std::vector<uint32_t> gdiCodePoints(const FONT_T& f, const char* text, int length) {
  std::vector<uint32_t> out(size_t(std::max(0, length)));
  for (int i = 0; i < length; i++) out[size_t(i)] = gdiCharOf(f, uint8_t(text[i]));
  return out;
}
std::vector<uint32_t> gdiWideCodePoints(const FONT_T& f, const WCHAR* text, int length) {
  std::vector<uint32_t> out(size_t(std::max(0, length)));
  for (int i = 0; i < length; i++) out[size_t(i)] = gdiWideCharOf(f, text[i]);
  return out;
}

int gdiTextWidth(FONT_T& f, const char* text, int length, bool scaled) {
  int w = 0;
  for (int i = 0; i < length; i++) w += gdiGlyph(f, gdiCharOf(f, uint8_t(text[i])), scaled).advance;
  return w;
}

// The selected font, or the stock system font if that handle no longer leads to a font. Callers
// use the result without a check, so the stock font must exist.
std::shared_ptr<FONT_T> gdiCurrentFont(const DC_T& dc) {
  auto f = gdiObj<FONT_T>(dc.st.font, GDI_FONT);
  return f ? f : gdiObj<FONT_T>(gdiState().stock[SYSTEM_FONT], GDI_FONT);
}

// ---- Calls ----

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  GDI_LOCK;
  auto f = std::make_shared<FONT_T>();
  f->lf = *lf;
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;   // a face name is at most 31 characters
  return gdiNew(GDI_FONT, f);
}

HFONT CreateFontA(int height, int width, int esc, int orient, int weight, DWORD italic, DWORD underline,
                  DWORD strike, DWORD charSet, DWORD outPrec, DWORD clipPrec, DWORD quality, DWORD pitch, LPCSTR face) {
  // Zeroed first, so that a name cut at 31 characters is still terminated and a null `face` leaves
  // the name empty, which openMatch takes as DejaVu Sans.
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = esc;
  lf.lfOrientation = orient;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic);
  lf.lfUnderline = BYTE(underline);
  lf.lfStrikeOut = BYTE(strike);
  lf.lfCharSet = BYTE(charSet);
  lf.lfOutPrecision = BYTE(outPrec);
  lf.lfClipPrecision = BYTE(clipPrec);
  lf.lfQuality = BYTE(quality);
  lf.lfPitchAndFamily = BYTE(pitch);
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

BOOL GetTextMetricsA(HDC h, TEXTMETRICA* tm) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc || !tm) return FALSE;
  fillTextMetrics(*gdiCurrentFont(*dc), tm, dc->scaledFonts);
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC h, LPCSTR text, int length, SIZE* size) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  // A null text is accepted with length 0; the result is then width 0 and the font's full height.
  if (!dc || !size || length < 0 || (length > 0 && !text)) return FALSE;
  auto f = gdiCurrentFont(*dc);
  const FONT_METRICS_T& m = gdiFontMetrics(*f, dc->scaledFonts);
  *size = SIZE{gdiTextWidth(*f, text, length, dc->scaledFonts), m.ascent + m.descent};
  return TRUE;
}
BOOL GetTextExtentPointA(HDC h, LPCSTR text, int length, SIZE* size) { return GetTextExtentPoint32A(h, text, length, size); }

BOOL GetTextExtentExPointA(HDC h, LPCSTR text, int length, int maxExtent, int* fit, int* dx, SIZE* size) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc || !size || length < 0 || (length > 0 && !text)) return FALSE;
  auto f = gdiCurrentFont(*dc);
  const FONT_METRICS_T& m = gdiFontMetrics(*f, dc->scaledFonts);
  int w = 0, fits = 0;
  bool fitting = true;
  // Runs over the whole text even when the limit is passed, since `dx` and `size` cover all of it.
  // With advances of 7, five characters and a limit of 20, fit is 2, dx is 7, 14, 21, 28, 35 and
  // the width 35.
  for (int i = 0; i < length; i++) {
    w += gdiGlyph(*f, gdiCharOf(*f, uint8_t(text[i])), dc->scaledFonts).advance;
    if (dx) dx[i] = w;
    if (fitting && w <= maxExtent) fits = i + 1;
    else fitting = false;
  }
  if (fit) *fit = fits;
  *size = SIZE{w, m.ascent + m.descent};
  return TRUE;
}

BOOL GetCharWidth32A(HDC h, UINT first, UINT last, int* widths) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  // Only single-byte codes are served. `widths` needs last - first + 1 places.
  if (!dc || !widths || last < first || last > 0xFF) return FALSE;
  auto f = gdiCurrentFont(*dc);
  for (UINT c = first; c <= last; c++) widths[c - first] = gdiGlyph(*f, gdiCharOf(*f, uint8_t(c)), dc->scaledFonts).advance;
  return TRUE;
}
BOOL GetCharWidthA(HDC h, UINT first, UINT last, int* widths) { return GetCharWidth32A(h, first, last, widths); }

// Gives the name the font was asked for, not that of the face matched to it. Without a buffer the
// result counts the terminator, with one it does not: "Arial" gives 6 for a null `face`, and 3
// with "Ari" for a size of 4.
int GetTextFaceA(HDC h, int size, LPSTR face) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc) return 0;
  const char* name = gdiCurrentFont(*dc)->lf.lfFaceName;
  int n = int(std::strlen(name));
  if (!face) return n + 1;
  if (size <= 0) return 0;
  int k = std::min(n, size - 1);
  std::memcpy(face, name, size_t(k));
  face[k] = 0;
  return k;
}

namespace {
std::vector<std::string> families() {
  fontconfigReady();
  std::vector<std::string> out(std::begin(ALIAS_NAMES), std::end(ALIAS_NAMES));
  // Compares without regard to case, and the first spelling stays: the alias names come before the
  // memory fonts, and those before the installed ones.
  auto add = [&](const std::string& name) {
    for (const std::string& s : out)
      if (strcasecmp(s.c_str(), name.c_str()) == 0) return;
    out.push_back(name);
  };
  for (const MEMFONT_T& m : memFonts())
    for (auto& fi : m.faces) add(fi.first);
  // An empty pattern matches every installed font; the object set limits what is returned to the
  // family name.
  FcPattern* p = gdiEngine().FcPatternCreate();
  FcObjectSet* os = gdiEngine().FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fs = gdiEngine().FcFontList(nullptr, p, os);
  std::vector<std::string> listed;
  if (fs) {
    for (int i = 0; i < fs->nfont; i++) {
      FcChar8* fam = nullptr;
      if (gdiEngine().FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch) listed.push_back(reinterpret_cast<char*>(fam));
    }
    gdiEngine().FcFontSetDestroy(fs);
  }
  gdiEngine().FcObjectSetDestroy(os);
  gdiEngine().FcPatternDestroy(p);
  // Sorted so that the listing does not depend on the order in which fontconfig returns the fonts.
  std::sort(listed.begin(), listed.end());
  for (const std::string& s : listed) add(s);
  return out;
}
}  // namespace

// Collects all results first and calls `proc` afterwards, outside the block that holds the GDI
// lock, so the callback does not run under it and cannot disturb the lists being walked.
int EnumFontFamiliesA(HDC h, LPCSTR family, FONTENUMPROCA proc, LPARAM param) {
  if (!proc) return 0;
  std::vector<ENUMLOGFONTA> fonts;
  std::vector<NEWTEXTMETRICA> metrics;
  {
    GDI_LOCK;
    if (!gdiDc(h)) return 0;
    for (const std::string& name : families()) {
      if (family && *family && strcasecmp(family, name.c_str()) != 0) continue;
      FONT_T f;
      f.lf.lfHeight = -DEFAULT_EM;
      f.lf.lfWeight = FW_NORMAL;
      std::strncpy(f.lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
      NEWTEXTMETRICA tm{};
      fillTextMetrics(f, &tm);
      tm.ntmSizeEM = DEFAULT_EM;
      tm.ntmCellHeight = UINT(tm.tmHeight);
      tm.ntmAvgWidth = UINT(tm.tmAveCharWidth);
      ENUMLOGFONTA elf{};
      elf.elfLogFont = f.lf;
      // The callback gets the measured cell height and average width in place of the -12 used for
      // the request.
      elf.elfLogFont.lfHeight = tm.tmHeight;
      elf.elfLogFont.lfWidth = tm.tmAveCharWidth;
      elf.elfLogFont.lfCharSet = ANSI_CHARSET;
      // The metrics' pitch bit has the reverse sense: when it is set the font is of variable
      // pitch.
      elf.elfLogFont.lfPitchAndFamily = BYTE((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) ? VARIABLE_PITCH : FIXED_PITCH);
      std::strncpy(reinterpret_cast<char*>(elf.elfFullName), name.c_str(), 63);
      std::strncpy(reinterpret_cast<char*>(elf.elfStyle), "Regular", 31);
      fonts.push_back(elf);
      metrics.push_back(tm);
      if (family && *family) break;
    }
  }
  // Stays 1 when no family matched; otherwise the result is that of the last callback, and a zero
  // from it ends the listing.
  int last = 1;
  for (size_t i = 0; i < fonts.size(); i++) {
    last = proc(&fonts[i], &metrics[i], TRUETYPE_FONTTYPE, param);
    if (!last) break;
  }
  return last;
}

HANDLE AddFontMemResourceEx(const void* data, DWORD size, void*, DWORD* count) {
  if (!data || size == 0 || !count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  GDI_LOCK;
  MEMFONT_T m;
  // A copy, so the caller may release its data as soon as the call returns.
  m.data = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  FT_Face f = nullptr;
  // Face index -1 opens nothing to draw with; it only checks the data and reports how many faces
  // it holds.
  if (gdiEngine().FT_New_Memory_Face(library(), m.data->data(), FT_Long(size), -1, &f) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  FT_Long faces = f->num_faces;
  gdiEngine().FT_Done_Face(f);
  for (FT_Long i = 0; i < faces; i++) {
    if (gdiEngine().FT_New_Memory_Face(library(), m.data->data(), FT_Long(size), i, &f) != 0) continue;
    if (f->family_name) m.faces.push_back({f->family_name, int(i)});
    gdiEngine().FT_Done_Face(f);
  }
  if (m.faces.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  // Adds a second name for face 0, so *count is one higher than the number of named faces in the
  // data.
  if (defaultFaceBytes && data == defaultFaceBytes && size == defaultFaceSize) m.faces.push_back({DEFAULT_FACE_NAME, 0});
  m.handle = nextMemHandle++;
  *count = DWORD(m.faces.size());
  memFonts().push_back(m);
  return m.handle;
}

// Takes the font out of later name searches. Faces already opened from it go on working, as each
// holds its own share of the data.
BOOL RemoveFontMemResourceEx(HANDLE h) {
  GDI_LOCK;
  auto& v = memFonts();
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->handle == h) {
      v.erase(it);
      return TRUE;
    }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

void gdiDeferDefaultFaceResource() {
  if (HMODULE runtime = GetModuleHandleA(PLAT_RUNTIME_MODULE))
    platModuleDeferResource(runtime, PLAT_DEFAULT_FACE_TYPE, MAKEINTRESOURCEA(PLAT_DEFAULT_FACE_RESOURCE),
                            gdiAddDefaultFaceResource);
}

// Finds the installed DejaVu Sans through fontconfig, reads its file and adds the bytes to the
// runtime module as a resource. Each failure on the way returns quietly and leaves the remembered
// address and size as they were.
void gdiAddDefaultFaceResource() {
  fontconfigReady();
  HMODULE runtime = GetModuleHandleA(PLAT_RUNTIME_MODULE);
  if (!runtime) return;
  FcPattern* p = gdiEngine().FcPatternCreate();
  gdiEngine().FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(DEFAULT_FACE_SOURCE));
  gdiEngine().FcPatternAddInteger(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
  gdiEngine().FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ROMAN);
  gdiEngine().FcConfigSubstitute(nullptr, p, FcMatchPattern);
  gdiEngine().FcDefaultSubstitute(p);
  FcResult r;
  FcPattern* m = gdiEngine().FcFontMatch(nullptr, p, &r);
  gdiEngine().FcPatternDestroy(p);
  if (!m) return;
  FcChar8* family = nullptr;
  FcChar8* file = nullptr;
  std::string path;
  // fontconfig answers with the nearest font even when the family is not installed, so the name is
  // compared before the file is taken.
  if (gdiEngine().FcPatternGetString(m, FC_FAMILY, 0, &family) == FcResultMatch &&
      strcasecmp(reinterpret_cast<const char*>(family), DEFAULT_FACE_SOURCE) == 0 &&
      gdiEngine().FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch)
    path = reinterpret_cast<const char*>(file);
  gdiEngine().FcPatternDestroy(m);
  if (path.empty()) return;
  // Read whole in one go: the face is read at every start of the runtime.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // The stream was opened at its end, so its position is the file's size; -1 stands for a file
  // that could not be opened.
  std::streamoff size = in ? std::streamoff(in.tellg()) : std::streamoff(-1);
  if (size <= 0 || size > std::streamoff(INT32_MAX)) return;
  std::vector<char> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return;
  LPCSTR name = MAKEINTRESOURCEA(PLAT_DEFAULT_FACE_RESOURCE);
  if (!platModuleAddResource(runtime, PLAT_DEFAULT_FACE_TYPE, name, 0, bytes.data(), DWORD(bytes.size()))) return;
  HRSRC res = FindResourceA(runtime, name, PLAT_DEFAULT_FACE_TYPE);
  GDI_LOCK;
  // The address is the module's, not that of the local `bytes`, which ends with this function. A
  // program that loads the resource and passes it to AddFontMemResourceEx is recognised by that
  // address.
  defaultFaceBytes = LockResource(LoadResource(runtime, res));
  defaultFaceSize = SizeofResource(runtime, res);
}
