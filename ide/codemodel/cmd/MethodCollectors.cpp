// The method collectors and the method metadata merger.
#include "cmd/MethodCollectors.h"

#include <vector>

#include "cmd/CMetadataBuilder.h"

namespace cmd {

// The double quotes are part of the text.
const char* const OBJECT_DEFINED_CATEGORY = "\"Object Defined\"";

// Visibility is judged on the merged entry, so the table must be complete before this runs: until
// then a more basic declaration can still supply the visibility of a name whose tag is unset.
void FilterByVisibility(const MethodEntryTable& table, Visibility visibility, MethodTypeTable& result) {
  for (const auto& [name, entry] : table)
    if (entry.visibility == visibility) result.emplace(name, entry.methodType);
}

CClassMethodCollector::CClassMethodCollector(CVMXCodeMetadataDatabase& database, const Scope* scope,
                                             MethodPrefix prefix, bool inherited, MethodEntryTable& table)
    : database(database), scope(scope), prefix(prefix), inherited(inherited), table(table) {}

void CClassMethodCollector::Take(const MethodMetadata& method) {
  // try_emplace leaves an existing entry alone, so the first declaration to arrive makes it and
  // later ones only fill tags. This relies on CollectFrom delivering the nearest declarations
  // first. If the entry has no visibility tag, a parent tagged intfPublic makes it public and sets
  // the bit, and a grandparent tagged intfPrivate then changes nothing.
  auto [it, added] = table.try_emplace(method.name, MethodEntry{method.metaTagMask, method.visibility, method.methodType});
  if (added) return;
  MethodEntry& e = it->second;
  InheritMetaTag(e.metaTagMask, e.visibility, method.metaTagMask, method.visibility, cds::Meta_Visibility);
  InheritMetaTag(e.metaTagMask, e.methodType, method.metaTagMask, method.methodType, cds::Meta_MethodType);
}

void CClassMethodCollector::CollectFrom(ClassInfo* first) {
  // Depth first, in the order a descent takes: a class, each of its mixins
  // with all they bring, then its superclass. Classes wait on a stack so a
  // long chain of superclasses or mixins costs no recursion.
  std::vector<ClassInfo*> pending{first};
  while (!pending.empty()) {
    ClassInfo* cls = pending.back();
    pending.pop_back();
    // A class reached by two paths, or a cycle in the class names, is handled once; without this
    // test a cycle would keep the loop running forever. The set belongs to the collector, so a
    // second Collect on the same object skips these classes as well.
    if (!visited.insert(cls).second) continue;
    for (const auto& [name, method] : cls->methods)
      if (method.namePrefix == prefix) Take(method);
    if (!inherited) continue;
    // The stack gives back the last class pushed first, so the superclass goes in before the
    // mixins and the mixins go in reversed. For a class with mixins M1 and M2 and superclass S the
    // pushes are S, M2, M1, and the visits are M1 with all it brings, M2, then S.
    if (cls->classType != ctMixin && !cls->superClass.empty())
      if (ClassInfo* super = database.FindClass(cls->superClass, scope)) pending.push_back(super);
    for (auto m = cls->mixinClasses.rbegin(); m != cls->mixinClasses.rend(); ++m)
      if (ClassInfo* mixin = database.FindClass(*m, scope)) pending.push_back(mixin);
  }
}

void CClassMethodCollector::Collect(ClassInfo* start) {
  if (!start) return;
  CollectFrom(start);
  if (!inherited) return;
  // The chain once more: fills tags where the walk stopped at a mixin.
  CVMXCodeMetadataDatabase::CClassHierarchyIterator it(start, database, scope);
  for (ClassInfo* cls = *it; cls; cls = ++it) {
    // This pass adds no names; it only fills unset tags of names already in the table.
    for (auto& [name, entry] : table) {
      auto [first, last] = cls->methods.equal_range(name);
      for (auto m = first; m != last; ++m) {
        if (m->second.namePrefix != prefix) continue;
        InheritMetaTag(entry.metaTagMask, entry.visibility, m->second.metaTagMask, m->second.visibility,
                       cds::Meta_Visibility);
        InheritMetaTag(entry.metaTagMask, entry.methodType, m->second.metaTagMask, m->second.methodType,
                       cds::Meta_MethodType);
        // Only the first method of this name and prefix in a class counts here, whereas the walk
        // above hands every overload to Take.
        break;
      }
    }
  }
}

bool MakeChildMethod(cds::CDocument& doc, const std::string& fileKey, const cds::Node& child, MethodPrefix prefix,
                     MethodMetadata& record) {
  switch (child.GetNodeType()) {
    case cds::cdsNodeType_Function:
      if (prefix != mpGet || child.name.empty()) return false;
      record = MakeFunctionMetadata(doc, fileKey, static_cast<const cds::FunctionNode&>(child));
      return true;
    case cds::cdsNodeType_Procedure: {
      const auto& procedure = static_cast<const cds::ProcedureNode&>(child);
      // A set procedure answers only to mpSet and any other procedure only to mpMsg, so mpGet
      // matches no procedure.
      const bool wanted = procedure.procedureSet ? prefix == mpSet : prefix == mpMsg;
      if (!wanted || child.name.empty()) return false;
      record = MakeProcedureMetadata(doc, fileKey, procedure);
      return true;
    }
    case cds::cdsNodeType_Property: {
      const auto& property = static_cast<const cds::PropertyNode&>(child);
      if (prefix == mpGet) {
        // MakePropertyMetadata returns both access methods as a pair, the get record first and the
        // set record second.
        record = MakePropertyMetadata(doc, fileKey, property).first;
        return true;
      }
      if (prefix == mpSet && !property.isPrivate && !child.name.empty()) {
        record = MakePropertyMetadata(doc, fileKey, property).second;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

CObjectMethodCollector::CObjectMethodCollector(CVMXCodeMetadataDatabase& database, const Scope* scope,
                                               cds::CDocument& document, const std::string& fileKey,
                                               MethodPrefix prefix, bool inherited, MethodEntryTable& table)
    : database(database),
      scope(scope),
      document(document),
      fileKey(fileKey),
      prefix(prefix),
      inherited(inherited),
      table(table) {}

void CObjectMethodCollector::Collect(const cds::ObjectNode& object) {
  for (const cds::Node* child = object.firstChild.get(); child; child = child->nextSibling.get()) {
    MethodMetadata record;
    // Assignment, unlike the try_emplace in Take, lets a later child of the same name replace an
    // earlier one. The children go in before the class is collected, so the object's own
    // declarations count as the nearest and the class only fills their unset tags or adds names.
    if (MakeChildMethod(document, fileKey, *child, prefix, record))
      table[record.name] = MethodEntry{record.metaTagMask, record.visibility, record.methodType};
  }
  // Without a scope the class is not looked up at all, and the table keeps just the object's own
  // methods.
  if (!scope) return;
  if (ClassInfo* cls = database.FindClass(object.superClass, scope))
    CClassMethodCollector(database, scope, prefix, inherited, table).Collect(cls);
}

CMethodMetadataMerger::CMethodMetadataMerger(CVMXCodeMetadataDatabase& database, const Scope* scope,
                                             ClassInfo* start, std::string name, MethodPrefix prefix,
                                             MethodMetadata& result, bool found)
    : database(database),
      scope(scope),
      start(start),
      name(std::move(name)),
      prefix(prefix),
      result(result),
      found(found) {}

bool CMethodMetadataMerger::Run() {
  CVMXCodeMetadataDatabase::CClassHierarchyIterator it(start, database, scope);
  for (ClassInfo* cls = *it; cls; cls = ++it) {
    auto [method, owner] = database.FindClassMethod(cls, name, prefix, false, scope);
    if (!method) continue;
    // Overwritten at each definition found, so it ends as the owner of the most basic one. It
    // stays null when the chain defines nothing, even if the result was already a record on entry.
    declaringClass = owner;
    if (!found) {
      // Copies the whole record, mask included, so the tags set here are closed to every later
      // definition.
      result = *method;
      found = true;
      continue;
    }
    // A reference into the result: each bit set below is seen by the next, more basic class.
    std::uint32_t& mask = result.metaTagMask;
    const std::uint32_t from = method->metaTagMask;
    // Parameters follow no tag and are replaced every time, so the most basic definition decides
    // them while the nearest decides the tags. With definitions in A, its superclass B and B's
    // superclass C, the list comes from C, but a category tagged in A stays. Name, return type and
    // the other fields not merged here remain those of the first record.
    result.parameters = method->parameters;
    InheritMetaTag(mask, result.visibility, from, method->visibility, cds::Meta_Visibility);
    InheritMetaTag(mask, result.methodType, from, method->methodType, cds::Meta_MethodType);
    InheritMetaTag(mask, result.category, from, method->category, cds::Meta_Category);
    InheritMetaTag(mask, result.initialValue, from, method->initialValue, cds::Meta_InitialValue);
    InheritMetaTag(mask, result.columnBased, from, method->columnBased, cds::Meta_ColumnBased);
    InheritMetaTag(mask, result.propertyType, from, method->propertyType, cds::Meta_PropertyType);
    InheritMetaTag(mask, result.foldedProperty, from, method->foldedProperty, cds::Meta_FoldedProperty);
    InheritMetaTag(mask, result.designTime, from, method->designTime, cds::Meta_DesignTime);
    InheritMetaTag(mask, result.itemParameter, from, method->itemParameter, cds::Meta_ItemParameter);
    InheritMetaTag(mask, result.enumList, from, method->enumList, cds::Meta_EnumList);
  }
  return found;
}

}  // namespace cmd
