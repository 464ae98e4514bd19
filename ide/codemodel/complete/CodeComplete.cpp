/*
 * Ties the completion object to its partners and to the editor's events. Connect finds out what a
 * partner is by asking for its interfaces and keeps one data structure, one metadata object and
 * one editor at a time. For an editor it also registers a separate sink object, whose Invoke
 * unpacks the arguments and calls the matching handler of the owner. Events to the host go the
 * other way, through the object's own connection points. The registration has to be withdrawn
 * while the old editor is still held, since it is undone through that editor.
 */
#include "complete/CodeComplete.h"

#include <new>

#include "com/ComError.h"
#include "com/ComRecords.h"
#include "com/DispatchArgs.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"

namespace codemere {

namespace {

// The arguments of an editor event, read in their natural order. A read
// that does not find the expected shape answers false or null.
class EventArgs {
 public:
  explicit EventArgs(DISPPARAMS* params) : params_(params) {}
  std::uint32_t count() const { return params_ ? params_->cArgs : 0; }
  const VARIANT* at(std::uint32_t pos) const {
    if (!params_ || !params_->rgvarg || pos >= params_->cArgs) return nullptr;
    // Automation passes arguments last to first. With four arguments, position 0 is rgvarg[3] and
    // position 3 is rgvarg[0].
    return &params_->rgvarg[params_->cArgs - 1 - pos];
  }
  // A number or flag by value (or by reference), coerced to 32 bits.
  bool i4(std::uint32_t pos, std::int32_t* out) const {
    const VARIANT* v = at(pos);
    if (!v) return false;
    VARIANT converted;
    VariantInit(&converted);
    // Works on a copy, so the sender's argument keeps its type. A VT_I4 owns no memory, and so the
    // copy needs no VariantClear.
    if (FAILED(VariantChangeType(&converted, v, 0, VT_I4))) return false;
    *out = converted.lVal;
    return true;
  }
  // An interface by value: null when absent or empty.
  IUnknown* unknown(std::uint32_t pos) const {
    // The pointer is borrowed from the event's arguments. No reference is added, so a handler that
    // keeps it beyond the call must add its own.
    const VARIANT* v = at(pos);
    if (v && (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH)) return v->punkVal;
    return nullptr;
  }
  // Takes a text by value or by reference. The string still belongs to the sender and must not be
  // freed here.
  BSTR text(std::uint32_t pos) const {
    const VARIANT* v = at(pos);
    if (v && v->vt == VT_BSTR) return v->bstrVal;
    if (v && v->vt == (VT_BYREF | VT_BSTR) && v->byref) return *static_cast<BSTR*>(v->byref);
    return nullptr;
  }
  // The place a by-reference answer of type vt is written to, or null.
  template <class T>
  T* ref(std::uint32_t pos, VARTYPE vt) const {
    const VARIANT* v = at(pos);
    // The type must match exactly. A value can be converted, but a place to write to cannot: a
    // handler storing 32 bits through a pointer to something smaller would overwrite its
    // neighbour.
    if (!v || v->vt != VARTYPE(VT_BYREF | vt)) return nullptr;
    return static_cast<T*>(v->byref);
  }

 private:
  DISPPARAMS* params_;
};

}  // namespace

const DispMember<CodeComplete> CodeComplete::DISPATCH[1] = {
    {"FindDefinition", 1, DISPATCH_METHOD,
     [](CodeComplete& self, DISPPARAMS* p, VARIANT* result, std::uint32_t* e) {
       Args a(p, e, 1);
       BSTR word = a.Text(0);
       if (FAILED(a.hr())) return a.hr();
       SAFEARRAY* out = nullptr;
       HRESULT hr = self.FindDefinition(word, &out);
       return answerArray(hr, result, VT_RECORD, out);
     }},
};

CodeComplete::CodeComplete() { CompletionImageStrip(); }

CodeComplete::~CodeComplete() {
  // First, while m_editor is still held. The sink is detached before its release because the
  // editor may hold a reference of its own and call it after this object is gone.
  unadvise();
  if (sink_) {
    sink_->Detach();
    sink_->Release();
  }
  if (m_codeDataStructure) m_codeDataStructure->Release();
  if (m_metadata) m_metadata->Release();
  if (m_editor) m_editor->Release();
}

HRESULT CodeComplete::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The class has several interface bases, each with its own IUnknown. COM tells objects apart by
  // that pointer, so it must come from the same base at every request.
  if (iid == IUnknown::IID_ || comIidMatches<ICodeComplete>(iid)) *out = static_cast<ICodeComplete*>(this);
  else if (comIidMatches<IProvideClassInfo2>(iid)) *out = static_cast<IProvideClassInfo2*>(this);
  else if (iid == ICDSConnection::IID_) *out = static_cast<ICDSConnection*>(this);
  else if (iid == IConnectionPointContainer::IID_) *out = static_cast<IConnectionPointContainer*>(this);
  else if (iid == ISupportErrorInfo::IID_) *out = static_cast<ISupportErrorInfo*>(this);
  else return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CodeComplete::Release() {
  // The new count is kept in a local, because members may not be read after the delete.
  ULONG left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT CodeComplete::GetClassInfo(ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CodeComplete::GetGUID(std::uint32_t kind, GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = GUID{};
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *guid = _ICodeCompleteEvents::IID_;
  return S_OK;
}

HRESULT CodeComplete::InterfaceSupportsErrorInfo(REFIID iid) { return iid == ICodeComplete::IID_ ? S_OK : S_FALSE; }

// ---- Wiring ----

HRESULT CodeComplete::Connect(IUnknown* partner) {
  // The first interface that answers decides the role, in the order data structure, metadata,
  // editor. The reference from QueryInterface becomes the member's own. The old partner is
  // released after the new one is stored, so connecting the same object twice does not drop its
  // last reference in between.
  if (!partner) return E_INVALIDARG;
  void* found = nullptr;
  if (SUCCEEDED(partner->QueryInterface(ICodeDataStructure::IID_, &found)) && found) {
    ICodeDataStructure* old = m_codeDataStructure;
    m_codeDataStructure = static_cast<ICodeDataStructure*>(found);
    if (old) old->Release();
    return S_OK;
  }
  found = nullptr;
  if (SUCCEEDED(partner->QueryInterface(ICodeMetadata::IID_, &found)) && found) {
    ICodeMetadata* old = m_metadata;
    m_metadata = static_cast<ICodeMetadata*>(found);
    if (old) old->Release();
    return S_OK;
  }
  found = nullptr;
  if (SUCCEEDED(partner->QueryInterface(IEditorControl::IID_, &found)) && found) {
    // Must come before m_editor changes, or the old cookie would be handed to the new editor.
    unadvise();
    IEditorControl* old = m_editor;
    m_editor = static_cast<IEditorControl*>(found);
    if (old) old->Release();
    // A failed registration does not fail Connect: the editor stays usable for calls, but its
    // events do not arrive.
    m_advised = advise();
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT CodeComplete::Disconnect() {
  unadvise();
  // The member is null before Release runs, so a call that comes back in during the release finds
  // no partner instead of a dying one.
  if (ICodeDataStructure* p = std::exchange(m_codeDataStructure, nullptr)) p->Release();
  if (ICodeMetadata* p = std::exchange(m_metadata, nullptr)) p->Release();
  if (IEditorControl* p = std::exchange(m_editor, nullptr)) p->Release();
  return S_OK;
}

HRESULT CodeComplete::Swap(ICDSConnection*) { return S_OK; }

// Registers the sink for the editor's events. It needs m_editor set, and answers false at the
// first step that fails, with the interfaces it fetched released. The cookie is stored on success
// alone; the caller records the answer in m_advised.
bool CodeComplete::advise() {
  IConnectionPointContainer* container = nullptr;
  if (FAILED(m_editor->QueryInterface(IConnectionPointContainer::IID_, reinterpret_cast<void**>(&container))) ||
      !container)
    return false;
  IConnectionPoint* point = nullptr;
  HRESULT hr = container->FindConnectionPoint(_IEditorControlEvents::IID_, &point);
  container->Release();
  if (FAILED(hr) || !point) return false;
  std::uint32_t cookie = 0;
  hr = sink_ ? point->Advise(static_cast<_IEditorControlEvents*>(sink_), &cookie) : E_OUTOFMEMORY;
  point->Release();
  if (FAILED(hr)) return false;
  m_cookie = cookie;
  return true;
}

// May be called at any time and more than once: without a registration or an editor it just resets
// the fields. The flag is cleared even when the editor no longer gives out its connection point,
// so a stale cookie is not used again.
void CodeComplete::unadvise() {
  if (m_advised && m_editor) {
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(m_editor->QueryInterface(IConnectionPointContainer::IID_, reinterpret_cast<void**>(&container))) &&
        container) {
      IConnectionPoint* point = nullptr;
      if (SUCCEEDED(container->FindConnectionPoint(_IEditorControlEvents::IID_, &point)) && point) {
        point->Unadvise(m_cookie);
        point->Release();
      }
      container->Release();
    }
  }
  m_advised = false;
  m_cookie = 0;
}

// ---- Events to the host ----

HRESULT CodeComplete::fire(DISPID id, VARIANT* reversedArgs, std::uint32_t count) {
  // The arguments must already be in reverse order, and none are named. What the sinks answer is
  // dropped: the caller gets S_OK in either case and has to look at the by-reference arguments.
  DISPPARAMS params{reversedArgs, nullptr, count, 0};
  AddRef();  // a sink may drop the host's last reference
  points_.point(_ICodeCompleteEvents::IID_)->fireUntilFailure(id, &params);
  Release();
  return S_OK;
}

// The host writes its answer through value into the caller's string. Both VARIANTs merely borrow
// their strings, so neither is cleared here.
HRESULT CodeComplete::Fire_OnEvaluateQuickInfo(BSTR symbol, BSTR* value) {
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_BYREF | VT_BSTR;  // reversed: value, symbol
  args[0].byref = value;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = symbol;
  return fire(DISPID_OnEvaluateQuickInfo, args, 2);
}

HRESULT CodeComplete::Fire_OnGetUserDefinedSourceFileExtensions(BSTR* extensions) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BYREF | VT_BSTR;
  arg.byref = extensions;
  return fire(DISPID_OnGetUserDefinedSourceFileExtensions, &arg, 1);
}

// ---- The editor's events ----

HRESULT CodeComplete::EditorSink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IUnknown::IID_ && iid != IDispatch::IID_ && iid != _IEditorControlEvents::IID_) return E_NOINTERFACE;
  *out = static_cast<_IEditorControlEvents*>(this);
  AddRef();
  return S_OK;
}

ULONG CodeComplete::EditorSink::Release() {
  ULONG left = --count_;
  if (left == 0) delete this;
  return left;
}

HRESULT CodeComplete::EditorSink::GetTypeInfoCount(std::uint32_t* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  return S_OK;
}

HRESULT CodeComplete::EditorSink::GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT CodeComplete::EditorSink::GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t count, LCID, DISPID* ids) {
  if (ids)
    for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT CodeComplete::EditorSink::Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params, VARIANT*,
                                         EXCEPINFO*, std::uint32_t*) {
  // A sink that outlives its owner still accepts the editor's calls and does nothing.
  if (!owner_) return S_OK;
  EventArgs a(params);
  CodeComplete& o = *owner_;
  // A handler may lead the host to drop its last reference. This one keeps the owner alive until
  // the handler has returned, and Held gives it back even when a handler throws.
  o.AddRef();
  struct Held {
    CodeComplete& o;
    ~Held() { o.Release(); }
  } held{o};
  std::int32_t n1 = 0, n2 = 0, n3 = 0;
  // An event whose arguments do not fit is skipped, yet the editor still gets S_OK; so do unknown
  // events.
  switch (id) {
    case DISPID_EDITOR_COMMAND:
      if (a.i4(0, &n1)) o.OnEditorCommand(n1);
      break;
    case DISPID_EDITOR_KEY:
      if (a.i4(0, &n1) && a.i4(1, &n2)) o.OnEditorKey(n1, n2);
      break;
    case DISPID_EDITOR_SHOWLIST:
      // The list is asked for last, since the handler needs a place for its answer. The flag may
      // arrive as any non-zero number and is passed on as VARIANT_TRUE.
      if (a.count() == 4 && a.i4(0, &n1) && a.i4(1, &n2))
        if (IUnknown** list = a.ref<IUnknown*>(3, VT_UNKNOWN))
          o.OnShowList(n1, n2 ? VARIANT_TRUE : VARIANT_FALSE, a.unknown(2), list);
      break;
    case DISPID_EDITOR_QUICKINFO:
      if (a.i4(0, &n1) && a.i4(1, &n2))
        if (BSTR* tip = a.ref<BSTR>(2, VT_BSTR)) o.OnQuickInfo(n1, n2, tip);
      break;
    case DISPID_EDITOR_MEMBERLIST:
      if (a.count() == 2) o.OnMemberList(a.unknown(0), a.unknown(1));
      break;
    case DISPID_EDITOR_QUERYCONTEXT:
      // The count alone is checked here. An argument of another type becomes a null pointer, which
      // the handler has to expect for each of the five.
      if (a.count() == 5)
        o.OnQueryCompletionContext(a.ref<std::int32_t>(0, VT_I4), a.ref<std::int32_t>(1, VT_I4),
                                   a.ref<std::int32_t>(2, VT_I4), a.ref<std::int32_t>(3, VT_I4),
                                   a.ref<std::int32_t>(4, VT_I4));
      break;
    case DISPID_EDITOR_QUERYPARAMETER:
      // Position 0 is the text, 1 and 2 are numbers, and 3 to 5 are places for answers. The text
      // and the places may be null when their type does not fit.
      if (a.count() == 6 && a.i4(1, &n2) && a.i4(2, &n3))
        o.OnQueryParameterPosition(a.text(0), n2, n3, a.ref<std::int32_t>(3, VT_I4), a.ref<std::int32_t>(4, VT_I4),
                                   a.ref<std::int32_t>(5, VT_I4));
      break;
    default:
      break;
  }
  return S_OK;
}

HRESULT CreateCodeComplete(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  CodeComplete* object = new (std::nothrow) CodeComplete;
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = static_cast<ICodeComplete*>(object)->QueryInterface(iid, out);
  // Drops the reference held since creation. After a successful query the caller's reference is
  // left; after a failed one this call deletes the object.
  static_cast<ICodeComplete*>(object)->Release();
  return hr;
}

}  // namespace codemere
