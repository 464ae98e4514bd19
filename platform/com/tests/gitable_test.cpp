/*
 * Checks that an interface registered on one thread can be used from another, with the call
 * running on the thread that registered it. The owner registers an object and gets a cookie; a
 * worker trades the cookie for a pointer and calls through it while the owner pumps messages. The
 * worker then sets an atomic flag and posts a message to end the pump. Further tests end the
 * owner's COM before the cookie is used, and let the called object throw. References are given
 * back by revoking the cookie and releasing the local pointers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/gitable.h"
#include "platform/com/variant.h"
#include "platform/process/winprocess.h"
#include "platform/user/winuser.h"

namespace {
// Carries no data; its arrival makes GetMessageA return so that the loop tests done again.
constexpr UINT WAKE = 0x0400 + 1;

// Answers the id of the thread each call runs on.
struct Where final : ComObject<Where, IDispatch> {
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT* result, EXCEPINFO*, uint32_t*) override {
    result->vt = VT_UI4;
    result->ulVal = GetCurrentThreadId();
    return S_OK;
  }
};
// Answers for IUnknown alone, so a request for IDispatch on it has to fail.
struct NoDispatch final : ComObject<NoDispatch, IUnknown> {};

// Hands the caller a reference, which the tests release when they are finished with the table.
IGlobalInterfaceTable* table() {
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IGlobalInterfaceTable::IID_,
                             &p),
            S_OK);
  return static_cast<IGlobalInterfaceTable*>(p);
}

// The returned id means something only if *hr is S_OK, since a failed call need not have filled r.
uint32_t threadOfCall(IDispatch* d, HRESULT* hr) {
  VARIANT r;
  VariantInit(&r);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  *hr = d->Invoke(1, IID{}, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr);
  return r.ulVal;
}
}  // namespace

TEST(GlobalInterfaceTable, CallsFromAnotherThreadRunOnTheObjectsThread) {
  // Makes this a single-threaded apartment, which is why calls from the worker have to be
  // delivered here through the message loop.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IGlobalInterfaceTable* git = table();
  auto* where = new Where;
  auto* plain = new NoDispatch;
  uint32_t cookie = 0, plainCookie = 0;
  ASSERT_EQ(git->RegisterInterfaceInGlobal(where, IDispatch::IID_, &cookie), S_OK);
  // Registered as IUnknown, so the missing IDispatch comes to light when the worker asks for it,
  // not at registration.
  ASSERT_EQ(git->RegisterInterfaceInGlobal(plain, IUnknown::IID_, &plainCookie), S_OK);
  EXPECT_NE(cookie, 0u);
  const DWORD owner = GetCurrentThreadId();

  // On its own thread the object itself comes back.
  void* p = nullptr;
  ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, IDispatch::IID_, &p), S_OK);
  EXPECT_EQ(p, static_cast<IDispatch*>(where));
  static_cast<IDispatch*>(p)->Release();

  std::atomic<bool> done{false};
  DWORD worker = 0;
  uint32_t ranOn = 0;
  // The start values are the opposite of the expected results, so a step that did not run fails
  // its check.
  HRESULT callHr = E_FAIL, plainHr = S_OK, badHr = S_OK;
  std::thread t([&] {
    worker = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    void* d = nullptr;
    if (git->GetInterfaceFromGlobal(cookie, IDispatch::IID_, &d) == S_OK) {
      ranOn = threadOfCall(static_cast<IDispatch*>(d), &callHr);
      // The pointer is released while the worker's COM is still initialised, before
      // CoUninitialize.
      static_cast<IDispatch*>(d)->Release();
    }
    void* q = nullptr;
    plainHr = git->GetInterfaceFromGlobal(plainCookie, IDispatch::IID_, &q);
    badHr = git->GetInterfaceFromGlobal(999, IDispatch::IID_, &q);
    CoUninitialize();
    // The flag is set before the message is posted. The other way round, the owner could wake,
    // still read false and then wait for a message that never comes.
    done = true;
    PostThreadMessageA(owner, WAKE, 0, 0);
  });
  // The owner runs the calls sent to it while it waits for messages.
  MSG m;
  while (!done && GetMessageA(&m, 0, 0, 0)) DispatchMessageA(&m);
  // Joining only after the loop matters: an owner blocked in join could not run the worker's call,
  // and both threads would wait forever.
  t.join();
  EXPECT_EQ(callHr, S_OK);
  EXPECT_EQ(ranOn, owner);
  EXPECT_NE(worker, owner);
  EXPECT_EQ(plainHr, E_NOINTERFACE);
  EXPECT_EQ(badHr, E_INVALIDARG);

  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
  // The first revoke used the cookie up, so it is now as unknown as 999 was above.
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(plainCookie), S_OK);
  EXPECT_EQ(where->refCount(), 1u);  // every reference the table and the proxy took is back
  where->Release();
  plain->Release();
  git->Release();
  CoUninitialize();
}

TEST(GlobalInterfaceTable, ProxyOfAThreadWhoseComEnded) {
  IGlobalInterfaceTable* git = nullptr;
  uint32_t cookie = 0;
  std::thread owner([&] {
    CoInitialize(nullptr);
    git = table();
    auto* where = new Where;
    // The table takes its own reference, so the object outlives the release that follows and the
    // end of this thread's COM.
    git->RegisterInterfaceInGlobal(where, IDispatch::IID_, &cookie);
    where->Release();
    CoUninitialize();
  });
  // The join also orders memory: git and cookie are plain variables written by the other thread
  // and read here afterwards.
  owner.join();
  ASSERT_NE(git, nullptr);
  void* p = nullptr;
  // The failure comes already when the pointer is asked for, not at the first call through it.
  EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IDispatch::IID_, &p), RPC_E_DISCONNECTED);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);  // releases the object here
  git->Release();
}

namespace {
// Throws out of every call, as a program's unhandled fault does.
struct Faulting final : ComObject<Faulting, IDispatch> {
  HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    // Thrown on the owner's thread inside its message loop. It has to be caught before it unwinds
    // that loop and be handed to the waiting worker as a failure code.
    throw std::runtime_error("fault in the handler");
  }
};
}  // namespace

TEST(GlobalInterfaceTable, AnExceptionOnTheOwnersThreadAnswersServerFault) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IGlobalInterfaceTable* git = table();
  auto* faulting = new Faulting;
  uint32_t cookie = 0;
  ASSERT_EQ(git->RegisterInterfaceInGlobal(faulting, IDispatch::IID_, &cookie), S_OK);
  const DWORD owner = GetCurrentThreadId();
  std::atomic<bool> done{false};
  // Starts as success, so the check for RPC_E_SERVERFAULT also fails if the worker never got a
  // pointer to call.
  HRESULT callHr = S_OK;
  std::thread t([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    void* d = nullptr;
    if (git->GetInterfaceFromGlobal(cookie, IDispatch::IID_, &d) == S_OK) {
      // The thread id is ignored, because Invoke throws before it writes a result.
      threadOfCall(static_cast<IDispatch*>(d), &callHr);
      static_cast<IDispatch*>(d)->Release();
    }
    CoUninitialize();
    done = true;
    PostThreadMessageA(owner, WAKE, 0, 0);
  });
  // The loop has to go on after the fault, since the message that ends it is posted only later.
  MSG m;
  while (!done && GetMessageA(&m, 0, 0, 0)) DispatchMessageA(&m);
  t.join();
  EXPECT_EQ(callHr, RPC_E_SERVERFAULT);
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
  faulting->Release();
  git->Release();
  CoUninitialize();
}
