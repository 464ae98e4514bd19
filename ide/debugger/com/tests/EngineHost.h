// A host of libtracewell.so as the development environment meets it: a
// registry store of its own in a temporary directory, the server registered
// and created through it by ProgID, a sink that records every event it gets
// (with the types of its arguments and the thread it came on), Invoke by
// member name, and programs assembled with vxasm for vexrun.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "com/DebuggerIds.h"
#include "com/IDebuggerEngine.h"
#include "platform/com/bstr.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/module/module.h"
#include "platform/msgsink/msgsink.h"

namespace comhost {
inline std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}

inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::string narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(char(*s));
  return out;
}

// The text of a VARIANT with its type: "BSTR:text", "BSTR:(null)", "I4:3",
// "BOOL:1", "BOOL&:0".
inline std::string typed(const VARIANT& v) {
  switch (v.vt) {
    case VT_BSTR: return v.bstrVal ? "BSTR:" + narrow(v.bstrVal) : "BSTR:(null)";
    case VT_I4: return "I4:" + std::to_string(v.lVal);
    case VT_BOOL: return "BOOL:" + std::to_string(v.boolVal);
    case VT_BOOL | VT_BYREF: return "BOOL&:" + std::to_string(*static_cast<VARIANT_BOOL*>(v.byref));
    default: return "VT" + std::to_string(v.vt);
  }
}

const char* const EVENT_NAMES[] = {"",
                                   "OnProgramInit",
                                   "OnProgramExit",
                                   "OnProgramStartupError",
                                   "OnProgramInitError",
                                   "OnProgramPaused",
                                   "OnProgramContinue",
                                   "OnUpdateView",
                                   "OnNewMessage",
                                   "OnUnhandledProgramException",
                                   "OnAcceptHalyardSession",
                                   "OnHalyardError",
                                   "OnHalyardLog"};

// A sink of _IDebuggerEngineEvents: each event as a line "Name(ARG, ...)"
// (arguments in natural order). `answer` may act on an event: it may fail
// it (filling the EXCEPINFO) or write a by-reference argument.
class Sink final : public ComObject<Sink, IDispatch> {
 public:
  std::function<HRESULT(DISPID, DISPPARAMS*, EXCEPINFO*)> answer;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == tracewell::DIID_IDebuggerEngineEvents) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT*, EXCEPINFO* excep,
                 uint32_t*) override {
    std::string line = id >= 1 && id <= 12 ? EVENT_NAMES[id] : "dispid " + std::to_string(id);
    line += "(";
    for (uint32_t i = params->cArgs; i-- > 0;) line += typed(params->rgvarg[i]) + (i ? ", " : "");
    line += ")";
    if (!(iid == GUID{}) || lcid != 0x0400 || flags != DISPATCH_METHOD || params->cNamedArgs) line += " BADCALL";
    HRESULT hr = answer ? answer(id, params, excep) : S_OK;
    std::lock_guard<std::mutex> g(m_);
    events_.push_back(line);
    threads_.push_back(std::this_thread::get_id());
    cv_.notify_all();
    return hr;
  }

  // Waits until `count` events starting with `prefix` have come (90 s at most).
  bool waitFor(const std::string& prefix, int count = 1) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(90), [&] { return countLocked(prefix) >= count; });
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> g(m_);
    return events_;
  }
  // The thread of the first event starting with `prefix`.
  std::thread::id threadOf(const std::string& prefix) {
    std::lock_guard<std::mutex> g(m_);
    for (size_t i = 0; i < events_.size(); i++)
      if (events_[i].rfind(prefix, 0) == 0) return threads_[i];
    return {};
  }

 private:
  int countLocked(const std::string& prefix) {
    int n = 0;
    for (const std::string& e : events_) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
};

// The outcome of one Invoke.
struct Call {
  HRESULT hr = S_OK;
  VARIANT result{};
  uint32_t argError = ~0u;
  std::string source, description;   // of the EXCEPINFO
  Call() { VariantInit(&result); }
  Call(const Call&) = delete;
  Call(Call&& o) noexcept : hr(o.hr), result(o.result), argError(o.argError), source(o.source), description(o.description) {
    VariantInit(&o.result);
  }
  ~Call() { VariantClear(&result); }
};

// Arguments of a call in natural order; they stay the caller's.
inline VARIANT text(const std::string& s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(wide(s).c_str());
  return v;
}
inline VARIANT i4(int32_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}
inline VARIANT ref(VARTYPE vt, void* p) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VARTYPE(vt | VT_BYREF);
  v.byref = p;
  return v;
}

class EngineHost : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0", 1);
    char tmpl[] = "/tmp/vxdbgcomXXXXXX";
    dir = mkdtemp(tmpl);
    rigDir = dir + "/rig";
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
    setenv("VX_LIBRARY_PATH", (buildDir() + "/lib").c_str(), 1);
    setenv("VX_RIGWATCH_DIR", rigDir.c_str(), 1);
    unsetenv("VX_BROWSER");
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("libtracewell.so");   // as a registration tool does
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(exportCall("DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    releaseEngine();
    if (library) platFreeModule(library);
    CoFreeUnusedLibraries();
    CoUninitialize();
    std::filesystem::remove_all(dir);
  }
  HRESULT exportCall(const char* name) {
    auto f = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, name));
    EXPECT_NE(f, nullptr) << name;
    return f ? f() : E_FAIL;
  }
  // The engine by ProgID, with `sink` connected.
  void createEngine() {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"VMXDebugger.DebuggerEngine.12.0", &clsid), S_OK);
    void* p = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, tracewell::IDebuggerEngine::IID_, &p), S_OK);
    engine = static_cast<tracewell::IDebuggerEngine*>(p);
    connect(sink);
  }
  // Connects another sink; its cookie.
  uint32_t connect(Sink* s) {
    void* c = nullptr;
    EXPECT_EQ(engine->QueryInterface(IConnectionPointContainer::IID_, &c), S_OK);
    auto* container = static_cast<IConnectionPointContainer*>(c);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(tracewell::DIID_IDebuggerEngineEvents, &point), S_OK);
    uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<IDispatch*>(s), &cookie), S_OK);
    points.push_back({point, cookie});
    container->Release();
    return cookie;
  }
  // Ends any session, disconnects the sinks and lets the engine go.
  void releaseEngine() {
    if (!engine) return;
    invoke("StopProgram");
    if (sessionStarted) {
      EXPECT_TRUE(sink->waitFor("OnProgramExit", exitsBefore + 1));
    }
    for (auto& [point, cookie] : points) {
      point->Unadvise(cookie);
      point->Release();
    }
    points.clear();
    engine->Release();
    engine = nullptr;
  }
  // Invoke of the member `name` with `args` in natural order (each cleared
  // afterwards unless it is by reference).
  Call invoke(const std::string& name, std::vector<VARIANT> args = {}) {
    Call c;
    std::u16string w = wide(name);
    LPOLESTR names[] = {w.data()};
    DISPID id = 0;
    c.hr = engine->GetIDsOfNames(GUID{}, names, 1, 0x0400, &id);
    if (FAILED(c.hr)) return c;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, uint32_t(reversed.size()), 0};
    EXCEPINFO excep{};
    c.hr = engine->Invoke(id, GUID{}, 0x0400, DISPATCH_METHOD, &params, &c.result, &excep, &c.argError);
    c.source = narrow(excep.bstrSource);
    c.description = narrow(excep.bstrDescription);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    for (VARIANT& a : args)
      if (!(a.vt & VT_BYREF)) VariantClear(&a);
    return c;
  }
  // StartProgram by Invoke, counting the session for the teardown.
  Call start(std::vector<VARIANT> args) {
    exitsBefore = int(countOf("OnProgramExit"));
    Call c = invoke("StartProgram", std::move(args));
    if (c.hr == S_OK) sessionStarted = true;
    return c;
  }
  size_t countOf(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& e : sink->events()) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  // The thread's error object: "SOURCE: DESCRIPTION", or "none".
  static std::string threadError() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info) return "none";
    BSTR source = nullptr, description = nullptr;
    info->GetSource(&source);
    info->GetDescription(&description);
    std::string out = narrow(source) + ": " + narrow(description);
    SysFreeString(source);
    SysFreeString(description);
    info->Release();
    return out;
  }
  // Assembles `source` into DIR/NAME; the file's path.
  std::string program(const std::string& name, const std::string& source) {
    std::string src = dir + "/" + name + ".vxa", out = dir + "/" + name;
    std::ofstream(src) << source;
    std::string cmd = buildDir() + "/bin/vxasm -g " + src + " " + out + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }
  // Rigwatch's log lines.
  std::vector<std::string> rigLog() {
    std::ifstream f(rigDir + "/rigwatch.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }
  // rigwatchctl LINE: its exit status and its answer.
  std::pair<int, std::string> rigwatchctl(const std::string& line) {
    std::string out = dir + "/ctl-output";
    std::string cmd = buildDir() + "/bin/rigwatchctl " + line + " > " + out + " 2>/dev/null";
    int status = std::system(cmd.c_str());
    std::ifstream f(out);
    std::string answer;
    std::getline(f, answer);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, answer};
  }

  std::string dir, rigDir;
  void* library = nullptr;
  tracewell::IDebuggerEngine* engine = nullptr;
  Sink* sink = new Sink;   // released with the fixture
  std::vector<std::pair<IConnectionPoint*, uint32_t>> points;
  bool sessionStarted = false;
  int exitsBefore = 0;

 public:
  ~EngineHost() override { sink->Release(); }
};

// Whether a process runs with `path` in its command line.
inline bool programRunning(const std::string& path) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.empty() || name[0] < '0' || name[0] > '9') continue;
    std::ifstream f(e.path() / "cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (cmdline.find(path) != std::string::npos) return true;
  }
  return false;
}

// A program that counts long enough to be paused or stopped; line 4 has no
// code.
inline const char LOOP[] = R"(.symbol Noon |CT12:00
        MOVEINT const:0 sysint:200
loop:   INC sysint:200 const:30000000

        JUMP const:loop none [!122]
        END
)";
}  // namespace comhost
