// Comlatch: the COM objects the runtime hosts COM objects with. Event sinks
// (IDispatch for an object's events, IPropertyNotifySink, IAdviseSink) and an
// ActiveX control's site, container and in-place frame. The library knows
// the runtime only by a 32-bit handle per runtime object and the 17 runtime
// callbacks; the runtime reaches the library only through its 17 functions.
//
// The single export comlatchInit fills the runtime's function table and
// copies the callbacks (a second call copies both again). All objects live
// on the runtime's thread; an event fired on another thread is run on the
// runtime's thread through the global interface table.
#pragma once
#include <cstdint>

extern "C" {

// ---- The library's functions (COM_BRIDGE_T, in slot order) ---------------------------
// Every function takes the handle first; the answer is 0, or -1 when the
// handle has no sink of that kind.
typedef int32_t (*COM_BRIDGE_FN)(uint32_t handle, uint32_t a, uint32_t b);
enum COM_BRIDGE_SLOT : int32_t {
  COM_EVENT_CREATE = 0,       // handle
  COM_EVENT_DESTROY = 1,      // handle
  COM_EVENT_ADVISE = 2,       // handle, IUnknown*, const IID* (null or GUID_NULL: the default source)
  COM_EVENT_UNADVISE = 3,     // handle, IUnknown*
  COM_EVENT_MAP = 4,          // handle, DISPID, message number
  COM_PROP_CREATE = 5,
  COM_PROP_DESTROY = 6,
  COM_PROP_ADVISE = 7,        // handle, IUnknown*
  COM_PROP_UNADVISE = 8,      // handle, IUnknown*
  COM_PROP_MAP = 9,           // handle, DISPID, message number
  COM_VIEW_CREATE = 10,
  COM_VIEW_DESTROY = 11,
  COM_VIEW_ADVISE = 12,       // handle, IUnknown*
  COM_VIEW_UNADVISE = 13,     // handle, IUnknown*
  COM_SITE_CREATE = 14,       // handle, IUnknown** (the site's IDispatch; one reference for the caller)
  COM_CONTAINER_CREATE = 15,  // handle, IOleContainer**
  COM_FRAME_CREATE = 16,      // handle, IOleInPlaceFrame**
  COM_BRIDGE_SLOTS = 17,
};
struct COM_BRIDGE_T {
  COM_BRIDGE_FN slot[COM_BRIDGE_SLOTS];
};

// ---- The runtime's callbacks (COM_SITE_CALLBACKS_T, in slot order) -------------------
// Plain 32-bit arguments, the handle first; pointers are passed as they are.
struct COM_SITE_CALLBACKS_T {
  // message, IID*, LCID, flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT* argument error
  void (*invoke)(uint32_t handle, int32_t message, const void* iid, uint32_t lcid, uint16_t flags, void* params,
                 void* result, void* excep, uint32_t* argError);
  void (*getRect)(uint32_t handle, void* rect);
  void (*getSize)(uint32_t handle, void* rect);
  void (*setRect)(uint32_t handle, const void* rect);
  uint32_t (*getWindow)(uint32_t handle);       // the object's own window, 0 for none
  uint32_t (*getWindowRef)(uint32_t handle);    // the container's window, 0 for none
  int32_t (*getContainer)(uint32_t handle, void** container);
  int32_t (*getFrame)(uint32_t handle, void** frame);
  void (*setInPlaceActive)(uint32_t handle, int32_t active);
  void (*setUIActive)(uint32_t handle, int32_t active);
  void (*setFocus)(uint32_t handle, int32_t got);
  int32_t (*getAmbient)(uint32_t handle, int32_t dispid, void* result);
  void (*invalidate)(uint32_t handle, uint32_t aspect, int32_t index);
  void (*onChanged)(uint32_t handle, int32_t message, int32_t dispid);
  int32_t (*requestEdit)(uint32_t handle, int32_t zero, int32_t dispid);
  int32_t (*transformCoords)(uint32_t handle, void* himetric, void* container, uint32_t flags);
  void (*enableModeless)(uint32_t handle, int32_t enable);
};
enum : int32_t { COM_SITE_CALLBACK_SLOTS = 17 };

// Fills `bridge` with the library's functions and keeps a copy of
// `callbacks`; answers 0.
int32_t comlatchInit(COM_BRIDGE_T* bridge, const COM_SITE_CALLBACKS_T* callbacks);
typedef int32_t (*COMLATCH_INIT_FN)(COM_BRIDGE_T* bridge, const COM_SITE_CALLBACKS_T* callbacks);
}

static_assert(sizeof(COM_BRIDGE_T) == 17 * sizeof(void*), "the bridge table holds 17 functions");
static_assert(sizeof(COM_SITE_CALLBACKS_T) == 17 * sizeof(void*), "the callback table holds 17 functions");
