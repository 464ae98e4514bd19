// The endpoint's classes as a page host meets them: PAGEWELL.DLL registered
// in a registry store of the test's own, loaded by name from build/lib and
// created by ProgID, called through IDispatch as a script calls them. The
// server is either a stand-in on the endpoint socket that records every
// message and answers from a script, or the real halyardserver.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HalyardServer/wire/CMessageTransporter.h"
#include "HalyardServer/wire/MessageProtocol.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "tests/support/asphost/asphost.h"
#include "tests/support/serversandbox.h"

namespace comtest {
namespace fs = std::filesystem;
const std::u16string SERVER_KEY = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";

// The fallback is a relative path, so without VX_BUILD_DIR the tests must run from the directory
// that holds build.
inline std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}
// Widens unit by unit without decoding UTF-8, so only ASCII text comes through unchanged.
inline std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// Keeps the low byte of each unit: U+20AC becomes 0xAC. That is enough for the failure messages it
// serves.
inline std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Creates the key or opens an existing one, so several values can be set under one path. A failed
// ASSERT leaves only this helper, not the test that called it.
inline void setText(const std::u16string& path, const char16_t* name, const std::string& text) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  std::u16string t = widen(text);
  // The size counts bytes and includes the terminator: "shop" is stored as (4 + 1) * 2 = 10.
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()), DWORD((t.size() + 1) * 2)),
            0);
  RegCloseKey(k);
}
inline void setNumber(const std::u16string& path, const char16_t* name, DWORD value) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), 0);
  RegCloseKey(k);
}
// A text value of HKEY_CLASSES_ROOT\path (null name: the default); "<none>" when absent.
inline std::string classesText(const std::string& path, const char* name = nullptr) {
  HKEY k = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != 0) return "<none>";
  char buffer[512] = {};
  // The last byte of the zeroed buffer is held back, so the text ends in a NUL even if the stored
  // value has none.
  DWORD size = sizeof buffer - 1, type = 0;
  LSTATUS s = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(k);
  return s == 0 ? std::string(buffer) : "<none>";
}

// An owned VARIANT argument.
struct Arg {
  // Owned by this struct: the destructor clears it, which frees a string or array and releases an
  // object.
  VARIANT v;
  Arg() {
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;  // a missing optional argument
  }
  Arg(const char16_t* text) : Arg(std::u16string(text)) {}
  Arg(const std::u16string& text) {
    VariantInit(&v);
    v.vt = VT_BSTR;
    // Takes the length from the text, so embedded NULs survive and an empty text becomes an empty
    // BSTR, not a null one.
    v.bstrVal = SysAllocStringLen(text.data(), uint32_t(text.size()));
  }
  Arg(int32_t n) {
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
  }
  static Arg Bool(bool b) {
    Arg a(0);
    a.v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, and a record shows it as -1 too.
    a.v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return a;
  }
  static Arg Object(IUnknown* u) {
    Arg a(0);
    a.v.vt = VT_UNKNOWN;
    a.v.punkVal = u;
    // The destructor releases one reference, so the argument takes its own and the caller keeps
    // theirs.
    u->AddRef();
    return a;
  }
  Arg(const Arg& o) {
    // VariantCopy clears its destination first, so the destination must be a valid empty variant
    // by then. The copy is deep: each Arg frees its own string or array.
    VariantInit(&v);
    VariantCopy(&v, &o.v);
  }
  Arg& operator=(const Arg& o) {
    if (this != &o) VariantCopy(&v, &o.v);
    return *this;
  }
  ~Arg() { VariantClear(&v); }
};

// The outcome of a late-bound call.
struct Outcome {
  // Stays E_UNEXPECTED until a call is made, so a page body that never ran cannot pass for
  // success.
  HRESULT hr = E_UNEXPECTED;
  VARIANT result;
  std::u16string description, source;
  Outcome() { VariantInit(&result); }
  Outcome(const Outcome&) = delete;
  // The variant is taken over bit by bit and the source is then emptied, so only one of the two
  // destructors frees the value.
  Outcome(Outcome&& o) noexcept : hr(o.hr), result(o.result), description(o.description), source(o.source) {
    VariantInit(&o.result);
  }
  Outcome& operator=(Outcome&& o) noexcept {
    // Frees the value held so far before the new one overwrites it.
    VariantClear(&result);
    hr = o.hr, result = o.result, description = o.description, source = o.source;
    VariantInit(&o.result);
    return *this;
  }
  ~Outcome() { VariantClear(&result); }
  std::u16string Text() const {
    // A null BSTR and an empty one both read as empty text here; IsNullText tells them apart.
    return result.vt == VT_BSTR && result.bstrVal ? std::u16string(result.bstrVal, SysStringLen(result.bstrVal))
                                                  : std::u16string();
  }
  bool IsNullText() const { return result.vt == VT_BSTR && !result.bstrVal; }
};

// Calls `name` of `object` by name with arguments in natural order.
inline Outcome Invoke(IDispatch* object, const std::u16string& name, std::vector<Arg> args = {},
                      uint16_t flags = DISPATCH_METHOD) {
  Outcome o;
  // GetIDsOfNames takes pointers to writable text, hence the copy of the constant name.
  std::u16string n = name;
  LPOLESTR names[] = {n.data()};
  DISPID id = 0;
  o.hr = object->GetIDsOfNames(IID{}, names, 1, 0, &id);
  // An unknown name ends here with the lookup's own code, and the object is never invoked.
  if (FAILED(o.hr)) return o;
  std::vector<VARIANT> values;
  // Shallow copies: args still owns the strings and objects and outlives the call, so values must
  // not be cleared.
  for (Arg& a : args) values.push_back(a.v);
  EXCEPINFO excep{};
  o.hr = platDispCall(object, id, flags, values.empty() ? nullptr : values.data(), uint32_t(values.size()),
                      flags & DISPATCH_PROPERTYPUT ? nullptr : &o.result, &excep, nullptr);
  // Only this code brings error texts along; after other failures description and source stay
  // empty.
  if (o.hr == DISP_E_EXCEPTION) {
    platExcepInfoFill(&excep);
    if (excep.bstrDescription) o.description.assign(excep.bstrDescription, SysStringLen(excep.bstrDescription));
    if (excep.bstrSource) o.source.assign(excep.bstrSource, SysStringLen(excep.bstrSource));
  }
  platExcepInfoClear(&excep);
  return o;
}

// A record as the server read it, with its blob.
struct Rec {
  // bytes holds the fixed record, whose length depends on the message id; blob holds the variable
  // data that followed it.
  std::vector<BYTE> bytes, blob;
  uint64_t seq = 0;  // arrival order over all connections
  uint32_t Id() const { return Get32(104); }
  uint32_t Get32(size_t at) const {
    uint32_t v;
    // memcpy copes with offsets that are not aligned. There is no range check: at + 4 must lie
    // within the record.
    std::memcpy(&v, &bytes[at], 4);
    return v;
  }
  int16_t Get16(size_t at) const { return int16_t(bytes[at] | bytes[at + 1] << 8); }
  // The offset counts bytes and the length counts UTF-16 units. Name, 50 units from byte 4, ends
  // at 4 + 100 = 104, where the id begins.
  std::u16string Text(size_t at, size_t chars) const { return recordTextField(bytes.data(), at, chars); }
  std::u16string Name() const { return Text(4, 50); }
};

// What the stand-in answers to a request (everything but the opening,
// attach and detach, which it always accepts).
struct Answer {
  // These defaults are also the answer to a request for which nothing was scripted.
  bool ok = true;
  std::u16string text = u"answered";
  std::vector<BYTE> blob;
  bool hangUp = false;  // closes the connection instead of answering
};

// The server's stand-in: accepts connections on a socket, answers each
// session's opening, records every message per connection.
class StandInServer {
 public:
  explicit StandInServer(const fs::path& socketPath) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    // The socket already listens when the thread starts, so a client may connect as soon as the
    // constructor returns.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  // The order matters: shutdown wakes the blocked accept, and joining the acceptor first ensures
  // that sessions_ no longer grows while it is walked. Session threads notice stop_ at their next
  // 200 ms poll.
  ~StandInServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& t : sessions_) t.join();
    ::close(listener_);
  }
  // One queue serves all connections, first in, first out, so an answer must be queued before the
  // request it is meant for.
  void Script(Answer a) {
    std::lock_guard<std::mutex> g(m_);
    answers_.push_back(std::move(a));
  }
  // The records of connection `n` (0 first) so far.
  std::vector<Rec> Records(size_t n) {
    // Returns a copy, so the caller can read it while the connection goes on recording. An unknown
    // connection gives an empty list.
    std::lock_guard<std::mutex> g(m_);
    return n < records_.size() ? records_[n] : std::vector<Rec>{};
  }
  size_t Connections() {
    std::lock_guard<std::mutex> g(m_);
    return records_.size();
  }
  // Waits (bounded) until connection n recorded a message of `id`.
  bool WaitFor(size_t n, uint32_t id) {
    std::unique_lock<std::mutex> g(m_);
    // The condition is checked before the first wait as well, so a message that came earlier
    // counts.
    return cv_.wait_for(g, std::chrono::seconds(60), [&] {
      if (n >= records_.size()) return false;
      for (const Rec& r : records_[n])
        if (r.Id() == id) return true;
      return false;
    });
  }
  // The requests of connection n (neither opening, end, attach nor detach).
  std::vector<Rec> Requests(size_t n) {
    std::vector<Rec> out;
    for (Rec& r : Records(n))
      if (r.Id() != MSG_OPEN_SESSION && r.Id() != MSG_END_SESSION && r.Id() != MSG_ATTACH_SESSION &&
          r.Id() != MSG_DETACH_SESSION)
        out.push_back(r);
    return out;
  }
  size_t Count(size_t n, uint32_t id) {
    size_t c = 0;
    for (Rec& r : Records(n)) c += r.Id() == id;
    return c;
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // Shutting the listener down makes accept fail, which ends the loop.
      if (fd < 0) return;
      size_t index;
      {
        // The slot exists before its thread starts, so indexes follow the order of acceptance and
        // Serve can use its own at once.
        std::lock_guard<std::mutex> g(m_);
        index = records_.size();
        records_.emplace_back();
      }
      sessions_.emplace_back([this, fd, index] { Serve(fd, index); });
    }
  }
  bool ReadN(int fd, BYTE* p, size_t n) {
    size_t got = 0;
    while (got < n) {
      pollfd pf{fd, POLLIN, 0};
      // Polling in 200 ms steps lets a thread on an idle connection see stop_ instead of blocking
      // in read forever.
      if (::poll(&pf, 1, 200) == 0) {
        if (stop_) return false;
        continue;
      }
      ssize_t r = ::read(fd, p + got, n - got);
      if (r <= 0) return false;
      got += size_t(r);
    }
    return true;
  }
  void WriteAll(int fd, const void* p, size_t n) {
    const BYTE* b = static_cast<const BYTE*>(p);
    while (n) {
      // Without MSG_NOSIGNAL, writing to a client that has closed its end would kill the test
      // process with SIGPIPE.
      ssize_t w = ::send(fd, b, n, MSG_NOSIGNAL);
      if (w <= 0) return;
      b += w, n -= size_t(w);
    }
  }
  void Complete(int fd, bool ok, const std::u16string& text, const std::vector<BYTE>& blob) {
    // The text field starts at 114 and holds 255 units: 114 + 510 = 624.
    std::vector<BYTE> c(624, 0);
    c[2] = 3;
    uint32_t id = MSG_COMPLETE, length = uint32_t(blob.size());
    std::memcpy(&c[104], &id, 4);
    std::memcpy(&c[108], &length, 4);
    c[112] = ok ? 1 : 0;
    // Cut at 254 units, so the last unit of the field stays zero as terminator.
    std::memcpy(&c[114], text.data(), std::min<size_t>(text.size(), 254) * 2);
    WriteAll(fd, c.data(), c.size());
    if (!blob.empty()) WriteAll(fd, blob.data(), blob.size());
  }
  void Serve(int fd, size_t index) {
    for (;;) {
      Rec r;
      // The first 112 bytes hold the id at 104 and the blob length at 108, both needed to know how
      // much more to read.
      r.bytes.resize(112);
      if (!ReadN(fd, r.bytes.data(), 112)) break;
      uint32_t size = CMessageTransporter::MessageSize(r.Id());
      r.bytes.resize(size);
      if (size > 112 && !ReadN(fd, r.bytes.data() + 112, size - 112)) break;
      r.blob.resize(r.Get32(108));
      if (!r.blob.empty() && !ReadN(fd, r.blob.data(), r.blob.size())) break;
      uint32_t id = r.Id();
      {
        std::lock_guard<std::mutex> g(m_);
        // Numbered under the same lock that guards the list, so the order holds across
        // connections.
        r.seq = ++seq_;
        records_[index].push_back(r);
      }
      cv_.notify_all();
      if (id == MSG_END_SESSION) break;
      if (id == MSG_OPEN_SESSION || id == MSG_ATTACH_SESSION || id == MSG_DETACH_SESSION) {
        Complete(fd, true, {}, {});
        continue;
      }
      Answer a;
      {
        std::lock_guard<std::mutex> g(m_);
        if (!answers_.empty()) a = answers_.front(), answers_.pop_front();
      }
      // The request is already recorded at this point; the client just sees the connection close.
      if (a.hangUp) break;
      Complete(fd, a.ok, a.text, a.blob);
    }
    ::close(fd);
  }

  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  // Touched only by the acceptor thread until the destructor has joined it, so it needs no lock.
  std::vector<std::thread> sessions_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Answer> answers_;
  // Outer index is the connection. Threads reach their row by index under m_, because a new
  // connection may move the rows.
  std::vector<std::vector<Rec>> records_;
  uint64_t seq_ = 0;
};

class PagewellTest : public ::testing::Test {
 protected:
  fs::path dir;
  void* library = nullptr;

  void SetUp() override {
    dir = serversandbox::make("vxpagewell", buildDir() + "/lib");
    ASSERT_FALSE(dir.empty());
    setText(u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", u"VMXRootDir",
            (dir / "product").string() + "/");
    setNumber(SERVER_KEY, u"TransactionTimeout", 60000);
    setNumber(SERVER_KEY, u"MessageTimeout", 60000);
    // A repeated CoInitialize on one thread gives S_FALSE, so this also catches an earlier test
    // that left COM initialized.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("PAGEWELL.DLL");
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(Export("DllRegisterServer"), S_OK);
  }
  // Derived fixtures call this last: objects from the library must be gone before it is unloaded,
  // and the sandbox goes after everything that uses it.
  void TearDown() override {
    CoFreeUnusedLibraries();
    // googletest runs TearDown even when SetUp failed, so the library may never have been loaded.
    if (library) platFreeModule(library);
    CoUninitialize();
    serversandbox::remove(dir);
  }
  HRESULT Export(const char* name) {
    auto f = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, name));
    return f ? f() : E_NOTIMPL;
  }
  fs::path EndpointSocket() const { return serversandbox::endpointSocket(dir); }
  // A new object of the class named, as a page creates it.
  ComRef<IDispatch> Create(const std::u16string& progId) {
    CLSID clsid{};
    ComRef<IDispatch> object;
    // EXPECT, because ASSERT cannot be used in a function that returns a value; on failure the
    // caller gets an empty reference.
    EXPECT_EQ(CLSIDFromProgID(progId.c_str(), &clsid), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IDispatch::IID_, object.putVoid()), S_OK);
    return object;
  }
  // Runs `body` as a page of the host's session with its session object and
  // a business-process object of the page (created by ProgID) started.
  void Page(asphost::Host& host, asphost::ScriptingContext* page, const std::function<void(IDispatch*)>& body) {
    ComRef<IDispatch> bp = Create(u"HalyardServer.WebBusinessProcess");
    // Raw pointers: bp and the host keep the objects alive until RunPage returns.
    std::vector<IDispatch*> objects;
    if (host.SessionObject()) objects.push_back(host.SessionObject());
    objects.push_back(bp.get());
    host.RunPage(page, objects, [&] { body(bp.get()); });
  }
};

}  // namespace comtest
