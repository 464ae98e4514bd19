// The component's COM records: the node records, with the data type,
// parameter and tag records they hold, the definition location of the
// completion service and the records of the metadata object. Their layouts are those hosts see (32-bit, natural
// alignment); each record is known by its GUID, and the component registers
// their descriptions, under its library id and version 12.0, in the
// platform's record registry (there is no type library file).
#pragma once
#include <cstdint>

#include "cds/MetaTag.h"
#include "cds/Nodes.h"
#include "platform/com/recinfo.h"

typedef std::uint32_t OLE_HANDLE;

namespace cds {

// {D0FFDF3D-4A93-46C1-AB14-2B0B5765364B}, version 12.0.
constexpr GUID LIBID_Codemere = {0xD0FFDF3D, 0x4A93, 0x46C1, {0xAB, 0x14, 0x2B, 0x0B, 0x57, 0x65, 0x36, 0x4B}};
constexpr std::uint16_t CODEMERE_MAJOR = 12, CODEMERE_MINOR = 0;

struct tDataType {
  BSTR name;
  SAFEARRAY* arrayDims;  // of BSTR
};
struct tParameter {
  BSTR name;
  tDataType parameterType;
  VARIANT_BOOL byrefParameter;
};
struct tMetadataTag {
  MetaTagID tag;
  VARIANT_BOOL appendValue;
  BSTR value;
};
struct tClassNode {
  BSTR name, superClass;
};
struct tObjectNode {
  BSTR name, superClass;
  cdsObjectNodeSyntax objectSyntax;
  BSTR activationMsg;
};
struct tFunctionNode {
  BSTR name;
  VARIANT_BOOL global, overloaded;
  BSTR forClass;
  tDataType returnType;
  SAFEARRAY* parameters;  // of tParameter
};
struct tProcedureNode {
  BSTR name;
  VARIANT_BOOL procedureSet, global, overloaded;
  BSTR forClass;
  tDataType returnType;
  SAFEARRAY* parameters;  // of tParameter
};
struct tSetNode {
  BSTR name;
  SAFEARRAY* arguments1;  // of BSTR
  SAFEARRAY* arguments2;  // of BSTR
};
struct tUseNode { BSTR name; };
struct tIncludeNode { BSTR name; };
struct tMetadataTagSetNode {
  BSTR name;
  SAFEARRAY* metadataTags;  // of tMetadataTag
};
struct tPropertyNode {
  BSTR name;
  tDataType type;
  VARIANT_BOOL isPrivate;
  BSTR initialValue;
};
struct tImportClassProtocolNode { BSTR name; };
struct tActiveXResourceNode {
  BSTR name;
  OLE_HANDLE dataPtr;  // the id of the node's block in the block table (DataBlocks.h), 0 for none
};
struct tEntryItemNode { BSTR name; };
struct tEntryItemListNode { BSTR name; };
struct tVariableDeclarationNode {
  BSTR name;
  VARIANT_BOOL global;
  tDataType dataType;
  SAFEARRAY* variableNames;  // of BSTR
};
struct tStructDeclarationNode { BSTR name; };
struct tOpenNode {
  BSTR name, FileName, tableMode, bufferIndex;
};
struct tDeclareDataFileNode { BSTR name; };
struct tReplaceNode { BSTR name, value; };
struct tDefineNode { BSTR name, value; };
struct tExternalFunctionNode {
  BSTR name, dllFunctionName, dllFileName;
  tDataType returnType;
  SAFEARRAY* parameters;  // of tParameter
};
struct tMenuItemNode { BSTR name, message; };
struct tMenuNode { BSTR name, itemText, superClass; };
struct tSymbolLocation {
  BSTR file;
  std::int32_t line;
  BSTR description;
};

// The records of the metadata object. Enumerations are 32-bit integers
// (cmd/MetadataEnums.h); booleans are written 1 or 0.
struct tClassMetadata {
  BSTR file;
  std::int32_t line;
  BSTR name;
  std::int32_t Visibility;
  BSTR description;
  VARIANT_BOOL obsolete;
  BSTR superClass;
  SAFEARRAY* mixinClasses;  // of BSTR
  std::int32_t ClassType;
  BSTR classLibrary, designerClass;
  VARIANT_BOOL dataAware, dataBindable, ddoHost;
  BSTR helpTopic, compositeClass;
  VARIANT_BOOL columnBased;
  BSTR clsid;
  VARIANT_BOOL noDoc, ddClass;
  std::int32_t ComponentType;
};
struct tMethodMetadata {
  BSTR file;
  std::int32_t line;
  BSTR name;
  std::int32_t Visibility;
  BSTR description;
  VARIANT_BOOL obsolete;
  std::int32_t namePrefix, MethodType;
  VARIANT_BOOL isGlobal, isOverloaded;
  BSTR category;
  VARIANT_BOOL noDoc;
  BSTR initialValue;
  VARIANT_BOOL columnBased;
  BSTR enumList, propertyType;
  VARIANT_BOOL foldedProperty, designTime;
  std::int32_t itemParameter;
  VARIANT_BOOL published;
  tDataType returnType;
  SAFEARRAY* parameters;  // of tParameter
};
struct tClassFilePair {
  BSTR className, FileName;
};
struct tConditionalParse {
  BSTR symbol;
  VARIANT_BOOL condition;
};
struct tMetadataError {
  std::int32_t errorType;
  std::int32_t line;
  BSTR description;
};
struct tMetadataErrorFile {
  BSTR file;
  SAFEARRAY* errors;  // of tMetadataError
};

#define CM_GUID(name, a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) \
  constexpr GUID GUID_##name = {a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}};
CM_GUID(tClassNode, 0xCFD9B632, 0xF26D, 0x4790, 0xB4, 0x7D, 0xC5, 0xB1, 0x89, 0xE1, 0xCC, 0x04)
CM_GUID(tObjectNode, 0x9CB2AD4D, 0x4683, 0x40CC, 0xA0, 0x66, 0xE8, 0x37, 0xCE, 0x11, 0x42, 0xFF)
CM_GUID(tFunctionNode, 0x11A4A78A, 0x9163, 0x4994, 0x88, 0x30, 0x24, 0x6B, 0x5C, 0xCB, 0x4A, 0x17)
CM_GUID(tDataType, 0x8F0594D0, 0x0035, 0x43B6, 0xB3, 0x0D, 0xE7, 0x36, 0x21, 0xD3, 0xD7, 0xCE)
CM_GUID(tParameter, 0xDCBC9C00, 0xDAA5, 0x4E1A, 0xAF, 0x93, 0x2F, 0xA0, 0xB5, 0xD0, 0x57, 0x4C)
CM_GUID(tProcedureNode, 0x493FC927, 0x4BD5, 0x479B, 0x95, 0x40, 0xB8, 0x0E, 0x33, 0x49, 0x68, 0x5B)
CM_GUID(tSetNode, 0xE5D43245, 0xDED1, 0x4004, 0x8A, 0x4A, 0x36, 0x69, 0x5F, 0x96, 0x95, 0xCF)
CM_GUID(tUseNode, 0x5CEAD6FC, 0xE859, 0x4103, 0x88, 0xC0, 0x3D, 0xD5, 0x98, 0x67, 0x76, 0xDB)
CM_GUID(tIncludeNode, 0xE7F0DD54, 0xD73D, 0x4C42, 0x9E, 0x12, 0x7D, 0xAD, 0x49, 0x6B, 0x53, 0x50)
CM_GUID(tMetadataTagSetNode, 0xFC3DA145, 0xB40C, 0x4518, 0xBA, 0x7E, 0xAF, 0x4B, 0x25, 0x4F, 0x90, 0x83)
CM_GUID(tMetadataTag, 0x2F0D4F8B, 0xD1BE, 0x4FAD, 0x9B, 0x25, 0x22, 0x10, 0x9A, 0x12, 0x47, 0x15)
CM_GUID(tPropertyNode, 0xE13CB087, 0x3ECD, 0x4AF0, 0xB6, 0x26, 0x5E, 0x04, 0xDC, 0x47, 0xEC, 0x0B)
CM_GUID(tImportClassProtocolNode, 0x2BF204B6, 0x0208, 0x46F2, 0x9B, 0x77, 0x00, 0x8D, 0x4B, 0xEA, 0x28, 0x1F)
CM_GUID(tActiveXResourceNode, 0xE9EE1671, 0xAACD, 0x499F, 0x95, 0xD3, 0xD8, 0x7E, 0xF0, 0x50, 0xB3, 0xA0)
CM_GUID(tEntryItemNode, 0x56D101CD, 0x9986, 0x45C4, 0x89, 0xAD, 0xFC, 0xA4, 0x16, 0xCF, 0x4A, 0x15)
CM_GUID(tEntryItemListNode, 0xA3733AAA, 0x0D1F, 0x495A, 0xBC, 0xCF, 0xD0, 0x2C, 0xB3, 0xF4, 0x8B, 0x69)
CM_GUID(tVariableDeclarationNode, 0x776A6E11, 0x060F, 0x4F0A, 0x8B, 0xB5, 0x9F, 0x61, 0x76, 0xE1, 0xCA, 0x16)
CM_GUID(tStructDeclarationNode, 0x47BD70B2, 0xA0E3, 0x4463, 0xB8, 0x46, 0x9D, 0xA7, 0xDB, 0xB4, 0xB1, 0xFA)
CM_GUID(tOpenNode, 0xC65ABEA2, 0x3C82, 0x4E94, 0xBD, 0x73, 0x06, 0x12, 0x92, 0xDC, 0x1F, 0x6B)
CM_GUID(tDeclareDataFileNode, 0xE4C65649, 0x82A4, 0x41B8, 0xAA, 0x5D, 0x72, 0x97, 0xA8, 0x96, 0x85, 0x18)
CM_GUID(tReplaceNode, 0x4654A144, 0x08F8, 0x4C13, 0xAE, 0xF6, 0xFA, 0xB4, 0xF1, 0xF9, 0x78, 0xFC)
CM_GUID(tDefineNode, 0x32D5614C, 0xC9DD, 0x4A17, 0x83, 0x97, 0xAB, 0xEE, 0x86, 0x83, 0x77, 0x8A)
CM_GUID(tExternalFunctionNode, 0x9625D555, 0x670B, 0x4B61, 0x92, 0xEC, 0x54, 0x08, 0x98, 0x5B, 0x91, 0x8D)
CM_GUID(tMenuItemNode, 0x8E1A85C6, 0x3CCC, 0x4F85, 0xB5, 0x72, 0x76, 0x90, 0xD7, 0x9D, 0x58, 0x79)
CM_GUID(tMenuNode, 0x8E7AB1B9, 0x6388, 0x4DC3, 0xB3, 0x91, 0x4A, 0x6A, 0xCB, 0x89, 0xDA, 0x4E)
CM_GUID(tSymbolLocation, 0x8B03CCC0, 0x3CB9, 0x4B96, 0x87, 0xC1, 0x5E, 0x68, 0x17, 0x5F, 0x02, 0xE4)
CM_GUID(tClassMetadata, 0xBED1D5B5, 0x7CBA, 0x4E5F, 0xB4, 0xA6, 0xD5, 0x85, 0xD4, 0xC8, 0x3C, 0x96)
CM_GUID(tMethodMetadata, 0x7A6418E7, 0xD969, 0x4B68, 0x82, 0x9E, 0x3F, 0xCB, 0xA9, 0xBA, 0x4D, 0x3C)
CM_GUID(tClassFilePair, 0x81D9E8F1, 0xE748, 0x43C9, 0xB0, 0x9B, 0x1B, 0x71, 0xC3, 0x74, 0x19, 0x65)
CM_GUID(tConditionalParse, 0x66CD4BD3, 0x25F1, 0x42A6, 0xBE, 0x61, 0x6D, 0x2A, 0xDE, 0x32, 0xCA, 0x22)
CM_GUID(tMetadataErrorFile, 0x434366BF, 0x8F29, 0x4B0E, 0xB2, 0xA5, 0xBC, 0x41, 0x63, 0x7F, 0xA7, 0xDA)
CM_GUID(tMetadataError, 0xE3A0ACFF, 0x17C5, 0x4EDA, 0x9D, 0x23, 0x62, 0x3B, 0x94, 0xD9, 0x1B, 0x3B)
#undef CM_GUID

// Registers the descriptions of every record above (once; later calls
// answer what the first one did). S_OK when all are registered.
HRESULT RegisterComponentRecords();

// The record information of one of the component's records, with a
// reference for the caller: fetched from the registry on first use and kept
// for the process; a fetch that fails is tried again at the next call.
// Null, with *hr (when given) the failure, for a record it cannot fetch.
IRecordInfo* ComponentRecordInfo(REFGUID record, HRESULT* hr = nullptr);

// References to the component's record information that others hold now
// (VARIANTs, arrays and records handed out); the cache's own do not count.
std::uint32_t ComponentRecordsInUse();

}  // namespace cds

namespace hintwise {
// The record information of tSymbolLocation with an added reference, or null.
IRecordInfo* SymbolLocationRecordInfo();
}  // namespace hintwise
