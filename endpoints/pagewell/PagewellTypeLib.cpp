// The type library of the endpoint's classes, described in code: both dual
// interfaces with their members and both classes.
#include "endpoints/pagewell/PagewellTypeLib.h"

#include "endpoints/pagewell/IHalyardServerSession.h"
#include "endpoints/pagewell/PagewellIds.h"
#include "platform/com/typelibbuilder.h"

// Builds the whole description anew on each call; nothing is cached. The builder works in
// sequence: members, documentation and implemented interfaces name no target, so they belong to
// the interface or class added last, and moving a line can attach it to another type.
HRESULT pagewellTypeLibrary(ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TypeLibBuilder b(APPID_Pagewell, 12, 0, "PAGEWELLLib",
                   "Visual Morvex 12.0 Web Application Server ASP endpoint Type Library");
  b.AddDualInterface(IHalyardServerSession_12_0::IID_, "IHalyardServerSession_12_0");
  b.SetDocumentation("IHalyardServerSession Interface");
  // The type after the invoke kind is the value a script receives, not the HRESULT of the C++
  // method; VT_EMPTY stands for no value. The trailing out pointer of the C++ method is therefore
  // not listed as a parameter.
  b.AddMember(DISPID_SESSION_ON_START_PAGE, "OnStartPage", INVOKE_FUNC, VT_EMPTY, {{"piUnk", VT_UNKNOWN}});
  b.AddMember(DISPID_SESSION_ON_END_PAGE, "OnEndPage", INVOKE_FUNC, VT_EMPTY);
  b.AddMember(DISPID_SESSION_INITIALIZE, "Initialize", INVOKE_FUNC, VT_EMPTY, {{"application", VT_BSTR}});
  b.AddMember(DISPID_SESSION_GET_CONTEXT_INFO, "GetHalyardContextInfo", INVOKE_FUNC, VT_I4);

  b.AddDualInterface(IID_IWebBusinessProcess_12_0, "IWebBusinessProcess_12_0");
  b.SetDocumentation("IWebBusinessProcess Interface");
  b.AddMember(DISPID_WBP_ON_START_PAGE, "OnStartPage", INVOKE_FUNC, VT_EMPTY, {{"piUnk", VT_UNKNOWN}});
  b.AddMember(DISPID_WBP_ON_END_PAGE, "OnEndPage", INVOKE_FUNC, VT_EMPTY);
  // Reading and writing the property share one dispatch id, and the invoke kind alone tells the
  // two entries apart.
  b.AddMember(DISPID_WBP_NAME, "Name", INVOKE_PROPERTYGET, VT_BSTR);
  b.AddMember(DISPID_WBP_NAME, "Name", INVOKE_PROPERTYPUT, VT_EMPTY, {{"pVal", VT_BSTR}});
  b.AddMember(DISPID_WBP_DO_PROCESS, "DoProcess", INVOKE_FUNC, VT_VARIANT,
              {{"iuserDefined", VT_VARIANT}, {"lpszUserDefined", VT_VARIANT}});
  // The parameter types follow the C++ signature: VT_I2 is the int16_t find mode, and the
  // VT_VARIANT result is the method's last VARIANT pointer.
  b.AddMember(DISPID_WBP_REQUEST_FIND, "RequestFind", INVOKE_FUNC, VT_VARIANT,
              {{"lpszFile", VT_BSTR}, {"lpszIndexName", VT_BSTR}, {"iFindMode", VT_I2}});
  b.AddMember(DISPID_WBP_REQUEST_SAVE, "RequestSave", INVOKE_FUNC, VT_VARIANT, {{"lpszFile", VT_VARIANT}});
  b.AddMember(DISPID_WBP_REQUEST_CLEAR, "RequestClear", INVOKE_FUNC, VT_VARIANT,
              {{"lpszFile", VT_VARIANT}, {"bClearAll", VT_VARIANT}});
  b.AddMember(DISPID_WBP_REQUEST_DELETE, "RequestDelete", INVOKE_FUNC, VT_VARIANT, {{"lpszFile", VT_VARIANT}});
  b.AddMember(DISPID_WBP_DD_VALUE, "DDValue", INVOKE_FUNC, VT_BSTR,
              {{"lpszFileField", VT_BSTR}, {"iOption", VT_VARIANT}, {"sParam", VT_VARIANT}});
  // Describes the method name and then 15 separate parameters, while the C++ method takes those 15
  // as one array. The number must agree with WBP_CALL_PARAMETERS, and the same list is repeated
  // for Call below.
  b.AddMember(DISPID_WBP_MX_FUNC, "MXFunc", INVOKE_FUNC, VT_BSTR,
              {{"lpszMethod", VT_BSTR}, {"param1", VT_VARIANT}, {"param2", VT_VARIANT}, {"param3", VT_VARIANT},
               {"param4", VT_VARIANT}, {"param5", VT_VARIANT}, {"param6", VT_VARIANT}, {"param7", VT_VARIANT},
               {"param8", VT_VARIANT}, {"param9", VT_VARIANT}, {"param10", VT_VARIANT}, {"param11", VT_VARIANT},
               {"param12", VT_VARIANT}, {"param13", VT_VARIANT}, {"param14", VT_VARIANT}, {"param15", VT_VARIANT}});
  b.AddMember(DISPID_WBP_REQUEST_FIND_BY_REC_ID, "RequestFindByRecId", INVOKE_FUNC, VT_VARIANT,
              {{"lpszFile", VT_BSTR}, {"sRecId", VT_VARIANT}});
  b.AddMember(DISPID_WBP_REQUEST_DD_UPDATE, "RequestDDUpdate", INVOKE_FUNC, VT_VARIANT,
              {{"lpszFile", VT_BSTR}, {"bShowErrors", VT_VARIANT}, {"iExtra", VT_VARIANT}});
  b.AddMember(DISPID_WBP_CALL, "Call", INVOKE_FUNC, VT_BSTR,
              {{"lpszMethod", VT_BSTR}, {"param1", VT_VARIANT}, {"param2", VT_VARIANT}, {"param3", VT_VARIANT},
               {"param4", VT_VARIANT}, {"param5", VT_VARIANT}, {"param6", VT_VARIANT}, {"param7", VT_VARIANT},
               {"param8", VT_VARIANT}, {"param9", VT_VARIANT}, {"param10", VT_VARIANT}, {"param11", VT_VARIANT},
               {"param12", VT_VARIANT}, {"param13", VT_VARIANT}, {"param14", VT_VARIANT}, {"param15", VT_VARIANT}});
  // By reference, because the C++ method takes a pointer to the VARIANT, unlike the other members,
  // whose VARIANT arguments are passed by value.
  b.AddMember(DISPID_WBP_UTF8_TO_STRING, "UTF8ToString", INVOKE_FUNC, VT_BSTR, {{"data", VT_BYREF | VT_VARIANT}});
  b.AddMember(DISPID_WBP_STRING_TO_UTF8, "StringToUTF8", INVOKE_FUNC, VT_VARIANT, {{"data", VT_BSTR}});
  b.AddMember(DISPID_WBP_REQUEST_FIND_BY_ROW_ID, "RequestFindByRowId", INVOKE_FUNC, VT_VARIANT,
              {{"lpszFile", VT_BSTR}, {"sRowId", VT_BSTR}});

  // Each class refers by IID to an interface described above and marks it as its default, the one
  // a client gets when it names just the class.
  b.AddCoClass(CLSID_HalyardServerAspSession, "CHalyardServerAspSession");
  b.SetDocumentation("Visual Morvex Web Application Server ASP Session Class");
  b.AddImplType(IHalyardServerSession_12_0::IID_, IMPLTYPEFLAG_FDEFAULT);
  b.AddCoClass(CLSID_WebBusinessProcess, "CWebBusinessProcess");
  b.SetDocumentation("WebBusinessProcess Class");
  b.AddImplType(IID_IWebBusinessProcess_12_0, IMPLTYPEFLAG_FDEFAULT);
  return b.Build(out);
}

// Gets the description by building a complete library and looking the interface up by its IID, so
// `iid` must be one of the two added above for the lookup to succeed. `info` is set to null before
// the index is checked, so a bad index leaves no stale pointer with the caller.
HRESULT pagewellInterfaceInfo(REFIID iid, uint32_t index, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeLib* lib = nullptr;
  HRESULT hr = pagewellTypeLibrary(&lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(iid, info);
  // Gives back this function's own library reference whether or not the lookup succeeded; the
  // caller owns just the type information.
  lib->Release();
  return hr;
}
