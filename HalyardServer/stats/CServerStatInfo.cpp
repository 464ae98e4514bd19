/*
 * Answers late-bound COM calls that report on or act on one named application, sending lists back
 * as events and counters through by-reference arguments. The factory hands the application table
 * and the stop callback to each object it makes. A client connects a sink, resolves a method name
 * to an id, then calls Invoke, which checks the arguments and runs one private method. That method
 * looks the application up, holds it while it works, and for lists calls fire once per entry.
 * Events are sent before Invoke returns, so a sink connected afterwards misses them.
 */
#include "HalyardServer/stats/CServerStatInfo.h"

#include <ctime>
#include <string>
#include <vector>

#include "HalyardServer/core/CApplicationTable.h"
#include "HalyardServer/core/CHalyardApplication.h"
#include "HalyardServer/eventlog/CHalyardEventLog.h"
#include "HalyardServer/eventlog/EventLogReader.h"
#include "platform/clock/clock.h"
#include "platform/com/comobject.h"
#include "platform/com/connpoint.h"
#include "platform/com/oledate.h"
#include "platform/com/variant.h"
#include "platform/com/untypeddispatch.h"

// Breaks the seconds into local calendar fields and lets the OLE routine turn these into days.
// With the zone set to UTC, 43200 gives 25569.5, noon on 1 January 1970.
double statLocalOleDate(uint32_t seconds) {
  time_t t = time_t(seconds);
  tm local{};
  if (!localtime_r(&t, &local)) return 0.0;
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. tm_sec may be 60
  // for a leap second, which is cut to 59 to stay within the range of SYSTEMTIME.
  SYSTEMTIME st{uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1), uint16_t(local.tm_wday),
                uint16_t(local.tm_mday), uint16_t(local.tm_hour), uint16_t(local.tm_min),
                uint16_t(local.tm_sec > 59 ? 59 : local.tm_sec), 0};
  double date = 0.0;
  return SystemTimeToVariantTime(&st, &date) ? date : 0.0;
}

namespace {
constexpr LCID EVENT_LOCALE = 0x0400;

// The VARIANT owns the new BSTR, so it must be cleared once; fire does this for event arguments.
// Passing the length keeps embedded null characters.
VARIANT text(const std::u16string& s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(s.data(), uint32_t(s.size()));
  return v;
}
VARIANT ui4(uint32_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = n;
  return v;
}
// The date travels as a plain VT_R8, not VT_DATE, so a sink must read it as a double.
VARIANT date(uint32_t seconds) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = statLocalOleDate(seconds);
  return v;
}
VARIANT r8(double d) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}

class ServerStatInfo final : public ComObject<ServerStatInfo, UntypedDispatch<IDispatch>, IConnectionPointContainer> {
 public:
  ServerStatInfo(CApplicationTable* applications, bool (*stopping)(void*), void* context)
      : applications_(applications), stopping_(stopping), context_(context) {}

  // A request for the server's own interface gets the IDispatch pointer, so its methods are
  // reached through Invoke and not through a vtable of their own.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_IServerStatInfo_12_0) return ComObject::QueryInterface(IDispatch::IID_, out);
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override { return points_.enumerate(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return points_.find(iid, out); }
  // The id is the name's place in the table plus one, so the table order must match the
  // DISPID_STAT values: "enumprocesses" matches k = 3 and gives 4. Case is ignored for ASCII
  // letters only. Further names would be argument names; they keep -1 and make the call return
  // DISP_E_UNKNOWNNAME, though ids[0] is filled.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID, DISPID* ids) override {
    static const char16_t* methods[] = {u"EnumSessions",  u"GetHalyardInfo",   u"EnumHalyardEventLog",
                                        u"EnumProcesses", u"TerminateSession", u"ClearHalyardEventLog"};
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (uint32_t i = 0; i < count; ++i) ids[i] = -1;
    for (int k = 0; k < 6; ++k) {
      std::u16string a(names[0] ? names[0] : u""), b(methods[k]);
      if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
            return (x < 128 ? std::tolower(x) : x) == (y < 128 ? std::tolower(y) : y);
          })) {
        ids[0] = k + 1;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                 uint32_t* argError) override {
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (id < 1 || id > 6) return DISP_E_MEMBERNOTFOUND;
    // GetHalyardInfo takes the application name, eight counters and two times, 11 in all;
    // TerminateSession takes the application and the session.
    uint32_t want = id == DISPID_STAT_GET_INFO ? 11 : id == DISPID_STAT_TERMINATE_SESSION ? 2 : 1;
    if (!p || p->cArgs != want) return DISP_E_BADPARAMCOUNT;
    if (p->cNamedArgs) return DISP_E_NONAMEDARGS;
    // Arguments come last first.
    auto arg = [&](uint32_t i) -> VARIANT& { return p->rgvarg[p->cArgs - 1 - i]; };
    for (uint32_t i = 0; i < want; ++i) {
      VARTYPE vt = arg(i).vt;
      // These checks are what allow the later reads of bstrVal and writes through byref without a
      // conversion. VT_EMPTY and VT_ERROR stand for an output the caller left out; neither has
      // VT_BYREF set, so getInfo skips it.
      bool ok = (i == 0 || id == DISPID_STAT_TERMINATE_SESSION) ? vt == VT_BSTR
                : i <= 8 ? vt == (VT_UI4 | VT_BYREF) || vt == (VT_I4 | VT_BYREF) || vt == VT_EMPTY ||
                               vt == VT_ERROR
                         : vt == (VT_R8 | VT_BYREF) || vt == (VT_DATE | VT_BYREF) || vt == VT_EMPTY || vt == VT_ERROR;
      if (!ok) {
        // The position is reported in rgvarg order: a wrong session argument to TerminateSession,
        // i = 1 of 2, is reported as 0.
        if (argError) *argError = p->cArgs - 1 - i;
        return DISP_E_TYPEMISMATCH;
      }
    }
    std::u16string app = bstrText(arg(0).bstrVal);
    HRESULT hr = S_FALSE;
    // An exception must not cross the COM boundary, so it ends as S_FALSE, the same answer as for
    // an application that is not found.
    try {
      switch (id) {
        case DISPID_STAT_ENUM_SESSIONS: hr = enumSessions(app); break;
        case DISPID_STAT_GET_INFO: hr = getInfo(app, p, arg); break;
        case DISPID_STAT_ENUM_EVENT_LOG: hr = enumEventLog(app); break;
        case DISPID_STAT_ENUM_PROCESSES: hr = enumProcesses(app); break;
        case DISPID_STAT_TERMINATE_SESSION: hr = terminate(app, bstrText(arg(1).bstrVal)); break;
        case DISPID_STAT_CLEAR_EVENT_LOG: hr = clearEventLog(app); break;
      }
    } catch (...) {
      hr = S_FALSE;
    }
    // The method's status is also handed over as a VT_ERROR value. The old content is cleared
    // first, so the caller must pass an initialised VARIANT.
    if (result) {
      VariantClear(result);
      result->vt = VT_ERROR;
      result->scode = hr;
    }
    return hr;
  }

 private:
  friend class ComObject<ServerStatInfo, UntypedDispatch<IDispatch>, IConnectionPointContainer>;
  ~ServerStatInfo() = default;

  static std::u16string bstrText(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

  // The application with a use reference for the method's length; null
  // while the server stops or for an unknown name.
  CHalyardApplication* find(const std::u16string& app) {
    // The callback may be null, which counts as not stopping. It is asked only here, so an
    // enumeration already under way is not cut short by a stop.
    if (stopping_ && stopping_(context_)) return nullptr;
    try {
      return applications_->FindApplication(app);
    } catch (...) {
      return nullptr;
    }
  }

  // Every sink gets the event; a sink's failure stops nothing.
  void fire(DISPID id, std::vector<VARIANT> args) {
    // Callers give arguments in declared order and DISPPARAMS wants them last first. The copy
    // shares its BSTRs with args, so only one of the two vectors may be cleared.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
    // The sink list is read first; each sink is held while it is called.
    std::vector<IDispatch*> sinks;
    IEnumConnections* list = nullptr;
    if (SUCCEEDED(points_.point(DIID_IServerStatInfoEvents_12_0)->EnumConnections(&list)) && list) {
      CONNECTDATA item{};
      while (list->Next(1, &item, nullptr) == S_OK) {
        void* d = nullptr;
        // The reference from QueryInterface is kept in sinks until the call is done; the one that
        // came with the enumerated item is dropped at once.
        if (item.pUnk && SUCCEEDED(item.pUnk->QueryInterface(IDispatch::IID_, &d))) sinks.push_back(static_cast<IDispatch*>(d));
        if (item.pUnk) item.pUnk->Release();
      }
      list->Release();
    }
    for (IDispatch* sink : sinks) {
      VARIANT result;
      VariantInit(&result);
      sink->Invoke(id, IID{}, EVENT_LOCALE, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
      VariantClear(&result);
      sink->Release();
    }
    // All sinks read the same arguments, so the strings are freed only after the last call.
    for (VARIANT& v : reversed) VariantClear(&v);
    Sleep(0);
  }

  // S_OK means the application was found, even when it has no sessions and no event was sent.
  HRESULT enumSessions(const std::u16string& app) {
    CHalyardApplication* a = find(app);
    if (!a) return S_FALSE;
    CHalyardApplicationRef hold(a);
    CHalyardApplication::SessionInfo info;
    while (a->GetNextSessionInfo(info))
      fire(DISPID_EVENT_SESSION_INFO, {text(app), text(info.sessionId), text(info.clientAddress),
                                       ui4(info.childMessages), ui4(info.endPointMessages), date(info.startTime),
                                       date(info.lastAccess)});
    return S_OK;
  }

  // A template because arg is Invoke's lambda, whose type has no name. The counters and times all
  // come from one GetCounts result.
  template <class ARG>
  HRESULT getInfo(const std::u16string& app, DISPPARAMS*, ARG& arg) {
    CHalyardApplication* a = find(app);
    if (!a) return S_FALSE;
    CHalyardApplicationRef hold(a);
    CHalyardApplication::Counts c = a->GetCounts();
    uint32_t counts[8] = {c.currentSessions,  c.peakSessions,   c.totalSessions, c.currentProcesses,
                          c.peakProcesses,    c.totalProcesses, c.childMessages, c.endPointMessages};
    for (uint32_t i = 0; i < 8; ++i) {
      // Slot 0 is the application name, hence the shift by one: counts[3], the current processes,
      // goes to arg(4), which is rgvarg[6].
      VARIANT& v = arg(i + 1);
      if ((v.vt & VT_BYREF) && v.byref) *static_cast<uint32_t*>(v.byref) = counts[i];
    }
    uint32_t times[2] = {c.startTime, c.lastAccess};
    for (uint32_t i = 0; i < 2; ++i) {
      VARIANT& v = arg(i + 9);
      if ((v.vt & VT_BYREF) && v.byref) *static_cast<double*>(v.byref) = statLocalOleDate(times[i]);
    }
    return S_OK;
  }

  HRESULT enumEventLog(const std::u16string& app) {
    CHalyardApplication* a = find(app);
    if (!a) return S_FALSE;
    CHalyardApplicationRef hold(a);
    if (!a->GetEventLog()) return S_FALSE;
    // The reader stands on the first entry once made.
    for (EventLogReader reader(a->GetEventLog()); !reader.AtEnd(); reader.Next())
      fire(DISPID_EVENT_LOG_ENTRY, {ui4(reader.GetEventId()), r8(reader.GetLogTime()), text(reader.GetSessionId()),
                                    text(reader.GetClientAddress()), text(reader.GetMessage())});
    return S_OK;
  }

  HRESULT enumProcesses(const std::u16string& app) {
    CHalyardApplication* a = find(app);
    if (!a) return S_FALSE;
    CHalyardApplicationRef hold(a);
    uintptr_t cursor = 0;
    // Numbers the entries of this one call from 0; it is not a process id and may name another
    // process in the next call.
    uint32_t index = 0;
    CHalyardApplication::ProcessInfo info;
    while (a->GetNextProcessInfo(cursor, info))
      fire(DISPID_EVENT_PROCESS_INFO, {ui4(index++), text(info.node), ui4(info.clientMessages),
                                       ui4(info.serverMessages), date(info.createTime), date(info.lastAccess)});
    return S_OK;
  }

  // S_OK says the application was found and the request passed on, not that such a session
  // existed.
  HRESULT terminate(const std::u16string& app, const std::u16string& session) {
    CHalyardApplication* a = find(app);
    if (!a) return S_FALSE;
    CHalyardApplicationRef hold(a);
    a->TerminateSession(session);
    return S_OK;
  }

  HRESULT clearEventLog(const std::u16string& app) {
    CHalyardApplication* a = find(app);
    if (!a) return S_FALSE;
    CHalyardApplicationRef hold(a);
    if (!a->GetEventLog()) return S_FALSE;
    a->GetEventLog()->Clear();
    return S_OK;
  }

  // Not owned: the table, and whatever context_ points to, must outlive every object that holds
  // them.
  CApplicationTable* applications_;
  bool (*stopping_)(void*);
  void* context_;
  // Each object has its own connection points, so its events reach only sinks connected to that
  // same object.
  ConnectionPoints points_{this, {DIID_IServerStatInfoEvents_12_0}};
};

class StatFactory final : public ComObject<StatFactory, IClassFactory> {
 public:
  StatFactory(CApplicationTable* applications, bool (*stopping)(void*), void* context)
      : applications_(applications), stopping_(stopping), context_(context) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Release drops the creator's reference. If QueryInterface succeeded, the caller's reference
    // keeps the object alive; if it failed, the object is destroyed here.
    auto* object = new ServerStatInfo(applications_, stopping_, context_);
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  // No lock count is kept, so a client's lock changes nothing in this factory.
  HRESULT LockServer(int32_t) override { return S_OK; }

 private:
  friend class ComObject<StatFactory, IClassFactory>;
  ~StatFactory() = default;
  CApplicationTable* applications_;
  bool (*stopping_)(void*);
  void* context_;
};
}  // namespace

// The caller receives the new factory's first reference and has to release it.
IClassFactory* newServerStatInfoFactory(CApplicationTable* applications, bool (*stopping)(void*), void* context) {
  return new StatFactory(applications, stopping, context);
}
