// The in-process clipboard store.
#include "platform/clipboard/clipboard.h"

#include <mutex>

#include "platform/globalmem/globalmem.h"

namespace {
struct CLIPBOARD_T {
  std::recursive_mutex lock;
  std::string text;
  bool open = false;
  HWND owner = 0;
  HANDLE bitmap = 0;
  HGLOBAL dib = 0;
  void (*deleteBitmap)(HANDLE) = nullptr;
};
CLIPBOARD_T& store() {
  static CLIPBOARD_T* c = new CLIPBOARD_T;
  return *c;
}
void dropBitmap(CLIPBOARD_T& c) {
  if (c.bitmap && c.deleteBitmap) c.deleteBitmap(c.bitmap);
  c.bitmap = 0;
}
void dropDib(CLIPBOARD_T& c) {
  if (c.dib) GlobalFree(c.dib);
  c.dib = 0;
}
}  // namespace

std::string platClipboardGetText() {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  return c.text;
}
void platClipboardSetText(const char* text, size_t length) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  c.text.assign(text ? text : "", text ? length : 0);
}

BOOL OpenClipboard(HWND owner) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (c.open) return FALSE;
  c.open = true;
  c.owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (!c.open) return FALSE;
  c.open = false;
  c.owner = 0;
  return TRUE;
}

BOOL EmptyClipboard() {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (!c.open) return FALSE;
  dropBitmap(c);
  dropDib(c);
  c.text.clear();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (!c.open || !data) return 0;
  if (format == CF_BITMAP) {
    if (c.bitmap != data) dropBitmap(c);
    c.bitmap = data;
  } else if (format == CF_DIB) {
    if (c.dib != data) dropDib(c);
    c.dib = data;
  } else {
    return 0;
  }
  return data;
}

HANDLE GetClipboardData(UINT format) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (!c.open) return 0;
  return format == CF_BITMAP ? c.bitmap : format == CF_DIB ? c.dib : 0;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (format == CF_BITMAP) return c.bitmap != 0;
  if (format == CF_DIB) return c.dib != 0;
  if (format == CF_TEXT) return !c.text.empty();
  return FALSE;
}

void platClipboardSetBitmapDeleter(void (*deleteBitmap)(HANDLE)) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  c.deleteBitmap = deleteBitmap;
}

void platClipboardReset() {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  c.open = true;
  EmptyClipboard();
  c.open = false;
  c.owner = 0;
}
