/*
 * Describes the component's records to the COM record registry and hands out their IRecordInfo
 * objects. Compile-time checks first pin the struct layouts, then one field table per record lists
 * names, variant types and offsets, and RECORDS_TABLE joins these tables with the GUIDs and sizes.
 * ComponentRecordInfo drives the rest: on a cache miss it makes sure the table is registered,
 * fetches the information by GUID and keeps it in a cache shared by all threads. The cache owns
 * one reference per entry, which ComponentRecordsInUse subtracts so that only references held
 * elsewhere are counted.
 */
#include "com/ComRecords.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace cds {

// Stops the build when a field moves, naming the record and field in the message. The macro brings
// its own semicolon, so its uses stand side by side without one.
#define CM_AT(rec, field, offset) static_assert(offsetof(rec, field) == offset, #rec "." #field);
// tDataType is two pointers, so a size of 8 holds only where pointers take 4 bytes; a 64-bit build
// stops here. tParameter is 4 + 8 + 2 bytes, rounded up to 16 by its 4-byte alignment.
static_assert(sizeof(tDataType) == 8 && sizeof(tParameter) == 16 && sizeof(tMetadataTag) == 12);
CM_AT(tDataType, arrayDims, 4) CM_AT(tParameter, parameterType, 4) CM_AT(tParameter, byrefParameter, 12)
CM_AT(tMetadataTag, appendValue, 4) CM_AT(tMetadataTag, value, 8)
static_assert(sizeof(tClassNode) == 8 && sizeof(tObjectNode) == 16 && sizeof(tFunctionNode) == 24);
CM_AT(tClassNode, superClass, 4) CM_AT(tObjectNode, objectSyntax, 8) CM_AT(tObjectNode, activationMsg, 12)
CM_AT(tFunctionNode, global, 4) CM_AT(tFunctionNode, overloaded, 6) CM_AT(tFunctionNode, forClass, 8)
CM_AT(tFunctionNode, returnType, 12) CM_AT(tFunctionNode, parameters, 20)
static_assert(sizeof(tProcedureNode) == 28 && sizeof(tSetNode) == 12 && sizeof(tUseNode) == 4);
// Three 2-byte booleans follow the name at 4, 6 and 8; two bytes of padding then bring forClass to
// 12.
CM_AT(tProcedureNode, procedureSet, 4) CM_AT(tProcedureNode, global, 6) CM_AT(tProcedureNode, overloaded, 8)
CM_AT(tProcedureNode, forClass, 12) CM_AT(tProcedureNode, returnType, 16) CM_AT(tProcedureNode, parameters, 24)
CM_AT(tSetNode, arguments1, 4) CM_AT(tSetNode, arguments2, 8)
static_assert(sizeof(tIncludeNode) == 4 && sizeof(tMetadataTagSetNode) == 8 && sizeof(tPropertyNode) == 20);
CM_AT(tMetadataTagSetNode, metadataTags, 4) CM_AT(tPropertyNode, type, 4) CM_AT(tPropertyNode, isPrivate, 12)
CM_AT(tPropertyNode, initialValue, 16)
static_assert(sizeof(tImportClassProtocolNode) == 4 && sizeof(tActiveXResourceNode) == 8);
CM_AT(tActiveXResourceNode, dataPtr, 4)
static_assert(sizeof(tEntryItemNode) == 4 && sizeof(tEntryItemListNode) == 4 && sizeof(tVariableDeclarationNode) == 20);
CM_AT(tVariableDeclarationNode, global, 4) CM_AT(tVariableDeclarationNode, dataType, 8)
CM_AT(tVariableDeclarationNode, variableNames, 16)
static_assert(sizeof(tStructDeclarationNode) == 4 && sizeof(tOpenNode) == 16 && sizeof(tDeclareDataFileNode) == 4);
CM_AT(tOpenNode, FileName, 4) CM_AT(tOpenNode, tableMode, 8) CM_AT(tOpenNode, bufferIndex, 12)
static_assert(sizeof(tReplaceNode) == 8 && sizeof(tDefineNode) == 8 && sizeof(tExternalFunctionNode) == 24);
CM_AT(tReplaceNode, value, 4) CM_AT(tDefineNode, value, 4) CM_AT(tExternalFunctionNode, dllFunctionName, 4)
CM_AT(tExternalFunctionNode, dllFileName, 8) CM_AT(tExternalFunctionNode, returnType, 12)
CM_AT(tExternalFunctionNode, parameters, 20)
static_assert(sizeof(tMenuItemNode) == 8 && sizeof(tMenuNode) == 12 && sizeof(tSymbolLocation) == 12);
CM_AT(tMenuItemNode, message, 4) CM_AT(tMenuNode, itemText, 4) CM_AT(tMenuNode, superClass, 8)
CM_AT(tSymbolLocation, line, 4) CM_AT(tSymbolLocation, description, 8)
static_assert(sizeof(tClassMetadata) == 76 && sizeof(tMethodMetadata) == 84 && sizeof(tClassFilePair) == 8);
// Neighbouring booleans share space: dataAware is at 44, dataBindable at 46 and ddoHost at 48, and
// two padding bytes put helpTopic at 52. Inserting a boolean can therefore shift all later fields
// or none, depending on the padding before the next pointer.
CM_AT(tClassMetadata, obsolete, 20) CM_AT(tClassMetadata, superClass, 24) CM_AT(tClassMetadata, ClassType, 32)
CM_AT(tClassMetadata, dataAware, 44) CM_AT(tClassMetadata, ddoHost, 48) CM_AT(tClassMetadata, helpTopic, 52)
CM_AT(tClassMetadata, columnBased, 60) CM_AT(tClassMetadata, clsid, 64) CM_AT(tClassMetadata, ddClass, 70)
CM_AT(tClassMetadata, ComponentType, 72)
CM_AT(tMethodMetadata, namePrefix, 24) CM_AT(tMethodMetadata, isGlobal, 32) CM_AT(tMethodMetadata, category, 36)
CM_AT(tMethodMetadata, noDoc, 40) CM_AT(tMethodMetadata, initialValue, 44) CM_AT(tMethodMetadata, enumList, 52)
CM_AT(tMethodMetadata, foldedProperty, 60) CM_AT(tMethodMetadata, itemParameter, 64)
CM_AT(tMethodMetadata, published, 68) CM_AT(tMethodMetadata, returnType, 72) CM_AT(tMethodMetadata, parameters, 80)
static_assert(sizeof(tConditionalParse) == 8 && sizeof(tMetadataError) == 12 && sizeof(tMetadataErrorFile) == 8);
// tConditionalParse uses 6 bytes but occupies 8; that tail padding counts in the step from one
// element to the next in an array of records.
CM_AT(tConditionalParse, condition, 4) CM_AT(tMetadataError, description, 8) CM_AT(tMetadataErrorFile, errors, 4)
#undef CM_AT

namespace {
// A SAFEARRAY field is described by its element type with the VT_ARRAY bit set; the struct itself
// holds just the array pointer.
constexpr VARTYPE TEXTS = VT_ARRAY | VT_BSTR;
constexpr VARTYPE RECORDS = VT_ARRAY | VT_RECORD;

// The stringised member name becomes the field name registered for hosts, so renaming a struct
// member also changes what they look a field up by. The null last value marks a field without an
// inner record.
#define F(rec, field, vt) {#field, vt, offsetof(rec, field), nullptr}
// For a field that is a record or an array of records: the last value points to the GUID of the
// inner record, which must have its own row in RECORDS_TABLE.
#define FR(rec, field, vt, inner) {#field, vt, offsetof(rec, field), &GUID_##inner}
// Defines the whole field table of a record whose one member is name. The name rec_F matters,
// because D builds the same name to find the table.
#define NAME_ONLY(rec) const RECORD_FIELD_T rec##_F[] = {F(rec, name, VT_BSTR)};

const RECORD_FIELD_T tDataType_F[] = {F(tDataType, name, VT_BSTR), F(tDataType, arrayDims, TEXTS)};
const RECORD_FIELD_T tParameter_F[] = {F(tParameter, name, VT_BSTR),
                                       FR(tParameter, parameterType, VT_RECORD, tDataType),
                                       F(tParameter, byrefParameter, VT_BOOL)};
// The enumeration tag is described as a 32-bit integer; the check that appendValue lies at 4 also
// holds the enumeration to that width.
const RECORD_FIELD_T tMetadataTag_F[] = {F(tMetadataTag, tag, VT_I4), F(tMetadataTag, appendValue, VT_BOOL),
                                         F(tMetadataTag, value, VT_BSTR)};
const RECORD_FIELD_T tClassNode_F[] = {F(tClassNode, name, VT_BSTR), F(tClassNode, superClass, VT_BSTR)};
const RECORD_FIELD_T tObjectNode_F[] = {F(tObjectNode, name, VT_BSTR), F(tObjectNode, superClass, VT_BSTR),
                                        F(tObjectNode, objectSyntax, VT_I4), F(tObjectNode, activationMsg, VT_BSTR)};
// returnType is embedded in the struct, so it is a plain VT_RECORD taking 8 bytes at offset 12,
// while parameters is a pointer to a separate array of tParameter at offset 20.
const RECORD_FIELD_T tFunctionNode_F[] = {
    F(tFunctionNode, name, VT_BSTR), F(tFunctionNode, global, VT_BOOL), F(tFunctionNode, overloaded, VT_BOOL),
    F(tFunctionNode, forClass, VT_BSTR), FR(tFunctionNode, returnType, VT_RECORD, tDataType),
    FR(tFunctionNode, parameters, RECORDS, tParameter)};
const RECORD_FIELD_T tProcedureNode_F[] = {
    F(tProcedureNode, name, VT_BSTR), F(tProcedureNode, procedureSet, VT_BOOL), F(tProcedureNode, global, VT_BOOL),
    F(tProcedureNode, overloaded, VT_BOOL), F(tProcedureNode, forClass, VT_BSTR),
    FR(tProcedureNode, returnType, VT_RECORD, tDataType), FR(tProcedureNode, parameters, RECORDS, tParameter)};
const RECORD_FIELD_T tSetNode_F[] = {F(tSetNode, name, VT_BSTR), F(tSetNode, arguments1, TEXTS),
                                     F(tSetNode, arguments2, TEXTS)};
NAME_ONLY(tUseNode)
NAME_ONLY(tIncludeNode)
const RECORD_FIELD_T tMetadataTagSetNode_F[] = {F(tMetadataTagSetNode, name, VT_BSTR),
                                                FR(tMetadataTagSetNode, metadataTags, RECORDS, tMetadataTag)};
const RECORD_FIELD_T tPropertyNode_F[] = {F(tPropertyNode, name, VT_BSTR),
                                          FR(tPropertyNode, type, VT_RECORD, tDataType),
                                          F(tPropertyNode, isPrivate, VT_BOOL), F(tPropertyNode, initialValue, VT_BSTR)};
NAME_ONLY(tImportClassProtocolNode)
const RECORD_FIELD_T tActiveXResourceNode_F[] = {F(tActiveXResourceNode, name, VT_BSTR),
                                                 F(tActiveXResourceNode, dataPtr, VT_UINT)};
NAME_ONLY(tEntryItemNode)
NAME_ONLY(tEntryItemListNode)
const RECORD_FIELD_T tVariableDeclarationNode_F[] = {
    F(tVariableDeclarationNode, name, VT_BSTR), F(tVariableDeclarationNode, global, VT_BOOL),
    FR(tVariableDeclarationNode, dataType, VT_RECORD, tDataType), F(tVariableDeclarationNode, variableNames, TEXTS)};
NAME_ONLY(tStructDeclarationNode)
const RECORD_FIELD_T tOpenNode_F[] = {F(tOpenNode, name, VT_BSTR), F(tOpenNode, FileName, VT_BSTR),
                                      F(tOpenNode, tableMode, VT_BSTR), F(tOpenNode, bufferIndex, VT_BSTR)};
NAME_ONLY(tDeclareDataFileNode)
const RECORD_FIELD_T tReplaceNode_F[] = {F(tReplaceNode, name, VT_BSTR), F(tReplaceNode, value, VT_BSTR)};
const RECORD_FIELD_T tDefineNode_F[] = {F(tDefineNode, name, VT_BSTR), F(tDefineNode, value, VT_BSTR)};
const RECORD_FIELD_T tExternalFunctionNode_F[] = {
    F(tExternalFunctionNode, name, VT_BSTR), F(tExternalFunctionNode, dllFunctionName, VT_BSTR),
    F(tExternalFunctionNode, dllFileName, VT_BSTR), FR(tExternalFunctionNode, returnType, VT_RECORD, tDataType),
    FR(tExternalFunctionNode, parameters, RECORDS, tParameter)};
const RECORD_FIELD_T tMenuItemNode_F[] = {F(tMenuItemNode, name, VT_BSTR), F(tMenuItemNode, message, VT_BSTR)};
const RECORD_FIELD_T tMenuNode_F[] = {F(tMenuNode, name, VT_BSTR), F(tMenuNode, itemText, VT_BSTR),
                                      F(tMenuNode, superClass, VT_BSTR)};
const RECORD_FIELD_T tSymbolLocation_F[] = {F(tSymbolLocation, file, VT_BSTR), F(tSymbolLocation, line, VT_I4),
                                            F(tSymbolLocation, description, VT_BSTR)};
// The layout checks look at the struct and not at this list: a member added to the struct but left
// out here still compiles once the size is updated, yet stays unknown to the registry. Change both
// together, and likewise for the other records.
const RECORD_FIELD_T tClassMetadata_F[] = {
    F(tClassMetadata, file, VT_BSTR), F(tClassMetadata, line, VT_I4), F(tClassMetadata, name, VT_BSTR),
    F(tClassMetadata, Visibility, VT_I4), F(tClassMetadata, description, VT_BSTR),
    F(tClassMetadata, obsolete, VT_BOOL), F(tClassMetadata, superClass, VT_BSTR),
    F(tClassMetadata, mixinClasses, TEXTS), F(tClassMetadata, ClassType, VT_I4),
    F(tClassMetadata, classLibrary, VT_BSTR), F(tClassMetadata, designerClass, VT_BSTR),
    F(tClassMetadata, dataAware, VT_BOOL), F(tClassMetadata, dataBindable, VT_BOOL),
    F(tClassMetadata, ddoHost, VT_BOOL), F(tClassMetadata, helpTopic, VT_BSTR),
    F(tClassMetadata, compositeClass, VT_BSTR), F(tClassMetadata, columnBased, VT_BOOL),
    F(tClassMetadata, clsid, VT_BSTR), F(tClassMetadata, noDoc, VT_BOOL), F(tClassMetadata, ddClass, VT_BOOL),
    F(tClassMetadata, ComponentType, VT_I4)};
const RECORD_FIELD_T tMethodMetadata_F[] = {
    F(tMethodMetadata, file, VT_BSTR), F(tMethodMetadata, line, VT_I4), F(tMethodMetadata, name, VT_BSTR),
    F(tMethodMetadata, Visibility, VT_I4), F(tMethodMetadata, description, VT_BSTR),
    F(tMethodMetadata, obsolete, VT_BOOL), F(tMethodMetadata, namePrefix, VT_I4),
    F(tMethodMetadata, MethodType, VT_I4), F(tMethodMetadata, isGlobal, VT_BOOL),
    F(tMethodMetadata, isOverloaded, VT_BOOL), F(tMethodMetadata, category, VT_BSTR),
    F(tMethodMetadata, noDoc, VT_BOOL), F(tMethodMetadata, initialValue, VT_BSTR),
    F(tMethodMetadata, columnBased, VT_BOOL), F(tMethodMetadata, enumList, VT_BSTR),
    F(tMethodMetadata, propertyType, VT_BSTR), F(tMethodMetadata, foldedProperty, VT_BOOL),
    F(tMethodMetadata, designTime, VT_BOOL), F(tMethodMetadata, itemParameter, VT_I4),
    F(tMethodMetadata, published, VT_BOOL), FR(tMethodMetadata, returnType, VT_RECORD, tDataType),
    FR(tMethodMetadata, parameters, RECORDS, tParameter)};
const RECORD_FIELD_T tClassFilePair_F[] = {F(tClassFilePair, className, VT_BSTR), F(tClassFilePair, FileName, VT_BSTR)};
const RECORD_FIELD_T tConditionalParse_F[] = {F(tConditionalParse, symbol, VT_BSTR),
                                              F(tConditionalParse, condition, VT_BOOL)};
const RECORD_FIELD_T tMetadataError_F[] = {F(tMetadataError, errorType, VT_I4), F(tMetadataError, line, VT_I4),
                                           F(tMetadataError, description, VT_BSTR)};
const RECORD_FIELD_T tMetadataErrorFile_F[] = {F(tMetadataErrorFile, file, VT_BSTR),
                                               FR(tMetadataErrorFile, errors, RECORDS, tMetadataError)};
#undef F
#undef FR
#undef NAME_ONLY

// Builds one registry row from a record's name alone: its GUID_ constant, its name as text, its
// size and its _F table with the element count. Library id and version must be those
// ComponentRecordInfo looks up.
#define D(rec) \
  {LIBID_Codemere, CODEMERE_MAJOR, CODEMERE_MINOR, GUID_##rec, #rec, sizeof(rec), rec##_F, \
   uint32_t(sizeof rec##_F / sizeof rec##_F[0])}
// Records that others hold come before them.
const RECORD_DESC_T RECORDS_TABLE[] = {
    D(tDataType), D(tParameter), D(tMetadataTag), D(tClassNode), D(tObjectNode), D(tFunctionNode),
    D(tProcedureNode), D(tSetNode), D(tUseNode), D(tIncludeNode), D(tMetadataTagSetNode), D(tPropertyNode),
    D(tImportClassProtocolNode), D(tActiveXResourceNode), D(tEntryItemNode), D(tEntryItemListNode),
    D(tVariableDeclarationNode), D(tStructDeclarationNode), D(tOpenNode), D(tDeclareDataFileNode),
    D(tReplaceNode), D(tDefineNode), D(tExternalFunctionNode), D(tMenuItemNode), D(tMenuNode),
    D(tSymbolLocation), D(tClassMetadata), D(tMethodMetadata), D(tClassFilePair), D(tConditionalParse),
    D(tMetadataError), D(tMetadataErrorFile),
};
#undef D

// One fetched record description; info carries a reference that belongs to the cache until the
// process ends.
struct CACHE_ENTRY_T {
  GUID guid;
  IRecordInfo* info;
};
// Apartments of several threads may ask at once.
struct RECORD_CACHE_T {
  std::mutex lock;
  std::vector<CACHE_ENTRY_T> entries;
  // Gives back the cache's own references at static destruction; callers' references are separate
  // and unaffected.
  ~RECORD_CACHE_T() {
    for (const CACHE_ENTRY_T& e : entries) e.info->Release();
  }
};
// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
RECORD_CACHE_T& cache() {
  static RECORD_CACHE_T c;
  return c;
}
}  // namespace

HRESULT RegisterComponentRecords() {
  // The static initialiser runs the loop once, and other threads wait for it. Its result is final:
  // after a failure no later call tries again.
  static const HRESULT result = [] {
    for (const RECORD_DESC_T& d : RECORDS_TABLE) {
      HRESULT hr = platRecordRegister(d);
      // Stops at the first failure; rows already registered stay registered and the rest are not
      // attempted.
      if (FAILED(hr)) return hr;
    }
    return HRESULT(S_OK);
  }();
  return result;
}

IRecordInfo* ComponentRecordInfo(REFGUID record, HRESULT* hr) {
  RECORD_CACHE_T& c = cache();
  // Held through registration and fetch, so two threads missing the same record cannot both add
  // it. The mutex is not recursive: nothing called below may come back into this function or
  // ComponentRecordsInUse.
  std::lock_guard<std::mutex> hold(c.lock);
  for (const CACHE_ENTRY_T& e : c.entries) {
    if (e.guid == record) {
      e.info->AddRef();
      if (hr) *hr = S_OK;
      return e.info;
    }
  }
  IRecordInfo* info = nullptr;
  HRESULT got = RegisterComponentRecords();
  // The 0 is the locale id. A failure here is not cached, unlike one from registration.
  if (SUCCEEDED(got)) got = GetRecordInfoFromGuids(LIBID_Codemere, CODEMERE_MAJOR, CODEMERE_MINOR, 0, record, &info);
  if (hr) *hr = got;
  if (FAILED(got) || !info) return nullptr;
  // The reference that came with the fetch passes to the cache; the AddRef below makes a second
  // one for the caller.
  c.entries.push_back({record, info});
  info->AddRef();
  return info;
}

std::uint32_t ComponentRecordsInUse() {
  RECORD_CACHE_T& c = cache();
  // Keeps the number of entries from changing between the platform's count and the subtraction.
  std::lock_guard<std::mutex> hold(c.lock);
  std::uint32_t held = platRecordInfoInUse(LIBID_Codemere);
  // With 5 references in the platform's count and 3 cached entries the answer is 2. The comparison
  // keeps the unsigned subtraction from wrapping round to a huge number.
  return held > c.entries.size() ? held - std::uint32_t(c.entries.size()) : 0;
}

}  // namespace cds

namespace hintwise {
// Leaves out the failure code, so a caller sees only null; a non-null result must be released by
// the caller.
IRecordInfo* SymbolLocationRecordInfo() { return cds::ComponentRecordInfo(cds::GUID_tSymbolLocation); }
}  // namespace hintwise
