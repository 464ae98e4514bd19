// makeicons: writes the completion entries' image strip from its pattern
// table: one 24-bit bitmap file, the images side by side, bottom-up rows.
//
//   makeicons PATTERNS OUT.bmp
//
// The table holds "colour LETTER RRGGBB" lines, then per image an
// "image INDEX WHAT" line and 16 rows of 16 colour letters; "#" lines and
// empty lines are skipped. Exit status 0, 1 for a malformed table or a file
// that cannot be read or written, 2 for a wrong command line.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int SIDE = 16, IMAGES = 28;

struct Rgb {
  std::uint8_t r, g, b;
};

bool fail(int line, const std::string& what) {
  std::cerr << "makeicons: line " << line << ": " << what << "\n";
  return false;
}

// Reads the table into `pixels` (IMAGES * SIDE columns, SIDE rows, top row first).
bool readTable(std::istream& in, std::vector<Rgb>& pixels) {
  std::map<char, Rgb> colours;
  std::vector<bool> seen(IMAGES, false);
  pixels.assign(std::size_t(IMAGES) * SIDE * SIDE, Rgb{0, 0, 0});
  std::string text;
  int line = 0, image = -1, row = SIDE;
  while (std::getline(in, text)) {
    ++line;
    if (row < SIDE) {
      if (text.size() != SIDE) return fail(line, "a row holds 16 colour letters");
      for (int x = 0; x < SIDE; ++x) {
        auto c = colours.find(text[x]);
        if (c == colours.end()) return fail(line, std::string("no colour '") + text[x] + "'");
        pixels[std::size_t(row) * IMAGES * SIDE + std::size_t(image) * SIDE + x] = c->second;
      }
      ++row;
      continue;
    }
    if (text.empty() || text[0] == '#') continue;
    std::istringstream words(text);
    std::string word;
    words >> word;
    if (word == "colour") {
      std::string letter, value;
      words >> letter >> value;
      unsigned long rgb = 0;
      if (letter.size() != 1 || value.size() != 6 || std::sscanf(value.c_str(), "%6lx", &rgb) != 1)
        return fail(line, "a colour is a letter and six hexadecimal digits");
      colours[letter[0]] = Rgb{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
    } else if (word == "image") {
      if (!(words >> image) || image < 0 || image >= IMAGES || seen[image])
        return fail(line, "an image index from 0 to 27, each once");
      seen[image] = true;
      row = 0;
    } else {
      return fail(line, "expected \"colour\" or \"image\"");
    }
  }
  if (row < SIDE) return fail(line, "the last image has fewer than 16 rows");
  for (int i = 0; i < IMAGES; ++i)
    if (!seen[i]) return fail(line, "image " + std::to_string(i) + " is missing");
  return true;
}

void put16(std::string& out, std::uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A BITMAPFILEHEADER, a BITMAPINFOHEADER and the rows, last row first.
std::string bitmapFile(const std::vector<Rgb>& pixels) {
  const std::uint32_t width = IMAGES * SIDE, height = SIDE;
  const std::uint32_t stride = (width * 3 + 3) / 4 * 4, size = stride * height;
  std::string out;
  out += "BM";
  put32(out, 14 + 40 + size);
  put32(out, 0);
  put32(out, 14 + 40);
  put32(out, 40);
  put32(out, width);
  put32(out, height);
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);  // BI_RGB
  put32(out, size);
  put32(out, 2835);  // 72 dots per inch
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  for (int y = int(height) - 1; y >= 0; --y) {
    std::string row;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgb& p = pixels[std::size_t(y) * width + x];
      row += char(p.b);
      row += char(p.g);
      row += char(p.r);
    }
    row.resize(stride, '\0');
    out += row;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: makeicons PATTERNS OUT.bmp\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "makeicons: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<Rgb> pixels;
  if (!readTable(in, pixels)) return 1;
  const std::string bytes = bitmapFile(pixels);
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush()) {
      std::cerr << "makeicons: cannot write " << temporary << "\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::cerr << "makeicons: cannot write " << argv[2] << "\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
