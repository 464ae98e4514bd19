// The shared library as the runtime loads it: each case loads it afresh in a
// child process with its own printer list, calls the exports by name
// through standard-convention pointers and hands back what they answered
// and whether each left the stack pointer where it was.
// VX_UPDATE_GOLDEN=1 writes the golden page anew (look at it before committing).
#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "print/quillet/tests/qlexportcases.h"

namespace {
namespace fs = std::filesystem;

// One call's result as the child reports it.
struct RESULT_T {
  std::string name;
  int32_t answer = 0, delta = 0;
};

class QlLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qllibraryXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void winIni(const std::string& text) { std::ofstream(dir_ + "/win.ini", std::ios::binary) << text; }

  // Runs `body` in a child that has loaded the library with this test's
  // printer list; the calls it makes with `call` come back in order.
  std::vector<RESULT_T> inChild(const std::function<void()>& body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      out_ = fds[1];
      setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
      setenv("VX_REGISTRY_DIR", dir_.c_str(), 1);
      setenv("VX_FIXED_FONTS", "1", 1);
      setenv("VX_DISPLAY", "none", 1);
      std::string path = std::string(std::getenv("VX_BUILD_DIR")) + "/lib/libquillet.so";
      lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!lib_) _exit(3);
      body();
      _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed: " << status;
    std::vector<RESULT_T> results;
    std::istringstream in(text);
    for (RESULT_T r; in >> r.name >> r.answer >> r.delta;) results.push_back(r);
    return results;
  }
  // In the child: calls an export of the loaded library and reports it.
  int32_t call(const QL_CALL_T& c) {
    void* f = dlsym(lib_, c.name);
    int32_t delta = 0, answer = 0x7FFFFFFF;
    if (f) answer = qlTestCallStd(f, c.words.data(), int32_t(c.words.size()), &delta);
    std::string line = std::string(c.name) + " " + std::to_string(answer) + " " + std::to_string(delta) + "\n";
    if (write(out_, line.data(), line.size()) != ssize_t(line.size())) _exit(4);
    return answer;
  }
  int32_t call(const char* name, std::vector<uint32_t> words = {}) { return call(QL_CALL_T{name, std::move(words)}); }
  // In the child: reports a value the child found.
  void note(const char* what, int32_t value) {
    std::string line = std::string(what) + " " + std::to_string(value) + " 0\n";
    if (write(out_, line.data(), line.size()) != ssize_t(line.size())) _exit(4);
  }

  std::string dir_;
  void* lib_ = nullptr;
  int out_ = -1;
};

int32_t __attribute__((stdcall)) standardSum(int32_t a, int32_t b) { return a - b; }
int32_t __attribute__((cdecl)) callerCleansSum(int32_t a, int32_t b) { return a - b; }

// The check the exports are held to: a function that leaves its parameters
// to the caller is seen.
TEST(QlStdCall, TheThunkSeesWhoRemovedTheParameters) {
  const uint32_t words[2] = {7, 2};
  int32_t delta = -1;
  EXPECT_EQ(qlTestCallStd(reinterpret_cast<const void*>(&standardSum), words, 2, &delta), 5);
  EXPECT_EQ(delta, 0);
  EXPECT_EQ(qlTestCallStd(reinterpret_cast<const void*>(&callerCleansSum), words, 2, &delta), 5);
  EXPECT_EQ(delta, 8);
}

TEST_F(QlLibraryTest, WithNoPrinterListedAtLoadEveryExportIsHarmless) {
  winIni("[windows]\r\n[devices]\r\n");
  std::vector<RESULT_T> r = inChild([&] {
    // Each case as it would be made in state 1: nothing takes.
    call("NewDocument", {0});
    call("CreatePage", {1});
    for (const QL_EXPORT_CASE_T& c : qlExportCases()) {
      for (const QL_CALL_T& p : c.prepare) call(p);
      call(c.call);
    }
  });
  ASSERT_GT(r.size(), qlExportCases().size());
  for (const RESULT_T& x : r) {
    SCOPED_TRACE(x.name);
    EXPECT_EQ(x.answer, x.name == "DisplayMessageBox" ? -1 : 0);
    EXPECT_EQ(x.delta, 0);
  }
}

TEST_F(QlLibraryTest, LoadingMakesTheDocumentOnTheDefaultPrinter) {
  winIni("[windows]\r\nDevice=Proof,vxpng," + dir_ + "/proof.png\r\n[devices]\r\nOffice=vxpdf," + dir_ +
         "/out.pdf\r\nProof=vxpng," + dir_ + "/proof.png\r\n");
  std::vector<RESULT_T> r = inChild([&] {
    call("GetDocumentStatus");
    call("GetMetrics");
    call("ArePrintersInstalled");
    call("GetCurrentDevice", {qlWord(qlDeviceBuffer())});
    note("defaultSelected", std::strcmp(qlDeviceBuffer(), "Proof") == 0);
  });
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].answer, 0) << "no document begun";
  EXPECT_EQ(r[1].answer, 0) << "centimetres";
  EXPECT_EQ(r[2].answer, -1);
  EXPECT_EQ(r[3].answer, -1);
  EXPECT_EQ(r[4].answer, 1) << "the default printer is selected";
}

TEST_F(QlLibraryTest, EveryExportRemovesItsOwnParameters) {
  winIni("[windows]\r\nDevice=Office,vxpdf," + dir_ + "/out.pdf\r\n[devices]\r\nOffice=vxpdf," + dir_ +
         "/out.pdf\r\n");
  std::vector<RESULT_T> r = inChild([&] {
    // In state 1, where neither dialog is shown.
    for (const QL_EXPORT_CASE_T& c : qlExportCases()) {
      call("ClearDocument");
      call("NewDocument", {0});
      call("CreatePage", {1});
      for (const QL_CALL_T& p : c.prepare) call(p);
      call(c.call);
    }
  });
  size_t k = 0;
  for (const QL_EXPORT_CASE_T& c : qlExportCases()) {
    SCOPED_TRACE(c.call.name);
    k += 4 + c.prepare.size();   // the three calls of state 1, the preparation and the call
    ASSERT_LE(k, r.size());
    EXPECT_EQ(r[k - 1].name, c.call.name);
    EXPECT_EQ(r[k - 1].answer, c.answer[1]);
  }
  for (const RESULT_T& x : r) EXPECT_EQ(x.delta, 0) << x.name;
}

// The pixels of a PNG file (0xRRGGBB, row by row), empty when unreadable.
std::vector<uint32_t> pixels(const std::string& png, int* width, int* height) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  std::vector<uint32_t> out;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    *width = cairo_image_surface_get_width(s);
    *height = cairo_image_surface_get_height(s);
    const uint8_t* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < *height; ++y)
      for (int x = 0; x < *width; ++x) out.push_back(*reinterpret_cast<const uint32_t*>(d + y * stride + x * 4) & 0xFFFFFF);
  }
  cairo_surface_destroy(s);
  return out;
}

TEST_F(QlLibraryTest, TheStyleWordPrintsRedRightAlignedText) {
  // 100 dpi: the text area runs from x 100 to 727 of the A4 page. (The
  // fixed faces draw bold as they draw regular text: the weight is pinned
  // by the page's font record in the in-process tests.)
  winIni("[windows]\r\nDevice=Proof,vxpng," + dir_ + "/page.png\r\n[devices]\r\nProof=vxpng," + dir_ +
         "/page.png\r\n[printer Proof]\r\nDpi=100\r\n");
  std::vector<RESULT_T> r = inChild([&] {
    call("NewDocument", {0});
    call("CreatePage", {1});
    int32_t red = call("RGBToQuillpressColor", {255, 0, 0});
    call("SetFontStyle", {uint32_t(red) + 16 + 4});
    call("WriteText", {qlWord("Total 1,234.50"), 1, 0, uint32_t(-1), 0});
    call("EndDocument");
    call("PrintDocument", {0});
  });
  ASSERT_EQ(r.size(), 7u);
  for (const RESULT_T& x : r) EXPECT_EQ(x.answer, x.name == "CreatePage" ? 1 : x.name == "RGBToQuillpressColor" ? 65280 : -1) << x.name;
  std::string png = dir_ + "/page-1.png";
  int w = 0, h = 0;
  std::vector<uint32_t> p = pixels(png, &w, &h);
  ASSERT_FALSE(p.empty());
  int right = -1, dark = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = p[size_t(y) * w + x];
      if (v == 0xFF0000) right = std::max(right, x);
      else if (v != 0xFFFFFF) ++dark;
    }
  EXPECT_EQ(dark, 0) << "only red on white";
  EXPECT_GT(right, 715) << "ends at the text area's right edge";
  EXPECT_LE(right, 727);
  std::string golden = std::string(VX_QL_GOLDEN_DIR) + "/export-red-bold-right.png";
  if (std::getenv("VX_UPDATE_GOLDEN")) fs::copy_file(png, golden, fs::copy_options::overwrite_existing);
  int gw = 0, gh = 0;
  EXPECT_EQ(pixels(golden, &gw, &gh), p);
}
}  // namespace
