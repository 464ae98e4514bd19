// The bases of the metadata queries: short-lived objects made with their
// parameters, run once and read by their caller. Each brings the database
// up to date for its file when it is made and never changes it otherwise.
//
// The scope of a query is its file's dependency set, fetched on first need
// and kept; a query without a file, or whose file the database does not
// hold, has none, and its lookups search every file (the queries say where
// they refuse instead).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmd/CVMXCodeMetadataDatabase.h"
#include "hintwise/SymbolLocation.h"

namespace cmd {

// Visits file-map entries one by one (GetFiles, GetAllFiles).
class CFileVisitor {
 public:
  virtual ~CFileVisitor() = default;
  virtual void Visit(FileEntry& entry) = 0;
};

class CMetadataQuery {
 public:
  // Stores the parameters and runs Synchronize for the file (null: no
  // file); what Synchronize throws passes to the caller.
  CMetadataQuery(CVMXCodeMetadataDatabase& database, const std::string* fileName, bool projectScope);
  virtual ~CMetadataQuery() = default;
  CMetadataQuery(const CMetadataQuery&) = delete;
  CMetadataQuery& operator=(const CMetadataQuery&) = delete;

  // The file's dependency set, or null (no file, or not held).
  const Scope* GetScope();
  bool HasFile() const { return fileName.has_value(); }
  // A file name was given but the database has no dependency set for it.
  bool FileWithoutScope() { return HasFile() && !GetScope(); }
  const std::string* FileName() const { return fileName ? &*fileName : nullptr; }

  CVMXCodeMetadataDatabase& database;
  const bool projectScope;

 private:
  std::optional<std::string> fileName;
  bool scopeFetched = false;
  const Scope* scope = nullptr;
};

class CNameListQuery : public CMetadataQuery {
 public:
  using CMetadataQuery::CMetadataQuery;
  std::vector<std::string> result;
};

class CMethodListQuery : public CMetadataQuery {
 public:
  using CMetadataQuery::CMetadataQuery;
  std::vector<MethodMetadata> result;
};

class CNameSetQuery : public CMetadataQuery {
 public:
  using CMetadataQuery::CMetadataQuery;
  NameSet result;
};

// Names with a value whose meaning belongs to the query; one entry per
// name without regard to case, the first one inserted kept.
class CNameMapQuery : public CMetadataQuery {
 public:
  using CMetadataQuery::CMetadataQuery;
  NameMap<std::int32_t> result;
};

class CVariableMapQuery : public CMetadataQuery {
 public:
  using CMetadataQuery::CMetadataQuery;
  NameMap<VariableInfo> result;
};

// Definition locations, in the order the query finds them.
class CSymbolLocationQuery : public CMetadataQuery {
 public:
  using CMetadataQuery::CMetadataQuery;
  std::vector<hintwise::SymbolLocation> result;
};

class CMethodQuery : public CMetadataQuery {
 public:
  using CMetadataQuery::CMetadataQuery;
  MethodMetadata result;
};

// The walk every file-by-file query makes: without a file every file of
// the database in key order (the base record first); with one, the files of
// its dependency set; nothing when the database does not hold the file.
void WalkScope(CMetadataQuery& query, CFileVisitor& visitor);

// The class names of GetClasses: visiting a file's entry appends the name
// of every class whose visibility and class type both equal the filter's,
// in the order of the file's class map.
class CClassNameFilter : public CNameListQuery, public CFileVisitor {
 public:
  CClassNameFilter(Visibility visibility, ClassType classType, CVMXCodeMetadataDatabase& database,
                   const std::string* fileName, bool projectScope);
  void Visit(FileEntry& entry) override;

  const Visibility visibility;
  const ClassType classType;
};

}  // namespace cmd
