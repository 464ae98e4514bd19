// The window system's handle table (the layout of platform/handles/slottable.h).
// Freeing a slot bumps its generation, so an old handle never names the slot's
// next object.
#include <cctype>

#include "platform/comctl/comctl.h"
#include "platform/handles/slottable.h"
#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"
#include "platform/user/usershare.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Kind 0 marks a free slot. The pointer is type-erased, yet shared_ptr still runs the real type's
// destructor.
struct SLOT_T {
  uint32_t kind = 0;
  uint32_t generation = 1;
  std::shared_ptr<void> object;
};
typedef PLAT_SLOT_TABLE_T<SLOT_T> TABLE_T;
// Allocated once and not deleted, so handles still resolve while static destructors run.
TABLE_T& table() {
  static TABLE_T* t = new TABLE_T;
  return *t;
}
}  // namespace

USER_STATE_T& userState() {
  // The comma expression runs both registrations once, before the state exists.
  static USER_STATE_T* s = (platUserRegisterExports(), platComctlRegisterExports(), new USER_STATE_T);
  return *s;
}

// Returns 0 when the table has no slot to give; slot 0 is kept out of use for that reason.
uint32_t userHandleNew(uint32_t kind, std::shared_ptr<void> object) {
  TABLE_T& t = table();
  uint32_t slot = t.take();
  if (!slot) return 0;
  SLOT_T& s = t.slots[slot];
  s.kind = kind;
  s.object = std::move(object);
  return platSlotHandle(kind, s.generation, slot);
}

std::shared_ptr<void> userHandleGet(uint32_t handle, uint32_t kind) {
  TABLE_T& t = table();
  // A shared handle is first turned into its slot handle, and just for a window lookup; with
  // another kind it fails the test below.
  if (kind == USER_HK_WINDOW && platSlotKind(handle) == USER_HK_SHARED && !(handle = userShareLocal(handle))) return nullptr;
  uint32_t slot = platSlotIndex(handle);
  if (platSlotKind(handle) != kind || slot == 0 || slot >= t.slots.size()) return nullptr;
  SLOT_T& s = t.slots[slot];
  if (s.kind != kind || !platSlotGenerationIs(handle, s.generation)) return nullptr;
  return s.object;
}

void userHandleFree(uint32_t handle) {
  TABLE_T& t = table();
  if (platSlotKind(handle) == USER_HK_SHARED) {
    // Looked up before the share is forgotten, because the slot still has to be freed through it.
    HWND local = userShareLocal(handle);
    userShareForget(handle);
    handle = local;
  }
  uint32_t slot = platSlotIndex(handle);
  if (!userHandleGet(handle, platSlotKind(handle))) return;   // a live handle, so its slot is in range
  SLOT_T& s = t.slots[slot];
  s.kind = 0;
  s.object.reset();
  // Copies of the old handle now fail the generation test in userHandleGet.
  s.generation = platSlotNextGeneration(s.generation);
  t.release(slot);
}

std::shared_ptr<WND_T> userWndOrError(HWND h) {
  auto w = userWnd(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

std::string userUpper(const char* s) {
  std::string u;
  // toupper is undefined for negative values, hence the cast. A null string gives an empty result.
  for (; s && *s; ++s) u.push_back(char(std::toupper(static_cast<unsigned char>(*s))));
  return u;
}
