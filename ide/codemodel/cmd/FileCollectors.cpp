// The per-file collectors.
#include "cmd/FileCollectors.h"

namespace cmd {

CFileSymbolCollector::CFileSymbolCollector(std::string methodName, MethodPrefix prefix, bool includeExternalFunctions,
                                           CVMXCodeMetadataDatabase& database, const std::string* fileName,
                                           bool projectScope)
    : CMethodListQuery(database, fileName, projectScope),
      methodName(std::move(methodName)),
      prefix(prefix),
      includeExternalFunctions(includeExternalFunctions) {}

// The lookup covers the record's own methods, but what is reported is the merged form. The merger
// is given the name and prefix, not the entry found, so several matching entries that lead to one
// declaring class add a single result.
void CFileSymbolCollector::FromRecord(ClassInfo& record) {
  auto [first, last] = record.methods.equal_range(methodName);
  for (auto it = first; it != last; ++it) {
    if (it->second.namePrefix != prefix) continue;
    MethodMetadata merged;
    CMethodMetadataMerger merger(database, GetScope(), &record, methodName, prefix, merged, false);
    // Run stands first because declaringClass is read only after it succeeds; a false `second`
    // means the class was already reported.
    if (!merger.Run() || !declaringClasses.insert(merger.declaringClass).second) continue;
    result.push_back(std::move(merged));
  }
}

// Copies every match without looking for duplicates, so overloads and equal declarations in
// several files each get their own entry.
void CFileSymbolCollector::Append(const MethodMap& methods) {
  auto [first, last] = methods.equal_range(methodName);
  for (auto it = first; it != last; ++it)
    if (it->second.namePrefix == prefix) result.push_back(it->second);
}

void CFileSymbolCollector::Visit(FileEntry& entry) {
  FileInfo& file = entry.second;
  // The set holds record addresses, so the records must stay in place while the collector is in
  // use.
  for (auto& [name, cls] : file.classes)
    if (!declaringClasses.count(&cls)) FromRecord(cls);
  for (auto& [name, object] : file.objects) FromRecord(object);
  Append(file.fileLevelMethods);
  Append(file.globalMethods);
  if (includeExternalFunctions) Append(file.externalFunctions);
}

CClassNameCollector::CClassNameCollector(MethodPrefix prefix, Visibility visibility,
                                         CVMXCodeMetadataDatabase& database, const std::string* fileName,
                                         bool projectScope)
    : CMetadataQuery(database, fileName, projectScope), prefix(prefix), visibility(visibility) {}

// emplace leaves a name already present alone, so the order of the steps in Visit decides whose
// method type is kept.
void CClassNameCollector::Insert(const MethodMap& methods) {
  for (const auto& [name, method] : methods)
    if (method.namePrefix == prefix && method.visibility == visibility) result.emplace(name, method.methodType);
}

void CClassNameCollector::Visit(FileEntry& entry) {
  FileInfo& file = entry.second;
  for (auto& [name, cls] : file.classes) {
    // A fresh table per class keeps one class's entries apart until they have been filtered by
    // visibility.
    MethodEntryTable table;
    CClassMethodCollector(database, GetScope(), prefix, false, table).Collect(&cls);
    FilterByVisibility(table, visibility, result);
  }
  for (const auto& [name, object] : file.objects) Insert(object.methods);
  Insert(file.fileLevelMethods);
  Insert(file.globalMethods);
}

}  // namespace cmd
