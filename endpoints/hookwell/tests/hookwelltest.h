// The client session as a program and the server meet it: the library
// registered in a registry store of the test's own and found by plain name
// through the library path; a peer that plays the server on the session
// pipe with the server's build of the transport; for the in-process tests,
// an apartment thread that creates the object by ProgID, advises recording
// sinks and runs the message loop.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HalyardServer/wire/CDescriptor.h"
#include "HalyardServer/wire/CMessageTransporter.h"
#include "SessionPipe.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/module/module.h"
#include "platform/msgsink/msgsink.h"
#include "platform/pipe/vxpipe.h"
#include "platform/process/winprocess.h"
#include "platform/user/winuser.h"
#include "tests/support/wireexchange.h"

namespace hwtest {

constexpr IID DIID_EVENTS = {0x5F1E4B2B, 0xC3ED, 0x480F, {0x81, 0xAE, 0xBC, 0x3B, 0x29, 0x09, 0x20, 0xEF}};
constexpr DWORD WAIT_MS = 10000;  // bound of every wait for the other side

struct VALUE_RECORD_T {
  uint32_t notOwned, reserved;
  int32_t number;
  uint32_t length;
  char* text;
};

inline std::u16string w(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::string n(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// One message the peer received, with its blob.
struct Received {
  std::vector<BYTE> record;
  std::vector<BYTE> blob;
  DWORD id() const { return recordMessageId(record.data()); }
  std::u16string text(size_t at, size_t chars) const { return recordTextField(record.data(), at, chars); }
  int32_t i32(size_t at) const {
    int32_t v;
    std::memcpy(&v, record.data() + at, 4);
    return v;
  }
  std::u16string blobText() const {
    std::u16string t;
    for (size_t p = 0; p + 1 < blob.size(); p += 2) t.push_back(char16_t(blob[p] | blob[p + 1] << 8));
    return t;
  }
};

// A request record from an endpoint of `kind`, relayed by the server.
inline std::vector<BYTE> request(DWORD id, WORD kind, const std::u16string& object = u"wbpo") {
  std::vector<BYTE> r(MESSAGE_BUFFER_SIZE, 0);
  CMessageTransporter::InitMessage(r.data(), id, true, object);
  std::memcpy(r.data() + 2, &kind, 2);
  return r;
}
inline void putText(std::vector<BYTE>& r, size_t at, const std::u16string& t) {
  std::memcpy(r.data() + at, t.data(), t.size() * 2);
}
inline void putI32(std::vector<BYTE>& r, size_t at, int32_t v) { std::memcpy(r.data() + at, &v, 4); }

// The server's end of one session pipe.
class Peer final : public CMessageTransporter::CMessageHandler {
 public:
  // Answers the runtime's requests that expect a reply (by default ok 1 with an empty text).
  std::function<void(const Received&, CMessageTransporter&)> answer;

  bool Listen(DWORD pid, const std::string& dir) {
    listener_ = CDescriptor(platPipeListen(hookwellSessionPipeName(pid).c_str(), dir.c_str()));
    return listener_.IsValid();
  }
  // Whether a connection waits within `ms` milliseconds.
  bool Pending(int ms) {
    pollfd p{listener_.Get(), POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
  }
  bool Accept() {
    pollfd p{listener_.Get(), POLLIN, 0};
    if (::poll(&p, 1, int(WAIT_MS)) != 1) return false;
    conn_ = CDescriptor(platPipeAccept(listener_.Get()));
    if (!conn_.IsValid()) return false;
    t_ = std::make_unique<CMessageTransporter>(conn_.Get(), conn_.Get(), this, WAIT_MS, WAIT_MS, nullptr);
    return true;
  }
  void Close() {
    t_.reset();
    conn_.Close();
  }
  CMessageTransporter& transporter() { return *t_; }

  Received Read() { return tsReadReceived<Received>(*t_, WAIT_MS); }
  // Sends a record and reads up to its MSG_COMPLETE, answering what asks for a reply.
  std::vector<Received> Exchange(const std::vector<BYTE>& record, const std::vector<BYTE>& blob = {}) {
    return tsExchange(*t_, WAIT_MS, answer, record, blob);
  }
  // True when the other end closed the pipe without writing anything more.
  bool ClosedQuietly() {
    alignas(4) BYTE b[MESSAGE_BUFFER_SIZE];
    try {
      t_->ReadMessage(b, WAIT_MS);
    } catch (const CMessageTransporter::CPipeClosedException&) {
      return true;
    } catch (...) {
    }
    return false;
  }
  bool HandleMessage(const BYTE*, CMessageTransporter&) override { return false; }

 private:
  CDescriptor listener_, conn_;
  std::unique_ptr<CMessageTransporter> t_;
};

// A temporary registry store, library path and pipe directory with the
// client session class registered.
class Registered : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  std::string pipeDir;
  void* library = nullptr;
  void SetUp() override {
    char tmpl[] = "/tmp/hookwell-XXXXXX";
    dir = mkdtemp(tmpl);
    pipeDir = (dir / "pipes").string();
    setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    setenv("VX_LIBRARY_PATH", (std::string(std::getenv("VX_BUILD_DIR")) + "/lib").c_str(), 1);
    setenv("MXPIPEDIR", pipeDir.c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("HOOKWELL.DLL");
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(Export("DllRegisterServer"), S_OK);
    platMessageSetEcho(false);
    platMessageLogClear();
  }
  void TearDown() override {
    if (library) {
      Export("DllUnregisterServer");
      platFreeModule(library);
    }
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("MXPIPEDIR");
    unsetenv("VX_LIBRARY_PATH");
    unsetenv("VX_REGISTRY_DIR");
    std::filesystem::remove_all(dir);
  }
  HRESULT Export(const char* name) {
    auto f = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, name));
    return f ? f() : E_FAIL;
  }
};

// Calls a member of `object` by name with arguments in natural order; the
// error description (when it fails) in *error.
inline HRESULT callByName(IDispatch* object, const char* name, std::vector<VARIANT> args, VARIANT* result = nullptr,
                          std::u16string* error = nullptr, uint16_t flags = DISPATCH_METHOD) {
  std::u16string wide = w(name);
  LPOLESTR names[1] = {wide.data()};
  DISPID id = 0;
  HRESULT hr = object->GetIDsOfNames(IID{}, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  EXCEPINFO excep{};
  hr = platDispCall(object, id, flags, args.data(), uint32_t(args.size()), result, &excep, nullptr);
  for (VARIANT& v : args) VariantClear(&v);
  if (error) *error = excep.bstrDescription ? excep.bstrDescription : u"";
  platExcepInfoClear(&excep);
  return hr;
}
inline VARIANT bstr(const std::u16string& t) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(t.data(), uint32_t(t.size()));
  return v;
}
inline VARIANT i4(int32_t x) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = x;
  return v;
}

}  // namespace hwtest
