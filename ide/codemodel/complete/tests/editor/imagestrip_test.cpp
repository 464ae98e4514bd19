// The image strip's generator as the build runs it: the strip it draws
// from the pattern table, and the tables it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so it shows up as a failed size or
// content check.
std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the command's exit status, or -1 if it did not exit normally. A crash therefore cannot
// pass for the status 1 of a refusal.
int run(const std::string& command) {
  int st = std::system((command + " 2>/dev/null").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(ImageStripFile, TheBuildsStripIs28ImagesOf16By16With24BitsAndMagentaAroundThem) {
  const std::string bytes = readBytes(fs::path(std::getenv("VX_BUILD_DIR")) / "lib/codemere-icons.bmp");
  // The file header takes 14 bytes and the info header 40. The 28 images of 16 pixels make a row
  // of 448 pixels or 1344 bytes, a multiple of four, so the rows need no padding.
  ASSERT_EQ(bytes.size(), 14u + 40u + 448u * 3u * 16u);
  // Reads a little-endian number. The step through uint8_t keeps bytes above 127 from being
  // sign-extended.
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
  };
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(u32(18), 448u);
  EXPECT_EQ(u32(22), 16u);
  EXPECT_EQ(std::uint8_t(bytes[28]), 24);
  // The corner pixel of every image is the transparent colour (blue, green, red).
  for (int image = 0; image < 28; ++image) {
    // Pixels start at byte 54, so image 1 begins at 102. A positive height stores the bottom row
    // first, which makes this the lower left corner.
    std::size_t at = 54 + std::size_t(image) * 16 * 3;
    EXPECT_EQ(bytes.substr(at, 3), std::string("\xFF\x00\xFF", 3)) << image;
  }
}

TEST(ImageStripFile, TheGeneratorRefusesADamagedTable) {
  const std::string tool = CM_MAKEICONS, table = CM_ICON_TABLE;
  char tmpl[] = "/tmp/vxiconsXXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const std::string good = readBytes(table);
  // The blank after the number keeps "image 2 " from matching "image 27".
  auto image = [&](int i) { return good.find("image " + std::to_string(i) + " "); };
  struct Case {
    const char* what;
    std::string text;
  };
  // The short row replaces 17 characters, 16 pixels and the line end. The unknown colour
  // overwrites the first pixel after the heading.
  const Case cases[] = {
      {"an image missing", good.substr(0, image(27))},
      {"a short row", good.substr(0, image(3) + good.substr(image(3)).find('\n') + 1) + "....\n" +
                          good.substr(image(3) + good.substr(image(3)).find('\n') + 1 + 17)},
      {"an unknown colour", good.substr(0, image(5) + good.substr(image(5)).find('\n') + 1) + "Z" +
                                good.substr(image(5) + good.substr(image(5)).find('\n') + 2)},
      {"an image twice", good + "image 4 again\n" + std::string(16, '.') + "\n"},
      {"a stray word", good + "picture 1\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir / "t.txt", std::ios::binary) << c.text;
    EXPECT_EQ(run("'" + tool + "' '" + (dir / "t.txt").string() + "' '" + (dir / "t.bmp").string() + "'"), 1)
        << c.what;
    // This relies on no earlier run having written t.bmp, so the good table has to come after the
    // loop.
    EXPECT_FALSE(fs::exists(dir / "t.bmp")) << c.what;
  }
  EXPECT_EQ(run("'" + tool + "' '" + table + "' '" + (dir / "t.bmp").string() + "'"), 0);
  EXPECT_EQ(readBytes(dir / "t.bmp"), readBytes(fs::path(std::getenv("VX_BUILD_DIR")) / "lib/codemere-icons.bmp"));
  // A missing argument gives 2, while an unreadable table gives 1 like a damaged one.
  EXPECT_EQ(run("'" + tool + "' '" + table + "'"), 2);
  EXPECT_EQ(run("'" + tool + "' '" + (dir / "none.txt").string() + "' '" + (dir / "x.bmp").string() + "'"), 1);
  fs::remove_all(dir);
}

}  // namespace
