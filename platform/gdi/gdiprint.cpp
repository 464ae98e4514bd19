// Printer DCs and their jobs: pages recorded as metafiles, played at EndDoc
// into a PDF (cairo's PDF surface) or PNG files, and the job log.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "platform/fileio/platfile.h"
#include "platform/gdi/gdiengine.h"
#include "platform/gdi/gdimeta.h"
#include "platform/gdi/winprint.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
constexpr DWORD ERROR_WRITE_FAULT = 29;

// ---- Output files being written: removed when the process ends ----
std::mutex& tempLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::set<std::string>& temps() {
  static auto* s = new std::set<std::string>;
  return *s;
}
// The process whose jobs the files are: a child made by fork that ends
// must not take its parent's output with it.
pid_t& tempOwner() {
  static pid_t owner = 0;
  return owner;
}
void removeTempsAtExit() {
  std::lock_guard<std::mutex> g(tempLock());
  if (tempOwner() != getpid()) return;
  for (const std::string& t : temps()) unlink(t.c_str());
  temps().clear();
}
// A new file beside `target` for its content, or -1 (errno set).
int openTemp(const std::string& target, std::string* name) {
  static bool hooked = [] { return std::atexit(removeTempsAtExit) == 0; }();
  (void)hooked;
  static int serial = 0;
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::lock_guard<std::mutex> g(tempLock());
  if (tempOwner() != getpid()) {
    // Files listed by the parent before a fork are its own.
    temps().clear();
    tempOwner() = getpid();
  }
  *name = dir + "." + base + ".vxprint-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) temps().insert(*name);
  return fd;
}
void dropTemp(const std::string& name) {
  std::lock_guard<std::mutex> g(tempLock());
  unlink(name.c_str());
  temps().erase(name);
}
bool keepTemp(const std::string& name, const std::string& target) {
  std::lock_guard<std::mutex> g(tempLock());
  bool ok = rename(name.c_str(), target.c_str()) == 0;
  if (!ok) unlink(name.c_str());
  temps().erase(name);
  return ok;
}

// ---- The job log ----
void logLine(const std::string& line) {
  const char* path = std::getenv("VX_PRINT_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}
}  // namespace

// A recorded page and the mode it was drawn under.
struct PAGE_REC_T {
  std::shared_ptr<META_T> meta;
  DEVMODEA mode{};
  PRINTER_PAGE_T page;
};
struct JOB_T {
  int id = 0;
  std::string title, output;       // as the program named them
  std::string target;              // the host name (PDF) or its stem (PNG: "<stem>-<n>.png")
  std::string temp;                // the file created at StartDoc
  int fd = -1;
  bool inPage = false;
  std::vector<PAGE_REC_T> pages;
};
struct PRINT_DC_T {
  PRINTER_T printer;
  DEVMODEA mode{};
  PRINTER_PAGE_T page;
  bool info = true;
  ABORTPROC abort = nullptr;
  std::unique_ptr<JOB_T> job;
  ~PRINT_DC_T() { endJob(); }
  void endJob() {
    if (!job) return;
    if (job->fd >= 0) close(job->fd);
    if (!job->temp.empty()) dropTemp(job->temp);
    job.reset();
  }
};

namespace {
void setCaps(DC_T& dc, const PRINTER_PAGE_T& page) {
  dc.caps.assign(META_CAPS, 0);
  auto set = [&](int index, int v) { dc.caps[size_t(index)] = v; };
  set(TECHNOLOGY, DT_RASPRINTER);
  set(HORZSIZE, page.horzSize);
  set(VERTSIZE, page.vertSize);
  set(HORZRES, page.horzRes);
  set(VERTRES, page.vertRes);
  set(BITSPIXEL, 24);
  set(PLANES, 1);
  set(NUMCOLORS, -1);
  set(RASTERCAPS, RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP);
  set(LOGPIXELSX, page.dpi);
  set(LOGPIXELSY, page.dpi);
  set(COLORRES, 24);
  set(PHYSICALWIDTH, page.physicalWidth);
  set(PHYSICALHEIGHT, page.physicalHeight);
  set(PHYSICALOFFSETX, page.offsetX);
  set(PHYSICALOFFSETY, page.offsetY);
}

// The printer state of a DC that draws; lock held.
std::shared_ptr<DC_T> drawingDc(HDC h, PRINT_DC_T** p) {
  auto dc = gdiDc(h);
  if (!dc || !dc->print || dc->print->info) {
    if (dc) SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  *p = dc->print.get();
  return dc;
}

// Puts the DC's present state at the head of a page's recording, so that the
// objects and settings chosen before StartPage play back with the page.
void recordState(HDC h, DC_T& dc, META_DC_T& m) {
  const DC_STATE_T& st = dc.st;
  gdiMetaValue(m, EMR_SETMAPMODE, DWORD(st.mapMode));
  gdiMetaPoint(m, EMR_SETWINDOWEXTEX, st.winExt.cx, st.winExt.cy);
  gdiMetaPoint(m, EMR_SETVIEWPORTEXTEX, st.vpExt.cx, st.vpExt.cy);
  gdiMetaPoint(m, EMR_SETWINDOWORGEX, st.winOrg.x, st.winOrg.y);
  gdiMetaPoint(m, EMR_SETVIEWPORTORGEX, st.vpOrg.x, st.vpOrg.y);
  gdiMetaValue(m, EMR_SETTEXTCOLOR, st.text);
  gdiMetaValue(m, EMR_SETBKCOLOR, st.bk);
  gdiMetaValue(m, EMR_SETBKMODE, DWORD(st.bkMode));
  gdiMetaValue(m, EMR_SETROP2, DWORD(st.rop2));
  gdiMetaValue(m, EMR_SETTEXTALIGN, st.align);
  for (UINT type : {OBJ_PEN, OBJ_BRUSH, OBJ_FONT})
    if (HGDIOBJ o = GetCurrentObject(h, type)) gdiMetaSelect(m, o);
  gdiMetaPoint(m, EMR_MOVETOEX, st.pos.x, st.pos.y);
}

std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// ---- Playing a page ----
// Whether a page draws anything besides text: a page of text alone is
// played without white paper under it (no pixels are written but those of
// opaque text backgrounds).
bool drawsPixels(const META_T& m) {
  for (uint32_t off : m.offsets) {
    DWORD type;
    std::memcpy(&type, m.bytes.data() + off, sizeof type);
    switch (type) {
      case EMR_HEADER: case EMR_EOF: case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX:
      case EMR_SETVIEWPORTORGEX: case EMR_SETMAPMODE: case EMR_SETBKMODE: case EMR_SETROP2: case EMR_SETTEXTALIGN:
      case EMR_SETTEXTCOLOR: case EMR_SETBKCOLOR: case EMR_MOVETOEX: case EMR_SAVEDC: case EMR_RESTOREDC:
      case EMR_SELECTOBJECT: case EMR_CREATEPEN: case EMR_CREATEBRUSHINDIRECT: case EMR_DELETEOBJECT:
      case EMR_EXTCREATEFONTINDIRECTW: case EMR_EXTTEXTOUTW: case EMR_INTERSECTCLIPRECT:
        break;
      default:
        return true;
    }
  }
  return false;
}

// The printable area of a page played onto pixels, on white paper; with
// `sink` set the text is taken aside (and a page of text alone is played
// onto transparent pixels: only what is drawn is made white where untouched).
std::unique_ptr<SURFACE_T> playPage(const PAGE_REC_T& rec, TEXT_SINK_T* sink) {
  GDI_LOCK;
  int w = rec.page.horzRes, h = rec.page.vertRes;
  auto b = std::make_shared<BITMAP_T>();
  b->width = w;
  b->height = h;
  b->surface = std::make_unique<SURFACE_T>(w, h, true);
  if (!sink || drawsPixels(*rec.meta))
    for (int y = 0; y < h; y++) std::fill(&b->surface->at(0, y), &b->surface->at(0, y) + w, 0xFFFFFFFFu);
  b->surface->flush();
  HBITMAP hb = gdiNew(GDI_BITMAP, b);
  HDC mem = gdiNewDc(DC_MEMORY, 0);
  gdiDc(mem)->scaledFonts = true;
  HGDIOBJ old = SelectObject(mem, hb);
  HENHMETAFILE emf = gdiMetaFileNew(rec.meta);
  if (sink) sink->surface = b->surface.get();
  gdiTextSink = sink;
  RECT area{0, 0, w, h};
  PlayEnhMetaFile(mem, emf, &area);
  gdiTextSink = nullptr;
  DeleteEnhMetaFile(emf);
  SelectObject(mem, old);
  DeleteDC(mem);
  std::unique_ptr<SURFACE_T> s = std::move(b->surface);
  b->surface = std::make_unique<SURFACE_T>(1, 1);
  DeleteObject(hb);
  return s;
}

// The face of a run, opened from the file fontconfig matches (the faces
// stay open for the process: a page may use any of them again).
cairo_font_face_t* cairoFace(const VECTOR_FONT_T& f) {
  static auto* faces = new std::map<std::pair<std::string, std::string>, cairo_font_face_t*>;
  static FT_Library library = [] {
    FT_Library l = nullptr;
    gdiEngine().FT_Init_FreeType(&l);
    return l;
  }();
  auto key = std::make_pair(f.family, f.style);
  if (auto it = faces->find(key); it != faces->end()) return it->second;
  gdiFontconfigReady();
  FcPattern* p = gdiEngine().FcPatternCreate();
  gdiEngine().FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.family.c_str()));
  if (!f.style.empty()) gdiEngine().FcPatternAddString(p, FC_STYLE, reinterpret_cast<const FcChar8*>(f.style.c_str()));
  gdiEngine().FcConfigSubstitute(nullptr, p, FcMatchPattern);
  gdiEngine().FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* match = gdiEngine().FcFontMatch(nullptr, p, &result);
  gdiEngine().FcPatternDestroy(p);
  FcChar8* file = nullptr;
  int index = 0;
  FT_Face ft = nullptr;
  if (match && gdiEngine().FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && library) {
    gdiEngine().FcPatternGetInteger(match, FC_INDEX, 0, &index);
    if (gdiEngine().FT_New_Face(library, reinterpret_cast<const char*>(file), index, &ft) != 0) ft = nullptr;
  }
  if (match) gdiEngine().FcPatternDestroy(match);
  cairo_font_face_t* face = ft ? gdiEngine().cairo_ft_font_face_create_for_ft_face(ft, 0) : nullptr;
  (*faces)[key] = face;
  return face;
}

void setColor(cairo_t* cr, uint32_t c) {
  gdiEngine().cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

// A shape taken aside as paths: outlines through the centres of the pixels
// the raster drawing would set, the pen centred on them.
void showShape(cairo_t* cr, const TEXT_RUN_T& s) {
  gdiEngine().cairo_save(cr);
  gdiEngine().cairo_new_path(cr);
  const std::vector<POINT>& p = s.points;
  double w = s.penWidth;
  switch (s.shape) {
    case SHAPE_RECT:
      if (w > 0) gdiEngine().cairo_rectangle(cr, p[0].x + 0.5, p[0].y + 0.5, p[1].x - p[0].x - 1, p[1].y - p[0].y - 1);
      else gdiEngine().cairo_rectangle(cr, p[0].x, p[0].y, p[1].x - p[0].x - 1, p[1].y - p[0].y - 1);
      break;
    case SHAPE_ELLIPSE: {
      double cx = (p[0].x + p[1].x) / 2.0, cy = (p[0].y + p[1].y) / 2.0;
      double rx = (p[1].x - p[0].x - 1) / 2.0, ry = (p[1].y - p[0].y - 1) / 2.0;
      gdiEngine().cairo_translate(cr, cx, cy);
      gdiEngine().cairo_scale(cr, rx, ry);
      gdiEngine().cairo_arc(cr, 0, 0, 1, 0, 2 * 3.14159265358979323846);
      break;
    }
    default:
      for (size_t i = 0; i < p.size(); i++)
        (i ? gdiEngine().cairo_line_to : gdiEngine().cairo_move_to)(cr, p[i].x + 0.5, p[i].y + 0.5);
      if (s.shape == SHAPE_POLYGON) gdiEngine().cairo_close_path(cr);
      break;
  }
  gdiEngine().cairo_restore(cr);   // the path stays, in page coordinates
  gdiEngine().cairo_save(cr);
  if (s.filled) {
    setColor(cr, s.fill);
    gdiEngine().cairo_set_fill_rule(cr, s.winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    gdiEngine().cairo_fill_preserve(cr);
  }
  if (w > 0) {
    setColor(cr, s.penColor);
    gdiEngine().cairo_set_line_width(cr, w);
    gdiEngine().cairo_set_line_cap(cr, w > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    gdiEngine().cairo_set_line_join(cr, w > 1 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    gdiEngine().cairo_stroke_preserve(cr);
  }
  gdiEngine().cairo_new_path(cr);
  gdiEngine().cairo_restore(cr);
}

// Shows the runs taken aside as glyphs, in pixels of the printable area.
void showRuns(cairo_t* cr, const std::vector<TEXT_RUN_T>& runs, int width, int height) {
  for (const TEXT_RUN_T& r : runs) {
    if (r.shape != SHAPE_TEXT) {
      showShape(cr, r);
      continue;
    }
    cairo_font_face_t* face = cairoFace(r.font);
    if (!face || r.text.empty()) continue;
    gdiEngine().cairo_save(cr);
    // The clip of the whole printable area is the page's own.
    bool whole = r.clip.size() == 1 && r.clip[0].left <= 0 && r.clip[0].top <= 0 && r.clip[0].right >= width &&
                 r.clip[0].bottom >= height;
    if (!whole) {
      gdiEngine().cairo_new_path(cr);
      for (const RECT& c : r.clip) gdiEngine().cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
      gdiEngine().cairo_clip(cr);
    }
    setColor(cr, r.color);
    gdiEngine().cairo_translate(cr, r.x, r.y);
    if (r.turned) gdiEngine().cairo_rotate(cr, 3.14159265358979323846 / 2);
    gdiEngine().cairo_set_font_face(cr, face);
    cairo_matrix_t fm;
    gdiEngine().cairo_matrix_init_scale(&fm, r.font.sx, r.font.sy);
    gdiEngine().cairo_set_font_matrix(cr, &fm);
    cairo_scaled_font_t* sf = gdiEngine().cairo_get_scaled_font(cr);
    std::vector<cairo_glyph_t> glyphs;
    if (FT_Face ft = gdiEngine().cairo_ft_scaled_font_lock_face(sf)) {
      double pen = 0;
      for (size_t i = 0; i < r.text.size(); i++) {
        glyphs.push_back(cairo_glyph_t{gdiEngine().FT_Get_Char_Index(ft, r.text[i]), pen, 0});
        pen += r.advances[i];
      }
      gdiEngine().cairo_ft_scaled_font_unlock_face(sf);
    }
    gdiEngine().cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    gdiEngine().cairo_restore(cr);
  }
}

cairo_status_t writeFd(void* closure, const unsigned char* data, unsigned int length) {
  int fd = *static_cast<int*>(closure);
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
    data += n;
    length -= unsigned(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

// The pages of the output in order: copies of each page in turn, or of the
// whole document when the first page's mode collates.
std::vector<const PAGE_REC_T*> outputOrder(const JOB_T& job) {
  std::vector<const PAGE_REC_T*> out;
  if (job.pages.empty()) return out;
  const DEVMODEA& first = job.pages.front().mode;
  if (first.dmCollate == DMCOLLATE_TRUE && first.dmCopies > 1) {
    for (int c = 0; c < first.dmCopies; c++)
      for (const PAGE_REC_T& p : job.pages) out.push_back(&p);
  } else {
    for (const PAGE_REC_T& p : job.pages)
      for (int c = 0; c < std::max<int>(1, p.mode.dmCopies); c++) out.push_back(&p);
  }
  return out;
}

bool writePdf(JOB_T& job) {
  auto order = outputOrder(job);
  double w0 = 612, h0 = 792;
  if (!order.empty()) {
    w0 = order[0]->page.physicalWidth * 72.0 / order[0]->page.dpi;
    h0 = order[0]->page.physicalHeight * 72.0 / order[0]->page.dpi;
  }
  cairo_surface_t* pdf = gdiEngine().cairo_pdf_surface_create_for_stream(writeFd, &job.fd, w0, h0);
  gdiEngine().cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, job.title.c_str());
  gdiEngine().cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATOR, "vxprint");
  gdiEngine().cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATE_DATE, "2000-01-01T00:00:00Z");
  for (const PAGE_REC_T* p : order) {
    const PRINTER_PAGE_T& pg = p->page;
    gdiEngine().cairo_pdf_surface_set_size(pdf, pg.physicalWidth * 72.0 / pg.dpi, pg.physicalHeight * 72.0 / pg.dpi);
    cairo_t* cr = gdiEngine().cairo_create(pdf);
    gdiEngine().cairo_scale(cr, 72.0 / pg.dpi, 72.0 / pg.dpi);
    gdiEngine().cairo_translate(cr, pg.offsetX, pg.offsetY);
    TEXT_SINK_T sink;
    std::unique_ptr<SURFACE_T> pixels = playPage(*p, &sink);
    RECT d = sink.dirty;
    if (d.right > d.left && d.bottom > d.top) {
      // Only the rectangle drawn into goes into the page, as one opaque
      // picture (white where a page of text was not drawn into).
      bool white = true;
      for (int y = d.top; y < d.bottom; y++)
        for (int x = d.left; x < d.right; x++) {
          uint32_t& px = pixels->at(x, y);
          if (!(px >> 24)) px = 0xFFFFFFFFu;
          white = white && px == 0xFFFFFFFFu;
        }
      pixels->flush();
      // White on the white paper (the background of opaque text) shows nothing.
      if (white) d = RECT{0, 0, 0, 0};
    }
    if (d.right > d.left && d.bottom > d.top) {
      cairo_surface_t* part = gdiEngine().cairo_surface_create_for_rectangle(pixels->cairo(), d.left, d.top, d.right - d.left,
                                                                 d.bottom - d.top);
      gdiEngine().cairo_set_source_surface(cr, part, d.left, d.top);
      gdiEngine().cairo_pattern_set_filter(gdiEngine().cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      gdiEngine().cairo_paint(cr);
      gdiEngine().cairo_surface_destroy(part);
    }
    showRuns(cr, sink.runs, pg.horzRes, pg.vertRes);
    gdiEngine().cairo_show_page(cr);
    gdiEngine().cairo_destroy(cr);
  }
  gdiEngine().cairo_surface_finish(pdf);
  bool ok = gdiEngine().cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  gdiEngine().cairo_surface_destroy(pdf);
  return ok;
}

// One page on white paper at the printer's resolution.
bool writePng(const PAGE_REC_T& p, int fd) {
  const PRINTER_PAGE_T& pg = p.page;
  std::unique_ptr<SURFACE_T> area = playPage(p, nullptr);
  cairo_surface_t* paper = gdiEngine().cairo_image_surface_create(CAIRO_FORMAT_RGB24, pg.physicalWidth, pg.physicalHeight);
  cairo_t* cr = gdiEngine().cairo_create(paper);
  gdiEngine().cairo_set_source_rgb(cr, 1, 1, 1);
  gdiEngine().cairo_paint(cr);
  gdiEngine().cairo_set_source_surface(cr, area->cairo(), pg.offsetX, pg.offsetY);
  gdiEngine().cairo_paint(cr);
  gdiEngine().cairo_destroy(cr);
  bool ok = gdiEngine().cairo_surface_write_to_png_stream(paper, writeFd, &fd) == CAIRO_STATUS_SUCCESS;
  gdiEngine().cairo_surface_destroy(paper);
  return ok;
}

bool isPng(const PRINTER_T& p) { return strcasecmp(p.driver.c_str(), "vxpng") == 0; }

// Writes a finished job; false (the job's files gone) when it fails.
bool writeJob(PRINT_DC_T& pd) {
  JOB_T& job = *pd.job;
  if (!isPng(pd.printer)) {
    bool ok = writePdf(job) && fsync(job.fd) == 0;
    ok = close(job.fd) == 0 && ok;
    job.fd = -1;
    if (!ok) return false;
    bool kept = keepTemp(job.temp, job.target);
    job.temp.clear();
    return kept;
  }
  // Every page is written before any takes its name: a job that fails
  // part way leaves none of its pages.
  auto order = outputOrder(job);
  std::vector<std::pair<std::string, std::string>> written;   // temporary, target
  bool ok = true;
  for (size_t n = 0; n < order.size() && ok; n++) {
    std::string target = job.target + "-" + std::to_string(n + 1) + ".png", temp;
    int fd = openTemp(target, &temp);
    if (fd < 0) {
      ok = false;
      break;
    }
    written.emplace_back(temp, target);
    ok = writePng(*order[n], fd);
    ok = close(fd) == 0 && ok;
  }
  size_t kept = 0;
  while (ok && kept < written.size()) {
    if (keepTemp(written[kept].first, written[kept].second)) kept++;
    else ok = false;
  }
  if (!ok) {
    for (size_t i = 0; i < kept; i++) unlink(written[i].second.c_str());
    for (size_t i = kept; i < written.size(); i++) dropTemp(written[i].first);
  }
  return ok;
}

int nextJobId = 1;
}  // namespace

bool gdiSinkShape(const TARGET_T& t, int kind, const std::vector<POINT>& points, const PEN_T& pen,
                  const BRUSH_T& brush) {
  TEXT_SINK_T* sink = gdiTextSink;
  if (!sink || t.surface != sink->surface || !t.dc || t.dc->st.rop2 != R2_COPYPEN || points.empty()) return false;
  bool solidPen = pen.style == PS_SOLID || pen.style == PS_INSIDEFRAME, noPen = pen.style == PS_NULL;
  bool solidBrush = brush.style == BS_SOLID && brush.sysColor < 0, noBrush = brush.style == BS_NULL;
  if ((!solidPen && !noPen) || (!solidBrush && !noBrush)) return false;
  const REGION_T& c = t.clip;
  if (c.rects.size() != 1 || c.rects[0].left > 0 || c.rects[0].top > 0 || c.rects[0].right < t.surface->width ||
      c.rects[0].bottom < t.surface->height)
    return false;
  TEXT_RUN_T s;
  s.shape = kind;
  for (POINT p : points) s.points.push_back(POINT{p.x + t.ox, p.y + t.oy});
  s.penWidth = noPen ? 0 : std::max(1, pen.width);
  s.penColor = gdiPixel(pen.color);
  s.filled = solidBrush && kind != SHAPE_LINES;
  s.fill = gdiPixel(brush.color);
  s.winding = t.dc->st.polyFill == WINDING;
  sink->runs.push_back(std::move(s));
  return true;
}

// ---- DCs of printers (gdidc.cpp calls these) ----
HDC gdiPrinterDc(LPCSTR device, const void* mode, bool info) {
  PRINTER_T p;
  DEVMODEA dm;
  PRINTER_PAGE_T page;
  if (!platPrinterFind(device, &p)) return 0;
  if (!platPrinterModeFor(p, static_cast<const DEVMODEA*>(mode), &dm) || !platPrinterPage(p, dm, &page)) return 0;
  GDI_LOCK;
  HDC h = gdiNewDc(DC_PRINTER, 0);
  auto dc = gdiDc(h);
  dc->scaledFonts = true;
  setCaps(*dc, page);
  auto pd = std::make_shared<PRINT_DC_T>();
  pd->printer = p;
  pd->mode = dm;
  pd->page = page;
  pd->info = info;
  dc->print = pd;
  return h;
}

HDC ResetDCA(HDC h, const DEVMODEA* mode) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc || !dc->print) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  PRINT_DC_T& pd = *dc->print;
  if (!mode) return h;
  if (pd.job && pd.job->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (mode->dmSize < sizeof(DEVMODEA) || !platDevModeValid(pd.printer, *mode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DEVMODEA dm = pd.mode;
  platDevModeMerge(dm, *mode);
  PRINTER_PAGE_T page;
  if (!platPrinterPage(pd.printer, dm, &page)) return 0;
  pd.mode = dm;
  pd.page = page;
  setCaps(*dc, page);
  return h;
}

// ---- Jobs ----
int SetAbortProc(HDC h, ABORTPROC proc) {
  GDI_LOCK;
  PRINT_DC_T* pd;
  if (!drawingDc(h, &pd)) return SP_ERROR;
  pd->abort = proc;
  return 1;
}

int StartDocA(HDC h, const DOCINFOA* info) {
  GDI_LOCK;
  PRINT_DC_T* pd;
  if (!drawingDc(h, &pd)) return SP_ERROR;
  if (pd->job || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  auto job = std::make_unique<JOB_T>();
  job->title = info->lpszDocName ? info->lpszDocName : "";
  bool toFile = strcasecmp(pd->printer.port.c_str(), "FILE:") == 0;
  job->output = toFile ? (info->lpszOutput ? info->lpszOutput : "") : pd->printer.port;
  if (job->output.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  char host[4096];
  if (platMapName(job->output.c_str(), host, sizeof host) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return SP_ERROR;
  }
  job->target = host;
  if (isPng(pd->printer) && job->target.size() > 4 &&
      strcasecmp(job->target.c_str() + job->target.size() - 4, ".png") == 0)
    job->target.resize(job->target.size() - 4);
  // The file is made now, so that a place that cannot be written fails here.
  job->fd = openTemp(isPng(pd->printer) ? job->target + "-1.png" : job->target, &job->temp);
  if (job->fd < 0) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    job->temp.clear();
    return SP_ERROR;
  }
  if (isPng(pd->printer)) {
    // The pages get files of their own at the end.
    close(job->fd);
    job->fd = -1;
    dropTemp(job->temp);
    job->temp.clear();
  }
  job->id = nextJobId++;
  // One line a call: the names cannot end it or the title's quotes.
  std::string title = job->title, output = job->output;
  for (std::string* t : {&title, &output})
    for (char& c : *t)
      if (c == '\n' || c == '\r' || (c == '"' && t == &title)) c = '\'';
  logLine("startdoc \"" + title + "\" " + output);
  pd->job = std::move(job);
  return pd->job->id;
}

int StartPage(HDC h) {
  GDI_LOCK;
  PRINT_DC_T* pd;
  auto dc = drawingDc(h, &pd);
  if (!dc || !pd->job || pd->job->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  auto m = std::make_shared<META_DC_T>();
  m->dc = dc.get();
  m->caps = dc->caps;
  dc->meta = m;
  recordState(h, *dc, *m);
  pd->job->inPage = true;
  return 1;
}

int EndPage(HDC h) {
  ABORTPROC abort = nullptr;
  {
    GDI_LOCK;
    PRINT_DC_T* pd;
    auto dc = drawingDc(h, &pd);
    if (!dc || !pd->job || !pd->job->inPage || !dc->meta) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SP_ERROR;
    }
    PAGE_REC_T rec;
    rec.meta = gdiMetaFinish(*dc->meta);
    dc->meta.reset();
    pd->job->inPage = false;
    if (!rec.meta) {
      pd->endJob();
      logLine("abortdoc");
      return SP_ERROR;
    }
    rec.mode = pd->mode;
    rec.page = pd->page;
    pd->job->pages.push_back(rec);
    const DEVMODEA& dm = rec.mode;
    logLine("page " + std::to_string(pd->job->pages.size()) + " paper=" + std::to_string(dm.dmPaperSize) +
            " bin=" + std::to_string(dm.dmDefaultSource) + " orient=" + std::to_string(dm.dmOrientation) +
            " copies=" + std::to_string(dm.dmCopies));
    abort = pd->abort;
  }
  // The abort procedure runs without the lock: it may pump messages.
  if (abort && !abort(h, 0)) {
    GDI_LOCK;
    PRINT_DC_T* pd;
    if (drawingDc(h, &pd) && pd->job) {
      pd->endJob();
      logLine("abortdoc");
    }
    return SP_APPABORT;
  }
  return 1;
}

int EndDoc(HDC h) {
  GDI_LOCK;
  PRINT_DC_T* pd;
  auto dc = drawingDc(h, &pd);
  if (!dc || !pd->job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  if (pd->job->inPage) {
    // A page left open is dropped: it was never ended.
    dc->meta.reset();
    pd->job->inPage = false;
  }
  bool ok = writeJob(*pd);
  pd->endJob();
  logLine(ok ? "enddoc" : "abortdoc");
  if (!ok) {
    SetLastError(ERROR_WRITE_FAULT);
    return SP_OUTOFDISK;
  }
  return 1;
}

int AbortDoc(HDC h) {
  GDI_LOCK;
  PRINT_DC_T* pd;
  auto dc = drawingDc(h, &pd);
  if (!dc || !pd->job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  dc->meta.reset();
  pd->endJob();
  logLine("abortdoc");
  return 1;
}

int Escape(HDC h, int escape, int inSize, LPCSTR in, LPVOID) {
  GDI_LOCK;
  auto dc = gdiDc(h);
  if (!dc || !dc->print) {
    if (dc) SetLastError(ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  PRINT_DC_T* pd = dc->print.get();
  // The query is answered by information DCs too.
  if (escape == QUERYESCSUPPORT) {
    int asked = 0;
    if (!in || inSize < int(sizeof asked)) return 0;
    std::memcpy(&asked, in, sizeof asked);
    return asked == QUERYESCSUPPORT || asked == PASSTHROUGH ? 1 : 0;
  }
  if (escape == PASSTHROUGH) {
    WORD count = 0;
    if (!in || inSize < int(sizeof count) || !pd->job) return SP_ERROR;
    std::memcpy(&count, in, sizeof count);
    if (int(count) > inSize - int(sizeof count)) return SP_ERROR;
    logLine("escape " + std::to_string(escape) + " " + hex(reinterpret_cast<const uint8_t*>(in) + 2, count));
    return count;
  }
  return 0;
}
