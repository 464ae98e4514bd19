// Lookups of declarations within a scope, the superclass walk and the
// method search through mixins and superclasses.
#include <strings.h>

#include "cds/MetaTag.h"
#include "cmd/CVMXCodeMetadataDatabase.h"

namespace cmd {

namespace {

// The declaration of `name` in the first file of the index's entries that
// the scope holds (any file without a scope).
template <class T>
T* IndexLookup(FileMap& files, const NameIndex& index, const std::string& name, const Scope* scope,
               NameMap<T> FileInfo::*kind) {
  auto [first, last] = index.equal_range(name);
  for (auto it = first; it != last; ++it) {
    // Several files may declare the same name, so entries outside the scope are skipped until one
    // inside it turns up.
    if (scope && !scope->count(it->second)) continue;
    auto file = files.find(it->second);
    if (file == files.end()) return nullptr;
    auto& declared = file->second.*kind;
    auto found = declared.find(name);
    // The first entry in scope settles the answer, even when it is null. The pointer leads into
    // the file's record and is valid until that record is removed or rebuilt.
    return found == declared.end() ? nullptr : &found->second;
  }
  return nullptr;
}

}  // namespace

// Looks for a real class first and follows an alias only when there is none. If A is an alias of B
// and B is a class, the first pass moves from A to B and the second returns B.
ClassInfo* CVMXCodeMetadataDatabase::FindClass(const std::string& name, const Scope* scope) {
  NameSet followed;
  std::string current = name;
  for (;;) {
    // Callers pass superclass names unchecked; an empty one marks the end of a chain.
    if (current.empty()) return nullptr;
    if (ClassInfo* cls = IndexLookup(files, classIndex, current, scope, &FileInfo::classes)) return cls;
    AliasClassInfo* alias = FindAliasClass(current, scope);
    if (!alias || alias->aliasedClass.empty()) return nullptr;
    // With A an alias of B and B an alias of A, the third pass meets A again, the insertion fails
    // and the search ends with null instead of looping.
    if (!followed.insert(current).second) return nullptr;  // the chain came back
    current = alias->aliasedClass;
  }
}

// Tries the name as given, then again with each leading "u_" taken off, in either case of the
// letter: "U_u_Foo" is looked up as itself, as "u_Foo" and as "Foo". Each pass shortens the name
// by two characters, so the loop ends.
AliasClassInfo* CVMXCodeMetadataDatabase::FindAliasClass(const std::string& name, const Scope* scope) {
  std::string current = name;
  for (;;) {
    if (AliasClassInfo* alias = IndexLookup(files, aliasClassIndex, current, scope, &FileInfo::aliasClasses))
      return alias;
    if (current.size() < 2 || strncasecmp(current.c_str(), "u_", 2) != 0) return nullptr;
    current.erase(0, 2);
  }
}

StructMetadata* CVMXCodeMetadataDatabase::FindStruct(const std::string& name, const Scope* scope) {
  return name.empty() ? nullptr : IndexLookup(files, structIndex, name, scope, &FileInfo::structs);
}

AliasTypeInfo* CVMXCodeMetadataDatabase::FindAliasType(const std::string& name, const Scope* scope) {
  return name.empty() ? nullptr : IndexLookup(files, aliasTypeIndex, name, scope, &FileInfo::aliasTypes);
}

ObjectInfo* CVMXCodeMetadataDatabase::FindObject(const std::string& name, const Scope* scope) {
  return name.empty() ? nullptr : IndexLookup(files, objectIndex, name, scope, &FileInfo::objects);
}

std::vector<std::string>* CVMXCodeMetadataDatabase::FindTable(const std::string& name, const Scope* scope) {
  if (name.empty()) return nullptr;
  auto entry = tableIndex.find(name);
  // One index entry is examined, so a table whose indexed file lies outside the scope is reported
  // as missing.
  if (entry == tableIndex.end() || (scope && !scope->count(entry->second))) return nullptr;
  auto file = files.find(entry->second);
  if (file == files.end()) return nullptr;
  auto table = file->second.tables.find(name);
  return table == file->second.tables.end() ? nullptr : &table->second;
}

CVMXCodeMetadataDatabase::CClassHierarchyIterator::CClassHierarchyIterator(ClassInfo* cls,
                                                                           CVMXCodeMetadataDatabase& database,
                                                                           const Scope* scope)
    : current(cls), database(database), scope(scope) {
  // The start class counts as visited, so a cycle leading back to it ends the walk.
  if (current) visited.insert(current);
}

// Steps to the superclass, resolved through aliases by FindClass, and returns it. Null means an
// empty or unresolved superclass or a cycle; further steps then stay at null.
ClassInfo* CVMXCodeMetadataDatabase::CClassHierarchyIterator::operator++() {
  if (!current) return nullptr;
  current = database.FindClass(current->superClass, scope);
  if (current && !visited.insert(current).second) current = nullptr;  // a superclass cycle
  return current;
}

std::pair<MethodMetadata*, ClassInfo*> CVMXCodeMetadataDatabase::FindClassMethod(ClassInfo* cls,
                                                                                 const std::string& name,
                                                                                 std::int32_t prefix,
                                                                                 bool searchSuperclasses,
                                                                                 const Scope* scope) {
  // A fresh set for each search, shared by the recursion into mixins, so that mixins that refer to
  // each other cannot recurse without end.
  std::set<const ClassInfo*> visited;
  return FindClassMethodIn(cls, name, prefix, searchSuperclasses, scope, visited);
}

std::pair<MethodMetadata*, ClassInfo*> CVMXCodeMetadataDatabase::FindClassMethodIn(
    ClassInfo* cls, const std::string& name, std::int32_t prefix, bool searchSuperclasses, const Scope* scope,
    std::set<const ClassInfo*>& visited) {
  // The superclass chain is walked in this loop; mixins recurse one level.
  while (cls) {
    if (!visited.insert(cls).second) return {nullptr, nullptr};
    auto [first, last] = cls->methods.equal_range(name);
    // One name can have several entries, such as a get and a set method; the prefix tells them
    // apart.
    for (auto it = first; it != last; ++it)
      if (it->second.namePrefix == prefix) return {&it->second, cls};
    // Mixins come after the class's own methods and before its superclass, in declared order, so
    // the class overrides its mixins and they override what is inherited. The class returned is
    // the one that holds the method, which may be a mixin.
    for (const auto& mixinName : cls->mixinClasses) {
      if (ClassInfo* mixin = FindClass(mixinName, scope)) {
        // The false keeps a mixin's superclasses out of the search; mixins named by the mixin
        // itself are still followed.
        auto found = FindClassMethodIn(mixin, name, prefix, false, scope, visited);
        if (found.first) return found;
      }
    }
    if (!searchSuperclasses) return {nullptr, nullptr};
    cls = FindClass(cls->superClass, scope);
  }
  return {nullptr, nullptr};
}

// Returns the component type of the nearest class that gives the tag explicitly, and whether the
// walk ended without an unresolved superclass or a cycle. If the class itself has the tag but
// names a superclass that is not in scope, the result is its type with false.
std::pair<std::int32_t, bool> CVMXCodeMetadataDatabase::GetInheritedComponentType(ClassInfo* cls,
                                                                                   const Scope* scope) {
  if (!cls) return {cmpntNone, true};
  CClassHierarchyIterator it(cls, *this, scope);
  std::int32_t value = cmpntNone;
  bool taken = false;
  for (ClassInfo* c = cls;;) {
    if (value != cmpntNone) return {value, true};
    if (!taken && (c->metaTagMask & cds::Meta_ComponentType)) {
      // Taken once: an explicit cmpntNone lets the walk go on, but a tag further up no longer
      // replaces it.
      value = c->componentType;
      taken = true;
    }
    if (c->superClass.empty()) return {value, true};
    c = ++it;
    if (!c) return {value, false};
  }
}

}  // namespace cmd

