/*
 * Runs the printer calls against a WIN.INI written afresh for each test, so what they answer can
 * be compared with known text. The fixture points VX_PROFILE_DIR at a scratch directory before the
 * test body and removes both afterwards, which keeps a mode stored by one test out of the next.
 * That variable belongs to the whole process, so these tests cannot share a process with others
 * running at the same time. The tests cover the list, the sizing and filling calls, handles,
 * device modes and capabilities.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/print/print.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace fs = std::filesystem;

namespace {
// "Office PDF" has no section of its own and so shows the defaults, while "Proofs" overrides each
// capability with a value unlike its default. The long name has 36 characters, over the limit of
// 31, and "Broken" names no driver. Tests compare against these values literally, so change both
// together.
const char WIN_INI_TEXT[] =
    "[devices]\r\n"
    "Office PDF=vxpdf,FILE:\r\n"
    "Proofs=vxpng,out/proof\r\n"
    "A printer whose name is far too long=vxpdf,FILE:\r\n"
    "Broken=\r\n"
    "[windows]\r\n"
    "Device=Proofs,vxpng,out/proof\r\n"
    "[printer Proofs]\r\n"
    "Dpi=150\r\n"
    "Unprintable=10,20,30,40\r\n"
    "Paper=1\r\n"
    "Bins=4,7\r\n"
    "Copies=5\r\n";

class Printers : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vxprnXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_PROFILE_DIR", dir.c_str(), 1);
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before the test body reads it.
    std::ofstream(dir / "win.ini", std::ios::binary) << WIN_INI_TEXT;
  }
  void TearDown() override {
    unsetenv("VX_PROFILE_DIR");
    fs::remove_all(dir);
  }
  // Asks by name with a zero handle, so no printer has to be opened first. The check is EXPECT
  // because an ASSERT returns without a value, which a function returning DEVMODEA cannot do.
  static DEVMODEA modeOf(const char* name) {
    DEVMODEA dm{};
    EXPECT_EQ(DocumentPropertiesA(0, 0, const_cast<LPSTR>(name), &dm, nullptr, DM_OUT_BUFFER), 1);
    return dm;
  }
};

TEST_F(Printers, ListReadsDevicesAndCapabilitiesInFileOrder) {
  auto list = platPrinterList();
  // Fatal on a mismatch, because the loop below indexes both entries.
  ASSERT_EQ(list.size(), 2u);   // the long name and the entry without a driver are not listed
  struct ROW_T {
    const char *name, *driver, *port;
    int dpi, left, top, right, bottom, paper, copies;
    std::vector<int> bins;
  };
  // The first row is all defaults, the second comes from the printer's section. Bins must keep the
  // order of the file, so {4, 7} would not match {7, 4}.
  const ROW_T rows[] = {
      {"Office PDF", "vxpdf", "FILE:", 300, 42, 42, 42, 42, 9, 99, {7, 1, 4}},
      {"Proofs", "vxpng", "out/proof", 150, 10, 20, 30, 40, 1, 5, {4, 7}},
  };
  for (size_t i = 0; i < 2; i++) {
    const PRINTER_T& p = list[i];
    const ROW_T& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(p.name, r.name);
    EXPECT_EQ(p.driver, r.driver);
    EXPECT_EQ(p.port, r.port);
    EXPECT_EQ(p.dpi, r.dpi);
    EXPECT_EQ(p.unprintable[0], r.left);
    EXPECT_EQ(p.unprintable[1], r.top);
    EXPECT_EQ(p.unprintable[2], r.right);
    EXPECT_EQ(p.unprintable[3], r.bottom);
    EXPECT_EQ(p.paper, r.paper);
    EXPECT_EQ(p.copies, r.copies);
    EXPECT_EQ(p.bins, r.bins);
  }
  // The default is the second printer listed, so answering with the first one would fail here.
  EXPECT_EQ(platPrinterDefault(), "Proofs");
}

TEST_F(Printers, EnumPrintersAtEachLevel) {
  DWORD needed = 0, count = 0;
  for (DWORD level : {1u, 2u, 4u, 5u}) {
    SCOPED_TRACE(level);
    // Sizing call: with no buffer it must fail, yet still put the bytes required into needed for
    // the call that follows.
    EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, level, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, level, buf.data(), needed, &needed, &count));
    ASSERT_EQ(count, 2u);
    // Filled by the branch for the level and compared before buf goes out of scope, since the
    // pointers in the records may lead into it.
    const char* names[2];
    if (level == 1) {
      auto* r = reinterpret_cast<PRINTER_INFO_1A*>(buf.data());
      names[0] = r[0].pName, names[1] = r[1].pName;
      EXPECT_STREQ(r[1].pDescription, "Proofs,vxpng,out/proof");
    } else if (level == 2) {
      auto* r = reinterpret_cast<PRINTER_INFO_2A*>(buf.data());
      names[0] = r[0].pPrinterName, names[1] = r[1].pPrinterName;
      EXPECT_STREQ(r[0].pDriverName, "vxpdf");
      EXPECT_STREQ(r[1].pPortName, "out/proof");
      ASSERT_NE(r[1].pDevMode, nullptr);
      EXPECT_EQ(r[1].pDevMode->dmSize, 156);
      // Nothing is stored for dmPaperSize, so the 1 comes from the printer's Paper=1.
      EXPECT_EQ(r[1].pDevMode->dmPaperSize, 1);
      EXPECT_EQ(r[1].Attributes & PRINTER_ATTRIBUTE_DEFAULT, PRINTER_ATTRIBUTE_DEFAULT);
      EXPECT_EQ(r[0].Attributes & PRINTER_ATTRIBUTE_DEFAULT, 0u);
    } else if (level == 4) {
      auto* r = reinterpret_cast<PRINTER_INFO_4A*>(buf.data());
      names[0] = r[0].pPrinterName, names[1] = r[1].pPrinterName;
    } else {
      auto* r = reinterpret_cast<PRINTER_INFO_5A*>(buf.data());
      names[0] = r[0].pPrinterName, names[1] = r[1].pPrinterName;
      EXPECT_STREQ(r[0].pPortName, "FILE:");
    }
    EXPECT_STREQ(names[0], "Office PDF");
    EXPECT_STREQ(names[1], "Proofs");
  }
  // The buffer is missing here too, but the unknown level must be the error reported, not the
  // buffer size.
  EXPECT_FALSE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 3, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

TEST_F(Printers, DefaultPrinterAndHandles) {
  char name[64];
  // Three bytes are too few for "Proofs", which takes six characters and a terminator. The failed
  // call raises size to 7, and the next call passes exactly that.
  DWORD size = 3;
  EXPECT_FALSE(GetDefaultPrinterA(name, &size));
  EXPECT_EQ(size, 7u);
  ASSERT_TRUE(GetDefaultPrinterA(name, &size));
  EXPECT_STREQ(name, "Proofs");

  // Starts nonzero so that the failed open can be seen to clear it. The last error is reset
  // because the calls above may have left one.
  HANDLE h = 1;
  SetLastError(0);
  EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>("Nobody"), &h, nullptr));
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  // The name is in WIN.INI but too long to be listed, and an unlisted printer cannot be opened.
  EXPECT_FALSE(OpenPrinterA(const_cast<LPSTR>("A printer whose name is far too long"), &h, nullptr));
  EXPECT_EQ(DocumentPropertiesA(0, 0, const_cast<LPSTR>("Nobody"), nullptr, nullptr, 0), -1);
  EXPECT_EQ(DeviceCapabilitiesA("Nobody", "FILE:", DC_COPIES, nullptr, nullptr), -1);

  // Lower case on purpose: names match without regard to case.
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("office pdf"), &h, nullptr));
  EXPECT_EQ(DocumentPropertiesA(0, h, nullptr, nullptr, nullptr, 0), 156);
  EXPECT_TRUE(ClosePrinter(h));
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(DocumentPropertiesA(0, h, nullptr, nullptr, nullptr, 0), -1);   // a closed handle is stale
}

TEST_F(Printers, DefaultDeviceModeLayout) {
  DEVMODEA dm = modeOf("Office PDF");
  EXPECT_STREQ(reinterpret_cast<const char*>(dm.dmDeviceName), "Office PDF");
  EXPECT_EQ(dm.dmSize, 156);
  EXPECT_EQ(dm.dmDriverExtra, 0);
  // Only these four bits must be set; the mask lets the mode carry others.
  EXPECT_EQ(dm.dmFields & (DM_ORIENTATION | DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_COPIES),
            DM_ORIENTATION | DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_COPIES);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(dm.dmDefaultSource, DMBIN_AUTO);
  EXPECT_EQ(dm.dmCopies, 1);
  // The fields sit where programs read them.
  EXPECT_EQ(offsetof(DEVMODEA, dmSize), 36u);
  // The name takes 32 bytes and the four WORDs after it 8, which gives 40. dmFields adds 4, and
  // dmDefaultSource, the seventh 16-bit field from 44, lands at 44 + 6 * 2 = 56. dmCollate at 68
  // is followed by the 32-byte form name from 70, so dmLogPixels is at 102.
  EXPECT_EQ(offsetof(DEVMODEA, dmFields), 40u);
  EXPECT_EQ(offsetof(DEVMODEA, dmOrientation), 44u);
  EXPECT_EQ(offsetof(DEVMODEA, dmDefaultSource), 56u);
  EXPECT_EQ(offsetof(DEVMODEA, dmCollate), 68u);
  EXPECT_EQ(offsetof(DEVMODEA, dmLogPixels), 102u);
}

TEST_F(Printers, PaperSizesFromTheModeSwappedInLandscape) {
  struct ROW_T {
    int16_t paper, orient, length, width;
    DWORD extra;
    bool ok;
    int w, h;
  };
  // Length is the height and width the width: length 2100 with width 2970 gives 2970 by 2100.
  // Lengths whose bits are set win over a named paper, as in the A4 row that yields 500 by 1000.
  // Paper 24 and a user paper without lengths have no size.
  const ROW_T rows[] = {
      {9, DMORIENT_PORTRAIT, 0, 0, 0, true, 2100, 2970},
      {9, DMORIENT_LANDSCAPE, 0, 0, 0, true, 2970, 2100},
      {1, DMORIENT_PORTRAIT, 0, 0, 0, true, 2193, 2838},
      {39, DMORIENT_PORTRAIT, 0, 0, 0, true, 3838, 2838},
      {DMPAPER_USER, DMORIENT_PORTRAIT, 2100, 2970, DM_PAPERLENGTH | DM_PAPERWIDTH, true, 2970, 2100},
      {9, DMORIENT_PORTRAIT, 1000, 500, DM_PAPERLENGTH | DM_PAPERWIDTH, true, 500, 1000},
      {24, DMORIENT_PORTRAIT, 0, 0, 0, false, 0, 0},
      {DMPAPER_USER, DMORIENT_PORTRAIT, 0, 0, 0, false, 0, 0},
  };
  for (const ROW_T& r : rows) {
    SCOPED_TRACE(r.paper);
    DEVMODEA dm{};
    dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION | r.extra;
    dm.dmPaperSize = r.paper;
    dm.dmOrientation = r.orient;
    dm.dmPaperLength = r.length;
    dm.dmPaperWidth = r.width;
    int w = 0, h = 0;
    ASSERT_EQ(platDevModePaper(dm, &w, &h), r.ok);
    if (r.ok) {
      EXPECT_EQ(w, r.w);
      EXPECT_EQ(h, r.h);
    }
  }
}

TEST_F(Printers, DocumentPropertiesMergesOrRefusesTheInput) {
  struct ROW_T {
    const char* what;
    DWORD fields;
    int16_t value;
    WORD size;
    bool ok;
  };
  // Each row sets one field of the input. The limits are tried on both sides, copies at 99 and
  // 100, and the size at one byte under 156.
  const ROW_T rows[] = {
      {"landscape", DM_ORIENTATION, DMORIENT_LANDSCAPE, 156, true},
      {"bin 4", DM_DEFAULTSOURCE, DMBIN_MANUAL, 156, true},
      {"bin 99", DM_DEFAULTSOURCE, 99, 156, false},
      {"paper 24", DM_PAPERSIZE, 24, 156, false},
      {"user paper without lengths", DM_PAPERSIZE, DMPAPER_USER, 156, false},
      {"no paper and no lengths", DM_PAPERSIZE, 0, 156, false},
      {"quality draft", DM_PRINTQUALITY, DMRES_DRAFT, 156, true},
      {"quality 7", DM_PRINTQUALITY, 7, 156, false},
      {"copies 99", DM_COPIES, 99, 156, true},
      {"copies 100", DM_COPIES, 100, 156, false},
      {"short mode", DM_ORIENTATION, DMORIENT_LANDSCAPE, 155, false},
  };
  for (const ROW_T& r : rows) {
    SCOPED_TRACE(r.what);
    DEVMODEA in = modeOf("Office PDF");
    in.dmSize = r.size;
    in.dmFields = r.fields;
    // Zeroes each candidate field so that just the row's own holds a value. The zeros left in
    // fields without their bit must be ignored, which the paper check on the output confirms.
    in.dmOrientation = in.dmDefaultSource = in.dmPaperSize = in.dmPrintQuality = in.dmCopies = 0;
    if (r.fields == DM_ORIENTATION) in.dmOrientation = r.value;
    if (r.fields == DM_DEFAULTSOURCE) in.dmDefaultSource = r.value;
    if (r.fields == DM_PAPERSIZE) in.dmPaperSize = r.value;
    if (r.fields == DM_PRINTQUALITY) in.dmPrintQuality = r.value;
    if (r.fields == DM_COPIES) in.dmCopies = r.value;
    DEVMODEA out;
    // A pattern no valid mode would hold, so that even a partial write by a refused call shows up
    // in the memcmp.
    memset(&out, 0xAB, sizeof out);
    DEVMODEA before = out;
    LONG got = DocumentPropertiesA(0, 0, const_cast<LPSTR>("Office PDF"), &out, &in, DM_IN_BUFFER | DM_OUT_BUFFER);
    if (!r.ok) {
      EXPECT_LT(got, 0);
      EXPECT_EQ(memcmp(&out, &before, sizeof out), 0);   // the caller's mode is left alone
      continue;
    }
    EXPECT_EQ(got, 1);
    EXPECT_EQ(out.dmSize, 156);
    EXPECT_EQ(out.dmPaperSize, DMPAPER_A4);   // fields not set in the input stay the printer's
    // Paper rows need no arm, since they are all refused and have left the loop by now; the last
    // arm is copies.
    const int16_t* field = r.fields == DM_ORIENTATION     ? &out.dmOrientation
                           : r.fields == DM_DEFAULTSOURCE ? &out.dmDefaultSource
                           : r.fields == DM_PRINTQUALITY  ? &out.dmPrintQuality
                                                          : &out.dmCopies;
    EXPECT_EQ(*field, r.value);
  }
}

TEST_F(Printers, SetPrinterStoresTheModeForLaterHandles) {
  HANDLE h = 0;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office PDF"), &h, nullptr));
  DEVMODEA dm = modeOf("Office PDF");
  dm.dmFields = DM_ORIENTATION | DM_DEFAULTSOURCE | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  dm.dmDefaultSource = DMBIN_MANUAL;
  dm.dmPaperSize = DMPAPER_USER;
  // The lengths are given as for portrait, and the landscape swap happens when the size is read:
  // width 2100 and length 2970 come out as 2970 by 2100.
  dm.dmPaperLength = 2970;
  dm.dmPaperWidth = 2100;
  PRINTER_INFO_2A info{};
  info.pDevMode = &dm;
  ASSERT_TRUE(SetPrinterA(h, 2, reinterpret_cast<BYTE*>(&info), 0));
  // Bin 99 is not among the printer's 7, 1 and 4, so this call must fail and leave the stored mode
  // alone. The bin read back further down is still 4.
  DEVMODEA bad = dm;
  bad.dmFields = DM_DEFAULTSOURCE;
  bad.dmDefaultSource = 99;
  info.pDevMode = &bad;
  EXPECT_FALSE(SetPrinterA(h, 2, reinterpret_cast<BYTE*>(&info), 0));
  ASSERT_TRUE(ClosePrinter(h));

  // Opened anew so that the mode has to come from the store and not from anything kept with the
  // first handle.
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("Office PDF"), &h, nullptr));
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterA(h, 2, nullptr, 0, &needed));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(GetPrinterA(h, 2, buf.data(), needed, &needed));
  // May point into buf, so buf has to outlive it.
  const DEVMODEA* got = reinterpret_cast<PRINTER_INFO_2A*>(buf.data())->pDevMode;
  EXPECT_EQ(got->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(got->dmDefaultSource, DMBIN_MANUAL);
  int w = 0, hh = 0;
  ASSERT_TRUE(platDevModePaper(*got, &w, &hh));
  EXPECT_EQ(w, 2970);    // the user size, landscape
  EXPECT_EQ(hh, 2100);
  EXPECT_TRUE(ClosePrinter(h));
  // The buffer is still large enough, which leaves the closed handle as the reason to fail.
  EXPECT_FALSE(GetPrinterA(h, 2, buf.data(), needed, &needed));
}

TEST_F(Printers, DeviceCapabilities) {
  // The call takes no buffer size, so the caller must provide enough room; eight slots are ample
  // for two bins.
  std::vector<WORD> bins(8);
  ASSERT_EQ(DeviceCapabilitiesA("Proofs", "", DC_BINS, reinterpret_cast<LPSTR>(bins.data()), nullptr), 2);
  EXPECT_EQ(bins[0], 4);
  EXPECT_EQ(bins[1], 7);
  EXPECT_EQ(DeviceCapabilitiesA("Proofs", "", DC_COPIES, nullptr, nullptr), 5);
  // Without an output the call just counts, and that count sizes both arrays below.
  int n = DeviceCapabilitiesA("Office PDF", "", DC_PAPERS, nullptr, nullptr);
  ASSERT_GT(n, 0);
  std::vector<WORD> papers(n);
  std::vector<POINT> sizes(n);
  ASSERT_EQ(DeviceCapabilitiesA("Office PDF", "", DC_PAPERS, reinterpret_cast<LPSTR>(papers.data()), nullptr), n);
  ASSERT_EQ(DeviceCapabilitiesA("Office PDF", "", DC_PAPERSIZE, reinterpret_cast<LPSTR>(sizes.data()), nullptr), n);
  bool sawA4 = false;
  // The two answers run in parallel: entry i of sizes belongs to entry i of papers. A4 is looked
  // up by value, so its place in the list is free to change.
  for (int i = 0; i < n; i++)
    if (papers[i] == DMPAPER_A4) {
      sawA4 = true;
      EXPECT_EQ(sizes[i].x, 2100);
      EXPECT_EQ(sizes[i].y, 2970);
    }
  EXPECT_TRUE(sawA4);
}
}  // namespace
