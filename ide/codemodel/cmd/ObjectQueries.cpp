// The queries on object nodes and method nodes of the edited parse tree.
#include "cmd/ObjectQueries.h"

#include <stdexcept>

#include "cmd/CMetadataBuilder.h"
#include "utils/stricmpless.h"

namespace cmd {

namespace {

// The key the query's file has in the database, else its name as given.
std::string QueryFileKey(CMetadataQuery& query) {
  const std::string* name = query.FileName();
  // A query without a file gets the empty key, which is also the key that the base file's record
  // is stored under.
  if (!name) return std::string();
  auto it = query.database.FindFile(*name);
  // The stored spelling of the key goes before the caller's, so records made from the tree name
  // their file as the database does.
  return it == query.database.files.end() ? *name : it->first;
}

// The superclass name of a class or object node. Other node types give a reference to a static
// empty string, which stays valid for the caller and which FindClass answers with null, so they
// simply have no superclass chain.
const std::string& SuperClassOf(const cds::Node& node) {
  static const std::string none;
  if (node.GetNodeType() == cds::cdsNodeType_Class) return static_cast<const cds::ClassNode&>(node).superClass;
  if (node.GetNodeType() == cds::cdsNodeType_Object) return static_cast<const cds::ObjectNode&>(node).superClass;
  return none;
}

// Shared by the two queries that list an object's methods. It fills the table with entries of one
// prefix and leaves the choice by visibility or method type to the caller. The scope handed to the
// collector may be null.
void CollectObject(CMetadataQuery& query, cds::CDocument& document, const cds::ObjectNode& object,
                   MethodPrefix prefix, bool inherited, MethodEntryTable& table) {
  const std::string key = QueryFileKey(query);
  CObjectMethodCollector(query.database, query.GetScope(), document, key, prefix, inherited, table).Collect(object);
}

}  // namespace

CObjectMethodsQuery::CObjectMethodsQuery(cds::CDocument& document, const cds::ObjectNode& object, MethodPrefix prefix,
                                         MethodType methodType, Visibility visibility, bool inherited,
                                         CVMXCodeMetadataDatabase& database, const std::string* fileName,
                                         bool projectScope)
    : CNameSetQuery(database, fileName, projectScope),
      document(document),
      object(object),
      prefix(prefix),
      methodType(methodType),
      visibility(visibility),
      inherited(inherited) {}

// Collects into a local table first and filters afterwards, so the visibility and method type
// compared are those the collector settled on. The returned reference is to the query's own result
// and lives as long as the query.
const NameSet& CObjectMethodsQuery::Execute() {
  MethodEntryTable table;
  CollectObject(*this, document, object, prefix, inherited, table);
  for (const auto& [name, entry] : table)
    if (entry.visibility == visibility && entry.methodType == methodType) result.insert(name);
  return result;
}

CClassLookupQuery::CClassLookupQuery(cds::CDocument& document, const cds::ObjectNode& object, MethodPrefix prefix,
                                     Visibility visibility, bool inherited, CVMXCodeMetadataDatabase& database,
                                     const std::string* fileName, bool projectScope)
    : CMetadataQuery(database, fileName, projectScope),
      document(document),
      object(object),
      prefix(prefix),
      visibility(visibility),
      inherited(inherited) {}

// Collects as CObjectMethodsQuery does, but filters by visibility alone and keeps the method type
// as part of the answer instead of comparing it.
const MethodTypeTable& CClassLookupQuery::Execute() {
  MethodEntryTable table;
  CollectObject(*this, document, object, prefix, inherited, table);
  FilterByVisibility(table, visibility, result);
  return result;
}

CObjectMethodMetadataQuery::CObjectMethodMetadataQuery(cds::CDocument& document, const cds::ObjectNode& object,
                                                       std::string methodName, MethodPrefix prefix,
                                                       CVMXCodeMetadataDatabase& database,
                                                       const std::string* fileName, bool projectScope)
    : CMethodQuery(database, fileName, projectScope),
      document(document),
      object(object),
      methodName(std::move(methodName)),
      prefix(prefix) {}

// Builds the record in two steps: the object's own children first, then the chain of its class,
// merged into the same result. Either step alone is enough for success; the error is raised when
// neither finds the method.
const MethodMetadata& CObjectMethodMetadataQuery::Execute() {
  const std::string key = QueryFileKey(*this);
  bool found = false;
  // The loop does not stop at a match, so if several children qualify, the record of the last one
  // stands. A child with the right name is still passed over when MakeChildMethod returns false
  // for the prefix.
  for (const cds::Node* child = object.firstChild.get(); child; child = child->nextSibling.get()) {
    if (!utils::striequal(child->name, methodName)) continue;
    MethodMetadata record;
    if (!MakeChildMethod(document, key, *child, prefix, record)) continue;
    result = std::move(record);
    // The default is set before the merge, so the merger starts from a record whose category is
    // already filled.
    if (result.category.empty()) result.category = OBJECT_DEFINED_CATEGORY;
    found = true;
  }
  if (GetScope()) {
    if (ClassInfo* cls = database.FindClass(object.superClass, GetScope())) {
      // The flag tells the merger whether result already holds a declaration, and Run's return
      // value replaces it. A method declared just in the class chain therefore counts as found.
      CMethodMetadataMerger merger(database, GetScope(), cls, methodName, prefix, result, found);
      found = merger.Run();
      declaringClass = merger.declaringClass;
    }
  }
  if (!found) throw std::runtime_error("Method not found: " + methodName);
  return result;
}

CNodeMethodQuery::CNodeMethodQuery(cds::CDocument& document, const cds::Node& enclosing,
                                   CVMXCodeMetadataDatabase& database, const std::string* fileName, bool projectScope)
    : CMethodQuery(database, fileName, projectScope), document(document), enclosing(enclosing) {}

// The subclasses differ only in MakeRecord; the merge along the superclass chain is common to
// them. Without a scope, or when the superclass is empty or not found, the node's own record is
// returned unmerged and declaringClass stays null.
const MethodMetadata& CNodeMethodQuery::Execute() {
  // Must come before the merge: it fills result, whose name is then the method name searched for,
  // and it yields the prefix.
  const MethodPrefix prefix = MakeRecord(QueryFileKey(*this));
  if (!GetScope()) return result;
  if (ClassInfo* cls = database.FindClass(SuperClassOf(enclosing), GetScope())) {
    // The last argument is true because the node itself is a declaration. For the same reason
    // Run's return value is not needed.
    CMethodMetadataMerger merger(database, GetScope(), cls, result.name, prefix, result, true);
    merger.Run();
    declaringClass = merger.declaringClass;
  }
  return result;
}

CNodeFunctionQuery::CNodeFunctionQuery(cds::CDocument& document, const cds::Node& enclosing,
                                       const cds::FunctionNode& function, CVMXCodeMetadataDatabase& database,
                                       const std::string* fileName, bool projectScope)
    : CNodeMethodQuery(document, enclosing, database, fileName, projectScope), function(function) {}

// A function has no set or message form here, so its record is merged under mpGet in each case.
MethodPrefix CNodeFunctionQuery::MakeRecord(const std::string& fileKey) {
  result = MakeFunctionMetadata(document, fileKey, function);
  return mpGet;
}

CNodeProcedureQuery::CNodeProcedureQuery(cds::CDocument& document, const cds::Node& enclosing,
                                         const cds::ProcedureNode& procedure, CVMXCodeMetadataDatabase& database,
                                         const std::string* fileName, bool projectScope)
    : CNodeMethodQuery(document, enclosing, database, fileName, projectScope), procedure(procedure) {}

MethodPrefix CNodeProcedureQuery::MakeRecord(const std::string& fileKey) {
  result = MakeProcedureMetadata(document, fileKey, procedure);
  // The node's flag picks the prefix, so a set procedure is merged with set methods of its name
  // and other procedures with message methods.
  return procedure.procedureSet ? mpSet : mpMsg;
}

CNodePropertyQuery::CNodePropertyQuery(cds::CDocument& document, const cds::Node& enclosing,
                                       const cds::PropertyNode& property, bool setMethod,
                                       CVMXCodeMetadataDatabase& database, const std::string* fileName,
                                       bool projectScope)
    : CNodeMethodQuery(document, enclosing, database, fileName, projectScope), property(property), setMethod(setMethod) {}

MethodPrefix CNodePropertyQuery::MakeRecord(const std::string& fileKey) {
  // Both access records are built in one call and one is moved into result. The prefix returned
  // must follow the same choice, or a set record would be merged with the get methods of the
  // superclasses.
  auto [get, set] = MakePropertyMetadata(document, fileKey, property);
  result = setMethod ? std::move(set) : std::move(get);
  return setMethod ? mpSet : mpGet;
}

}  // namespace cmd
