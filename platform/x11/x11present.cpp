// The X11 display: one window showing the virtual screen, changed
// rectangles pushed with XPutImage, and X input turned into the window
// system's injected input. The only library that links libX11; the drawing
// layer loads it by name when a display is wanted.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdipresent.h"

namespace {
// The state behind one presenter. The record owns the connection, window, GC and image; the host
// is only pointed to and must outlive it.
struct X11_T {
  VX_PRESENTER_T api;                 // first, so that the record is its presenter
  const VX_PRESENT_HOST_T* host = nullptr;
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  // One value per pixel, row after row, width * height in all. The image points straight into this
  // buffer, so it must not be resized while the image exists.
  std::vector<uint32_t> pixels;
  // Kept so that click can open a second connection to the same display.
  std::string name;
  int width = 0, height = 0;
  Atom deleteWindow = 0;
};
X11_T* self(VX_PRESENTER_T* p) { return reinterpret_cast<X11_T*>(p); }

// Virtual keys of the keys the runtime uses.
unsigned vkeyOf(KeySym k) {
  // Both cases of a letter give the code of the capital: XK_c becomes 'A' + 2, which is 'C'.
  if (k >= XK_a && k <= XK_z) return unsigned('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return unsigned('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return unsigned('0' + (k - XK_0));
  // The function keys are consecutive on both sides: XK_F4 becomes 0x70 + 3 = 0x73, the code poll
  // sends for Alt+F4.
  if (k >= XK_F1 && k <= XK_F12) return unsigned(0x70 + (k - XK_F1));
  switch (k) {
    case XK_BackSpace: return 0x08;
    case XK_Tab: case XK_ISO_Left_Tab: return 0x09;
    case XK_Return: case XK_KP_Enter: return 0x0D;
    case XK_Shift_L: case XK_Shift_R: return 0x10;
    case XK_Control_L: case XK_Control_R: return 0x11;
    case XK_Alt_L: case XK_Alt_R: return 0x12;
    case XK_Escape: return 0x1B;
    case XK_space: return 0x20;
    case XK_Prior: return 0x21;
    case XK_Next: return 0x22;
    case XK_End: return 0x23;
    case XK_Home: return 0x24;
    case XK_Left: return 0x25;
    case XK_Up: return 0x26;
    case XK_Right: return 0x27;
    case XK_Down: return 0x28;
    case XK_Insert: return 0x2D;
    case XK_Delete: return 0x2E;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash: return 0xBF;
  }
  // Zero marks a key without a mapping, and poll drops it.
  return 0;
}

// Clips the rectangle to the screen, refreshes that part of the pixel buffer from the host and
// pushes it to the window. A rectangle with x = -5 and w = 20 becomes x = 0 and w = 15; one that
// lies wholly outside is ignored.
void show(VX_PRESENTER_T* p, int x, int y, int w, int h) {
  X11_T* s = self(p);
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  if (x + w > s->width) w = s->width - x;
  if (y + h > s->height) h = s->height - y;
  if (w <= 0 || h <= 0) return;
  // The host writes into the full-screen buffer at (x, y), with the screen width as the row
  // stride. That is why XPutImage can use the same x and y for source and target.
  s->host->readScreen(x, y, w, h, &s->pixels[size_t(y) * s->width + x], s->width);
  XPutImage(s->display, s->window, s->gc, s->image, x, y, x, y, unsigned(w), unsigned(h));
  XSync(s->display, False);
}

// Handles all waiting X events without blocking and answers how many were read, including those
// that led to no input.
int poll(VX_PRESENTER_T* p) {
  X11_T* s = self(p);
  int n = 0;
  while (XPending(s->display)) {
    XEvent e;
    XNextEvent(s->display, &e);
    n++;
    switch (e.type) {
      case Expose: show(p, e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height); break;
      case ButtonPress: case ButtonRelease: {
        // The host's button codes are 1 for left, 2 for right and 4 for middle. Other X buttons,
        // such as the wheel's, give 0 and are dropped.
        unsigned b = e.xbutton.button == Button1 ? 1 : e.xbutton.button == Button3 ? 2 : e.xbutton.button == Button2 ? 4 : 0;
        if (b) s->host->mouse(e.xbutton.x, e.xbutton.y, b, e.type == ButtonPress);
        break;
      }
      // Button 0 means movement only.
      case MotionNotify: s->host->mouse(e.xmotion.x, e.xmotion.y, 0, 0); break;
      case ClientMessage:
        // The window manager's close asks the active window to close, as Alt+F4 does.
        if (Atom(e.xclient.data.l[0]) == s->deleteWindow) {
          s->host->key(0x12, 1);
          s->host->key(0x73, 1);
          s->host->key(0x73, 0);
          s->host->key(0x12, 0);
        }
        break;
      case KeyPress: case KeyRelease: {
        // Index 0 asks for the unshifted symbol, so a key has the same code on press and release
        // even if Shift changes in between.
        unsigned vk = vkeyOf(XLookupKeysym(&e.xkey, 0));
        if (vk) s->host->key(vk, e.type == KeyPress);
        break;
      }
    }
  }
  return n;
}

int fd(VX_PRESENTER_T* p) { return ConnectionNumber(self(p)->display); }

// Reads the window's contents back from the server. The caller's buffer must hold width * height
// values; the top byte of each is cleared so that only the colour is compared. Answers 0 if the
// server gives no image.
int readBack(VX_PRESENTER_T* p, uint32_t* out) {
  X11_T* s = self(p);
  XSync(s->display, False);
  XImage* img = XGetImage(s->display, s->window, 0, 0, unsigned(s->width), unsigned(s->height), AllPlanes, ZPixmap);
  if (!img) return 0;
  for (int y = 0; y < s->height; y++)
    for (int x = 0; x < s->width; x++) out[size_t(y) * s->width + x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
  XDestroyImage(img);
  return 1;
}

// Sends a press and a release to the window over a second connection, so that they reach poll
// through the server as events of another client would. The coordinates are the window's own,
// which equal those of the virtual screen.
int click(VX_PRESENTER_T* p, int x, int y, unsigned button) {
  X11_T* s = self(p);
  Display* other = XOpenDisplay(s->name.empty() ? nullptr : s->name.c_str());
  if (!other) return 0;
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = other;
    e.xbutton.window = s->window;
    e.xbutton.root = DefaultRootWindow(other);
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.same_screen = True;
    // The reverse of the mapping in poll: 1 is left, 2 is right and anything else is middle.
    e.xbutton.button = button == 1 ? Button1 : button == 2 ? Button3 : Button2;
    XSendEvent(other, s->window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  // Waits until the server has processed both events before the connection goes away.
  XSync(other, False);
  XCloseDisplay(other);
  return 1;
}

// Releases everything in reverse order of creation; the presenter pointer is invalid afterwards.
// The GC and the window need the connection, so it is closed after them.
void closeIt(VX_PRESENTER_T* p) {
  X11_T* s = self(p);
  if (s->image) {
    // XDestroyImage would otherwise free a buffer that the vector frees again.
    s->image->data = nullptr;   // the pixels are the vector's
    XDestroyImage(s->image);
  }
  if (s->gc) XFreeGC(s->display, s->gc);
  if (s->window) XDestroyWindow(s->display, s->window);
  XCloseDisplay(s->display);
  delete s;
}
}  // namespace

// Opens the display and answers a presenter whose window is already mapped, or null if the host
// record does not fit, the display cannot be opened or its depth is below 24. The caller ends it
// through its close entry, closeIt.
extern "C" __attribute__((visibility("default"))) VX_PRESENTER_T* vxPresenterOpen(const VX_PRESENT_HOST_T* host,
                                                                                 const char* name) {
  if (!host || host->version != VX_PRESENT_VERSION || host->width <= 0 || host->height <= 0) return nullptr;
  Display* d = XOpenDisplay(name);
  if (!d) return nullptr;
  int screen = DefaultScreen(d);
  if (DefaultDepth(d, screen) < 24) {
    XCloseDisplay(d);
    return nullptr;
  }
  auto* s = new X11_T;
  s->api = VX_PRESENTER_T{show, poll, fd, readBack, click, closeIt};
  s->host = host;
  s->display = d;
  // XOpenDisplay falls back to DISPLAY for a null name, so the same choice is recorded here for
  // click.
  s->name = name ? name : (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
  s->width = host->width;
  s->height = host->height;
  // Sized before the image is created, because the image takes the address of the data.
  s->pixels.assign(size_t(s->width) * s->height, 0);
  s->window = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, unsigned(s->width), unsigned(s->height), 0,
                                  BlackPixel(d, screen), BlackPixel(d, screen));
  XStoreName(d, s->window, "Visual Morvex");
  XSizeHints hints{};
  // Equal minimum and maximum sizes ask the window manager to keep the window at the size of the
  // virtual screen.
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = s->width;
  hints.min_height = hints.max_height = s->height;
  XSetWMNormalHints(d, s->window, &hints);
  // StructureNotifyMask delivers the MapNotify that the loop below waits for, so it must be
  // selected before the window is mapped.
  XSelectInput(d, s->window, ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                                 KeyReleaseMask | StructureNotifyMask);
  s->deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // With this protocol set, the window manager's close arrives as a ClientMessage in poll instead
  // of ending the connection.
  XSetWMProtocols(d, s->window, &s->deleteWindow, 1);
  s->gc = XCreateGC(d, s->window, 0, nullptr);
  s->image = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0,
                          reinterpret_cast<char*>(s->pixels.data()), unsigned(s->width), unsigned(s->height), 32,
                          s->width * 4);
  XMapWindow(d, s->window);
  // Wait until the window is mapped, so that the first picture lands in it.
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify) break;
  }
  XSync(d, False);
  return &s->api;
}
