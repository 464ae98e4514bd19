// The font cache, the font table, the default face and the fonts of objects.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mxrun.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "platform/msgsink/msgsink.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/winfont.h"
#include "sysui.h"

namespace {
LOGFONTA logFont(const char* face, int height, int weight = FW_NORMAL) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}
bool alive(HFONT f) {
  LOGFONTA lf;
  return GetObjectA(f, sizeof lf, &lf) == int(sizeof lf);
}
std::string faceOf(HFONT f) {
  LOGFONTA lf{};
  fontGetLogFont(f, &lf);
  return lf.lfFaceName;
}

class Fonts : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    platGdiSetFixedFonts(false);
    platMessageLogClear();
    sysResolveTypeface();   // the frame's own check, before the tests set the copy
    std::strcpy(settingsFrame.typeface, "MS SANS SERIF");
  }
  void TearDown() override {
    fontFreeTables();
    fontSetDisplayDc(GetScreenDc, ReleaseScreenDc);
    WindowLayer::TearDown();
  }
  static HDC GetScreenDc() { return GetDC(0); }
  static void ReleaseScreenDc(HDC dc) { ReleaseDC(0, dc); }
  HFONT make(const char* face = "DejaVu Sans", int height = -12, int weight = FW_NORMAL) {
    LOGFONTA lf = logFont(face, height, weight);
    return fontCreate(0, &lf);
  }
  // Whether the window system's enumeration lists the face.
  static bool faceListed(const char* face) {
    bool seen = false;
    HDC dc = GetDC(0);
    EnumFontFamiliesA(
        dc, face,
        [](const ENUMLOGFONTA*, const NEWTEXTMETRICA*, DWORD, LPARAM p) -> int {
          *reinterpret_cast<bool*>(p) = true;
          return 0;
        },
        LPARAM(reinterpret_cast<uintptr_t>(&seen)));
    ReleaseDC(0, dc);
    return seen;
  }
  static int32_t setupMessages() {
    int32_t n = 0;
    for (const MSG_SINK_ENTRY_T& e : platMessageLog()) n += e.caption == "Error setting up default font (MS SANS SERIF)";
    return n;
  }
};

TEST_F(Fonts, RecordSizes) {
  EXPECT_EQ(sizeof(FONT_CACHE_ENTRY_T), 8u);
  EXPECT_EQ(sizeof(FONT_TABLE_ENTRY_T), 16u);
}

// Two objects with the same face, size and style hold one handle with a
// count of 2; releasing one keeps the font, releasing the other deletes it.
TEST_F(Fonts, SameFontsShareOneCountedHandle) {
  OBJECT_T* a = object();
  OBJECT_T* b = object();
  HFONT base = make();
  guiWindowPart(a)->font = fontTableAddFont(base);
  guiWindowPart(b)->font = fontTableAddFont(base);
  fontRelease(base);
  HFONT ha = fontTableHandle(guiWindowPart(a)->font), hb = fontTableHandle(guiWindowPart(b)->font);
  ASSERT_NE(ha, 0u);
  EXPECT_EQ(ha, hb);
  EXPECT_EQ(fontCacheCount(ha), 2);
  fontTableFree(guiWindowPart(a)->font);
  EXPECT_EQ(fontCacheCount(ha), 1);
  EXPECT_TRUE(alive(ha));
  fontTableFree(guiWindowPart(b)->font);
  EXPECT_EQ(fontCacheCount(ha), 0);
  EXPECT_FALSE(alive(ha));
  // Any difference of identity is another font; quality is always draft.
  HFONT f = make(), bold = make("DejaVu Sans", -12, FW_BOLD), other = make("DejaVu Serif");
  EXPECT_NE(f, bold);
  EXPECT_NE(f, other);
  LOGFONTA lf{};
  fontGetLogFont(f, &lf);
  EXPECT_EQ(lf.lfQuality, DRAFT_QUALITY);
  EXPECT_EQ(fontCacheSize(), 3);
}

// Creations (some releasing a font held), copies and releases in a long
// random run, against a model that counts the references of each
// identity: every handle held has its identity's count, one identity is
// one handle, and a font whose count reaches 0 is deleted.
TEST_F(Fonts, ReferenceCountsFollowAModelOfCreationsCopiesAndReleases) {
  const char* const faces[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
  std::vector<LOGFONTA> identities;
  for (const char* face : faces)
    for (int height : {-11, -16}) identities.push_back(logFont(face, height));
  struct HELD_T {
    HFONT font;
    size_t identity;
  };
  std::vector<HELD_T> held;
  std::map<size_t, int32_t> count;
  std::map<size_t, HFONT> handle;
  std::mt19937 random(20261228);
  auto pick = [&](size_t n) { return size_t(random() % n); };
  auto drop = [&](size_t identity) {
    if (--count[identity] == 0) {
      EXPECT_FALSE(alive(handle[identity])) << "a font no one holds is deleted";
      handle.erase(identity);
    }
  };
  for (int step = 0; step < 3000; step++) {
    int op = int(random() % 4);
    if (held.empty()) op = 0;
    if (op <= 1) {   // create, releasing a held font every other time
      size_t k = pick(identities.size());
      LOGFONTA lf = identities[k];
      size_t gone = op == 1 ? pick(held.size()) : held.size();
      HFONT old = gone < held.size() ? held[gone].font : 0;
      HFONT f = fontCreate(old, &lf);
      ASSERT_NE(f, 0u);
      if (handle.count(k)) {
        EXPECT_EQ(f, handle[k]) << "one identity, one handle";
      }
      handle[k] = f;
      ++count[k];
      if (old) {
        size_t id = held[gone].identity;
        held.erase(held.begin() + std::ptrdiff_t(gone));
        drop(id);
      }
      held.push_back({f, k});
    } else if (op == 2) {
      HELD_T h = held[pick(held.size())];
      EXPECT_EQ(fontCopy(h.font), h.font);
      ++count[h.identity];
      held.push_back(h);
    } else {
      size_t j = pick(held.size());
      size_t id = held[j].identity;
      fontRelease(held[j].font);
      held.erase(held.begin() + std::ptrdiff_t(j));
      drop(id);
    }
    for (const HELD_T& h : held) ASSERT_EQ(fontCacheCount(h.font), count[h.identity]) << "step " << step;
    ASSERT_EQ(fontCacheSize(), int32_t(handle.size())) << "step " << step;
  }
  // Re-creating the one font released: found before the old one goes, so
  // it stays alive with its count.
  HFONT last = make("DejaVu Sans", -40);
  LOGFONTA lf = logFont("DejaVu Sans", -40);
  EXPECT_EQ(fontCreate(last, &lf), last);
  EXPECT_EQ(fontCacheCount(last), 1);
  EXPECT_TRUE(alive(last));
}

// The cache and the table grow past their first room: forty fonts of
// their own, each in an entry.
TEST_F(Fonts, TheCacheGrowsPastItsFirstRoom) {
  std::vector<HFONT> made;
  for (int i = 0; i < 40; i++) made.push_back(make("DejaVu Sans", -(8 + i)));
  EXPECT_EQ(fontCacheSize(), 40);
  for (HFONT f : made) EXPECT_EQ(fontCacheCount(f), 1);
  for (HFONT f : made) fontRelease(f);
  EXPECT_EQ(fontCacheSize(), 0);
  HFONT again = make();
  EXPECT_EQ(fontCacheCount(again), 1) << "a freed entry is used again";
}

// The run's shutdown frees both tables, and does so again for tables made
// after it.
TEST_F(Fonts, EveryShutdownFreesTheTables) {
  for (int run = 0; run < 2; run++) {
    EXPECT_NE(fontTableAddFont(make()), 0);
    EXPECT_GT(fontTableCount(), 0);
    shutRunHandlers();
    EXPECT_EQ(fontTableCount(), 0) << "run " << run;
    EXPECT_EQ(fontCacheSize(), 0) << "run " << run;
  }
}

TEST_F(Fonts, AHandleTheCacheDoesNotHoldIsDeletedAtOnce) {
  LOGFONTA lf = logFont("DejaVu Sans", -12);
  HFONT foreign = CreateFontIndirectA(&lf);
  HFONT cached = fontCreate(0, &lf);
  ASSERT_NE(foreign, cached);
  fontRelease(foreign);
  EXPECT_FALSE(alive(foreign));
  EXPECT_TRUE(alive(cached));
  fontRelease(0);   // nothing to release
}

TEST_F(Fonts, CreateReleasesTheOldFontAndCopyTakesAReference) {
  HFONT a = make();
  HFONT copy = fontCopy(a);
  EXPECT_EQ(copy, a);
  EXPECT_EQ(fontCacheCount(a), 2);
  LOGFONTA lf = logFont("DejaVu Sans", -20);
  HFONT b = fontCreate(a, &lf);
  EXPECT_NE(b, a);
  EXPECT_EQ(fontCacheCount(a), 1);
  EXPECT_EQ(fontCopy(0), 0u);
}

// "ms sans serif" installs the runtime's embedded face (the installed
// DejaVu Sans) once, and fonts of that face measure as DejaVu Sans.
TEST_F(Fonts, TheDefaultFaceIsInstalledOnceFromTheRuntimesResources) {
  fontResetDefault(nullptr);
  LOGFONTA lf{};
  ASSERT_EQ(fontFindFace("ms sans serif", &lf), 1);
  EXPECT_STREQ(lf.lfFaceName, "MS SANS SERIF");
  EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);
  EXPECT_EQ(fontSetupDefault(), 1);
  LOGFONTA again{};
  EXPECT_EQ(fontFindFace("MS Sans Serif", &again), 1);
  EXPECT_STREQ(again.lfFaceName, "MS SANS SERIF");
  EXPECT_EQ(setupMessages(), 0);
  auto metrics = [](HFONT f) {
    HDC dc = GetDC(0);
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    return std::vector<LONG>{tm.tmHeight, tm.tmAscent, tm.tmAveCharWidth, tm.tmMaxCharWidth};
  };
  HFONT base = make("DejaVu Serif", -15);
  HFONT ms = fontWithFace(base, "ms sans serif", 0);
  EXPECT_EQ(faceOf(ms), "MS SANS SERIF");
  EXPECT_EQ(metrics(ms), metrics(make("DejaVu Sans", -15)));
  EXPECT_NE(metrics(ms), metrics(base));
}

// A default face that cannot be installed is reported once and counts as
// not installed. (Once an earlier test of the process has added the
// embedded face, the window system lists it, and then it is installed.)
TEST_F(Fonts, AMissingDefaultFaceResourceIsReportedOnce) {
  fontResetDefault("USER32");
  bool listed = faceListed("MS SANS SERIF");
  LOGFONTA lf = logFont("keep", 1);
  EXPECT_EQ(fontFindFace("MS SANS SERIF", &lf), listed ? 1 : 0);
  if (!listed) {
    EXPECT_STREQ(lf.lfFaceName, "keep");
  }
  EXPECT_EQ(fontSetupDefault(), 0);
  ASSERT_EQ(setupMessages(), 1);
  EXPECT_EQ(platMessageLog().back().text, "Unable to find the font resource");
  EXPECT_EQ(fontFindFace("MS SANS SERIF", &lf), listed ? 1 : 0);
  EXPECT_EQ(fontSetupDefault(), 0);
  EXPECT_EQ(setupMessages(), 1) << "the answer is remembered";
  fontResetDefault(nullptr);
}

// A window system without AddFontMemResourceEx, and a resource that holds
// no font: each reported once with its own text and the set-up caption.
TEST_F(Fonts, EachSetUpFailureIsReportedWithItsText) {
  static const char notAFont[] = "these bytes are no font";
  HMODULE comctl = GetModuleHandleA("COMCTL32");
  ASSERT_NE(comctl, 0u);
  if (!FindResourceA(comctl, MAKEINTRESOURCEA(FONT_DEFAULT_RESOURCE), "BIN")) {
    ASSERT_TRUE(platModuleAddResource(comctl, "BIN", MAKEINTRESOURCEA(FONT_DEFAULT_RESOURCE), 0, notAFont,
                                      sizeof notAFont));
  }
  void* add = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("GDI32"), "AddFontMemResourceEx"));
  ASSERT_NE(add, nullptr);
  struct CASE_T {
    const char* module;
    bool withAdd;
    const char* text;
  } cases[] = {
      {nullptr, false,
       "MS Sans Serif was not found on the system, and loading embedded default font resources are not supported "
       "on this operating system"},
      {"COMCTL32", true, "Unable to add font resource"},
  };
  for (const CASE_T& c : cases) {
    platMessageLogClear();
    platModuleAddExport("GDI32", "AddFontMemResourceEx", c.withAdd ? add : nullptr);
    fontResetDefault(c.module);
    EXPECT_EQ(fontSetupDefault(), 0) << c.text;
    EXPECT_EQ(fontSetupDefault(), 0) << c.text;
    ASSERT_EQ(setupMessages(), 1) << c.text;
    EXPECT_EQ(platMessageLog().back().text, c.text);
    EXPECT_EQ(platMessageLog().back().caption, "Error setting up default font (MS SANS SERIF)");
  }
  platModuleAddExport("GDI32", "AddFontMemResourceEx", add);
  fontResetDefault(nullptr);
}

TEST_F(Fonts, FaceLookupAndTheFacesOfDerivedFonts) {
  LOGFONTA lf{};
  EXPECT_EQ(fontFindFace("dejavu serif", &lf), 1);
  EXPECT_STREQ(lf.lfFaceName, "DejaVu Serif");
  EXPECT_EQ(fontFindFace("No Such Face", &lf), 0);
  EXPECT_EQ(fontFindFace("", &lf), 0);
  EXPECT_EQ(fontFindFace(nullptr, &lf), 0);
  HFONT base = make("DejaVu Sans Mono");
  int32_t count = fontCacheCount(base);
  std::string longFace(33, 'D');
  EXPECT_EQ(fontWithFace(base, longFace.c_str(), 1), base) << "a 33-character face leaves the font";
  EXPECT_EQ(fontCacheCount(base), count);
  // A face that is not installed takes the settings frame's preferred one.
  std::strcpy(settingsFrame.typeface, "DejaVu Serif");
  HFONT preferred = fontWithFace(base, "No Such Face", 0);
  EXPECT_EQ(faceOf(preferred), "DejaVu Serif");
  std::strcpy(settingsFrame.typeface, "Nor This One");
  EXPECT_EQ(fontWithFace(base, "No Such Face", 1), base);
  EXPECT_EQ(fontCacheCount(base), count) << "nothing released when the font stays";
}

TEST_F(Fonts, WeightUnderlineItalicAndSize) {
  HFONT base = make();
  LOGFONTA lf{};
  fontGetLogFont(fontWithWeight(base, FW_BOLD, 0), &lf);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  fontGetLogFont(fontWithUnderline(base, 5, 0), &lf);
  EXPECT_EQ(lf.lfUnderline, 1);
  fontGetLogFont(fontWithItalic(base, 1, 0), &lf);
  EXPECT_EQ(lf.lfItalic, 1);
  fontGetLogFont(fontDerive(base, 6, 0, 0), &lf);
  EXPECT_EQ(lf.lfWidth, 6);
  EXPECT_EQ(lf.lfHeight, -12) << "0 keeps the height";
  EXPECT_EQ(fontCacheCount(base), 1) << "not released";
  HFONT taller = fontDerive(base, 0, -30, 1);
  EXPECT_FALSE(alive(base)) << "released";
  fontGetLogFont(taller, &lf);
  EXPECT_EQ(lf.lfHeight, -30);
}

// Under the fixed faces every font's cell is 7 x 13, so the scaling is the
// rounding alone.
TEST_F(Fonts, ScalingToACellRounds) {
  platGdiSetFixedFonts(true);
  struct CASE_T {
    int width, height, cellWidth, cellHeight, newWidth, newHeight;
  } cases[] = {
      {7, 13, 14, 26, 14, 26},   // doubled
      {5, 10, 8, 20, 6, 15},     // (5*8+3)/7 = 6, (10*20+6)/13 = 15
      {3, 9, 9, 12, 4, 8},       // (27+3)/7 = 4, (108+6)/13 = 8
      {0, 0, 9, 17, 9, 17},      // 0 becomes the cell value
      {10, 0, 3, 5, 4, 5},       // (30+3)/7 = 4
  };
  for (const CASE_T& c : cases) {
    LOGFONTA lf = logFont("DejaVu Sans", c.height);
    lf.lfWidth = c.width;
    HFONT f = fontCreate(0, &lf);
    int32_t w = 0, h = 0;
    EXPECT_EQ(fontCellSize(f, &w, &h), 7);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 13);
    LOGFONTA out{};
    fontGetLogFont(fontScaleToCell(f, c.cellWidth, c.cellHeight, 1), &out);
    EXPECT_EQ(out.lfWidth, c.newWidth) << c.width << " to " << c.cellWidth;
    EXPECT_EQ(out.lfHeight, c.newHeight) << c.height << " to " << c.cellHeight;
  }
}

TEST_F(Fonts, WithoutADisplayContextTheCellIsEightByFifteen) {
  HFONT f = make();
  int32_t w = 0, h = 0;
  EXPECT_GT(fontCellSize(f, &w, &h), 0);
  EXPECT_GT(w, 1);
  fontSetDisplayDc(nullptr, nullptr);
  EXPECT_EQ(fontCellSize(f, &w, &h), 10);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 15);
}

// Entries are reused from the free list; a free, stale or foreign index
// answers 0 and frees nothing; the table grows past its first room.
TEST_F(Fonts, TableEntriesAreCheckedAndReused) {
  HFONT base = make();
  std::vector<int32_t> idx;
  for (int i = 0; i < 40; i++) idx.push_back(fontTableAddFont(base));
  for (size_t i = 0; i < idx.size(); i++) EXPECT_EQ(idx[i], int32_t(i + 1));
  EXPECT_EQ(fontCacheCount(base), 41);
  fontTableFree(idx[4]);
  EXPECT_EQ(fontCacheCount(base), 40);
  for (int32_t bad : {idx[4], 0, -3, 41, 100000}) {
    fontTableFree(bad);
    EXPECT_EQ(fontTableHandle(bad), 0u) << bad;
    EXPECT_EQ(fontTableSetWeight(bad, FW_BOLD, 0), 0) << bad;
    EXPECT_EQ(fontTableSetFace(bad, "DejaVu Serif", 1), 0) << bad;
  }
  EXPECT_EQ(fontCacheCount(base), 40) << "nothing freed twice";
  EXPECT_EQ(fontTableAlloc(), idx[4]) << "the freed entry comes back first";
  EXPECT_EQ(fontTableCount(), 40);
  fontFreeTables();
  EXPECT_EQ(fontTableCount(), 0);
  EXPECT_EQ(fontTableHandle(1), 0u);
}

// Derivations in place replace the entry's font; otherwise a new entry
// gets the result and the old one stays.
TEST_F(Fonts, TableDerivationsInPlaceAndAside) {
  HFONT base = make("DejaVu Sans", -12);
  int32_t e = fontTableAddFont(base);
  fontRelease(base);
  int32_t bold = fontTableSetWeight(e, FW_BOLD, 0);
  ASSERT_NE(bold, e);
  EXPECT_EQ(fontTableWeight(e), FW_NORMAL);
  EXPECT_EQ(fontTableWeight(bold), FW_BOLD);
  EXPECT_EQ(fontTableSetItalic(e, 1, 1), e);
  EXPECT_EQ(fontTableItalic(e), 1);
  EXPECT_FALSE(alive(base)) << "the old font of an in-place change is released";
  EXPECT_EQ(fontTableSetUnderline(e, 1, 1), e);
  EXPECT_EQ(fontTableUnderline(e), 1);
  int32_t serif = fontTableSetFace(e, "dejavu serif", 0);
  char face[LF_FACESIZE];
  EXPECT_GT(fontTableFaceName(serif, face), 0);
  EXPECT_STREQ(face, "DejaVu Serif");
  fontTableFaceName(e, face);
  EXPECT_STREQ(face, "DejaVu Sans");
  // An unchanged face still gives the new entry its own reference.
  HFONT before = fontTableHandle(e);
  int32_t same = fontTableSetFace(e, std::string(33, 'x').c_str(), 0);
  EXPECT_EQ(fontTableHandle(same), before);
  EXPECT_EQ(fontCacheCount(before), 2);
  // Sizes: set directly without the relative flag, to the cell with it.
  int32_t w = 0, h = 0;
  int32_t sized = fontTableSetSize(e, 5, -20, 0, 100, 100);
  fontTableSize(sized, &w, &h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, -20);
  EXPECT_EQ(fontTableIsRelative(sized), 0);
  platGdiSetFixedFonts(true);
  int32_t rel = fontTableSetRelative(e, 1, 0);
  EXPECT_EQ(fontTableIsRelative(rel), 1);
  EXPECT_EQ(fontTableIsRelative(e), 0);
  int32_t scaled = fontTableSetSize(rel, 14, 26, 1, 150, 50);   // cell (21, 13)
  EXPECT_EQ(scaled, rel);
  fontTableSize(rel, &w, &h);
  EXPECT_EQ(w, 14);
  EXPECT_EQ(h, 26) << "the size words";
  LOGFONTA lf{};
  fontGetLogFont(fontTableHandle(rel), &lf);
  EXPECT_EQ(lf.lfWidth, 21) << "width 0 becomes the cell width";
  EXPECT_EQ(lf.lfHeight, (-12 * 13 + 6) / 13) << "height -12 scaled from cell 13 to 13";
  fontTableSetScale(rel, 77, 88);
  fontTableSize(rel, &w, &h);
  EXPECT_EQ(h, 77);
  EXPECT_EQ(w, 88);
  int32_t matched = fontTableMatchCell(sized, fontTableHandle(e), 0);
  EXPECT_NE(matched, 0);
  fontTableCellSize(matched, &w, &h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 13);
}

// The weight of a font made with weight 0 is the measured one.
TEST_F(Fonts, AWeightOfZeroIsMeasured) {
  int32_t e = fontTableAddFont(make("DejaVu Sans", -12, 0));
  EXPECT_EQ(fontTableWeight(e), FW_NORMAL);
}

// 100 controls given one font hold one handle.
TEST_F(Fonts, OneHundredControlsWithOneFontMakeOneHandle) {
  HFONT base = make("DejaVu Sans Mono", -11);
  OBJECT_T* top = object();
  for (int i = 0; i < 100; i++) guiWindowPart(object(top))->font = fontTableAddFont(base);
  fontRelease(base);
  EXPECT_EQ(fontCacheSize(), 1);
  EXPECT_EQ(fontCacheCount(fontTableHandle(1)), 100);
}

// An object's font is its own or the nearest ancestor's, never the
// desktop's; the index word goes on to the desktop.
TEST_F(Fonts, ObjectsInheritTheirParentsFont) {
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  OBJECT_T* top = object();
  OBJECT_T* child = object(top);
  EXPECT_EQ(fontOfObject(child), nullptr);
  EXPECT_EQ(fontIndexWordOf(child), nullptr);
  int32_t d = fontTableAddFont(make("DejaVu Serif"));
  guiWindowPart(desktop)->font = d;
  EXPECT_EQ(fontOfObject(child), nullptr) << "stops below the desktop";
  EXPECT_EQ(fontIndexWordOf(child), &guiWindowPart(desktop)->font);
  int32_t t = fontTableAddFont(make());
  guiWindowPart(top)->font = t;
  EXPECT_EQ(fontOfObject(child), fontTableEntry(t));
  EXPECT_EQ(fontIndexWordOf(child), &guiWindowPart(top)->font);
  guiWindowPart(desktop)->font = 0;
}

TEST_F(Fonts, RelativeScaleIsStoredInHundredths) {
  platGdiSetFixedFonts(true);
  OBJECT_T* o = object();
  WINDOW_PART_T* p = guiWindowPart(o);
  p->font = fontTableAddFont(make());
  p->height = 26;
  p->width = 70;
  p->unitHeight = p->unitWidth = 100;
  fontUpdateRelativeScale(p);
  int32_t w = 0, h = 0;
  fontTableSetRelative(p->font, 1, 1);
  fontTableSize(p->font, &w, &h);
  EXPECT_EQ(w, 0) << "flag bit 0 clear: nothing stored";
  p->flags |= WINF_STATE;
  fontUpdateRelativeScale(p);
  fontTableSize(p->font, &w, &h);
  EXPECT_EQ(h, 13 * 100 / 26);
  EXPECT_EQ(w, 7 * 100 / 70);
  p->unitWidth = 1;
  fontTableSetScale(p->font, 0, 0);
  fontUpdateRelativeScale(p);
  fontTableSize(p->font, &w, &h);
  EXPECT_EQ(h, 0) << "a unit size of 1 stores nothing";
}

TEST_F(Fonts, FontUnitsAreTheObjectsAnswerTo600) {
  OBJECT_T* o = object();
  winRecord().sent.clear();
  guiGetFontUnits(o);
  ASSERT_FALSE(winRecord().sent.empty());
  EXPECT_EQ(winRecord().sent.back().message, MSG_FONT_UNITS);
  EXPECT_EQ(winRecord().sent.back().a1, 1);
}

// 598 carries the face and, with bit 16, the height of a raster font or -1;
// a non-raster face ends the enumeration after its message.
TEST_F(Fonts, TheEnumerationCallbackTellsTheObjectEachFace) {
  OBJECT_T* o = object();
  ENUMLOGFONTA elf{};
  std::strcpy(elf.elfLogFont.lfFaceName, "Face");
  NEWTEXTMETRICA tm{};
  tm.tmHeight = 17;
  struct CASE_T {
    DWORD type;
    LPARAM bits;
    int32_t second, goesOn;
  } cases[] = {
      {TRUETYPE_FONTTYPE, FONT_ENUM_FACES, -1, 0},
      {RASTER_FONTTYPE, FONT_ENUM_FACES, 17, 1},
      {DEVICE_FONTTYPE, FONT_ENUM_FACES, -1, 0},
      {TRUETYPE_FONTTYPE, 0, 0, 1},
      {RASTER_FONTTYPE, 0, 0, 1},
  };
  for (const CASE_T& c : cases) {
    winRecord().sent.clear();
    EXPECT_EQ(fontEnumCallback(&elf, &tm, c.type, LPARAM(o->id) | c.bits), c.goesOn) << c.type << " " << c.bits;
    ASSERT_EQ(winRecord().sent.size(), 1u);
    EXPECT_EQ(winRecord().sent[0].message, MSG_FONT_ENUM);
    EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(winRecord().sent[0].a1))), "Face");
    EXPECT_EQ(winRecord().sent[0].a2, c.second);
  }
  // Through the window system's enumeration: its faces are TrueType faces,
  // so one message and the enumeration ends.
  winRecord().sent.clear();
  HDC dc = GetDC(0);
  EnumFontFamiliesA(dc, nullptr, fontEnumCallback, LPARAM(o->id) | FONT_ENUM_FACES);
  ReleaseDC(0, dc);
  EXPECT_EQ(messagesTo(o), std::vector<int32_t>{MSG_FONT_ENUM});
  winRecord().sent.clear();
  dc = GetDC(0);
  EnumFontFamiliesA(dc, nullptr, fontEnumCallback, LPARAM(o->id));
  ReleaseDC(0, dc);
  EXPECT_GT(messagesTo(o).size(), 3u) << "without bit 16 every face is told";
}
}  // namespace
