// The automation object class and the COM helpers it shares with the other
// COM-hosting classes (see comautomation.h).
#include "runtime/integration/com/comautomation.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "comvalue.h"
#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/comerror.h"
#include "platform/com/guidtext.h"
#include "platform/com/ole/ole.h"
#include "platform/com/variant.h"
#include "runtime/gui/wingeom.h"
#include "runtime/integration/com/combridge.h"
#include "runtime/integration/com/comdisp.h"
#include "uistubs.h"

namespace {
// Runs the automation object: its message handler creates or attaches one COM object, keeps one
// reference in the COM part and hands its dispatch interface to a driver child. Events are
// connected through a loadable bridge whose calls do nothing while it is not loaded. Replacing or
// destroying goes through the object's own release message, so the event connection and the driver
// let go before the reference does. Objects alive are also listed, because a run may end without
// destroy messages. The remaining functions create instances and convert class and interface ids
// for the other COM classes.
constexpr GUID NULL_GUID{};
const char NO_CLASS_TEXT[] = "ProgID/CLSID has not been set, psProgID is NULL";
const char CREATE_FAILED[] = "ActiveX component may not be properly installed or registered. Error code: 0x%X";

VARIANT resultVariant{};

// Message arguments and answers are 32-bit words, so pointers cross as such words; textAt and
// wordOf are the two directions.
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }
int32_t wordOf(const void* p) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(p))); }

COM_BRIDGE_FN bridge(int32_t slot) { return comBridge.module ? comBridge.table.slot[slot] : nullptr; }
void callBridge(int32_t slot, OBJECT_T* o, uint32_t a, uint32_t b) {
  if (COM_BRIDGE_FN f = bridge(slot)) f(comHandleOf(o), a, b);
}

void postCreateError(HRESULT hr) {
  char text[128];
  std::snprintf(text, sizeof text, CREATE_FAILED, uint32_t(hr));
  apiPostError(uint16_t(AUTO_ERR_CREATE), text);
}

// The answer is a new reference the caller must release, or null for a null object or one without
// IDispatch.
IDispatch* dispatchOf(IUnknown* object) {
  IDispatch* d = nullptr;
  if (object && FAILED(object->QueryInterface(IDispatch::IID_, reinterpret_cast<void**>(&d)))) d = nullptr;
  return d;
}

// The driver takes its own reference of the dispatch given.
void armDriver(COM_PART_T* part, IDispatch* dispatch) {
  if (part->driver) comDispSetObject(part->driver, dispatch);
}

void connectEvents(OBJECT_T* o, COM_PART_T* part) {
  callBridge(COM_EVENT_ADVISE, o, uint32_t(reinterpret_cast<uintptr_t>(part->object)),
             uint32_t(reinterpret_cast<uintptr_t>(&part->eventIid)));
}

// Events and the driver are detached while the object is still referenced. The field is cleared
// before Release, so code that Release sets off finds no object here and a second release does
// nothing.
void release(OBJECT_T* o, COM_PART_T* part) {
  if (!part->object) return;
  callBridge(COM_EVENT_UNADVISE, o, uint32_t(reinterpret_cast<uintptr_t>(part->object)), 0);
  armDriver(part, nullptr);
  IUnknown* object = part->object;
  part->object = nullptr;
  object->Release();
}

// An object already held goes first, by message. The created message is sent last, when the driver
// is armed and the events are connected, and is not sent when creation fails.
void create(OBJECT_T* o, COM_PART_T* part) {
  if (part->object) objSend(o, AUTO_MSG_RELEASE, 0, 0);
  if (!comCreateAutomationObject(o) || !part->object) return;
  connectEvents(o, part);
  objSend(o, AUTO_MSG_CREATED, 0, 0);
}

// The former object is released before the VARIANT is checked, so a rejected or null one leaves
// nothing attached. Just the plain types VT_DISPATCH and VT_UNKNOWN are accepted; one with
// VT_BYREF added is refused with the attach error.
void attach(OBJECT_T* o, COM_PART_T* part, const VARIANT* v) {
  if (part->object) objSend(o, AUTO_MSG_RELEASE, 0, 0);
  if (!v || (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN)) {
    errQuiet(AUTO_ERR_ATTACH);
    return;
  }
  IUnknown* object = v->vt == VT_DISPATCH ? v->pdispVal : v->punkVal;
  if (!object) return;
  part->object = object;
  object->AddRef();
  if (v->vt == VT_DISPATCH) {
    armDriver(part, v->pdispVal);
  } else if (IDispatch* d = dispatchOf(object)) {
    armDriver(part, d);
    // armDriver left the driver with its own reference, so the one dispatchOf added is given back.
    d->Release();
  }
  connectEvents(o, part);
}

// The shared result VARIANT owns the reference put in it, and the next comResultVariant call
// releases it. Without an object the answer is a null VT_DISPATCH; without IDispatch it is the
// object as VT_UNKNOWN.
VARIANT* interfaceVariant(COM_PART_T* part) {
  VARIANT* r = comResultVariant();
  r->vt = VT_DISPATCH;
  r->pdispVal = nullptr;
  if (!part->object) return r;
  if (IDispatch* d = dispatchOf(part->object)) {
    r->pdispVal = d;
    return r;
  }
  r->vt = VT_UNKNOWN;
  r->punkVal = part->object;
  part->object->AddRef();
  return r;
}

// The automation objects alive, by id and record: the run's end frees its
// objects without their destroy message, and what they hold goes first.
std::vector<std::pair<int32_t, OBJECT_T*>> live;

void forget(OBJECT_T* o) {
  for (size_t i = 0; i < live.size(); ++i)
    if (live[i].second == o) {
      live.erase(live.begin() + long(i));
      return;
    }
}

// Only objects of this run: a nested run's end leaves the outer run's alone.
void releaseRunObjects() {
  std::vector<std::pair<int32_t, OBJECT_T*>> kept, ending;
  // An entry belongs to the ending run when its id still leads to the same record; comparing the
  // record as well keeps apart objects of different runs that have the same id.
  for (const auto& entry : live) (objFromId(entry.first) == entry.second ? ending : kept).push_back(entry);
  live = std::move(kept);
  for (const auto& [id, o] : ending) {
    COM_PART_T* part = comPartOf(o);
    // Calls release directly instead of sending the message, then does the rest of destroyPart's
    // cleanup except destroying the driver.
    release(o, part);
    callBridge(COM_EVENT_DESTROY, o, 0, 0);
    mx_free(reinterpret_cast<void**>(&part->classText));
    comUnloadBridge();
  }
}

void createPart(OBJECT_T* o, COM_PART_T* part) {
  std::memset(part, 0, sizeof *part);
  part->driver = objCreate(o, DISP_RECORD_SIZE, 111, "oDispatchDriver", AUTO_DRIVER_DEFINITION, 0, 0);
  // A failed creation, or one that answers the parent itself, leaves no driver; the other
  // functions test for null before using it.
  if (part->driver == objCreateFailed() || part->driver == o) part->driver = nullptr;
  comLoadBridge();
  callBridge(COM_EVENT_CREATE, o, 0, 0);
  // Listed by id and record for releaseRunObjects; destroyPart takes the entry out again.
  live.push_back({o->id, o});
  objAddEndHandler(releaseRunObjects);
}

void destroyPart(OBJECT_T* o, COM_PART_T* part) {
  forget(o);
  if (part->object) objSend(o, AUTO_MSG_RELEASE, 0, 0);
  callBridge(COM_EVENT_DESTROY, o, 0, 0);
  mx_free(reinterpret_cast<void**>(&part->classText));
  // The driver goes with its object: left to the root destruction it would
  // move up to the parent, and its last word (1396) would make an
  // automation object there forget its own driver.
  if (OBJECT_T* driver = part->driver) {
    part->driver = nullptr;
    if (objFromId(driver->id) == driver) objSend(driver, MSG_DESTROY, 0, 0);
  }
}
}  // namespace

// The class decides the offset: automation objects and their descendants carry the part right
// after the object record, anything else is taken for a windowed host. Calling this for an object
// that hosts no COM gives a pointer into unrelated memory.
COM_PART_T* comPartOf(OBJECT_T* o) {
  if (!o) return nullptr;
  uint8_t* record = reinterpret_cast<uint8_t*>(o);
  if (clsIsKindOf(o->classNumber, AUTO_CLASS)) return reinterpret_cast<COM_PART_T*>(record + OBJ_RECORD_SIZE);
  return reinterpret_cast<COM_PART_T*>(record + GUI_RECORD_WITH_UNITS);
}

COM_CONTROL_PART_T* comControlPartOf(OBJECT_T* o) {
  if (!o || clsIsKindOf(o->classNumber, AUTO_CLASS)) return nullptr;
  // The common part is the first field of the control part, so both share one address.
  return reinterpret_cast<COM_CONTROL_PART_T*>(comPartOf(o));
}

VARIANT* comResultVariant() {
  comVariantClear(&resultVariant);
  return &resultVariant;
}

const char* comStringOrEmpty(const char* text) { return text ? text : ""; }

void comSetString(char** slot, const char* text) {
  // Copied before the old text goes: the new one may be the old one.
  char* copy = nullptr;
  if (text) mx_stralloc(&copy, text);
  mx_free(reinterpret_cast<void**>(slot));
  *slot = copy;
}

// The caller frees the result with mx_free. An id that cannot be converted gives an empty text,
// not null.
char* comIidToText(const IID& iid) {
  LPOLESTR wide = nullptr;
  char text[256] = "";
  if (SUCCEEDED(StringFromIID(iid, &wide)) && wide) {
    size_t n = 0;
    for (; wide[n] && n < sizeof text - 1; ++n) text[n] = char(wide[n]);
    text[n] = '\0';
    CoTaskMemFree(wide);
  }
  char* copy = nullptr;
  mx_stralloc(&copy, text);
  return copy;
}

HRESULT comTextToIid(IID* iid, const char* text) {
  const char* t = comStringOrEmpty(text);
  BSTR b = comOemToBstr(t, int32_t(std::strlen(t)));
  HRESULT hr = IIDFromString(b, iid);
  SysFreeString(b);
  return hr;
}

IUnknown* comQueryInterfaceByText(IUnknown* object, const char* text) {
  IID iid{};
  if (!object || FAILED(comTextToIid(&iid, text))) return nullptr;
  void* out = nullptr;
  if (FAILED(object->QueryInterface(iid, &out))) return nullptr;
  // The cast holds because every COM interface begins with the IUnknown methods.
  return static_cast<IUnknown*>(out);
}

// *out is null unless an instance was made, and is then the caller's reference. The class object
// and the factory are released on each path that obtained them.
HRESULT comCreateInstance(const CLSID& clsid, IUnknown** out) {
  *out = nullptr;
  IUnknown* classObject = nullptr;
  HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER, nullptr,
                                IUnknown::IID_, reinterpret_cast<void**>(&classObject));
  if (FAILED(hr)) return hr;
  IClassFactory* factory = nullptr;
  hr = classObject->QueryInterface(IClassFactory::IID_, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, IUnknown::IID_, reinterpret_cast<void**>(out));
    factory->Release();
  }
  classObject->Release();
  return hr;
}

// Overwrites part->object, so a former object must be released first, as create does. It connects
// no events and sends no created message; create does both.
bool comCreateAutomationObject(OBJECT_T* o) {
  COM_PART_T* part = comPartOf(o);
  if (!part) return false;
  if (!part->classText) {
    apiPostError(uint16_t(AUTO_ERR_CREATE), NO_CLASS_TEXT);
    return false;
  }
  BSTR text = comOemToBstr(part->classText, int32_t(std::strlen(part->classText)));
  CLSID clsid{};
  HRESULT hr = CLSIDFromString(text, &clsid);
  SysFreeString(text);
  if (FAILED(hr)) {
    postCreateError(hr);
    return false;
  }
  IUnknown* instance = nullptr;
  hr = comCreateInstance(clsid, &instance);
  if (FAILED(hr) || !instance) {
    // A call that succeeds without delivering an instance is reported as E_NOINTERFACE, so the
    // posted text does not show a success code.
    postCreateError(FAILED(hr) ? hr : E_NOINTERFACE);
    return false;
  }
  part->object = instance;
  OleRun(instance);
  // An object without IDispatch is kept all the same; its driver just gets nothing to call.
  if (IDispatch* d = dispatchOf(instance)) {
    armDriver(part, d);
    d->Release();
  }
  return true;
}

// The record size is answered before the object is looked at, since it can be asked without one.
// Messages not handled here go to COBJECT_HANDLER.
int32_t MXCOMAUTOMATIONOBJECT_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_RECORD_SIZE) return AUTO_RECORD_SIZE;
  if (!o) return COBJECT_HANDLER(o, m, a1, a2);
  COM_PART_T* part = comPartOf(o);
  switch (m) {
    case MSG_CREATE: {
      // The base class goes first when creating and last when destroying, so the COM part is set
      // up and torn down within the life of a complete object.
      int32_t answer = COBJECT_HANDLER(o, m, a1, a2);
      createPart(o, part);
      return answer;
    }
    case MSG_DESTROY: {
      destroyPart(o, part);
      int32_t answer = COBJECT_HANDLER(o, m, a1, a2);
      // Balances the comLoadBridge of createPart, after the last bridge call; the COM part is no
      // longer touched here.
      comUnloadBridge();
      return answer;
    }
    case MSG_END_DEFINITION: {
      int32_t answer = COBJECT_HANDLER(o, m, a1, a2);
      // Mode 1 creates the object once the definition is complete, so a class text set during the
      // definition is already in place.
      if ((part->state & COM_STATE_MODE) == 1) objSend(o, AUTO_MSG_CREATE, 0, 0);
      return answer;
    }
    case AUTO_MSG_CLASS_TEXT: return wordOf(comStringOrEmpty(part->classText));
    case AUTO_MSG_SET_CLASS_TEXT: comSetString(&part->classText, textAt(a1)); return 0;
    case AUTO_MSG_INTERFACE: return wordOf(interfaceVariant(part));
    case AUTO_MSG_ATTACH: attach(o, part, reinterpret_cast<const VARIANT*>(uintptr_t(uint32_t(a1)))); return 0;
    case AUTO_MSG_CREATE: create(o, part); return 0;
    case AUTO_MSG_RELEASE: release(o, part); return 0;
    case AUTO_MSG_ADDREF:
      // This reference is the sender's to give back; release drops just the one the part holds.
      if (part->object) part->object->AddRef();
      return 0;
    case AUTO_MSG_QUERY: {
      IUnknown* found = comQueryInterfaceByText(part->object, textAt(a1));
      VARIANT* r = comResultVariant();
      r->vt = VT_UNKNOWN;
      r->punkVal = found;
      return wordOf(r);
    }
    case AUTO_MSG_MAP_EVENT: callBridge(COM_EVENT_MAP, o, uint32_t(a1), uint32_t(a2)); return 0;
    case AUTO_MSG_MODE: return int32_t(part->state & COM_STATE_MODE);
    case AUTO_MSG_SET_MODE: part->state = (part->state & ~COM_STATE_MODE) | (uint32_t(a1) & COM_STATE_MODE); return 0;
    case AUTO_MSG_DRIVER: return part->driver ? part->driver->id : 0;
    case DISP_MSG_DRIVER_GONE: part->driver = nullptr; return 0;
    case AUTO_MSG_CREATED: return 0;
    case AUTO_MSG_EVENT_IID: {
      // The text lives with the result until the next answer replaces it.
      static char* text = nullptr;
      // One text serves all automation objects, so a caller copies it before asking another
      // object.
      mx_free(reinterpret_cast<void**>(&text));
      text = comIidToText(part->eventIid);
      return wordOf(comStringOrEmpty(text));
    }
    case AUTO_MSG_SET_EVENT_IID:
      // A text that does not parse selects the object's default source interface. The id takes
      // part when events are connected; storing it here does not reconnect an attached object.
      if (FAILED(comTextToIid(&part->eventIid, textAt(a1)))) part->eventIid = NULL_GUID;
      return 0;
  }
  return COBJECT_HANDLER(o, m, a1, a2);
}
