/*
 * Lays out reports on a file printer described in a temporary directory, then reads the stored
 * pages back so that tests can compare texts, figures and pixels. A test drives doc_ and
 * afterwards asks for a page by number; texts and shapes walk its metafile through eachRecord and
 * turn the records they know into plain structs. For pixels, a stored page is printed to a PNG in
 * the same directory and set against a golden file through cairo. The directory and the profile
 * variable are in place before the document is made and go only after it.
 */
#include "print/quillet/tests/qlfixture.h"

#include <cairo.h>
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
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
  char tmpl[] = "/tmp/qllayoutXXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  dir_ = tmpl;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // profile before the document below is made.
  std::ofstream(dir_ + "/win.ini", std::ios::binary) << "[windows]\r\nDevice=Office,vxpng,FILE:\r\n"
                                                         "[devices]\r\nOffice=vxpng,FILE:\r\n"
                                                         "[printer Office]\r\nDpi=300\r\n";
  setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
  doc_ = std::make_unique<TQLDocument>();
}

void QlLayoutTest::TearDown() {
  // The document goes first, while its profile and directory still exist.
  doc_.reset();
  unsetenv("VX_PROFILE_DIR");
  fs::remove_all(dir_);
}

// A failed ASSERT leaves only this helper: the calling test runs on with the failure recorded.
void QlLayoutTest::begin(int columns) {
  ASSERT_TRUE(doc_->NewDocument(false));
  ASSERT_TRUE(doc_->CreatePage(columns));
}

namespace {
// Calls f with each record of a stored page. Only a lambda without captures converts to the
// callback pointer, so f itself travels by address through the LPARAM. The metafile read is
// deleted here; when the read fails, f is not called and the caller's list stays empty.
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
    // offString counts bytes from the start of the record, so the address is formed on a byte
    // pointer first.
    std::u16string w(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(r) + t->emrtext.offString),
                     t->emrtext.nChars);
    std::string s;
    // Keeps the low byte of each UTF-16 unit, which is exact for ASCII texts.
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
      // A move record holds a single point just as a line record does, so the line's struct can
      // read it.
      case EMR_MOVETOEX: at = reinterpret_cast<const EMRLINETO*>(r)->ptl; break;
      case EMR_LINETO: {
        POINT to = reinterpret_cast<const EMRLINETO*>(r)->ptl;
        out.push_back({r->iType, RECT{at.x, at.y, to.x, to.y}});
        // The next line starts here unless a move comes between.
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
  // The chain stops at the first step that fails, and the result is then an empty path; the device
  // context and metafile are released either way.
  bool ok = StartDocA(dc, &info) > 0 && StartPage(dc) > 0 &&
            (pictures ? qlPlayPageRecords(dc, emf, &area) : PlayEnhMetaFile(dc, emf, &area)) && EndPage(dc) > 0 &&
            EndDoc(dc) > 0;
  DeleteDC(dc);
  DeleteEnhMetaFile(emf);
  return ok ? dir_ + "/" + name + "-1.png" : "";
}

long QlLayoutTest::goldenDiffer(const std::string& png, const char* golden) {
  std::string g = std::string(VX_QL_GOLDEN_DIR) + "/" + golden;
  // After this copy the page is compared with itself, so a readable file gives 0.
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
    // Rows are stepped by the stride, which is in bytes and may exceed 4 * w. The mask drops the
    // top byte, so only the colour counts.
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

