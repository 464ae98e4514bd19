// Dropped files: the drop block (a DROPFILES header and the names), the
// calls that read it, and the test interface that drops names on a window.
// Only blocks this file made count as drops; anything else answers 0.
#include <cstring>
#include <mutex>
#include <set>

#include "platform/globalmem/globalmem.h"
#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"

namespace {
std::mutex lock;
std::set<HDROP> drops;

bool isDrop(HDROP h) {
  std::lock_guard<std::mutex> g(lock);
  return drops.count(h) != 0;
}

// The names of a drop block, read within its size.
std::vector<std::string> namesOf(HDROP h, DROPFILES* header) {
  std::vector<std::string> out;
  if (!isDrop(h)) return out;
  DWORD size = GlobalSize(h);
  const char* p = static_cast<const char*>(GlobalLock(h));
  if (!p || size < sizeof(DROPFILES)) {
    if (p) GlobalUnlock(h);
    return out;
  }
  DROPFILES df;
  std::memcpy(&df, p, sizeof df);
  if (header) *header = df;
  for (DWORD at = df.pFiles; at < size && p[at];) {
    const void* end = std::memchr(p + at, 0, size - at);
    if (!end) break;
    size_t n = size_t(static_cast<const char*>(end) - (p + at));
    out.emplace_back(p + at, n);
    at += DWORD(n + 1);
  }
  GlobalUnlock(h);
  return out;
}
}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (!IsWindow(hwnd)) return;
  DWORD ex = DWORD(GetWindowLongA(hwnd, GWL_EXSTYLE));
  ex = accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~DWORD(WS_EX_ACCEPTFILES));
  SetWindowLongA(hwnd, GWL_EXSTYLE, LONG(ex));
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
  std::vector<std::string> names = namesOf(drop, nullptr);
  if (index == 0xFFFFFFFFu) return UINT(names.size());
  if (index >= names.size()) return 0;
  const std::string& n = names[index];
  if (!buffer) return UINT(n.size());
  if (!size) return 0;
  size_t k = std::min(n.size(), size_t(size - 1));
  std::memcpy(buffer, n.data(), k);
  buffer[k] = 0;
  return UINT(k);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  DROPFILES df{};
  if (!isDrop(drop)) return FALSE;
  namesOf(drop, &df);
  if (point) *point = df.pt;
  return df.fNC ? FALSE : TRUE;
}

void DragFinish(HDROP drop) {
  {
    std::lock_guard<std::mutex> g(lock);
    if (!drops.erase(drop)) return;
  }
  GlobalFree(drop);
}

BOOL platUserDropFiles(int x, int y, const std::vector<std::string>& names) {
  HWND target = WindowFromPoint(POINT{x, y});
  while (target && !(DWORD(GetWindowLongA(target, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES)) {
    if (!(DWORD(GetWindowLongA(target, GWL_STYLE)) & WS_CHILD)) {
      target = 0;
      break;
    }
    target = GetParent(target);
  }
  if (!target || target == GetDesktopWindow()) return FALSE;
  size_t bytes = sizeof(DROPFILES) + 1;
  for (const std::string& n : names) bytes += n.size() + 1;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(bytes));
  char* p = h ? static_cast<char*>(GlobalLock(h)) : nullptr;
  if (!p) {
    if (h) GlobalFree(h);
    return FALSE;
  }
  POINT pt{x, y};
  ScreenToClient(target, &pt);
  RECT cr;
  GetClientRect(target, &cr);
  bool inClient = pt.x >= 0 && pt.y >= 0 && pt.x < cr.right && pt.y < cr.bottom;
  if (!inClient) pt = POINT{x, y};   // a point on the frame is told on the screen
  DROPFILES df{DWORD(sizeof(DROPFILES)), pt, inClient ? FALSE : TRUE, FALSE};
  std::memcpy(p, &df, sizeof df);
  size_t at = sizeof(DROPFILES);
  for (const std::string& n : names) {
    // A name ends at its first zero byte; an empty one would end the list.
    size_t len = std::strlen(n.c_str());
    if (!len) continue;
    std::memcpy(p + at, n.c_str(), len);
    at += len + 1;
  }
  GlobalUnlock(h);
  {
    std::lock_guard<std::mutex> g(lock);
    drops.insert(h);
  }
  if (!PostMessageA(target, WM_DROPFILES, WPARAM(h), 0)) {
    DragFinish(h);
    return FALSE;
  }
  return TRUE;
}
