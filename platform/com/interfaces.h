// COM interfaces as C++ abstract classes: methods in their documented slot
// order, no virtual destructor (an object's table starts with
// QueryInterface, AddRef, Release, the same table COM_UNKNOWN_T describes),
// the compiler's own calling convention since both sides are built here.
// Each interface names its IID and the interface it extends, which
// ComObject uses to answer QueryInterface.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/com/comerror.h"
#include "platform/com/unknown.h"

typedef COM_GUID_T GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef uint32_t ULONG;
typedef uint32_t LCID;
typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

// Inline, so that server libraries built on these headers alone need
// nothing of the layer to answer QueryInterface.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct VARIANT;
struct DISPPARAMS;
struct EXCEPINFO;
struct ITypeInfo;

struct IUnknown {
  using Base = void;
  static constexpr IID IID_ = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IDispatch : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID reserved, LCID lcid, uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, uint32_t* argError) = 0;
};

struct IClassFactory : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(int32_t lock) = 0;
};

// A record type's element operations, used by VT_RECORD values and arrays.
struct IRecordInfo : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x0000002F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT RecordInit(void* record) = 0;
  virtual HRESULT RecordClear(void* record) = 0;
  virtual HRESULT RecordCopy(void* from, void* to) = 0;
  virtual HRESULT GetGuid(GUID* guid) = 0;
  virtual HRESULT GetName(char16_t** name) = 0;
  virtual HRESULT GetSize(ULONG* size) = 0;
  virtual HRESULT GetTypeInfo(ITypeInfo** info) = 0;
  virtual HRESULT GetField(void* record, LPCOLESTR name, VARIANT* field) = 0;
  virtual HRESULT GetFieldNoCopy(void* record, LPCOLESTR name, VARIANT* field, void** data) = 0;
  virtual HRESULT PutField(ULONG flags, void* record, LPCOLESTR name, VARIANT* field) = 0;
  virtual HRESULT PutFieldNoCopy(ULONG flags, void* record, LPCOLESTR name, VARIANT* field) = 0;
  virtual HRESULT GetFieldNames(ULONG* count, char16_t** names) = 0;
  virtual int32_t IsMatchingType(IRecordInfo* other) = 0;
  virtual void* RecordCreate() = 0;
  virtual HRESULT RecordCreateCopy(void* from, void** to) = 0;
  virtual HRESULT RecordDestroy(void* record) = 0;
};

// Whether an object's interface reports failures through the error object.
struct ISupportErrorInfo : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

// True when `iid` names I or an interface I extends.
template <class I>
bool comIidMatches(REFIID iid) {
  if (iid == I::IID_) return true;
  if constexpr (!std::is_void_v<typename I::Base>) return comIidMatches<typename I::Base>(iid);
  return false;
}
