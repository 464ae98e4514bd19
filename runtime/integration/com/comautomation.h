// The automation object (class 107): a window-less proxy for one COM
// object, named by ProgID or CLSID text, created or attached, called through
// its driver child (class 111, comdisp.h), its events delivered to the
// object as messages. Also the COM part every COM-hosting object carries,
// COM instance creation from a class id and the small text and interface-id
// helpers the COM classes share.
#pragma once
#include <cstdint>

#include "objects.h"
#include "platform/com/dispatch.h"

enum : int32_t {
  AUTO_MSG_CLASS_TEXT = 1364, AUTO_MSG_SET_CLASS_TEXT = 1365, AUTO_MSG_INTERFACE = 1366, AUTO_MSG_ATTACH = 1367,
  AUTO_MSG_CREATE = 1368, AUTO_MSG_RELEASE = 1369, AUTO_MSG_ADDREF = 1370, AUTO_MSG_QUERY = 1371,
  AUTO_MSG_MAP_EVENT = 1377, AUTO_MSG_MODE = 1390, AUTO_MSG_SET_MODE = 1391, AUTO_MSG_DRIVER = 1395,
  AUTO_MSG_CREATED = 1397, AUTO_MSG_EVENT_IID = 1404, AUTO_MSG_SET_EVENT_IID = 1405,
  AUTO_CLASS = 107, AUTO_ERR_CREATE = 4398, AUTO_ERR_ATTACH = 4381,
  AUTO_DRIVER_DEFINITION = -9999,   // the driver child has no program definition
};

// COM state word bits.
enum : uint32_t {
  COM_STATE_MODE = 3u,          // creation mode: 0 by message, 1 at the end of construction, 2 with the window
  COM_STATE_DESIGN = 1u << 2,   // design-time control
  COM_STATE_IN_PLACE = 1u << 3,
  COM_STATE_KEEP_SIZE = 1u << 4,   // the control's own extent is not adopted
  COM_STATE_PAINTING = 1u << 5,    // the object's window is drawing the control
};

#pragma pack(push, 4)
// The COM part: after the object record of the automation object, after
// the window record (GUI_RECORD_WITH_UNITS) of the windowed COM hosts.
struct COM_PART_T {
  OBJECT_T* driver;      // the "oDispatchDriver" child, null once it told us it is gone
  char* classText;       // ProgID or CLSID text, owned, OEM
  IID eventIid;          // GUID_NULL: the object's default source interface
  IUnknown* object;      // one reference
  uint32_t state;        // COM_STATE_*
};
// The control classes' COM part.
struct COM_CONTROL_PART_T {
  COM_PART_T com;
  IUnknown* site;        // the control site Comlatch made for the object, one reference
  IUnknown* designStorage;
  uint32_t miscStatus;   // OLEMISC bits
  uint32_t cacheConnection;
  char* resourceFile;
  char* resourceElement;
  void* persisted;
  uint32_t persistedLength;
};
#pragma pack(pop)

enum : int32_t { AUTO_RECORD_SIZE = OBJ_RECORD_SIZE + int32_t(sizeof(COM_PART_T)) };

// The COM part of a COM-hosting object (null for a null object).
COM_PART_T* comPartOf(OBJECT_T* object);
// The control part, for the hosts that have one (windowed hosts).
COM_CONTROL_PART_T* comControlPartOf(OBJECT_T* object);

int32_t MXCOMAUTOMATIONOBJECT_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

// The runtime-wide result VARIANT: cleared (releasing what it held) and
// answered for every message that answers a VARIANT.
VARIANT* comResultVariant();

// Creates the COM object from the class text (errors 4398); true with one.
bool comCreateAutomationObject(OBJECT_T* object);
// CoGetClassObject (in-process server or handler, local server), then the
// class factory's CreateInstance for IUnknown.
HRESULT comCreateInstance(const CLSID& clsid, IUnknown** out);
const char* comStringOrEmpty(const char* text);
// Frees *slot and stores a copy of text (none for null).
void comSetString(char** slot, const char* text);
// The registry form of the id, a new heap text of at most 255 bytes.
char* comIidToText(const IID& iid);
// Parses the text into *iid; the HRESULT of the parse.
HRESULT comTextToIid(IID* iid, const char* text);
// The object's interface named by the IID text (a new reference); null
// for a null object, a text that is no IID or an interface it lacks.
IUnknown* comQueryInterfaceByText(IUnknown* object, const char* text);
