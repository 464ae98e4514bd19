// Picture items: the placeholder on the stored page, and the picture in its
// place when the page is played for printing or showing. The pages are
// pictured on a printer of 50 dpi (A4, 8 pixels unprintable at each edge):
// the picture box of 1 inch at the first column's left and the text top
// spans 42 to 92 in x and y.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/gdi/winprint.h"
#include "platform/process/winprocess.h"

#include "print/common/qlpicture.h"
#include "print/quillet/tests/qlfixture.h"

// Checks picture items in two stages: the stored page carries a placeholder, and playing the page
// with its pictures puts the real one in its box. The class sets up the 50 dpi printer and the
// sample pictures, and its page helper stores one page that the tests read, play whole or at half
// size, or hand to another process. Pixels of the printed sheet are page positions plus the 8
// unprintable ones.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// Replaces the document of the base class: the old one goes first, then win.ini names the coarser
// printer, and only then is a new document made that can take its measures from it.
class QlPicturePageTest : public QlLayoutTest {
 protected:
  void SetUp() override {
    QlLayoutTest::SetUp();
    doc_.reset();
    std::ofstream(dir_ + "/win.ini", std::ios::binary) << "[windows]\r\nDevice=Office,vxpng,FILE:\r\n"
                                                           "[devices]\r\nOffice=vxpng,FILE:\r\n"
                                                           "[printer Office]\r\nDpi=50\r\n";
    doc_ = std::make_unique<TQLDocument>();
    // Two by two pixels, red at the top left and white at the bottom right, so that each fills a
    // quarter of the box.
    ASSERT_TRUE(qlWriteJpeg(dir_ + "/four.jpg", 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
    ASSERT_TRUE(qlWriteRle8Bitmap(dir_ + "/runs.bmp"));
    ASSERT_TRUE(qlWriteWmf(dir_ + "/shape.wmf"));
  }
  // A page holding the picture, then a filled black square below it.
  void page(const std::string& file) {
    begin();
    ASSERT_TRUE(doc_->AddPicture(file, 0, 0, 254, 254, false));
    ASSERT_TRUE(doc_->AddText("", true, 0, -1, 0));
    // Two inches down, from y 142 to 167, and 25 pixels wide: clear of the box, which ends at 92.
    // The tests look for its black to see that the page goes on after the picture.
    ASSERT_TRUE(doc_->AddRectangle(0, 508, 127, 127, 0, 0, true, 0, false, false));
    ASSERT_TRUE(doc_->AddText("after", true, 0, -1, 0));
    ASSERT_TRUE(doc_->EndDocument());
  }
};

TEST_F(QlPicturePageTest, APictureItemLeavesARedBoxWithItsNameOnThePage) {
  std::string name = dir_ + "/four.jpg";
  page(name);
  EXPECT_TRUE(doc_->ReportData()->HasPictures(1));
  std::vector<QL_DRAWN_SHAPE_T> s = shapes(1);
  // The placeholder box and the black square; the picture itself is not on the stored page.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].type, DWORD(EMR_ROUNDRECT));
  EXPECT_EQ(s[0].box.left, 42);
  EXPECT_EQ(s[0].box.top, 42);
  EXPECT_EQ(s[0].box.right, 92);
  EXPECT_EQ(s[0].box.bottom, 92);
  std::vector<QL_DRAWN_TEXT_T> t = texts(1);
  ASSERT_GE(t.size(), 1u);
  EXPECT_EQ(t[0].text, name);
  EXPECT_EQ(t[0].x, 42);
  EXPECT_EQ(t[0].y, 92) << "on the box's bottom edge";
  std::string png = pagePng(1, false, "placeholder");
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(qlPngPixel(png, 8 + 42, 8 + 60), 0xFF0000) << "the box's left edge is red";
  EXPECT_EQ(goldenDiffer(png, "picture-placeholder.png"), 0);
}

TEST_F(QlPicturePageTest, ThePlayedPageShowsThePictureInTheBox) {
  struct { const char* file; const char* golden; long topLeft, bottomRight; } rows[] = {
      {"four.jpg", "picture-jpeg.png", 0xFF0000, 0xFFFFFF},
      {"runs.bmp", "picture-rle8.png", 0xFF0000, 0x0000FF},
      {"shape.wmf", "picture-wmf.png", 0x00FF00, 0x00FF00},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.file);
    page(dir_ + "/" + r.file);
    std::string png = pagePng(1, true, r.file);
    ASSERT_FALSE(png.empty());
    // Allows a difference of 8 in each of the three colour bytes, because JPEG does not keep
    // colours exactly.
    auto near = [](long a, long b) {
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(((a >> shift) & 255) - ((b >> shift) & 255)) > 8) return false;
      return true;
    };
    // 10 pixels right of the box's corner and 20 below it, inside the first quarter; the second
    // probe, 38 in both ways, lies in the last.
    EXPECT_TRUE(near(qlPngPixel(png, 8 + 52, 8 + 62), r.topLeft)) << std::hex << qlPngPixel(png, 8 + 52, 8 + 62);
    EXPECT_TRUE(near(qlPngPixel(png, 8 + 80, 8 + 80), r.bottomRight)) << std::hex << qlPngPixel(png, 8 + 80, 8 + 80);
    EXPECT_EQ(qlPngPixel(png, 8 + 50, 8 + 42 + 100 + 10), 0) << "the rest of the page is drawn";
    EXPECT_EQ(goldenDiffer(png, r.golden), 0);
    EXPECT_TRUE(messages().empty());
  }
}

TEST_F(QlPicturePageTest, APagePlayedSmallerShowsThePictureInItsSmallerBox) {
  // As the preview shows a page: played into half the area.
  page(dir_ + "/four.jpg");
  HENHMETAFILE emf = 0;
  ASSERT_TRUE(doc_->ReportData()->ReadPage(&emf, 1));
  std::string out = dir_ + "/half.png";
  HDC dc = CreateDCA(nullptr, "Office", nullptr, nullptr);
  ASSERT_TRUE(dc);
  RECT area{0, 0, GetDeviceCaps(dc, HORZRES) / 2, GetDeviceCaps(dc, VERTRES) / 2};
  DOCINFOA info{sizeof(DOCINFOA), "page", out.c_str(), nullptr, 0};
  bool ok = StartDocA(dc, &info) > 0 && StartPage(dc) > 0 && qlPlayPageRecords(dc, emf, &area) && EndPage(dc) > 0 &&
            EndDoc(dc) > 0;
  // Released before the result is checked, since a failed ASSERT_TRUE returns at once.
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
  ASSERT_TRUE(ok);
  std::string png = dir_ + "/half-1.png";
  // The box spans 21 to 46: red at its top left, white at its bottom right.
  long topLeft = qlPngPixel(png, 8 + 24, 8 + 24), bottomRight = qlPngPixel(png, 8 + 43, 8 + 43);
  EXPECT_TRUE(topLeft >= 0xF00000 && (topLeft & 0xFFFF) < 0x1010) << std::hex << topLeft;
  EXPECT_TRUE(bottomRight >= 0xF0F0F0 && (bottomRight & 0xF0F0F0) == 0xF0F0F0) << std::hex << bottomRight;
  // At full size the box would run from 42 to 92 and cover this point, so white here shows that
  // the picture shrank with the page.
  EXPECT_EQ(qlPngPixel(png, 8 + 60, 8 + 60), 0xFFFFFF) << "nothing outside the box: " << std::hex
                                                        << qlPngPixel(png, 8 + 60, 8 + 60);
}

TEST_F(QlPicturePageTest, AnotherProcessReadingTheStoreShowsThePictureInTheBox) {
  // The reader opens this process's store as the preview does and prints
  // the page with its pictures, because its entry says it has some.
  page(dir_ + "/four.jpg");
  const char* build = std::getenv("VX_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  std::string reader = std::string(build) + "/bin/qlstoreread", out = dir_ + "/reader.png";
  std::vector<std::string> args{reader, std::to_string(GetCurrentProcessId()), "1", "1", out};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  // The reader works on the store of doc_, which therefore has to live until it ends; waiting here
  // keeps the teardown back.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The same image as for the page played in this process, so both ways must draw alike.
  EXPECT_EQ(goldenDiffer(dir_ + "/reader-1.png", "picture-jpeg.png"), 0);
}

TEST_F(QlPicturePageTest, ACorruptPictureGivesItsMessageAndThePageGoesOn) {
  std::string jpeg;
  {
    std::ifstream in(dir_ + "/four.jpg", std::ios::binary);
    jpeg.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A JPEG cut to its first third cannot be shown and gives the message; a file that is not there,
  // or is no picture, is passed over silently. In all three cases the box stays white.
  struct { const char* file; std::string bytes; bool message; } rows[] = {
      {"bad.jpg", jpeg.substr(0, jpeg.size() / 3), true},
      {"missing.jpg", "", false},
      {"notes.txt", "text", false},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.file);
    // The messages are compared as a whole list, so those of the row before must be gone.
    platMessageLogClear();
    // No bytes means that the file is not written, which is how missing.jpg comes to be missing.
    if (r.bytes.size()) {
      ASSERT_TRUE(qlWriteFile(dir_ + "/" + r.file, r.bytes));
    }
    page(dir_ + "/" + r.file);
    std::string png = pagePng(1, true, r.file);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(qlPngPixel(png, 8 + 60, 8 + 60), 0xFFFFFF) << "nothing in the box";
    EXPECT_EQ(qlPngPixel(png, 8 + 42, 8 + 60), 0xFFFFFF) << "the placeholder is not played";
    EXPECT_EQ(qlPngPixel(png, 8 + 50, 8 + 42 + 100 + 10), 0) << "the rest of the page is drawn";
    std::vector<std::string> expected;
    if (r.message) expected.push_back(QL_INVALID_GRAPHIC_TEXT);
    EXPECT_EQ(messages(), expected);
  }
}
}  // namespace
