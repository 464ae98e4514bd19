// The engine object: its lifetime as the one object of the process, its
// interfaces, the commands called through the vtable and the events fired
// into the sinks.
#include "com/CDebuggerEngine.h"

#include <cstdint>
#include <new>
#include <vector>

#include "com/DebuggerIds.h"
#include "com/Module.h"
#include "platform/com/errorinfo.h"

namespace tracewell {
namespace {
const OLECHAR ERROR_SOURCE[] = u"CDebuggerEngine";

// The object of the process and the factory's lock around its making.
std::mutex factoryLock;
// Holds the reference an object is born with (count_ starts at 1). Null before the first
// CreateInstance and again after ReleaseKept; read and written only under factoryLock.
CDebuggerEngine* kept = nullptr;

VARIANT_BOOL boolOf(bool b) { return b ? 1 : 0; }

// A text VARIANT's ANSI text; empty for any other (a missing argument too).
std::string optionalText(const VARIANT& v) {
  if (v.vt == VT_BSTR) return AnsiFromBstr(v.bstrVal);
  if (v.vt == (VT_BSTR | VT_BYREF) && v.byref) return AnsiFromBstr(*static_cast<BSTR*>(v.byref));
  // A VARIANT that refers to another VARIANT is followed until a text or some other type turns up.
  if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) return optionalText(*v.pvarVal);
  return "";
}

// The connection points, as an enumerator over a snapshot.
class Points final : public ComObject<Points, IEnumConnectionPoints> {
 public:
  // The enumerator holds its own reference to each point until its destructor, so the points
  // outlive any release by the container. Clone comes through here too and takes references of its
  // own.
  Points(std::vector<IConnectionPoint*> items, size_t at) : items_(std::move(items)), at_(at) {
    for (IConnectionPoint* p : items_) p->AddRef();
  }
  HRESULT Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
    // Without `fetched` the caller can learn the number only from the result code, which is enough
    // for a single item and no more.
    if (!out || (!fetched && count != 1)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && at_ < items_.size(); ++n, ++at_) {
      out[n] = items_[at_];
      // Each pointer handed out carries a reference that the caller releases.
      out[n]->AddRef();
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // The position stops at the end: with 2 items and at_ at 1, Skip(5) moves to 2 and answers
    // S_FALSE.
    size_t left = items_.size() - at_;
    at_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumConnectionPoints** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) Points(items_, at_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  friend class ComObject<Points, IEnumConnectionPoints>;
  ~Points() {
    for (IConnectionPoint* p : items_) p->Release();
  }
  std::vector<IConnectionPoint*> items_;
  size_t at_;
};

// A VARIANT argument list that clears itself.
struct Args {
  std::vector<VARIANT> v;
  explicit Args(size_t n) : v(n) {
    // Makes each slot VT_EMPTY, so that the destructor may clear a slot that was never filled.
    for (VARIANT& a : v) VariantInit(&a);
  }
  // Frees the BSTRs put in by the event methods. It runs after fire has returned, so the texts
  // last for the whole call.
  ~Args() {
    for (VARIANT& a : v) VariantClear(&a);
  }
};
}  // namespace

CDebuggerEngine::CDebuggerEngine()
    : events_(new EventPoint(this)),
      propertySink_(new ConnectionPointImpl(IID_IPropertyNotifySink, this)),
      engine_(std::make_unique<dbg::CDebuggerEngine>()) {
  // The engine learns of its event receiver only here, when events_ already exists for the event
  // methods to fire into.
  engine_->Advise(this);
  // Rigwatch's end of its session stops the debug session through this
  // object's own command interface.
  IDebuggerEngine* face = this;
  // The captured pointer carries no reference. A counted one would let the object keep itself
  // alive through its own engine_, and the count would never reach 0.
  engine_->SetStopCommand([face] { return face->StopProgram(); });
}

CDebuggerEngine::~CDebuggerEngine() {
  // The session (if any) ends here: no event comes later. Its last events
  // may reach sinks that still call this object, so the engine stays in
  // place until its own destructor has returned.
  delete engine_.get();
  // Drops the pointer without a second delete. A plain reset() would clear engine_ before
  // deleting, and a command called by a sink in that time would go through a null pointer.
  engine_.release();
  // A client may hold a point longer than this object lives, and the point was given `this` when
  // made. So it is detached before our reference to it goes.
  events_->detach();
  events_->Release();
  propertySink_->detach();
  propertySink_->Release();
}

// A first call, traced by the count: 1 for the factory, 2 with the reference taken here, 3 after
// QueryInterface, and 2 when the temporary one is dropped. With an unknown iid it ends at 1 and
// the object stays for the next call.
HRESULT CDebuggerEngine::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  CDebuggerEngine* engine;
  {
    std::lock_guard<std::mutex> g(factoryLock);
    if (!kept) {
      // When the allocation throws, `kept` is still null, so a later call tries again.
      try {
        kept = new CDebuggerEngine;
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
    }
    engine = kept;
    // Taken inside the lock, so that a ReleaseKept on another thread cannot destroy the object
    // before QueryInterface has run.
    engine->AddRef();
  }
  HRESULT hr = engine->QueryInterface(iid, out);
  engine->Release();
  return hr;
}

// The pointer is taken out under the lock but released outside it. The last Release runs the
// destructor, whose final events may reach sinks; a CreateInstance from there would block on
// factoryLock if it were still held. A CreateInstance after this makes a new object.
void CDebuggerEngine::ReleaseKept() {
  CDebuggerEngine* engine;
  {
    std::lock_guard<std::mutex> g(factoryLock);
    engine = kept;
    kept = nullptr;
  }
  if (engine) engine->Release();
}

HRESULT CDebuggerEngine::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The three share one pointer, because COM compares objects by their IUnknown pointer and it
  // must be the same on each query. The cast also picks one of the several IUnknown bases.
  if (iid == IUnknown::IID_ || iid == IDispatch::IID_ || iid == IDebuggerEngine::IID_)
    *out = static_cast<IDebuggerEngine*>(this);
  else if (iid == IProvideClassInfo::IID_ || iid == IProvideClassInfo2::IID_)
    *out = static_cast<IProvideClassInfo2*>(this);
  else if (iid == IConnectionPointContainer::IID_)
    *out = static_cast<IConnectionPointContainer*>(this);
  else if (iid == ISupportErrorInfo::IID_)
    *out = static_cast<ISupportErrorInfo*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CDebuggerEngine::AddRef() {
  // The count and the module lock change together under this mutex. With a bare atomic count, one
  // thread's ModuleUnlock could overtake another's ModuleLock.
  std::lock_guard<std::mutex> g(countLock_);
  if (++count_ == 2) ModuleLock();   // somebody besides the factory holds it
  return count_;
}

ULONG CDebuggerEngine::Release() {
  ULONG left;
  {
    std::lock_guard<std::mutex> g(countLock_);
    left = --count_;
    // Pairs with the step from 1 to 2 in AddRef: however many clients there are, they hold one
    // module lock between them.
    if (left == 1) ModuleUnlock();
  }
  // Outside the scope above, since countLock_ is a member and must not be destroyed while it is
  // locked.
  if (left == 0) delete this;
  return left;
}

HRESULT CDebuggerEngine::Fail(const std::string& description) {
  ICreateErrorInfo* create = nullptr;
  // Even without an error object the caller still gets the failure code, only with no text.
  if (FAILED(CreateErrorInfo(&create))) return DISP_E_EXCEPTION;
  BSTR text = BstrFromAnsi(description);
  create->SetGUID(IDebuggerEngine::IID_);
  create->SetSource(ERROR_SOURCE);
  // A null text, as when its allocation fails, is replaced by an empty description.
  create->SetDescription(text ? text : u"");
  SysFreeString(text);
  void* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IErrorInfo::IID_, &info))) {
    // SetErrorInfo takes a reference of its own, so both references obtained here are released.
    SetErrorInfo(0, static_cast<IErrorInfo*>(info));
    static_cast<IErrorInfo*>(info)->Release();
  }
  create->Release();
  return DISP_E_EXCEPTION;
}

// Reads the engine's error text, so it has to follow the failed command before another one runs.
// Codes other than DISP_E_EXCEPTION pass unchanged, failures included, and set no error object.
HRESULT CDebuggerEngine::Answer(HRESULT hr) { return hr == DISP_E_EXCEPTION ? Fail(engine_->ErrorDescription()) : hr; }

// Commands. Texts come in as BSTRs and go to the engine as ANSI.
HRESULT CDebuggerEngine::StartProgram(BSTR cmdLine, VARIANT halyard, VARIANT url) {
  // The string conversions can throw, and no C++ exception may leave a COM method. The other
  // commands that convert texts guard themselves the same way.
  try {
    std::string name = optionalText(halyard), address = optionalText(url);
    return Answer(engine_->StartProgram(AnsiFromBstr(cmdLine), &name, &address));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The commands without text arguments hand back the engine's code directly; they do not go through
// Answer and so set no error object.
HRESULT CDebuggerEngine::StopProgram() { return engine_->StopProgram(); }
HRESULT CDebuggerEngine::Continue() { return engine_->Continue(); }
HRESULT CDebuggerEngine::StepInto() { return engine_->StepInto(); }
HRESULT CDebuggerEngine::StepOver() { return engine_->StepOver(); }
HRESULT CDebuggerEngine::StepOut() { return engine_->StepOut(); }
HRESULT CDebuggerEngine::Pause() { return engine_->Pause(); }
HRESULT CDebuggerEngine::UpdateViews() { return engine_->UpdateViews(); }
HRESULT CDebuggerEngine::SelectActiveQueueLevel(int32_t queueLevel) {
  return engine_->SelectActiveQueueLevel(queueLevel);
}

HRESULT CDebuggerEngine::SetBreakPoint(BSTR file, ULONG* line, VARIANT_BOOL* retVal) {
  if (!line || !retVal) return E_POINTER;
  try {
    bool set = false;
    // The engine works on a copy and may change the line. What it leaves there goes back to the
    // caller even when hr is a failure; only an allocation failure leaves both out arguments
    // untouched.
    uint32_t at = *line;
    HRESULT hr = engine_->SetBreakPoint(AnsiFromBstr(file), &at, &set);
    *line = at;
    *retVal = boolOf(set);
    return Answer(hr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDebuggerEngine::RemoveBreakPoint(BSTR file, ULONG line, VARIANT_BOOL* retVal) {
  if (!retVal) return E_POINTER;
  try {
    bool hasCode = false;
    HRESULT hr = engine_->RemoveBreakPoint(AnsiFromBstr(file), line, &hasCode);
    *retVal = boolOf(hasCode);
    return Answer(hr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDebuggerEngine::Eval(BSTR expr, BSTR* result, VARIANT_BOOL* retVal) {
  if (!retVal) return E_POINTER;
  // An out argument: what the caller left there is not ours to free.
  if (result) *result = nullptr;
  try {
    std::string text;
    bool done = false;
    HRESULT hr = engine_->Eval(AnsiFromBstr(expr), &text, &done);
    *retVal = boolOf(done);
    // A null `result` is allowed: the expression is still evaluated and only `done` is reported.
    // On failure *result stays null, so the caller has nothing to free.
    if (SUCCEEDED(hr) && result) {
      *result = BstrFromAnsi(text);
      if (!*result) return E_OUTOFMEMORY;
    }
    return Answer(hr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDebuggerEngine::AsyncEval(void* hWndListener, int32_t exprID, BSTR expression) {
  try {
    return Answer(engine_->AsyncEval(hWndListener, exprID, AnsiFromBstr(expression)));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDebuggerEngine::RunToLine(BSTR file, ULONG line) {
  try {
    return Answer(engine_->RunToLine(AnsiFromBstr(file), line));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDebuggerEngine::GetSourceLineFromCommand(int32_t cmd, int32_t* line, BSTR* sFileName) {
  // Only the file name is required; the line may be null.
  if (!sFileName) return E_POINTER;
  try {
    int32_t at = 0;
    std::string file;
    HRESULT hr = engine_->GetSourceLineFromCommand(cmd, &at, &file);
    if (line) *line = at;
    *sFileName = BstrFromAnsi(file);
    // The name goes out with a failing hr too, so the caller must free it in either case. Running
    // out of memory for it takes precedence over the engine's own answer.
    return *sFileName ? Answer(hr) : E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDebuggerEngine::GetAllMessages(SAFEARRAY** saMessages) {
  if (!saMessages) return E_POINTER;
  *saMessages = nullptr;
  try {
    std::vector<std::string> names;
    HRESULT hr = engine_->GetAllMessages(&names);
    if (FAILED(hr)) return Answer(hr);
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, uint32_t(names.size()));
    if (!array) return E_OUTOFMEMORY;
    for (int32_t i = 0; i < int32_t(names.size()); i++) {
      BSTR text = BstrFromAnsi(names[size_t(i)]);
      // SafeArrayPutElement stores a copy of the text, which is why ours is freed on every turn,
      // stored or not.
      HRESULT put = text ? SafeArrayPutElement(array, &i, text) : E_OUTOFMEMORY;
      SysFreeString(text);
      if (FAILED(put)) {
        // Destroys the array with the texts already in it. *saMessages is still null, so the
        // caller never sees a partial list.
        SafeArrayDestroy(array);
        return put;
      }
    }
    *saMessages = array;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDebuggerEngine::IsValidSourceFile(BSTR file, VARIANT_BOOL* retVal) {
  if (!retVal) return E_POINTER;
  try {
    bool valid = false;
    HRESULT hr = engine_->IsValidSourceFile(AnsiFromBstr(file), &valid);
    *retVal = boolOf(valid);
    return Answer(hr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDebuggerEngine::GetCommandFromSourceLine(BSTR file, ULONG line, int32_t* retVal) {
  if (!retVal) return E_POINTER;
  try {
    // The engine writes straight into the caller's variable; nothing is preset here.
    return Answer(engine_->GetCommandFromSourceLine(AnsiFromBstr(file), line, retVal));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDebuggerEngine::ReallocProgramBuffer(char* pData, int32_t size, char** retVal) {
  if (!retVal) return E_POINTER;
  // Addresses of the program, which runs as a 32-bit process of its own.
  uint32_t address = 0;
  // The pointer is only a number here and must not be dereferenced in this process. It is cut to
  // 32 bits going in and widened again coming out.
  HRESULT hr = engine_->ReallocProgramBuffer(uint32_t(reinterpret_cast<uintptr_t>(pData)), size, &address);
  // On failure *retVal keeps what the caller had in it.
  if (SUCCEEDED(hr)) *retVal = reinterpret_cast<char*>(uintptr_t(address));
  return Answer(hr);
}

// Class information: there is no type information yet.
HRESULT CDebuggerEngine::GetClassInfo(ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

// Tells a client which event interface to ask FindConnectionPoint for. For any other kind the GUID
// is left all zero.
HRESULT CDebuggerEngine::GetGUID(uint32_t kind, GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID{};
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *guid = DIID_IDebuggerEngineEvents;
  return S_OK;
}

HRESULT CDebuggerEngine::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CDebuggerEngine::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // GetTypeInfoCount reports 0, so every index is out of range and the argument is not looked at.
  return DISP_E_BADINDEX;
}

HRESULT CDebuggerEngine::EnumConnectionPoints(IEnumConnectionPoints** out) {
  // The enumeration starts at position 0 and gives the events point first, then the property sink
  // point.
  if (!out) return E_POINTER;
  *out = new (std::nothrow) Points({events_, propertySink_}, 0);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDebuggerEngine::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == DIID_IDebuggerEngineEvents) *out = events_;
  else if (iid == IID_IPropertyNotifySink) *out = propertySink_;
  else return CONNECT_E_NOCONNECTION;
  (*out)->AddRef();
  return S_OK;
}

HRESULT CDebuggerEngine::InterfaceSupportsErrorInfo(REFIID iid) {
  // Names the same interface that Fail writes into the error object. Clients ask this before they
  // read the thread's error information.
  return iid == IDebuggerEngine::IID_ ? S_OK : S_FALSE;
}

// Events: the arguments go in reverse order, texts as BSTRs (a null text as
// the null BSTR).
dbg::HRESULT CDebuggerEngine::FireTexts(DISPID id, std::initializer_list<const char*> texts) {
  Args args(texts.size());
  size_t i = texts.size();
  for (const char* t : texts) {
    // Filled from the back: two texts "a" and "b" would land in v[1] and v[0]. With no texts the
    // list is empty and fire gets a count of 0.
    VARIANT& a = args.v[--i];
    a.vt = VT_BSTR;
    a.bstrVal = BstrFromAnsi(t);
  }
  return events_->fire(id, args.v.data(), uint32_t(args.v.size()));
}

dbg::HRESULT CDebuggerEngine::OnProgramInit() { return FireTexts(DISPID_OnProgramInit, {}); }
dbg::HRESULT CDebuggerEngine::OnProgramExit() { return FireTexts(DISPID_OnProgramExit, {}); }
dbg::HRESULT CDebuggerEngine::OnProgramContinue() { return FireTexts(DISPID_OnProgramContinue, {}); }
dbg::HRESULT CDebuggerEngine::OnProgramStartupError(const char* m) {
  return FireTexts(DISPID_OnProgramStartupError, {m});
}
dbg::HRESULT CDebuggerEngine::OnProgramInitError(const char* m) { return FireTexts(DISPID_OnProgramInitError, {m}); }
dbg::HRESULT CDebuggerEngine::OnUnhandledProgramException(const char* d) {
  return FireTexts(DISPID_OnUnhandledProgramException, {d});
}
dbg::HRESULT CDebuggerEngine::OnHalyardError(const char* d) { return FireTexts(DISPID_OnHalyardError, {d}); }

dbg::HRESULT CDebuggerEngine::OnProgramPaused(const char* file, uint32_t line, bool limitedBreakMode) {
  // In natural order the arguments are file, line, limitedBreakMode; reversed, the file sits in
  // slot 2 and the flag in slot 0.
  Args args(3);
  args.v[2].vt = VT_BSTR;
  args.v[2].bstrVal = BstrFromAnsi(file);
  args.v[1].vt = VT_I4;
  args.v[1].lVal = int32_t(line);
  args.v[0].vt = VT_BOOL;
  args.v[0].boolVal = boolOf(limitedBreakMode);
  return events_->fire(DISPID_OnProgramPaused, args.v.data(), 3);
}

dbg::HRESULT CDebuggerEngine::OnUpdateView(const char* file, uint32_t line) {
  Args args(2);
  args.v[1].vt = VT_BSTR;
  args.v[1].bstrVal = BstrFromAnsi(file);
  args.v[0].vt = VT_I4;
  args.v[0].lVal = int32_t(line);
  return events_->fire(DISPID_OnUpdateView, args.v.data(), 2);
}

dbg::HRESULT CDebuggerEngine::OnNewMessage(int bSteppin) {
  Args args(1);
  args.v[0].vt = VT_I4;
  // Any nonzero value reaches the sinks as 1.
  args.v[0].lVal = bSteppin ? 1 : 0;
  return events_->fire(DISPID_OnNewMessage, args.v.data(), 1);
}

dbg::HRESULT CDebuggerEngine::OnAcceptHalyardSession(int16_t* acceptNewSession) {
  // Stays 0 when no sink writes to it, so with nobody connected the engine reads 0 as the answer.
  VARIANT_BOOL answer = 0;
  Args args(1);
  // The sinks get the address of `answer`, so it must live until fire has returned.
  args.v[0].vt = VT_BOOL | VT_BYREF;
  args.v[0].byref = &answer;
  HRESULT hr = events_->fire(DISPID_OnAcceptHalyardSession, args.v.data(), 1);
  args.v[0].vt = VT_EMPTY;   // the value is ours, not the VARIANT's
  *acceptNewSession = answer;
  return hr;
}

dbg::HRESULT CDebuggerEngine::OnHalyardLog(int32_t eventId, const char* text) {
  Args args(2);
  // The event id is the first argument in natural order, hence the higher slot.
  args.v[1].vt = VT_I4;
  args.v[1].lVal = eventId;
  args.v[0].vt = VT_BSTR;
  args.v[0].bstrVal = BstrFromAnsi(text);
  return events_->fire(DISPID_OnHalyardLog, args.v.data(), 2);
}
}  // namespace tracewell
