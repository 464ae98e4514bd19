// The library's entry, its registries of sinks by runtime handle and the
// bridge functions the runtime calls (comlatch.h).
#include "runtime-ext/comlatch/comlatch.h"

#include <map>
#include <new>

#include "runtime-ext/comlatch/CControlSite.h"
#include "runtime-ext/comlatch/CEventSink.h"
#include "runtime-ext/comlatch/CInPlaceFrame.h"
#include "runtime-ext/comlatch/COleContainer.h"
#include "runtime-ext/comlatch/CPropertyNotifySink.h"
#include "runtime-ext/comlatch/CViewAdviseSink.h"
#include "runtime-ext/comlatch/latchstate.h"

// All null until comlatchInit copies the runtime's table; the sinks and the frame therefore test a
// pointer before calling it.
COM_SITE_CALLBACKS_T latchCallbacks{};

namespace {
enum : int32_t { NO_SINK = -1 };

// One sink per handle; each entry holds one reference.
template <class SINK>
struct REGISTRY_T {
  // There is no lock, so the functions that reach a registry must run on the runtime's thread.
  std::map<uint32_t, SINK*> sinks;

  SINK* find(uint32_t handle) const {
    auto at = sinks.find(handle);
    return at == sinks.end() ? nullptr : at->second;
  }
  int32_t create(uint32_t handle) {
    // When the allocation fails, an earlier sink of the handle stays registered and the answer is
    // still 0.
    SINK* sink = new (std::nothrow) SINK(handle);
    if (!sink) return 0;
    // For a new handle operator[] inserts a null entry, hence the test before the Release.
    SINK*& entry = sinks[handle];
    // A second sink for the handle replaces the first, which the registry
    // no longer reaches: its reference is given back.
    if (entry) entry->Release();
    entry = sink;
    return 0;
  }
  int32_t destroy(uint32_t handle) {
    auto at = sinks.find(handle);
    if (at == sinks.end()) return NO_SINK;
    SINK* sink = at->second;
    // The entry goes before the reference does, so the registry does not hold a pointer to a sink
    // that Release may have deleted. The sink itself can outlive this call while a connection
    // point or the global interface table still holds a reference.
    sinks.erase(at);
    sink->Release();
    return 0;
  }
};

REGISTRY_T<CEventSink> events;
REGISTRY_T<CPropertyNotifySink> properties;
REGISTRY_T<CViewAdviseSink> views;

// Pointers cross the bridge as 32-bit numbers and are widened here, so an object's address must
// fit in 32 bits.
IUnknown* objectOf(uint32_t a) { return reinterpret_cast<IUnknown*>(uintptr_t(a)); }

// The unnamed parameters are there because every slot has the one COM_BRIDGE_FN signature.
int32_t eventCreate(uint32_t h, uint32_t, uint32_t) { return events.create(h); }
int32_t eventDestroy(uint32_t h, uint32_t, uint32_t) { return events.destroy(h); }
int32_t eventAdvise(uint32_t h, uint32_t object, uint32_t source) {
  CEventSink* s = events.find(h);
  if (!s) return NO_SINK;
  // A source of 0 becomes a null IID pointer, which Advise takes as no source named.
  s->Advise(objectOf(object), reinterpret_cast<const IID*>(uintptr_t(source)));
  return 0;
}
int32_t eventUnadvise(uint32_t h, uint32_t object, uint32_t) {
  CEventSink* s = events.find(h);
  if (!s) return NO_SINK;
  s->Unadvise(objectOf(object));
  return 0;
}
int32_t eventMap(uint32_t h, uint32_t id, uint32_t message) {
  CEventSink* s = events.find(h);
  if (!s) return NO_SINK;
  // The DISPID crosses as unsigned and is cast back, so negative DISPIDs keep their value:
  // 0xFFFFFFFF becomes -1.
  s->MapDispId(DISPID(id), int32_t(message));
  return 0;
}

int32_t propCreate(uint32_t h, uint32_t, uint32_t) { return properties.create(h); }
int32_t propDestroy(uint32_t h, uint32_t, uint32_t) { return properties.destroy(h); }
int32_t propAdvise(uint32_t h, uint32_t object, uint32_t) {
  CPropertyNotifySink* s = properties.find(h);
  if (!s) return NO_SINK;
  s->Advise(objectOf(object));
  return 0;
}
int32_t propUnadvise(uint32_t h, uint32_t object, uint32_t) {
  CPropertyNotifySink* s = properties.find(h);
  if (!s) return NO_SINK;
  s->Unadvise(objectOf(object));
  return 0;
}
int32_t propMap(uint32_t h, uint32_t id, uint32_t message) {
  CPropertyNotifySink* s = properties.find(h);
  if (!s) return NO_SINK;
  s->MapDispId(DISPID(id), int32_t(message));
  return 0;
}

int32_t viewCreate(uint32_t h, uint32_t, uint32_t) { return views.create(h); }
int32_t viewDestroy(uint32_t h, uint32_t, uint32_t) { return views.destroy(h); }
int32_t viewAdvise(uint32_t h, uint32_t object, uint32_t) {
  CViewAdviseSink* s = views.find(h);
  if (!s) return NO_SINK;
  s->Advise(objectOf(object));
  return 0;
}
int32_t viewUnadvise(uint32_t h, uint32_t object, uint32_t) {
  CViewAdviseSink* s = views.find(h);
  if (!s) return NO_SINK;
  s->Unadvise(objectOf(object));
  return 0;
}

// The new object's interface at the address (null when it cannot be made).
template <class T, class I>
int32_t createAt(uint32_t h, uint32_t at) {
  I** out = reinterpret_cast<I**>(uintptr_t(at));
  T* object = new (std::nothrow) T(h);
  // The object's first reference passes to the caller. No registry knows these objects, so the
  // caller ends them with Release and not through a destroy slot. Without an address to write to,
  // the object is released at once instead of leaking.
  if (out) *out = object ? static_cast<I*>(object) : nullptr;
  else if (object) object->Release();
  return 0;
}
int32_t siteCreate(uint32_t h, uint32_t at, uint32_t) { return createAt<CControlSite, IDispatch>(h, at); }
int32_t containerCreate(uint32_t h, uint32_t at, uint32_t) { return createAt<COleContainer, IOleContainer>(h, at); }
int32_t frameCreate(uint32_t h, uint32_t at, uint32_t) { return createAt<CInPlaceFrame, IOleInPlaceFrame>(h, at); }

// The order must match COM_BRIDGE_SLOT, since the runtime calls by index: eventMap is slot 4,
// viewCreate slot 10 and siteCreate slot 14. All functions share one type, so the compiler would
// not notice two that are swapped.
const COM_BRIDGE_T bridge = {{
    eventCreate, eventDestroy, eventAdvise, eventUnadvise, eventMap,
    propCreate, propDestroy, propAdvise, propUnadvise, propMap,
    viewCreate, viewDestroy, viewAdvise, viewUnadvise,
    siteCreate, containerCreate, frameCreate,
}};
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t comlatchInit(COM_BRIDGE_T* table,
                                                                        const COM_SITE_CALLBACKS_T* callbacks) {
  // Either pointer may be null and its half is then skipped. The registries are left alone, so
  // sinks made before a second call go on with the new callbacks.
  if (table) *table = bridge;
  if (callbacks) latchCallbacks = *callbacks;
  return 0;
}
