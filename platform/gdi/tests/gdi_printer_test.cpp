// Information DCs of the printers WIN.INI lists: the page they answer under
// the stored mode and under a caller's mode, the fonts they scale, and the
// modes and names they refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/gdi/tests/gdifixture.h"
#include "platform/print/print.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Each test here runs with its own WIN.INI, which lists two printers: Office PDF has no section of
// its own, while Coarse has one that stores its mode.
class GdiPrinterTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // profile is complete before a test looks up a printer.
    std::ofstream(temp("win.ini"), std::ios::binary) << "[devices]\r\n"
                                                          "Office PDF=vxpdf,FILE:\r\n"
                                                          "Coarse=vxpng,page\r\n"
                                                          "[printer Coarse]\r\n"
                                                          "Dpi=100\r\n"
                                                          "Unprintable=0,100,0,50\r\n"
                                                          "Paper=1\r\n";
    // The last argument 1 replaces a value already in the environment.
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variable has to go before later tests
    // run.
    unsetenv("VX_PROFILE_DIR");
    GdiTest::TearDown();
  }
  // Gives a zeroed mode with just its size and field mask set. The caller fills in the members
  // that the mask names, since a member counts only when its bit is in dmFields.
  static DEVMODEA mode(DWORD fields) {
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = fields;
    return dm;
  }
};

TEST_F(GdiPrinterTest, InformationDcAnswersThePageOfItsMode) {
  DEVMODEA landscape = mode(DM_ORIENTATION);
  landscape.dmOrientation = DMORIENT_LANDSCAPE;
  // User paper is given in tenths of a millimetre: 297.0 x 210.0 mm is A4 on its side. It must
  // therefore answer the same page as the landscape mode, without any orientation field.
  DEVMODEA user = mode(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
  user.dmPaperSize = DMPAPER_USER;
  user.dmPaperWidth = 2970;
  user.dmPaperLength = 2100;
  // A null dm asks for the mode stored for the printer.
  struct ROW_T {
    const char* what;
    const char* printer;
    const DEVMODEA* dm;
    int physW, physH, offX, offY, horzRes, vertRes, horzSize, vertSize, dpi;
  };
  // A4 is 210 mm wide: 210 / 25.4 * 300 gives 2480 pixels. Margins of 50 on both sides leave 2380,
  // which is 201.5 mm and rounds to 202. For Coarse, the top margin of 100 tenths is 39 pixels at
  // 100 dpi and the bottom one of 50 is 20, so 1117 - 39 - 20 = 1058 rows remain.
  const ROW_T rows[] = {
      {"A4 at 300 dpi", "Office PDF", nullptr, 2480, 3508, 50, 50, 2380, 3408, 202, 289, 300},
      {"A4 landscape", "Office PDF", &landscape, 3508, 2480, 50, 50, 3408, 2380, 289, 202, 300},
      {"user paper", "Office PDF", &user, 3508, 2480, 50, 50, 3408, 2380, 289, 202, 300},
      {"letter at 100 dpi", "Coarse", nullptr, 863, 1117, 0, 39, 863, 1058, 219, 269, 100},
  };
  for (const ROW_T& r : rows) {
    SCOPED_TRACE(r.what);
    // The driver name is vxpdf in the Coarse row too, although WIN.INI lists that printer under
    // vxpng; the page expected is still the one of the printer's own section.
    HDC ic = CreateICA("vxpdf", r.printer, nullptr, r.dm);
    ASSERT_NE(ic, 0u);
    EXPECT_EQ(GetDeviceCaps(ic, PHYSICALWIDTH), r.physW);
    EXPECT_EQ(GetDeviceCaps(ic, PHYSICALHEIGHT), r.physH);
    EXPECT_EQ(GetDeviceCaps(ic, PHYSICALOFFSETX), r.offX);
    EXPECT_EQ(GetDeviceCaps(ic, PHYSICALOFFSETY), r.offY);
    EXPECT_EQ(GetDeviceCaps(ic, HORZRES), r.horzRes);
    EXPECT_EQ(GetDeviceCaps(ic, VERTRES), r.vertRes);
    EXPECT_EQ(GetDeviceCaps(ic, HORZSIZE), r.horzSize);
    EXPECT_EQ(GetDeviceCaps(ic, VERTSIZE), r.vertSize);
    EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSX), r.dpi);
    EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), r.dpi);
    EXPECT_EQ(GetDeviceCaps(ic, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), 24);
    EXPECT_TRUE(DeleteDC(ic));
  }
}

TEST_F(GdiPrinterTest, InformationDcScalesTheFixedFacesAndDrawsNothing) {
  HDC ic = CreateICA(nullptr, "Office PDF", nullptr, nullptr);
  ASSERT_NE(ic, 0u);
  EXPECT_EQ(GetObjectType(ic), DWORD(OBJ_DC));
  // The fixed face is 7 x 13, so a cell height of 100 scales the width to 7 * 100 / 13 = 53.8,
  // rounded to 54.
  HFONT f = CreateFontA(100, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Courier New");
  SelectObject(ic, f);
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(ic, &tm));
  EXPECT_EQ(tm.tmHeight, 100);
  EXPECT_EQ(tm.tmAveCharWidth, 54);
  // Drawing calls report failure on an information DC, while selecting and measuring work.
  EXPECT_FALSE(Rectangle(ic, 0, 0, 10, 10));
  EXPECT_FALSE(TextOutA(ic, 0, 0, "x", 1));
  EXPECT_EQ(ReleaseDC(0, ic), 0);   // only DeleteDC ends it
  // The font must leave the DC first, because DeleteObject refuses an object that is still
  // selected.
  SelectObject(ic, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  EXPECT_TRUE(DeleteDC(ic));
}

TEST_F(GdiPrinterTest, MetafileOverAnInformationDcTakesItsPage) {
  HDC ic = CreateICA(nullptr, "Office PDF", nullptr, nullptr);
  ASSERT_NE(ic, 0u);
  // The information DC serves as the reference device, so the recording DC answers with the
  // printer's capabilities rather than the screen's.
  HDC m = CreateEnhMetaFileA(ic, nullptr, nullptr, nullptr);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(GetDeviceCaps(m, HORZRES), 2380);
  EXPECT_EQ(GetDeviceCaps(m, PHYSICALOFFSETX), 50);
  EXPECT_EQ(GetDeviceCaps(m, LOGPIXELSY), 300);
  EXPECT_TRUE(Rectangle(m, 0, 0, 100, 100));   // drawn into the recording, not on the printer
  // Closing ends the recording DC and hands over a metafile handle, which needs its own delete.
  HENHMETAFILE e = CloseEnhMetaFile(m);
  ASSERT_NE(e, 0u);
  ENHMETAHEADER h{};
  ASSERT_EQ(GetEnhMetaFileHeader(e, sizeof h, &h), UINT(sizeof h));
  // The header keeps the reference device's printable size in pixels and millimetres, the same
  // 2380 and 202 that the DC answered.
  EXPECT_EQ(h.szlDevice.cx, 2380);
  EXPECT_EQ(h.szlMillimeters.cx, 202);
  DeleteEnhMetaFile(e);
  EXPECT_TRUE(DeleteDC(ic));
}

TEST_F(GdiPrinterTest, RefusesUnlistedPrintersAndBadModes) {
  // The error is cleared first so that the code read afterwards must come from the refused call.
  SetLastError(0);
  EXPECT_EQ(CreateICA("vxpdf", "Nobody", nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(CreateICA("vxpdf", nullptr, nullptr, nullptr), 0u);
  DEVMODEA shortMode = mode(DM_ORIENTATION);
  shortMode.dmOrientation = DMORIENT_PORTRAIT;
  // The rest of this mode is valid, so the refusal can only come from the size, which no longer
  // matches the structure.
  shortMode.dmSize = 124;
  SetLastError(0);
  EXPECT_EQ(CreateICA("vxpdf", "Office PDF", nullptr, &shortMode), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // The field bit is set, so the unknown paper source is refused rather than ignored.
  DEVMODEA bin = mode(DM_DEFAULTSOURCE);
  bin.dmDefaultSource = 99;
  EXPECT_EQ(CreateICA("vxpdf", "Office PDF", nullptr, &bin), 0u);
  // User paper without the length and width bits leaves no size to build a page from.
  DEVMODEA noSize = mode(DM_PAPERSIZE);
  noSize.dmPaperSize = DMPAPER_USER;
  EXPECT_EQ(CreateICA("vxpdf", "Office PDF", nullptr, &noSize), 0u);
  // A DC of the display still comes as before.
  HDC screen = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  // The refusals before this must not affect a display DC.
  ASSERT_NE(screen, 0u);
  EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
  DeleteDC(screen);
}
}  // namespace
