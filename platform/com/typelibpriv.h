// The description a built type library holds, shared by the builder and the
// library's objects.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/com/typeinfo.h"

struct TL_FIELD_T {
  std::string name;
  VARTYPE vt;
  uint32_t offset;
  GUID record;     // VT_RECORD and VT_ARRAY | VT_RECORD: the record type
  uint32_t index;  // ... and its type's index in the library (set by Build)
};

struct TL_PARAM_T {
  std::string name;
  VARTYPE vt;
};

struct TL_MEMBER_T {
  DISPID id;
  std::string name;
  INVOKEKIND kind;
  VARTYPE result;  // VT_VOID for none
  std::vector<TL_PARAM_T> params;
};

struct TL_IMPL_T {
  GUID iid;
  int32_t flags;
  uint32_t index;  // the interface's type index (set by Build)
};

struct TL_TYPE_T {
  TYPEKIND kind;
  GUID guid;
  std::string name, doc;
  uint32_t size;  // records
  uint16_t flags;
  std::vector<TL_FIELD_T> fields;
  std::vector<TL_MEMBER_T> members;
  std::vector<TL_IMPL_T> impls;
};

struct TYPELIB_DATA_T {
  GUID libid;
  uint16_t major, minor;
  std::string name, doc;
  std::vector<TL_TYPE_T> types;
};

// The library object over a checked description, with one reference.
ITypeLib* platTypeLibCreate(std::unique_ptr<TYPELIB_DATA_T> data);

// ASCII letters without regard to case.
bool platTypeSameName(const std::string& name, LPCOLESTR wide);
// The name as a BSTR (each byte one character); null when out of memory.
BSTR platTypeBstr(const std::string& text);
