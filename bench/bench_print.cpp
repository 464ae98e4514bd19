// A print job of text pages written as a PDF beside cairo drawing the same
// glyphs straight onto a PDF surface: 200 pages of 60 lines each, the fixed
// faces (DejaVu Sans Mono in the cells). The job should keep at least half
// the pages a second: BM_PrintTextJobPdf / BM_CairoTextPdf.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/gdiscreen.h"
#include "platform/gdi/winprint.h"

namespace {
// Draws the same lines of text at the same pitch by two routes to a PDF file and counts pages per
// second. Both routes take their output directory from one function, whose first call also sets up
// the printer profile and environment and arranges the clean-up at exit. Opening and finishing the
// document is part of the timed work on both sides.
enum : int { PAGES = 200, LINES = 60, CELL = 50, ADVANCE = 27 };   // a 50-pixel cell at 300 dpi

const std::string& dir() {
  // Runs once, on the first call. The print benchmark calls dir() before CreateDCA because the
  // "Bench" device is defined in the win.ini written here.
  static const std::string d = [] {
    char tmpl[] = "/tmp/bench_print.XXXXXX";
    std::string made = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::ofstream(made + "/win.ini") << "[devices]\r\nBench=vxpdf,FILE:\r\n";
    setenv("VX_PROFILE_DIR", made.c_str(), 1);
    setenv("VX_DISPLAY", "none", 1);
    platGdiSetFixedFonts(true);
    // Static so that the exit handler can use it without a capture. It is built before the handler
    // is registered, so it is destroyed only after the handler has run.
    static std::string removed = made;
    std::atexit([] {
      for (const char* f : {"/win.ini", "/job.pdf", "/cairo.pdf"}) std::remove((removed + f).c_str());
      rmdir(removed.c_str());
    });
    return made;
  }();
  return d;
}
std::string line(int page, int n) {
  return "Page " + std::to_string(page) + " line " + std::to_string(n) + ": the quick brown fox jumps over the lazy dog";
}

void BM_PrintTextJobPdf(benchmark::State& state) {
  std::string out = dir() + "/job.pdf";
  HDC dc = CreateDCA(nullptr, "Bench", nullptr, nullptr);
  // A negative height asks for a character height of 50 pixels, not a cell height.
  HFONT font = CreateFontA(-CELL, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Courier New");
  SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  for (auto _ : state) {
    // The third member names the output file, so the job goes there.
    DOCINFOA di{sizeof(DOCINFOA), "Bench", out.c_str(), nullptr, 0};
    if (StartDocA(dc, &di) <= 0) {
      state.SkipWithError("StartDocA failed");
      break;
    }
    for (int p = 1; p <= PAGES; p++) {
      StartPage(dc);
      for (int l = 0; l < LINES; l++) {
        std::string s = line(p, l);
        TextOutA(dc, 0, l * CELL, s.c_str(), int(s.size()));
      }
      EndPage(dc);
    }
    EndDoc(dc);
  }
  // The DC goes first, because a font should not be deleted while it is still selected into one.
  DeleteDC(dc);
  DeleteObject(font);
  state.SetItemsProcessed(state.iterations() * PAGES);
}
BENCHMARK(BM_PrintTextJobPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

cairo_status_t toFile(void* closure, const unsigned char* data, unsigned int length) {
  // A short write is reported to cairo as an error.
  return std::fwrite(data, 1, length, static_cast<FILE*>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                            : CAIRO_STATUS_WRITE_ERROR;
}

void BM_CairoTextPdf(benchmark::State& state) {
  std::string out = dir() + "/cairo.pdf";
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:style=Book"));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, p, &result);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  for (auto _ : state) {
    FILE* f = std::fopen(out.c_str(), "wb");
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(toFile, f, 595.3, 841.9);
    for (int pg = 1; pg <= PAGES; pg++) {
      cairo_t* cr = cairo_create(pdf);
      // Makes one unit a 300 dpi pixel: 50 units are 50 * 72 / 300 = 12 points.
      cairo_scale(cr, 72.0 / 300, 72.0 / 300);
      cairo_set_font_face(cr, face);
      cairo_matrix_t m;
      // The horizontal scale is 27 * 2048 / 1233, about 44.85, so a glyph 1233/2048 of an em wide
      // advances exactly 27 pixels. The vertical scale stays at 50.
      cairo_matrix_init_scale(&m, ADVANCE * 2048.0 / 1233.0, CELL);
      cairo_set_font_matrix(cr, &m);
      // Borrowed from cr, so it must not be used after cairo_destroy.
      cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
      FT_Face ft = cairo_ft_scaled_font_lock_face(sf);
      for (int l = 0; l < LINES; l++) {
        std::string s = line(pg, l);
        std::vector<cairo_glyph_t> g;
        for (size_t i = 0; i < s.size(); i++)
          g.push_back(cairo_glyph_t{FT_Get_Char_Index(ft, FT_ULong(uint8_t(s[i]))), 50.0 + i * ADVANCE, 50.0 + l * CELL + 38});
        cairo_show_glyphs(cr, g.data(), int(g.size()));
      }
      cairo_ft_scaled_font_unlock_face(sf);
      cairo_show_page(cr);
      cairo_destroy(cr);
    }
    // Destroying the surface writes the rest of the PDF through toFile, so the file must stay open
    // until after it.
    cairo_surface_destroy(pdf);
    std::fclose(f);
  }
  cairo_font_face_destroy(face);
  FcPatternDestroy(match);
  FcPatternDestroy(p);
  state.SetItemsProcessed(state.iterations() * PAGES);
}
BENCHMARK(BM_CairoTextPdf)->Unit(benchmark::kMillisecond)->Iterations(1);
}  // namespace
