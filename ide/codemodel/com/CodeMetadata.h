// The COM class of the workspace metadata database: a host opens a
// database file through it, connects it to the code data structure of the
// file being edited (whose live tree then stands for that file in the
// database) and asks for classes, methods, files, dependencies, file modes
// and metadata errors. Objects that open one database file by the same
// name share one database, which saves itself when its last holder goes.
#pragma once
#include <cstdint>
#include <memory>

#include "cmd/CodeMetadataView.h"
#include "cmd/MetadataEnums.h"
#include "com/ComRecords.h"
#include "platform/com/dispatch.h"

namespace codemere {

// {CA674F71-C759-4A6F-8911-E6628D5FC9CA}
constexpr CLSID CLSID_CodeMetadata = {0xCA674F71, 0xC759, 0x4A6F, {0x89, 0x11, 0xE6, 0x62, 0x8D, 0x5F, 0xC9, 0xCA}};

// The dual interface; DISPIDs in brackets (11, 12 and 22 are not used).
// Without an open database every method but OpenDatabase and
// CreateBaseMetadataDatabase fails with "Meta database is not open, use
// OpenDatabase() to open a database". Failures with a text answer
// DISP_E_EXCEPTION with the class's error information; the methods that say
// so answer false (or null) with S_OK instead. Booleans are written 1 or 0.
struct ICodeMetadata : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0xDEDFA33E, 0xB650, 0x4F49, {0xB4, 0x36, 0xAE, 0x7C, 0xE2, 0x0A, 0x7A, 0x08}};
  // [1] Opens (or shares) the database of that name; false, S_OK when it
  // cannot be loaded (the object then has none).
  virtual HRESULT OpenDatabase(BSTR databaseFile, BSTR searchPath, VARIANT_BOOL* result) = 0;
  virtual HRESULT ParseFile(BSTR file) = 0;  // [2]
  // [3] The classes of that visibility and type in the attached file's scope.
  virtual HRESULT GetClasses(cmd::Visibility visibility, cmd::ClassType classType, SAFEARRAY** result) = 0;
  // [4] False, S_OK (record untouched) for a class not found.
  virtual HRESULT GetClassMetadata(BSTR className, cds::tClassMetadata* classMetadata, VARIANT_BOOL* result) = 0;
  virtual HRESULT GetClassMethods(BSTR className, cmd::MethodPrefix prefix, cmd::MethodType methodType,
                                  cmd::Visibility visibility, VARIANT_BOOL inherited, SAFEARRAY** result) = 0;  // [5]
  virtual HRESULT GetClassMethodMetadata(BSTR className, BSTR methodName, cmd::MethodPrefix prefix,
                                         cds::tMethodMetadata* methodMetadata, VARIANT_BOOL* result) = 0;  // [6]
  // [7] Records of tClassFilePair.
  virtual HRESULT GetClassesEx(cmd::Visibility visibility, cmd::ClassType classType, SAFEARRAY** result) = 0;
  // [8]..[10] As [4]..[6], in the scope of the named file (null: the attached one).
  virtual HRESULT GetClassMetadataEx(BSTR fileName, BSTR className, cds::tClassMetadata* classMetadata,
                                     VARIANT_BOOL* result) = 0;
  virtual HRESULT GetClassMethodsEx(BSTR fileName, BSTR className, cmd::MethodPrefix prefix,
                                    cmd::MethodType methodType, cmd::Visibility visibility, VARIANT_BOOL inherited,
                                    SAFEARRAY** result) = 0;
  virtual HRESULT GetClassMethodMetadataEx(BSTR fileName, BSTR className, BSTR methodName, cmd::MethodPrefix prefix,
                                           cds::tMethodMetadata* methodMetadata, VARIANT_BOOL* result) = 0;
  // [13], [14] An object node of the attached code data structure.
  virtual HRESULT GetObjectMethods(OLE_HANDLE hNode, cmd::MethodPrefix prefix, cmd::MethodType methodType,
                                   cmd::Visibility visibility, VARIANT_BOOL inherited, SAFEARRAY** result) = 0;
  virtual HRESULT GetObjectMethodMetadata(OLE_HANDLE hNode, BSTR methodName, cmd::MethodPrefix prefix,
                                          cds::tMethodMetadata* methodMetadata, VARIANT_BOOL* result) = 0;
  virtual HRESULT GetComponentFiles(cmd::ComponentType componentType, SAFEARRAY** result) = 0;  // [15]
  // [16] S_OK with *result untouched for a file the database does not hold.
  virtual HRESULT GetFileDependencies(BSTR file, SAFEARRAY** result) = 0;
  virtual HRESULT GetFullPath(BSTR file, BSTR* result) = 0;                    // [17] null when it does not resolve
  virtual HRESULT SetCurrentProject(BSTR file) = 0;                            // [18]
  virtual HRESULT IsFileWithinWorkspace(BSTR file, VARIANT_BOOL* result) = 0;  // [19]
  // [20] Builds "BaseMetadata.mtd" in the current directory from a base
  // source; only without an open database. The old file is replaced only
  // when the new one is complete; a read-only one has its attributes set to
  // normal first.
  virtual HRESULT CreateBaseMetadataDatabase(BSTR file) = 0;
  virtual HRESULT GetCurrentFileMode(cmd::cmdFileMode* result) = 0;                // [21]
  virtual HRESULT ResetSearchPath(BSTR searchPath) = 0;                            // [23]
  virtual HRESULT IsFileWithinCurrentProject(BSTR file, VARIANT_BOOL* result) = 0;  // [24]
  virtual HRESULT GetFileComponentType(BSTR file, cmd::ComponentType* result) = 0;  // [25]
  // [26] Records of tConditionalParse; null clears; the first of a symbol wins.
  virtual HRESULT SetConditionalParse(SAFEARRAY* condParse) = 0;
  // [27] Records of tMetadataErrorFile for the attached file (and, recursive,
  // its dependencies); empty when nothing is attached.
  virtual HRESULT GetMetadataErrors(VARIANT_BOOL warnings, VARIANT_BOOL recursive, SAFEARRAY** result) = 0;
  virtual HRESULT RefreshCurrentProject(VARIANT_BOOL forceRefresh) = 0;  // [28]
};

// A new object answering `iid` (no aggregation).
HRESULT CreateCodeMetadata(IUnknown* outer, REFIID iid, void** out);

// The metadata view of an object of this class (for the completion
// service), with one reference to the object that the caller releases
// through `holder`; null for any other object.
cmd::CodeMetadataView* CodeMetadataViewOf(IUnknown* object, IUnknown** holder);

// The open database of an object of this class, shared; null when it has
// none. std::runtime_error for an object of any other class.
std::shared_ptr<cmd::CVMXCodeMetadataDatabase> CodeMetadataDatabaseOf(IUnknown* object);

}  // namespace codemere
