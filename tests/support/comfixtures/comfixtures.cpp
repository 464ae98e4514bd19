// The COM test servers: an automation object with events, a windowed
// control that records what its host calls, and a document server that
// draws a known pattern.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/com/classinfo.h"
#include "platform/com/comobject.h"
#include "platform/com/comref.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/guidtext.h"
#include "platform/com/inprocserver.h"
#include "platform/com/ole/ole.h"
#include "platform/com/typedispatch.h"
#include "platform/com/variant.h"
#include "tests/support/comfixtures/comfixtures.h"

namespace {
// Counts living objects plus the locks taken through lock(). DllCanUnloadNow refuses while it is
// above zero. It is atomic because objects may be created and released on different threads.
std::atomic<uint32_t> moduleLocks{0};
// Set once the type library exists and not cleared again, so from then on the module answers that
// it cannot be unloaded.
std::atomic<bool> libraryBuilt{false};

// Builds the type library on the first call and hands out the same one afterwards. A failed build
// is remembered too: later callers get the same error and a null library, with no second attempt.
HRESULT fixturesLibrary(ITypeLib** out) {
  static std::once_flag once;
  static ITypeLib* lib = nullptr;
  static HRESULT built = E_UNEXPECTED;
  std::call_once(once, [] {
    TypeLibBuilder b(FIXTURES_LIBID, 1, 0, "FixturesLib", "Fixtures 1.0 Type Library");
    fixturesDescribe(b);
    built = b.Build(&lib);
    if (SUCCEEDED(built)) {
      platTypeLibKeep(lib);
      libraryBuilt = true;
    }
  });
  // Tested after the build, so a call with a null out still builds the library before it is
  // refused.
  if (!out) return E_INVALIDARG;
  *out = lib;
  // The caller gets a reference of its own to release; the static pointer keeps the builder's.
  if (lib) lib->AddRef();
  return built;
}

// The factory function behind each entry of CLASSES. The final Release gives up the creator's
// reference: after a successful QueryInterface the caller's reference keeps the object alive,
// otherwise the object goes away here.
template <class T>
HRESULT createOf(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // These classes keep no outer object, so a request for aggregation is refused before anything is
  // created.
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* o = new T;
  HRESULT hr = o->QueryInterface(iid, out);
  o->Release();
  return hr;
}

// ---- automation

class Automation final : public ComObject<Automation, TypedDispatch<Automation, IFixtureAutomation>,
                                          IConnectionPointContainer, ClassInfoFromLibrary<Automation>> {
 public:
  // Paired with the decrement in the destructor, so the module stays loaded while an object lives.
  Automation() { ++moduleLocks; }
  static HRESULT TypeLibrary(ITypeLib** out) { return fixturesLibrary(out); }
  static const CLSID& ClassId() { return FIXTURES_CLSID_AUTOMATION; }

  HRESULT get_Value(int32_t* value) override {
    if (!value) return E_POINTER;
    *value = value_;
    return S_OK;
  }
  HRESULT put_Value(int32_t value) override {
    value_ = value;
    return S_OK;
  }
  HRESULT Fire(int32_t value) override {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = value;
    // One positional argument and no named ones. A VT_I4 owns no memory, so nothing has to be
    // cleared after the event.
    DISPPARAMS params{&arg, nullptr, 1, 0};
    // Keeps a direct call and FireFromThread's worker from firing at once. The mutex is not
    // recursive and stays held while the sinks run, so a sink must not fire on the same object
    // from inside its event.
    std::lock_guard<std::mutex> g(fireLock_);
    points_.point(FIXTURES_DIID_EVENTS)->fire(FIXTURE_DISPID_PING, &params);
    return S_OK;
  }
  // The caller's thread keeps taking the messages sent to it meanwhile, as
  // a COM call waiting in a single-threaded apartment does: a sink that
  // runs its events on that thread is reached through them.
  HRESULT FireFromThread(int32_t value) override {
    // The worker writes hr before it sets done, and it is read here after the join, so the two
    // threads do not touch it at the same time.
    HRESULT hr = E_FAIL;
    std::atomic<bool> done{false};
    std::thread t([&] {
      hr = Fire(value);
      done = true;
    });
    while (!done) {
      // The worker's end posts no message, so the 20 ms limit is what makes the loop look at done
      // again when the queue stays empty.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      MSG m;
      while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    // The worker uses hr, done and value of this frame by reference, so the frame must not go away
    // before the thread has ended.
    t.join();
    return hr;
  }
  // Fires an event with one argument by reference and one by value, then stores what came back so
  // that a test can read it through get_Value.
  HRESULT FireRef(int32_t value) override {
    int32_t a = value;
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_I4;   // b, the last argument, first
    args[0].lVal = value;
    args[1].vt = VT_I4 | VT_BYREF;
    // Points at the local a, so a sink may write through it during the event but must not keep the
    // pointer.
    args[1].byref = &a;
    DISPPARAMS params{args, nullptr, 2, 0};
    {
      std::lock_guard<std::mutex> g(fireLock_);
      points_.point(FIXTURES_DIID_EVENTS)->fire(FIXTURE_DISPID_PONG, &params);
    }
    // Packs both arguments into one number. With value 7, a sink that sets the first argument to 9
    // leaves 9 * 1000 + 7 = 9007; without a change it is 7007.
    value_ = a * 1000 + args[0].lVal;
    return S_OK;
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override { return points_.enumerate(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return points_.find(iid, out); }

  // Late-bound calls are turned into the typed methods above: first the property get, then a put
  // with its single value, then the members that take one integer by position.
  HRESULT InvokeMember(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, uint32_t* argError) {
    VARIANT a;
    VariantInit(&a);
    HRESULT hr = S_OK;
    // The flags are tested by bit because a caller may combine a get with a method call.
    if (id == FIXTURE_DISPID_VALUE && (flags & DISPATCH_PROPERTYGET)) {
      if (result) {
        // Frees what the variant held before it is overwritten, so the caller must pass an
        // initialised one.
        VariantClear(result);
        result->vt = VT_I4;
        result->lVal = value_;
      }
      return S_OK;
    }
    // A put names its value DISPID_PROPERTYPUT.
    if (id == FIXTURE_DISPID_VALUE && params && params->cArgs == 1 && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) {
      // The value is read straight from rgvarg[0], since a named argument is not found by
      // position. The conversion lets a put of the text "12" store 12.
      hr = VariantChangeType(&a, &params->rgvarg[0], 0, VT_I4);
      return FAILED(hr) ? hr : put_Value(a.lVal);
    }
    // Fails when the argument is absent or cannot become an integer, and argError can then tell
    // the caller which one it was.
    hr = DispGetParam(params, 0, VT_I4, &a, argError);
    if (FAILED(hr)) return hr;
    if (id == FIXTURE_DISPID_VALUE) return put_Value(a.lVal);
    if (id == FIXTURE_DISPID_FIRE) return Fire(a.lVal);
    if (id == FIXTURE_DISPID_FIREREF) return FireRef(a.lVal);
    // Takes whatever id was not matched above, so a new member needs its own test before this
    // line.
    return FireFromThread(a.lVal);
  }

 private:
  friend class ComObject<Automation, TypedDispatch<Automation, IFixtureAutomation>, IConnectionPointContainer,
                         ClassInfoFromLibrary<Automation>>;
  // Private, so an object ends through Release and cannot be deleted directly or placed on the
  // stack.
  ~Automation() { --moduleLocks; }
  ConnectionPoints points_{this, {FIXTURES_DIID_EVENTS}};
  std::mutex fireLock_;
  int32_t value_ = 0;
};

// ---- the control

std::string hex(uint32_t v) {
  // Room for "0x", eight digits and the closing zero.
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}
std::string rectText(const RECT* r) {
  if (!r) return "null";
  return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom);
}

const char CONTROL_CLASS[] = "VxFixtureControl";
// The window has no behaviour of its own; the tests look at the calls the host makes, not at what
// the window does.
LRESULT controlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd, msg, wp, lp); }

// Host calls are written to a log that a test reads through CallLog, while Configure decides which
// interfaces are offered. The in-place state has three steps: no window, a window, and a window
// that is UI-active. activate and deactivate move between them and tell the site.
class Control final
    : public ComObject<Control, IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject, IOleControl, IQuickActivate,
                       IPersistStreamInit, IPersistStream, IPersistStorage, IViewObject, ISpecifyPropertyPages,
                       IFixtureControl> {
  using Self = ComObject<Control, IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject, IOleControl, IQuickActivate,
                         IPersistStreamInit, IPersistStream, IPersistStorage, IViewObject, ISpecifyPropertyPages,
                         IFixtureControl>;

 public:
  Control() { ++moduleLocks; }

  // The interfaces answered follow the configuration.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if ((iid == IPersistStreamInit::IID_ && persistence_ != FIXTURE_PERSIST_STREAMINIT) ||
        (iid == IPersistStream::IID_ && persistence_ != FIXTURE_PERSIST_STREAM) ||
        (iid == IPersistStorage::IID_ && persistence_ != FIXTURE_PERSIST_STORAGE) ||
        (iid == IPersist::IID_ && persistence_ == FIXTURE_PERSIST_NONE) || (iid == IQuickActivate::IID_ && !quick_) ||
        ((iid == IOleInPlaceObject::IID_ || iid == IOleInPlaceActiveObject::IID_ || iid == IOleWindow::IID_) &&
         !inPlace_))
      return E_NOINTERFACE;
    // IPersist is a base of all three persistence interfaces, so a direct cast would be ambiguous;
    // the configured one is chosen. With no persistence the request was refused above, which
    // leaves storage for the last branch.
    if (iid == IPersist::IID_) {
      *out = persistence_ == FIXTURE_PERSIST_STREAMINIT ? static_cast<IPersist*>(static_cast<IPersistStreamInit*>(this))
             : persistence_ == FIXTURE_PERSIST_STREAM   ? static_cast<IPersist*>(static_cast<IPersistStream*>(this))
                                                        : static_cast<IPersist*>(static_cast<IPersistStorage*>(this));
      // This path bypasses the base class, so the reference for the caller is added by hand.
      AddRef();
      return S_OK;
    }
    return Self::QueryInterface(iid, out);
  }

  // IFixtureControl
  HRESULT Configure(DWORD misc, DWORD persistence, BOOL quickActivate, BOOL inPlace) override {
    // Relies on FIXTURE_PERSIST_NONE being the highest of the persistence values.
    if (persistence > FIXTURE_PERSIST_NONE) return E_INVALIDARG;
    // Only later QueryInterface calls see the change; pointers the host already holds go on
    // working. Configure therefore belongs before the host first looks at the control.
    misc_ = misc, persistence_ = persistence, quick_ = quickActivate != 0, inPlace_ = inPlace != 0;
    return S_OK;
  }
  HRESULT CallLog(BSTR* log) override {
    if (!log) return E_POINTER;
    std::lock_guard<std::mutex> g(logLock_);
    // Widening char by char is enough because the host's texts pass through narrow, which leaves
    // ASCII. The log is not emptied by reading, and the caller frees the string.
    std::u16string w(log_.begin(), log_.end());
    *log = SysAllocStringLen(w.data(), uint32_t(w.size()));
    return S_OK;
  }

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override {
    note("SetClientSite(" + std::string(site ? "site" : "null") + ")");
    // A null site drops the one held before.
    site_ = ComRef<IOleClientSite>::Share(site);
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** out) override {
    if (!out) return E_POINTER;
    *out = ComRef<IOleClientSite>(site_).detach();
    return S_OK;
  }
  HRESULT SetHostNames(LPCOLESTR app, LPCOLESTR object) override {
    note("SetHostNames(" + narrow(app) + "," + narrow(object) + ")");
    return S_OK;
  }
  HRESULT Close(DWORD saveOption) override {
    // The save option is recorded but nothing is saved.
    note("Close(" + std::to_string(saveOption) + ")");
    // Takes the window down while the in-place site can still be told. Releasing the client site
    // afterwards breaks the reference cycle between host and control.
    deactivate();
    site_.reset();
    return S_OK;
  }
  HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(DWORD, IDataObject** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND parent, const RECT* pos) override {
    note("DoVerb(" + std::to_string(verb) + "," + rectText(pos) + ")");
    // A site passed with the verb fills in for a missing one but does not replace the one set
    // earlier.
    if (site && !site_) site_ = ComRef<IOleClientSite>::Share(site);
    switch (verb) {
      case OLEIVERB_PRIMARY:
      case OLEIVERB_SHOW:
      case OLEIVERB_INPLACEACTIVATE:
        // Without in-place support the control opens no window and asks the site to show the
        // object instead.
        return inPlace_ ? activate(parent, pos) : (site_ ? site_->ShowObject() : S_OK);
      case OLEIVERB_UIACTIVATE: {
        if (!inPlace_) return site_ ? site_->ShowObject() : S_OK;
        HRESULT hr = activate(parent, pos);
        // Repeating the verb finds the window present and the flag set, so the site is not told
        // twice. The flag is set before the call, so a site that calls back already sees the new
        // state.
        if (SUCCEEDED(hr) && !uiActive_) {
          uiActive_ = true;  // announced to the site, which makes it the active one
          if (site_in_) site_in_->OnUIActivate();
        }
        return hr;
      }
      case OLEIVERB_HIDE:
        deactivate();
        return S_OK;
      case OLEIVERB_PROPERTIES:
        return S_OK;
      default:
        // Negative numbers are OLE's own verbs and fail when not handled. An unknown positive one,
        // such as 5, gets a success code that says the verb was invalid.
        return verb < 0 ? E_NOTIMPL : OLEOBJ_S_INVALIDVERB;
    }
  }
  HRESULT EnumVerbs(IEnumOLEVERB** out) override {
    if (out) *out = nullptr;
    // Sends the caller to the registry for the verbs.
    return OLE_S_USEREG;
  }
  HRESULT Update() override { return S_OK; }
  HRESULT IsUpToDate() override { return S_OK; }
  HRESULT GetUserClassID(CLSID* out) override { return GetClassID(out); }
  HRESULT GetUserType(DWORD, LPOLESTR* out) override {
    if (out) *out = nullptr;
    return OLE_S_USEREG;
  }
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override {
    if (!size) return E_INVALIDARG;
    // Noted before the aspect test, so a refused aspect also appears in the log.
    note("SetExtent(" + std::to_string(aspect) + "," + std::to_string(size->cx) + "," + std::to_string(size->cy) + ")");
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    extent_ = *size;
    return S_OK;
  }
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override {
    if (!size) return E_INVALIDARG;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    *size = extent_;
    return S_OK;
  }
  HRESULT Advise(IAdviseSink* sink, DWORD* connection) override {
    if (!sink || !connection) return E_INVALIDARG;
    note("Advise()");
    // There is room for one sink: a second Advise replaces the first, and the connection number is
    // 1 both times.
    advise_ = ComRef<IAdviseSink>::Share(sink);
    *connection = 1;
    return S_OK;
  }
  HRESULT Unadvise(DWORD connection) override {
    // Also refuses a second Unadvise, since the sink is gone by then.
    if (connection != 1 || !advise_) return OLE_E_NOCONNECTION;
    advise_.reset();
    return S_OK;
  }
  HRESULT EnumAdvise(IEnumSTATDATA** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override {
    if (!status) return E_POINTER;
    note("GetMiscStatus(" + std::to_string(aspect) + ")");
    *status = misc_;
    return S_OK;
  }
  HRESULT SetColorScheme(void*) override { return E_NOTIMPL; }

  // IOleInPlaceObject
  HRESULT GetWindow(HWND* out) override {
    if (!out) return E_POINTER;
    *out = hwnd_;
    return hwnd_ ? S_OK : E_FAIL;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT InPlaceDeactivate() override {
    note("InPlaceDeactivate()");
    deactivate();
    return S_OK;
  }
  HRESULT UIDeactivate() override {
    note("UIDeactivate()");
    // Leaves the UI-active state but keeps the window, unlike InPlaceDeactivate.
    uiDeactivate();
    return S_OK;
  }
  HRESULT SetObjectRects(const RECT* pos, const RECT* clip) override {
    note("SetObjectRects(" + rectText(pos) + "," + rectText(clip) + ")");
    if (!pos) return E_INVALIDARG;
    // MoveWindow wants a size, so the edges are subtracted: 10,20,110,70 becomes 100 by 50 at
    // 10,20. Without a window the call succeeds and the rectangle is not remembered.
    if (hwnd_) MoveWindow(hwnd_, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
    return S_OK;
  }
  HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }

  // IOleInPlaceActiveObject (its window is the one above): keys are noted
  // and left to the container.
  HRESULT TranslateAccelerator(MSG* msg) override {
    if (!msg) return E_INVALIDARG;
    note("TranslateAccelerator(" + hex(msg->message) + "," + std::to_string(msg->wParam) + ")");
    // S_FALSE says the key was not used, so the container goes on handling it.
    return S_FALSE;
  }
  HRESULT OnFrameWindowActivate(BOOL active) override {
    note("OnFrameWindowActivate(" + std::to_string(active) + ")");
    return S_OK;
  }
  HRESULT OnDocWindowActivate(BOOL active) override {
    note("OnDocWindowActivate(" + std::to_string(active) + ")");
    return S_OK;
  }
  HRESULT ResizeBorder(const RECT*, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  HRESULT EnableModeless(BOOL enable) override {
    note("EnableModeless(" + std::to_string(enable) + ")");
    return S_OK;
  }

  // IOleControl
  HRESULT GetControlInfo(CONTROLINFO* info) override {
    if (!info) return E_POINTER;
    info->hAccel = 0, info->cAccel = 0, info->dwFlags = 0;
    return S_OK;
  }
  HRESULT OnMnemonic(MSG*) override { return S_OK; }
  HRESULT OnAmbientPropertyChange(DISPID id) override {
    note("OnAmbientPropertyChange(" + std::to_string(id) + ")");
    return S_OK;
  }
  HRESULT FreezeEvents(BOOL freeze) override {
    note("FreezeEvents(" + std::to_string(freeze) + ")");
    return S_OK;
  }

  // IQuickActivate: the container's sites are taken as SetClientSite and
  // Advise would take them.
  HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) override {
    if (!container || !control) return E_POINTER;
    // Both structures carry their size, filled in by the host. A smaller one would be accessed
    // past its end, so it is refused.
    if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
    note("QuickActivate(" + std::to_string(container->cbSize) + "," + std::to_string(control->cbSize) + "," +
         hex(container->dwAmbientFlags) + ")");
    site_ = ComRef<IOleClientSite>::Share(container->pClientSite);
    advise_ = ComRef<IAdviseSink>::Share(container->pAdviseSink);
    control->dwMiscStatus = misc_;
    control->dwViewStatus = VIEWSTATUS_OPAQUE;
    // Zero cookies: no event or property connection was made here.
    control->dwEventCookie = 0;
    control->dwPropNotifyCookie = 0;
    control->dwPointerActivationPolicy = 0;
    return S_OK;
  }
  // Shares SetExtent's path, so the log shows it as SetExtent with the content aspect.
  HRESULT SetContentExtent(SIZEL* size) override { return SetExtent(DVASPECT_CONTENT, size); }
  HRESULT GetContentExtent(SIZEL* size) override { return GetExtent(DVASPECT_CONTENT, size); }

  // Persistence: the state is the extent, 8 bytes.
  HRESULT GetClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = FIXTURES_CLSID_CONTROL;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override {
    note("Load(stream)");
    if (!stream) return E_POINTER;
    ULONG got = 0;
    HRESULT hr = stream->Read(&extent_, sizeof extent_, &got);
    // A read may succeed with fewer bytes than asked for, so the count decides too: less than the
    // full 8 bytes gives E_FAIL.
    return FAILED(hr) ? hr : got == sizeof extent_ ? S_OK : E_FAIL;
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    note("Save(stream," + std::to_string(clearDirty) + ")");
    if (!stream) return E_POINTER;
    ULONG put = 0;
    HRESULT hr = stream->Write(&extent_, sizeof extent_, &put);
    // The flag is kept when the write failed or the caller asked to leave it, as when saving a
    // copy.
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
  }
  HRESULT GetSizeMax(ULARGE_INTEGER_T* size) override {
    if (!size) return E_POINTER;
    *size = sizeof extent_;
    return S_OK;
  }
  HRESULT InitNew() override {
    note("InitNew()");
    return S_OK;
  }
  HRESULT InitNew(IStorage*) override {
    note("InitNew(storage)");
    return S_OK;
  }
  HRESULT Load(IStorage* storage) override {
    note("Load(storage)");
    if (!storage) return E_POINTER;
    ComRef<IStream> s;
    HRESULT hr = storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.put());
    // Goes on through the stream version, so a successful open logs "Load(storage)" and then
    // "Load(stream)".
    return FAILED(hr) ? hr : Load(s.get());
  }
  HRESULT Save(IStorage* storage, BOOL) override {
    note("Save(storage)");
    if (!storage) return E_POINTER;
    ComRef<IStream> s;
    // STGM_CREATE replaces a "Contents" stream from an earlier save. The stream version then does
    // the writing and adds its own line, "Save(stream,0)".
    HRESULT hr = storage->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, s.put());
    return FAILED(hr) ? hr : Save(s.get(), FALSE);
  }
  HRESULT SaveCompleted(IStorage*) override { return S_OK; }
  HRESULT HandsOffStorage() override { return S_OK; }

  // IViewObject: a filled rectangle.
  HRESULT Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, const RECTL* bounds, const RECTL*,
               VIEW_CONTINUE_T, uint32_t) override {
    note("Draw(" + std::to_string(aspect) + ")");
    if (!bounds) return E_INVALIDARG;
    // A grey with all three components equal. The brush belongs to this call and must be deleted,
    // or one GDI object would leak per drawing.
    HBRUSH b = CreateSolidBrush(0x00808080);
    FillRect(dc, bounds, b);
    DeleteObject(b);
    return S_OK;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, void** colors) override {
    if (colors) *colors = nullptr;
    return S_FALSE;
  }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override { return S_OK; }
  HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink** sink) override {
    if (sink) *sink = nullptr;
    return S_OK;
  }

  // ISpecifyPropertyPages: one page.
  HRESULT GetPages(CAUUID* pages) override {
    if (!pages) return E_POINTER;
    // The array comes from the COM allocator because the caller frees it with CoTaskMemFree. The
    // count is set only after the allocation has succeeded.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = FIXTURES_CLSID_PAGE;
    pages->cElems = 1;
    return S_OK;
  }

 private:
  friend Self;
  ~Control() {
    // The window must not outlive the object, so a host that releases the control without Close
    // still gets it destroyed here.
    deactivate();
    --moduleLocks;
  }
  // Reduces a host text to ASCII for the log. Null gives an empty string, and a UTF-16 unit of
  // 0x80 or above becomes '?', so a surrogate pair shows as two.
  static std::string narrow(LPCOLESTR s) {
    std::string out;
    for (; s && *s; ++s) out += *s < 0x80 ? char(*s) : '?';
    return out;
  }
  void note(const std::string& line) {
    std::lock_guard<std::mutex> g(logLock_);
    log_ += line + "\n";
  }
  // In-place activation as a container expects it: asked of the site,
  // then a child window of the site's window at the position given.
  HRESULT activate(HWND parent, const RECT* pos) {
    // An active control stays as it is: a repeated show verb neither moves the window nor asks the
    // site again.
    if (hwnd_) return S_OK;
    ComRef<IOleInPlaceSite> site;
    // A site without the in-place interface is not an obstacle: the questions are skipped and the
    // parent from the caller is used.
    if (site_) site_->QueryInterface(IOleInPlaceSite::IID_, site.putVoid());
    if (site) {
      // Compared with S_OK because a site refuses with S_FALSE, which a FAILED test would let
      // through.
      if (site->CanInPlaceActivate() != S_OK) return E_FAIL;
      site->OnInPlaceActivate();
      if (!parent) site->GetWindow(&parent);
    }
    static std::once_flag registered;
    // A window class is registered once per process, so the other controls and later activations
    // reuse it.
    std::call_once(registered, [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = controlProc;
      wc.lpszClassName = CONTROL_CLASS;
      RegisterClassA(&wc);
    });
    RECT r = pos ? *pos : RECT{0, 0, 100, 50};
    hwnd_ = CreateWindowExA(0, CONTROL_CLASS, "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, parent, 0, 0, nullptr);
    if (!hwnd_) return E_FAIL;
    // Kept separately from site_, so deactivate tells the same site that was activated even if the
    // host has set another client site meanwhile.
    site_in_ = site;
    return S_OK;
  }
  void uiDeactivate() {
    if (!uiActive_) return;
    // Cleared before the site is told, so a site that calls UIDeactivate in reply ends at the test
    // above.
    uiActive_ = false;
    if (site_in_) site_in_->OnUIDeactivate(FALSE);
  }
  void deactivate() {
    // Without a window there is nothing to undo, so Close, the hide verb, InPlaceDeactivate and
    // the destructor may follow one another without telling the site twice.
    if (!hwnd_) return;
    uiDeactivate();  // leaving the in-place state leaves the UI-active one first
    DestroyWindow(hwnd_);
    // Zeroed before the site hears of it, so a nested deactivation stops at the first test.
    hwnd_ = 0;
    if (site_in_) site_in_->OnInPlaceDeactivate();
    site_in_.reset();
  }

  // What a host meets when Configure was not called: stream persistence with InitNew, in-place
  // activation and no quick activation.
  DWORD misc_ = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT;
  DWORD persistence_ = FIXTURE_PERSIST_STREAMINIT;
  bool quick_ = false, inPlace_ = true, dirty_ = false, uiActive_ = false;
  // In hundredths of a millimetre, as OLE extents are: 1 inch by half an inch.
  SIZEL extent_{2540, 1270};
  ComRef<IOleClientSite> site_;
  ComRef<IOleInPlaceSite> site_in_;
  ComRef<IAdviseSink> advise_;
  HWND hwnd_ = 0;
  // Guards log_ alone; the other fields have no lock.
  std::mutex logLock_;
  std::string log_;
};

// ---- the document server

class Document final : public ComObject<Document, IPersistFile, IPersistStorage, IViewObject, IOleObject> {
 public:
  Document() { ++moduleLocks; }

  HRESULT GetClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = FIXTURES_CLSID_DOCUMENT;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }

  // IPersistFile: the file is a compound file holding the storage's streams.
  HRESULT Load(LPCOLESTR fileName, DWORD mode) override {
    ComRef<IStorage> stg;
    // The mask keeps the access bits and drops the caller's sharing mode, which is replaced by
    // deny-write. STGM_READWRITE | STGM_SHARE_EXCLUSIVE is 0x12, so 2 is left and the mode becomes
    // 0x22.
    HRESULT hr = StgOpenStorage(fileName, nullptr, (mode & 3) | STGM_SHARE_DENY_WRITE, nullptr, 0, stg.put());
    if (FAILED(hr)) return hr;
    hr = Load(stg.get());
    // The name changes only after a good load, so a failed one leaves the current file as it was.
    if (SUCCEEDED(hr)) file_ = fileName;
    return hr;
  }
  HRESULT Save(LPCOLESTR fileName, BOOL remember) override {
    // A null name means the current file, which a document neither loaded nor saved under a name
    // does not have.
    if (!fileName && file_.empty()) return E_INVALIDARG;
    std::u16string name = fileName ? std::u16string(fileName) : file_;
    ComRef<IStorage> stg;
    HRESULT hr = StgCreateDocfile(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stg.put());
    if (FAILED(hr)) return hr;
    hr = Save(stg.get(), FALSE);
    if (SUCCEEDED(hr)) hr = stg->Commit(STGC_DEFAULT);
    // A save under a new name without remember is a copy, and the document stays tied to its old
    // file.
    if (SUCCEEDED(hr) && (remember || !fileName)) file_ = name;
    return hr;
  }
  HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT GetCurFile(LPOLESTR* fileName) override {
    if (!fileName) return E_POINTER;
    *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(OLECHAR)));
    if (!*fileName) return E_OUTOFMEMORY;
    std::memcpy(*fileName, file_.c_str(), (file_.size() + 1) * sizeof(OLECHAR));
    return file_.empty() ? S_FALSE : S_OK;
  }

  // IPersistStorage: the stream "Colors" holds the two colours.
  HRESULT InitNew(IStorage*) override { return S_OK; }
  HRESULT Load(IStorage* storage) override {
    if (!storage) return E_POINTER;
    ComRef<IStream> s;
    HRESULT hr = storage->OpenStream(u"Colors", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.put());
    if (FAILED(hr)) return hr;
    // Read into a local pair first, so a failed or short read leaves the present colours
    // unchanged.
    COLORREF c[2];
    ULONG got = 0;
    hr = s->Read(c, sizeof c, &got);
    if (FAILED(hr)) return hr;
    // Both colours are needed, 8 bytes in all; a shorter stream is a read fault.
    if (got != sizeof c) return STG_E_READFAULT;
    left_ = c[0], right_ = c[1];
    return S_OK;
  }
  HRESULT Save(IStorage* storage, BOOL) override {
    if (!storage) return E_POINTER;
    ComRef<IStream> s;
    HRESULT hr = storage->CreateStream(u"Colors", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, s.put());
    if (FAILED(hr)) return hr;
    // Left first, then right, the order in which Load takes them back.
    COLORREF c[2] = {left_, right_};
    ULONG put = 0;
    hr = s->Write(c, sizeof c, &put);
    if (SUCCEEDED(hr)) dirty_ = false;
    return hr;
  }
  HRESULT SaveCompleted(IStorage*) override { return S_OK; }
  HRESULT HandsOffStorage() override { return S_OK; }

  // IViewObject: the left half in the first colour, the right in the second.
  HRESULT Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, const RECTL* bounds, const RECTL*,
               VIEW_CONTINUE_T, uint32_t) override {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!bounds) return E_INVALIDARG;
    // An odd width gives the extra column to the right half: from 0 to 101 the middle is 50, so
    // the halves are 50 and 51 wide. FillRect leaves out the right edge, so column 50 is painted
    // once, in the second colour.
    LONG mid = bounds->left + (bounds->right - bounds->left) / 2;
    RECT l{bounds->left, bounds->top, mid, bounds->bottom}, r{mid, bounds->top, bounds->right, bounds->bottom};
    HBRUSH a = CreateSolidBrush(left_), b = CreateSolidBrush(right_);
    FillRect(dc, &l, a);
    FillRect(dc, &r, b);
    DeleteObject(a);
    DeleteObject(b);
    return S_OK;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, void** colors) override {
    if (colors) *colors = nullptr;
    return S_FALSE;
  }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override { return S_OK; }
  HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink** sink) override {
    if (sink) *sink = nullptr;
    return S_OK;
  }

  // IOleObject: enough for a container to embed and size it.
  HRESULT SetClientSite(IOleClientSite* site) override {
    site_ = ComRef<IOleClientSite>::Share(site);
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** out) override {
    if (!out) return E_POINTER;
    *out = ComRef<IOleClientSite>(site_).detach();
    return S_OK;
  }
  HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT Close(DWORD) override {
    site_.reset();
    return S_OK;
  }
  HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(DWORD, IDataObject** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DoVerb(LONG verb, MSG*, IOleClientSite*, LONG, HWND, const RECT*) override {
    // Showing succeeds without opening a window; the container displays the document through Draw.
    return verb == OLEIVERB_PRIMARY || verb == OLEIVERB_SHOW ? S_OK : OLEOBJ_S_INVALIDVERB;
  }
  HRESULT EnumVerbs(IEnumOLEVERB** out) override {
    if (out) *out = nullptr;
    return OLE_S_USEREG;
  }
  HRESULT Update() override { return S_OK; }
  HRESULT IsUpToDate() override { return S_OK; }
  HRESULT GetUserClassID(CLSID* out) override { return GetClassID(out); }
  HRESULT GetUserType(DWORD, LPOLESTR* out) override {
    if (out) *out = nullptr;
    return OLE_S_USEREG;
  }
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override {
    if (!size) return E_INVALIDARG;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    extent_ = *size;
    return S_OK;
  }
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override {
    if (!size) return E_INVALIDARG;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    *size = extent_;
    return S_OK;
  }
  HRESULT Advise(IAdviseSink*, DWORD* connection) override {
    // No sink is kept, so the connection is 0 and Unadvise finds nothing to end.
    if (connection) *connection = 0;
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT Unadvise(DWORD) override { return OLE_E_NOCONNECTION; }
  HRESULT EnumAdvise(IEnumSTATDATA** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetMiscStatus(DWORD, DWORD* status) override {
    if (!status) return E_POINTER;
    *status = OLEMISC_RECOMPOSEONRESIZE;
    return S_OK;
  }
  HRESULT SetColorScheme(void*) override { return E_NOTIMPL; }

 private:
  friend class ComObject<Document, IPersistFile, IPersistStorage, IViewObject, IOleObject>;
  ~Document() { --moduleLocks; }
  // A COLORREF holds red in its lowest byte and blue in its third.
  COLORREF left_ = 0x000000FF, right_ = 0x00FF0000;  // red, blue
  // A new document counts as changed until its first successful save.
  bool dirty_ = true;
  // In hundredths of a millimetre: 2 inches by 1, so each half is drawn square at this size.
  SIZEL extent_{5080, 2540};
  std::u16string file_;
  ComRef<IOleClientSite> site_;
};

// Handed to the server description below. Sharing the objects' counter lets DllCanUnloadNow test a
// single number for both.
void lock() { ++moduleLocks; }
void unlock() { --moduleLocks; }

// Ties each class id to its factory function. A new class needs a row here and a higher
// CLASS_COUNT.
const INPROC_CLASS_T CLASSES[] = {{&FIXTURES_CLSID_AUTOMATION, "Automation", createOf<Automation>},
                                  {&FIXTURES_CLSID_CONTROL, "Control", createOf<Control>},
                                  {&FIXTURES_CLSID_DOCUMENT, "Document", createOf<Document>}};
const uint32_t CLASS_COUNT = 3;
const INPROC_SERVER_T SERVER = {"VXCOMFIXTURES.DLL", "Vxfixtures.", ".1", "Apartment", CLASSES, &CLASS_COUNT, lock, unlock};
}  // namespace

// Lookup and class factory come from the shared in-process server code, which works from the
// SERVER description.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return inprocGetClassObject(SERVER, clsid, iid, out);
}

// Unloading needs both no objects or locks and a type library that was never built.
extern "C" HRESULT DllCanUnloadNow() { return moduleLocks == 0 && !libraryBuilt ? S_OK : S_FALSE; }

extern "C" HRESULT DllRegisterServer() {
  HRESULT hr = inprocRegister(SERVER);
  ITypeLib* lib = nullptr;
  // Each step runs only if the one before it succeeded: the classes, then the library, then its
  // registration.
  if (SUCCEEDED(hr)) hr = fixturesLibrary(&lib);
  if (SUCCEEDED(hr)) hr = RegisterTypeLib(lib, u"VXCOMFIXTURES.DLL", nullptr);
  // Outside the chain of successes because the library may be held even when registering it
  // failed.
  if (lib) lib->Release();
  // A failure in a later step takes the class entries out again, so no half-done registration
  // stays behind.
  if (FAILED(hr)) inprocUnregister(SERVER);
  return hr;
}

extern "C" HRESULT DllUnregisterServer() {
  inprocUnregister(SERVER);
  // Version 1.0 and language 0, the version the library is built with. Both results are ignored,
  // so removing entries that are partly or wholly absent still ends in S_OK.
  UnRegisterTypeLib(FIXTURES_LIBID, 1, 0, 0, SYS_WIN32);
  return S_OK;
}
