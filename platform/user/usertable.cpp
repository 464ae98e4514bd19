// The window system's handle tables: a handle holds its kind (4 bits), the
// slot's generation (12 bits) and the slot (16 bits). Freeing a slot bumps its
// generation, so an old handle never names the slot's next object.
#include <cctype>

#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
struct SLOT_T {
  uint32_t kind = 0;
  uint32_t generation = 1;
  std::shared_ptr<void> object;
};
struct TABLE_T {
  std::vector<SLOT_T> slots{1};   // slot 0 is never used
  std::vector<uint32_t> free;
};
TABLE_T& table() {
  static TABLE_T* t = new TABLE_T;
  return *t;
}
constexpr uint32_t SLOT_MAX = 0xFFFF;
}  // namespace

USER_STATE_T& userState() {
  static USER_STATE_T* s = (platUserRegisterExports(), new USER_STATE_T);
  return *s;
}

uint32_t userHandleNew(uint32_t kind, std::shared_ptr<void> object) {
  TABLE_T& t = table();
  uint32_t slot;
  if (!t.free.empty()) {
    slot = t.free.back();
    t.free.pop_back();
  } else {
    if (t.slots.size() > SLOT_MAX) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    slot = uint32_t(t.slots.size());
    t.slots.emplace_back();
  }
  SLOT_T& s = t.slots[slot];
  s.kind = kind;
  s.object = std::move(object);
  return (kind << 28) | ((s.generation & 0xFFF) << 16) | slot;
}

std::shared_ptr<void> userHandleGet(uint32_t handle, uint32_t kind) {
  TABLE_T& t = table();
  uint32_t slot = handle & 0xFFFF;
  if ((handle >> 28) != kind || slot == 0 || slot >= t.slots.size()) return nullptr;
  SLOT_T& s = t.slots[slot];
  if (s.kind != kind || ((handle >> 16) & 0xFFF) != (s.generation & 0xFFF)) return nullptr;
  return s.object;
}

void userHandleFree(uint32_t handle) {
  TABLE_T& t = table();
  uint32_t slot = handle & 0xFFFF;
  if (slot == 0 || slot >= t.slots.size() || !userHandleGet(handle, handle >> 28)) return;
  SLOT_T& s = t.slots[slot];
  s.kind = 0;
  s.object.reset();
  s.generation = (s.generation + 1) & 0xFFF;
  if (s.generation == 0) s.generation = 1;
  t.free.insert(t.free.begin(), slot);   // reuse the oldest freed slot first
}

std::vector<HWND> userAllWindows() {
  std::vector<HWND> out;
  TABLE_T& t = table();
  for (uint32_t i = 1; i < t.slots.size(); i++)
    if (t.slots[i].kind == USER_HK_WINDOW) out.push_back((USER_HK_WINDOW << 28) | ((t.slots[i].generation & 0xFFF) << 16) | i);
  return out;
}

std::shared_ptr<WND_T> userWndOrError(HWND h) {
  auto w = userWnd(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

std::string userUpper(const char* s) {
  std::string u;
  for (; s && *s; ++s) u.push_back(char(std::toupper(static_cast<unsigned char>(*s))));
  return u;
}
