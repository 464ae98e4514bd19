// Keeping the database up to date: parsing files into it, live documents,
// invalidation and the linking of methods declared for other files' classes.
#include <strings.h>

#include <stdexcept>

#include "cmd/CMetadataBuilder.h"
#include "cmd/CVMXCodeMetadataDatabase.h"
#include "cmd/FileTime.h"
#include "utils/FileNames.h"

namespace cmd {

namespace {

// Counts one level of nesting for as long as it lives.
class DepthGuard {
 public:
  // Undoing the count in the destructor keeps parseDepth right when a parse throws; ParseFile
  // relies on the value 1 to recognise the outermost call.
  explicit DepthGuard(std::int32_t& depth) : depth(depth) { ++depth; }
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  std::int32_t& depth;
};

// Keeps the key in the set while its record is built.
class BuildingGuard {
 public:
  BuildingGuard(NameSet& set, const std::string& key) : set(set), key(key) { set.insert(key); }
  ~BuildingGuard() { set.erase(key); }
  BuildingGuard(const BuildingGuard&) = delete;
  BuildingGuard& operator=(const BuildingGuard&) = delete;

 private:
  NameSet& set;
  // A copy, so the destructor can erase the key whatever becomes of the string passed in.
  std::string key;
};

// A file whose time cannot be read counts as 0, which lets the comparisons go on without an error.
std::int64_t FileTimeOrZero(const std::string& path) { return ReadFileTime(path).value_or(0); }

// Leaves out the name, because FindSameMethod has already narrowed the entries to one name.
// Prefix, line and file then identify the declaration.
bool SameMethod(const MethodMetadata& a, const MethodMetadata& b) {
  return a.namePrefix == b.namePrefix && a.line == b.line && strcasecmp(a.file.c_str(), b.file.c_str()) == 0;
}

// The first entry of the method's name in the map that is the same method.
MethodMap::iterator FindSameMethod(MethodMap& methods, const std::string& name, const MethodMetadata& method) {
  auto [first, last] = methods.equal_range(name);
  for (auto it = first; it != last; ++it)
    if (SameMethod(it->second, method)) return it;
  return methods.end();
}

// Erases the first index entry of the name that names the key.
void EraseIndexEntry(NameIndex& index, const std::string& name, const std::string& key) {
  auto [first, last] = index.equal_range(name);
  for (auto it = first; it != last; ++it) {
    // Other files may have entries under the same name, so the key picks the one to erase. The
    // return must follow at once, as the iterator is no longer valid.
    if (strcasecmp(it->second.c_str(), key.c_str()) == 0) {
      index.erase(it);
      return;
    }
  }
}

}  // namespace

// Works in a fixed order: the current project, then the file asked for, then the relinking of
// methods, which needs the classes that the parsing has put back. With a null file nothing is
// parsed, but queued links are still made.
void CVMXCodeMetadataDatabase::Synchronize(const std::string* file) {
  if (file && !currentProject.empty() && !invalidFiles.empty()) {
    try {
      const Scope* closure = GetFileDependencies(currentProject, false);
      bool parse = !closure;
      // The project is parsed when its closure is unknown or holds an invalid file; invalid files
      // outside the closure do not trigger it.
      for (auto it = invalidFiles.begin(); !parse && it != invalidFiles.end(); ++it) parse = closure->count(*it) != 0;
      if (parse) ParseFile(currentProject);
    } catch (...) {
      // A project that fails to parse leaves the invalid set, so the failure is not repeated at
      // each query; InvalidateFile can put it back.
      invalidFiles.erase(currentProject);
    }
  }
  if (file && !invalidFiles.empty()) {
    const std::string name = *file;
    std::string key;
    try {
      key = GetFullPath(name).second;
      if (invalidFiles.count(key)) ParseFile(name);
    } catch (...) {
      // The name as given and its key: an absolute name would otherwise be
      // retried at every query.
      invalidFiles.erase(name);
      if (!key.empty()) invalidFiles.erase(key);
    }
  }
  while (!validationQueue.empty()) {
    const std::string key = *validationQueue.begin();
    auto it = FindFile(key);
    // A queued file without a record is dropped from the queue with nothing linked.
    if (it != files.end()) LinkForClassMethods(*it);
    validationQueue.erase(key);
  }
}

// Used when a file's own record can stay: its dependencies may still be invalid and are parsed
// here. The outermost call also adds the known closure to the builder's scope files.
void CVMXCodeMetadataDatabase::KeepUpToDate(const std::string& key) {
  if (parseDepth == 1) {
    if (const Scope* closure = GetFileDependencies(key, false))
      builder->scopeFiles.insert(closure->begin(), closure->end());
  }
  ParseInvalidatedDependencies(key);
}

void CVMXCodeMetadataDatabase::BuildRecord(cds::CDocument& document, const std::string& key, std::int64_t time) {
  // The record is entered before Build runs. If the file is reached again meanwhile, ParseFile
  // finds this record and takes the KeepUpToDate path instead of building it a second time.
  FileInfo& record = files[key];
  record = FileInfo();
  record.modificationTime = StoredFileTime(time);
  record.componentType = cmpntNone;
  record.fileMode = CMD_FILE_MODE_AUTONOMOUS;
  BuildingGuard building(buildingFiles, key);
  builder->Build(document, key);
}

// Makes the file's record current from one of two sources: an attached live document, or the file
// on disk when its time differs from the stored one. Errors from the path lookup or the parser
// reach the caller.
void CVMXCodeMetadataDatabase::ParseFile(const std::string& name) {
  const FilePath path = GetFullPath(name);
  const std::string& key = path.second;
  DepthGuard depth(parseDepth);
  if (parseDepth == 1) {
    // Nested calls share the builder's state and parsedFiles with the outermost one, so just that
    // one may clear them.
    builder->Reset();
    parsedFiles.clear();
  }

  auto live = liveDocuments.find(path.first);
  if (live != liveDocuments.end()) {
    // For a live document an existing record is current whatever the file time, because attaching
    // or invalidating it removes the record.
    if (FindFile(key) != files.end()) {
      KeepUpToDate(key);
      return;
    }
    if (!invalidFiles.empty()) {
      invalidFiles.erase(key);
      validationQueue.erase(key);
    }
    parsedFiles.insert(key);
    BuildRecord(*live->second, key, 0);
    return;
  }

  auto record = FindFile(key);
  if (record != files.end()) {
    // A record still being built is left alone too, which ends the recursion when files depend on
    // each other in a circle.
    if (buildingFiles.count(key) || SameFileTime(record->second.modificationTime, FileTimeOrZero(path.first))) {
      KeepUpToDate(key);
      return;
    }
    // Removes the stale record with its index entries and queues its linked files; the key this
    // adds to invalidFiles is taken out again just below.
    InvalidateFile(key);
  }
  if (!invalidFiles.empty()) {
    invalidFiles.erase(key);
    validationQueue.erase(key);
  }
  // Read before parsing: if the file is saved during the parse, the stored time is the older one
  // and the next ParseFile sees a difference.
  const std::int64_t time = FileTimeOrZero(path.first);
  CDocument document(this, key);
  {
    cds::parser::CParser parser(&document, this);
    parser.ParseFile(document.Root(), path.first);
  }
  // Marked before the build, so that ParseInvalidatedDependencies does not walk this file again if
  // it is reached from there.
  parsedFiles.insert(key);
  BuildRecord(document, key, time);
}

// Parses at each call, without comparing times. The document carries the path, while the record
// goes under the empty key that marks base file symbols.
void CVMXCodeMetadataDatabase::ParseBaseFile(const std::string& path) {
  const std::int64_t time = FileTimeOrZero(path);
  CDocument document(this, path);
  {
    cds::parser::CParser parser(&document, this);
    parser.ParseFile(document.Root(), path);
  }
  BuildRecord(document, std::string(), time);
}

// Walks the dependencies depth first, with parsedFiles as the visited set that stops cycles. If A
// depends on a valid B and B on an invalid C, the walk passes through B and parses C.
void CVMXCodeMetadataDatabase::ParseInvalidatedDependencies(const std::string& name) {
  if (invalidFiles.empty() || parsedFiles.count(name)) return;
  parsedFiles.insert(name);
  builder->scopeFiles.insert(name);
  auto it = FindFile(name);
  if (it == files.end()) return;
  // A copy: parsing may replace records.
  const std::vector<std::string> dependencies = it->second.dependencies;
  for (const auto& dependency : dependencies) {
    const std::string key = DependencyKey(dependency);
    if (invalidFiles.count(key)) {
      try {
        ParseFile(dependency);
      } catch (...) {
        // A dependency that fails is dropped from the invalid set and the loop goes on with the
        // rest.
        invalidFiles.erase(key);
      }
    } else {
      ParseInvalidatedDependencies(dependency);
    }
  }
}

void CVMXCodeMetadataDatabase::AttachDocument(const std::string& fullPath, cds::CDocument* document) {
  if (fullPath.empty()) return;
  // The map keeps a bare pointer, so the document must stay alive until DetachDocument is called
  // for the same path.
  liveDocuments[fullPath] = document;
  InvalidateFile(fullPath);
}

void CVMXCodeMetadataDatabase::DetachDocument(const std::string& fullPath) {
  if (fullPath.empty()) return;
  liveDocuments.erase(fullPath);
  // With the record gone and no live document left, the next ParseFile reads the file from disk.
  InvalidateFile(fullPath);
}

void CVMXCodeMetadataDatabase::InvalidateFile(const std::string& name) {
  std::string key = name;
  if (utils::IsAbsolutePath(name)) {
    try {
      key = GetFullPath(name).second;
    } catch (const std::exception&) {
      // An absolute path that has no key in the database cannot have a record to invalidate.
      return;
    }
  }
  // A key that is already invalid needs no more work, and the empty key of the base file is not
  // accepted.
  if (key.empty() || !invalidFiles.insert(key).second) return;
  auto it = FindFile(key);
  // Must precede RemoveFile, which destroys linkedFiles. The files queued here may have added
  // methods to this file's classes, and Synchronize links those again once the classes are back.
  if (it != files.end()) validationQueue.insert(it->second.linkedFiles.begin(), it->second.linkedFiles.end());
  RemoveFile(key);
}

void CVMXCodeMetadataDatabase::RemoveFile(const std::string& key) {
  auto it = FindFile(key);
  if (it != files.end()) RemoveRecord(it);
}

void CVMXCodeMetadataDatabase::RemoveRecord(FileMap::iterator it) {
  // Runs while the record still exists, since it takes the dependency data out of it.
  CacheDependencyState(*it);
  FileInfo& record = it->second;
  const std::string& fileKey = it->first;
  for (const auto& entry : record.classes) EraseIndexEntry(classIndex, entry.first, fileKey);
  for (const auto& entry : record.structs) EraseIndexEntry(structIndex, entry.first, fileKey);
  for (const auto& entry : record.aliasTypes) EraseIndexEntry(aliasTypeIndex, entry.first, fileKey);
  for (const auto& entry : record.aliasClasses) EraseIndexEntry(aliasClassIndex, entry.first, fileKey);
  for (const auto& entry : record.objects) EraseIndexEntry(objectIndex, entry.first, fileKey);
  for (const auto& entry : record.tables) tableIndex.erase(entry.first);
  // Methods this file contributed to classes of other files are held there as copies, so they have
  // to be taken out one by one or they would outlive their file.
  for (const auto& [className, methods] : record.forClassMethods) {
    ClassInfo* cls = FindClass(className, &record.linkedFiles);
    if (!cls) continue;
    for (const auto& [methodName, method] : methods) {
      auto found = FindSameMethod(cls->methods, methodName, method);
      if (found != cls->methods.end()) cls->methods.erase(found);
    }
  }
  // Comes last, because record and fileKey refer into this entry.
  files.erase(it);
}

void CVMXCodeMetadataDatabase::CacheDependencyState(FileEntry& entry) {
  FileInfo& record = entry.second;
  DependencyCacheEntry& cached = dependencyCache[entry.first];
  // Swapped instead of copied, as the record is about to be erased.
  cached.dependencies.swap(record.dependencies);
  cached.generation = record.closureGeneration;
  cached.closure.swap(record.dependencyClosure);
  // An incomplete closure is not kept for reuse; the dependencies and the generation are.
  if (record.closureIncomplete) cached.closure.clear();
}

void CVMXCodeMetadataDatabase::LinkForClassMethods(FileEntry& entry) {
  FileInfo& record = entry.second;
  for (const auto& [className, methods] : record.forClassMethods) {
    ClassInfo* cls = FindClass(className, &record.linkedFiles);
    if (!cls) continue;
    for (const auto& [methodName, method] : methods) {
      // Makes linking repeatable: a file that is queued again adds no second copy of a method the
      // class already has.
      if (FindSameMethod(cls->methods, methodName, method) != cls->methods.end()) continue;
      cls->methods.emplace(methodName, method);
      // Notes the method's file at the class's file, so that invalidating the latter queues the
      // former for relinking.
      files[cls->file].linkedFiles.insert(method.file);
    }
  }
}

}  // namespace cmd
