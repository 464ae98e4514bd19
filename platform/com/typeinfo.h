// Type information: what a component tells of its records, interfaces and
// classes. Libraries are built in code by the component that owns them
// (typelibbuilder.h) and live in that component's process; no type-library
// file is read or written. A built library is immutable and safe to read
// from any thread.
//
// Reference counts: each type description holds its library while it is
// referenced, so a caller may release the library before its descriptions;
// the library and every description go with the last release of any of
// them. Records handed out (TYPEATTR, FUNCDESC, VARDESC, TLIBATTR) are the
// caller's until given back with the matching Release call; each is given
// back once.
//
// Names match without regard to case (ASCII letters), as type libraries do.
// Locale arguments are accepted and not used. Errors: E_INVALIDARG for a
// null out pointer (nothing is written), TYPE_E_ELEMENTNOTFOUND for an
// index, GUID, reference or member the library does not have.
#pragma once
#include "platform/com/variant.h"

typedef DISPID MEMBERID;
typedef uint32_t HREFTYPE;

enum : MEMBERID { MEMBERID_NIL = -1 };

enum TYPEKIND : int32_t {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

enum INVOKEKIND : int32_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

enum FUNCKIND : int32_t { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };
enum VARKIND : int32_t { VAR_PERINSTANCE = 0, VAR_STATIC = 1, VAR_CONST = 2, VAR_DISPATCH = 3 };
enum CALLCONV : int32_t { CC_CDECL = 1, CC_STDCALL = 4 };
enum SYSKIND : int32_t { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

// Flags of a coclass's implemented interfaces.
enum : int32_t {
  IMPLTYPEFLAG_FDEFAULT = 0x1,
  IMPLTYPEFLAG_FSOURCE = 0x2,
  IMPLTYPEFLAG_FRESTRICTED = 0x4,
  IMPLTYPEFLAG_FDEFAULTVTABLE = 0x8,
};

// TYPEATTR::wTypeFlags.
enum : uint16_t {
  TYPEFLAG_FAPPOBJECT = 0x1,
  TYPEFLAG_FCANCREATE = 0x2,
  TYPEFLAG_FDUAL = 0x40,
  TYPEFLAG_FOLEAUTOMATION = 0x100,
  TYPEFLAG_FDISPATCHABLE = 0x1000,
};

// Type descriptions of a field, a parameter or a result: the VARTYPE, and
// for these two kinds what they refer to.
enum : VARTYPE { VT_SAFEARRAY = 27, VT_USERDEFINED = 29 };

struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_SAFEARRAY: the element type
    HREFTYPE hreftype;  // VT_USERDEFINED: the record (GetRefTypeInfo)
  };
  VARTYPE vt;
};

struct PARAMDESC {
  void* pparamdescex;  // default values: none here
  uint16_t wParamFlags;
};

enum : uint16_t { PARAMFLAG_NONE = 0, PARAMFLAG_FIN = 0x1, PARAMFLAG_FOUT = 0x2, PARAMFLAG_FRETVAL = 0x8 };

struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};

struct IDLDESC {
  uint32_t dwReserved;
  uint16_t wIDLFlags;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  uint32_t dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;  // a record's size
  TYPEKIND typekind;
  uint16_t cFuncs;       // members of an interface
  uint16_t cVars;        // fields of a record
  uint16_t cImplTypes;   // interfaces of a coclass
  uint16_t cbSizeVft;
  uint16_t cbAlignment;
  uint16_t wTypeFlags;
  uint16_t wMajorVerNum;
  uint16_t wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};

struct FUNCDESC {
  MEMBERID memid;  // the DISPID
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;  // cParams entries
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  int16_t cParams;
  int16_t cParamsOpt;
  int16_t oVft;
  int16_t cScodes;
  ELEMDESC elemdescFunc;  // the result (VT_VOID for none)
  uint16_t wFuncFlags;
};

struct VARDESC {
  MEMBERID memid;
  LPOLESTR lpstrSchema;
  union {
    ULONG oInst;  // a record field's offset
    VARIANT* lpvarValue;
  };
  ELEMDESC elemdescVar;
  uint16_t wVarFlags;
  VARKIND varkind;
};

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  uint16_t wMajorVerNum;
  uint16_t wMinorVerNum;
  uint16_t wLibFlags;
};

struct ITypeLib;
struct ITypeComp;

// Members this layer has no use for (ITypeComp binding, Invoke through the
// description, entry points, addresses, instances, marshalling opcodes)
// answer E_NOTIMPL.
struct ITypeInfo : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
  virtual HRESULT GetFuncDesc(uint32_t index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(uint32_t index, VARDESC** desc) = 0;
  // The member's name, then its parameters' names, at most `max` of them.
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, uint32_t max, uint32_t* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(uint32_t index, int32_t* flags) = 0;
  // names[0] a member, the others its parameters (their positions);
  // DISP_E_UNKNOWNNAME, with DISPID_UNKNOWN in place, when one is not known.
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, uint32_t count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID id, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, uint32_t* argError) = 0;
  // MEMBERID_NIL: the type's own name and help text. Each out pointer may be null.
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) = 0;
  virtual HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, uint16_t* ordinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) = 0;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT GetMops(MEMBERID id, BSTR* mops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;
};

// The first member of ITypeInfo2; its later members are not offered.
struct ITypeInfo2 : ITypeInfo {
  using Base = ITypeInfo;
  static constexpr IID IID_ = {0x00020412, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetTypeKind(TYPEKIND* kind) = 0;
};

struct ITypeLib : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual uint32_t GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(uint32_t index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** comp) = 0;
  // index -1: the library's own name and help text.
  virtual HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) = 0;
  // Whether a type or a member bears the name; when it does, the name is
  // rewritten in the library's spelling (a type's before a member's). The
  // hash is not used.
  virtual HRESULT IsName(LPOLESTR name, ULONG hash, int32_t* found) = 0;
  // Up to *found (in) types or members bearing the name: each type's
  // description and MEMBERID_NIL, or the description holding the member and
  // the member's id; types come first, then members, each in the library's
  // order. *found (out) is how many were given (0: none).
  virtual HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids, uint16_t* found) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
};

enum : HRESULT {
  TYPE_E_REGISTRYACCESS = HRESULT(0x8002801Cu),
  TYPE_E_CANTLOADLIBRARY = HRESULT(0x80029C4Au),
};

// Keeps `lib` in this process under its LIBID and version (a library kept
// before under them is let go) and writes the key
// HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor> (hexadecimal, as
// Windows writes it; the default text is the
// library's help text, else its name) with FLAGS, HELPDIR and, when a path
// is given, 0\win32 (the component's library name). E_INVALIDARG for a null
// library; TYPE_E_REGISTRYACCESS when the registry store cannot be written
// (nothing is kept then).
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR path, LPCOLESTR helpDir);
// Keeps `lib` in this process as RegisterTypeLib does, writing nothing: a
// component loaded into a host makes its library reachable there through
// LoadRegTypeLib. E_INVALIDARG for a null library.
HRESULT platTypeLibKeep(ITypeLib* lib);
// Lets the kept library go and removes its version's registry keys (and the
// LIBID's key once it holds no other version). TYPE_E_LIBNOTREGISTERED when
// neither is there.
HRESULT UnRegisterTypeLib(REFGUID libid, uint16_t major, uint16_t minor, LCID lcid, SYSKIND syskind);
// The library kept in this process under libid, major and at least minor
// (the highest minor kept); TYPE_E_LIBNOTREGISTERED when there is none.
HRESULT LoadRegTypeLib(REFGUID libid, uint16_t major, uint16_t minor, LCID lcid, ITypeLib** lib);
// Type-library files are not read: TYPE_E_CANTLOADLIBRARY (E_INVALIDARG
// for a null out pointer).
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib);

// The record information (recinfo.h) of a record's description, registered
// from the description on first use (with the records it holds).
// E_INVALIDARG for a null argument or a description of another kind.
HRESULT GetRecordInfoFromTypeInfo(ITypeInfo* info, IRecordInfo** out);

// Names to DISPIDs through a description (ITypeInfo::GetIDsOfNames).
HRESULT DispGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, uint32_t count, DISPID* ids);
