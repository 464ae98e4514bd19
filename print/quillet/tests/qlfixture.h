// The report document on a file printer of 300 dpi (A4, 50 pixels
// unprintable at each edge, margins one inch: the first column runs from
// x 250 to 2130 and the text from y 250 to 3158), what its stored pages
// hold, and the fixture files of the picture tests.
// VX_UPDATE_GOLDEN=1 writes the golden pages anew (look at them before committing).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/msgsink/msgsink.h"
#include "print/common/tests/qlpicturefiles.h"
#include "print/quillet/qldocument.h"

// One text drawn on a page: its reference point (baseline) and clip box.
struct QL_DRAWN_TEXT_T {
  std::string text;
  int x = 0, y = 0;
  RECT clip{};
};
// One figure drawn on a page.
struct QL_DRAWN_SHAPE_T {
  DWORD type = 0;   // EMR_RECTANGLE, EMR_ELLIPSE, EMR_ROUNDRECT, EMR_LINETO
  RECT box{};       // for a line: the start in left, top and the end in right, bottom
};

class QlLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A document with one page begun (one column unless told).
  void begin(int columns = 1);
  std::vector<QL_DRAWN_TEXT_T> texts(int page);
  std::vector<QL_DRAWN_SHAPE_T> shapes(int page);
  // The words of every text of the page in the order drawn.
  std::string words(int page);
  std::vector<std::string> messages();
  // The stored page printed as PNG (with its pictures drawn when asked);
  // the file's path, empty on failure.
  std::string pagePng(int page, bool pictures, const std::string& name);
  // Differing pixels against the golden PNG (-1 when either cannot be read
  // or the sizes differ); with VX_UPDATE_GOLDEN the golden file is written first.
  long goldenDiffer(const std::string& png, const char* golden);

  std::string dir_;
  std::unique_ptr<TQLDocument> doc_;
};

// The character width and line height of the 12-point fixed face on the
// 300-dpi printer (measured by the fixture).
int qlCharWidth(TQLDocument& doc);
int qlLineHeight(TQLDocument& doc);

// The pixel (0xRRGGBB) of a PNG file, -1 outside or unreadable.
long qlPngPixel(const std::string& png, int x, int y);
