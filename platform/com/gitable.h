// The global interface table: how an object, which stays on the thread
// that created it, is reached from another thread. An interface registered
// on its object's thread is fetched by cookie on any thread: the
// registering thread gets the object itself; another thread gets, for
// IDispatch (or IUnknown), a proxy whose calls run on the registering
// thread. A call is sent there as a window message to the thread's COM
// window, so the thread runs it while it waits for or peeks at messages
// (or sends one itself); the caller waits for the answer. Arguments are
// passed as they are: interfaces inside them are not wrapped again. A C++
// exception that escapes a call on the registering thread answers
// RPC_E_SERVERFAULT to the caller. Once
// the registering thread's COM is uninitialised, proxy calls answer
// RPC_E_DISCONNECTED.
#pragma once
#include <functional>

#include "platform/com/interfaces.h"
#include "platform/user/winuser.h"

struct IGlobalInterfaceTable : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x00000146, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // Keeps a reference to the object's `iid` interface; cookies count from 1.
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, uint32_t* cookie) = 0;
  // E_INVALIDARG for a cookie not registered.
  virtual HRESULT RevokeInterfaceFromGlobal(uint32_t cookie) = 0;
  // E_INVALIDARG for a cookie not registered; E_NOINTERFACE on another thread
  // for an interface other than IDispatch and IUnknown, or for an object
  // without IDispatch.
  virtual HRESULT GetInterfaceFromGlobal(uint32_t cookie, REFIID iid, void** out) = 0;
};

// The class of the process's one table (created by CoCreateInstance).
constexpr CLSID CLSID_StdGlobalInterfaceTable = {0x00000323, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The table's class object (for CoGetClassObject).
HRESULT comGitClassObject(REFIID iid, void** out);
// The calling thread's COM window (made on first use), and a call run on
// the thread of such a window while that thread waits for or peeks at
// messages; false when the thread's COM is gone and the call did not run.
HWND comApartmentWindow();
bool comRunOnApartment(DWORD thread, HWND window, std::function<void()> fn);
// Closes the calling thread's COM window (at its last CoUninitialize).
void comGitThreadEnd();
