// A 1,000-page text report through the report engine's exports, as a report
// program builds it (libquillet.so loaded and called through
// standard-convention pointers): 50 lines of 80 characters a page, a page
// header and a footer with the page number, printed to a PDF printer; beside
// it cairo drawing the same lines in the same face straight onto a PDF
// surface (the limit). The fixed faces throughout (DejaVu Sans Mono in the
// cells). The two sections have no frame: the PDF printer draws a page that
// holds any figure (a frame is a rectangle) as a picture of the whole page,
// which costs about ten times as much as its text. Aims: BM_ReportPdf at least 0.3 of BM_CairoReportPdf's pages a
// second, and BM_ReportBuild (the document alone) at least 2,000 pages a
// second.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {
constexpr int PAGES = 1000, LINES = 50, WIDTH = 80;
// 10 points at 300 dpi: a 41-pixel cell, 22 pixels a character.
constexpr int POINTS = 10, CELL = 41, ADVANCE = 22, DPI = 300;

using FN0 = int32_t __attribute__((stdcall)) (*)();
using FN1 = int32_t __attribute__((stdcall)) (*)(int32_t);
using FN2 = int32_t __attribute__((stdcall)) (*)(int32_t, int32_t);
using TEXT_FN = int32_t __attribute__((stdcall)) (*)(const char*, int32_t, int32_t, int32_t, int32_t);

const std::string& dir() {
  static const std::string d = [] {
    char tmpl[] = "/tmp/bench_report.XXXXXX";
    std::string made = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::ofstream(made + "/win.ini") << "[windows]\r\nDevice=Bench,vxpdf," << made << "/report.pdf\r\n[devices]\r\nBench=vxpdf,"
                                     << made << "/report.pdf\r\n[printer Bench]\r\nDpi=300\r\n";
    static std::string removed = made;
    std::atexit([] {
      for (const char* f : {"/win.ini", "/report.pdf", "/cairo.pdf"}) std::remove((removed + f).c_str());
      rmdir(removed.c_str());
    });
    return made;
  }();
  return d;
}

// The report engine, loaded once as a program loads it (its settings first).
struct ENGINE_T {
  void* lib = nullptr;
  FN0 clear, end, endHeader;
  FN1 create, newDoc, height, print;
  FN2 begin, writeHeader;
  using FRAME_FN = int32_t __attribute__((stdcall)) (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
  FRAME_FN frame;
  TEXT_FN write;
  template <class F>
  F fn(const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
  }
};
ENGINE_T* engine() {
  static ENGINE_T* e = [] {
    setenv("VX_PROFILE_DIR", dir().c_str(), 1);
    setenv("VX_REGISTRY_DIR", dir().c_str(), 1);
    setenv("VX_FIXED_FONTS", "1", 1);
    setenv("VX_DISPLAY", "none", 1);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path = n > 0 ? std::string(exe, size_t(n)) : "";
    path = path.substr(0, path.rfind('/')) + "/../lib/libquillet.so";
    auto* x = new ENGINE_T;
    x->lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!x->lib) return x;
    x->clear = x->fn<FN0>("ClearDocument");
    x->end = x->fn<FN0>("EndDocument");
    x->endHeader = x->fn<FN0>("EndHeader");
    x->create = x->fn<FN1>("CreatePage");
    x->newDoc = x->fn<FN1>("NewDocument");
    x->height = x->fn<FN1>("SetFontHeight");
    x->print = x->fn<FN1>("PrintDocument");
    x->begin = x->fn<FN2>("BeginHeader");
    x->writeHeader = x->fn<FN2>("WriteHeader");
    x->write = x->fn<TEXT_FN>("WriteText");
    x->frame = x->fn<ENGINE_T::FRAME_FN>("SetHeaderFrame");
    return x;
  }();
  return e;
}

// Line l of page p, 80 characters.
std::string line(int p, int l) {
  char head[32];
  std::snprintf(head, sizeof head, "Page %04d line %02d: ", p, l);
  std::string s = head;
  const char* filler = "the quick brown fox jumps over the lazy dog ";
  while (s.size() < size_t(WIDTH)) s += filler[(s.size() - 19) % 44];
  return s;
}
const std::vector<std::string>& lines() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (int p = 1; p <= PAGES; ++p)
      for (int l = 1; l <= LINES; ++l) v.push_back(line(p, l));
    return v;
  }();
  return all;
}

// The whole report as a program builds it: every page begun by the program
// with its header and footer written.
bool buildReport(ENGINE_T& e) {
  e.clear();
  if (e.newDoc(0) != -1 || e.height(POINTS) != -1 || e.create(1) != 1) return false;
  e.begin(0, 0);
  e.write("Monthly report", 1, 0, -1, 0);
  e.frame(0, 0, 0, 0, 0);
  e.endHeader();
  e.begin(10, 0);
  e.write("Page #pagecount#", 1, 0, -1, 0);
  e.frame(0, 0, 0, 0, 0);
  e.endHeader();
  const std::vector<std::string>& text = lines();
  for (int p = 1; p <= PAGES; ++p) {
    if (p > 1 && e.create(1) != 1) return false;
    e.writeHeader(0, 0);
    e.writeHeader(10, 0);
    for (int l = 0; l < LINES; ++l)
      if (e.write(text[size_t((p - 1) * LINES + l)].c_str(), 1, 0, -1, 0) != -1) return false;
  }
  return e.end() == -1;
}

void BM_ReportBuild(benchmark::State& state) {
  ENGINE_T* e = engine();
  if (!e->lib) {
    state.SkipWithError("libquillet.so not loaded");
    return;
  }
  lines();
  for (auto _ : state) {
    if (!buildReport(*e)) {
      state.SkipWithError("the report was refused");
      break;
    }
  }
  e->clear();
  state.SetItemsProcessed(state.iterations() * PAGES);
}
BENCHMARK(BM_ReportBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReportPdf(benchmark::State& state) {
  ENGINE_T* e = engine();
  if (!e->lib) {
    state.SkipWithError("libquillet.so not loaded");
    return;
  }
  lines();
  for (auto _ : state) {
    if (!buildReport(*e) || e->print(0) != -1) {
      state.SkipWithError("the report was not printed");
      break;
    }
  }
  e->clear();
  state.SetItemsProcessed(state.iterations() * PAGES);
}
BENCHMARK(BM_ReportPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

cairo_status_t toFile(void* closure, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                            : CAIRO_STATUS_WRITE_ERROR;
}

// The same pages drawn straight: header, 50 lines and footer at the places
// the report gives them (one inch margins).
void BM_CairoReportPdf(benchmark::State& state) {
  std::string out = dir() + "/cairo.pdf";
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:style=Book"));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, p, &result);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  const std::vector<std::string>& text = lines();
  for (auto _ : state) {
    FILE* f = std::fopen(out.c_str(), "wb");
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(toFile, f, 595.3, 841.9);
    for (int pg = 1; pg <= PAGES; pg++) {
      cairo_t* cr = cairo_create(pdf);
      cairo_scale(cr, 72.0 / DPI, 72.0 / DPI);
      cairo_set_font_face(cr, face);
      cairo_matrix_t m;
      cairo_matrix_init_scale(&m, ADVANCE * 2048.0 / 1233.0, CELL);
      cairo_set_font_matrix(cr, &m);
      cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
      FT_Face ft = cairo_ft_scaled_font_lock_face(sf);
      auto show = [&](const std::string& s, double y) {
        std::vector<cairo_glyph_t> g;
        for (size_t i = 0; i < s.size(); i++)
          g.push_back(cairo_glyph_t{FT_Get_Char_Index(ft, FT_ULong(uint8_t(s[i]))), 300.0 + double(i) * ADVANCE, y});
        cairo_show_glyphs(cr, g.data(), int(g.size()));
      };
      show("Monthly report", 300.0 + CELL);
      for (int l = 0; l < LINES; l++) show(text[size_t((pg - 1) * LINES + l)], 400.0 + (l + 1) * CELL);
      show("Page " + std::to_string(pg), 3400.0);
      cairo_ft_scaled_font_unlock_face(sf);
      cairo_show_page(cr);
      cairo_destroy(cr);
    }
    cairo_surface_destroy(pdf);
    std::fclose(f);
  }
  cairo_font_face_destroy(face);
  FcPatternDestroy(match);
  FcPatternDestroy(p);
  state.SetItemsProcessed(state.iterations() * PAGES);
}
BENCHMARK(BM_CairoReportPdf)->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace
