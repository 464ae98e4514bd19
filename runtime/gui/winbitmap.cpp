// Bitmaps, icons and screen captures: loading by name, drawing, captures
// into bitmaps and packed DIBs, BMP files through a channel, icon files.
#include "runtime/gui/winbitmap.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fileio.h"
#include "mxerror.h"
#include "mxstr.h"
#include "platform/clipboard/clipboard.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/fileio/platfile.h"
#include "runtime/gui/winclass.h"
#include "seqdev.h"

namespace {
constexpr const char* CLIPBOARD_NAME = "CLIPBOARD:";
// The bound itself is excluded: iconLoad takes "32001" as a number, while "32000" goes on as a
// file name.
constexpr uint32_t PREDEFINED_ICON_ABOVE = 32000;
constexpr BYTE PC_EXPLICIT_FLAG = 2;
constexpr size_t BMP_FILE_MAX = 64u * 1024 * 1024;   // larger files are not read as icons
constexpr size_t CORE_HEADER_SIZE = 12;

// Put together byte by byte, so the pointer needs no alignment and the byte order of the machine
// does not matter. Bytes 28 00 (hex) give 40.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; a top byte of 0x80 or more shifted by 24 as an int would
// run into the sign bit.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// put16 keeps just the low 16 bits, so the two calls split the value: 0x00010028 is stored as 28
// 00 01 00.
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// A core header is told by its size word alone, so at least 4 bytes must be readable at `header`.
// Its fields are 16 bits wide and sit at other offsets than those of an info header.
bool isCore(const void* header) { return u32(static_cast<const uint8_t*>(header)) == CORE_HEADER_SIZE; }

// A null text becomes an empty string. The cast to unsigned char is needed because toupper is
// undefined for negative values, which a plain char above 127 can be.
std::string upper(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A file found along the directory search path, loaded as a DIB section.
HBITMAP bitmapFromSearchPath(const char* name, UINT flags) {
  // The first call starts the search with the name; the calls with null go on with the same
  // search.
  for (const char* c = pathNextCandidate(name); c; c = pathNextCandidate(nullptr)) {
    if (platFileKind(c) != PLAT_KIND_FILE) continue;
    std::string file = c;
    // The first plain file found decides the result: when it does not load as a bitmap the answer
    // is null, and later directories are not tried.
    return HBITMAP(LoadImageA(0, file.c_str(), IMAGE_BITMAP, 0, 0, flags | LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  }
  return 0;
}

// The tests run from the most specific form to the least: clipboard, predefined id, "file,n", then
// a plain file. `flags` reach just the last of these. The caller's text is changed, so it must be
// writable.
HBITMAP loadByName(char* name, UINT flags) {
  if (!name) return 0;
  strUpper(name);
  if (std::strcmp(name, CLIPBOARD_NAME) == 0) {
    if (!OpenClipboard(0)) return 0;
    // The clipboard keeps ownership of its own handle, so the caller gets a copy that it may
    // delete. Without a bitmap on the clipboard the handle is null and bmpCopy answers null too.
    HBITMAP copy = bmpCopy(HBITMAP(GetClipboardData(CF_BITMAP)));
    CloseClipboard();
    return copy;
  }
  // Starting from "not empty" keeps an empty name from counting as a number.
  bool digits = *name != 0;
  for (const char* p = name; *p; p++) digits = digits && std::isdigit(static_cast<unsigned char>(*p));
  // Five digits at most keep atoi far from overflow. A number outside both id ranges is not
  // refused but goes on as a file name.
  if (digits && std::strlen(name) <= 5) {
    uint32_t id = uint32_t(std::atoi(name));
    if ((id >= PREDEFINED_BITMAP_FIRST && id <= PREDEFINED_BITMAP_FIRST_END) ||
        (id >= PREDEFINED_BITMAP_SECOND && id <= PREDEFINED_BITMAP_SECOND_END))
      return LoadBitmapA(0, MAKEINTRESOURCEA(id));
  }
  if (std::strchr(name, ',')) return bmpFromIcon(name);
  return bitmapFromSearchPath(name, flags);
}

// The whole content of a channel opened for reading; false when it cannot
// be opened (its error left pending) or is larger than `limit`.
bool readChannel(const char* name, size_t limit, std::vector<uint8_t>* out) {
  std::string channelName = std::string("BINARY: ") + name;
  sfcbtype channel;
  // The channel block is cleared before the open, so that its error field and the rest start from
  // zero.
  std::memset(&channel, 0, sizeof channel);
  seqOpen(&channel, channelName.c_str(), SEQ_INPUT);
  if (errState.pending || channel.error) {
    seqClose(&channel);
    return false;
  }
  char block[4096];
  bool ok = true;
  for (;;) {
    int32_t n = seqRead(&channel, block, int32_t(sizeof block));
    // The bytes are added before the limit is tested, so on a refusal `out` can hold up to one
    // block more than `limit`. Its content counts only when the function answers true.
    if (n > 0) out->insert(out->end(), block, block + n);
    if (out->size() > limit) {
      ok = false;
      break;
    }
    // A short block marks the end. A file of exactly 8192 bytes gives two full blocks, and the
    // third read, which brings nothing, ends the loop.
    if (n < int32_t(sizeof block) || errState.pending) break;
  }
  seqClose(&channel);
  // Reading up to the end is normal here, so the shared end-of-file state is cleared and not left
  // for the caller to find.
  seqState.eof = 0;
  return ok && !errState.pending;
}

// Made with CreateDCA, so the caller must give it back with DeleteDC and not with ReleaseDC.
HDC displayDc() { return CreateDCA("DISPLAY", nullptr, nullptr, nullptr); }

// Pixels of the composed screen into a new 32-bit bitmap.
HBITMAP screenBitmap(int x, int y, int w, int h) {
  std::vector<uint32_t> pixels;
  int sw = 0, sh = 0;
  // x and y must not be negative, since the copy below tests just the right and bottom edges;
  // bmpCaptureScreenRect clamps them to 0 first.
  if (!platGdiCapture(0, &pixels, &sw, &sh) || w <= 0 || h <= 0) return 0;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  // A negative height declares the rows as top-down, the order in which `rows` is filled.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> rows(size_t(w) * size_t(h));
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      int sx = x + i, sy = y + j;
      // Places right of or below the captured screen become 0, which is black.
      rows[size_t(j) * size_t(w) + size_t(i)] = sx < sw && sy < sh ? pixels[size_t(sy) * size_t(sw) + size_t(sx)] : 0;
    }
  HDC screen = GetDC(0);
  HBITMAP b = CreateCompatibleBitmap(screen, w, h);
  // SetDIBits answers the number of rows it set; with fewer than h the bitmap would be partly
  // undefined, so it is dropped.
  if (b && SetDIBits(screen, b, 0, UINT(h), rows.data(), &info, DIB_RGB_COLORS) != h) {
    DeleteObject(b);
    b = 0;
  }
  ReleaseDC(0, screen);
  return b;
}

// The picture of the rectangle in `dc`'s coordinates copied into a new
// compatible bitmap.
HBITMAP copyFromDc(HDC dc, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  HDC mem = CreateCompatibleDC(dc);
  // Made compatible with `dc` and not with `mem`: a new memory DC holds a 1 x 1 monochrome bitmap,
  // and a bitmap compatible with it would lose the colours.
  HBITMAP b = mem ? CreateCompatibleBitmap(dc, w, h) : 0;
  if (b) {
    HGDIOBJ old = SelectObject(mem, b);
    BitBlt(mem, 0, 0, w, h, dc, x, y, SRCCOPY);
    // The bitmap must be out of the memory DC before it is handed on, because a bitmap can be
    // selected into just one DC at a time.
    SelectObject(mem, old);
  }
  if (mem) DeleteDC(mem);
  return b;
}

// Backing store for a BITMAPINFO whose table length is known only at run time. The pointer from
// info() holds until `bytes` is resized or assigned again.
struct HEADER_BYTES_T {
  std::vector<uint8_t> bytes;      // info header and colour table
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(bytes.data()); }
};

// An info header for the bitmap at its own depth with room for the table.
bool infoFor(HBITMAP bitmap, HEADER_BYTES_T* h) {
  BITMAP bm{};
  if (!bitmap || GetObjectA(bitmap, int(sizeof bm), &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0) return false;
  BITMAPINFOHEADER hd{};
  hd.biSize = sizeof hd;
  hd.biWidth = bm.bmWidth;
  hd.biHeight = bm.bmHeight;
  hd.biPlanes = 1;
  // Planes and bits per plane are folded into one depth: 4 planes of 1 bit make a 4-bit DIB.
  hd.biBitCount = WORD(bm.bmPlanes * bm.bmBitsPixel);
  hd.biCompression = BI_RGB;
  // biClrUsed is still 0 here, so the depth decides the table: 8 bits give 40 + 256 * 4 = 1064
  // bytes, 24 bits just the 40 of the header.
  h->bytes.assign(sizeof hd + size_t(dibColorCount(&hd)) * sizeof(RGBQUAD), 0);
  std::memcpy(h->bytes.data(), &hd, sizeof hd);
  return true;
}

// Rounds a row up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
// words, 32 bytes. The product is taken in 64 bits so that a large width cannot overflow it.
size_t rowBytes(int32_t width, int32_t bpp) { return size_t((int64_t(width) * bpp + 31) / 32) * 4; }
}  // namespace

// ---- Loading ----

HBITMAP bmpLoad(const char* nameWithOptions) {
  if (!nameWithOptions) return 0;
  std::string text = nameWithOptions;
  if (text == CLIPBOARD_NAME) return bmpLoadByName(text.data());
  // The first slash ends the name, so a path written with forward slashes is cut there:
  // "dir/pic.bmp" asks for "dir".
  size_t slash = text.find('/');
  std::string name = text.substr(0, slash);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  UINT flags = 0;
  while (slash != std::string::npos) {
    size_t next = text.find('/', slash + 1);
    // Each option runs to the next slash or the end and is cut at its first blank. "pic.bmp /3d
    // /t" gives the name "pic.bmp" and the options "3D" and "T"; unknown options are passed over.
    std::string option = upper(text.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1).c_str());
    size_t blank = option.find(' ');
    if (blank != std::string::npos) option.resize(blank);
    if (option == "3D") flags |= LR_LOADMAP3DCOLORS;
    else if (option == "T") flags |= LR_LOADTRANSPARENT;
    slash = next;
  }
  if (name.empty()) return 0;
  // The resource is looked up under the name as written; loadByName upper-cases it only
  // afterwards, in the local copy and not in the caller's text.
  HBITMAP b = HBITMAP(LoadImageA(winClassInstance(), name.c_str(), IMAGE_BITMAP, 0, 0, flags));
  if (b) return b;
  return loadByName(name.data(), flags);
}

HBITMAP bmpLoadByName(char* name) { return loadByName(name, 0); }

HBITMAP bmpCopy(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || GetObjectA(bitmap, int(sizeof bm), &bm) == 0) return 0;
  // Width and height 0 ask CopyImage to keep the size of the source. The copy belongs to the
  // caller.
  return HBITMAP(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0));
}

HPALETTE bmpPaletteOf(HBITMAP bitmap) {
  DIBSECTION ds{};
  if (!bitmap) return 0;
  // GetObjectA fills a whole DIBSECTION only for a DIB section; for a device bitmap it answers a
  // smaller size, which leads to the halftone palette below.
  if (GetObjectA(bitmap, int(sizeof ds), &ds) == int(sizeof ds) && ds.dsBmih.biBitCount <= 8) {
    HEADER_BYTES_T h;
    // Room for 256 entries whatever the depth, so that GetDIBits cannot write its table past the
    // buffer.
    h.bytes.assign(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    std::memcpy(h.bytes.data(), &ds.dsBmih, sizeof ds.dsBmih);
    h.info()->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    HDC dc = displayDc();
    // With no rows and no buffer asked for, GetDIBits just fills in the header and the colour
    // table.
    GetDIBits(dc, bitmap, 0, 0, nullptr, h.info(), DIB_RGB_COLORS);
    DeleteDC(dc);
    int n = dibColorCount(&h.info()->bmiHeader);
    if (n > 0 && n <= 256) {
      std::vector<uint8_t> lp(sizeof(LOGPALETTE) + size_t(n) * sizeof(PALETTEENTRY));
      auto* pal = reinterpret_cast<LOGPALETTE*>(lp.data());
      pal->palVersion = 0x300;
      pal->palNumEntries = WORD(n);
      const RGBQUAD* q = h.info()->bmiColors;
      // Copied field by field because RGBQUAD stores blue first and PALETTEENTRY red first.
      for (int i = 0; i < n; i++) pal->palPalEntry[i] = PALETTEENTRY{q[i].rgbRed, q[i].rgbGreen, q[i].rgbBlue, 0};
      return CreatePalette(pal);
    }
  }
  HDC screen = GetDC(0);
  HPALETTE p = CreateHalftonePalette(screen);
  ReleaseDC(0, screen);
  return p;
}

// ---- Drawing ----

DWORD bmpRasterOp(int32_t rasterIndex) {
  static const DWORD ops[BMP_RASTER_COUNT] = {SRCCOPY, NOTSRCCOPY, SRCINVERT, SRCPAINT, SRCAND, NOTSRCERASE};
  // The index counts from 1, so 3 picks ops[2], SRCINVERT. The 0 for other indexes serves
  // bmpStretchDraw as its sign to draw nothing.
  return rasterIndex >= 1 && rasterIndex <= BMP_RASTER_COUNT ? ops[rasterIndex - 1] : 0;
}

void bmpDraw(HDC dc, HBITMAP bitmap) {
  BITMAP bm{};
  if (!dc || !bitmap || GetObjectA(bitmap, int(sizeof bm), &bm) == 0) return;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  // The DC gets its first bitmap back before it is deleted, which leaves the caller's bitmap free
  // to be selected elsewhere.
  SelectObject(mem, old);
  DeleteDC(mem);
}

void bmpStretchDraw(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, int32_t width, int32_t height, int32_t rasterIndex) {
  DWORD rop = bmpRasterOp(rasterIndex);
  BITMAP bm{};
  if (!rop || !dc || !bitmap || GetObjectA(bitmap, int(sizeof bm), &bm) == 0) return;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, bitmap);
  StretchBlt(dc, x, y, width, height, mem, 0, 0, bm.bmWidth, bm.bmHeight, rop);
  SelectObject(mem, old);
  DeleteDC(mem);
}

int32_t bmpShowOnScreen(const char* name, int32_t, int32_t, int32_t) {
  HBITMAP b = bmpLoad(name);
  if (!b) return 0;
  HDC screen = GetDC(0);
  bmpDraw(screen, b);
  ReleaseDC(0, screen);
  // bmpLoad hands over ownership, so the bitmap is deleted once it has been drawn.
  DeleteObject(b);
  return 1;
}

// ---- Captures ----

HBITMAP bmpCaptureScreenRect(const RECT* rect) {
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
  // The width is measured from the clamped left edge: left -10 and right 100 give 0 and a width of
  // 100, not 110. A rectangle wholly off the screen, such as 900 to 1000 on a screen 800 wide,
  // comes out at -100 and is refused by screenBitmap.
  int left = std::max<int>(0, rect->left), top = std::max<int>(0, rect->top);
  int w = std::min<int>(GetSystemMetrics(SM_CXSCREEN), rect->right) - left;
  int h = std::min<int>(GetSystemMetrics(SM_CYSCREEN), rect->bottom) - top;
  return screenBitmap(left, top, w, h);
}

HBITMAP bmpCaptureWindowRect(HWND window, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!window) {
    RECT r{left, top, right, bottom};
    return bmpCaptureScreenRect(&r);
  }
  if (!IsWindow(window)) return 0;
  HDC dc = GetDC(window);
  if (!dc) return 0;
  // The window's DC has its origin at the client area's top left, so the coordinates are used as
  // they are. Empty or reversed rectangles are refused in copyFromDc.
  HBITMAP b = copyFromDc(dc, left, top, right - left, bottom - top);
  ReleaseDC(window, dc);
  return b;
}

HGLOBAL bmpCopyScreenRectToDib(const RECT* rect) {
  HBITMAP b = bmpCaptureScreenRect(rect);
  if (!b) return 0;
  HPALETTE palette = dibExplicitPalette();
  HGLOBAL dib = dibFromBitmap(b, palette);
  // dibFromBitmap has put the former palette back into its DC by now, so this one is no longer
  // selected and can be deleted.
  if (palette) DeleteObject(palette);
  DeleteObject(b);
  return dib;
}

HGLOBAL bmpCopyWindowToDib(HWND window, int32_t mode) {
  if (!window || !IsWindow(window) || (mode != GUI_CAPTURE_WINDOW && mode != GUI_CAPTURE_CLIENT)) return 0;
  RECT r{};
  HDC dc = 0;
  if (mode == GUI_CAPTURE_WINDOW) {
    GetWindowRect(window, &r);
    // A window DC counts from the window's own corner. Moving the rectangle there turns right and
    // bottom into width and height: (100, 50, 500, 350) becomes (0, 0, 400, 300).
    OffsetRect(&r, -r.left, -r.top);
    dc = GetWindowDC(window);
  } else {
    GetClientRect(window, &r);
    dc = GetDC(window);
  }
  if (!dc) return 0;
  HBITMAP b = copyFromDc(dc, 0, 0, r.right, r.bottom);
  ReleaseDC(window, dc);
  if (!b) return 0;
  HGLOBAL dib = dibFromBitmap(b, 0);
  DeleteObject(b);
  return dib;
}

HGLOBAL bmpFreeGlobal(HGLOBAL block) {
  if (block) GlobalFree(block);
  // The constant 0 lets a caller free a block and clear its handle in one assignment.
  return 0;
}

int32_t bmpSaveScreenRect(const char* name, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  std::string target = upper(name);
  if (target == CLIPBOARD_NAME) {
    HBITMAP capture = bmpCaptureScreenRect(&r);
    if (!capture) return 0;
    if (OpenClipboard(0)) {
      EmptyClipboard();
      HBITMAP copy = bmpCopy(capture);
      // Once SetClipboardData succeeds the system owns the copy, so it is deleted here only when
      // the call fails. The capture itself stays ours and is deleted below.
      if (copy && !SetClipboardData(CF_BITMAP, copy)) DeleteObject(copy);
      CloseClipboard();
    }
    return DeleteObject(capture) ? 1 : 0;
  }
  std::string channelName = "BINARY: " + target;
  sfcbtype channel;
  std::memset(&channel, 0, sizeof channel);
  seqOpen(&channel, channelName.c_str(), SEQ_OUTPUT);
  if (errState.pending || channel.error) {
    seqClose(&channel);
    return 0;
  }
  // Captured only after the channel is open, so a name that cannot be opened costs no capture.
  HBITMAP capture = bmpCaptureScreenRect(&r);
  bool ok = capture != 0;
  if (ok) {
    HDC screen = GetDC(0);
    int32_t depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    int32_t paletteSize = GetDeviceCaps(screen, SIZEPALETTE);
    BITMAP bm{};
    GetObjectA(capture, int(sizeof bm), &bm);
    size_t row = rowBytes(bm.bmWidth, depth), table = size_t(paletteSize) * sizeof(RGBQUAD);
    // The buffer holds at least 256 table entries, whatever the palette size, because GetDIBits
    // may write a full table for an 8-bit depth. Only `table` bytes of it go into the file.
    std::vector<uint8_t> info(BMP_INFO_HEADER_SIZE + std::max<size_t>(table, 256 * sizeof(RGBQUAD)), 0);
    put32(&info[0], BMP_INFO_HEADER_SIZE);
    put32(&info[4], uint32_t(bm.bmWidth));
    put32(&info[8], uint32_t(bm.bmHeight));
    put16(&info[12], 1);
    put16(&info[14], uint32_t(depth));
    std::vector<uint8_t> bits(row * size_t(bm.bmHeight));
    ok = GetDIBits(screen, capture, 0, UINT(bm.bmHeight), bits.data(), reinterpret_cast<BITMAPINFO*>(info.data()),
                   DIB_RGB_COLORS) == bm.bmHeight;
    ReleaseDC(0, screen);
    // The header as this file describes it: no compression, no resolution
    // and colour counts.
    for (int at : {16, 20, 24, 28, 32, 36}) put32(&info[size_t(at)], 0);
    uint8_t file[BMP_FILE_HEADER_SIZE] = {'B', 'M'};
    // File size and offset of the bits. For 100 x 50 pixels at 32 bits without a palette a row is
    // 400 bytes, the offset 14 + 40 = 54 and the size 20000 + 54 = 20054.
    put32(file + 2, uint32_t(size_t(bm.bmHeight) * row + table + BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE));
    put32(file + 10, uint32_t(table + BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE));
    if (ok) {
      seqWrite(&channel, reinterpret_cast<const char*>(file), BMP_FILE_HEADER_SIZE);
      seqWrite(&channel, reinterpret_cast<const char*>(info.data()), int32_t(BMP_INFO_HEADER_SIZE + table));
      // GetDIBits gave the rows bottom-up, as the file keeps them.
      for (int32_t y = 0; y < bm.bmHeight && !errState.pending; y++)
        seqWrite(&channel, reinterpret_cast<const char*>(bits.data() + size_t(y) * row), int32_t(row));
      ok = !errState.pending && !channel.error;
    }
    DeleteObject(capture);
  }
  seqClose(&channel);
  // Taken after the close, so that an error raised while closing also turns the answer into 0.
  bool closed = !errState.pending;
  seqState.eof = 0;
  return ok && closed ? 1 : 0;
}

// ---- Packed DIBs ----

int32_t dibColorCount(const void* header) {
  if (!header) return 0;
  const auto* p = static_cast<const uint8_t*>(header);
  int32_t bpp = dibBitsOf(header);
  // A core header ends after 12 bytes and has no count of used colours; reading at offset 32 would
  // land in its table or bits.
  if (!isCore(header)) {
    uint32_t used = u32(p + 32);
    // A count that is set wins over the depth, even above 8 bits, and is cut to 256.
    if (used) return used > 256 ? 256 : int32_t(used);
  }
  return bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0;
}

int32_t dibColorTableSize(const void* header) { return dibColorCount(header) * (isCore(header) ? 3 : 4); }

const uint8_t* dibBits(const void* packedDib) {
  if (!packedDib) return nullptr;
  // The header's own size word is used, so headers longer than 40 bytes work too. For a 40-byte
  // header at 8 bits the bits start at 40 + 1024 = 1064.
  return static_cast<const uint8_t*>(packedDib) + u32(static_cast<const uint8_t*>(packedDib)) +
         dibColorTableSize(packedDib);
}

int32_t dibWidth(const void* header) {
  const auto* p = static_cast<const uint8_t*>(header);
  return !p ? 0 : isCore(header) ? u16(p + 4) : int32_t(u32(p + 4));
}
int32_t dibHeight(const void* header) {
  const auto* p = static_cast<const uint8_t*>(header);
  // The height of an info header is signed and handed on as it stands: a top-down DIB answers a
  // negative number.
  return !p ? 0 : isCore(header) ? u16(p + 6) : int32_t(u32(p + 8));
}
int32_t dibBitsOf(const void* header) {
  const auto* p = static_cast<const uint8_t*>(header);
  return !p ? 0 : isCore(header) ? u16(p + 10) : u16(p + 14);
}

HPALETTE dibExplicitPalette() {
  HDC screen = GetDC(0);
  int n = GetDeviceCaps(screen, SIZEPALETTE);
  ReleaseDC(0, screen);
  if (n <= 0) return 0;
  std::vector<uint8_t> lp(sizeof(LOGPALETTE) + size_t(n) * sizeof(PALETTEENTRY));
  auto* pal = reinterpret_cast<LOGPALETTE*>(lp.data());
  pal->palVersion = 0x300;
  pal->palNumEntries = WORD(n);
  // With the explicit flag the low word of an entry is a hardware palette index, so red takes its
  // low byte and green its high byte: entry 300 becomes red 44, green 1.
  for (int i = 0; i < n; i++) pal->palPalEntry[i] = PALETTEENTRY{BYTE(i), BYTE(i >> 8), 0, PC_EXPLICIT_FLAG};
  return CreatePalette(pal);
}

HGLOBAL dibFromBitmap(HBITMAP bitmap, HPALETTE palette) {
  HEADER_BYTES_T h;
  if (!infoFor(bitmap, &h)) return 0;
  HDC dc = GetDC(0);
  // The palette has to be selected and realized before GetDIBits, which translates the colours
  // through it.
  HPALETTE old = SelectPalette(dc, palette ? palette : HPALETTE(GetStockObject(DEFAULT_PALETTE)), FALSE);
  RealizePalette(dc);
  // Refers to the header in `h`, not to the one in the block, so it stays readable after the block
  // is unlocked.
  BITMAPINFOHEADER& hd = h.info()->bmiHeader;
  size_t headerBytes = h.bytes.size(), image = rowBytes(hd.biWidth, hd.biBitCount) * size_t(hd.biHeight);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(headerBytes + image));
  bool ok = false;
  if (auto* p = static_cast<uint8_t*>(block ? GlobalLock(block) : nullptr)) {
    std::memcpy(p, h.bytes.data(), headerBytes);
    auto* info = reinterpret_cast<BITMAPINFO*>(p);
    // The positive height makes GetDIBits deliver the rows bottom-up; it also fills the colour
    // table between header and bits.
    ok = GetDIBits(dc, bitmap, 0, UINT(hd.biHeight), p + headerBytes, info, DIB_RGB_COLORS) == hd.biHeight;
    GlobalUnlock(block);
  }
  if (old) SelectPalette(dc, old, FALSE);
  ReleaseDC(0, dc);
  // GlobalFree answers null when it succeeds, which clears the handle as well.
  if (!ok && block) block = GlobalFree(block);
  return ok ? block : 0;
}

// ---- Icons ----

int32_t iconCount(const char* fileName) {
  if (!fileName || !*fileName) return 0;
  // Index 0xFFFFFFFF extracts nothing but asks for the number of icons, which comes back in place
  // of a handle.
  HICON n = ExtractIconA(0, fileName, 0xFFFFFFFFu);
  return n == HICON(1) ? 0 : int32_t(n);
}

HGLOBAL iconReadFile(const char* name) {
  if (!name || !*name) return 0;
  std::vector<uint8_t> f;
  if (!readChannel(name, BMP_FILE_MAX, &f)) return 0;
  // A 6-byte directory header and one 16-byte entry are the least an icon file can hold: the first
  // word must be 0, the type 1 and the count above 0.
  if (f.size() < 6 + 16 || u16(&f[0]) != 0 || u16(&f[2]) != 1 || u16(&f[4]) == 0) return 0;
  uint32_t bytes = u32(&f[6 + 8]), offset = u32(&f[6 + 12]);
  // The offset is tested first, so that the subtraction cannot wrap; adding offset and size could
  // overflow 32 bits and pass by mistake.
  if (bytes == 0 || offset > f.size() || bytes > f.size() - offset) return 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  auto* p = static_cast<uint8_t*>(block ? GlobalLock(block) : nullptr);
  if (!p) return block ? GlobalFree(block) : 0;
  std::memcpy(p, f.data() + offset, bytes);
  GlobalUnlock(block);
  return block;
}

HICON iconFromImage(HGLOBAL image) {
  DWORD size = image ? GlobalSize(image) : 0;
  const auto* p = static_cast<const uint8_t*>(size ? GlobalLock(image) : nullptr);
  if (!p) return 0;
  HICON icon = 0;
  // Runs once; the loop is there so that every refusal can `break` to the one GlobalUnlock at the
  // end.
  do {
    if (size < BMP_INFO_HEADER_SIZE) break;
    uint32_t headerSize = u32(p);
    int32_t width = int32_t(u32(p + 4)), fullHeight = int32_t(u32(p + 8));
    uint16_t planes = u16(p + 12), bpp = u16(p + 14);
    uint32_t compression = u32(p + 16);
    if (headerSize < BMP_INFO_HEADER_SIZE || headerSize > size || planes != 1 || compression != BI_RGB) break;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) break;
    // The XOR and AND masks share the header's height.
    int32_t height = fullHeight / 2;
    // The limit on both sides also keeps the size products below small, so they cannot overflow.
    if (width <= 0 || width > ICON_MAX_SIDE || height <= 0 || height > ICON_MAX_SIDE) break;
    uint32_t used = u32(p + 32);
    uint32_t colors = bpp <= 8 ? (used ? used : 1u << bpp) : 0;
    if (bpp <= 8 && colors > (1u << bpp)) break;
    // For 32 x 32 at 4 bits the table is 64 bytes, an XOR row 16 and an AND row 4, so the parts
    // take 40 + 64 + 512 + 128 = 744 bytes.
    size_t table = size_t(colors) * 4, xorRow = rowBytes(width, bpp), andRow = rowBytes(width, 1);
    size_t xorBytes = xorRow * size_t(height), andBytes = andRow * size_t(height);
    // Each part is compared with what the parts before it leave over, and in this order no
    // subtraction goes below zero.
    if (table > size - headerSize || xorBytes > size - headerSize - table ||
        andBytes > size - headerSize - table - xorBytes)
      break;
    // The XOR part as a device bitmap of the display, its bits taken.
    std::vector<uint8_t> info(BMP_INFO_HEADER_SIZE + table);
    std::memcpy(info.data(), p, BMP_INFO_HEADER_SIZE);
    // The copy gets a plain 40-byte header even if the image has a longer one, because the table
    // is placed right behind those 40 bytes. The height is halved as well, or CreateDIBitmap would
    // take the AND mask for picture rows.
    put32(&info[0], BMP_INFO_HEADER_SIZE);
    put32(&info[8], uint32_t(height));
    std::memcpy(info.data() + BMP_INFO_HEADER_SIZE, p + headerSize, table);
    HDC dc = displayDc();
    HBITMAP device = CreateDIBitmap(dc, reinterpret_cast<BITMAPINFOHEADER*>(info.data()), CBM_INIT,
                                    p + headerSize + table, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
    DeleteDC(dc);
    BITMAP bm{};
    if (!device || GetObjectA(device, int(sizeof bm), &bm) == 0) {
      if (device) DeleteObject(device);
      break;
    }
    std::vector<uint8_t> xorBits(size_t(bm.bmWidthBytes) * size_t(bm.bmHeight));
    GetBitmapBits(device, LONG(xorBits.size()), xorBits.data());
    DeleteObject(device);
    // The AND mask: DIB rows bottom-up padded to 4 bytes, into device rows
    // top-down padded to 2.
    const uint8_t* mask = p + headerSize + table + xorBytes;
    // Rows of 16 pixels take 2 bytes here and 4 in the DIB. A device row is never longer than a
    // DIB row, so the copy below stays inside its source row.
    size_t deviceRow = size_t((width + 15) / 16) * 2;
    std::vector<uint8_t> andBits(deviceRow * size_t(height));
    for (int32_t y = 0; y < height; y++)
      std::memcpy(&andBits[size_t(y) * deviceRow], mask + size_t(height - 1 - y) * andRow, deviceRow);
    icon = CreateIcon(winClassInstance(), width, height, BYTE(bm.bmPlanes), BYTE(bm.bmBitsPixel), andBits.data(),
                      xorBits.data());
  } while (false);
  GlobalUnlock(image);
  return icon;
}

HICON iconLoad(const char* name) {
  if (!name || !*name) return 0;
  char* end = nullptr;
  unsigned long number = std::strtoul(name, &end, 10);
  // The whole text must be a number and fit the 16 bits of a resource id: "32512" qualifies,
  // "70000" goes on as a file name.
  if (end != name && !*end && number > PREDEFINED_ICON_ABOVE && number <= 0xFFFF)
    return LoadIconA(0, MAKEINTRESOURCEA(number));
  // The last comma counts, so a file name may contain commas itself: "a,b.dll,2" is icon 2 of
  // "a,b.dll".
  if (const char* comma = std::strrchr(name, ',')) {
    std::string file(name, size_t(comma - name));
    while (!file.empty() && file.back() == ' ') file.pop_back();
    long index = std::strtol(comma + 1, &end, 10);
    if (end == comma + 1 || index < 0) return 0;
    HICON icon = ExtractIconA(winClassInstance(), file.c_str(), UINT(index));
    // ExtractIconA answers 1, which is no handle, for a file that is not of an icon-bearing kind.
    return icon == HICON(1) ? 0 : icon;
  }
  HICON icon = 0;
  if (HGLOBAL image = iconReadFile(name)) {
    icon = iconFromImage(image);
    GlobalFree(image);
  } else if (errState.pending) {
    return 0;
  }
  if (!icon) {
    // Covers files that hold icons without being icon files, such as programs and libraries, by
    // taking their first icon.
    icon = ExtractIconA(winClassInstance(), name, 0);
    if (icon == HICON(1)) icon = 0;
  }
  return icon;
}

HBITMAP bmpFromIcon(const char* name) {
  HICON icon = iconLoad(name);
  if (!icon) return 0;
  int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
  HDC screen = GetDC(0);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP b = mem ? CreateCompatibleBitmap(screen, w, h) : 0;
  if (b) {
    HGDIOBJ old = SelectObject(mem, b);
    RECT r{0, 0, w, h};
    // A new bitmap has undefined content and the icon leaves its transparent parts unpainted, so
    // the white has to go in first.
    FillRect(mem, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(mem, 0, 0, icon, w, h, 0, 0, DI_NORMAL);
    SelectObject(mem, old);
  }
  if (mem) DeleteDC(mem);
  ReleaseDC(0, screen);
  DestroyIcon(icon);
  return b;
}

HICON bmpLoadIcon(const char* name, int32_t width, int32_t height) {
  if (!name || !*name) return 0;
  HINSTANCE module = winClassInstance();
  if (HICON icon = HICON(LoadImageA(module, name, IMAGE_ICON, width, height, 0))) return icon;
  // With LR_DEFAULTSIZE a size of 0 means the system's icon size; without the flag it would mean
  // the size stored in the resource.
  if (HICON icon = HICON(LoadImageA(module, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE))) return icon;
  return iconLoad(name);
}
