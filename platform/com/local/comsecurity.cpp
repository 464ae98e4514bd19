// Which accounts' peers the process's local servers admit.
#include <unistd.h>

#include <mutex>

#include "platform/com/comerror.h"
#include "platform/com/local/comlocal.h"

namespace {
constexpr HRESULT RPC_E_TOO_LATE_ = HRESULT(int32_t(0x80010119u));

struct SECURITY_STATE_T {
  std::mutex lock;
  bool set = false;
  COM_SECURITY_T rule{};
};
SECURITY_STATE_T& security() {
  static SECURITY_STATE_T s;
  return s;
}
}  // namespace

HRESULT CoInitializeSecurity(const COM_SECURITY_T* rule, int32_t, void*, void*, DWORD, DWORD, void*, DWORD, void*) {
  // The limit of 8 is the size of admitted, so the loop in comLocalPeerAllowed stays inside the
  // array. A rule refused here leaves the state unset, and a later call can still succeed.
  if (!rule || rule->count == 0 || rule->count > 8) return E_INVALIDARG;
  SECURITY_STATE_T& s = security();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.set) return RPC_E_TOO_LATE_;
  s.rule = *rule;
  s.set = true;
  return S_OK;
}

bool comLocalPeerAllowed(uint32_t uid) {
  SECURITY_STATE_T& s = security();
  std::lock_guard<std::mutex> hold(s.lock);
  // A stored rule replaces this default entirely: root and the process's own account then pass
  // only if listed.
  if (!s.set) return uid == 0 || uid == uint32_t(::getuid());
  for (uint32_t i = 0; i < s.rule.count; ++i)
    if (s.rule.admitted[i] == uid) return true;
  return false;
}
