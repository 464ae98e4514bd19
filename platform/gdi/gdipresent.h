// The contract between the drawing layer and a display library loaded by
// name (libvxx11.so): the library shows the virtual screen in a window of
// its own and turns its input into the window system's injected input.
// Plain C records, so that no C++ type crosses the library boundary.
#pragma once
#include <cstdint>

extern "C" {
// What the drawing layer offers the display.
struct VX_PRESENT_HOST_T {
  uint32_t version;            // VX_PRESENT_VERSION
  int width, height;           // of the virtual screen
  // Copies a rectangle of the composed screen as 0x00RRGGBB pixels into
  // `out`, whose rows are `stride` pixels apart.
  void (*readScreen)(int x, int y, int w, int h, uint32_t* out, int stride);
  // A mouse event at a screen point: `button` 1 left, 2 right, 4 middle, 0 a move.
  void (*mouse)(int x, int y, unsigned button, int down);
  // A key going down or up, as a virtual key.
  void (*key)(unsigned vkey, int down);
};

// What the display library offers.
struct VX_PRESENTER_T {
  // Shows a changed rectangle of the screen.
  void (*show)(VX_PRESENTER_T* self, int x, int y, int w, int h);
  // Reads the display's pending events into the host; the number handled.
  int (*poll)(VX_PRESENTER_T* self);
  // The connection's file descriptor.
  int (*fd)(VX_PRESENTER_T* self);
  // For tests: reads the window's pixels back from the server (0x00RRGGBB,
  // width x height); false when it cannot.
  int (*readBack)(VX_PRESENTER_T* self, uint32_t* out);
  // For tests: a press and release of `button` (1 left) at a window point,
  // sent through the server from a second connection.
  int (*click)(VX_PRESENTER_T* self, int x, int y, unsigned button);
  void (*close)(VX_PRESENTER_T* self);
};

// The library's one export: a presenter on `display` (null: $DISPLAY), or
// null when the display cannot be opened.
typedef VX_PRESENTER_T* (*VX_PRESENTER_OPEN_FN)(const VX_PRESENT_HOST_T* host, const char* display);
}
constexpr uint32_t VX_PRESENT_VERSION = 1;
