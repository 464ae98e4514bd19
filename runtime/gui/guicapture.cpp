// Least forms of the capture and font services: no display to capture, an
// installed-face list that only tests fill.
#include "guicapture.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/globalmem.h"

namespace {
struct INSTALLED_FACE_T {
  std::string face;
  uint8_t charSet, pitchAndFamily;
};
std::vector<INSTALLED_FACE_T> installedFaces;

bool sameFace(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

HGLOBAL bmpCopyWindowToDib(HWND, int32_t) { return 0; }
HGLOBAL bmpCopyScreenRectToDib(const RECT*) { return 0; }
HGLOBAL bmpFreeGlobal(HGLOBAL block) {
  if (block) GlobalFree(block);
  return 0;
}

bool fontFindFace(const char* face, GUI_FONT_DESC_T* out) {
  if (!face || !out) return false;
  for (const INSTALLED_FACE_T& f : installedFaces)
    if (sameFace(f.face, face)) {
      std::memset(out, 0, sizeof *out);
      std::strncpy(out->faceName, f.face.c_str(), GUI_FACE_SIZE - 1);
      out->charSet = f.charSet;
      out->pitchAndFamily = f.pitchAndFamily;
      return true;
    }
  return false;
}
void fontAddInstalledFace(const char* face, uint8_t charSet, uint8_t pitchAndFamily) {
  if (face) installedFaces.push_back({face, charSet, pitchAndFamily});
}
void fontClearInstalledFaces() { installedFaces.clear(); }

void guiScaledClientSize(HWND window, int32_t* height, int32_t* width) {
  RECT r{0, 0, 0, 0};
  if (!window || !IsWindow(window) || !GetClientRect(window, &r)) r = RECT{0, 0, 0, 0};
  *height = r.bottom - r.top;
  *width = r.right - r.left;
}
