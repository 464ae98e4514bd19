// The example report program as a user runs it: vexrun runs
// build/examples/report.exe in a temporary directory whose WIN.INI lists one
// PDF printer writing there; the report engine is found along the library
// path. The PDF is read back with pdftotext and page 2 drawn by pdftoppm.
// VX_UPDATE_GOLDEN=1 writes the golden page anew (look at it before committing).
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testfiles.h"

namespace {
namespace fs = std::filesystem;

struct CHILD_T {
  int exitCode = -1;
  std::string out, err;
};

// Runs `argv` in `dir` with exactly the settings `env`, its output taken
// into files of the directory.
CHILD_T runIn(const std::string& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  const std::string out = dir + "/child.out", err = dir + "/child.err";
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> a, v;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const std::string& s : env) v.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    v.push_back(nullptr);
    execve(a[0], a.data(), v.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return {};
  CHILD_T c{WIFEXITED(status) ? WEXITSTATUS(status) : -1, tsReadFile(out), tsReadFile(err)};
  fs::remove(out);
  fs::remove(err);
  return c;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    size_t a = l.find_first_not_of(' ');
    if (a != std::string::npos) out.push_back(l.substr(a, l.find_last_not_of(' ') - a + 1));
  }
  return out;
}

// The pixels of a PNG file (0xRRGGBB, row by row), empty when unreadable.
std::vector<uint32_t> pixels(const std::string& png) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  std::vector<uint32_t> out;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const uint8_t* d = cairo_image_surface_get_data(s);
    out.push_back(uint32_t(w));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(*reinterpret_cast<const uint32_t*>(d + y * stride + x * 4) & 0xFFFFFF);
  }
  cairo_surface_destroy(s);
  return out;
}

class ReportProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxreportXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    build_ = fs::absolute(tsBuildDir()).string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string dir_, build_;
};

TEST_F(ReportProgram, PrintsATwoPageReportToThePdfPrinter) {
  const std::string pdf = dir_ + "/report.pdf";
  std::ofstream(dir_ + "/win.ini", std::ios::binary) << "[windows]\r\nDevice=Reports,vxpdf," << pdf
                                                     << "\r\n[devices]\r\nReports=vxpdf," << pdf << "\r\n";
  CHILD_T run = runIn(dir_, {build_ + "/bin/vexrun", build_ + "/examples/report.exe"},
                      {"VX_LIBRARY_PATH=" + build_ + "/lib", "VX_PROFILE_DIR=" + dir_, "VX_REGISTRY_DIR=" + dir_,
                       "VX_FIXED_FONTS=1", "VX_DISPLAY=none", "HOME=" + dir_, "PATH=/usr/bin:/bin"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_TRUE(fs::exists(pdf)) << run.err;

  ASSERT_EQ(runIn(dir_, {"/usr/bin/pdftotext", "-layout", pdf, dir_ + "/report.txt"}, {}).exitCode, 0);
  std::string text = tsReadFile(dir_ + "/report.txt");
  // pdftotext ends every page with a form feed.
  std::vector<std::string> pages;
  for (size_t at = 0, ff; (ff = text.find('\f', at)) != std::string::npos; at = ff + 1)
    pages.push_back(text.substr(at, ff - at));
  ASSERT_EQ(pages.size(), 2u) << text;
  std::vector<std::string> body;
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    std::vector<std::string> l = lines(pages[p]);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l.front(), "Monthly report");
    EXPECT_EQ(l.back(), "Page " + std::to_string(p + 1));
    body.insert(body.end(), l.begin() + 1, l.end() - 1);
  }
  // Every body line once, in order, across the two pages.
  ASSERT_EQ(body.size(), 80u);
  for (int n = 1; n <= 80; ++n) EXPECT_EQ(body[size_t(n - 1)], "Line " + std::to_string(n));
  EXPECT_NE(lines(pages[1]).at(1), "Line 1") << "page 2 goes on where page 1 ended";

  // Page 2 at 30 dpi against its golden picture.
  ASSERT_EQ(runIn(dir_, {"/usr/bin/pdftoppm", "-r", "30", "-f", "2", "-l", "2", "-singlefile", "-png", pdf,
                         dir_ + "/page2"},
                  {})
                .exitCode,
            0);
  const std::string png = dir_ + "/page2.png", golden = std::string(VX_PRINT_GOLDEN_DIR) + "/report-page2.png";
  if (std::getenv("VX_UPDATE_GOLDEN")) fs::copy_file(png, golden, fs::copy_options::overwrite_existing);
  std::vector<uint32_t> drawn = pixels(png);
  ASSERT_FALSE(drawn.empty());
  EXPECT_TRUE(drawn == pixels(golden)) << "page 2 differs from " << golden;
}
}  // namespace
