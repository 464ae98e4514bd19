// Dependency closures: the set of file keys one file can see, kept in its
// record for one generation and taken back from the cache when the file is
// rebuilt with the same dependency list.
#include "cmd/CVMXCodeMetadataDatabase.h"

namespace cmd {

namespace {

// Adds `from` to `into`; a set merged into itself stays as it is.
void Merge(NameSet& into, const NameSet& from) {
  if (&into != &from) into.insert(from.begin(), from.end());
}

}  // namespace

const Scope* CVMXCodeMetadataDatabase::GetFileDependencies(const std::string& name, bool useProject) {
  auto it = FindFile(name);
  if (it == files.end()) return nullptr;
  return GetDependencyClosure(*it, useProject);
}

const Scope* CVMXCodeMetadataDatabase::GetDependencyClosure(FileEntry& entry, bool useProject) {
  if (useProject && !currentProject.empty()) {
    const Scope* project = GetFileDependencies(currentProject, false);
    if (project && project->count(entry.first)) return project;
  }
  auto [closure, incomplete] = BuildDependencyClosure(entry);
  return incomplete ? CompleteDependencyClosure(entry) : closure;
}

std::pair<const Scope*, bool> CVMXCodeMetadataDatabase::BuildDependencyClosure(FileEntry& entry) {
  FileInfo& record = entry.second;
  if (!record.dependencyClosure.empty() && record.closureGeneration == dependencyGeneration)
    return {&record.dependencyClosure, record.closureIncomplete};

  if (record.dependencyClosure.empty()) {
    auto cached = dependencyCache.find(entry.first);
    if (cached != dependencyCache.end() && cached->second.generation == dependencyGeneration &&
        !cached->second.closure.empty() && cached->second.dependencies == record.dependencies) {
      record.dependencyClosure = std::move(cached->second.closure);
      cached->second.closure.clear();
      record.closureGeneration = cached->second.generation;
      record.closureIncomplete = false;
      return {&record.dependencyClosure, false};
    }
  }

  // Current and marked incomplete before the walk, so a cycle leading back
  // here meets this partial closure and stops.
  record.dependencyClosure.clear();
  record.closureGeneration = dependencyGeneration;
  record.closureIncomplete = true;
  record.dependencyClosure.insert(entry.first);
  record.dependencyClosure.insert(std::string());

  bool incomplete = false;
  for (const auto& name : record.dependencies) {
    auto dep = FindFile(name);
    if (dep == files.end()) {
      record.dependencyClosure.insert(name);
      if (invalidFiles.count(DependencyKey(name))) incomplete = true;
      continue;
    }
    auto [closure, depIncomplete] = BuildDependencyClosure(*dep);
    Merge(record.dependencyClosure, *closure);
    if (depIncomplete) incomplete = true;
  }
  record.closureIncomplete = incomplete;
  return {&record.dependencyClosure, incomplete};
}

const Scope* CVMXCodeMetadataDatabase::CompleteDependencyClosure(FileEntry& entry) {
  FileInfo& record = entry.second;
  if (!record.closureIncomplete) return &record.dependencyClosure;
  record.closureIncomplete = false;
  bool incomplete = false;
  for (const auto& name : record.dependencies) {
    auto dep = FindFile(name);
    if (dep == files.end()) {
      if (invalidFiles.count(DependencyKey(name))) incomplete = true;
      continue;
    }
    Merge(record.dependencyClosure, *CompleteDependencyClosure(*dep));
    if (dep->second.closureIncomplete) incomplete = true;
  }
  record.closureIncomplete = incomplete;
  return &record.dependencyClosure;
}

}  // namespace cmd
