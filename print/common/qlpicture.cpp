// Picture files drawn into report pages, and the playback of a page that
// puts them in place of their placeholders.
#include "print/common/qlpicture.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/codepage/codepage.h"

const char* const QL_INVALID_GRAPHIC_TEXT =
    "Invalid graphic!\n\r\n\rProblem with the graphic file specified in MXWriteBmp.";

namespace {
constexpr int JPEG_MAX_SIDE = 16384;
constexpr int64_t MAX_PIXELS = int64_t(16) * 1024 * 1024;   // the drawing layer's largest bitmap
constexpr size_t MAX_FILE_BYTES = size_t(256) << 20;

enum PICTURE_KIND { KIND_NONE, KIND_JPEG, KIND_BITMAP, KIND_WMF, KIND_EMF, KIND_ICON };

// Judges by the extension alone. A dot before the last slash belongs to a directory, so
// "art.v2/logo" has no kind, while "art.v2/logo.jpg" is a JPEG. Only ASCII letters are raised to
// capitals.
PICTURE_KIND kindOf(const std::string& name) {
  size_t dot = name.rfind('.');
  size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return KIND_NONE;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (ext == ".JPG" || ext == ".JPEG") return KIND_JPEG;
  if (ext == ".BMP" || ext == ".RLE") return KIND_BITMAP;
  if (ext == ".WMF") return KIND_WMF;
  if (ext == ".EMF") return KIND_EMF;
  if (ext == ".ICO") return KIND_ICON;
  return KIND_NONE;
}

// The whole file; false when it cannot be read (or is beyond any picture's size).
bool readFile(const std::string& name, std::vector<uint8_t>* out, bool* tooLarge) {
  *tooLarge = false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // tellg answers -1 on failure, which must be caught before the size is treated as unsigned.
  if (size < 0) return false;
  if (uint64_t(size) > MAX_FILE_BYTES) {
    *tooLarge = true;
    return false;
  }
  in.seekg(0);
  out->resize(size_t(size));
  // An empty file counts as read; the decoder of its kind then has to refuse it.
  return size == 0 || bool(in.read(reinterpret_cast<char*>(out->data()), size));
}

// ---- JPEG ----
struct JPEG_ERROR_T {
  // Must stay first: jpegFail casts the library's pointer to this member back to the whole record.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
// libjpeg does not expect error_exit to return, so it jumps back to the setjmp in decodeJpeg.
void jpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JPEG_ERROR_T*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}
void jpegNoMessage(j_common_ptr) {}

// The decoder proper: only plain data lives across the jump (the buffers
// belong to the caller).
bool decodeJpeg(const uint8_t* data, size_t size, BITMAPINFOHEADER* info, std::vector<uint8_t>* bits,
                std::vector<uint8_t>* inks) {
  jpeg_decompress_struct d;
  JPEG_ERROR_T err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegQuiet;
  err.mgr.output_message = jpegNoMessage;
  // A decoder error comes back here with a nonzero value, and the decoder's own memory is released
  // before the refusal.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, (unsigned long)size);
  if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  // Checked before any pixel memory is taken. The area needs its own test: 16384 by 1024 is
  // exactly the 16 M allowed, while 16384 by 16384 passes the side limits and is far over it.
  if (d.image_width == 0 || d.image_height == 0 || d.image_width > JPEG_MAX_SIDE || d.image_height > JPEG_MAX_SIDE ||
      int64_t(d.image_width) * d.image_height > MAX_PIXELS) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  // Print-ready JPEGs are CMYK (Adobe's, with the inks stored inverted):
  // they are read as CMYK and turned into RGB here.
  bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
  // JCS_EXT_BGR makes the decoder write in the byte order of a 24-bit DIB, so those rows need no
  // conversion.
  d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  // DIB rows end on a 4-byte boundary: 5 pixels take 15 bytes, and (15 + 3) & ~3 gives 16.
  size_t rowBytes = (size_t(d.output_width) * 3 + 3) & ~size_t(3);
  bits->assign(rowBytes * d.output_height, 0);
  if (cmyk) inks->assign(size_t(d.output_width) * 4, 0);
  while (d.output_scanline < d.output_height) {
    uint8_t* out = bits->data() + rowBytes * d.output_scanline;
    // CMYK needs 4 bytes a pixel and does not fit the output row, so it goes through the one-row
    // ink buffer.
    JSAMPROW row = cmyk ? inks->data() : out;
    if (jpeg_read_scanlines(&d, &row, 1) != 1) {
      jpeg_destroy_decompress(&d);
      return false;
    }
    // The inks are inverted, 255 meaning none, so each colour is its ink value scaled by black.
    // Inks of 255, 128, 0 with 255 for black give red 255, green 128 and blue 0; a black value of
    // 0 makes the pixel black.
    for (size_t x = 0; cmyk && x < d.output_width; ++x) {
      const uint8_t* p = &(*inks)[x * 4];
      out[x * 3] = uint8_t(p[2] * p[3] / 255);       // blue from yellow
      out[x * 3 + 1] = uint8_t(p[1] * p[3] / 255);   // green from magenta
      out[x * 3 + 2] = uint8_t(p[0] * p[3] / 255);   // red from cyan
    }
  }
  *info = BITMAPINFOHEADER{};
  info->biSize = sizeof *info;
  info->biWidth = LONG(d.output_width);
  // A negative height marks the rows as running from the top down, the order the decoder delivers
  // them in.
  info->biHeight = -LONG(d.output_height);
  info->biPlanes = 1;
  info->biBitCount = 24;
  info->biCompression = BI_RGB;
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// Draws the whole picture into the box. The header keeps its signed height to tell the row order,
// while the source height passed along must be positive.
void stretch(HDC dc, const RECT& box, const BITMAPINFOHEADER& h, const std::vector<uint8_t>& bits, DWORD rop) {
  BITMAPINFO bi{};
  bi.bmiHeader = h;
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  StretchDIBits(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, 0, 0, h.biWidth, height,
                bits.data(), &bi, DIB_RGB_COLORS, rop);
}

// The pixels of a bitmap as a top-down 32-bit DIB.
bool bitmapBits(HBITMAP bitmap, BITMAPINFOHEADER* h, std::vector<uint8_t>* bits) {
  BITMAP bm{};
  if (!GetObjectA(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return false;
  *h = BITMAPINFOHEADER{};
  h->biSize = sizeof *h;
  h->biWidth = bm.bmWidth;
  h->biHeight = -bm.bmHeight;
  h->biPlanes = 1;
  h->biBitCount = 32;
  h->biCompression = BI_RGB;
  bits->assign(size_t(bm.bmWidth) * size_t(bm.bmHeight) * 4, 0);
  HDC mem = CreateCompatibleDC(0);
  BITMAPINFO bi{};
  bi.bmiHeader = *h;
  int rows = GetDIBits(mem, bitmap, 0, UINT(bm.bmHeight), bits->data(), &bi, DIB_RGB_COLORS);
  DeleteDC(mem);
  // A partial copy counts as a failure, so callers do not draw a half-filled picture.
  return rows == bm.bmHeight;
}

QL_PICTURE_RESULT drawBitmap(HDC dc, const std::string& name, const RECT& box) {
  HBITMAP b = HBITMAP(LoadImageA(0, name.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (!b) return QL_PICTURE_INVALID;
  BITMAPINFOHEADER h;
  std::vector<uint8_t> bits;
  bool ok = bitmapBits(b, &h, &bits);
  // The pixels have been copied out, so the bitmap can go before the result is checked and no path
  // leaks it.
  DeleteObject(b);
  if (!ok) return QL_PICTURE_INVALID;
  stretch(dc, box, h, bits, SRCCOPY);
  return QL_PICTURE_DRAWN;
}

// An icon: its mask cuts the box (AND), its colours are put in (XOR), so
// that what the icon leaves transparent keeps the page under it.
QL_PICTURE_RESULT drawIcon(HDC dc, const std::string& name, const RECT& box) {
  HICON icon = HICON(LoadImageA(0, name.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  if (!icon) return QL_PICTURE_INVALID;
  ICONINFO ii{};
  bool ok = GetIconInfo(icon, &ii);
  // GetIconInfo hands out its own copies of the bitmaps, so the icon is no longer needed; the
  // copies must be deleted here.
  DestroyIcon(icon);
  if (!ok) return QL_PICTURE_INVALID;
  BITMAPINFOHEADER mh{}, ch{};
  std::vector<uint8_t> mask, color;
  ok = ii.hbmMask && bitmapBits(ii.hbmMask, &mh, &mask);
  if (ok && ii.hbmColor) ok = bitmapBits(ii.hbmColor, &ch, &color);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  if (!ok) return QL_PICTURE_INVALID;
  // The handle has been deleted by now and is only tested for having existed.
  if (!ii.hbmColor) {
    // A monochrome icon: its mask holds the AND half above the XOR half.
    int h = -mh.biHeight / 2;
    if (h <= 0) return QL_PICTURE_INVALID;
    // A mask of 32 by 64 gives h = 32 and half = 4096 bytes: the first 4096 are the AND part and
    // the next 4096 the XOR part. The XOR part must be copied out before the mask is cut down.
    size_t half = size_t(mh.biWidth) * size_t(h) * 4;
    color.assign(mask.begin() + std::ptrdiff_t(half), mask.begin() + std::ptrdiff_t(2 * half));
    mask.resize(half);
    mh.biHeight = -h;
    ch = mh;
  }
  // The loop below uses the mask's offsets in the colour buffer, so both must have the same size.
  if (ch.biWidth != mh.biWidth || ch.biHeight != mh.biHeight) return QL_PICTURE_INVALID;
  // A white mask pixel is transparent. Its colour is set to 0, since XOR with anything else would
  // alter the page there.
  for (size_t i = 0; i + 3 < mask.size(); i += 4)
    if (mask[i] | mask[i + 1] | mask[i + 2]) std::memset(&color[i], 0, 3);
  // The order matters: AND blackens the box where the mask is black and keeps the page where it is
  // white, then XOR puts the colours onto the black.
  stretch(dc, box, mh, mask, SRCAND);
  stretch(dc, box, ch, color, SRCINVERT);
  return QL_PICTURE_DRAWN;
}

QL_PICTURE_RESULT drawEnhMetafile(HDC dc, const std::vector<uint8_t>& f, const RECT& box) {
  HENHMETAFILE emf = SetEnhMetaFileBits(UINT(f.size()), f.data());
  if (!emf) return QL_PICTURE_INVALID;
  PlayEnhMetaFile(dc, emf, &box);
  DeleteEnhMetaFile(emf);
  return QL_PICTURE_DRAWN;
}

// ---- Page playback ----
struct PLAYBACK_T {
  // Set by a rounded rectangle and cleared by the next text record, which is taken as the file
  // name for the box.
  bool armed = false;
  RECT box{};
};

// The text of a record in the ANSI code page, or an empty string if the record does not hold it.
std::string narrowText(const ENHMETARECORD* rec) {
  const auto* t = reinterpret_cast<const EMREXTTEXTOUTW*>(rec);
  if (rec->nSize < sizeof(EMREXTTEXTOUTW)) return "";
  uint64_t off = t->emrtext.offString, n = t->emrtext.nChars;
  // Offset and count come from the page, so both are held against the record's size. With a size
  // of 100 and an offset of 76, at most 12 characters of 2 bytes fit. Testing the offset first
  // keeps the subtraction from wrapping.
  if (off > rec->nSize || n > (rec->nSize - off) / 2 || n == 0) return "";
  std::vector<WCHAR> wide(static_cast<size_t>(n));
  std::memcpy(wide.data(), reinterpret_cast<const uint8_t*>(rec) + off, size_t(n) * 2);
  // The first call only measures; the second fills a string of exactly that size.
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(n), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return "";
  std::string out(size_t(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), int(n), out.data(), bytes, nullptr, nullptr);
  return out;
}

// Called for each record of the page. A rounded rectangle is held back and remembered, the next
// text record is replaced by the picture it names, and everything else is played unchanged,
// including records between the two. Every path answers 1, because 0 would stop the page.
int playRecord(HDC dc, HANDLETABLE* table, const ENHMETARECORD* rec, int handles, LPARAM data) {
  auto* p = reinterpret_cast<PLAYBACK_T*>(data);
  if (rec->iType == EMR_ROUNDRECT && rec->nSize >= sizeof(EMRROUNDRECT)) {
    p->box = reinterpret_cast<const EMRROUNDRECT*>(rec)->rclBox;
    p->armed = true;
    return 1;
  }
  if (p->armed && rec->iType == EMR_EXTTEXTOUTW) {
    p->armed = false;
    if (qlDrawPictureFile(dc, narrowText(rec), p->box) == QL_PICTURE_INVALID)
      MessageBoxA(0, QL_INVALID_GRAPHIC_TEXT, "Quillet", 0);
    return 1;
  }
  PlayEnhMetaFileRecord(dc, table, rec, UINT(handles));
  return 1;
}
}  // namespace

bool qlDecodeJpeg(const uint8_t* data, size_t size, BITMAPINFOHEADER* info, std::vector<uint8_t>* bits) {
  if (!data || size == 0) return false;
  // Lives here and not in decodeJpeg, because a longjmp there would skip the destructor of a local
  // vector.
  std::vector<uint8_t> inks;
  return decodeJpeg(data, size, info, bits, &inks);
}

QL_PICTURE_RESULT qlDrawPictureFile(HDC dc, const std::string& fileName, const RECT& box) {
  std::vector<uint8_t> f;
  bool tooLarge = false;
  // Only a file over the size limit is reported as invalid at this point, whatever its extension;
  // one that cannot be read draws nothing.
  if (!readFile(fileName, &f, &tooLarge)) return tooLarge ? QL_PICTURE_INVALID : QL_PICTURE_NOTHING;
  switch (kindOf(fileName)) {
    case KIND_JPEG: {
      BITMAPINFOHEADER h;
      std::vector<uint8_t> bits;
      if (!qlDecodeJpeg(f.data(), f.size(), &h, &bits)) return QL_PICTURE_INVALID;
      stretch(dc, box, h, bits, SRCCOPY);
      return QL_PICTURE_DRAWN;
    }
    // Bitmaps and icons are loaded again by name, so for them the read above serves only as a
    // check that the file is readable and within the limit.
    case KIND_BITMAP: return drawBitmap(dc, fileName, box);
    case KIND_ICON: return drawIcon(dc, fileName, box);
    case KIND_EMF: return drawEnhMetafile(dc, f, box);
    case KIND_WMF: return qlPlayWindowsMetafile(dc, f.data(), f.size(), box) ? QL_PICTURE_DRAWN : QL_PICTURE_INVALID;
    case KIND_NONE: break;
  }
  return QL_PICTURE_NOTHING;
}

bool qlPlayPageRecords(HDC dc, HENHMETAFILE page, const RECT* rect) {
  // Each playback starts unarmed with its own state, which playRecord receives through the data
  // pointer.
  PLAYBACK_T p;
  return EnumEnhMetaFile(dc, page, playRecord, &p, rect) != FALSE;
}
