#include "platform/com/gitable.h"

#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/variant.h"
#include "platform/process/winprocess.h"
#include "platform/user/winuser.h"

namespace {
const char WINDOW_CLASS[] = "VxComApartment";
constexpr UINT CALL_MESSAGE = 0x0400 + 0x0C0;  // private to the class below

// A call run on another thread; `ran` tells whether it was.
struct CALL_T {
  std::function<void()> run;
  bool ran = false;
};

LRESULT apartmentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != CALL_MESSAGE) return DefWindowProcA(h, m, w, l);
  auto* call = reinterpret_cast<CALL_T*>(uintptr_t(uint32_t(l)));
  call->run();
  call->ran = true;
  return 1;
}

thread_local HWND apartmentWindow = 0;

// The calling thread's COM window, made on first use.
HWND ownWindow() {
  if (apartmentWindow && IsWindow(apartmentWindow)) return apartmentWindow;
  WNDCLASSA info{};
  if (!GetClassInfoA(0, WINDOW_CLASS, &info)) {
    WNDCLASSA wc{CS_GLOBALCLASS, apartmentProc, 0, 0, 0, 0, 0, 0, nullptr, WINDOW_CLASS};
    RegisterClassA(&wc);
  }
  apartmentWindow = CreateWindowExA(0, WINDOW_CLASS, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  return apartmentWindow;
}

// Runs `fn` on `thread` (through its COM window); false when it could not.
bool runOn(DWORD thread, HWND window, std::function<void()> fn) {
  if (thread == GetCurrentThreadId()) {
    fn();
    return true;
  }
  CALL_T call{std::move(fn)};
  SendMessageA(window, CALL_MESSAGE, 0, LPARAM(uint32_t(reinterpret_cast<uintptr_t>(&call))));
  return call.ran;
}

// Drops a reference on its own thread, or here when that thread's COM is gone.
void releaseOn(DWORD thread, HWND window, IUnknown* p) {
  if (!runOn(thread, window, [p] { p->Release(); })) p->Release();
}

// IDispatch of an object of another thread, each call run there.
class DispatchProxy final : public ComObject<DispatchProxy, IDispatch> {
 public:
  DispatchProxy(IDispatch* target, DWORD thread, HWND window) : target_(target), thread_(thread), window_(window) {}
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    return call([&] { return target_->GetTypeInfoCount(count); });
  }
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override {
    return call([&] { return target_->GetTypeInfo(index, lcid, info); });
  }
  HRESULT GetIDsOfNames(REFIID r, LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids) override {
    return call([&] { return target_->GetIDsOfNames(r, names, count, lcid, ids); });
  }
  HRESULT Invoke(DISPID id, REFIID r, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argError) override {
    return call([&] { return target_->Invoke(id, r, lcid, flags, params, result, excep, argError); });
  }

 private:
  friend class ComObject<DispatchProxy, IDispatch>;
  ~DispatchProxy() { releaseOn(thread_, window_, target_); }
  // A C++ exception that escapes the call on the object's thread is the
  // server's fault: the caller gets RPC_E_SERVERFAULT, never the exception.
  HRESULT call(const std::function<HRESULT()>& fn) {
    HRESULT hr = RPC_E_DISCONNECTED;
    runOn(thread_, window_, [&] {
      try {
        hr = fn();
      } catch (...) {
        hr = RPC_E_SERVERFAULT;
      }
    });
    return hr;
  }
  IDispatch* target_;  // one reference, taken and given back on its thread
  DWORD thread_;
  HWND window_;
};

struct ENTRY_T {
  uint32_t cookie;
  IUnknown* object;  // the registered interface; one reference
  DWORD thread;
  HWND window;
};

class GlobalTable final : public ComObject<GlobalTable, IGlobalInterfaceTable> {
 public:
  HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, uint32_t* cookie) override {
    if (!cookie) return E_INVALIDARG;
    *cookie = 0;
    if (!object) return E_INVALIDARG;
    void* p = nullptr;
    HRESULT hr = object->QueryInterface(iid, &p);
    if (FAILED(hr)) return hr;
    HWND window = ownWindow();
    std::lock_guard<std::mutex> hold(lock_);
    *cookie = next_++;
    entries_.push_back({*cookie, static_cast<IUnknown*>(p), GetCurrentThreadId(), window});
    return S_OK;
  }
  HRESULT RevokeInterfaceFromGlobal(uint32_t cookie) override {
    ENTRY_T e;
    if (!take(cookie, &e, true)) return E_INVALIDARG;
    releaseOn(e.thread, e.window, e.object);
    return S_OK;
  }
  HRESULT GetInterfaceFromGlobal(uint32_t cookie, REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    ENTRY_T e;
    if (!take(cookie, &e, false)) return E_INVALIDARG;
    if (e.thread == GetCurrentThreadId()) return e.object->QueryInterface(iid, out);
    if (!(iid == IDispatch::IID_) && !(iid == IUnknown::IID_)) return E_NOINTERFACE;
    void* target = nullptr;
    HRESULT hr = RPC_E_DISCONNECTED;
    // Looked up again on the object's thread, where a revoke releases it.
    runOn(e.thread, e.window, [&] {
      ENTRY_T now;
      hr = take(cookie, &now, false) ? now.object->QueryInterface(IDispatch::IID_, &target) : E_INVALIDARG;
    });
    if (FAILED(hr)) return hr;
    *out = static_cast<IDispatch*>(new DispatchProxy(static_cast<IDispatch*>(target), e.thread, e.window));
    return S_OK;
  }

 private:
  // Finds (and, when `remove`, removes) an entry.
  bool take(uint32_t cookie, ENTRY_T* out, bool remove) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->cookie != cookie) continue;
      *out = *it;
      if (remove) entries_.erase(it);
      return true;
    }
    return false;
  }
  std::mutex lock_;
  std::vector<ENTRY_T> entries_;
  uint32_t next_ = 1;
};

// The one table of the process, never destroyed (entries may outlive any
// caller's reference to it).
GlobalTable* processTable() {
  static GlobalTable* table = new GlobalTable;
  return table;
}

class GitFactory final : public ComObject<GitFactory, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return processTable()->QueryInterface(iid, out);
  }
  HRESULT LockServer(int32_t) override { return S_OK; }
};
}  // namespace

HRESULT comGitClassObject(REFIID iid, void** out) {
  auto* f = new GitFactory;
  HRESULT hr = f->QueryInterface(iid, out);
  f->Release();
  return hr;
}

HWND comApartmentWindow() { return ownWindow(); }
bool comRunOnApartment(DWORD thread, HWND window, std::function<void()> fn) {
  return runOn(thread, window, std::move(fn));
}

void comGitThreadEnd() {
  if (apartmentWindow) DestroyWindow(apartmentWindow);
  apartmentWindow = 0;
}
