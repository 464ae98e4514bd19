// Queries on a class of the database: its merged metadata, its method
// names, the merged metadata of one of its methods, and the methods of a
// global object. With a file but no dependency set for it, the class
// queries fail as a class not found would.
#pragma once
#include <string>

#include "cmd/MethodCollectors.h"
#include "cmd/MetadataQuery.h"

namespace cmd {

// The class record (without its method table) with the tags its source
// left unset taken from its superclasses. std::runtime_error "Class not
// found: " + name.
class CClassMetadataQuery : public CMetadataQuery {
 public:
  CClassMetadataQuery(std::string className, CVMXCodeMetadataDatabase& database, const std::string* fileName,
                      bool projectScope);
  const ClassInfo& Execute();

  const std::string className;
  ClassInfo result;
};

// The names of the class's methods of one prefix whose visibility and
// method type equal the query's. std::runtime_error "Class not found: ".
class CClassMethodsQuery : public CNameSetQuery {
 public:
  CClassMethodsQuery(std::string className, MethodPrefix prefix, MethodType methodType, Visibility visibility,
                     bool inherited, CVMXCodeMetadataDatabase& database, const std::string* fileName,
                     bool projectScope);
  const NameSet& Execute();

  const std::string className;
  const MethodPrefix prefix;
  const MethodType methodType;
  const Visibility visibility;
  const bool inherited;
};

// One method merged along the class's superclass chain. std::runtime_error
// "Method not found: " + method name (also for a missing class or file).
class CClassMethodMetadataQuery : public CMethodQuery {
 public:
  CClassMethodMetadataQuery(std::string className, std::string methodName, MethodPrefix prefix,
                            CVMXCodeMetadataDatabase& database, const std::string* fileName, bool projectScope);
  const MethodMetadata& Execute();

  const std::string className;
  const std::string methodName;
  const MethodPrefix prefix;
};

// The methods of a global object: its own of the prefix, then its class's;
// names whose visibility equals the query's, with their method types. An
// object not found gives an empty table.
class CObjectLookupQuery : public CMetadataQuery {
 public:
  CObjectLookupQuery(std::string objectName, MethodPrefix prefix, Visibility visibility, bool inherited,
                     CVMXCodeMetadataDatabase& database, const std::string* fileName, bool projectScope);
  const MethodTypeTable& Execute();

  const std::string objectName;
  const MethodPrefix prefix;
  const Visibility visibility;
  const bool inherited;
  MethodTypeTable result;
};

}  // namespace cmd
