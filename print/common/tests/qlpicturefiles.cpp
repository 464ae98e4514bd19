/*
 * Writes small picture files with known pixels and reads files back as strings, so that tests can
 * compare drawings or damage single bytes. The JPEG writers feed rows to libjpeg, one as RGB and
 * one as CMYK. The bitmap and the metafile are put together by hand from little-endian fields: the
 * body is built first, because the headers before it state its size. Both then go through the same
 * plain file writer.
 */
#include "print/common/tests/qlpicturefiles.h"

#include "platform/gdi/wingdi.h"

#include <jpeglib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

std::string qlReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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
  // The standard handler ends the process on a fatal libjpeg error, so the false answers come from
  // opening or closing the file.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so they come after it is set. Quality and
  // sampling come later still, or the defaults would overwrite them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  // No chroma subsampling: every pixel keeps its own colour.
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = rgb[size_t(y * width + x)];
      // Takes 0xRRGGBB apart into the order R, G, B that JCS_RGB expects.
      row[size_t(x) * 3] = uint8_t(p >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(p >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(p);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Closing writes out what is still buffered, so its result tells whether the file is complete.
  return std::fclose(f) == 0;
}

bool qlWriteCmykJpeg(const std::string& path, int width, int height, const std::vector<uint8_t>& inks) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  // Keeps the four inks as they are, without a change to another colour space. Nothing is inverted
  // here: the caller passes the bytes as they are to be stored.
  jpeg_set_colorspace(&c, JCS_CMYK);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < height; ++y) {
    // libjpeg's row type is not const, though the compressor only reads the rows.
    JSAMPROW r = const_cast<uint8_t*>(&inks[size_t(y) * size_t(width) * 4]);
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
  // File header, info header and two palette entries: 14 + 40 + 8 = 62. With 10 bytes of runs the
  // file is 72 bytes long.
  uint32_t off = 14 + 40 + 2 * 4;
  put32(s, off + uint32_t(bits.size()));
  put32(s, 0);
  put32(s, off);
  put32(s, 40);
  put32(s, 4);
  // The height is positive, so the rows run from the bottom up, as run-length coding requires.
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
  // The checksum is the exclusive-or of the ten words before it. The casts to uint8_t keep a char
  // above 0x7F from being sign-extended into the high byte.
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
  // The corners are stored in reverse: bottom, right, top, left.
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
  // Sizes count 16-bit words: 9 for this header and 21 for the records. The fields after it are
  // the number of objects, 1, and the longest record, 7 words.
  put32(s, uint32_t(9 + records.size() / 2));
  put16(s, 1);
  put32(s, 7);
  put16(s, 0);
  return qlWriteFile(path, s + records);
}
