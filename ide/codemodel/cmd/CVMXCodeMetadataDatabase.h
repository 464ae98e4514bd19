// The metadata database of one workspace: one record per source file parsed
// into it, six name-to-file indices over the records' declarations, the
// search path that resolves file names, and the state its lifecycle and its
// dependency closures keep between calls.
//
// Names in every map, set and index compare without regard to case and keep
// the case of their first insertion. Every index entry names a file key whose
// record declares the name in its map of that kind; in the five multimaps a
// name maps to every declaring file in insertion order, `tableIndex` keeps
// the first file recorded for a table. The empty key holds the base record.
//
// Lookups never throw; they answer null. A scope is a set of file keys (a
// file's dependency closure); a null scope means every file. Pointers
// returned point into the records and stay valid until the record is
// replaced or the database destroyed.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cds/CDocument.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/parser/CParserAssist.h"
#include "cmd/FileInfo.h"

namespace cmd {

class CMetadataBuilder;

// A resolved file name: full path on disk, then the relative name (the
// file's key in the database).
using FilePath = std::pair<std::string, std::string>;

using FileMap = NameMap<FileInfo>;
using FileEntry = FileMap::value_type;
using NameIndex = std::multimap<std::string, std::string, utils::stricmpless>;
using Scope = NameSet;

// A closure kept from an earlier record of a file.
struct DependencyCacheEntry {
  std::vector<std::string> dependencies;
  std::int32_t generation = 0;
  NameSet closure;
};

// The 22 built-in data type names, in their fixed order.
std::vector<std::string> GetBuiltinDataTypes();

namespace impl {
// Holds the line map of a database document ahead of its parse tree.
struct DocumentLineMap {
  cds::CStaticLineDataMap ownLineMap;
};
}  // namespace impl

class CVMXCodeMetadataDatabase : public cds::parser::CParserAssist {
 public:
  class CDocument;
  class CClassHierarchyIterator;

  CVMXCodeMetadataDatabase();
  CVMXCodeMetadataDatabase(const CVMXCodeMetadataDatabase&) = delete;
  CVMXCodeMetadataDatabase& operator=(const CVMXCodeMetadataDatabase&) = delete;
  virtual ~CVMXCodeMetadataDatabase();

  // --- File resolution ---------------------------------------------------

  // Resolves a name along the search path (".pkg" added to a name without
  // extension). An absolute name must lie below a search directory (the
  // longest matching one) and its file must open; a relative one is tried in
  // each directory in order. std::runtime_error "Unable to find file: " or
  // "File is not within path: " followed by the name.
  FilePath GetFullPath(const std::string& name) const;
  // The record of the file, or the end of `files`. A relative name is looked
  // up as given (the empty name: the base record); an absolute one only
  // while its file resolves.
  FileMap::iterator FindFile(const std::string& name);
  FileInfo* FindFileInfo(const std::string& name);
  // Replaces the search path by the directories of a ';'-separated list,
  // each without trailing backslashes; empty ones are dropped.
  void SetSearchPath(const std::string& path);
  // The system base database's full path, from the product directory in the
  // registry; empty when it cannot be determined.
  static std::string GetBaseMetadataPath();
  // Checks that the base record is there and carries the base database's
  // time. std::runtime_error "Missing base metadata information", "Base
  // metadata out of date" or "Unable to locate system base metadata
  // database".
  void CheckBaseMetadata();

  // --- What the parser asks ----------------------------------------------

  // A built-in type, or a struct or alias type of any file.
  bool IsTypeName(const std::string& name) override;
  const cds::parser::ConditionalSymbols* GetConditionalSymbols() override { return &conditionalSymbols; }
  // A class or alias class of that name in any file.
  bool IsClassName(const std::string& name) const;
  // Builds the six indices from `files`.
  void RebuildIndices();

  // --- Dependency closures -----------------------------------------------

  // The file's dependency closure (with useProject, the current project's
  // when the project sees the file), or null when the file has no record.
  const Scope* GetFileDependencies(const std::string& name, bool useProject);
  const Scope* GetDependencyClosure(FileEntry& entry, bool useProject);
  // The record's closure, computed or taken back from the cache, and
  // whether it may miss files.
  std::pair<const Scope*, bool> BuildDependencyClosure(FileEntry& entry);
  // Fills in what a cycle or a file waiting to be parsed left out.
  const Scope* CompleteDependencyClosure(FileEntry& entry);

  // --- Scoped lookups ----------------------------------------------------

  // A class, following alias classes to their class; a chain of aliases
  // that comes back to a name already followed finds nothing.
  ClassInfo* FindClass(const std::string& name, const Scope* scope);
  // An alias class; a name starting "u_" is tried again without it.
  AliasClassInfo* FindAliasClass(const std::string& name, const Scope* scope);
  StructMetadata* FindStruct(const std::string& name, const Scope* scope);
  // The table's columns, only from the one file recorded for the table.
  std::vector<std::string>* FindTable(const std::string& name, const Scope* scope);
  AliasTypeInfo* FindAliasType(const std::string& name, const Scope* scope);
  ObjectInfo* FindObject(const std::string& name, const Scope* scope);
  // The method of that name and prefix, searched in the class, then its
  // mixins (not their superclasses), then, with searchSuperclasses, its
  // superclass in the same way; with the class that declares it.
  std::pair<MethodMetadata*, ClassInfo*> FindClassMethod(ClassInfo* cls, const std::string& name,
                                                         std::int32_t prefix, bool searchSuperclasses,
                                                         const Scope* scope);
  // The component type given by the nearest class of the chain that has a
  // ComponentType tag, and whether the chain could be walked to its end.
  std::pair<std::int32_t, bool> GetInheritedComponentType(ClassInfo* cls, const Scope* scope);

  // --- Members -----------------------------------------------------------

  std::string databaseFile;
  std::vector<std::string> searchPath;
  FileMap files;
  NameIndex classIndex;
  NameIndex structIndex;
  std::map<std::string, std::string, utils::stricmpless> tableIndex;
  NameIndex aliasTypeIndex;
  NameIndex aliasClassIndex;
  NameIndex objectIndex;
  NameMap<cds::CDocument*> liveDocuments;  // full path -> the editor's parse tree (not owned)
  NameSet invalidFiles;
  NameSet validationQueue;
  std::int32_t dependencyGeneration = 0;
  NameMap<DependencyCacheEntry> dependencyCache;
  std::string currentProject;
  std::int32_t parseDepth = 0;
  NameSet parsedFiles;
  std::unique_ptr<CMetadataBuilder> builder;
  cds::parser::ConditionalSymbols conditionalSymbols;

 private:
  std::pair<MethodMetadata*, ClassInfo*> FindClassMethodIn(ClassInfo* cls, const std::string& name,
                                                           std::int32_t prefix, bool searchSuperclasses,
                                                           const Scope* scope, std::set<const ClassInfo*>& visited);
};

// The document a file is parsed into on the database's behalf, with its own
// line map.
class CVMXCodeMetadataDatabase::CDocument : private impl::DocumentLineMap, public cds::CDocument {
 public:
  CDocument(CVMXCodeMetadataDatabase* database, std::string relativeName);
  ~CDocument() override;

  CVMXCodeMetadataDatabase* database;
  std::string relativeName;
};

// Walks a class and its superclasses within a scope: the class itself
// first; a superclass not found, or one met before, ends the walk.
class CVMXCodeMetadataDatabase::CClassHierarchyIterator {
 public:
  CClassHierarchyIterator(ClassInfo* cls, CVMXCodeMetadataDatabase& database, const Scope* scope);
  ClassInfo* operator*() const { return current; }
  // Moves to the superclass; null at the end.
  ClassInfo* operator++();

 private:
  ClassInfo* current;
  CVMXCodeMetadataDatabase& database;
  const Scope* scope;
  std::set<const ClassInfo*> visited;
};

}  // namespace cmd
