// The methods a call of one name and prefix may reach, file by file of a
// scope: those of the classes and global objects (each merged along its
// hierarchy), the file-level and global methods and, for calls inside
// expressions, the external functions.
#pragma once
#include <set>
#include <string>

#include "cmd/MetadataQuery.h"

namespace cmd {

class CMethodsByNameQuery : public CMethodListQuery, public CFileVisitor {
 public:
  // Brings the database up to date for the file (null: none); the scope is
  // the file's dependency set with the current project.
  CMethodsByNameQuery(std::string name, MethodPrefix prefix, bool withExternalFunctions,
                      CVMXCodeMetadataDatabase& database, const std::string* fileName);
  // Appends the file's methods of the name and prefix. A class or object
  // whose nearest definition lies in a class already taken adds nothing,
  // so an inherited method is listed once for its declaring class.
  void Visit(FileEntry& entry) override;

  const std::string name;
  const MethodPrefix prefix;
  const bool withExternalFunctions;
  std::set<const ClassInfo*> markedClasses;

 private:
  void TakeFrom(ClassInfo& start);
  void TakeGlobal(const MethodMap& methods);
};

}  // namespace cmd
