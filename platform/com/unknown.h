// The shape of a COM interface as the runtime meets it in VARIANT values: a
// pointer to a table whose first three slots are QueryInterface, AddRef and
// Release (the IUnknown contract). Objects of our own COM layer and of tests
// are laid out this way; the runtime only queries, adds and releases
// references through it.
#pragma once
#include <cstdint>

struct COM_GUID_T {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
static_assert(sizeof(COM_GUID_T) == 16, "a GUID is 16 bytes");

struct COM_UNKNOWN_T;
struct COM_UNKNOWN_VTBL_T {
  int32_t (*QueryInterface)(COM_UNKNOWN_T* self, const COM_GUID_T* iid, void** out);
  uint32_t (*AddRef)(COM_UNKNOWN_T* self);
  uint32_t (*Release)(COM_UNKNOWN_T* self);
};
struct COM_UNKNOWN_T {
  const COM_UNKNOWN_VTBL_T* vtbl;
};

enum : int32_t { COM_S_OK = 0, COM_E_NOINTERFACE = int32_t(0x80004002u), COM_E_POINTER = int32_t(0x80004003u) };

// {00000000-0000-0000-C000-000000000046}
extern const COM_GUID_T COM_IID_IUNKNOWN;
bool comSameGuid(const COM_GUID_T* a, const COM_GUID_T* b);

// The object's IUnknown (a new reference), or null for a null pointer or a
// failed query.
COM_UNKNOWN_T* comQueryUnknown(COM_UNKNOWN_T* object);
void comAddRef(COM_UNKNOWN_T* object);     // null is ignored
void comRelease(COM_UNKNOWN_T* object);    // null is ignored
