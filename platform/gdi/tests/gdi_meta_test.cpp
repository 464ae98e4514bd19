// Metafiles: a page recorded, its bytes, loading them back, the enumeration,
// playback one to one and scaled, damaged streams; the window and viewport
// mapping, wide and turned text, and the extents with their fit count.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdipriv.h"
#include "platform/gdi/tests/gdifixture.h"
#include "platform/module/winmodule.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
std::string golden(const char* name) { return std::string(VX_GDI_GOLDEN_DIR) + "/" + name; }

// The tests lean on these two numbers: a metafile recorded with no frame covers the whole
// reference device, so playing it into {0, 0, W, H} is one to one and into {0, 0, W / 2, H / 2}
// exactly half size. The header test checks them against szlDevice.
const int W = 1024, H = 768;   // the virtual screen, the reference device of the metafiles

// The escapement is in tenths of a degree (2700 is 270 degrees) and is given as the orientation
// too, so the glyphs turn with their baseline. A negative height asks for the character height, a
// positive one for the cell height. The caller deletes the font, after selecting another into
// every DC that holds it.
HFONT font(int height, int escapement = 0) {
  return CreateFontA(height, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
}

// 12 points at the DC's resolution.
int MulDiv12(HDC dc) { return (12 * GetDeviceCaps(dc, LOGPIXELSY) + 36) / 72; }

// The page of the tests: a rectangle, an ellipse, a rounded rectangle, a
// line, a pie, a polygon, "Hello" in a 12-point font and a 10 x 10 bitmap.
void drawPage(HDC dc, HDC bitmapDc) {
  // The pen, the brush and the font below are the only objects created here. With the metafile's
  // own slot they make the four handles the header test expects, so a further object here changes
  // that count.
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 160));
  HBRUSH brush = CreateSolidBrush(RGB(255, 200, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
  Rectangle(dc, 40, 30, 240, 130);
  // Stock objects are recorded by a marked number and not by a created handle, so selecting them
  // adds nothing to the handle count.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  Ellipse(dc, 300, 40, 420, 120);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  RoundRect(dc, 460, 40, 600, 140, 20, 20);
  MoveToEx(dc, 40, 200, nullptr);
  LineTo(dc, 600, 260);
  SelectObject(dc, brush);
  // The box is centred on (700, 100) and the two radial points lie to its right and above it.
  // Drawn counterclockwise from the first to the second, this is the upper right quarter. Its
  // right side at 760 is the page's rightmost, which the header's bounds give as 759.
  Pie(dc, 640, 40, 760, 160, 760, 100, 700, 40);
  // The points at y 420 are the lowest of the page and set the bottom of the header's bounds.
  POINT tri[3] = {{100, 300}, {200, 420}, {40, 420}};
  Polygon(dc, tri, 3);
  // With 96 dots to the inch, MulDiv12 gives (12 * 96 + 36) / 72 = 16, so the height asked for is
  // -16.
  HFONT f = font(-MulDiv12(dc));
  HGDIOBJ oldFont = SelectObject(dc, f);
  SetTextColor(dc, RGB(200, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 300, 300, "Hello", 5);
  BitBlt(dc, 500, 320, 10, 10, bitmapDc, 0, 0, SRCCOPY);
  // The DC must let go of the font, pen and brush before they are deleted, since an object still
  // selected into a DC must not be.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(f);
  DeleteObject(pen);
  DeleteObject(brush);
}
}  // namespace

// The fixture of all the metafile tests: it records the common page, reads a metafile back as
// bytes or as single records, and holds a small source picture for the blits.
class GdiMetaTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    bits_ = memDc(10, 10, RGB(255, 255, 255));
    // Neighbouring pixels differ in colour, so a blit that lands or reads one pixel off shows up
    // in the comparisons. Pixel (5, 5), for one, is RGB(125, 125, 0).
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 10; x++) SetPixel(bits_, x, y, RGB(x * 25, y * 25, (x + y) % 2 ? 255 : 0));
  }
  // Without a frame the metafile covers the whole reference device. The description is two
  // strings, each ended by a zero, and the literal's own last zero ends the list. Closing uses up
  // the recording DC, so only the returned metafile is left for the caller to delete.
  HENHMETAFILE recordPage(const RECT* frame = nullptr) {
    HDC m = CreateEnhMetaFileA(0, nullptr, frame, "Tests\0Page\0");
    EXPECT_NE(m, 0u);
    drawPage(m, bits_);
    return CloseEnhMetaFile(m);
  }
  // The call is made twice: with no buffer it answers the size needed, then it must copy exactly
  // that many bytes.
  std::vector<BYTE> bytesOf(HENHMETAFILE e) {
    std::vector<BYTE> b(GetEnhMetaFileBits(e, 0, nullptr));
    EXPECT_EQ(GetEnhMetaFileBits(e, UINT(b.size()), b.data()), b.size());
    return b;
  }
  // The records of a metafile, copied.
  std::vector<std::vector<BYTE>> records(HENHMETAFILE e) {
    std::vector<std::vector<BYTE>> out;
    // The lambda captures nothing, as it has to become a plain function pointer, so the vector
    // travels through the LPARAM. Each record's nSize bytes are copied so that they can be used
    // after the enumeration. Answering 1 goes on to the next record, while 0 would end the
    // enumeration and make it fail.
    auto proc = [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
      const BYTE* b = reinterpret_cast<const BYTE*>(r);
      reinterpret_cast<std::vector<std::vector<BYTE>>*>(p)->emplace_back(b, b + r->nSize);
      return 1;
    };
    EXPECT_TRUE(EnumEnhMetaFile(0, e, proc, &out, nullptr));
    return out;
  }
  HDC bits_ = 0;
};

// Draws the same page twice, once directly and once by way of a recording, on equal white targets.
// Whatever recording or playback changes then shows as a differing pixel.
TEST_F(GdiMetaTest, APagePlayedOneToOneEqualsTheCallsDrawnStraight) {
  HDC straight = memDc(W, H, RGB(255, 255, 255)), played = memDc(W, H, RGB(255, 255, 255));
  drawPage(straight, bits_);
  HENHMETAFILE e = recordPage();
  ASSERT_NE(e, 0u);
  RECT all{0, 0, W, H};
  ASSERT_TRUE(PlayEnhMetaFile(played, e, &all));
  long differ = 0, inked = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      COLORREF a = GetPixel(straight, x, y);
      differ += a != GetPixel(played, x, y);
      inked += a != RGB(255, 255, 255);
    }
  EXPECT_EQ(differ, 0);
  // Two blank pages would be equal as well, so the page must also have drawn. The first
  // rectangle's box alone is 200 x 100 = 20000 pixels, so about that shape and something more is
  // asked for.
  EXPECT_GT(inked, 20000) << "the page draws something";
  // The bitmap was drawn at (500, 320), so its pixel (5, 5) lands at (505, 325).
  EXPECT_EQ(GetPixel(played, 505, 325), GetPixel(bits_, 5, 5));
  DeleteEnhMetaFile(e);
}

TEST_F(GdiMetaTest, APagePlayedIntoHalfTheRectangleMatchesItsGolden) {
  // A window is used and not a memory DC because the snapshot and the comparison below both take a
  // window. It is filled white first, so that the picture rests only on the playback.
  HWND w = make(WS_POPUP | WS_VISIBLE, 0, 0, 0, W / 2, H / 2);
  HDC dc = GetDC(w);
  RECT r{0, 0, W / 2, H / 2};
  FillRect(dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
  HENHMETAFILE e = recordPage();
  ASSERT_TRUE(PlayEnhMetaFile(dc, e, &r));
  ReleaseDC(w, dc);
  const std::string path = golden("metafile-half.png");
  // With VX_UPDATE_GOLDEN set, the picture just drawn replaces the golden file first, and the
  // comparison below then reads the new file.
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(w, path.c_str()));
  }
  // Starts at -1, which no pixel count can be, so that a comparison that ends without counting can
  // be told from one that found differences.
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(w, path.c_str(), &differing)) << differing << " pixels differ from " << path;
  DeleteEnhMetaFile(e);
}

TEST_F(GdiMetaTest, TheBytesCarryTheHeaderTheCountsAndTheEndRecordAndReloadEqual) {
  HENHMETAFILE e = recordPage();
  std::vector<BYTE> b = bytesOf(e);
  // The least a metafile can be: a header of 108 bytes and an end record of 20.
  ASSERT_GE(b.size(), 128u);
  // Reads four bytes at a byte offset by copying, so the offset needs no alignment. In the header,
  // offset 40 is the signature, 44 the version, 48 the byte count and 52 the record count.
  auto u32 = [&](size_t off) {
    DWORD v;
    std::memcpy(&v, &b[off], 4);
    return v;
  };
  EXPECT_EQ(u32(0), EMR_HEADER);
  EXPECT_EQ(u32(40), ENHMETA_SIGNATURE);
  EXPECT_EQ(u32(44), 0x10000u);
  EXPECT_EQ(u32(48), b.size());
  size_t off = 0, count = 0;
  DWORD last = 0;
  // A record begins with its type and its size in bytes, so adding the sizes leads from one to the
  // next. The walk must end exactly at the end of the bytes, on the end record, after as many
  // steps as the header counts.
  while (off < b.size()) {
    ASSERT_EQ(u32(off + 4) % 4, 0u);
    last = u32(off);
    off += u32(off + 4);
    count++;
  }
  EXPECT_EQ(off, b.size());
  EXPECT_EQ(u32(52), count);
  EXPECT_EQ(last, EMR_EOF);

  ENHMETAHEADER h{};
  ASSERT_EQ(GetEnhMetaFileHeader(e, sizeof h, &h), sizeof h);
  EXPECT_EQ(h.szlDevice.cx, W);
  EXPECT_EQ(h.szlDevice.cy, H);
  EXPECT_EQ(h.nHandles, 4) << "the metafile, a pen, a brush and a font";
  // A frame is in hundredths of a millimetre, hence the factor of 100.
  EXPECT_EQ(h.rclFrame.right, h.szlMillimeters.cx * 100) << "no frame given: the whole reference device";
  // The bounds include their last pixel and leave out the pen's width: the left and top are those
  // of the first rectangle, though its pen is 3 wide.
  EXPECT_EQ(h.rclBounds.left, 40);
  EXPECT_EQ(h.rclBounds.top, 30);
  EXPECT_EQ(h.rclBounds.right, 759);
  EXPECT_EQ(h.rclBounds.bottom, 420);
  // The length is given in characters and the offset in bytes from the start of the header. The
  // count takes in the zeros: 5 + 1 + 4 + 1 + 1 = 12, which is why both strings here are built
  // with a length and not read up to a zero.
  std::u16string desc(reinterpret_cast<const char16_t*>(&b[h.offDescription]), h.nDescription);
  EXPECT_EQ(desc, std::u16string(u"Tests\0Page\0\0", 12));

  HENHMETAFILE back = SetEnhMetaFileBits(UINT(b.size()), b.data());
  ASSERT_NE(back, 0u);
  EXPECT_EQ(bytesOf(back), b);
  HENHMETAFILE copy = CopyEnhMetaFileA(back, nullptr);
  EXPECT_EQ(bytesOf(copy), b);
  EXPECT_EQ(GetObjectType(copy), OBJ_ENHMETAFILE);
  // A buffer four bytes short gets the answer 0, not a part of the metafile.
  std::vector<BYTE> small(b.size() - 4);
  EXPECT_EQ(GetEnhMetaFileBits(e, UINT(small.size()), small.data()), 0u);
  // The reloaded metafile and the copy are objects of their own, so each of the three is deleted
  // once and each deletion succeeds.
  for (HENHMETAFILE x : {e, back, copy}) EXPECT_TRUE(DeleteEnhMetaFile(x));
}

TEST_F(GdiMetaTest, StaleHandlesAndFileNamesAreRefused) {
  HDC m = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetObjectType(m), OBJ_ENHMETADC);
  HENHMETAFILE e = CloseEnhMetaFile(m);
  ASSERT_NE(e, 0u);
  // The error is cleared before each failing call, so that a code left by an earlier call cannot
  // satisfy the check after it.
  SetLastError(0);
  EXPECT_EQ(CloseEnhMetaFile(m), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // The recording DC ended with the first close, so drawing on it fails just as closing it again
  // does.
  EXPECT_FALSE(Rectangle(m, 0, 0, 5, 5));
  EXPECT_TRUE(DeleteEnhMetaFile(e));
  SetLastError(0);
  EXPECT_EQ(GetEnhMetaFileBits(e, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  HDC dc = memDc(8, 8, 0);
  RECT r{0, 0, 8, 8};
  EXPECT_FALSE(PlayEnhMetaFile(dc, e, &r));
  EXPECT_FALSE(DeleteEnhMetaFile(e));
  SetLastError(0);
  // Recording straight into a named file is refused as not supported; the other tests pass no name
  // and get their metafile in memory.
  EXPECT_EQ(CreateEnhMetaFileA(0, "C:\\page.emf", nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}

TEST_F(GdiMetaTest, NarrowTextBecomesOneWideTextRecordWithTheReferenceAdvances) {
  HDC m = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  RoundRect(m, 10, 10, 100, 60, 5, 5);
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // and "\xDF" would swallow it.
  TextOutA(m, 12, 70, "Gr\xF6\xDF" "e", 5);
  HENHMETAFILE e = CloseEnhMetaFile(m);
  std::vector<DWORD> drawn;
  const EMREXTTEXTOUTW* text = nullptr;
  // The records are kept in a named variable because `text` points into one of them and is read
  // after the loop.
  auto recs = records(e);
  for (auto& r : recs) {
    DWORD type;
    std::memcpy(&type, r.data(), 4);
    if (type == EMR_ROUNDRECT || type == EMR_EXTTEXTOUTW) drawn.push_back(type);
    if (type == EMR_EXTTEXTOUTW) text = reinterpret_cast<const EMREXTTEXTOUTW*>(r.data());
  }
  EXPECT_EQ(drawn, (std::vector<DWORD>{EMR_ROUNDRECT, EMR_EXTTEXTOUTW}));
  ASSERT_NE(text, nullptr);
  const EMRTEXT& t = text->emrtext;
  EXPECT_EQ(t.ptlReference.x, 12);
  EXPECT_EQ(t.ptlReference.y, 70);
  ASSERT_EQ(t.nChars, 5u);
  // The string's and the advances' offsets count from the start of the whole record, not from the
  // EMRTEXT inside it.
  const BYTE* base = reinterpret_cast<const BYTE*>(text);
  std::u16string s(reinterpret_cast<const char16_t*>(base + t.offString), t.nChars);
  EXPECT_EQ(s, u"Gr\u00F6\u00DFe");
  std::vector<int> dx(reinterpret_cast<const int*>(base + t.offDx), reinterpret_cast<const int*>(base + t.offDx) + 5);
  // Each character advances by 7, the width of the fixed 7 x 13 face.
  EXPECT_EQ(dx, (std::vector<int>{7, 7, 7, 7, 7}));
  DeleteEnhMetaFile(e);
}

TEST_F(GdiMetaTest, ACallbackAnsweringZeroEndsTheEnumeration) {
  HENHMETAFILE e = recordPage();
  int seen = 0;
  auto proc = [](HDC, HANDLETABLE* t, const ENHMETARECORD*, int n, LPARAM p) {
    ++*reinterpret_cast<int*>(p);
    // Stops at once only if a handle table came and its count is the page's four. With either
    // wrong the callback would go on through every record, and `seen` would be more than 1.
    return t && n == 4 ? 0 : 1;
  };
  EXPECT_FALSE(EnumEnhMetaFile(0, e, proc, &seen, nullptr));
  EXPECT_EQ(seen, 1);
  DeleteEnhMetaFile(e);
}

TEST_F(GdiMetaTest, PlaybackScalesCoordinatesPensFontsAndAdvancesAndRestoresTheTarget) {
  // Played into a second metafile, the scaled calls can be read back as records.
  HDC m = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  // The sizes are chosen to show halving: the pen goes from 4 to 2, the font from -16 to -8, and
  // the rectangle's odd right side from 301 to 150.5.
  HPEN pen = CreatePen(PS_SOLID, 4, RGB(1, 2, 3));
  SelectObject(m, pen);
  Rectangle(m, 100, 60, 301, 161);
  HFONT f = font(-16);
  SelectObject(m, f);
  SetTextColor(m, RGB(9, 8, 7));
  TextOutA(m, 40, 20, "abcde", 5);
  // Stock objects take the places of the pen and the font, so that both can be deleted before the
  // recording is closed.
  SelectObject(m, GetStockObject(BLACK_PEN));
  SelectObject(m, GetStockObject(SYSTEM_FONT));
  DeleteObject(pen);
  DeleteObject(f);
  HENHMETAFILE e = CloseEnhMetaFile(m);

  HDC m2 = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  RECT half{0, 0, W / 2, H / 2};
  ASSERT_TRUE(PlayEnhMetaFile(m2, e, &half));
  HENHMETAFILE e2 = CloseEnhMetaFile(m2);
  // The coordinates stay the reference device's; the frame is mapped by the
  // window and viewport, the sizes the DC does not map are scaled.
  bool extents = false, penSeen = false, fontSeen = false, textSeen = false;
  for (auto& r : records(e2)) {
    DWORD type;
    std::memcpy(&type, r.data(), 4);
    if (type == EMR_SETVIEWPORTEXTEX) {
      auto* x = reinterpret_cast<const EMRSETVIEWPORTEXTEX*>(r.data());
      EXPECT_EQ(x->szlExtent.cx, W / 2);
      EXPECT_EQ(x->szlExtent.cy, H / 2);
      extents = true;
    } else if (type == EMR_CREATEPEN) {
      EXPECT_EQ(reinterpret_cast<const EMRCREATEPEN*>(r.data())->lopn.lopnWidth.x, 2);
      penSeen = true;
    } else if (type == EMR_EXTCREATEFONTINDIRECTW) {
      auto* x = reinterpret_cast<const EMREXTCREATEFONTINDIRECTW*>(r.data());
      // Other font records may be in the stream too, so this looks for one of the halved height
      // and does not require it of them all.
      if (x->elfw.elfLogFont.lfHeight == -8) fontSeen = true;
    } else if (type == EMR_EXTTEXTOUTW) {
      auto* x = reinterpret_cast<const EMREXTTEXTOUTW*>(r.data());
      const int* dx = reinterpret_cast<const int*>(r.data() + x->emrtext.offDx);
      // The ends of the characters are scaled, not each advance alone: 7, 14, 21, 28 and 35 halve
      // to 3.5, 7, 10.5, 14 and 17.5, which round to 4, 7, 11, 14 and 18. The steps between those
      // are 4, 3, 4, 3 and 4, so rounding errors do not add up along the line.
      EXPECT_EQ(std::vector<int>(dx, dx + 5), (std::vector<int>{4, 3, 4, 3, 4}));
      EXPECT_EQ(x->emrtext.ptlReference.x, 40);
      EXPECT_EQ(x->emrtext.ptlReference.y, 20);
      textSeen = true;
    }
  }
  EXPECT_TRUE(extents && penSeen && fontSeen && textSeen);
  // The second metafile already holds the halved mapping, so it is played over the whole reference
  // rectangle, one to one, and the shapes still come out at half size.
  HDC again = memDc(W / 2, H / 2, RGB(255, 255, 255));
  RECT all{0, 0, W, H};
  ASSERT_TRUE(PlayEnhMetaFile(again, e2, &all));
  EXPECT_EQ(GetPixel(again, 50, 30), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(again, 150, 80), RGB(1, 2, 3)) << "150.5 rounds away from zero: the last column is 150";
  EXPECT_EQ(GetPixel(again, 47, 27), RGB(255, 255, 255));

  // A target keeps its own state: colours, objects, mapping.
  HDC dc = memDc(W / 2, H / 2, RGB(255, 255, 255));
  // The current objects are noted before playback. The metafile selects its own pen and font and
  // sets a text colour, none of which may stay behind in the target.
  HGDIOBJ penBefore = GetCurrentObject(dc, OBJ_PEN), fontBefore = GetCurrentObject(dc, OBJ_FONT);
  ASSERT_TRUE(PlayEnhMetaFile(dc, e, &half));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), penBefore);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), fontBefore);
  EXPECT_EQ(GetPixel(dc, 50, 30), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(dc, 47, 27), RGB(255, 255, 255));
  DeleteEnhMetaFile(e);
  DeleteEnhMetaFile(e2);
}

TEST_F(GdiMetaTest, AFrameIsMappedOntoTheRectangle) {
  // A frame of the reference device's top-left quarter, played into a 256 x 192 rectangle at (10, 20).
  ENHMETAHEADER probe{};
  // An empty metafile is made only to learn the reference device's size in millimetres, from which
  // the frame is worked out.
  HENHMETAFILE p = CloseEnhMetaFile(CreateEnhMetaFileA(0, nullptr, nullptr, nullptr));
  GetEnhMetaFileHeader(p, sizeof probe, &probe);
  DeleteEnhMetaFile(p);
  // The full device would be its millimetres times 100, so times 50 gives half of each side: 512 x
  // 384 pixels of the 1024 x 768. Played into 256 x 192 pixels, that is half scale.
  RECT frame{0, 0, probe.szlMillimeters.cx * 50, probe.szlMillimeters.cy * 50};
  HDC m = CreateEnhMetaFileA(0, nullptr, &frame, nullptr);
  SelectObject(m, GetStockObject(BLACK_BRUSH));
  Rectangle(m, 256, 192, 512, 384);
  HENHMETAFILE e = CloseEnhMetaFile(m);
  HDC dc = memDc(300, 300, RGB(255, 255, 255));
  RECT r{10, 20, 266, 212};
  ASSERT_TRUE(PlayEnhMetaFile(dc, e, &r));
  // (256, 192) of the reference device is (10 + 128, 20 + 96); the rectangle ends at (266, 212).
  EXPECT_EQ(GetPixel(dc, 138, 116), RGB(0, 0, 0));
  // The last pixel inside the target rectangle, whose right and bottom sides are excluded; the two
  // checks after it look just outside the shape.
  EXPECT_EQ(GetPixel(dc, 265, 211), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 137, 115), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 266, 212), RGB(255, 255, 255));
  DeleteEnhMetaFile(e);
}

namespace {
// A small stream built by hand: header, SELECTOBJECT, RECTANGLE, POLYLINE16, EOF.
struct STREAM_T {
  // The stream's bytes so far. u32 appends a value, while set writes over four bytes already there
  // and never lengthens the stream.
  std::vector<BYTE> b;
  void u32(DWORD v) {
    BYTE x[4];
    std::memcpy(x, &v, 4);
    b.insert(b.end(), x, x + 4);
  }
  void set(size_t off, DWORD v) { std::memcpy(&b[off], &v, 4); }
};
// Where each record of sample() begins: the header is 108 bytes, then come 12, 24 and 40, and the
// end record of 20 closes it at 204. The damage below is aimed by these, so they must change
// together with sample().
constexpr size_t SELECT_AT = 108, RECT_AT = 120, POLY_AT = 144, EOF_AT = 184;
STREAM_T sample() {
  STREAM_T s;
  ENHMETAHEADER h{};
  h.iType = EMR_HEADER;
  h.nSize = sizeof h;
  // 2000 hundredths of a millimetre are the device's 20 mm, so the frame is the whole 100 x 100
  // device and playing into a 100 x 100 rectangle is one to one.
  h.rclFrame = RECT{0, 0, 2000, 2000};
  h.dSignature = ENHMETA_SIGNATURE;
  h.nVersion = 0x10000;
  h.nRecords = 5;
  // Slot 0 belongs to the metafile itself, which leaves one slot for an object. The stock brush
  // selected below needs none.
  h.nHandles = 2;
  h.szlDevice = SIZE{100, 100};
  h.szlMillimeters = SIZE{20, 20};
  s.b.resize(sizeof h);
  std::memcpy(s.b.data(), &h, sizeof h);
  for (DWORD v : {DWORD(EMR_SELECTOBJECT), 12u, ENHMETA_STOCK_OBJECT | BLACK_BRUSH}) s.u32(v);
  for (DWORD v : {DWORD(EMR_RECTANGLE), 24u, 10u, 10u, 30u, 30u}) s.u32(v);
  // After the type and size come four words of bounds, the count of points, and the points packed
  // with y in the upper half: (40, 40), (40, 50) and (50, 50). The size is 8 + 16 + 4 + 12 = 40.
  for (DWORD v : {DWORD(EMR_POLYLINE16), 40u, 0u, 0u, 0u, 0u, 3u, 0x00280028u, 0x00320028u, 0x00320032u}) s.u32(v);
  for (DWORD v : {DWORD(EMR_EOF), 20u, 0u, 20u, 20u}) s.u32(v);
  // The byte count at offset 48 can only be filled in once all the records are there.
  s.set(48, DWORD(s.b.size()));
  return s;
}
}  // namespace

TEST_F(GdiMetaTest, BrokenStreamsAreRefusedAndDrawNothing) {
  STREAM_T good = sample();
  // Keeps the offsets above in step with the stream: if sample() changes its length, the test ends
  // here and does not damage the wrong words.
  ASSERT_EQ(good.b.size(), EOF_AT + 20);
  HENHMETAFILE ok = SetEnhMetaFileBits(UINT(good.b.size()), good.b.data());
  ASSERT_NE(ok, 0u);
  HDC dc = memDc(100, 100, RGB(255, 255, 255));
  RECT r{0, 0, 100, 100};
  ASSERT_TRUE(PlayEnhMetaFile(dc, ok, &r));
  EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0, 0, 0));
  DeleteEnhMetaFile(ok);

  // Each case damages one thing in a fresh sample. A count of 4 points needs 28 + 16 = 44 bytes of
  // a 40-byte record. The huge count, 0x40000001 times 4, wraps round to 4 in 32 bits and would
  // seem to fit. The truncated stream gets its byte count corrected, so that the cut end record
  // itself has to be noticed.
  struct CASE_T {
    const char* what;
    void (*damage)(STREAM_T&);
  } cases[] = {
      {"a record of size 6", [](STREAM_T& s) { s.set(RECT_AT + 4, 6); }},
      {"a size past the end", [](STREAM_T& s) { s.set(POLY_AT + 4, 400); }},
      {"the byte count wrong", [](STREAM_T& s) { s.set(48, DWORD(s.b.size() + 4)); }},
      {"the record count wrong", [](STREAM_T& s) { s.set(52, 4); }},
      {"object index 9 of 2", [](STREAM_T& s) { s.set(SELECT_AT + 8, 9); }},
      {"no end record", [](STREAM_T& s) { s.set(EOF_AT, 200); }},
      {"a point count past its record", [](STREAM_T& s) { s.set(POLY_AT + 24, 4); }},
      {"a huge point count", [](STREAM_T& s) { s.set(POLY_AT + 24, 0x40000001); }},
      {"no signature", [](STREAM_T& s) { s.set(40, 0x464D4521); }},
      {"a second header", [](STREAM_T& s) { s.set(RECT_AT, EMR_HEADER); }},
      {"a truncated stream", [](STREAM_T& s) { s.b.resize(s.b.size() - 8); s.set(48, DWORD(s.b.size())); }},
  };
  for (const CASE_T& c : cases) {
    STREAM_T s = sample();
    c.damage(s);
    SetLastError(0);
    EXPECT_EQ(SetEnhMetaFileBits(UINT(s.b.size()), s.b.data()), 0u) << c.what;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << c.what;
  }
  // A damaged record handed to the player alone draws nothing either.
  dc = memDc(100, 100, RGB(255, 255, 255));
  STREAM_T s = sample();
  s.set(POLY_AT + 24, 4);
  // Stands in for the player's handle table: two empty slots, matching the count of 2 passed with
  // each record.
  HGDIOBJ slots[2] = {0, 0};
  // This call is given a bare record that no loader has checked, so the player has to find the
  // wrong point count by itself. Pixel (40, 45) lies on the polyline's upright stroke and shows
  // whether any of it was drawn.
  EXPECT_FALSE(PlayEnhMetaFileRecord(dc, reinterpret_cast<HANDLETABLE*>(slots),
                                     reinterpret_cast<const ENHMETARECORD*>(&s.b[POLY_AT]), 2));
  EXPECT_EQ(GetPixel(dc, 40, 45), RGB(255, 255, 255));
  s.set(SELECT_AT + 8, 9);
  EXPECT_FALSE(PlayEnhMetaFileRecord(dc, reinterpret_cast<HANDLETABLE*>(slots),
                                     reinterpret_cast<const ENHMETARECORD*>(&s.b[SELECT_AT]), 2));
}

TEST_F(GdiMetaTest, ARecordOfAnUnknownTypeIsSkipped) {
  // The type changes but the size of 12 stays, so the walk still finds the next record. Since the
  // black brush is then never selected, the rectangle is filled in white.
  STREAM_T s = sample();
  // The SELECTOBJECT becomes a record of type 200 of the same size.
  s.set(SELECT_AT, 200);
  HENHMETAFILE e = SetEnhMetaFileBits(UINT(s.b.size()), s.b.data());
  ASSERT_NE(e, 0u);
  HDC dc = memDc(100, 100, RGB(255, 255, 255));
  RECT r{0, 0, 100, 100};
  ASSERT_TRUE(PlayEnhMetaFile(dc, e, &r));
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0)) << "the rectangle after it";
  EXPECT_EQ(GetPixel(dc, 20, 20), RGB(255, 255, 255)) << "in the DC's own white brush";
  EXPECT_EQ(GetPixel(dc, 40, 45), RGB(0, 0, 0)) << "the polyline";
  DeleteEnhMetaFile(e);
}

TEST_F(GdiMetaTest, TheEndRecordsPaletteLiesBetweenItsOffsetAndItsLastSize) {
  // Written: no palette, its offset 16 (where entries would begin), the record's size last.
  HENHMETAFILE e = CloseEnhMetaFile(CreateEnhMetaFileA(0, nullptr, nullptr, nullptr));
  std::vector<BYTE> b = bytesOf(e);
  DeleteEnhMetaFile(e);
  // The end record's five words: the type, the size, the number of palette entries, their offset
  // and the size once more.
  DWORD eof[5];
  ASSERT_GE(b.size(), 20u);
  std::memcpy(eof, &b[b.size() - 20], 20);
  EXPECT_EQ(eof[0], EMR_EOF);
  EXPECT_EQ(eof[2], 0u);
  EXPECT_EQ(eof[3], 16u);
  EXPECT_EQ(eof[4], 20u);

  // Read: an end record of 28 bytes with two entries at 16 is a metafile;
  // three entries there would cover its last size.
  struct CASE_T {
    DWORD entries, offset;
    bool accepted;
  } cases[] = {{2, 16, true}, {3, 16, false}, {2, 12, false}, {0, 0, true}};
  // Entries of four bytes from offset 16 must end by 24, where the last size begins: two end at 24
  // and fit, three would end at 28. Offset 12 is the place of the offset word itself. With no
  // entries, an offset of 0 is accepted.
  for (const CASE_T& c : cases) {
    STREAM_T s = sample();
    // Cuts off the sample's own end record to make room for the longer one; the number of records
    // stays at five.
    s.b.resize(EOF_AT);
    for (DWORD v : {DWORD(EMR_EOF), 28u, c.entries, c.offset, 0x00112233u, 0x00445566u, 28u}) s.u32(v);
    s.set(48, DWORD(s.b.size()));
    HENHMETAFILE x = SetEnhMetaFileBits(UINT(s.b.size()), s.b.data());
    EXPECT_EQ(x != 0, c.accepted) << c.entries << " at " << c.offset;
    if (x) DeleteEnhMetaFile(x);
  }
}

// ---- Mapping ----

TEST_F(GdiMetaTest, AViewportOriginMovesARectangle) {
  HDC dc = memDc(200, 120, RGB(255, 255, 255));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  ASSERT_TRUE(SetViewportOrgEx(dc, 100, 50, nullptr));
  Rectangle(dc, 0, 0, 10, 10);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0)) << "GetPixel reads logical points too";
  EXPECT_EQ(GetPixel(dc, 9, 9), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 255, 255));
  // Two pixels square at logical (20, 0). With the origin at (100, 50) that is (120, 50) to (122,
  // 52) on the device, where it is looked for once the origin is back at zero.
  HRGN rgn = CreateRectRgn(20, 0, 22, 2);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  ASSERT_TRUE(FillRgn(dc, rgn, red));
  DeleteObject(rgn);
  DeleteObject(red);
  ASSERT_TRUE(SetViewportOrgEx(dc, 0, 0, nullptr));
  EXPECT_EQ(GetPixel(dc, 121, 51), RGB(255, 0, 0)) << "a region is filled at its logical place";
  EXPECT_EQ(GetPixel(dc, 21, 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 100, 50), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 109, 59), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 110, 60), RGB(255, 255, 255));

  // Recorded and played one to one, the origin moves the rectangle alike.
  HDC m = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  SetViewportOrgEx(m, 100, 50, nullptr);
  SelectObject(m, GetStockObject(BLACK_BRUSH));
  Rectangle(m, 0, 0, 10, 10);
  HENHMETAFILE e = CloseEnhMetaFile(m);
  HDC played = memDc(200, 120, RGB(255, 255, 255));
  RECT all{0, 0, W, H};
  ASSERT_TRUE(PlayEnhMetaFile(played, e, &all));
  EXPECT_EQ(GetPixel(played, 100, 50), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(played, 99, 49), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(played, 110, 60), RGB(255, 255, 255));
  ENHMETAHEADER h{};
  GetEnhMetaFileHeader(e, sizeof h, &h);
  // The bounds are in the reference device's pixels, after mapping, so they hold the moved corner
  // and not the logical (0, 0).
  EXPECT_EQ(h.rclBounds.left, 100);
  EXPECT_EQ(h.rclBounds.top, 50);
  DeleteEnhMetaFile(e);
}

TEST_F(GdiMetaTest, ExtentsScaleCoordinatesRoundingToNearest) {
  HDC dc = memDc(64, 64, RGB(255, 255, 255));
  // A device point is the logical one times the viewport extent over the window extent, plus the
  // viewport origin. In the fourth case x is 10 * -50 / 100 + 4 = -1 and y is 10 * 200 / 100 + 4 =
  // 24.
  struct CASE_T {
    int mode;
    SIZE win, vp;
    POINT org;
    POINT in, out;
  } cases[] = {
      {MM_TEXT, {3, 3}, {1, 1}, {10, 0}, {5, 7}, {15, 7}},             // MM_TEXT keeps 1:1
      {MM_ANISOTROPIC, {3, 2}, {1, 1}, {0, 0}, {5, 3}, {2, 2}},        // 1.67 -> 2, 1.5 -> 2
      {MM_ANISOTROPIC, {3, 2}, {1, 1}, {0, 0}, {-5, -3}, {-2, -2}},    // halves away from zero
      {MM_ANISOTROPIC, {100, 100}, {-50, 200}, {4, 4}, {10, 10}, {-1, 24}},
      {MM_ISOTROPIC, {100, 100}, {50, 200}, {0, 0}, {10, 10}, {5, 5}},  // the smaller scale for both
  };
  for (const CASE_T& c : cases) {
    // The mode comes first because the extents count only in the scaling modes; the window extent
    // comes before the viewport's, the order MM_ISOTROPIC needs.
    ASSERT_NE(SetMapMode(dc, c.mode), 0);
    SetWindowExtEx(dc, c.win.cx, c.win.cy, nullptr);
    SetViewportExtEx(dc, c.vp.cx, c.vp.cy, nullptr);
    SetViewportOrgEx(dc, c.org.x, c.org.y, nullptr);
    POINT p = c.in;
    ASSERT_TRUE(LPtoDP(dc, &p, 1));
    EXPECT_EQ(p.x, c.out.x) << c.mode << " " << c.in.x;
    EXPECT_EQ(p.y, c.out.y) << c.mode << " " << c.in.y;
    SetMapMode(dc, MM_TEXT);
    SetViewportOrgEx(dc, 0, 0, nullptr);
  }
  EXPECT_EQ(SetMapMode(dc, 2), 0) << "MM_LOMETRIC is not there";
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 2, 2, nullptr);
  SetViewportExtEx(dc, 1, 1, nullptr);
  SetWindowOrgEx(dc, 20, 20, nullptr);
  // The way back from device to logical: times 2 for the half scale, plus the window origin, so 30
  // gives 80 and 40 gives 100.
  POINT p{30, 40};
  DPtoLP(dc, &p, 1);
  EXPECT_EQ(p.x, 80);
  EXPECT_EQ(p.y, 100);
  // A rectangle drawn at half scale from the window origin.
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Rectangle(dc, 20, 20, 60, 60);
  EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0, 0, 0)) << "logical (20, 20) is the device's (0, 0)";
  // GetPixel reads logical points, so the mapping is undone before looking at device pixels. The
  // 40 logical units cover 20 pixels, the last at 19.
  SetMapMode(dc, MM_TEXT);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  EXPECT_EQ(GetPixel(dc, 19, 19), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 20, 20), RGB(255, 255, 255));
  int saved = SaveDC(dc);
  SetViewportOrgEx(dc, 5, 5, nullptr);
  RestoreDC(dc, saved);
  POINT o{};
  GetViewportOrgEx(dc, &o);
  EXPECT_EQ(o.x, 0) << "the origins are part of a saved state";
}

// ---- Text ----

TEST_F(GdiMetaTest, TextCallsOfAnyAlignmentPlayBackWhereTheyWereDrawn) {
  // Each case is drawn by one function on a plain DC and on a recording one, so both get exactly
  // the same calls.
  struct CASE_T {
    const char* what;
    void (*draw)(HDC);
  } cases[] = {
      {"DrawTextA places its lines from their tops whatever the DC's alignment",
       [](HDC dc) {
         SetTextAlign(dc, TA_BASELINE);
         TextOutA(dc, 10, 40, "ab", 2);
         RECT r{10, 50, 200, 80};
         DrawTextA(dc, "abc", 3, &r, 0);
         // Drawn on its baseline again, which also shows that DrawTextA left the DC's alignment as
         // it was.
         TextOutA(dc, 10, 100, "cd", 2);
       }},
      {"turned text moves the current position down the page",
       [](HDC dc) {
         HFONT down = CreateFontA(-13, 0, 2700, 2700, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
         SelectObject(dc, down);
         // With TA_UPDATECP the point given to TextOutA is ignored: the text starts at the current
         // position and moves it on, so "cd" continues where "ab" ended.
         SetTextAlign(dc, TA_UPDATECP);
         MoveToEx(dc, 250, 10, nullptr);
         TextOutA(dc, 0, 0, "ab", 2);
         TextOutA(dc, 0, 0, "cd", 2);
         SelectObject(dc, GetStockObject(SYSTEM_FONT));
         DeleteObject(down);
       }},
  };
  for (const CASE_T& c : cases) {
    HDC straight = memDc(300, 120, RGB(255, 255, 255)), played = memDc(300, 120, RGB(255, 255, 255));
    c.draw(straight);
    HDC m = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
    c.draw(m);
    HENHMETAFILE e = CloseEnhMetaFile(m);
    RECT all{0, 0, W, H};
    ASSERT_TRUE(PlayEnhMetaFile(played, e, &all));
    long differ = 0, inked = 0;
    for (int y = 0; y < 120; y++)
      for (int x = 0; x < 300; x++) {
        differ += GetPixel(straight, x, y) != GetPixel(played, x, y);
        inked += GetPixel(straight, x, y) != RGB(255, 255, 255);
      }
    EXPECT_EQ(differ, 0) << c.what;
    EXPECT_GT(inked, 80) << c.what;
    DeleteEnhMetaFile(e);
  }
}

TEST_F(GdiMetaTest, TextExtentsCountTheCharactersThatFit) {
  HDC dc = memDc(8, 8, 0);
  int fit = -1, dx[7] = {};
  SIZE s{};
  ASSERT_TRUE(GetTextExtentExPointA(dc, "abc def", 7, 30, &fit, dx, &s));
  // At 7 pixels a character, four take 28 of the 30 and a fifth would need 35. The size and the
  // running widths still cover all seven characters.
  EXPECT_EQ(fit, 4);
  EXPECT_EQ(s.cx, 49);
  EXPECT_EQ(s.cy, 13);
  EXPECT_EQ(std::vector<int>(dx, dx + 7), (std::vector<int>{7, 14, 21, 28, 35, 42, 49}));
  ASSERT_TRUE(GetTextExtentExPointA(dc, "abc", 3, 0, &fit, nullptr, &s));
  EXPECT_EQ(fit, 0);
  // The limit counts as fitting: three characters take exactly 21.
  ASSERT_TRUE(GetTextExtentExPointA(dc, "abc", 3, 21, &fit, nullptr, &s));
  EXPECT_EQ(fit, 3);
}

TEST_F(GdiMetaTest, WideTextGoesThroughTheFontsCodePage) {
  platGdiSetFixedFonts(false);
  HFONT f = font(-16);
  // In the Windows code page 1252 the euro sign is byte 0x80 and the accented e is 0xE9. The Greek
  // omega has no place there and becomes a question mark.
  struct CASE_T {
    const char16_t* wide;
    const char* narrow;
  } cases[] = {{u"A\u20AC\u00E9", "A\x80\xE9"}, {u"A\u03A9z", "A?z"}};
  for (const CASE_T& c : cases) {
    HDC a = memDc(60, 24, RGB(255, 255, 255)), b = memDc(60, 24, RGB(255, 255, 255));
    SelectObject(a, f);
    SelectObject(b, f);
    ASSERT_TRUE(TextOutW(a, 2, 2, reinterpret_cast<LPCWSTR>(c.wide), 3));
    ASSERT_TRUE(TextOutA(b, 2, 2, c.narrow, 3));
    long differ = 0;
    for (int y = 0; y < 24; y++)
      for (int x = 0; x < 60; x++) differ += GetPixel(a, x, y) != GetPixel(b, x, y);
    EXPECT_EQ(differ, 0) << c.narrow;
    // The font is shared by all the cases and deleted after the loop, so both DCs let go of it
    // here.
    SelectObject(a, GetStockObject(SYSTEM_FONT));
    SelectObject(b, GetStockObject(SYSTEM_FONT));
  }
  DeleteObject(f);
}

TEST_F(GdiMetaTest, EscapementTwoSevenHundredTurnsTheTextDownwards) {
  HDC dc = memDc(100, 60, RGB(255, 255, 255));
  HFONT f = font(-13, 2700);
  SelectObject(dc, f);
  SetBkMode(dc, TRANSPARENT);
  ASSERT_TRUE(TextOutA(dc, 50, 20, "ab", 2));
  // Begins inside out, so that the first inked pixel sets all four sides.
  RECT ink{1000, 1000, -1, -1};
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < 100; x++)
      if (GetPixel(dc, x, y) != RGB(255, 255, 255))
        ink = RECT{std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y), std::max<LONG>(ink.right, x), std::max<LONG>(ink.bottom, y)};
  // Two 5 x 8 boxes one above the other, 7 apart, their tops towards the right of the baseline at x 40.
  EXPECT_EQ(ink.left, 41);
  // Turned by 270 degrees, a glyph's 8 rows become columns 41 to 48. Downwards, the second glyph
  // begins 7 after the first and is 5 tall, which makes 12 rows, 21 to 32.
  EXPECT_EQ(ink.right, 48);
  EXPECT_EQ(ink.top, 21);
  EXPECT_EQ(ink.bottom, 32);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(GdiMetaTest, FixedFacesScaleWithTheHeightOverAScaledReference) {
  HDC printerLike = memDc(8, 8, 0);
  {
    GDI_LOCK;
    gdiDc(printerLike)->scaledFonts = true;
  }
  // The recording DC takes the scaled fonts over from its reference DC, while the plain memory DC
  // below keeps the fixed size.
  HDC m = CreateEnhMetaFileA(printerLike, nullptr, nullptr, nullptr);
  HDC screen = memDc(8, 8, 0);
  // Everything follows from the 7 x 13 face with its ascent of 10, rounded to nearest. For a cell
  // of 16 the ascent is 160 / 13 = 12.3, so 12, and the advance 112 / 13 = 8.6, so 9. The height's
  // sign makes no difference here.
  struct CASE_T {
    int height, cell, ascent, advance;
  } cases[] = {{13, 13, 10, 7}, {-16, 16, 12, 9}, {-26, 26, 20, 14}, {100, 100, 77, 54}};
  for (const CASE_T& c : cases) {
    HFONT f = font(c.height);
    SelectObject(m, f);
    SelectObject(screen, f);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(m, &tm));
    EXPECT_EQ(tm.tmHeight, c.cell) << c.height;
    EXPECT_EQ(tm.tmAscent, c.ascent) << c.height;
    EXPECT_EQ(tm.tmAveCharWidth, c.advance) << c.height;
    SIZE s{};
    GetTextExtentPoint32A(m, "abc", 3, &s);
    EXPECT_EQ(s.cx, 3 * c.advance);
    GetTextMetricsA(screen, &tm);
    EXPECT_EQ(tm.tmHeight, 13) << "a memory DC keeps 7 x 13";
    EXPECT_EQ(tm.tmAveCharWidth, 7);
    SelectObject(screen, GetStockObject(SYSTEM_FONT));
  }
  // The last font of the loop, 100 high, is still selected, hence the advances of 54 in the
  // record.
  TextOutA(m, 0, 0, "xy", 2);
  HENHMETAFILE e = CloseEnhMetaFile(m);
  bool seen = false;
  for (auto& r : records(e)) {
    DWORD type;
    std::memcpy(&type, r.data(), 4);
    if (type != EMR_EXTTEXTOUTW) continue;
    auto* x = reinterpret_cast<const EMREXTTEXTOUTW*>(r.data());
    const int* dx = reinterpret_cast<const int*>(r.data() + x->emrtext.offDx);
    EXPECT_EQ(dx[0], 54);
    EXPECT_EQ(dx[1], 54);
    seen = true;
  }
  EXPECT_TRUE(seen);
  DeleteEnhMetaFile(e);
}

TEST_F(GdiMetaTest, ManyLargeFontsInUseAtOnceKeepTheirGlyphsInBoundedMemory) {
  // A played page may create thousands of fonts of thousands of pixels: 60
  // faces of 10000-pixel cells measuring 40 characters each would keep some
  // 7 GB of glyphs (the process ran out of memory); the glyphs of all faces
  // share one bounded store.
  HDC printerLike = memDc(8, 8, 0);
  {
    GDI_LOCK;
    gdiDc(printerLike)->scaledFonts = true;
  }
  std::string all;
  // The 40 characters from 0x21 to 0x48, so each face has 40 different glyphs to make.
  for (int c = 0x21; c < 0x49; c++) all += char(c);
  std::vector<HFONT> fonts;
  for (int i = 0; i < 60; i++) {
    // The weight differs from font to font, so that no two of the 60 requests are alike.
    fonts.push_back(CreateFontA(-10000, 0, 0, 0, FW_NORMAL + i, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial"));
    SelectObject(printerLike, fonts.back());
    SIZE s{};
    ASSERT_TRUE(GetTextExtentPoint32A(printerLike, all.data(), int(all.size()), &s));
    // 10000 * 7 / 13 is 5384.6, rounded to 5385.
    EXPECT_EQ(s.cx, int(all.size()) * 5385) << "7/13 of the cell each";
  }
  SelectObject(printerLike, GetStockObject(SYSTEM_FONT));
  for (HFONT f : fonts) DeleteObject(f);
}

TEST_F(GdiMetaTest, BlitsAndDibsBecomeStretchDibitsAndPlayBackAlike) {
  // An 8 x 4 bottom-up DIB of 24 bits, each pixel its own colour.
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{40, 8, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<BYTE> dib(size_t(gdiRowBytes(8, 24)) * 4);
  // Multiplying by an odd number modulo 256 gives each of the 96 bytes a value of its own, so a
  // wrong source pixel or row shows.
  for (size_t i = 0; i < dib.size(); i++) dib[i] = BYTE(i * 7);
  auto draw = [&](HDC dc) {
    StretchBlt(dc, 0, 0, 20, 20, bits_, 0, 0, 10, 10, SRCCOPY);
    StretchDIBits(dc, 30, 0, 16, 8, 2, 1, 4, 2, dib.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
    // SRCINVERT mixes the source with what is already there, so this blit comes out equal only if
    // both targets start from the same background.
    BitBlt(dc, 60, 0, 6, 6, bits_, 2, 3, SRCINVERT);
  };
  HDC straight = memDc(80, 30, RGB(40, 80, 120)), played = memDc(80, 30, RGB(40, 80, 120));
  draw(straight);
  HDC m = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  draw(m);
  HENHMETAFILE e = CloseEnhMetaFile(m);
  int dibs = 0;
  for (auto& r : records(e)) {
    auto* x = reinterpret_cast<const EMRSTRETCHDIBITS*>(r.data());
    // Only the type and size at the record's start are read before this check; the fields after
    // them mean something only in a record of this type.
    if (x->emr.iType != EMR_STRETCHDIBITS) continue;
    BITMAPINFOHEADER h;
    std::memcpy(&h, r.data() + x->offBmiSrc, sizeof h);
    EXPECT_EQ(h.biBitCount, 24);
    dibs++;
  }
  EXPECT_EQ(dibs, 3);
  RECT all{0, 0, W, H};
  ASSERT_TRUE(PlayEnhMetaFile(played, e, &all));
  long differ = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 80; x++) differ += GetPixel(straight, x, y) != GetPixel(played, x, y);
  EXPECT_EQ(differ, 0);
  DeleteEnhMetaFile(e);
}

// Puts six awkward values, one at a time, into each four-byte word of a whole page. Refusing the
// result is a good answer, but what the loader accepts must play through to its end.
TEST_F(GdiMetaTest, EveryDamagedWordOfAPageIsRefusedOrPlaysSafely) {
  HENHMETAFILE e = recordPage();
  std::vector<BYTE> good = bytesOf(e);
  DeleteEnhMetaFile(e);
  HDC dc = memDc(64, 48, RGB(255, 255, 255));
  RECT r{0, 0, 64, 48};
  int accepted = 0;
  for (size_t off = 0; off + 4 <= good.size(); off += 4)
    for (DWORD v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x00010000u}) {
      std::vector<BYTE> b = good;
      std::memcpy(&b[off], &v, 4);
      HENHMETAFILE x = SetEnhMetaFileBits(UINT(b.size()), b.data());
      if (!x) continue;
      accepted++;
      EXPECT_TRUE(PlayEnhMetaFile(dc, x, &r)) << off;
      DeleteEnhMetaFile(x);
    }
  // Without this, a loader that refused everything would pass without a single playback.
  EXPECT_GT(accepted, 0) << "coordinates and colours may change freely";
}

TEST_F(GdiMetaTest, APolygonOfManyPointsFarBeyondTheTargetPlaysInTheRowsItCanShow) {
  // 60000 points whose edges all cross 32000 rows, of which the 100 x 100
  // target shows 100: filled row by row over every edge, this took many
  // minutes (ctest's time-out ends it); over the edges of the shown rows, moments.
  const DWORD n = 60000;
  STREAM_T s;
  ENHMETAHEADER h{};
  h.iType = EMR_HEADER;
  h.nSize = sizeof h;
  h.rclFrame = RECT{0, 0, 2000, 2000};
  h.dSignature = ENHMETA_SIGNATURE;
  h.nVersion = 0x10000;
  // The header, two selections, the polygon, the rectangle and the end record.
  h.nRecords = 6;
  h.nHandles = 1;
  h.szlDevice = SIZE{100, 100};
  h.szlMillimeters = SIZE{20, 20};
  s.b.resize(sizeof h);
  std::memcpy(s.b.data(), &h, sizeof h);
  // With no pen there is no outline, so the polygon leaves only what its filling puts down.
  for (DWORD v : {DWORD(EMR_SELECTOBJECT), 12u, ENHMETA_STOCK_OBJECT | NULL_PEN}) s.u32(v);
  for (DWORD v : {DWORD(EMR_SELECTOBJECT), 12u, ENHMETA_STOCK_OBJECT | BLACK_BRUSH}) s.u32(v);
  // The size is 8 bytes of type and size, 16 of bounds, 4 for the count and 4 a point.
  for (DWORD v : {DWORD(EMR_POLYGON16), DWORD(28 + n * 4), 0u, 0u, 0u, 0u, n}) s.u32(v);
  // A triangle fan folded onto itself: (10, 0), (90, 32000), (11, 0), (90, 32000), ...
  for (DWORD i = 0; i < n; i++) s.u32(i % 2 ? (32000u << 16) | 90u : 10u + (i / 2) % 2);
  for (DWORD v : {DWORD(EMR_RECTANGLE), 24u, 0u, 90u, 10u, 100u}) s.u32(v);
  for (DWORD v : {DWORD(EMR_EOF), 20u, 0u, 16u, 20u}) s.u32(v);
  s.set(48, DWORD(s.b.size()));
  HENHMETAFILE e = SetEnhMetaFileBits(UINT(s.b.size()), s.b.data());
  ASSERT_NE(e, 0u);
  HDC dc = memDc(100, 100, RGB(255, 255, 255));
  RECT r{0, 0, 100, 100};
  ASSERT_TRUE(PlayEnhMetaFile(dc, e, &r));
  // Row 50 crosses the edges near x 10.1 and 10.2 alternately: the slivers
  // between them are under a pixel, the fan's far side stays white.
  EXPECT_EQ(GetPixel(dc, 50, 50), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 5, 95), RGB(0, 0, 0)) << "the rectangle after the polygon";
  DeleteEnhMetaFile(e);
}

TEST_F(GdiMetaTest, ShapesFarLargerThanTheTargetPlayInThePixelsItShows) {
  // Boxes of 32000 x 32000 around the middle of a 100 x 100 target: looked
  // at pixel by pixel over the whole box, each pie took half a minute and
  // each ellipse seconds.
  STREAM_T s;
  ENHMETAHEADER h{};
  h.iType = EMR_HEADER;
  h.nSize = sizeof h;
  h.rclFrame = RECT{0, 0, 2000, 2000};
  h.dSignature = ENHMETA_SIGNATURE;
  h.nVersion = 0x10000;
  h.nHandles = 1;
  h.szlDevice = SIZE{100, 100};
  h.szlMillimeters = SIZE{20, 20};
  s.b.resize(sizeof h);
  std::memcpy(s.b.data(), &h, sizeof h);
  // Sides of 32000 centred on (50, 50), the middle of the target. The negative corner is stored as
  // the unsigned word with the same bits.
  const DWORD lo = DWORD(-15950), hi = 16050;
  // Starts with the header and the end record and is raised with each record added, to 2 + 1 + 12
  // + 3 + 12 = 30. It is written into the header at offset 52 once the stream is complete.
  DWORD records = 2;
  for (DWORD v : {DWORD(EMR_SELECTOBJECT), 12u, ENHMETA_STOCK_OBJECT | GRAY_BRUSH}) s.u32(v);
  records++;
  for (int i = 0; i < 12; i++, records++)
    for (DWORD v : {DWORD(EMR_ELLIPSE), 24u, lo, lo, hi, hi}) s.u32(v);
  // The order decides what is seen: the light grey rounded rectangle covers the ellipses over the
  // whole target, then the black pies cover its lower right quarter. The pixels checked tell the
  // two layers apart.
  for (DWORD v : {DWORD(EMR_SELECTOBJECT), 12u, ENHMETA_STOCK_OBJECT | LTGRAY_BRUSH}) s.u32(v);
  for (DWORD v : {DWORD(EMR_ROUNDRECT), 32u, lo, lo, hi, hi, 100u, 100u}) s.u32(v);
  for (DWORD v : {DWORD(EMR_SELECTOBJECT), 12u, ENHMETA_STOCK_OBJECT | BLACK_BRUSH}) s.u32(v);
  records += 3;
  // The quarter below and right of the centre (50, 50), from its bottom to its right.
  for (int i = 0; i < 12; i++, records++)
    for (DWORD v : {DWORD(EMR_PIE), 40u, lo, lo, hi, hi, 50u, 16050u, 16050u, 50u}) s.u32(v);
  for (DWORD v : {DWORD(EMR_EOF), 20u, 0u, 16u, 20u}) s.u32(v);
  s.set(48, DWORD(s.b.size()));
  s.set(52, records);
  HENHMETAFILE e = SetEnhMetaFileBits(UINT(s.b.size()), s.b.data());
  ASSERT_NE(e, 0u);
  HDC dc = memDc(100, 100, RGB(255, 255, 255));
  RECT r{0, 0, 100, 100};
  ASSERT_TRUE(PlayEnhMetaFile(dc, e, &r));
  EXPECT_EQ(GetPixel(dc, 75, 75), RGB(0, 0, 0)) << "inside the pies";
  EXPECT_EQ(GetPixel(dc, 25, 25), RGB(192, 192, 192)) << "inside the rounded rectangle";
  EXPECT_EQ(GetPixel(dc, 75, 25), RGB(192, 192, 192));
  DeleteEnhMetaFile(e);
}

TEST_F(GdiMetaTest, TheReportLibrariesFindTheCallsAsExportsOfGdi32) {
  GetStockObject(WHITE_BRUSH);   // the first drawing call registers the exports
  HMODULE gdi = GetModuleHandleA("GDI32.DLL");
  ASSERT_NE(gdi, 0u);
  const std::pair<const char*, void*> calls[] = {
      {"CreateEnhMetaFileA", reinterpret_cast<void*>(&CreateEnhMetaFileA)},
      {"CloseEnhMetaFile", reinterpret_cast<void*>(&CloseEnhMetaFile)},
      {"SetEnhMetaFileBits", reinterpret_cast<void*>(&SetEnhMetaFileBits)},
      {"GetEnhMetaFileBits", reinterpret_cast<void*>(&GetEnhMetaFileBits)},
      {"EnumEnhMetaFile", reinterpret_cast<void*>(&EnumEnhMetaFile)},
      {"PlayEnhMetaFileRecord", reinterpret_cast<void*>(&PlayEnhMetaFileRecord)},
      {"PlayEnhMetaFile", reinterpret_cast<void*>(&PlayEnhMetaFile)},
      {"ExtTextOutW", reinterpret_cast<void*>(&ExtTextOutW)},
      {"GetTextExtentExPointA", reinterpret_cast<void*>(&GetTextExtentExPointA)},
      {"SetViewportOrgEx", reinterpret_cast<void*>(&SetViewportOrgEx)},
  };
  // Comparing the addresses catches a name bound to another function as well as one that is
  // missing, for which GetProcAddress answers null.
  for (auto [name, address] : calls) EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(gdi, name)), address) << name;
}

TEST_F(GdiMetaTest, ACallbackDrawsWithARecordsCoordinatesWhereTheRecordWouldLand) {
  // As a placeholder player does: a rounded rectangle is not played, its box is filled instead.
  HDC m = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
  RoundRect(m, 100, 60, 300, 160, 5, 5);
  Rectangle(m, 400, 60, 500, 160);
  HENHMETAFILE e = CloseEnhMetaFile(m);
  HDC dc = memDc(W / 2, H / 2, RGB(255, 255, 255));
  SetViewportOrgEx(dc, 0, 0, nullptr);
  auto proc = [](HDC d, HANDLETABLE* t, const ENHMETARECORD* r, int n, LPARAM) {
    // Records of other types are played as they are. One that fails to play answers 0, which ends
    // the enumeration and fails the test.
    if (r->iType != EMR_ROUNDRECT) return PlayEnhMetaFileRecord(d, t, r, UINT(n)) ? 1 : 0;
    EMRROUNDRECT rr;
    std::memcpy(&rr, r, sizeof rr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // The box is still in the reference device's coordinates. The enumeration has set the DC's
    // mapping to half size, so (100, 60) to (300, 160) fills (50, 30) up to but not including
    // (150, 80).
    FillRect(d, &rr.rclBox, red);
    DeleteObject(red);
    return 1;
  };
  RECT half{0, 0, W / 2, H / 2};
  ASSERT_TRUE(EnumEnhMetaFile(dc, e, proc, nullptr, &half));
  EXPECT_EQ(GetPixel(dc, 50, 30), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 149, 79), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 150, 80), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 200, 30), RGB(0, 0, 0)) << "the rectangle played at half size";
  EXPECT_EQ(GetMapMode(dc), MM_TEXT) << "the mapping is the DC's own again";
  DeleteEnhMetaFile(e);
}
