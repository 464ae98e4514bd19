/*
 * Calls the three IUnknown slots of a COM object through its table, checking object, table and
 * slot for null first, and compares GUIDs byte for byte.
 */
#include "platform/com/unknown.h"

#include <cstring>

const COM_GUID_T COM_IID_IUNKNOWN = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool comSameGuid(const COM_GUID_T* a, const COM_GUID_T* b) { return std::memcmp(a, b, sizeof *a) == 0; }

COM_UNKNOWN_T* comQueryUnknown(COM_UNKNOWN_T* object) {
  if (!object || !object->vtbl || !object->vtbl->QueryInterface) return nullptr;
  void* out = nullptr;
  // Only COM_S_OK counts; another success code gives null as well.
  if (object->vtbl->QueryInterface(object, &COM_IID_IUNKNOWN, &out) != COM_S_OK) return nullptr;
  return static_cast<COM_UNKNOWN_T*>(out);
}

void comAddRef(COM_UNKNOWN_T* object) {
  if (object && object->vtbl && object->vtbl->AddRef) object->vtbl->AddRef(object);
}

void comRelease(COM_UNKNOWN_T* object) {
  if (object && object->vtbl && object->vtbl->Release) object->vtbl->Release(object);
}
