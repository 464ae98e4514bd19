// Image lists: masked images drawn over a pattern, the background and
// selection looks, icons in and out, removal, bad indexes and the drag image.
#include "platform/comctl/commctrl.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// Checks image lists by drawing into small bitmaps, and in the last test onto the screen, and
// reading single pixels back. The source picture is magenta with a red square, magenta serving as
// the mask colour, and the target is a blue and white check, so one pixel tells whether the image,
// the background or the pattern shows. Each test stores its list in list_, which TearDown
// destroys.
constexpr COLORREF MAGENTA = RGB(255, 0, 255), RED = RGB(200, 0, 0), BLUE = RGB(0, 0, 200);

class ImageListTest : public CtlTest {
 protected:
  // The list goes before the base class cleans up; a test that made none leaves list_ null.
  void TearDown() override {
    if (list_) ImageList_Destroy(list_);
    CtlTest::TearDown();
  }
  // A 16 x 16 picture: magenta with a red 8 x 8 square in the middle.
  HBITMAP picture(int images = 1) {
    HDC dc = memDc(16 * images, 16, MAGENTA);
    // Only the first image of a strip gets the square, from 4 to 11 in both directions; the others
    // stay plain magenta.
    RECT r{4, 4, 12, 12};
    HBRUSH b = CreateSolidBrush(RED);
    FillRect(dc, &r, b);
    DeleteObject(b);
    return HBITMAP(GetCurrentObject(dc, OBJ_BITMAP));
  }
  // A memory DC of 32 x 32 in a blue and white check of 2-pixel squares.
  HDC pattern() {
    HDC dc = memDc(32, 32, RGB(255, 255, 255));
    // A pixel is blue when x / 2 + y / 2 is odd: 2, 0 gives 1 and is blue, while 0, 0 gives 0 and
    // is white.
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++)
        if (((x / 2) + (y / 2)) % 2) SetPixelV(dc, x, y, BLUE);
    return dc;
  }
  HIMAGELIST list_ = nullptr;
};

TEST_F(ImageListTest, AMaskedImageDrawsTransparentOverAPatternAndIsRemoved) {
  list_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  HBITMAP bm = picture();
  ASSERT_EQ(ImageList_AddMasked(list_, bm, MAGENTA), 0);
  EXPECT_EQ(ImageList_GetImageCount(list_), 1);
  HDC dc = pattern();
  ASSERT_TRUE(ImageList_Draw(list_, 0, dc, 8, 8, ILD_TRANSPARENT));
  // The image is drawn at 8, 8, so its square covers 12 to 19. The last case is picture pixel 3,
  // 3, just outside the square, and its wanted colour is read from a fresh pattern at 11, 11.
  struct { int x, y; COLORREF want; } cases[] = {
      {8 + 4, 8 + 4, RED},   {8 + 11, 8 + 11, RED},   // the square
      {8, 8, RGB(255, 255, 255)}, {10, 8, BLUE},     // the pattern shows through the mask
      {8 + 14, 8 + 12, BLUE},  {8 + 3, 8 + 3, px(pattern(), 11, 11)},
  };
  for (const auto& c : cases) EXPECT_EQ(px(dc, c.x, c.y), c.want) << c.x << "," << c.y;
  EXPECT_TRUE(ImageList_Remove(list_, 0));
  EXPECT_EQ(ImageList_GetImageCount(list_), 0);
  EXPECT_FALSE(ImageList_Draw(list_, 0, dc, 0, 0, ILD_NORMAL));
}

TEST_F(ImageListTest, NormalDrawingFillsTheMaskWithTheBackgroundAndSelectionTints) {
  list_ = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 1);
  // CLR_DEFAULT makes the list take the mask colour from the bitmap itself, so magenta is not
  // named here.
  ASSERT_EQ(ImageList_AddMasked(list_, picture(), CLR_DEFAULT), 0) << "the corner pixel is the mask colour";
  HDC dc = pattern();
  ImageList_Draw(list_, 0, dc, 0, 0, ILD_NORMAL);
  EXPECT_EQ(px(dc, 2, 0), BLUE) << "no background colour: the mask stays transparent";
  // The call returns the former colour, and CLR_NONE shows that a new list has none.
  EXPECT_EQ(ImageList_SetBkColor(list_, RGB(0, 128, 0)), CLR_NONE);
  ImageList_Draw(list_, 0, dc, 0, 0, ILD_NORMAL);
  EXPECT_EQ(px(dc, 2, 0), RGB(0, 128, 0));
  EXPECT_EQ(px(dc, 5, 5), RED);
  ImageList_Draw(list_, 0, dc, 0, 0, ILD_TRANSPARENT | ILD_SELECTED);
  COLORREF sel = px(dc, 5, 5);
  EXPECT_NE(sel, RED) << "selected images are blended with the highlight";
  // Puts plain red back at 5, 5, so the focus blend starts from the same pixels as the selection
  // blend did.
  ImageList_Draw(list_, 0, dc, 0, 0, ILD_NORMAL);
  ImageList_Draw(list_, 0, dc, 0, 0, ILD_TRANSPARENT | ILD_FOCUS);
  COLORREF foc = px(dc, 5, 5);
  EXPECT_NE(foc, RED);
  EXPECT_NE(foc, sel) << "focus blends less than selection";
}

TEST_F(ImageListTest, AStripIsCutIntoImagesAndAMaskBitmapIsHonoured) {
  list_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
  HBITMAP strip = picture(3);
  HDC mdc = memDc(48, 16, RGB(0, 0, 0));
  // White in a mask means transparent and black opaque, so only the first 16 columns are masked
  // out.
  RECT open{0, 0, 16, 16};
  FillRect(mdc, &open, HBRUSH(GetStockObject(WHITE_BRUSH)));
  HBITMAP mask = HBITMAP(GetCurrentObject(mdc, OBJ_BITMAP));
  // The result is the index of the first image added, while the 48-pixel strip adds three.
  EXPECT_EQ(ImageList_Add(list_, strip, mask), 0);
  EXPECT_EQ(ImageList_GetImageCount(list_), 3);
  HDC dc = pattern();
  ImageList_Draw(list_, 0, dc, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(px(dc, 5, 5), px(pattern(), 5, 5)) << "all of the first image is masked";
  ImageList_Draw(list_, 1, dc, 0, 0, ILD_TRANSPARENT);
  // The second image has no red square and a black mask, so even its magenta corner is drawn.
  EXPECT_EQ(px(dc, 0, 0), MAGENTA) << "nothing of the second is";
  // The count can be cut down and also raised again without adding a bitmap.
  EXPECT_TRUE(ImageList_SetImageCount(list_, 1));
  EXPECT_EQ(ImageList_GetImageCount(list_), 1);
  EXPECT_TRUE(ImageList_SetImageCount(list_, 2));
  EXPECT_EQ(ImageList_GetImageCount(list_), 2);
}

TEST_F(ImageListTest, IconsGoInAndComeOutWithTheirMask) {
  list_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  ImageList_AddMasked(list_, picture(), MAGENTA);
  HICON icon = ImageList_GetIcon(list_, 0, ILD_NORMAL);
  ASSERT_NE(icon, 0u);
  // Index -1 appends, so the icon becomes image 1 beside the original.
  EXPECT_EQ(ImageList_ReplaceIcon(list_, -1, icon), 1);
  // Destroyed before the new image is drawn, so the list must hold a copy of its own.
  DestroyIcon(icon);
  HDC dc = pattern();
  ImageList_Draw(list_, 1, dc, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(px(dc, 5, 5), RED);
  EXPECT_EQ(px(dc, 2, 0), BLUE);
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(list_, &cx, &cy));
  // Checks both sizes at once: 16 * 100 + 16 = 1616.
  EXPECT_EQ(cx * 100 + cy, 1616);
}

TEST_F(ImageListTest, BadIndexesAndListsChangeNothing) {
  list_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  ImageList_AddMasked(list_, picture(), MAGENTA);
  HDC dc = pattern();
  EXPECT_FALSE(ImageList_Remove(list_, 1));
  // -2 is used because -1 is a valid argument that removes all images.
  EXPECT_FALSE(ImageList_Remove(list_, -2));
  EXPECT_EQ(ImageList_ReplaceIcon(list_, 5, 0), -1);
  EXPECT_EQ(ImageList_GetIcon(list_, 1, 0), 0u);
  EXPECT_FALSE(ImageList_Draw(list_, -1, dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(ImageList_Add(list_, 0, 0), -1);
  EXPECT_EQ(ImageList_GetImageCount(list_), 1);
  EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
  // The address of a plain int stands in for a handle that is no image list; destroying it must
  // fail rather than touch the variable.
  int dummy = 0;
  EXPECT_FALSE(ImageList_Destroy(reinterpret_cast<HIMAGELIST>(&dummy)));
}

TEST_F(ImageListTest, TheDragImageIsDrawnOnTheScreenAndThePixelsComeBack) {
  list_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  ImageList_AddMasked(list_, picture(), MAGENTA);
  HDC screen = GetDC(0);
  // The green patch covers both places the drag image takes, 400 to 415 and 410 to 425, so the
  // pixels put back have a known colour.
  RECT spot{400, 300, 440, 340};
  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  FillRect(screen, &spot, green);
  DeleteObject(green);
  // The hot spot 2, 2 is subtracted from the drag position: entering at 402, 302 puts the image at
  // 400, 300, so screen pixel 405, 305 is picture pixel 5, 5 in the red square.
  ASSERT_TRUE(ImageList_BeginDrag(list_, 0, 2, 2));
  ASSERT_TRUE(ImageList_DragEnter(0, 402, 302));
  EXPECT_EQ(GetPixel(screen, 405, 305), RED);
  EXPECT_EQ(GetPixel(screen, 401, 301), RGB(0, 160, 0)) << "the mask leaves the screen as it was";
  // The image moves to 410, 310, which leaves 405, 305 outside it and brings the square to 415,
  // 315.
  ASSERT_TRUE(ImageList_DragMove(412, 312));
  EXPECT_EQ(GetPixel(screen, 405, 305), RGB(0, 160, 0)) << "the old place is put back";
  EXPECT_EQ(GetPixel(screen, 415, 315), RED);
  ImageList_DragLeave(0);
  EXPECT_EQ(GetPixel(screen, 415, 315), RGB(0, 160, 0));
  ImageList_EndDrag();
  // Once the drag has ended there is no image to move, so the call must fail.
  EXPECT_FALSE(ImageList_DragMove(0, 0));
  ReleaseDC(0, screen);
}
}  // namespace
