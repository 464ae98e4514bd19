// Least forms of the dialog console and the drawing area: dialogs answer
// from a script, pixels live in memory, bitmaps are real 24-bit bitmap files.
#include "termconsole.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/fileio/platfile.h"
#include "termstubs.h"

namespace {
enum : int32_t { FACE_MAX = 32, BMP_HEADER = 54 };

struct SCRIPTED_T {
  std::string text;
  int32_t key;
};

struct CONSOLE_T {
  std::deque<SCRIPTED_T> script;
  std::string face = "Courier New";
  int32_t fontHeight = 16, fontWidth = 8;
};
CONSOLE_T con;

struct DRAWING_T {
  float left = 0, top = 1000, right = 1000, bottom = 0;
  float penX = 0, penY = 0;
  int32_t style = 0, width = 1;
  std::vector<int32_t> pixels = std::vector<int32_t>(size_t(GFX_WIDTH) * GFX_HEIGHT, 0);
};
DRAWING_T gfx;

void plot(int32_t px, int32_t py, int32_t colour) {
  if (px < 0 || py < 0 || px >= GFX_WIDTH || py >= GFX_HEIGHT) return;
  gfx.pixels[size_t(py) * GFX_WIDTH + size_t(px)] = colour;
}

void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour) {
  int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  for (;;) {
    plot(x0, y0, colour);
    if (x0 == x1 && y0 == y1) break;
    int32_t e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

float scaleX() { return GFX_WIDTH / (gfx.right - gfx.left); }
float scaleY() { return GFX_HEIGHT / (gfx.bottom - gfx.top); }

void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, v); put16(p + 2, v >> 16); }
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
}  // namespace

void termScriptDialog(const char* text, int32_t key) { con.script.push_back({text ? text : "", key}); }
void termClearScript() { con.script.clear(); }

int32_t termInputDialog(const char*, char* buffer, int32_t maxLength) {
  if (buffer) buffer[0] = 0;
  if (con.script.empty()) return -1;
  SCRIPTED_T s = con.script.front();
  con.script.pop_front();
  if (buffer && maxLength >= 0) {
    size_t n = s.text.size() < size_t(maxLength) ? s.text.size() : size_t(maxLength);
    std::memcpy(buffer, s.text.data(), n);
    buffer[n] = 0;
  }
  return s.key;
}

int32_t termKeyDialog(const char*, const char*) {
  if (con.script.empty()) return -1;
  int32_t key = con.script.front().key;
  con.script.pop_front();
  return key;
}

bool termSetFontFace(const char* face) {
  size_t n = face ? std::strlen(face) : 0;
  if (n < 1 || n > FACE_MAX || con.face == face) return false;
  con.face = face;
  return true;
}
const char* termFontFace() { return con.face.c_str(); }
void termSetFontSize(int32_t height, int32_t width) {
  if (height) con.fontHeight = height;
  if (width) con.fontWidth = width;
}
void termGetFontSize(int32_t* height, int32_t* width) {
  if (height) *height = con.fontHeight;
  if (width) *width = con.fontWidth;
}
void termPrintScreen() {}

void gfxToPixel(float x, float y, int32_t* px, int32_t* py) {
  *px = int32_t(std::lround((x - gfx.left) * scaleX()));
  *py = int32_t(std::lround((y - gfx.top) * scaleY()));
}

void gfxSetWorld(float left, float top, float right, float bottom) {
  if (right == left || bottom == top) return;
  gfx.left = left;
  gfx.top = top;
  gfx.right = right;
  gfx.bottom = bottom;
}
void gfxMoveTo(float x, float y) {
  gfx.penX = x;
  gfx.penY = y;
}
void gfxGetPen(float* x, float* y) {
  *x = gfx.penX;
  *y = gfx.penY;
}
void gfxLineTo(float x, float y) {
  int32_t x0, y0, x1, y1;
  gfxToPixel(gfx.penX, gfx.penY, &x0, &y0);
  gfxToPixel(x, y, &x1, &y1);
  line(x0, y0, x1, y1, termGetTextColor());
  gfxMoveTo(x, y);
}
void gfxSetPixel(float x, float y) {
  int32_t px, py;
  gfxToPixel(x, y, &px, &py);
  plot(px, py, termGetTextColor());
}
void gfxRectangle(float x1, float y1, float x2, float y2, bool filled) {
  int32_t a, b, c, d;
  gfxToPixel(x1, y1, &a, &b);
  gfxToPixel(x2, y2, &c, &d);
  if (a > c) std::swap(a, c);
  if (b > d) std::swap(b, d);
  int32_t colour = termGetTextColor();
  for (int32_t y = b; y <= d; ++y)
    for (int32_t x = a; x <= c; ++x)
      if (filled || y == b || y == d || x == a || x == c) plot(x, y, colour);
}
void gfxEllipse(float rx, float ry, bool filled) {
  int32_t cx, cy;
  gfxToPixel(gfx.penX, gfx.penY, &cx, &cy);
  float ax = std::fabs(rx * scaleX()), ay = std::fabs(ry * scaleX());   // square pixels
  int32_t colour = termGetTextColor();
  for (int32_t y = int32_t(-ay); y <= int32_t(ay); ++y)
    for (int32_t x = int32_t(-ax); x <= int32_t(ax); ++x) {
      float d = (ax > 0 ? (x * x) / (ax * ax) : 0) + (ay > 0 ? (y * y) / (ay * ay) : 0);
      float edge = 2.0f / (ax > ay ? (ax > 1 ? ax : 1) : (ay > 1 ? ay : 1));
      if (d <= 1.0f && (filled || d >= 1.0f - edge)) plot(cx + x, cy + y, colour);
    }
}
void gfxArc(float radius, float start, float end, int32_t fillColour, bool pie) {
  int32_t cx, cy;
  gfxToPixel(gfx.penX, gfx.penY, &cx, &cy);
  float r = std::fabs(radius * scaleX());
  int32_t colour = termGetTextColor();
  int32_t steps = int32_t(r * 8) + 8;
  for (int32_t i = 0; i <= steps; ++i) {
    float t = start + (end - start) * float(i) / float(steps);
    int32_t x = cx + int32_t(std::lround(r * std::cos(t))), y = cy - int32_t(std::lround(r * std::sin(t)));
    if (pie) line(cx, cy, x, y, fillColour);
    plot(x, y, colour);
  }
  if (pie) {
    line(cx, cy, cx + int32_t(std::lround(r * std::cos(start))), cy - int32_t(std::lround(r * std::sin(start))), colour);
    line(cx, cy, cx + int32_t(std::lround(r * std::cos(end))), cy - int32_t(std::lround(r * std::sin(end))), colour);
  }
}
void gfxFloodFill(int32_t colour) {
  int32_t px, py;
  gfxToPixel(gfx.penX, gfx.penY, &px, &py);
  int32_t old = gfxPixel(px, py);
  if (old < 0 || old == colour) return;
  std::vector<std::pair<int32_t, int32_t>> todo{{px, py}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (gfxPixel(x, y) != old) continue;
    plot(x, y, colour);
    todo.push_back({x + 1, y});
    todo.push_back({x - 1, y});
    todo.push_back({x, y + 1});
    todo.push_back({x, y - 1});
  }
}
void gfxSetLineStyle(int32_t style, int32_t width) {
  gfx.style = style;
  gfx.width = width;
}
void gfxText(const char*, int32_t) {}
void gfxAreaSize(int32_t* width, int32_t* height) {
  *width = GFX_WIDTH;
  *height = GFX_HEIGHT;
}
void gfxWorldSize(float* width, float* height) {
  *width = std::fabs(gfx.right - gfx.left);
  *height = std::fabs(gfx.bottom - gfx.top);
}
int32_t gfxPixel(int32_t px, int32_t py) {
  if (px < 0 || py < 0 || px >= GFX_WIDTH || py >= GFX_HEIGHT) return -1;
  return gfx.pixels[size_t(py) * GFX_WIDTH + size_t(px)];
}

bool gfxSaveBitmap(const char* file, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  int32_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return false;
  uint32_t row = uint32_t(w * 3 + 3) & ~3u;
  std::vector<uint8_t> bytes(BMP_HEADER + size_t(row) * size_t(h), 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(&bytes[2], uint32_t(bytes.size()));
  put32(&bytes[10], BMP_HEADER);
  put32(&bytes[14], 40);
  put32(&bytes[18], uint32_t(w));
  put32(&bytes[22], uint32_t(h));
  put16(&bytes[26], 1);
  put16(&bytes[28], 24);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t c = gfxPixel(left + x, bottom - 1 - y);
      uint8_t* p = &bytes[BMP_HEADER + size_t(y) * row + size_t(x) * 3];
      uint32_t v = c < 0 ? 0 : uint32_t(c);
      p[0] = uint8_t(v >> 16);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v);
    }
  int fd = platOpenFile(file, PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_SHARE_NONE);
  if (fd < 0) return false;
  bool ok = platWriteFile(fd, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size());
  return platCloseFile(fd) == 0 && ok;
}

bool gfxShowBitmap(const char* file, int32_t left, int32_t top, int32_t size) {
  int fd = platOpenFile(file, PLAT_READ, PLAT_SHARE_ALL);
  if (fd < 0) return false;
  int64_t length = platFileSize(fd);
  std::vector<uint8_t> bytes(length > 0 && length < (64 << 20) ? size_t(length) : 0);
  bool ok = !bytes.empty() && platReadFile(fd, bytes.data(), uint32_t(bytes.size())) == int32_t(bytes.size());
  platCloseFile(fd);
  if (!ok || bytes.size() < BMP_HEADER || bytes[0] != 'B' || bytes[1] != 'M' || bytes[28] != 24) return false;
  int32_t w = int32_t(get32(&bytes[18])), h = int32_t(get32(&bytes[22]));
  uint32_t offset = get32(&bytes[10]);
  uint32_t row = uint32_t(w * 3 + 3) & ~3u;
  if (w <= 0 || h <= 0 || w > GFX_WIDTH * 8 || h > GFX_HEIGHT * 8 ||
      uint64_t(offset) + uint64_t(row) * uint64_t(h) > bytes.size())
    return false;
  if (size < 1) size = 1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = &bytes[offset + size_t(h - 1 - y) * row + size_t(x) * 3];
      int32_t c = (p[0] << 16) | (p[1] << 8) | p[2];
      for (int32_t dy = 0; dy < size; ++dy)
        for (int32_t dx = 0; dx < size; ++dx) plot(left + x * size + dx, top + y * size + dy, c);
    }
  return true;
}
