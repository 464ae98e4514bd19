// The query bases, the class-name filter and the database's file walks.
#include "cmd/MetadataQuery.h"

namespace cmd {

CMetadataQuery::CMetadataQuery(CVMXCodeMetadataDatabase& database, const std::string* fileName, bool projectScope)
    : database(database), projectScope(projectScope) {
  if (fileName) this->fileName = *fileName;
  // Passes the stored copy of the name, so fileName has to be set first. Synchronize runs before
  // any GetScope, so the dependency set is taken from the updated database.
  database.Synchronize(FileName());
}

const Scope* CMetadataQuery::GetScope() {
  if (!scopeFetched) {
    // Set before the lookup so that a null answer is kept too; testing scope itself would repeat
    // the lookup on each call for a file the database does not hold.
    scopeFetched = true;
    if (fileName) scope = database.GetFileDependencies(*fileName, projectScope);
  }
  return scope;
}

CClassNameFilter::CClassNameFilter(Visibility visibility, ClassType classType, CVMXCodeMetadataDatabase& database,
                                   const std::string* fileName, bool projectScope)
    : CNameListQuery(database, fileName, projectScope), visibility(visibility), classType(classType) {}

void CClassNameFilter::Visit(FileEntry& entry) {
  for (const auto& [name, cls] : entry.second.classes)
    if (cls.visibility == visibility && cls.classType == classType) result.push_back(name);
}

void WalkScope(CMetadataQuery& query, CFileVisitor& visitor) {
  if (!query.HasFile()) query.database.GetAllFiles(visitor);
  else if (const Scope* scope = query.GetScope()) query.database.GetFiles(*scope, visitor);
}

void CVMXCodeMetadataDatabase::GetFiles(const NameSet& names, CFileVisitor& visitor) {
  for (const std::string& name : names) {
    // The set may name files that have no entry in the map; those are passed over without a visit.
    auto it = FindFile(name);
    if (it != files.end()) visitor.Visit(*it);
  }
}

void CVMXCodeMetadataDatabase::GetAllFiles(CFileVisitor& visitor) {
  for (auto& entry : files) visitor.Visit(entry);
}

}  // namespace cmd
