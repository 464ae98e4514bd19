// A type library described in code by the component that owns it: its
// LIBID, version and name, then its types in order, each followed by its
// parts:
//
//   TypeLibBuilder b(LIBID_Shapes, 1, 0, "ShapesLib", "Shapes 1.0 Type Library");
//   b.AddRecord(GUID_Point, "Point", 12);
//   b.AddField("x", VT_I4, 0);
//   b.AddDualInterface(IID_IShape, "IShape");
//   b.AddMember(1, "Move", INVOKE_FUNC, VT_EMPTY, {{"dx", VT_I4}, {"dy", VT_I4}});
//   b.AddCoClass(CLSID_Shape, "Shape");
//   b.AddImplType(IID_IShape, IMPLTYPEFLAG_FDEFAULT);
//   ITypeLib* lib = nullptr;
//   HRESULT hr = b.Build(&lib);   // on failure b.Error() says what is wrong
//
// Build checks the whole description: names of 1 to 255 printable ASCII
// characters (the library's lookups match them); GUIDs
// not null and used once; type names used once; a record's fields laid out
// as the record registry (recinfo.h) accepts them, nested records being
// records of this library described before; members with an invoke kind,
// a DISPID not shared with a member of another name, parameter and result
// types a dispatch call can carry; a coclass's interfaces described in
// this library, with flags of IMPLTYPEFLAG_*. The first fault found is
// reported. The builder may be used for one Build only.
#pragma once
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/com/typeinfo.h"

struct TYPELIB_PARAM_T {
  const char* name;
  VARTYPE vt;  // may have VT_BYREF or VT_ARRAY
};

struct TYPELIB_DATA_T;

class TypeLibBuilder {
 public:
  TypeLibBuilder(REFGUID libid, uint16_t major, uint16_t minor, const char* name, const char* doc = nullptr);
  ~TypeLibBuilder();
  TypeLibBuilder(const TypeLibBuilder&) = delete;
  TypeLibBuilder& operator=(const TypeLibBuilder&) = delete;

  // A record of `size` bytes; its fields follow.
  void AddRecord(REFGUID guid, const char* name, uint32_t size);
  // A field of the record described last: `record` names the record type of
  // VT_RECORD and VT_ARRAY | VT_RECORD fields.
  void AddField(const char* name, VARTYPE vt, uint32_t offset, const GUID* record = nullptr);
  // A dispatch interface (events, or calls through IDispatch only) and a
  // dual interface; their members follow.
  void AddDispInterface(REFGUID iid, const char* name);
  void AddDualInterface(REFGUID iid, const char* name);
  // A member of the interface described last. result VT_EMPTY or VT_VOID:
  // none.
  void AddMember(DISPID id, const char* name, INVOKEKIND kind, VARTYPE result,
                 std::initializer_list<TYPELIB_PARAM_T> params = {});
  // A class; the interfaces it implements follow.
  void AddCoClass(REFGUID clsid, const char* name);
  void AddImplType(REFGUID iid, int32_t flags);
  // Help text of the type described last.
  void SetDocumentation(const char* doc);

  // The immutable library, with one reference for the caller.
  // E_INVALIDARG when the description is faulty (Error() says where),
  // E_UNEXPECTED after an earlier Build.
  HRESULT Build(ITypeLib** out);
  const std::string& Error() const { return error_; }

 private:
  void fail(const std::string& text);
  std::unique_ptr<TYPELIB_DATA_T> data_;
  std::string error_;
};
