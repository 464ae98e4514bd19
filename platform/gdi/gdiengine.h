// The drawing engine: cairo (its image and PDF surfaces), FreeType and
// fontconfig, in a library of their own (libvxdraw.so) that the drawing
// layer loads the first time it draws text, prints, reads or writes a PNG or
// hands a surface to cairo. A process that never draws does not load and
// relocate the engine and the seven libraries below it at every start.
#pragma once
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

// Every engine call the drawing layer makes. The order is the table's: the
// library and the layer are built from this one list.
#define VX_DRAW_CALLS(X)                                                                                              \
  X(cairo_arc) X(cairo_clip) X(cairo_close_path) X(cairo_create) X(cairo_destroy) X(cairo_fill)                       \
  X(cairo_fill_preserve) X(cairo_ft_font_face_create_for_ft_face) X(cairo_ft_scaled_font_lock_face)                   \
  X(cairo_ft_scaled_font_unlock_face) X(cairo_get_scaled_font) X(cairo_get_source) X(cairo_image_surface_create)      \
  X(cairo_image_surface_create_for_data) X(cairo_image_surface_create_from_png) X(cairo_image_surface_get_data)       \
  X(cairo_image_surface_get_height) X(cairo_image_surface_get_stride) X(cairo_image_surface_get_width)                \
  X(cairo_line_to) X(cairo_matrix_init_scale) X(cairo_move_to) X(cairo_new_path) X(cairo_paint) X(cairo_pattern_set_filter)                             \
  X(cairo_pdf_surface_create_for_stream) X(cairo_pdf_surface_set_metadata) X(cairo_pdf_surface_set_size)              \
  X(cairo_rectangle) X(cairo_restore) X(cairo_rotate) X(cairo_save) X(cairo_scale) X(cairo_set_fill_rule)             \
  X(cairo_set_font_face) X(cairo_set_font_matrix) X(cairo_set_line_cap) X(cairo_set_line_join)                        \
  X(cairo_set_line_width) X(cairo_set_source_rgb) X(cairo_set_source_surface) X(cairo_show_glyphs)                    \
  X(cairo_show_page) X(cairo_stroke_preserve) X(cairo_surface_create_for_rectangle) X(cairo_surface_destroy)          \
  X(cairo_surface_finish) X(cairo_surface_flush) X(cairo_surface_mark_dirty) X(cairo_surface_status)                  \
  X(cairo_surface_write_to_png) X(cairo_surface_write_to_png_stream) X(cairo_translate)                               \
  X(FT_Done_Face) X(FT_Get_Char_Index) X(FT_Init_FreeType) X(FT_Load_Char) X(FT_New_Face) X(FT_New_Memory_Face)       \
  X(FT_Set_Pixel_Sizes)                                                                                               \
  X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFini) X(FcFontList) X(FcFontMatch) X(FcFontSetDestroy) X(FcInit)   \
  X(FcObjectSetBuild) X(FcObjectSetDestroy) X(FcPatternAddBool) X(FcPatternAddInteger) X(FcPatternAddString)          \
  X(FcPatternCreate) X(FcPatternDestroy) X(FcPatternGetInteger) X(FcPatternGetString) X(FcWeightFromOpenType)

// The fingerprint of the list (FNV-1a over the names in order): a table of
// another build with as many calls, but other ones or in another order, is
// refused as well as one of another size.
constexpr uint32_t vxDrawSignature(const char* names) {
  uint32_t h = 2166136261u;
  for (; *names; ++names) h = (h ^ uint8_t(*names)) * 16777619u;
  return h;
}
#define VX_DRAW_NAME(name) #name " "
#define VX_DRAW_SIGNATURE vxDrawSignature(VX_DRAW_CALLS(VX_DRAW_NAME))

struct VX_DRAW_T {
  uint32_t size;        // sizeof(VX_DRAW_T) of the library's build
  uint32_t signature;   // VX_DRAW_SIGNATURE of the library's build
#define VX_DRAW_MEMBER(name) decltype(&::name) name;
  VX_DRAW_CALLS(VX_DRAW_MEMBER)
#undef VX_DRAW_MEMBER
};

// The library's one export: its table.
extern "C" typedef const VX_DRAW_T* (*VX_DRAW_ENTRIES_FN)();
#define VX_DRAW_ENTRIES "vxDrawEntries"
#define VX_DRAW_LIBRARY "libvxdraw.so"

// The engine, loaded on first use from the runtime's library directories
// (VX_LIBRARY_PATH, the directory of the code itself, then the lib directory
// beside a program's bin directory). When it cannot be loaded the process
// ends with exit code 127 after saying why on the error output, as the
// loader ends a program whose library is missing at its start.
const VX_DRAW_T& gdiEngine();
// True once the engine is loaded (tests and start-up checks).
bool gdiEngineLoaded();
