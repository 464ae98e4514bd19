// The class queries.
#include "cmd/ClassQueries.h"

#include <stdexcept>

namespace cmd {

namespace {

// The class in the query's scope, or the error.
ClassInfo* FindQueryClass(CMetadataQuery& query, const std::string& name, const std::string& error) {
  // A file without a dependency set is a miss before FindClass is reached, so it ends in the
  // caller's own error text like an unknown name.
  ClassInfo* cls = query.FileWithoutScope() ? nullptr : query.database.FindClass(name, query.GetScope());
  if (!cls) throw std::runtime_error(error);
  return cls;
}

}  // namespace

CClassMetadataQuery::CClassMetadataQuery(std::string className, CVMXCodeMetadataDatabase& database,
                                         const std::string* fileName, bool projectScope)
    : CMetadataQuery(database, fileName, projectScope), className(std::move(className)) {}

// Starts from a copy of the class's own record, then goes up the hierarchy and offers each
// ancestor's tags to InheritMetaTag, one call per tag.
const ClassInfo& CClassMetadataQuery::Execute() {
  ClassInfo* cls = FindQueryClass(*this, className, "Class not found: " + className);
  // Copied, since the tags merged below must not end up in the database's record.
  result = *cls;
  result.methods.clear();
  CVMXCodeMetadataDatabase::CClassHierarchyIterator it(cls, database, GetScope());
  // Refers to the mask inside result, so what one round changes in it is seen by the next round
  // and by the caller.
  std::uint32_t& mask = result.metaTagMask;
  for (ClassInfo* c = ++it; c; c = ++it) {
    const std::uint32_t from = c->metaTagMask;
    // classType, noDoc, superClass and mixinClasses have no call here, so they stay as the class's
    // own record holds them.
    InheritMetaTag(mask, result.visibility, from, c->visibility, cds::Meta_Visibility);
    InheritMetaTag(mask, result.classLibrary, from, c->classLibrary, cds::Meta_ClassLibrary);
    InheritMetaTag(mask, result.designerClass, from, c->designerClass, cds::Meta_DesignerClass);
    InheritMetaTag(mask, result.dataAware, from, c->dataAware, cds::Meta_DataAware);
    InheritMetaTag(mask, result.dataBindable, from, c->dataBindable, cds::Meta_DataBindable);
    InheritMetaTag(mask, result.ddoHost, from, c->ddoHost, cds::Meta_DDOHost);
    InheritMetaTag(mask, result.helpTopic, from, c->helpTopic, cds::Meta_HelpTopic);
    InheritMetaTag(mask, result.compositeClass, from, c->compositeClass, cds::Meta_CompositeClass);
    InheritMetaTag(mask, result.columnBased, from, c->columnBased, cds::Meta_ColumnBased);
    InheritMetaTag(mask, result.clsid, from, c->clsid, cds::Meta_CLSID);
    InheritMetaTag(mask, result.ddClass, from, c->ddClass, cds::Meta_DDClass);
    InheritMetaTag(mask, result.componentType, from, c->componentType, cds::Meta_ComponentType);
  }
  // Refers to a member of this query, so the query must outlive every use of it.
  return result;
}

CClassMethodsQuery::CClassMethodsQuery(std::string className, MethodPrefix prefix, MethodType methodType,
                                       Visibility visibility, bool inherited, CVMXCodeMetadataDatabase& database,
                                       const std::string* fileName, bool projectScope)
    : CNameSetQuery(database, fileName, projectScope),
      className(std::move(className)),
      prefix(prefix),
      methodType(methodType),
      visibility(visibility),
      inherited(inherited) {}

// Gathers the methods of the prefix into a table first, passing inherited on to the collector, and
// picks names from the finished table.
const NameSet& CClassMethodsQuery::Execute() {
  ClassInfo* cls = FindQueryClass(*this, className, "Class not found: " + className);
  MethodEntryTable table;
  CClassMethodCollector(database, GetScope(), prefix, inherited, table).Collect(cls);
  // Each name is tested once, on its entry after the whole collection; the right method type with
  // another visibility is left out.
  for (const auto& [name, entry] : table)
    if (entry.visibility == visibility && entry.methodType == methodType) result.insert(name);
  return result;
}

CClassMethodMetadataQuery::CClassMethodMetadataQuery(std::string className, std::string methodName,
                                                     MethodPrefix prefix, CVMXCodeMetadataDatabase& database,
                                                     const std::string* fileName, bool projectScope)
    : CMethodQuery(database, fileName, projectScope),
      className(std::move(className)),
      methodName(std::move(methodName)),
      prefix(prefix) {}

const MethodMetadata& CClassMethodMetadataQuery::Execute() {
  // Built first because a missing class is reported with the same text as a missing method.
  const std::string error = "Method not found: " + methodName;
  ClassInfo* cls = FindQueryClass(*this, className, error);
  if (!CMethodMetadataMerger(database, GetScope(), cls, methodName, prefix, result, false).Run())
    throw std::runtime_error(error);
  return result;
}

CObjectLookupQuery::CObjectLookupQuery(std::string objectName, MethodPrefix prefix, Visibility visibility,
                                       bool inherited, CVMXCodeMetadataDatabase& database,
                                       const std::string* fileName, bool projectScope)
    : CMetadataQuery(database, fileName, projectScope),
      objectName(std::move(objectName)),
      prefix(prefix),
      visibility(visibility),
      inherited(inherited) {}

const MethodTypeTable& CObjectLookupQuery::Execute() {
  ObjectInfo* object = database.FindObject(objectName, GetScope());
  if (!object) return result;
  MethodEntryTable table;
  // The object's own methods are entered first, so Collect starts from a table that already holds
  // them, not from an empty one.
  for (const auto& [name, method] : object->methods)
    if (method.namePrefix == prefix) table[name] = MethodEntry{method.metaTagMask, method.visibility, method.methodType};
  // When the object's class is not found in scope there is no error, and the object's own methods
  // are the whole answer.
  if (ClassInfo* cls = database.FindClass(object->superClass, GetScope()))
    CClassMethodCollector(database, GetScope(), prefix, inherited, table).Collect(cls);
  // Filtering comes last, so own and class methods pass the same test; method type is not tested
  // here.
  FilterByVisibility(table, visibility, result);
  return result;
}

}  // namespace cmd
