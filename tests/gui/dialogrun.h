// The example dialog program run as a user runs it: build/examples/dialog.exe
// started by vexrun in a private temporary directory with the settings
// given, its output and exit code taken back, and PNG pictures read with
// cairo.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/testfiles.h"

struct DIALOG_RUN_T {
  int exitCode = -1;
  std::string out, err;
};

// A started vexrun: its process id, and where its output goes.
struct DIALOG_CHILD_T {
  pid_t pid = -1;
  std::string dir;
};

inline DIALOG_CHILD_T dialogStart(const std::string& dir, const std::vector<std::string>& env) {
  DIALOG_CHILD_T c{-1, dir};
  std::string vexrun = tsBuildDir() + "/bin/vexrun", program = tsBuildDir() + "/examples/dialog.exe";
  c.pid = fork();
  if (c.pid == 0) {
    int o = open((dir + "/child.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open((dir + "/child.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> a{const_cast<char*>(vexrun.c_str()), const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> v;
    for (const std::string& s : env) v.push_back(const_cast<char*>(s.c_str()));
    v.push_back(nullptr);
    execve(a[0], a.data(), v.data());
    _exit(127);
  }
  return c;
}

inline DIALOG_RUN_T dialogWait(const DIALOG_CHILD_T& c) {
  int status = 0;
  if (c.pid < 0 || waitpid(c.pid, &status, 0) != c.pid) return {};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, tsReadFile(c.dir + "/child.out"),
          tsReadFile(c.dir + "/child.err")};
}

// The settings every run has: the library path, fixed-metrics fonts, a
// home and window directory of its own.
inline std::vector<std::string> dialogEnv(const std::string& dir) {
  return {"PATH=/usr/bin:/bin", "HOME=" + dir, "TMPDIR=" + dir, "VX_WINDOW_DIR=" + dir + "/win",
          "VX_FIXED_FONTS=1", "VX_LIBRARY_PATH=" + tsBuildDir() + "/lib"};
}

// A PNG's pixels (0x00RRGGBB); false when it cannot be read.
inline bool dialogReadPng(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  bool ok = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_surface_flush(s);
    *width = cairo_image_surface_get_width(s);
    *height = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s) / 4;
    auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    pixels->assign(size_t(*width) * size_t(*height), 0);
    for (int y = 0; y < *height; y++)
      for (int x = 0; x < *width; x++) (*pixels)[size_t(y) * *width + x] = data[size_t(y) * stride + x] & 0xFFFFFF;
  }
  cairo_surface_destroy(s);
  return ok;
}
