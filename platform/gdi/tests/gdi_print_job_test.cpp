// Print jobs on the DCs of listed printers: the PDF read back by pdftotext
// and pictured by pdftoppm, PNG pages, the job log, aborted jobs, copies,
// the escapes and the print dialogs.
// VX_UPDATE_GOLDEN=1 writes the pictures anew (look at them before committing).
#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/gdi/tests/gdifixture.h"
#include "platform/gdi/winprint.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

// POSIX leaves it to the program to declare this. Handing it to posix_spawnp gives the tools the
// environment of the test.
extern char** environ;

namespace {
std::string golden(const char* name) { return std::string(VX_GDI_GOLDEN_DIR) + "/" + name; }

// True for a directory as well as a file; whatever makes stat fail counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
// A file that cannot be opened reads as an empty string, so the tests see a missing log as an
// empty one. Binary mode keeps form feeds and line ends as they are.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Runs a program by its argument vector; its exit status.
int run(std::vector<std::string> args) {
  // The pointers lead into the strings of args, which is this function's own copy and outlives the
  // spawn. The null pointer ends the vector.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // The program is looked up on PATH. This call returns the error number itself, so anything but 0
  // means that nothing was started.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program killed by a signal has no exit status and gives -1, so 0 means that it ran to its
  // end and reported success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
// Pixels of two PNG files that differ (-1 when either cannot be read or the sizes differ).
long pngDiffer(const std::string& a, const std::string& b) {
  // Cairo returns an error surface instead of a null pointer when loading fails. That is why the
  // status is asked below, and why both surfaces can be destroyed on every path.
  cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
  long differ = -1;
  if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS && cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(sa) == cairo_image_surface_get_width(sb) &&
      cairo_image_surface_get_height(sa) == cairo_image_surface_get_height(sb)) {
    differ = 0;
    int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
    auto* pa = cairo_image_surface_get_data(sa);
    auto* pb = cairo_image_surface_get_data(sb);
    // A row may be longer than width * 4 bytes, so rows are found by the stride of their own
    // surface.
    int ra = cairo_image_surface_get_stride(sa), rb = cairo_image_surface_get_stride(sb);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint32_t va, vb;
        // Copying the four bytes avoids reading the byte buffer through a pointer of another type.
        std::memcpy(&va, pa + y * ra + x * 4, 4);
        std::memcpy(&vb, pb + y * rb + x * 4, 4);
        // The top byte is masked off, so just red, green and blue count, and a pixel adds at most
        // one however many channels differ.
        differ += (va & 0xFFFFFF) != (vb & 0xFFFFFF);
      }
  }
  cairo_surface_destroy(sa);
  cairo_surface_destroy(sb);
  return differ;
}
// The colour of one pixel of a PNG file (-1 when it cannot be read).
long pngPixel(const std::string& path, int x, int y) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  long v = -1;
  // A point beyond the right or lower edge also gives -1, which the tests use to check a page's
  // size. x and y must not be negative.
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(s) &&
      y < cairo_image_surface_get_height(s)) {
    uint32_t p;
    std::memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    // The result is 0xRRGGBB, with red highest, unlike a COLORREF, which has red lowest.
    v = long(p & 0xFFFFFF);
  }
  cairo_surface_destroy(s);
  return v;
}
// Whether a pixel is a colour, each channel within 2 (pdftoppm scales the
// page's picture down with its own rounding).
bool near(long pixel, long color) {
  // Without this a failed read would pass for white, as each channel of -1 is 0xFF.
  if (pixel < 0) return false;
  // Channels are compared one by one: 0xFD0201 is near 0xFF0000, with differences of 2, 2 and 1,
  // but 0xFC0000 is not, as its red is off by 3.
  for (int shift : {0, 8, 16})
    if (std::abs(((pixel >> shift) & 0xFF) - ((color >> shift) & 0xFF)) > 2) return false;
  return true;
}
// Names of all entries in a directory, sorted by ls and with hidden ones included, so a left-over
// temporary file shows up. The directory must be writable, because the list is put into it for a
// moment.
std::vector<std::string> files(const std::string& dir) {
  std::vector<std::string> out;
  std::string list = dir + "/.list";
  // The paths are passed as $0 and $1 and not pasted into the command, so the shell does not split
  // or expand them. It creates .list before ls starts, hence the filter below.
  run({"sh", "-c", "ls -A \"$0\" > \"$1\"", dir, list});
  std::istringstream in(slurp(list));
  for (std::string line; std::getline(in, line);)
    if (line != ".list") out.push_back(line);
  std::remove(list.c_str());
  return out;
}

// Gives each test its own win.ini, output directory and print log, and deletes the printer DCs
// afterwards. Tests open DCs through printer() and jobs through start(), then compare log() and
// files() with what they expect.
class PrintJobTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    out_ = temp("out");
    mkdir(out_.c_str(), 0755);
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // printer is looked up. Office PDF is the default and needs an output name, Ported has a file
    // path as its port, and Pages writes PNG at 50 dpi without margins, so its drawing coordinates
    // are the pixels of the file.
    std::ofstream(temp("win.ini"), std::ios::binary) << "[windows]\r\n"
                                                          "Device=Office PDF,vxpdf,FILE:\r\n"
                                                          "[devices]\r\n"
                                                          "Office PDF=vxpdf,FILE:\r\n"
                                                          "Pages=vxpng,FILE:\r\n"
                                                          "Ported=vxpdf," + out_ + "/ported.pdf\r\n"
                                                          "[printer Pages]\r\n"
                                                          "Dpi=50\r\n"
                                                          "Unprintable=0,0,0,0\r\n";
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
    log_ = temp("print.log");
    setenv("VX_PRINT_LOG", log_.c_str(), 1);
    platMessageSetEcho(false);
    // The message log and the queue of answers outlive a test. An old entry would upset the
    // counts, and an old answer would be taken by the next dialog.
    platMessageLogClear();
    platPrintDialogQueueClear();
  }
  void TearDown() override {
    // The DCs go first, while the profile and log variables are still set. A test that deletes a
    // DC itself must take it out of printers_ beforehand.
    for (HDC d : printers_) DeleteDC(d);
    unsetenv("VX_PRINT_LOG");
    unsetenv("VX_PROFILE_DIR");
    platPrintDialogQueueClear();
    GdiTest::TearDown();
  }
  // The fixture owns the DC returned here; a failed call gives 0 and is not kept. Without dm the
  // printer's own settings apply.
  HDC printer(const char* name, const DEVMODEA* dm = nullptr) {
    HDC d = CreateDCA(nullptr, name, nullptr, dm);
    if (d) printers_.push_back(d);
    return d;
  }
  int start(HDC d, const std::string& output, const char* title = "Job") {
    // An empty output becomes a null pointer, which leaves the choice of the file to the printer's
    // port.
    DOCINFOA di{sizeof(DOCINFOA), title, output.empty() ? nullptr : output.c_str(), nullptr, 0};
    return StartDocA(d, &di);
  }
  void text(HDC d, int x, int y, const char* s) { TextOutA(d, x, y, s, int(strlen(s))); }
  // Reads the file anew at each call, so a test can look at the log in the middle of its work.
  std::string log() { return slurp(log_); }
  std::string out_, log_;
  std::vector<HDC> printers_;
};

// One job is checked from several sides: the text, the pictures and the fonts in the PDF, the
// pixels of its first page, and the log.
TEST_F(PrintJobTest, ATwoPageJobGivesAPdfWhoseTextAndPictureAreThePages) {
  HDC d = printer("Office PDF");
  ASSERT_NE(d, 0u);
  std::string pdf = out_ + "/two.pdf";
  ASSERT_GT(start(d, pdf, "Two pages"), 0);
  ASSERT_GT(StartPage(d), 0);
  // A negative height is that of the characters: 100 printer pixels at 300 dpi are 24 points.
  HFONT font = CreateFontA(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ oldFont = SelectObject(d, font);
  HPEN pen = CreatePen(PS_SOLID, 12, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(d, pen);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ oldBrush = SelectObject(d, red);
  EXPECT_TRUE(Rectangle(d, 100, 100, 900, 600));
  // With the hollow brush the ellipse is just an outline, so its middle must stay white in the
  // check of pixels below.
  SelectObject(d, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(Ellipse(d, 1000, 100, 1800, 600));
  MoveToEx(d, 100, 800, nullptr);
  EXPECT_TRUE(LineTo(d, 1800, 1200));
  text(d, 100, 1400, "Page one");
  ASSERT_GT(EndPage(d), 0);
  ASSERT_GT(StartPage(d), 0);
  text(d, 100, 100, "Page two");
  // A hatched brush is drawn in pixels, as a picture in the page.
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 255));
  SelectObject(d, hatch);
  EXPECT_TRUE(Rectangle(d, 100, 300, 400, 600));
  // Another brush is selected so that the hatch can be deleted while the page is still open; the
  // rectangle already drawn must not need it any more.
  SelectObject(d, GetStockObject(WHITE_BRUSH));
  DeleteObject(hatch);
  ASSERT_GT(EndPage(d), 0);
  ASSERT_GT(EndDoc(d), 0);
  // The first objects go back into the DC before the test's own are deleted, since a GDI object
  // must not be deleted while it is selected.
  SelectObject(d, oldFont);
  SelectObject(d, oldPen);
  SelectObject(d, oldBrush);
  DeleteObject(font);
  DeleteObject(pen);
  DeleteObject(red);

  ASSERT_TRUE(exists(pdf));
  // This has to come before the tools below run, as they put their own files into the same
  // directory.
  EXPECT_EQ(files(out_), std::vector<std::string>{"two.pdf"}) << "no temporary file is left";
  ASSERT_EQ(run({"pdftotext", "-layout", pdf, out_ + "/two.txt"}), 0);
  std::string txt = slurp(out_ + "/two.txt");
  // pdftotext ends each page with a form feed, so the first one marks the end of page one and has
  // to lie between the two texts.
  size_t one = txt.find("Page one"), two = txt.find("Page two"), ff = txt.find('\f');
  ASSERT_NE(one, std::string::npos) << txt;
  ASSERT_NE(two, std::string::npos) << txt;
  EXPECT_LT(one, ff);
  EXPECT_LT(ff, two) << "the pages are apart, in order";
  // Plain shapes are paths: only the hatched rectangle of page 2 is a picture.
  ASSERT_EQ(run({"sh", "-c", "pdfimages -list \"$0\" > \"$1\"", pdf, out_ + "/images.txt"}), 0);
  std::istringstream images(slurp(out_ + "/images.txt"));
  std::vector<std::string> imageRows;
  // Drops the heading, which holds the word "page", and the line of dashes below it, leaving one
  // row for each picture.
  for (std::string row; std::getline(images, row);)
    if (!row.empty() && row[0] != '-' && row.find("page") == std::string::npos) imageRows.push_back(row);
  ASSERT_EQ(imageRows.size(), 1u) << slurp(out_ + "/images.txt");
  // The row starts with the page number, and stoi stops at the blank after it.
  EXPECT_EQ(std::stoi(imageRows[0]), 2) << imageRows[0];
  std::remove((out_ + "/images.txt").c_str());
  // The fixed faces are DejaVu Sans Mono, embedded.
  ASSERT_EQ(run({"sh", "-c", "pdffonts \"$0\" > \"$1\"", pdf, out_ + "/fonts.txt"}), 0);
  std::string fonts = slurp(out_ + "/fonts.txt");
  EXPECT_NE(fonts.find("DejaVuSansMono"), std::string::npos) << fonts;
  std::istringstream rows(fonts);
  for (std::string row; std::getline(rows, row);) {
    if (row.find("DejaVu") == std::string::npos) continue;
    // name type encoding emb sub uni object-id: "emb" is fifth from the end.
    std::istringstream words(row);
    // Counting from the end is needed because a font type may be two words. The object id is two
    // numbers, so in a row ending "yes yes yes 8 0" the fifth word from the end is the first
    // "yes".
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // Guards the index below: with fewer than five words the unsigned subtraction would wrap
    // round.
    ASSERT_GE(w.size(), 5u) << row;
    EXPECT_EQ(w[w.size() - 5], "yes") << "embedded: " << row;
  }
  std::remove((out_ + "/fonts.txt").c_str());
  // Smoothing is off for text and shapes, so edges stay hard and the picture can be compared
  // exactly. With -singlefile the name gets no page number, which gives page1.png.
  ASSERT_EQ(run({"pdftoppm", "-r", "72", "-aa", "no", "-aaVector", "no", "-png", "-f", "1", "-l", "1", "-singlefile",
                 pdf, out_ + "/page1"}),
            0);
  std::string png = out_ + "/page1.png";
  // A4 at 72 dpi.
  EXPECT_EQ(pngPixel(png, 595, 841), 0xFFFFFF);
  // -1 means off the picture. Together with the white pixel at 595,841 this places the lower right
  // corner of the page.
  EXPECT_EQ(pngPixel(png, 596, 842), -1);
  // Inside the rectangle (red), inside the ellipse (white, a hollow brush),
  // the margin of 50 printer pixels, then 300 printer pixels to 72.
  EXPECT_TRUE(near(pngPixel(png, (50 + 500) * 72 / 300, (50 + 350) * 72 / 300), 0xFF0000));
  // The ellipse's box runs from 1000 to 1800 and from 100 to 600, so its middle is 1400,350. With
  // the margin added and scaled to 72 dpi that is pixel 348,96.
  EXPECT_TRUE(near(pngPixel(png, (50 + 1400) * 72 / 300, (50 + 350) * 72 / 300), 0xFFFFFF));
  // The line's middle: black.
  EXPECT_TRUE(near(pngPixel(png, (50 + 950) * 72 / 300, (50 + 1000) * 72 / 300), 0));
  if (std::getenv("VX_UPDATE_GOLDEN")) run({"cp", png, golden("print-page1.png")});
  // Not one pixel may differ. A golden file that is missing or of another size gives -1 and fails
  // too.
  EXPECT_EQ(pngDiffer(png, golden("print-page1.png")), 0);
  EXPECT_EQ(log(),
            "startdoc \"Two pages\" " + pdf + "\n"
            "page 1 paper=9 bin=7 orient=1 copies=1\n"
            "page 2 paper=9 bin=7 orient=1 copies=1\n"
            "enddoc\n");
}

TEST_F(PrintJobTest, ThePortNamesTheOutputAndFileNeedsADocumentOutput) {
  HDC ported = printer("Ported");
  ASSERT_NE(ported, 0u);
  // No output name is given, so the path in the printer's win.ini entry has to be used.
  ASSERT_GT(start(ported, ""), 0);
  ASSERT_GT(StartPage(ported), 0);
  ASSERT_GT(EndPage(ported), 0);
  ASSERT_GT(EndDoc(ported), 0);
  EXPECT_TRUE(exists(out_ + "/ported.pdf"));

  HDC file = printer("Office PDF");
  EXPECT_EQ(start(file, ""), SP_ERROR) << "FILE: without an output name";
  // The directories on the way to the output are not created; the job is refused at StartDoc and
  // not later.
  EXPECT_EQ(start(file, out_ + "/missing/dir/x.pdf"), SP_ERROR);
  chmod(out_.c_str(), 0555);
  bool writable = access(out_.c_str(), W_OK) == 0;   // as root every place can be written
  if (!writable) EXPECT_EQ(start(file, out_ + "/locked.pdf"), SP_ERROR);
  // Write access has to be back before files() runs, because files() puts its list into this
  // directory.
  chmod(out_.c_str(), 0755);
  EXPECT_EQ(files(out_), std::vector<std::string>{"ported.pdf"}) << "a refused job leaves nothing";
}

TEST_F(PrintJobTest, TheLogKeepsOneLineACall) {
  HDC d = printer("Office PDF");
  std::string name = out_ + "/two\nlines.pdf";
  ASSERT_GT(start(d, name, "A \"quoted\"\ntitle"), 0);
  ASSERT_GT(AbortDoc(d), 0);
  // Double quotes and line breaks both turn into single quotes, in the title and in the path, so a
  // name cannot break a log line in two. The two quotes after "quoted" are the closing quote and
  // the line break.
  EXPECT_EQ(log(), "startdoc \"A 'quoted''title\" " + out_ + "/two'lines.pdf\nabortdoc\n");
}

TEST_F(PrintJobTest, AbortedJobsLeaveNoFile) {
  HDC d = printer("Office PDF");
  // A finished page is already part of this job when it is aborted, and even so no file may
  // remain.
  ASSERT_GT(start(d, out_ + "/aborted.pdf"), 0);
  ASSERT_GT(StartPage(d), 0);
  text(d, 10, 10, "lost");
  ASSERT_GT(EndPage(d), 0);
  ASSERT_GT(AbortDoc(d), 0);
  EXPECT_EQ(EndDoc(d), SP_ERROR) << "the job is gone";
  EXPECT_EQ(StartPage(d), SP_ERROR);

  // Static, because a lambda has to capture nothing to serve as a plain function pointer. It is
  // set to 0 apart from its definition so that a repeated run in one process starts afresh.
  static int calls;
  calls = 0;
  // The first call returns true, as 1 < 2, and lets page one end. The second returns false, as 2 <
  // 2 fails, and EndPage gives SP_APPABORT.
  ASSERT_EQ(SetAbortProc(d, [](HDC, int) -> BOOL { return ++calls < 2; }), 1);
  ASSERT_GT(start(d, out_ + "/stopped.pdf"), 0);
  ASSERT_GT(StartPage(d), 0);
  EXPECT_GT(EndPage(d), 0);
  ASSERT_GT(StartPage(d), 0);
  EXPECT_EQ(EndPage(d), SP_APPABORT);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(EndDoc(d), SP_ERROR);

  // Left in place, the procedure would go on refusing, since its count has already reached 2.
  SetAbortProc(d, nullptr);
  ASSERT_GT(start(d, out_ + "/deleted.pdf"), 0);
  ASSERT_GT(StartPage(d), 0);
  // The DC is deleted by hand next, so TearDown must not find it in the list and delete it again.
  printers_.clear();
  // Deleting a DC in the middle of a page has to drop the open job and its file.
  EXPECT_TRUE(DeleteDC(d));
  EXPECT_EQ(StartPage(d), SP_ERROR) << "a stale DC";
  EXPECT_EQ(files(out_), std::vector<std::string>{});
  std::string l = log();
  EXPECT_NE(l.find("page 1 paper=9"), std::string::npos);
  size_t aborts = 0;
  // Moving on by one from each match keeps find from returning the same line again.
  for (size_t at = 0; (at = l.find("abortdoc\n", at)) != std::string::npos; at++) aborts++;
  EXPECT_EQ(aborts, 2u);
  EXPECT_EQ(l.find("enddoc"), std::string::npos);
}

TEST_F(PrintJobTest, ResetDcChangesTheBinOfTheNextPage) {
  DEVMODEA manual{};
  manual.dmSize = sizeof manual;
  // dmFields says which members count; the others stay as the printer has them.
  manual.dmFields = DM_DEFAULTSOURCE;
  manual.dmDefaultSource = DMBIN_MANUAL;
  HDC d = printer("Office PDF", &manual);
  ASSERT_GT(start(d, out_ + "/bins.pdf"), 0);
  ASSERT_GT(StartPage(d), 0);
  // Refused between StartPage and EndPage; the same call is accepted once the page has ended.
  EXPECT_EQ(ResetDCA(d, &manual), 0u) << "not during a page";
  ASSERT_GT(EndPage(d), 0);
  DEVMODEA autoBin = manual;
  autoBin.dmDefaultSource = DMBIN_AUTO;
  autoBin.dmFields = DM_DEFAULTSOURCE | DM_ORIENTATION;
  autoBin.dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(ResetDCA(d, &autoBin), d);
  // The long side of A4, 297 mm at 300 dpi, is 3508 pixels, so the DC itself has turned to
  // landscape and not just the log line.
  EXPECT_EQ(GetDeviceCaps(d, PHYSICALWIDTH), 3508);
  DEVMODEA bad = manual;
  // An unknown bin is refused, and the log below shows bin=7 for page two, so the refused call has
  // left the earlier change in force.
  bad.dmDefaultSource = 99;
  EXPECT_EQ(ResetDCA(d, &bad), 0u);
  ASSERT_GT(StartPage(d), 0);
  ASSERT_GT(EndPage(d), 0);
  ASSERT_GT(EndDoc(d), 0);
  EXPECT_EQ(log(),
            "startdoc \"Job\" " + out_ + "/bins.pdf\n"
            "page 1 paper=9 bin=4 orient=1 copies=1\n"
            "page 2 paper=9 bin=7 orient=2 copies=1\n"
            "enddoc\n");
  ASSERT_EQ(run({"pdftoppm", "-r", "72", "-png", "-f", "2", "-l", "2", "-singlefile", out_ + "/bins.pdf",
                 out_ + "/p2"}),
            0);
  // Column 841 lies beyond the width of an upright A4 page at 72 dpi, where pngPixel would give
  // -1.
  EXPECT_EQ(pngPixel(out_ + "/p2.png", 841, 595), 0xFFFFFF) << "the second page is landscape";
}

TEST_F(PrintJobTest, APngJobWritesOneFileAPageWithItsCopies) {
  // One case: the copies asked for and the colours of the files that should come out, in order of
  // their numbers.
  struct ROW_T {
    const char* what;
    int copies;
    int16_t collate;
    std::vector<COLORREF> pages;   // of the output, in order
  };
  // Two pages, red and blue, make the order visible: copies apart give red, red, blue, blue, and
  // collated ones red, blue, red, blue.
  const ROW_T rows[] = {
      {"one copy", 1, DMCOLLATE_FALSE, {RGB(255, 0, 0), RGB(0, 0, 255)}},
      {"two copies apart", 2, DMCOLLATE_FALSE, {RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 255)}},
      {"two copies collated", 2, DMCOLLATE_TRUE, {RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 0, 0), RGB(0, 0, 255)}},
  };
  int n = 0;
  for (const ROW_T& r : rows) {
    SCOPED_TRACE(r.what);
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_COPIES | DM_COLLATE;
    dm.dmCopies = int16_t(r.copies);
    dm.dmCollate = r.collate;
    HDC d = printer("Pages", &dm);
    ASSERT_NE(d, 0u);
    // A stem for each case keeps the files apart, so the last check of one case cannot find pages
    // of another. The job is given job1.png and writes job1-1.png, job1-2.png and so on.
    std::string stem = out_ + "/job" + std::to_string(++n);
    ASSERT_GT(start(d, stem + ".png"), 0);
    // The brush and pen are chosen before each page begins: the page keeps them.
    SelectObject(d, GetStockObject(NULL_PEN));
    for (COLORREF c : {RGB(255, 0, 0), RGB(0, 0, 255)}) {
      HBRUSH b = CreateSolidBrush(c);
      HGDIOBJ old = SelectObject(d, b);
      ASSERT_GT(StartPage(d), 0);
      EXPECT_TRUE(Rectangle(d, 10, 10, 61, 61));
      ASSERT_GT(EndPage(d), 0);
      // The brush has to leave the DC before it is deleted, and the next colour then starts from
      // the same state.
      SelectObject(d, old);
      DeleteObject(b);
    }
    ASSERT_GT(EndDoc(d), 0);
    for (size_t i = 0; i < r.pages.size(); i++) {
      std::string page = stem + "-" + std::to_string(i + 1) + ".png";
      COLORREF c = r.pages[i];
      // pngPixel gives red in the highest byte and a COLORREF holds it in the lowest, so the value
      // is put together again: RGB(255, 0, 0) is 0x0000FF as a COLORREF and 0xFF0000 here.
      EXPECT_EQ(pngPixel(page, 30, 30), long(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c)) << page;
      EXPECT_EQ(pngPixel(page, 5, 5), 0xFFFFFF);
      EXPECT_EQ(pngPixel(page, 10, 10), pngPixel(page, 30, 30)) << "no pen drawn";
      EXPECT_EQ(pngPixel(page, 104, 148), 0xFFFFFF) << "A4 at 50 dpi";
    }
    // The number after the last expected page must be free, which catches a copy too many.
    EXPECT_FALSE(exists(stem + "-" + std::to_string(r.pages.size() + 1) + ".png"));
  }
}

TEST_F(PrintJobTest, APngJobThatCannotWriteAPageLeavesNone) {
  HDC d = printer("Pages");
  ASSERT_NE(d, 0u);
  std::string stem = out_ + "/part";
  // A directory blocks the name even for root, whom file permissions would not stop.
  mkdir((stem + "-2.png").c_str(), 0755);   // the second page's name is taken by a directory
  ASSERT_GT(start(d, stem + ".png"), 0);
  for (int page = 0; page < 3; page++) {
    ASSERT_GT(StartPage(d), 0);
    EXPECT_TRUE(Rectangle(d, 10, 10, 61, 61));
    // Ending the pages succeeds, the blocked one included; the failure is reported by EndDoc.
    ASSERT_GT(EndPage(d), 0);
  }
  EXPECT_EQ(EndDoc(d), SP_OUTOFDISK);
  // What remains is the directory made above. Pages one and three could have been written, yet
  // they are gone too.
  EXPECT_EQ(files(out_), std::vector<std::string>{"part-2.png"}) << "no page of the failed job is left";
  EXPECT_NE(log().find("abortdoc\n"), std::string::npos);
}

TEST_F(PrintJobTest, EscapesAnswerTheQueryAndPassDataToTheLog) {
  HDC d = printer("Office PDF");
  // The query takes the number of the escape through a pointer, hence a variable and not a
  // constant.
  int q = PASSTHROUGH;
  EXPECT_EQ(Escape(d, QUERYESCSUPPORT, sizeof q, reinterpret_cast<LPCSTR>(&q), nullptr), 1);
  q = QUERYESCSUPPORT;
  EXPECT_EQ(Escape(d, QUERYESCSUPPORT, sizeof q, reinterpret_cast<LPCSTR>(&q), nullptr), 1);
  q = 4107;   // an escape of another kind
  EXPECT_EQ(Escape(d, QUERYESCSUPPORT, sizeof q, reinterpret_cast<LPCSTR>(&q), nullptr), 0);
  // The data starts with its length as a 16-bit number, low byte first: 3, and then the three
  // bytes 1b 45 ff. That makes five bytes in all.
  const char data[] = "\x03\x00\x1b\x45\xff";
  EXPECT_EQ(Escape(d, PASSTHROUGH, 5, data, nullptr), SP_ERROR) << "outside a job";
  ASSERT_GT(start(d, out_ + "/esc.pdf"), 0);
  // The answer counts the bytes passed on without the two of the length, so 3 and not 5.
  EXPECT_EQ(Escape(d, PASSTHROUGH, 5, data, nullptr), 3);
  // Of four bytes two are the length, which promises three more while two are left.
  EXPECT_EQ(Escape(d, PASSTHROUGH, 4, data, nullptr), SP_ERROR) << "a count beyond the data";
  ASSERT_GT(AbortDoc(d), 0);
  EXPECT_NE(log().find("escape 19 1b45ff\n"), std::string::npos) << log();
}

TEST_F(PrintJobTest, TheJobCallsAreExportsOfGdi32) {
  GetStockObject(WHITE_BRUSH);   // the first drawing call registers the exports
  HMODULE gdi = GetModuleHandleA("GDI32.DLL");
  ASSERT_NE(gdi, 0u);
  // The addresses are compared, not just looked up, so a program that finds a call by name gets
  // the very function that linked code uses.
  const std::pair<const char*, void*> calls[] = {
      {"StartDocA", reinterpret_cast<void*>(&StartDocA)}, {"EndPage", reinterpret_cast<void*>(&EndPage)},
      {"AbortDoc", reinterpret_cast<void*>(&AbortDoc)},   {"ResetDCA", reinterpret_cast<void*>(&ResetDCA)},
      {"Escape", reinterpret_cast<void*>(&Escape)},
  };
  for (auto [name, address] : calls) EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(gdi, name)), address) << name;
}

TEST_F(PrintJobTest, AJobLeftOpenWhenTheProcessEndsLeavesNoFile) {
  std::string pdf = out_ + "/left.pdf";
  // The job runs in a forked process so that it can really end with the job open. Failed
  // expectations there would not reach this process, so the result comes back as the exit status.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HDC d = CreateDCA(nullptr, "Office PDF", nullptr, nullptr);
    DOCINFOA di{sizeof(DOCINFOA), "Left", pdf.c_str(), nullptr, 0};
    // The single entry in the directory proves that the job had a file on disk before the end;
    // without it an empty directory afterwards would mean nothing.
    int ok = d && StartDocA(d, &di) > 0 && StartPage(d) > 0 && EndPage(d) > 0 && files(out_).size() == 1;
    // std::exit runs the exit handlers, while _exit would skip them and with them any tidying up
    // done there.
    std::exit(ok ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the job had its file while it ran";
  EXPECT_EQ(files(out_), std::vector<std::string>{});
}

TEST_F(PrintJobTest, AChildProcessThatEndsLeavesItsParentsJob) {
  HDC d = printer("Office PDF");
  std::string pdf = out_ + "/kept.pdf";
  ASSERT_GT(start(d, pdf), 0);
  ASSERT_GT(StartPage(d), 0);
  text(d, 10, 10, "kept");
  ASSERT_GT(EndPage(d), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) std::exit(0);   // runs the exit handlers of the copied process
  int status = 0;
  // Waiting first makes sure that the exit handlers of the copy have run before EndDoc, so damage
  // done by them would show.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_GT(EndDoc(d), 0) << "the output being written is still there";
  EXPECT_EQ(files(out_), std::vector<std::string>{"kept.pdf"});
}

TEST_F(PrintJobTest, InformationDcsAndUnlistedPrintersStartNoJob) {
  // Made without printer(), so the test deletes this DC itself further down.
  HDC ic = CreateICA(nullptr, "Office PDF", nullptr, nullptr);
  ASSERT_NE(ic, 0u);
  EXPECT_EQ(start(ic, out_ + "/ic.pdf"), SP_ERROR);
  EXPECT_EQ(StartPage(ic), SP_ERROR);
  int q = PASSTHROUGH;
  EXPECT_EQ(Escape(ic, QUERYESCSUPPORT, sizeof q, reinterpret_cast<LPCSTR>(&q), nullptr), 1) << "asked of an IC";
  HDC screen = GetDC(0);
  // A screen DC answers with an error and not with 0, which would mean a printer that lacks the
  // escape.
  EXPECT_EQ(Escape(screen, QUERYESCSUPPORT, sizeof q, reinterpret_cast<LPCSTR>(&q), nullptr), SP_ERROR);
  ReleaseDC(0, screen);
  DeleteDC(ic);
  // Cleared so that the code read below must come from this CreateDCA.
  SetLastError(0);
  EXPECT_EQ(CreateDCA(nullptr, "Nowhere", nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
  DEVMODEA shortMode{};
  // This mode says it is 120 bytes long, where the other tests give the size of the structure. It
  // is refused although it asks for no setting.
  shortMode.dmSize = 120;
  EXPECT_EQ(CreateDCA(nullptr, "Office PDF", nullptr, &shortMode), 0u);
  HDC d = printer("Office PDF");
  EXPECT_FALSE(Rectangle(d, 0, 0, 10, 10)) << "nothing draws outside a page";
  ASSERT_GT(start(d, out_ + "/x.pdf"), 0);
  EXPECT_EQ(start(d, out_ + "/y.pdf"), SP_ERROR) << "one job at a time";
  AbortDoc(d);
  // Shows both that the abort removed x.pdf and that the refused second start left no y.pdf.
  EXPECT_EQ(files(out_), std::vector<std::string>{});
}

TEST_F(PrintJobTest, PrintDialogsAnswerFromTheQueue) {
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDC | PD_NOSELECTION;
  pd.nFromPage = 1;
  pd.nToPage = 9;
  pd.nMinPage = 1;
  pd.nMaxPage = 9;
  pd.nCopies = 1;
  EXPECT_FALSE(PrintDlgA(&pd)) << "an empty queue cancels";
  // Code 0 is how a caller tells a cancelled dialog from a failed one, as PrintDlgA returns false
  // for both.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(pd.hDC, 0u);

  PRINT_DIALOG_ANSWER_T ok;
  ok.from = 2;
  ok.to = 5;
  ok.copies = 3;
  ok.collate = true;
  platPrintDialogQueueAnswer(ok);
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_EQ(pd.nFromPage, 2);
  EXPECT_EQ(pd.nToPage, 5);
  // Without PD_USEDEVMODECOPIES the count comes back in nCopies and the mode keeps 1. If both held
  // 3, the copies would be made twice over.
  EXPECT_EQ(pd.nCopies, 3);
  EXPECT_TRUE(pd.Flags & PD_PAGENUMS);
  EXPECT_TRUE(pd.Flags & PD_COLLATE);
  ASSERT_NE(pd.hDC, 0u);
  // The DC belongs to the caller of the dialog, so it is handed to the fixture for deletion.
  printers_.push_back(pd.hDC);
  // The short side of A4, 210 mm at 300 dpi, is 2480 pixels.
  EXPECT_EQ(GetDeviceCaps(pd.hDC, PHYSICALWIDTH), 2480);
  ASSERT_NE(pd.hDevMode, 0u);
  auto* dm = static_cast<DEVMODEA*>(GlobalLock(pd.hDevMode));
  EXPECT_STREQ(reinterpret_cast<char*>(dm->dmDeviceName), "Office PDF");
  EXPECT_EQ(dm->dmCopies, 1) << "the program makes the copies";
  EXPECT_EQ(dm->dmCollate, DMCOLLATE_FALSE);
  GlobalUnlock(pd.hDevMode);
  auto* dn = static_cast<char*>(GlobalLock(pd.hDevNames));
  DEVNAMES names;
  // The names follow the header in the same block, and the header's offsets count from the start
  // of that block.
  std::memcpy(&names, dn, sizeof names);
  EXPECT_STREQ(dn + names.wDriverOffset, "vxpdf");
  EXPECT_STREQ(dn + names.wDeviceOffset, "Office PDF");
  EXPECT_STREQ(dn + names.wOutputOffset, "FILE:");
  EXPECT_EQ(names.wDefault, 1);
  GlobalUnlock(pd.hDevNames);

  // The printer makes them: the mode holds them, nCopies is 1.
  platPrintDialogQueueAnswer(ok);
  // The flags are replaced, not added to, so no new DC is asked for. The page range and both
  // memory handles of the first dialog go in again.
  pd.Flags = PD_USEDEVMODECOPIES;
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_EQ(pd.nCopies, 1);
  EXPECT_FALSE(pd.Flags & PD_COLLATE);
  // Locked anew, since the pointer from before the unlock must not be used any more and the dialog
  // may have changed the handle.
  dm = static_cast<DEVMODEA*>(GlobalLock(pd.hDevMode));
  EXPECT_EQ(dm->dmCopies, 3);
  EXPECT_EQ(dm->dmCollate, DMCOLLATE_TRUE);
  GlobalUnlock(pd.hDevMode);

  PRINT_DIALOG_ANSWER_T other;
  other.printer = "Pages";
  platPrintDialogQueueAnswer(other);
  pd.Flags = PD_PRINTSETUP | PD_RETURNIC;
  ASSERT_TRUE(PrintDlgA(&pd));
  printers_.push_back(pd.hDC);
  // The 50 comes from the printer's section in win.ini and shows that the answer switched from
  // Office PDF to Pages.
  EXPECT_EQ(GetDeviceCaps(pd.hDC, LOGPIXELSX), 50);
  EXPECT_EQ(start(pd.hDC, out_ + "/ic.pdf"), SP_ERROR) << "an information DC";

  PRINT_DIALOG_ANSWER_T cancel;
  cancel.ok = false;
  // The page setup dialog takes its answers from the same queue as the print dialog.
  platPrintDialogQueueAnswer(cancel);
  PAGESETUPDLGA ps{};
  ps.lStructSize = sizeof ps;
  EXPECT_FALSE(PageSetupDlgA(&ps));
  platPrintDialogQueueAnswer(PRINT_DIALOG_ANSWER_T{});
  ASSERT_TRUE(PageSetupDlgA(&ps));
  // The size is in hundredths of a millimetre: 21000 by 29700 is A4.
  EXPECT_EQ(ps.ptPaperSize.x, 21000);
  EXPECT_EQ(ps.ptPaperSize.y, 29700);
  EXPECT_EQ(ps.rtMinMargin.left, 420);
  // The memory blocks that the dialogs returned belong to the caller and are freed here.
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);
  GlobalFree(ps.hDevMode);
  GlobalFree(ps.hDevNames);

  const auto& l = platMessageLog();
  // Six dialogs have run, and the cancelled ones are logged as well.
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0].caption, "Print");
  EXPECT_EQ(l[1].caption, "Print");
  // The log holds what the program passed in, not the answer: 1 to 9 here, although the answer was
  // 2 to 5. 0x104 is PD_RETURNDC with PD_NOSELECTION.
  EXPECT_EQ(l[1].text, "flags=0x104 from=1 to=9 copies=1");
  // The values are those the first answer left in the structure, as it was used again unchanged
  // but for the flags.
  EXPECT_EQ(l[2].text, "flags=0x40000 from=2 to=5 copies=3");
  EXPECT_EQ(l[3].caption, "Print Setup");
  EXPECT_EQ(l[4].caption, "Page Setup");
  // The copy still carries handles freed above, so the wrong size has to be refused before they
  // are looked at.
  PRINTDLGA wrong = pd;
  wrong.lStructSize = 10;
  EXPECT_FALSE(PrintDlgA(&wrong));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}
}  // namespace
