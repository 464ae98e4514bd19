// The name queries walked file by file (WalkScope): the global objects,
// structs, tables, constants, alias types, external functions and global
// variables that the files of a scope declare. Each adds what one file
// declares to its result, in the order of that file's map; lists keep a
// name once per declaring file, sets and maps once without regard to case,
// with the first file's text or entry.
#pragma once
#include "cmd/MetadataQuery.h"

namespace cmd {

// The names of the file's global objects.
class CObjectNameListQuery : public CNameListQuery, public CFileVisitor {
 public:
  using CNameListQuery::CNameListQuery;
  void Visit(FileEntry& entry) override;
};

// The names of the file's structs of one visibility.
class CStructNameListQuery : public CNameListQuery, public CFileVisitor {
 public:
  CStructNameListQuery(Visibility visibility, CVMXCodeMetadataDatabase& database, const std::string* fileName,
                       bool projectScope);
  void Visit(FileEntry& entry) override;

  const Visibility visibility;
};

// The names of the tables the file declares.
class CTableNameListQuery : public CNameListQuery, public CFileVisitor {
 public:
  using CNameListQuery::CNameListQuery;
  void Visit(FileEntry& entry) override;
};

// The names of the file's constants.
class CConstantNameListQuery : public CNameListQuery, public CFileVisitor {
 public:
  using CNameListQuery::CNameListQuery;
  void Visit(FileEntry& entry) override;
};

// The declared names of the file's alias types, whatever their visibility.
class CAliasTypeNameListQuery : public CNameListQuery, public CFileVisitor {
 public:
  using CNameListQuery::CNameListQuery;
  void Visit(FileEntry& entry) override;
};

// The names of the file's external functions of one visibility.
class CExternalFunctionNameSetQuery : public CNameSetQuery, public CFileVisitor {
 public:
  CExternalFunctionNameSetQuery(Visibility visibility, CVMXCodeMetadataDatabase& database,
                                const std::string* fileName, bool projectScope);
  void Visit(FileEntry& entry) override;

  const Visibility visibility;
};

// The file's global variables; a name already in the result keeps its
// first entry.
class CGlobalVariableQuery : public CVariableMapQuery, public CFileVisitor {
 public:
  using CVariableMapQuery::CVariableMapQuery;
  void Visit(FileEntry& entry) override;
};

}  // namespace cmd
