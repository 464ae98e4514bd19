// Queries on the edited parse tree: the methods of an object node, the
// merged metadata of one of them, and of a function, procedure or property
// declared in a class or object of the tree. Without a scope the object's
// class is left out, with or without a file name.
#pragma once
#include <string>

#include "cds/CDocument.h"
#include "cds/Nodes.h"
#include "cmd/MethodCollectors.h"
#include "cmd/MetadataQuery.h"

namespace cmd {

// The names of the object's methods of one prefix whose visibility and
// method type equal the query's.
class CObjectMethodsQuery : public CNameSetQuery {
 public:
  CObjectMethodsQuery(cds::CDocument& document, const cds::ObjectNode& object, MethodPrefix prefix,
                      MethodType methodType, Visibility visibility, bool inherited,
                      CVMXCodeMetadataDatabase& database, const std::string* fileName, bool projectScope);
  const NameSet& Execute();

  cds::CDocument& document;
  const cds::ObjectNode& object;
  const MethodPrefix prefix;
  const MethodType methodType;
  const Visibility visibility;
  const bool inherited;
};

// The object's methods of one prefix whose visibility equals the query's,
// with their method types.
class CClassLookupQuery : public CMetadataQuery {
 public:
  CClassLookupQuery(cds::CDocument& document, const cds::ObjectNode& object, MethodPrefix prefix,
                    Visibility visibility, bool inherited, CVMXCodeMetadataDatabase& database,
                    const std::string* fileName, bool projectScope);
  const MethodTypeTable& Execute();

  cds::CDocument& document;
  const cds::ObjectNode& object;
  const MethodPrefix prefix;
  const Visibility visibility;
  const bool inherited;
  MethodTypeTable result;
};

// One method of the object: declared in the object (category "\"Object
// Defined\"" when it gives none) and merged along its class's chain.
// std::runtime_error "Method not found: " + method name.
class CObjectMethodMetadataQuery : public CMethodQuery {
 public:
  CObjectMethodMetadataQuery(cds::CDocument& document, const cds::ObjectNode& object, std::string methodName,
                             MethodPrefix prefix, CVMXCodeMetadataDatabase& database, const std::string* fileName,
                             bool projectScope);
  const MethodMetadata& Execute();

  cds::CDocument& document;
  const cds::ObjectNode& object;
  const std::string methodName;
  const MethodPrefix prefix;
  ClassInfo* declaringClass = nullptr;  // null when the object's own declaration stands alone
};

// A method declared in a class or object node of the tree, merged with
// what the enclosing node's superclass chain declares of it. No errors.
class CNodeMethodQuery : public CMethodQuery {
 public:
  const MethodMetadata& Execute();
  ClassInfo* declaringClass = nullptr;

 protected:
  CNodeMethodQuery(cds::CDocument& document, const cds::Node& enclosing, CVMXCodeMetadataDatabase& database,
                   const std::string* fileName, bool projectScope);
  // The node's own record and the prefix it is merged under.
  virtual MethodPrefix MakeRecord(const std::string& fileKey) = 0;

  cds::CDocument& document;
  const cds::Node& enclosing;  // a class or object node
};

class CNodeFunctionQuery : public CNodeMethodQuery {
 public:
  CNodeFunctionQuery(cds::CDocument& document, const cds::Node& enclosing, const cds::FunctionNode& function,
                     CVMXCodeMetadataDatabase& database, const std::string* fileName, bool projectScope);

 private:
  MethodPrefix MakeRecord(const std::string& fileKey) override;
  const cds::FunctionNode& function;
};

class CNodeProcedureQuery : public CNodeMethodQuery {
 public:
  CNodeProcedureQuery(cds::CDocument& document, const cds::Node& enclosing, const cds::ProcedureNode& procedure,
                      CVMXCodeMetadataDatabase& database, const std::string* fileName, bool projectScope);

 private:
  MethodPrefix MakeRecord(const std::string& fileKey) override;
  const cds::ProcedureNode& procedure;
};

class CNodePropertyQuery : public CNodeMethodQuery {
 public:
  // `setMethod` selects the set access method, else the get method.
  CNodePropertyQuery(cds::CDocument& document, const cds::Node& enclosing, const cds::PropertyNode& property,
                     bool setMethod, CVMXCodeMetadataDatabase& database, const std::string* fileName,
                     bool projectScope);

 private:
  MethodPrefix MakeRecord(const std::string& fileKey) override;
  const cds::PropertyNode& property;
  const bool setMethod;
};

}  // namespace cmd
