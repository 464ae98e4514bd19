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
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cds/CDocument.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/parser/CParserAssist.h"
#include "cmd/FileInfo.h"

namespace cmd {

class CMetadataBuilder;
class CFileVisitor;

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
// The name with ".pkg" appended when it has no extension; a relative name
// loses a separator at its start.
std::string WithDefaultExtension(const std::string& name);

namespace impl {
// Holds the line map of a database document ahead of its parse tree.
struct DocumentLineMap {
  cds::CStaticLineDataMap ownLineMap;
};
}  // namespace impl

// Opening a workspace database found no system base database to start from.
class CNoBaseDatabaseError : public std::runtime_error {
 public:
  CNoBaseDatabaseError();
};

class CVMXCodeMetadataDatabase : public cds::parser::CParserAssist {
 public:
  class CDocument;
  class CClassHierarchyIterator;

  // An empty database: no file, no search path.
  CVMXCodeMetadataDatabase();
  // Opens a workspace database: its file, else a fresh copy of the system
  // base database. CNoBaseDatabaseError "Unable to load system base metadata
  // database. The system base metadata database may be missing or
  // incompatible." when neither loads.
  CVMXCodeMetadataDatabase(const std::string& databaseFile, const std::string& searchPath);
  CVMXCodeMetadataDatabase(const CVMXCodeMetadataDatabase&) = delete;
  CVMXCodeMetadataDatabase& operator=(const CVMXCodeMetadataDatabase&) = delete;
  // Saves a database that has a file; a failed save is shown in a message
  // box. Never throws.
  virtual ~CVMXCodeMetadataDatabase();

  // --- The database file -------------------------------------------------

  // Reads a database file; false (with `files` and the indices emptied once
  // reading began) when it cannot be read, is of another format or version,
  // or (isBase) lacks the base record or (workspace) was built on another
  // base database. Never throws a std::exception.
  bool Load(const std::string& path, bool isBase);
  // Links the queued files, then writes the database to a file beside the
  // path and puts it in the path's place when complete, so a failed save
  // leaves the old file as it was. std::runtime_error "Unable to write to
  // metadata database file:\n" or "Internal error while saving database
  // file:\n" followed by the path.
  void Save(const std::string& path);
  // Invalidates every record whose file no longer resolves or changed on
  // disk (time 0 always counts as changed) and queues the missing
  // dependencies of the others.
  void InvalidateChangedFiles();

  // --- What the whole database depends on ----------------------------------

  // The project whose closure queries see; an empty name clears it, a name
  // that does not resolve changes nothing. Records of its closure that were
  // not autonomous are rebuilt.
  void SetCurrentProject(const std::string& name);
  // Rebuilds the project's closure (forceRefresh) or every record with
  // errors.
  void RefreshCurrentProject(bool forceRefresh);
  // A different map invalidates every record but the base record.
  void SetConditionalParse(const cds::parser::ConditionalSymbols& symbols);
  void ResetSearchPath(const std::string& searchPath);
  // std::runtime_error "The specified file is not available in the meta
  // database" when the file has no record after synchronising.
  ComponentType GetFileComponentType(const std::string& name);

  // --- Keeping records up to date ----------------------------------------

  // Brings the database up to date for a query on the file (null: only
  // links the queued files). A parse that fails takes the name out of
  // `invalidFiles`, so it is not retried until invalidated anew.
  void Synchronize(const std::string* file);
  // Parses a file into the database when its record is missing or its time
  // differs from the file's; a registered live document is built as it
  // stands. Throws what resolution, parsing or building throw.
  void ParseFile(const std::string& name);
  // Parses the system base file into the base record.
  void ParseBaseFile(const std::string& path);
  // Parses the invalidated dependencies of a file that is up to date.
  void ParseInvalidatedDependencies(const std::string& name);
  // Registers or forgets the editor's parse tree of a file (not owned).
  void AttachDocument(const std::string& fullPath, cds::CDocument* document);
  void DetachDocument(const std::string& fullPath);
  // Queues a file for rebuilding and removes its record; names that do not
  // resolve are ignored.
  void InvalidateFile(const std::string& name);
  void RemoveFile(const std::string& key);
  // Removes the record itself (also one whose key no longer resolves).
  void RemoveRecord(FileMap::iterator it);
  void CacheDependencyState(FileEntry& entry);
  // Puts the methods a file declares for other files' classes into those
  // classes, once.
  void LinkForClassMethods(FileEntry& entry);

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
  // The key a dependency name stands for in `invalidFiles`: an absolute name
  // resolved along the search path, a relative one with the default
  // extension; a name that does not resolve stands for itself.
  std::string DependencyKey(const std::string& name) const;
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

  // --- File walks --------------------------------------------------------

  // Visits the entry of each named file the database holds, in the set's
  // order; names it does not hold are skipped.
  void GetFiles(const NameSet& names, CFileVisitor& visitor);
  // Visits every file-map entry in map order.
  void GetAllFiles(CFileVisitor& visitor);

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
  // Records being built now: a nested parse treats them as up to date.
  NameSet buildingFiles;
  // The closure of the record for the project operations (completed).
  const Scope* CompleteClosure(FileEntry& entry);
  // The up-to-date path of ParseFile.
  void KeepUpToDate(const std::string& key);
  // Makes an empty record and builds it from the document.
  void BuildRecord(cds::CDocument& document, const std::string& key, std::int64_t time);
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
