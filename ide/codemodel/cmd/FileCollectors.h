// Collectors run over chosen files (GetFiles, GetAllFiles): every
// definition of one method name, and the message names of files.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "cmd/MethodCollectors.h"
#include "cmd/MetadataQuery.h"

namespace cmd {

// Every definition of a method name and prefix: for classes and objects
// the record merged along the chain, once per declaring class; file-level
// and global methods (and, when asked, external functions) as they are.
class CFileSymbolCollector : public CMethodListQuery, public CFileVisitor {
 public:
  CFileSymbolCollector(std::string methodName, MethodPrefix prefix, bool includeExternalFunctions,
                       CVMXCodeMetadataDatabase& database, const std::string* fileName, bool projectScope);
  void Visit(FileEntry& entry) override;

  const std::string methodName;
  const MethodPrefix prefix;
  const bool includeExternalFunctions;

 private:
  void FromRecord(ClassInfo& record);
  void Append(const MethodMap& methods);
  std::set<const ClassInfo*> declaringClasses;
};

// The message names of files: each class's own methods, each object's,
// the file-level and the global methods of the prefix whose visibility
// equals the collector's; a name is reported once, with the method type
// of its first declaration.
class CClassNameCollector : public CMetadataQuery, public CFileVisitor {
 public:
  CClassNameCollector(MethodPrefix prefix, Visibility visibility, CVMXCodeMetadataDatabase& database,
                      const std::string* fileName, bool projectScope);
  void Visit(FileEntry& entry) override;

  const MethodPrefix prefix;
  const Visibility visibility;
  MethodTypeTable result;

 private:
  void Insert(const MethodMap& methods);
};

}  // namespace cmd
