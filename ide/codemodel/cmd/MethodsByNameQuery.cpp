/*
 * Gathers the methods of one name and prefix from each file visited. Classes and objects give a
 * record merged along their superclass chain, while file-level, global and, on request, external
 * functions are copied as they are, one record per overload.
 */
#include "cmd/MethodsByNameQuery.h"

#include "cmd/MethodCollectors.h"

namespace cmd {

CMethodsByNameQuery::CMethodsByNameQuery(std::string name, MethodPrefix prefix, bool withExternalFunctions,
                                         CVMXCodeMetadataDatabase& database, const std::string* fileName)
    : CMethodListQuery(database, fileName, true),
      name(std::move(name)),
      prefix(prefix),
      withExternalFunctions(withExternalFunctions) {}

void CMethodsByNameQuery::TakeFrom(ClassInfo& start) {
  const Scope* scope = GetScope();
  ClassInfo* owner = database.FindClassMethod(&start, name, prefix, true, scope).second;
  // Marks the class that owns the definition, not the one asked. If B and C both inherit the
  // method from A, whichever comes first gives the record and the other adds nothing.
  if (!owner || !markedClasses.insert(owner).second) return;
  MethodMetadata record;
  if (CMethodMetadataMerger(database, scope, &start, name, prefix, record, false).Run())
    result.push_back(std::move(record));
}

void CMethodsByNameQuery::TakeGlobal(const MethodMap& methods) {
  auto [first, last] = methods.equal_range(name);
  for (auto it = first; it != last; ++it)
    if (it->second.namePrefix == prefix) result.push_back(it->second);
}

void CMethodsByNameQuery::Visit(FileEntry& entry) {
  FileInfo& file = entry.second;
  // A marked class has already given its definition to the result, so the search is spared.
  for (auto& [className, cls] : file.classes)
    if (!markedClasses.count(&cls)) TakeFrom(cls);
  for (auto& [objectName, object] : file.objects) TakeFrom(object);
  TakeGlobal(file.fileLevelMethods);
  TakeGlobal(file.globalMethods);
  if (withExternalFunctions) TakeGlobal(file.externalFunctions);
}

}  // namespace cmd
