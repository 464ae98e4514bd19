// What the core's tests share: a private registry per test, a prompt that
// records and answers from a queue, a scripted service manager and a
// scripted statistics object registered under the statistics class id.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "admin/helmdesk/core/CHelmdeskDoc.h"
#include "admin/helmdesk/core/HelmNames.h"
#include "admin/helmdesk/core/HelmText.h"
#include "HalyardServer/stats/CServerStatInfo.h"
#include "platform/clock/clock.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace helmtest {
namespace fs = std::filesystem;

struct ASKED_T {
  std::string text, caption;
  uint32_t style;
};
// Plays the user: each question is kept in asked in order, and its answer is taken from the front
// of answers.
class RecordingPrompt final : public helm::IHelmPrompt {
 public:
  std::vector<ASKED_T> asked;
  std::deque<int> answers;
  int Ask(const std::string& text, const std::string& caption, uint32_t style) override {
    asked.push_back({text, caption, style});
    // With no answer queued the style decides. Its low four bits are the button set: MB_YESNO |
    // MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124, which leaves 4, MB_YESNO, and so gives IDNO. A
    // plain MB_OK gives IDOK, and another set such as MB_RETRYCANCEL gives IDCANCEL.
    if (answers.empty()) return (style & 0xF) == MB_YESNO ? IDNO : (style & 0xF) == MB_OK ? IDOK : IDCANCEL;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
};

// The service manager as a script: what the service does at each query.
struct SCM_SCRIPT_T {
  bool installed = true;
  std::deque<DWORD> states;  // answered by the queries, the last one repeats
  // What a query reports while states is empty; otherwise it follows the last state reported.
  DWORD current = SERVICE_RUNNING;
  DWORD startError = 0;      // StartServiceW fails with it when set
  DWORD controlError = 0;
  // opened counts manager and service handles together, so comparing it with closed shows whether
  // both kinds were given back.
  int starts = 0, controls = 0, queries = 0, opened = 0, closed = 0;
};
// One static instance, because the captureless lambdas of the table below have no other way to
// reach the script. SetUp overwrites it before each test.
inline SCM_SCRIPT_T& scm() {
  static SCM_SCRIPT_T s;
  return s;
}
// Builds the function table a document gets in place of the platform's service manager. The
// functions read scm() at each call, so a test may change the script after the document is made.
inline const helm::HELM_SCM_T& scriptedScm() {
  // The entries are positional: open the manager, open the service, close a handle, start,
  // control, query. The handles 1 and 2 are mere nonzero marks and are not looked at again here.
  static const helm::HELM_SCM_T table{
      [](LPCWSTR, LPCWSTR, DWORD) -> SC_HANDLE { ++scm().opened; return SC_HANDLE(1); },
      [](SC_HANDLE, LPCWSTR, DWORD) -> SC_HANDLE {
        if (!scm().installed) {
          // Returns before opened is raised, so only the manager's handle has to be closed in this
          // case.
          SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
          return SC_HANDLE(0);
        }
        ++scm().opened;
        return SC_HANDLE(2);
      },
      [](SC_HANDLE) -> BOOL { ++scm().closed; return TRUE; },
      [](SC_HANDLE, DWORD, LPCWSTR*) -> BOOL {
        ++scm().starts;
        if (scm().startError) {
          SetLastError(scm().startError);
          return FALSE;
        }
        return TRUE;
      },
      [](SC_HANDLE, DWORD, SERVICE_STATUS* st) -> BOOL {
        ++scm().controls;
        if (scm().controlError) {
          SetLastError(scm().controlError);
          return FALSE;
        }
        // Only this answer says stop pending. Later queries still follow states or current, so a
        // test must script the stop itself.
        st->dwCurrentState = SERVICE_STOP_PENDING;
        return TRUE;
      },
      [](SC_HANDLE, SERVICE_STATUS* st) -> BOOL {
        ++scm().queries;
        if (!scm().states.empty()) {
          scm().current = scm().states.front();
          // The last state stays in the queue and repeats. With {SERVICE_START_PENDING,
          // SERVICE_RUNNING} the first query reports pending and the later ones running.
          if (scm().states.size() > 1) scm().states.pop_front();
        }
        *st = SERVICE_STATUS{SERVICE_WIN32_OWN_PROCESS, scm().current, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
        return TRUE;
      },
  };
  return table;
}

// A statistics object whose answers the test sets.
struct SESSION_T {
  std::string id, address;
  uint32_t client, server;
  double start, last;
};
struct PROCESS_T {
  uint32_t index;
  std::string node;
  uint32_t client, server;
  double created, last;
};
struct LOG_T {
  uint32_t id;
  double time;
  std::string session, address, message;
};
struct STATS_SCRIPT_T {
  // Handed out in this order as arguments 1 to 8 of the info call.
  uint32_t counts[8] = {};
  double startTime = 0, lastAccess = 0;
  std::vector<SESSION_T> sessions;
  std::vector<PROCESS_T> processes;
  std::vector<LOG_T> log;
  // A failing code makes the matching call return it before it fires an event or clears the log;
  // failEnum serves all three enumerations.
  HRESULT failInfo = S_OK, failEnum = S_OK, failTerminate = S_OK, failClear = S_OK;
  std::string failText;            // the error information's description
  std::vector<std::string> calls;  // "method app [session]"
  // The number of connected sinks at each enumeration, from which a test can tell whether the
  // caller was listening during the call.
  std::vector<uint32_t> sinksDuringCall;
  int created = 0;
};
// Shared by the ScriptedStats objects, so a script outlives the object that first used it, until
// the next SetUp.
inline STATS_SCRIPT_T& stats() {
  static STATS_SCRIPT_T s;
  return s;
}

inline VARIANT textVariant(const std::string& s) { return helm::helmBstrVariant(s); }
inline VARIANT countVariant(uint32_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = n;
  return v;
}
// The date travels as a plain VT_R8 number and not as VT_DATE, so a sink has to accept that type.
inline VARIANT dateVariant(double d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}

// Plays the server's statistics object. A handled Invoke notes itself in stats().calls, then
// returns the scripted failure or delivers the scripted answer. The enumerations fire their events
// before Invoke returns, so a caller must connect its sink before it makes the call.
class ScriptedStats final : public ComObject<ScriptedStats, IDispatch, IConnectionPointContainer> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The statistics interface is called through IDispatch alone, so a request for its id is
    // answered with the IDispatch pointer.
    if (out && iid == IID_IServerStatInfo_12_0) return ComObject::QueryInterface(IDispatch::IID_, out);
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override { return points_.enumerate(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return points_.find(iid, out); }
  HRESULT GetTypeInfoCount(uint32_t* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Names cannot be looked up, so callers have to use the DISPIDs directly.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    STATS_SCRIPT_T& s = stats();
    // Automation stores arguments last first. Of the 11 info arguments the application name,
    // number 0, is at rgvarg[10], and the last access time, number 10, is at rgvarg[0].
    auto arg = [&](uint32_t i) -> VARIANT& { return p->rgvarg[p->cArgs - 1 - i]; };
    // Read before the id is looked at, so a caller must pass at least this one argument, and as a
    // string.
    std::string app = helm::helmNarrow(arg(0).bstrVal);
    ConnectionPointImpl* point = points_.point(DIID_IServerStatInfoEvents_12_0);
    switch (id) {
      case DISPID_STAT_GET_INFO:
        s.calls.push_back("info " + app);
        if (FAILED(s.failInfo)) return fail(s.failInfo);
        // Arguments 1 to 8 must point to 32-bit counts, and 9 and 10 to doubles. The types are not
        // checked, so the caller has to keep exactly this order.
        for (uint32_t i = 0; i < 8; ++i) *static_cast<uint32_t*>(arg(i + 1).byref) = s.counts[i];
        *static_cast<double*>(arg(9).byref) = s.startTime;
        *static_cast<double*>(arg(10).byref) = s.lastAccess;
        return S_OK;
      case DISPID_STAT_ENUM_SESSIONS:
        s.calls.push_back("sessions " + app);
        // Noted before the failure check, so a failing enumeration leaves its sink count too.
        s.sinksDuringCall.push_back(point->sinkCount());
        if (FAILED(s.failEnum)) return fail(s.failEnum);
        // Of the three events only this one starts with the application name; the process and log
        // events start with the row's own number.
        for (const SESSION_T& x : s.sessions)
          fire(point, DISPID_EVENT_SESSION_INFO, {textVariant(app), textVariant(x.id), textVariant(x.address),
                                                  countVariant(x.client), countVariant(x.server),
                                                  dateVariant(x.start), dateVariant(x.last)});
        return S_OK;
      case DISPID_STAT_ENUM_PROCESSES:
        s.calls.push_back("processes " + app);
        s.sinksDuringCall.push_back(point->sinkCount());
        if (FAILED(s.failEnum)) return fail(s.failEnum);
        for (const PROCESS_T& x : s.processes)
          fire(point, DISPID_EVENT_PROCESS_INFO, {countVariant(x.index), textVariant(x.node), countVariant(x.client),
                                                  countVariant(x.server), dateVariant(x.created),
                                                  dateVariant(x.last)});
        return S_OK;
      case DISPID_STAT_ENUM_EVENT_LOG:
        s.calls.push_back("log " + app);
        s.sinksDuringCall.push_back(point->sinkCount());
        if (FAILED(s.failEnum)) return fail(s.failEnum);
        for (const LOG_T& x : s.log)
          fire(point, DISPID_EVENT_LOG_ENTRY, {countVariant(x.id), dateVariant(x.time), textVariant(x.session),
                                               textVariant(x.address), textVariant(x.message)});
        return S_OK;
      case DISPID_STAT_TERMINATE_SESSION:
        s.calls.push_back("terminate " + app + " " + helm::helmNarrow(arg(1).bstrVal));
        return FAILED(s.failTerminate) ? fail(s.failTerminate) : S_OK;
      case DISPID_STAT_CLEAR_EVENT_LOG:
        s.calls.push_back("clear " + app);
        if (FAILED(s.failClear)) return fail(s.failClear);
        // Empties the script's own log, so an enumeration after a successful clear fires no
        // entries.
        s.log.clear();
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  friend class ComObject<ScriptedStats, IDispatch, IConnectionPointContainer>;
  // Private, so that the object ends through its reference count and not by a delete elsewhere;
  // the base is a friend in order to reach it.
  ~ScriptedStats() = default;
  // Returns hr, having first set failText as the thread's error information for the caller to pick
  // up. Without a text nothing is set and hr stands alone.
  static HRESULT fail(HRESULT hr) {
    ICreateErrorInfo* c = nullptr;
    if (!stats().failText.empty() && SUCCEEDED(CreateErrorInfo(&c))) {
      std::u16string d = helm::helmWide(stats().failText);
      c->SetDescription(d.c_str());
      void* info = nullptr;
      c->QueryInterface(IErrorInfo::IID_, &info);
      SetErrorInfo(0, static_cast<IErrorInfo*>(info));
      // SetErrorInfo holds a reference of its own, so both references taken here are given back.
      static_cast<IErrorInfo*>(info)->Release();
      c->Release();
    }
    return hr;
  }
  static void fire(ConnectionPointImpl* point, DISPID id, std::vector<VARIANT> args) {
    // Callers list the arguments in the event's own order, while rgvarg wants them last first. The
    // variants are copied bit by bit, so both vectors point to the same strings and just one of
    // them may be cleared.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
    point->fire(id, &params);
    for (VARIANT& v : reversed) VariantClear(&v);
  }
  ConnectionPoints points_{this, {DIID_IServerStatInfoEvents_12_0}};
};

// Hands out one object at a time and keeps a reference to the last, so
// that a test can read its count.
class StatsFactory final : public ComObject<StatsFactory, IClassFactory> {
 public:
  ScriptedStats* last = nullptr;
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override {
    if (last) last->Release();
    // The first reference stays with last, and QueryInterface adds the caller's. An earlier object
    // loses the factory's reference only and lives on while someone else holds it.
    last = new ScriptedStats;
    ++stats().created;
    return last->QueryInterface(iid, out);
  }
  HRESULT LockServer(int32_t) override { return S_OK; }
  // The factory has no destructor that gives last back, so this must run before the factory's own
  // last Release.
  void drop() {
    if (last) last->Release();
    last = nullptr;
  }
};

// A private registry, the scripts reset, COM started, the scripted
// statistics class registered; all undone at the end.
class HelmTest : public ::testing::Test {
 protected:
  fs::path dir;
  RecordingPrompt prompt;
  StatsFactory* factory = nullptr;

  void SetUp() override {
    char tmpl[] = "/tmp/helmcoreXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Set before anything in the test touches the registry, so that each key lands in this test's
    // directory.
    setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    // The scripts are static, so whatever the test before left in them is overwritten here.
    scm() = SCM_SCRIPT_T{};
    stats() = STATS_SCRIPT_T{};
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    factory = new StatsFactory;
    ASSERT_EQ(platComRegisterClass(CLSID_ServerStatInfo, factory), S_OK);
  }
  // Undoes SetUp: the class is unregistered first, so that no new object can be made, and the kept
  // object and the factory are released while COM is still up.
  void TearDown() override {
    platComRegisterClass(CLSID_ServerStatInfo, nullptr);
    factory->drop();
    factory->Release();
    CoUninitialize();
    // A failed ASSERT leaves a test before it can put the clock back, and the next test would
    // inherit the manual time.
    if (platClockIsManual()) platClockSetManual(false);
    if (platWallClockIsManual()) platWallClockSetManual(false);
    unsetenv("VX_REGISTRY_DIR");
    fs::remove_all(dir);
  }

  static void createKey(const std::string& path) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    RegCloseKey(k);
  }
  static void setDword(const std::string& path, const char* name, DWORD v) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(k);
  }
  static bool keyExists(const std::string& path) {
    HKEY k = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != 0) return false;
    RegCloseKey(k);
    return true;
  }
  static std::string appKey(const std::string& name) { return std::string(helm::APPLICATIONS_KEY) + "\\" + name; }
};
}  // namespace helmtest
