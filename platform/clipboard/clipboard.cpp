// The in-process clipboard store.
#include "platform/clipboard/clipboard.h"

#include <cstring>
#include <mutex>

#include "platform/globalmem/globalmem.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// One handle per format, where 0 means nothing is held. The store owns each handle and must
// release it exactly once.
struct CLIPBOARD_T {
  // Recursive because platClipboardReset calls EmptyClipboard while it already holds the lock.
  std::recursive_mutex lock;
  HGLOBAL text = 0;   // CF_TEXT: a global block holding the text and a NUL
  bool open = false;
  // 0 is also a legal owner, so only `open` tells whether the clipboard is held.
  HWND owner = 0;
  int depth = 0;      // opens by the owner not yet closed
  HANDLE bitmap = 0;
  HGLOBAL dib = 0;
  // While this is null, a dropped bitmap handle is forgotten without being deleted.
  void (*deleteBitmap)(HANDLE) = nullptr;
};
CLIPBOARD_T& store() {
  // Allocated once and never deleted, so the store still exists while static objects are destroyed
  // at exit.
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
void dropText(CLIPBOARD_T& c) {
  if (c.text) GlobalFree(c.text);
  c.text = 0;
}
}  // namespace

std::string platClipboardGetText() {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  std::string out;
  if (const char* p = c.text ? static_cast<const char*>(GlobalLock(c.text)) : nullptr) {
    // The text ends at its first NUL or with the block.
    size_t size = GlobalSize(c.text);
    // A block handed over through SetClipboardData may lack a NUL, so the block size bounds the
    // search.
    out.assign(p, strnlen(p, size));
    GlobalUnlock(c.text);
  }
  return out;
}
// Works whether or not the clipboard is open, and leaves the open state and the owner alone.
void platClipboardSetText(const char* text, size_t length) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  dropText(c);
  // The old text is already gone here, so a refused text leaves none. The limit keeps length + 1
  // within a DWORD: 0xFFFFFFFE still gives 0xFFFFFFFF.
  if (!text || length == 0 || length >= 0xFFFFFFFFu) return;
  // The extra byte is zeroed by GMEM_ZEROINIT and becomes the closing NUL, which the copy below
  // does not write.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, DWORD(length + 1));
  if (char* p = h ? static_cast<char*>(GlobalLock(h)) : nullptr) {
    std::memcpy(p, text, length);
    GlobalUnlock(h);
    c.text = h;
  } else if (h) {
    GlobalFree(h);
  }
}

BOOL OpenClipboard(HWND owner) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (c.open) {
    // The window holding it may open it again; anyone else waits.
    if (owner == 0 || owner != c.owner) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    c.depth++;
    return TRUE;
  }
  c.open = true;
  c.owner = owner;
  c.depth = 1;
  return TRUE;
}

BOOL CloseClipboard() {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (!c.open) return FALSE;
  // A window that opened twice must close twice: depth 2 falls to 1 and the clipboard stays open.
  if (--c.depth > 0) return TRUE;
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
  dropText(c);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (!c.open || !data) return 0;
  if (format == CF_BITMAP) {
    // Setting the handle already held must not release it, since it stays in the store. The other
    // two formats follow the same rule.
    if (c.bitmap != data) dropBitmap(c);
    c.bitmap = data;
  } else if (format == CF_DIB) {
    if (c.dib != data) dropDib(c);
    c.dib = data;
  } else if (format == CF_TEXT) {
    if (c.text != data) dropText(c);
    c.text = data;
  } else {
    return 0;
  }
  return data;
}

HANDLE GetClipboardData(UINT format) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (!c.open) return 0;
  return format == CF_BITMAP ? c.bitmap : format == CF_DIB ? c.dib : format == CF_TEXT ? c.text : 0;
}

// Answers without an open clipboard, unlike GetClipboardData.
BOOL IsClipboardFormatAvailable(UINT format) {
  CLIPBOARD_T& c = store();
  std::lock_guard<std::recursive_mutex> g(c.lock);
  if (format == CF_BITMAP) return c.bitmap != 0;
  if (format == CF_DIB) return c.dib != 0;
  if (format == CF_TEXT) return c.text != 0;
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
  // EmptyClipboard refuses a closed clipboard, so it is marked open by hand, whoever held it
  // before.
  c.open = true;
  EmptyClipboard();
  c.open = false;
  c.owner = 0;
  c.depth = 0;
}
