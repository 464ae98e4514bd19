// The runtime's side of a hosted control's site: what the callbacks Comlatch
// calls with the hosting object answer (combridge.h), the one UI-active
// control and the keyboard hook that gives it keys, ambient properties,
// coordinates between HIMETRIC, pixels and the object's units, stock
// properties through the driver child, and the container and in-place
// frame objects a UI object hands its controls' sites.
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/com/ole/oleif.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

enum : int32_t {
  SITE_MSG_MOVE = 502, SITE_MSG_UNITS = 600, SITE_MSG_TEXT_COLOUR = 615, SITE_MSG_BACK_COLOUR = 617,
  SITE_MSG_SIZE = 649, SITE_MSG_RESIZE = 650, SITE_MSG_WINDOW = 652, SITE_MSG_FOCUS = 654,
  SITE_MSG_DIALOG_UNITS = 630, SITE_MSG_ACTIVATE = 251, SITE_MSG_CONTAINER = 1378, SITE_MSG_FRAME = 1379,
  SITE_MSG_IN_PLACE = 1398,
};
enum : uint32_t { XFORM_POSITION = 1, XFORM_SIZE = 2, XFORM_HIMETRIC_TO_CONTAINER = 4, XFORM_CONTAINER_TO_HIMETRIC = 8 };
enum : int32_t { HIMETRIC_PER_INCH = 2540 };
// The container side of TransformCoords.
struct COM_POINTF_T {
  float x, y;
};

inline OBJECT_T* comObjectOfHandle(uint32_t handle) { return reinterpret_cast<OBJECT_T*>(uintptr_t(handle)); }

// {x, y, x + width, y + height} in pixels; unless the object keeps its own
// size, right and bottom from the COM object's extent.
void comGetObjectRect(OBJECT_T* object, RECT* rect);
// The control asks for a new position and size.
void comSiteSetRect(OBJECT_T* object, const RECT* rect);

// The UI-active control (null for none).
OBJECT_T* comActiveControl();
// Makes the object the UI-active control (flag non-zero; a previous one is
// deactivated) or stops it being one (0).
void comSetActiveControl(OBJECT_T* object, int32_t flag);
// Forgets the object when it is the UI-active control (a control leaving
// the in-place state or going away).
void comForgetActiveControl(OBJECT_T* object);
// The message pump's hook: 1 when the UI-active control took a key message.
int32_t comTranslateAccelerator(MSG* msg);
// UI and in-place deactivation of a control's COM object.
void comUIDeactivate(OBJECT_T* object);
void comInPlaceDeactivate(OBJECT_T* object);

// Ambient property `dispid` into *result; DISP_E_MEMBERNOTFOUND for
// properties not answered, E_POINTER without a result.
HRESULT comGetAmbientProperty(OBJECT_T* object, int32_t dispid, VARIANT* result);
struct FONT_TABLE_ENTRY_T;
// An OLE font object over the entry's font (the system font for none).
IFont* comCreateFontObject(FONT_TABLE_ENTRY_T* entry);
void comHimetricToPixels(SIZEL* size);
void comPixelsToHimetric(SIZEL* size);
// The site's TransformCoords.
HRESULT comSiteTransformCoords(OBJECT_T* object, POINTL* himetric, COM_POINTF_T* container, uint32_t flags);

// Stock properties through the IDispatch of the object's driver child.
bool comGetControlProperty(OBJECT_T* object, DISPID id, VARIANT* result);
bool comPutControlProperty(VARIANT* value, OBJECT_T* object, DISPID id);
int32_t comGetEnabled(OBJECT_T* object);
void comSetEnabled(OBJECT_T* object, int32_t flag);
uint32_t comGetForeColor(OBJECT_T* object);
void comSetForeColor(OBJECT_T* object, uint32_t colour);
uint32_t comGetBackColor(OBJECT_T* object);
void comSetBackColor(OBJECT_T* object, uint32_t colour);
int32_t comGetBorderStyle(OBJECT_T* object);
void comSetBorderStyle(OBJECT_T* object, int32_t style);

// The object's OLE container object (IOleContainer), made through Comlatch
// when missing; null while Comlatch is not loaded.
IUnknown* comCreateContainerObject(OBJECT_T* object);
// The object's in-place frame object (IOleInPlaceFrame), likewise.
IUnknown* comCreateFrameObject(OBJECT_T* object);
// Releases both (the object's destruction).
void comReleaseSiteObjects(OBJECT_T* object);
