// Fonts of the GUI objects.
//
// An object names its font by an index into the font table (window part
// word 5; 0 inherits the parent's font). Every entry holds a font handle of
// the font cache, which shares one Windows font among all the objects whose
// fonts have the same height, width, weight, italic, underline, character
// set and face, counting its references. Fonts are always made in draft
// quality. The default face "MS SANS SERIF" is installed for the process
// from the runtime library's resources when the system lacks it.
//
// Both tables are made on first use and freed at the end of the run.
#pragma once
#include <cstdint>

#include "platform/gdi/wingdi.h"
#include "runtime/gui/winbind.h"

enum : int32_t {
  FONT_CACHE_FIRST_ROOM = 4, FONT_CACHE_STEP = 32,
  FONT_TABLE_FIRST_ROOM = 4, FONT_TABLE_STEP = 16,
  FONT_FACE_LIMIT = 32,            // longer face names are refused
  FONT_DEFAULT_RESOURCE = 111,     // of type "BIN" in the runtime library
  FONT_NO_DISPLAY_WIDTH = 8, FONT_NO_DISPLAY_HEIGHT = 15, FONT_NO_DISPLAY_ANSWER = 10,
  MSG_FONT_ENUM = 598,             // (face name, raster height or -1) to the enumerating object
  MSG_FONT_UNITS = 600,            // with 1: the units of the object's own font
  FONT_ENUM_FACES = 0x10000,       // fontEnumCallback parameter: face names are enumerated
};
enum : int32_t { FONT_ENTRY_FREE = int32_t(0x80000000) };

// One cache entry: the font and its references. Entry 0 is the header: the
// head of the free list and the next index never used. A freed entry holds
// the index of the next free one in its first word and a count of 0.
struct FONT_CACHE_ENTRY_T {
  uint32_t font;                   // HFONT; a free entry: the next free index
  int32_t count;
};
static_assert(sizeof(FONT_CACHE_ENTRY_T) == 8, "font cache entries are 8 bytes");

// One font-table entry. Entry 0 is the header: capacity, head of the free
// list, next index never used. With the relative flag the height and width
// words hold the size the program set, and size changes go relative to the
// character cell.
struct FONT_TABLE_ENTRY_T {
  uint32_t font;                   // HFONT of the cache; a free entry: the next free index
  int32_t height, width;
  int32_t relative;                // 0 or 1; FONT_ENTRY_FREE marks a free entry
};
static_assert(sizeof(FONT_TABLE_ENTRY_T) == 16, "font table entries are 16 bytes");

// ---- The cache ----
// The cached font of `logFont`'s identity (its count raised) or a new one
// (count 1); `old` (when given) is released. The quality is set to draft.
HFONT fontCreate(HFONT old, LOGFONTA* logFont);
// Lowers the count; at 0 the font is deleted and its entry freed. A handle
// the cache does not hold is deleted at once.
void fontRelease(HFONT font);
// A new reference to a font of the same logical font; 0 for no font.
HFONT fontCopy(HFONT font);
// The references the cache holds to `font` (0: not cached).
int32_t fontCacheCount(HFONT font);
// Fonts held by the cache.
int32_t fontCacheSize();

// ---- Faces ----
// 1 when the face (any case) is installed: `logFont` gets the logical font
// of its first enumerated entry. "MS SANS SERIF" also counts when the
// embedded default face can be installed. 0 otherwise (`logFont` untouched).
int32_t fontFindFace(const char* faceName, LOGFONTA* logFont);
// Installs the embedded default face once per process; whether it is there.
// Each failure is shown once through the error display.
int32_t fontSetupDefault();
// The logical font with the quality set to draft; FALSE for no font.
BOOL fontGetLogFont(HFONT font, LOGFONTA* logFont);

// ---- Measuring ----
// The device context fonts are measured on: by default the screen's. A
// null `get` leaves the runtime without a display context.
typedef HDC (*FONT_DC_GET_T)();
typedef void (*FONT_DC_RELEASE_T)(HDC dc);
void fontSetDisplayDc(FONT_DC_GET_T get, FONT_DC_RELEASE_T release);
// Width = average character width (at least 1), height = character height
// plus external leading; answers the maximum character width. Without a
// display context: 8, 15 and the answer 10.
int32_t fontCellSize(HFONT font, int32_t* width, int32_t* height);

// ---- Derivations: cached fonts like `font` with one change; `release`
// releases `font`. ----
HFONT fontDerive(HFONT font, int32_t width, int32_t height, int32_t release);   // 0 keeps a value
// Width and height scaled so that the cell becomes cellWidth x cellHeight
// (rounded); a width or height of 0 becomes the wanted cell value.
HFONT fontScaleToCell(HFONT font, int32_t cellWidth, int32_t cellHeight, int32_t release);
// The named face (its character set and pitch), else the settings frame's
// preferred typeface; `font` itself (nothing released) when neither is
// installed or the name is longer than 32 characters.
HFONT fontWithFace(HFONT font, const char* faceName, int32_t release);
HFONT fontWithWeight(HFONT font, int32_t weight, int32_t release);
HFONT fontWithUnderline(HFONT font, int32_t flag, int32_t release);
HFONT fontWithItalic(HFONT font, int32_t flag, int32_t release);

// ---- The font table. Every index is checked: a free, stale or foreign
// index answers 0 and changes nothing. ----
int32_t fontTableAlloc();                       // a free index; 0 when the table cannot grow
void fontTableFree(int32_t index);              // releases the font, frees the entry
HFONT fontTableHandle(int32_t index);
int32_t fontTableAddFont(HFONT font);           // a new index holding a copy of `font`
int32_t fontTableIsRelative(int32_t index);
int32_t fontTableSetRelative(int32_t index, int32_t flag, int32_t inPlace);
// The size words with the relative flag, else the logical font's width and height.
int32_t fontTableSize(int32_t index, int32_t* width, int32_t* height);
void fontTableSetScale(int32_t index, int32_t heightWord, int32_t widthWord);
int32_t fontTableFaceName(int32_t index, char* buffer);   // buffer of LF_FACESIZE
int32_t fontTableWeight(int32_t index);         // the logical weight, else the measured one
int32_t fontTableItalic(int32_t index);
int32_t fontTableUnderline(int32_t index);
int32_t fontTableCellSize(int32_t index, int32_t* width, int32_t* height);
// Derivations: in place the entry's font is replaced (the old one released);
// otherwise a new entry is made from a copy of the old one, which stays.
// Each answers the index that holds the result (0 on failure).
int32_t fontTableSetFace(int32_t index, const char* faceName, int32_t inPlace);
int32_t fontTableSetWeight(int32_t index, int32_t weight, int32_t inPlace);
int32_t fontTableSetUnderline(int32_t index, int32_t flag, int32_t inPlace);
int32_t fontTableSetItalic(int32_t index, int32_t flag, int32_t inPlace);
int32_t fontTableScale(int32_t index, int32_t cellWidth, int32_t cellHeight, int32_t inPlace);
// With the relative flag: scaled to the cell (width x scaleX / 100, height x
// scaleY / 100, rounded), the entry keeps width and height as its size
// words; without it the logical width and height are set.
int32_t fontTableSetSize(int32_t index, int32_t width, int32_t height, int32_t inPlace, int32_t scaleX,
                         int32_t scaleY);
// Scaled to the character cell of `font`.
int32_t fontTableMatchCell(int32_t index, HFONT font, int32_t inPlace);
// The live entry of an index, or null.
FONT_TABLE_ENTRY_T* fontTableEntry(int32_t index);
// Entries in use.
int32_t fontTableCount();

// ---- Objects ----
// The object's answer to 600 with 1 (horizontal unit low, vertical high).
int32_t guiGetFontUnits(OBJECT_T* object);
// The font-table entry of the object or its nearest ancestor with a font,
// stopping below the desktop; null when none has one.
FONT_TABLE_ENTRY_T* fontOfObject(OBJECT_T* object);
// The font-index word of the object or its nearest ancestor with a font; at
// the top the desktop's word when its font is set; else null.
int32_t* fontIndexWordOf(OBJECT_T* object);
// The enumeration callback of the window handler: `param` is an object id
// (low 16 bits) and FONT_ENUM_FACES. Sends 598 (face name, the height of a
// raster font, -1 for any other font; 0 without FONT_ENUM_FACES); goes on
// while the object answers 0; with FONT_ENUM_FACES a font other than a
// raster font ends the enumeration after its message.
int fontEnumCallback(const ENUMLOGFONTA* logFont, const NEWTEXTMETRICA* metrics, DWORD fontType, LPARAM param);
// With flag bit 0 set, a font and sizes in units and pixels above 1: the
// entry's size words become cell height x 100 / pixel height and cell
// width x 100 / pixel width.
void fontUpdateRelativeScale(WINDOW_PART_T* part);

// Frees both tables (the exit handler; the handles belong to their holders).
void fontFreeTables();
// Tests: the embedded face is tried again on the next call, from `module`
// (null: the runtime library).
void fontResetDefault(const char* module);
