#include "platform/com/local/comlocal.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/com/bstr.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/connpoint.h"
#include "platform/com/gitable.h"
#include "platform/com/guidtext.h"
#include "platform/com/untypeddispatch.h"
#include "platform/com/variant.h"
#include "platform/pipe/vxpipe.h"
#include "platform/process/winprocess.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
constexpr HRESULT CO_E_OBJISREG_ = HRESULT(int32_t(0x800401FBu));
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE_ = HRESULT(int32_t(0x80080005u));
constexpr HRESULT RPC_E_CALL_REJECTED_ = HRESULT(int32_t(0x80010001u));
constexpr uint32_t MAX_TEXT = 1u << 20;  // characters of one text
constexpr uint32_t MAX_ARGS = 64;
constexpr uint32_t MAX_RECORD = 80u << 20;

enum : uint8_t { OP_CREATE = 1, OP_NAMES = 2, OP_INVOKE = 3, OP_RELEASE = 4, OP_REPLY = 5, OP_REFUSED = 6,
              OP_ADVISE = 7, OP_UNADVISE = 8, OP_SINK_RELEASE = 9 };

std::string pipeName(REFCLSID clsid) {
  char text[39];
  guidFormat(clsid, text);
  return std::string("\\\\.\\pipe\\com-") + text;
}

// ---- records ---------------------------------------------------------

struct Writer {
  std::vector<uint8_t> b;
  void raw(const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
  void u8(uint8_t v) { raw(&v, 1); }
  void u16(uint16_t v) { raw(&v, 2); }
  void u32(uint32_t v) { raw(&v, 4); }
  void text(const char16_t* s, uint32_t n, bool null) {
    u32(null ? 0xFFFFFFFFu : n);
    if (!null) raw(s, size_t(n) * 2);
  }
  void bstr(BSTR s) { text(s, s ? SysStringLen(s) : 0, s == nullptr); }
};

struct Reader {
  const uint8_t* p;
  size_t n;
  bool ok = true;
  bool raw(void* out, size_t k) {
    if (!ok || n < k) return ok = false;
    memcpy(out, p, k);
    p += k;
    n -= k;
    return true;
  }
  uint8_t u8() { uint8_t v = 0; raw(&v, 1); return v; }
  uint16_t u16() { uint16_t v = 0; raw(&v, 2); return v; }
  uint32_t u32() { uint32_t v = 0; raw(&v, 4); return v; }
  // A text as a BSTR (null for the null text); false when malformed or too long.
  bool bstr(BSTR* out) {
    *out = nullptr;
    uint32_t len = u32();
    if (!ok) return false;
    if (len == 0xFFFFFFFFu) return true;
    if (len > MAX_TEXT || n < size_t(len) * 2) return ok = false;
    *out = SysAllocStringLen(reinterpret_cast<const char16_t*>(p), len);
    p += size_t(len) * 2;
    n -= size_t(len) * 2;
    return true;
  }
};

bool writeAll(int fd, const void* p, size_t n) {
  auto* c = static_cast<const uint8_t*>(p);
  while (n) {
    ssize_t k = ::send(fd, c, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    c += k;
    n -= size_t(k);
  }
  return true;
}
bool readAll(int fd, void* p, size_t n) {
  auto* c = static_cast<uint8_t*>(p);
  while (n) {
    ssize_t k = ::recv(fd, c, n, 0);
    if (k <= 0) return false;
    c += k;
    n -= size_t(k);
  }
  return true;
}
bool sendRecord(int fd, const Writer& w) {
  uint32_t len = uint32_t(w.b.size());
  return writeAll(fd, &len, 4) && writeAll(fd, w.b.data(), w.b.size());
}
bool readRecord(int fd, std::vector<uint8_t>* out) {
  uint32_t len = 0;
  if (!readAll(fd, &len, 4) || len > MAX_RECORD) return false;
  out->resize(len);
  return readAll(fd, out->data(), len);
}

// The size of a scalar of `vt` on the wire; 0 for a type not carried.
size_t scalarSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_ERROR: case VT_INT: case VT_UINT: return 4;
    case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: return 8;
    default: return 0;
  }
}

// A VARIANT on the wire: its type, then its value (for VT_BYREF, the value
// it points to). False for a type not carried.
bool putVariant(Writer& w, const VARIANT& v) {
  VARTYPE base = v.vt & ~VT_BYREF;
  bool ref = (v.vt & VT_BYREF) != 0;
  if (base == VT_EMPTY || base == VT_NULL) {
    if (ref) return false;
    w.u16(v.vt);
    return true;
  }
  if (base == VT_BSTR) {
    w.u16(v.vt);
    if (ref && !v.byref) return false;
    w.bstr(ref ? *static_cast<BSTR*>(v.byref) : v.bstrVal);
    return true;
  }
  size_t size = scalarSize(base);
  if (!size || (ref && !v.byref)) return false;
  w.u16(v.vt);
  w.raw(ref ? v.byref : static_cast<const void*>(&v.llVal), size);
  return true;
}

// Reads a VARIANT; a by-reference one gets its storage in `store` (kept by
// the caller for the call's length). DISP_E_TYPEMISMATCH when malformed.
struct BYREF_STORE_T {
  uint64_t value = 0;
  BSTR text = nullptr;
};
bool getVariant(Reader& r, VARIANT* v, BYREF_STORE_T* store) {
  VariantInit(v);
  VARTYPE vt = r.u16();
  if (!r.ok) return false;
  VARTYPE base = vt & ~VT_BYREF;
  bool ref = (vt & VT_BYREF) != 0;
  if (base == VT_EMPTY || base == VT_NULL) {
    if (ref) return false;
    v->vt = vt;
    return true;
  }
  if (base == VT_BSTR) {
    BSTR s = nullptr;
    if (!r.bstr(&s)) return false;
    if (ref) {
      if (!store) { SysFreeString(s); return false; }
      store->text = s;
      v->byref = &store->text;
    } else {
      v->bstrVal = s;
    }
    v->vt = vt;
    return true;
  }
  size_t size = scalarSize(base);
  if (!size) return false;
  if (ref) {
    if (!store || !r.raw(&store->value, size)) return false;
    v->byref = &store->value;
  } else if (!r.raw(&v->llVal, size)) {
    return false;
  }
  v->vt = vt;
  return true;
}

void putExcep(Writer& w, const EXCEPINFO& e) {
  w.u16(e.wCode);
  w.bstr(e.bstrSource);
  w.bstr(e.bstrDescription);
  w.bstr(e.bstrHelpFile);
  w.u32(e.dwHelpContext);
  w.u32(uint32_t(e.scode));
}

// ---- calls on either side ------------------------------------------

// An Invoke as a record (the caller's side); DISP_E_TYPEMISMATCH for an
// argument that cannot travel.
HRESULT putInvoke(Writer& w, uint32_t id, DISPID dispid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                  uint32_t* argError) {
  uint32_t count = params ? params->cArgs : 0;
  uint32_t named = params ? params->cNamedArgs : 0;
  if (count > MAX_ARGS || named > count) return DISP_E_TYPEMISMATCH;
  if ((count && !params->rgvarg) || (named && !params->rgdispidNamedArgs)) return E_INVALIDARG;
  w.u8(OP_INVOKE);
  w.u32(id);
  w.u32(uint32_t(dispid));
  w.u32(lcid);
  w.u16(flags);
  w.u32(count);
  for (uint32_t i = 0; i < count; ++i) {
    const VARIANT& v = params->rgvarg[i];
    if ((v.vt & ~VT_BYREF) == VT_BSTR) {
      BSTR s = (v.vt & VT_BYREF) ? (v.byref ? *static_cast<BSTR*>(v.byref) : nullptr) : v.bstrVal;
      if (s && SysStringLen(s) > MAX_TEXT) return DISP_E_TYPEMISMATCH;
    }
    if (!putVariant(w, v)) {
      if (argError) *argError = i;
      return DISP_E_TYPEMISMATCH;
    }
  }
  w.u32(named);
  for (uint32_t i = 0; i < named; ++i) w.u32(uint32_t(params->rgdispidNamedArgs[i]));
  return S_OK;
}

// The answer of an Invoke (the caller's side): the result, the out values
// written back, the exception. RPC_E_DISCONNECTED when it is malformed.
HRESULT takeInvokeAnswer(Reader& r, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, uint32_t* argError) {
  uint32_t count = params ? params->cArgs : 0;
  HRESULT hr = HRESULT(r.u32());
  VARIANT value;
  if (!getVariant(r, &value, nullptr)) return RPC_E_DISCONNECTED;
  if (result) {
    VariantClear(result);
    *result = value;
  } else {
    VariantClear(&value);
  }
  uint32_t refs = r.u32();
  for (uint32_t k = 0; k < refs && r.ok; ++k) {
    uint32_t i = r.u32();
    BYREF_STORE_T s;
    VARIANT v;
    if (!getVariant(r, &v, &s)) break;
    if (i < count && params->rgvarg[i].vt == v.vt && params->rgvarg[i].byref) {
      if ((v.vt & ~VT_BYREF) == VT_BSTR) {
        BSTR* target = static_cast<BSTR*>(params->rgvarg[i].byref);
        SysFreeString(*target);
        *target = s.text;
        s.text = nullptr;
      } else {
        memcpy(params->rgvarg[i].byref, &s.value, scalarSize(v.vt & ~VT_BYREF));
      }
    }
    SysFreeString(s.text);
  }
  EXCEPINFO e{};
  e.wCode = r.u16();
  r.bstr(&e.bstrSource);
  r.bstr(&e.bstrDescription);
  r.bstr(&e.bstrHelpFile);
  e.dwHelpContext = r.u32();
  e.scode = SCODE(r.u32());
  uint32_t argErr = r.u32();
  if (excep && hr == DISP_E_EXCEPTION) {
    *excep = e;
  } else {
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrHelpFile);
  }
  if (argError && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND)) *argError = argErr;
  return r.ok ? hr : RPC_E_DISCONNECTED;
}

using RUN_T = std::function<bool(std::function<void()>)>;

// Serves an Invoke record (the object's side) on `target`, run through
// `run`; the answer goes to `w`. A malformed record answers
// DISP_E_TYPEMISMATCH and calls nothing.
void answerInvoke(Reader& r, const std::function<IDispatch*(uint32_t)>& find, const RUN_T& run, Writer& w) {
  uint32_t id = r.u32();
  DISPID dispid = DISPID(r.u32());
  uint32_t lcid = r.u32();
  uint16_t flags = r.u16();
  uint32_t count = r.u32();
  HRESULT hr = S_OK;
  std::vector<VARIANT> args;
  std::vector<BYREF_STORE_T> store(count <= MAX_ARGS ? count : 0);
  if (!r.ok || count > MAX_ARGS) hr = DISP_E_TYPEMISMATCH;
  for (uint32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
    VARIANT v;
    if (!getVariant(r, &v, &store[i])) hr = DISP_E_TYPEMISMATCH;
    else args.push_back(v);
  }
  uint32_t named = SUCCEEDED(hr) ? r.u32() : 0;
  std::vector<DISPID> namedIds;
  if (!r.ok || named > count) hr = DISP_E_TYPEMISMATCH;
  for (uint32_t i = 0; SUCCEEDED(hr) && i < named; ++i) namedIds.push_back(DISPID(r.u32()));
  if (SUCCEEDED(hr) && !r.ok) hr = DISP_E_TYPEMISMATCH;
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep{};
  uint32_t argError = 0;
  IDispatch* p = SUCCEEDED(hr) ? find(id) : nullptr;
  if (SUCCEEDED(hr) && !p) hr = RPC_E_DISCONNECTED;
  if (p) {
    DISPPARAMS params{args.data(), namedIds.data(), uint32_t(args.size()), uint32_t(namedIds.size())};
    hr = RPC_E_DISCONNECTED;
    run([&] {
      try {
        hr = p->Invoke(dispid, IID{}, lcid, flags, &params, &result, &excep, &argError);
      } catch (...) {
        hr = RPC_E_SERVERFAULT;
      }
    });
  }
  w.u8(OP_REPLY);
  w.u32(uint32_t(hr));
  if (!putVariant(w, result)) {
    VARIANT empty;
    VariantInit(&empty);
    putVariant(w, empty);
  }
  uint32_t refs = 0;
  for (const VARIANT& v : args) refs += (v.vt & VT_BYREF) ? 1 : 0;
  w.u32(refs);
  for (uint32_t i = 0; i < args.size(); ++i)
    if (args[i].vt & VT_BYREF) {
      w.u32(i);
      putVariant(w, args[i]);
    }
  putExcep(w, excep);
  w.u32(argError);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  VariantClear(&result);
  for (VARIANT& v : args)
    if (!(v.vt & VT_BYREF)) VariantClear(&v);
  for (BYREF_STORE_T& s : store) SysFreeString(s.text);
}

// Waits for a record while letting another reader of the same socket in
// between: the lock is held only while a record is read whole.
enum WAIT_T { WAIT_RECORD, WAIT_IDLE, WAIT_GONE };
WAIT_T readWhenReady(int fd, std::mutex& readLock, std::vector<uint8_t>* out) {
  std::lock_guard<std::mutex> hold(readLock);
  pollfd p{fd, POLLIN, 0};
  int k = ::poll(&p, 1, 20);
  if (k == 0 || (k < 0 && errno == EINTR)) return WAIT_IDLE;
  if (k < 0) return WAIT_GONE;
  return readRecord(fd, out) ? WAIT_RECORD : WAIT_GONE;
}

// ---- the server's side -----------------------------------------------

struct CLASS_T {
  uint32_t cookie;
  CLSID clsid;
  IClassFactory* factory;  // one reference, given back on its thread
  DWORD thread;
  HWND window;
  int listener;
  std::thread acceptor;
  std::atomic<bool> stopping{false};
  std::mutex lock;
  std::vector<int> connections;
  std::atomic<int> running{0};
};

struct SERVER_T {
  std::mutex lock;
  std::vector<std::shared_ptr<CLASS_T>> classes;
  uint32_t next = 1;
};
SERVER_T& server() {
  static SERVER_T s;
  return s;
}


// One client's connection. Its objects are held on the class's thread.
// The connection thread reads the client's calls; a call the server makes
// on one of the client's sinks reads its answer itself (serving any call
// the client makes meanwhile on the spot), so the socket has one reader
// at a time.
struct CONN_T {
  std::shared_ptr<CLASS_T> cls;
  int fd = -1;
  std::mutex readLock, writeLock, objLock;
  std::map<uint32_t, IDispatch*> objects;
  uint32_t nextId = 1;
  std::atomic<bool> gone{false};
  // The client reads the socket only while one of its calls is outstanding.
  // `waiting` counts the calls of the client being answered; a call on one
  // of its sinks is sent only then, and an answer lowers the count and goes
  // out under the same lock, so a sink call always reaches a reading client.
  std::mutex waitLock;
  int waiting = 0;

  bool run(std::function<void()> fn) { return comRunOnApartment(cls->thread, cls->window, std::move(fn)); }
  IDispatch* find(uint32_t id) {
    std::lock_guard<std::mutex> hold(objLock);
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second;
  }
  bool send(const Writer& w) {
    std::lock_guard<std::mutex> hold(writeLock);
    return sendRecord(fd, w);
  }
  // Answers one record from the client; false for a record that has no answer.
  bool answer(std::vector<uint8_t>& record, std::shared_ptr<CONN_T> self, Writer& w);
  // Answers a record and sends the answer, counting the client as waiting
  // meanwhile; false when the answer could not be sent.
  bool serve(std::vector<uint8_t>& record, Writer& w);
  std::weak_ptr<CONN_T> self;
};

// A sink of the client, called over its connection.
class RemoteSink final : public ComObject<RemoteSink, UntypedDispatch<IDispatch>> {
 public:
  RemoteSink(std::shared_ptr<CONN_T> conn, uint32_t id, REFIID events) : conn_(std::move(conn)), id_(id), events_(events) {}
  // The sink answers for the event interface it was advised for.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out && iid == events_) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject<RemoteSink, UntypedDispatch<IDispatch>>::QueryInterface(iid, out);
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID dispid, REFIID, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argError) override {
    if (conn_->gone) return RPC_E_DISCONNECTED;
    Writer w;
    HRESULT hr = putInvoke(w, id_, dispid, lcid, flags, params, argError);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> hold(conn_->readLock);
    {
      // A client that is not waiting for an answer would never read the
      // call: it is refused rather than left to hang this thread.
      std::lock_guard<std::mutex> wait(conn_->waitLock);
      if (conn_->waiting == 0) return RPC_E_CALL_REJECTED_;
      if (!conn_->send(w)) return RPC_E_DISCONNECTED;
    }
    std::vector<uint8_t> record;
    for (;;) {
      if (!readRecord(conn_->fd, &record) || record.empty()) {
        conn_->gone = true;
        ::shutdown(conn_->fd, SHUT_RDWR);
        return RPC_E_DISCONNECTED;
      }
      if (record[0] == OP_REPLY) {
        Reader r{record.data() + 1, record.size() - 1};
        return takeInvokeAnswer(r, params, result, excep, argError);
      }
      Writer a;  // the client calls the server while its sink runs
      if (!conn_->serve(record, a)) return RPC_E_DISCONNECTED;
    }
  }

 private:
  friend class ComObject<RemoteSink, UntypedDispatch<IDispatch>>;
  ~RemoteSink() {
    if (conn_->gone) return;
    Writer w;
    w.u8(OP_SINK_RELEASE);
    w.u32(id_);
    conn_->send(w);
  }
  std::shared_ptr<CONN_T> conn_;
  uint32_t id_;
  IID events_;
};

bool CONN_T::answer(std::vector<uint8_t>& record, std::shared_ptr<CONN_T> self, Writer& w) {
  Reader r{record.data(), record.size()};
  uint8_t op = r.u8();
  if (op == OP_RELEASE) {
    uint32_t id = r.u32();
    IDispatch* p = nullptr;
    {
      std::lock_guard<std::mutex> hold(objLock);
      auto it = objects.find(id);
      if (r.ok && it != objects.end()) {
        p = it->second;
        objects.erase(it);
      }
    }
    if (p) {
      if (!run([p] { p->Release(); })) p->Release();
      CoReleaseServerProcess();
    }
    return false;
  }
  if (op == OP_INVOKE) {
    answerInvoke(r, [this](uint32_t id) { return find(id); }, [this](std::function<void()> fn) { return run(fn); }, w);
    return true;
  }
  w.u8(OP_REPLY);
  if (op == OP_CREATE) {
    IID iid{};
    r.raw(&iid, sizeof iid);
    HRESULT hr = DISP_E_TYPEMISMATCH;
    IDispatch* object = nullptr;
    if (r.ok) {
      hr = RPC_E_DISCONNECTED;
      run([&] {
        void* p = nullptr;
        hr = cls->factory->CreateInstance(nullptr, IDispatch::IID_, &p);
        object = static_cast<IDispatch*>(p);
        // Another interface asked for travels only as a dual one: the
        // object's answer for it must be its IDispatch itself.
        if (SUCCEEDED(hr) && object && iid != IUnknown::IID_ && iid != IDispatch::IID_ &&
            iid != IConnectionPointContainer::IID_) {
          void* q = nullptr;
          if (FAILED(object->QueryInterface(iid, &q)) || !q) {
            hr = E_NOINTERFACE;
          } else {
            if (q != static_cast<void*>(object)) hr = E_NOINTERFACE;
            static_cast<IUnknown*>(q)->Release();
          }
          if (FAILED(hr)) {
            object->Release();
            object = nullptr;
          }
        }
      });
      if (SUCCEEDED(hr) && !object) hr = E_NOINTERFACE;
    }
    uint32_t id = 0;
    if (SUCCEEDED(hr)) {
      CoAddRefServerProcess();   // an object a client holds keeps the server running
      std::lock_guard<std::mutex> hold(objLock);
      objects[id = nextId++] = object;
    }
    w.u32(uint32_t(hr));
    w.u32(id);
  } else if (op == OP_NAMES) {
    uint32_t id = r.u32(), lcid = r.u32(), count = r.u32();
    HRESULT hr = DISP_E_TYPEMISMATCH;
    std::vector<BSTR> names;
    if (r.ok && count >= 1 && count <= MAX_ARGS)
      for (uint32_t i = 0; i < count && r.ok; ++i) {
        BSTR s = nullptr;
        if (r.bstr(&s)) names.push_back(s);
      }
    std::vector<DISPID> ids(names.size(), -1);
    IDispatch* p = find(id);
    if (!r.ok || names.empty()) hr = DISP_E_TYPEMISMATCH;
    else if (!p) hr = RPC_E_DISCONNECTED;
    else {
      std::vector<LPOLESTR> ptrs(names.begin(), names.end());
      hr = RPC_E_DISCONNECTED;
      run([&] { hr = p->GetIDsOfNames(IID{}, ptrs.data(), uint32_t(ptrs.size()), lcid, ids.data()); });
    }
    for (BSTR s : names) SysFreeString(s);
    w.u32(uint32_t(hr));
    w.u32(uint32_t(ids.size()));
    for (DISPID d : ids) w.u32(uint32_t(d));
  } else if (op == OP_ADVISE || op == OP_UNADVISE) {
    uint32_t id = r.u32();
    IID iid{};
    r.raw(&iid, sizeof iid);
    uint32_t value = r.u32();  // the client's sink, or the cookie to end
    IDispatch* p = find(id);
    HRESULT hr = !r.ok ? DISP_E_TYPEMISMATCH : p ? RPC_E_DISCONNECTED : RPC_E_DISCONNECTED;
    uint32_t cookie = 0;
    if (r.ok && p)
      run([&] {
        void* c = nullptr;
        hr = p->QueryInterface(IConnectionPointContainer::IID_, &c);
        if (FAILED(hr)) return;
        auto* container = static_cast<IConnectionPointContainer*>(c);
        IConnectionPoint* point = nullptr;
        hr = container->FindConnectionPoint(iid, &point);
        container->Release();
        if (FAILED(hr)) return;
        if (op == OP_ADVISE) {
          auto* sink = new RemoteSink(self, value, iid);
          hr = point->Advise(sink, &cookie);
          sink->Release();
        } else {
          hr = point->Unadvise(value);
        }
        point->Release();
      });
    w.u32(uint32_t(hr));
    w.u32(cookie);
  } else {
    w.u32(uint32_t(DISP_E_TYPEMISMATCH));
  }
  return true;
}

bool CONN_T::serve(std::vector<uint8_t>& record, Writer& w) {
  bool waits = record[0] != OP_RELEASE;  // a release has no answer to wait for
  if (waits) {
    std::lock_guard<std::mutex> hold(waitLock);
    ++waiting;
  }
  bool answered = answer(record, self.lock(), w);
  std::lock_guard<std::mutex> hold(waitLock);
  if (waits) --waiting;
  return !answered || send(w);
}

void serveConnection(std::shared_ptr<CLASS_T> cls, int fd) {
  auto conn = std::make_shared<CONN_T>();
  conn->cls = cls;
  conn->fd = fd;
  conn->self = conn;
  std::vector<uint8_t> record;
  while (!cls->stopping && !conn->gone) {
    WAIT_T got = readWhenReady(fd, conn->readLock, &record);
    if (got == WAIT_IDLE) continue;
    if (got == WAIT_GONE || record.empty()) break;
    Writer w;
    if (!conn->serve(record, w)) break;
  }
  conn->gone = true;
  // The client is gone: what it held goes with it.
  std::map<uint32_t, IDispatch*> held;
  {
    std::lock_guard<std::mutex> hold(conn->objLock);
    held.swap(conn->objects);
  }
  for (auto& [id, p] : held) {
    IDispatch* q = p;
    if (!conn->run([q] { q->Release(); })) q->Release();
    CoReleaseServerProcess();
  }
  {
    std::lock_guard<std::mutex> hold(cls->lock);
    for (auto it = cls->connections.begin(); it != cls->connections.end(); ++it)
      if (*it == fd) {
        cls->connections.erase(it);
        break;
      }
  }
  // The descriptor closes with the last sink that still names it.
  ::shutdown(fd, SHUT_RDWR);
  conn->fd = -1;
  ::close(fd);
  cls->running--;
}

void acceptLoop(std::shared_ptr<CLASS_T> cls) {
  while (!cls->stopping) {
    int fd = ::accept(cls->listener, nullptr, nullptr);
    if (fd < 0) {
      if (cls->stopping) break;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    PLAT_PIPE_PEER_T peer{};
    if (platPipePeer(fd, &peer) != 0 || !comLocalPeerAllowed(peer.uid)) {
      Writer w;
      w.u8(OP_REFUSED);
      sendRecord(fd, w);
      // The client's first record is read away before the close, so that
      // the refusal is not lost to a reset.
      ::shutdown(fd, SHUT_WR);
      char sink[512];
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, 2000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
      }
      ::close(fd);
      continue;
    }
    std::lock_guard<std::mutex> hold(cls->lock);
    if (cls->stopping) {
      ::close(fd);
      break;
    }
    cls->connections.push_back(fd);
    cls->running++;
    std::thread(serveConnection, cls, fd).detach();
  }
}

// ---- the client's side -----------------------------------------------

// One connection to a local server, shared by the proxies made on it. The
// sinks it hands the server are called while a call of this client is
// outstanding, on the thread that waits for it.
struct LINK_T {
  int fd = -1;
  std::recursive_mutex lock;  // one call at a time; a sink may call again
  bool broken = false;
  std::map<uint32_t, IDispatch*> sinks;  // one reference each
  uint32_t nextSink = 1;
  ~LINK_T() {
    for (auto& [id, p] : sinks) p->Release();
    if (fd >= 0) ::close(fd);
  }
  // Sends a call and reads its answer, serving the server's calls on this
  // client's sinks meanwhile; false when the server is gone.
  bool call(const Writer& w, std::vector<uint8_t>* answer) {
    if (broken || !sendRecord(fd, w)) return broken = true, false;
    for (;;) {
      if (!readRecord(fd, answer) || answer->empty()) return broken = true, false;
      uint8_t op = (*answer)[0];
      if (op == OP_REPLY) return true;
      Reader r{answer->data() + 1, answer->size() - 1};
      if (op == OP_SINK_RELEASE) {
        auto it = sinks.find(r.u32());
        if (r.ok && it != sinks.end()) {
          IDispatch* p = it->second;
          sinks.erase(it);
          p->Release();
        }
        continue;
      }
      Writer a;
      if (op == OP_INVOKE) {
        answerInvoke(r,
                     [this](uint32_t id) {
                       auto it = sinks.find(id);
                       return it == sinks.end() ? nullptr : it->second;
                     },
                     [](std::function<void()> fn) { return fn(), true; }, a);
      } else {
        a.u8(OP_REPLY);
        a.u32(uint32_t(DISP_E_TYPEMISMATCH));
      }
      if (!sendRecord(fd, a)) return broken = true, false;
    }
  }
};

class RemotePoint;

class RemoteDispatch final : public ComObject<RemoteDispatch, UntypedDispatch<IDispatch>, IConnectionPointContainer> {
 public:
  RemoteDispatch(std::shared_ptr<LINK_T> link, uint32_t id, REFIID dual) : link_(std::move(link)), id_(id), dual_(dual) {}
  // The dual interface the server confirmed at creation answers as the
  // proxy's IDispatch: its slots are IDispatch's, its calls go by dispid.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out && iid == dual_ && iid != IID{}) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject<RemoteDispatch, UntypedDispatch<IDispatch>, IConnectionPointContainer>::QueryInterface(iid, out);
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    if (count == 0 || count > MAX_ARGS) return E_INVALIDARG;
    Writer w;
    w.u8(OP_NAMES);
    w.u32(id_);
    w.u32(lcid);
    w.u32(count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t n = 0;
      while (names[i] && names[i][n]) ++n;
      w.text(names[i], n, names[i] == nullptr);
    }
    std::lock_guard<std::recursive_mutex> hold(link_->lock);
    std::vector<uint8_t> a;
    if (!link_->call(w, &a)) return RPC_E_DISCONNECTED;
    Reader r{a.data() + 1, a.size() - 1};
    HRESULT hr = HRESULT(r.u32());
    uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && i < count && r.ok; ++i) ids[i] = DISPID(r.u32());
    return r.ok ? hr : RPC_E_DISCONNECTED;
  }
  HRESULT Invoke(DISPID dispid, REFIID, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argError) override {
    Writer w;
    HRESULT hr = putInvoke(w, id_, dispid, lcid, flags, params, argError);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> hold(link_->lock);
    std::vector<uint8_t> a;
    if (!link_->call(w, &a)) return RPC_E_DISCONNECTED;
    Reader r{a.data() + 1, a.size() - 1};
    return takeInvokeAnswer(r, params, result, excep, argError);
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

  // Advise (with the client's sink) or Unadvise (with the cookie) on the server.
  HRESULT point(uint8_t op, REFIID iid, IUnknown* sink, uint32_t value, uint32_t* cookie) {
    std::lock_guard<std::recursive_mutex> hold(link_->lock);
    uint32_t sinkId = 0;
    if (op == OP_ADVISE) {
      void* p = nullptr;
      if (!sink || FAILED(sink->QueryInterface(IDispatch::IID_, &p))) return CONNECT_E_CANNOTCONNECT;
      sinkId = link_->nextSink++;
      link_->sinks[sinkId] = static_cast<IDispatch*>(p);
      value = sinkId;
    }
    Writer w;
    w.u8(op);
    w.u32(id_);
    w.raw(&iid, sizeof iid);
    w.u32(value);
    std::vector<uint8_t> a;
    HRESULT hr = RPC_E_DISCONNECTED;
    if (link_->call(w, &a)) {
      Reader r{a.data() + 1, a.size() - 1};
      hr = HRESULT(r.u32());
      uint32_t c = r.u32();
      if (!r.ok) hr = RPC_E_DISCONNECTED;
      if (cookie) *cookie = SUCCEEDED(hr) ? c : 0;
    }
    if (FAILED(hr) && sinkId) {
      auto it = link_->sinks.find(sinkId);
      if (it != link_->sinks.end()) {
        it->second->Release();
        link_->sinks.erase(it);
      }
    }
    return hr;
  }

 private:
  friend class ComObject<RemoteDispatch, UntypedDispatch<IDispatch>, IConnectionPointContainer>;
  ~RemoteDispatch() {
    Writer w;
    w.u8(OP_RELEASE);
    w.u32(id_);
    std::lock_guard<std::recursive_mutex> hold(link_->lock);
    if (!link_->broken) sendRecord(link_->fd, w);
  }
  std::shared_ptr<LINK_T> link_;
  uint32_t id_;
  IID dual_;
};

// A connection point of a remote object: its Advise and Unadvise go to the server.
class RemotePoint final : public ComObject<RemotePoint, IConnectionPoint> {
 public:
  RemotePoint(RemoteDispatch* object, REFIID iid) : object_(object), iid_(iid) { object_->AddRef(); }
  HRESULT GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override {
    if (!out) return E_POINTER;
    return object_->QueryInterface(IConnectionPointContainer::IID_, reinterpret_cast<void**>(out));
  }
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override {
    if (!cookie) return E_POINTER;
    return object_->point(OP_ADVISE, iid_, sink, 0, cookie);
  }
  HRESULT Unadvise(uint32_t cookie) override { return object_->point(OP_UNADVISE, iid_, nullptr, cookie, nullptr); }
  HRESULT EnumConnections(IEnumConnections** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  friend class ComObject<RemotePoint, IConnectionPoint>;
  ~RemotePoint() { object_->Release(); }
  RemoteDispatch* object_;
  IID iid_;
};

HRESULT RemoteDispatch::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = new RemotePoint(this, iid);
  return S_OK;
}

// The client's class object: each instance is made over its own connection.
class RemoteFactory final : public ComObject<RemoteFactory, IClassFactory> {
 public:
  explicit RemoteFactory(REFCLSID clsid) : clsid_(clsid) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto link = std::make_shared<LINK_T>();
    HRESULT hr = connect(clsid_, &link->fd);
    if (FAILED(hr)) return hr;
    Writer w;
    w.u8(OP_CREATE);
    w.raw(&iid, sizeof iid);
    std::vector<uint8_t> a;
    bool sent = sendRecord(link->fd, w);  // a refusal is read even when the server no longer reads
    if (!readRecord(link->fd, &a) || a.empty()) return CO_E_SERVER_EXEC_FAILURE_;
    if (a[0] == OP_REFUSED) return E_ACCESSDENIED;
    if (!sent) return CO_E_SERVER_EXEC_FAILURE_;
    if (a[0] == OP_REFUSED) return E_ACCESSDENIED;
    Reader r{a.data() + 1, a.size() - 1};
    hr = HRESULT(r.u32());
    uint32_t id = r.u32();
    if (!r.ok) return CO_E_SERVER_EXEC_FAILURE_;
    if (FAILED(hr)) return hr;
    bool plain = iid == IUnknown::IID_ || iid == IDispatch::IID_ || iid == IConnectionPointContainer::IID_;
    auto* proxy = new RemoteDispatch(link, id, plain ? IID{} : iid);
    hr = proxy->QueryInterface(iid, out);
    proxy->Release();
    return hr;
  }
  HRESULT LockServer(int32_t) override { return S_OK; }

  static HRESULT connect(REFCLSID clsid, int* fd) {
    *fd = platEndpointOpen(pipeName(clsid).c_str(), nullptr, PLAT_PIPE_DEFAULT_WAIT);
    if (*fd >= 0) return S_OK;
    if (GetLastError() == ERROR_ACCESS_DENIED) return E_ACCESSDENIED;
    // Not running: its server is started and asked again.
    HRESULT hr = comLocalActivate(clsid);
    if (FAILED(hr)) return hr;
    *fd = platEndpointOpen(pipeName(clsid).c_str(), nullptr, PLAT_PIPE_DEFAULT_WAIT);
    if (*fd >= 0) return S_OK;
    return GetLastError() == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : CO_E_SERVER_EXEC_FAILURE_;
  }

 private:
  CLSID clsid_;
};
}  // namespace


HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, uint32_t context, uint32_t,
                              uint32_t* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!classObject || !(context & CLSCTX_LOCAL_SERVER)) return E_INVALIDARG;
  void* p = nullptr;
  HRESULT hr = classObject->QueryInterface(IClassFactory::IID_, &p);
  if (FAILED(hr)) return hr;
  auto cls = std::make_shared<CLASS_T>();
  cls->clsid = clsid;
  cls->factory = static_cast<IClassFactory*>(p);
  cls->thread = GetCurrentThreadId();
  cls->window = comApartmentWindow();
  SERVER_T& s = server();
  std::lock_guard<std::mutex> hold(s.lock);
  for (auto& c : s.classes)
    if (c->clsid == clsid) {
      cls->factory->Release();
      return CO_E_OBJISREG_;
    }
  // A class that another live process serves is not taken from it.
  int other = platEndpointOpen(pipeName(clsid).c_str(), nullptr, 0);
  if (other >= 0) {
    ::close(other);
    cls->factory->Release();
    return CO_E_OBJISREG_;
  }
  cls->listener = platEndpointListen(pipeName(clsid).c_str(), nullptr);
  if (cls->listener < 0) {
    cls->factory->Release();
    return E_ACCESSDENIED;
  }
  cls->cookie = s.next++;
  cls->acceptor = std::thread(acceptLoop, cls);
  s.classes.push_back(cls);
  *cookie = cls->cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(uint32_t cookie) {
  std::shared_ptr<CLASS_T> cls;
  {
    SERVER_T& s = server();
    std::lock_guard<std::mutex> hold(s.lock);
    for (auto it = s.classes.begin(); it != s.classes.end(); ++it)
      if ((*it)->cookie == cookie) {
        cls = *it;
        s.classes.erase(it);
        break;
      }
  }
  if (!cls) return E_INVALIDARG;
  cls->stopping = true;
  ::shutdown(cls->listener, SHUT_RDWR);
  if (cls->acceptor.joinable()) cls->acceptor.join();
  ::close(cls->listener);
  {
    std::lock_guard<std::mutex> hold(cls->lock);
    for (int fd : cls->connections) ::shutdown(fd, SHUT_RDWR);
  }
  // The connections release their objects on this thread's window: serve
  // them until they are done.
  while (cls->running > 0) {
    MSG msg;
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(1);
  }
  cls->factory->Release();
  return S_OK;
}

HRESULT comLocalClassObject(REFCLSID clsid, REFIID iid, void** out) {
  int fd = -1;
  HRESULT hr = RemoteFactory::connect(clsid, &fd);
  if (FAILED(hr)) return hr;
  ::close(fd);
  auto* f = new RemoteFactory(clsid);
  hr = f->QueryInterface(iid, out);
  f->Release();
  return hr;
}

