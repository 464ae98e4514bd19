#include "print/quillet/tests/qlfixture.h"

#include <cairo.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/codepage/codepage.h"
#include "platform/gdi/winprint.h"
#include "platform/msgsink/msgsink.h"
#include "print/common/qlpicture.h"

namespace fs = std::filesystem;

void QlLayoutTest::SetUp() {
  platMessageSetEcho(false);
  platMessageLogClear();
  char tmpl[] = "/tmp/qllayoutXXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  dir_ = tmpl;
  std::ofstream(dir_ + "/win.ini", std::ios::binary) << "[windows]\r\nDevice=Office,vxpng,FILE:\r\n"
                                                         "[devices]\r\nOffice=vxpng,FILE:\r\n"
                                                         "[printer Office]\r\nDpi=300\r\n";
  setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
  doc_ = std::make_unique<TQLDocument>();
}

void QlLayoutTest::TearDown() {
  doc_.reset();
  unsetenv("VX_PROFILE_DIR");
  fs::remove_all(dir_);
}

void QlLayoutTest::begin(int columns) {
  ASSERT_TRUE(doc_->NewDocument(false));
  ASSERT_TRUE(doc_->CreatePage(columns));
}

namespace {
template <class F>
void eachRecord(TQLDocument& doc, int page, F f) {
  HENHMETAFILE emf = 0;
  ASSERT_TRUE(doc.ReportData()->ReadPage(&emf, page)) << "page " << page;
  EnumEnhMetaFile(
      0, emf,
      [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM p) {
        (*reinterpret_cast<F*>(p))(r);
        return 1;
      },
      &f, nullptr);
  DeleteEnhMetaFile(emf);
}
}  // namespace

std::vector<QL_DRAWN_TEXT_T> QlLayoutTest::texts(int page) {
  std::vector<QL_DRAWN_TEXT_T> out;
  eachRecord(*doc_, page, [&](const ENHMETARECORD* r) {
    if (r->iType != EMR_EXTTEXTOUTW) return;
    const auto* t = reinterpret_cast<const EMREXTTEXTOUTW*>(r);
    std::u16string w(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(r) + t->emrtext.offString),
                     t->emrtext.nChars);
    std::string s;
    for (char16_t c : w) s += char(c);
    out.push_back({s, t->emrtext.ptlReference.x, t->emrtext.ptlReference.y, t->emrtext.rcl});
  });
  return out;
}

std::vector<QL_DRAWN_SHAPE_T> QlLayoutTest::shapes(int page) {
  std::vector<QL_DRAWN_SHAPE_T> out;
  POINT at{};
  eachRecord(*doc_, page, [&](const ENHMETARECORD* r) {
    switch (r->iType) {
      case EMR_RECTANGLE:
      case EMR_ELLIPSE: out.push_back({r->iType, reinterpret_cast<const EMRELLIPSE*>(r)->rclBox}); break;
      case EMR_ROUNDRECT: out.push_back({r->iType, reinterpret_cast<const EMRROUNDRECT*>(r)->rclBox}); break;
      case EMR_MOVETOEX: at = reinterpret_cast<const EMRLINETO*>(r)->ptl; break;
      case EMR_LINETO: {
        POINT to = reinterpret_cast<const EMRLINETO*>(r)->ptl;
        out.push_back({r->iType, RECT{at.x, at.y, to.x, to.y}});
        at = to;
        break;
      }
      default: break;
    }
  });
  return out;
}

std::string QlLayoutTest::words(int page) {
  std::string out;
  for (const QL_DRAWN_TEXT_T& t : texts(page)) {
    if (!out.empty()) out += '|';
    out += t.text;
  }
  return out;
}

std::vector<std::string> QlLayoutTest::messages() {
  std::vector<std::string> out;
  for (const MSG_SINK_ENTRY_T& m : platMessageLog()) out.push_back(m.text);
  return out;
}

std::string QlLayoutTest::pagePng(int page, bool pictures, const std::string& name) {
  HENHMETAFILE emf = 0;
  if (!doc_->ReportData()->ReadPage(&emf, page)) return "";
  std::string out = dir_ + "/" + name + ".png";
  HDC dc = CreateDCA(nullptr, "Office", nullptr, nullptr);
  RECT area{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
  DOCINFOA info{sizeof(DOCINFOA), "page", out.c_str(), nullptr, 0};
  bool ok = StartDocA(dc, &info) > 0 && StartPage(dc) > 0 &&
            (pictures ? qlPlayPageRecords(dc, emf, &area) : PlayEnhMetaFile(dc, emf, &area)) && EndPage(dc) > 0 &&
            EndDoc(dc) > 0;
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
  return ok ? dir_ + "/" + name + "-1.png" : "";
}

long QlLayoutTest::goldenDiffer(const std::string& png, const char* golden) {
  std::string g = std::string(VX_QL_GOLDEN_DIR) + "/" + golden;
  if (std::getenv("VX_UPDATE_GOLDEN")) fs::copy_file(png, g, fs::copy_options::overwrite_existing);
  cairo_surface_t* sa = cairo_image_surface_create_from_png(png.c_str());
  cairo_surface_t* sb = cairo_image_surface_create_from_png(g.c_str());
  long differ = -1;
  if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS && cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(sa) == cairo_image_surface_get_width(sb) &&
      cairo_image_surface_get_height(sa) == cairo_image_surface_get_height(sb)) {
    differ = 0;
    int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
    const uint8_t* pa = cairo_image_surface_get_data(sa);
    const uint8_t* pb = cairo_image_surface_get_data(sb);
    int sta = cairo_image_surface_get_stride(sa), stb = cairo_image_surface_get_stride(sb);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((*reinterpret_cast<const uint32_t*>(pa + y * sta + x * 4) & 0xFFFFFF) !=
            (*reinterpret_cast<const uint32_t*>(pb + y * stb + x * 4) & 0xFFFFFF))
          ++differ;
  }
  cairo_surface_destroy(sa);
  cairo_surface_destroy(sb);
  return differ;
}

long qlPngPixel(const std::string& png, int x, int y) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  long v = -1;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && x >= 0 && y >= 0 &&
      x < cairo_image_surface_get_width(s) && y < cairo_image_surface_get_height(s))
    v = long(*reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                y * cairo_image_surface_get_stride(s) + x * 4) &
             0xFFFFFF);
  cairo_surface_destroy(s);
  return v;
}

int qlCharWidth(TQLDocument& doc) {
  TQLItemFont f;
  f.height = doc.FontHeight(12);
  return doc.TextWidth("M", f);
}

int qlLineHeight(TQLDocument& doc) {
  TQLLine line;
  TQLLineItem it;
  it.text = "M";
  it.font.height = doc.FontHeight(12);
  line.items.push_back(it);
  doc.MeasureLine(line);
  return line.height;
}

bool qlWriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return bool(out);
}

bool qlWriteJpeg(const std::string& path, int width, int height, const std::vector<uint32_t>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  // No chroma subsampling: every pixel keeps its own colour.
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = rgb[size_t(y * width + x)];
      row[size_t(x) * 3] = uint8_t(p >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(p);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

namespace {
void put16(std::string& s, unsigned v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
}  // namespace

bool qlWriteRle8Bitmap(const std::string& path) {
  // Colour 0 blue, 1 red; bottom row first: blue, then red; each row one run.
  std::string bits;
  bits += std::string("\x04\x00\x00\x00", 4);   // 4 x colour 0, end of line
  bits += std::string("\x04\x01\x00\x00", 4);   // 4 x colour 1, end of line
  bits += std::string("\x00\x01", 2);           // end of bitmap
  std::string s = "BM";
  uint32_t off = 14 + 40 + 2 * 4;
  put32(s, off + uint32_t(bits.size()));
  put32(s, 0);
  put32(s, off);
  put32(s, 40);
  put32(s, 4);
  put32(s, 2);
  put16(s, 1);
  put16(s, 8);
  put32(s, BI_RLE8);
  put32(s, uint32_t(bits.size()));
  put32(s, 0);
  put32(s, 0);
  put32(s, 2);
  put32(s, 0);
  put32(s, 0x000000FF);   // blue (B, G, R, 0)
  put32(s, 0x00FF0000);   // red
  return qlWriteFile(path, s + bits);
}

bool qlWriteWmf(const std::string& path) {
  std::string s;
  // Placeable header: bounds 0, 0, 100, 100 at 1440 units an inch.
  put32(s, 0x9AC6CDD7u);
  put16(s, 0);
  put16(s, 0);
  put16(s, 0);
  put16(s, 100);
  put16(s, 100);
  put16(s, 1440);
  put32(s, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(s[i]) | (uint8_t(s[i + 1]) << 8));
  put16(s, sum);
  std::string records;
  // CREATEBRUSHINDIRECT solid green; SELECTOBJECT 0; RECTANGLE 10, 10, 90, 90; EOF.
  put32(records, 7);
  put16(records, 0x02FC);
  put16(records, BS_SOLID);
  put32(records, 0x0000FF00);
  put16(records, 0);
  put32(records, 4);
  put16(records, 0x012D);
  put16(records, 0);
  put32(records, 7);
  put16(records, 0x041B);
  put16(records, 90);
  put16(records, 90);
  put16(records, 10);
  put16(records, 10);
  put32(records, 3);
  put16(records, 0);
  // The metafile header: on disk, 9 words, version 3.
  put16(s, 2);
  put16(s, 9);
  put16(s, 0x0300);
  put32(s, uint32_t(9 + records.size() / 2));
  put16(s, 1);
  put32(s, 7);
  put16(s, 0);
  return qlWriteFile(path, s + records);
}
