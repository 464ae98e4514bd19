// Opening, loading and saving the database, and the operations that change
// what the whole database depends on: the current project, the
// conditional-parse symbols and the search path.
#include <algorithm>
#include <stdexcept>

#include "cmd/CMetadataBuilder.h"
#include "cmd/CVMXCodeMetadataDatabase.h"
#include "cmd/FileTime.h"
#include "cmd/MetadataArchive.h"
#include "platform/fileio/platfile.h"
#include "platform/msgsink/msgsink.h"
#include "utils/FileNames.h"

namespace cmd {

namespace {

const char NO_BASE_DATABASE[] =
    "Unable to load system base metadata database. The system base metadata database may be missing or "
    "incompatible.";
const char WRITE_FAILED[] = "Unable to write to metadata database file:\n";
const char SAVE_FAILED[] = "Internal error while saving database file:\n";
constexpr int TEMP_NAME_TRIES = 100;

// A descriptor of the platform file layer, closed however the work ends.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd(fd) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Close() {
    int rc = fd >= 0 ? platCloseFile(fd) : 0;
    fd = -1;
    return rc;
  }
  int fd;
};

// A temporary file that is deleted unless it was put in place.
class TempFile {
 public:
  explicit TempFile(std::string name) : name(std::move(name)) {}
  ~TempFile() {
    if (!name.empty()) platDeleteFile(name.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string name;
};

// The whole file; false when it does not open. std::runtime_error when a
// read fails after the open.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  FileHandle file(platOpenFile(path.c_str(), PLAT_READ, PLAT_SHARE_READ));
  if (file.fd < 0) return false;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    std::int32_t n = platReadFile(file.fd, buffer, sizeof buffer);
    if (n < 0) throw std::runtime_error("input stream error");
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Whether a stored record key can name a file: an extension, no separator
// at either end, and only bytes the code page prints. A damaged file gives
// keys that no file resolves to; the database is then not used.
bool IsFileKey(const std::string& key) {
  if (!utils::HasExtension(key)) return false;
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (separator(key.front()) || separator(key.back())) return false;
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return false;  // unassigned
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 20);
    std::int32_t n = platWriteFile(fd, bytes.data() + done, static_cast<std::uint32_t>(chunk));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string TempName(const std::string& path, int i) { return path + ".tmp" + (i ? std::to_string(i) : std::string()); }

// A save holds its temporary open without sharing until it is renamed into
// place; a temporary that opens so is left by a save that was stopped and
// is deleted, so the names never run out.
void RemoveStaleTemporaries(const std::string& path) {
  for (int i = 0; i < TEMP_NAME_TRIES; i++) {
    const std::string name = TempName(path, i);
    if (platFileKind(name.c_str()) != PLAT_KIND_FILE) continue;
    int fd = platOpenFile(name.c_str(), PLAT_WRITE, PLAT_SHARE_NONE);
    if (fd < 0) continue;  // a save in progress
    platDeleteFile(name.c_str());
    platCloseFile(fd);
  }
}

}  // namespace

CNoBaseDatabaseError::CNoBaseDatabaseError() : std::runtime_error(NO_BASE_DATABASE) {}

CVMXCodeMetadataDatabase::CVMXCodeMetadataDatabase(const std::string& file, const std::string& path)
    : CVMXCodeMetadataDatabase() {
  databaseFile = file;
  SetSearchPath(path);
  if (Load(databaseFile, false)) return;
  if (Load(GetBaseMetadataPath(), true)) return;
  databaseFile.clear();  // the destructor runs: nothing may be written
  throw CNoBaseDatabaseError();
}

CVMXCodeMetadataDatabase::~CVMXCodeMetadataDatabase() {
  if (databaseFile.empty()) return;
  try {
    Save(databaseFile);
  } catch (const std::exception& e) {
    std::string text = std::string(e.what()) + "\n\nEnsure you have full write access to this file.";
    platMessageBox(text.c_str(), "Benchloft Error", MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL | MB_TOPMOST);
  } catch (...) {
  }
}

bool CVMXCodeMetadataDatabase::Load(const std::string& path, bool isBase) {
  std::string bytes;
  try {
    if (path.empty() || !ReadWholeFile(path, bytes)) return false;
  } catch (const std::exception&) {
    files.clear();
    RebuildIndices();
    return false;
  }
  const std::int64_t time = ReadFileTime(path).value_or(0);
  try {
    ReadMetadataArchive(bytes, files, conditionalSymbols);
    if (isBase) {
      auto base = files.find(std::string());
      if (base == files.end()) throw std::runtime_error("Invalid system base metadata database");
      base->second.modificationTime = StoredFileTime(time);
    } else {
      CheckBaseMetadata();
      for (const auto& entry : files)
        if (!entry.first.empty() && !IsFileKey(entry.first)) throw std::runtime_error("Invalid file key");
    }
    RebuildIndices();
    InvalidateChangedFiles();
  } catch (const std::exception&) {
    files.clear();
    RebuildIndices();
    return false;
  }
  return true;
}

void CVMXCodeMetadataDatabase::InvalidateChangedFiles() {
  bool restart = true;
  while (restart) {
    restart = false;
    for (auto it = files.begin(); it != files.end(); ++it) {
      if (it->first.empty()) continue;
      const std::string key = it->first;
      try {
        const FilePath path = GetFullPath(key);
        const std::optional<std::int64_t> time = ReadFileTime(path.first);
        if (it->second.modificationTime != 0 && SameFileTime(it->second.modificationTime, time.value_or(0))) {
          const std::vector<std::string> dependencies = it->second.dependencies;
          for (const auto& dependency : dependencies)
            if (FindFile(dependency) == files.end()) InvalidateFile(WithDefaultExtension(dependency));
          continue;
        }
      } catch (const std::exception&) {
      }
      InvalidateFile(key);
      // Removed by its stored key, also when the key was queued already or
      // no longer resolves, so the walk ends.
      auto stale = files.find(key);
      if (stale != files.end()) RemoveRecord(stale);
      restart = true;
      break;
    }
  }
}

void CVMXCodeMetadataDatabase::Save(const std::string& path) {
  // An existing file that may not be written is refused as the open of it
  // for writing would be.
  const int kind = platFileKind(path.c_str());
  if (kind == PLAT_KIND_DIR || (kind == PLAT_KIND_FILE && !platIsWritable(path.c_str())))
    throw std::runtime_error(WRITE_FAILED + path);

  RemoveStaleTemporaries(path);
  TempFile temp("");
  int fd = -1;
  for (int i = 0; i < TEMP_NAME_TRIES && fd < 0; i++) {
    temp.name = TempName(path, i);
    fd = platOpenFile(temp.name.c_str(), PLAT_WRITE | PLAT_CREATE | PLAT_EXCLUSIVE, PLAT_SHARE_NONE);
    if (fd < 0 && platFileKind(temp.name.c_str()) == PLAT_KIND_NONE) break;
  }
  if (fd < 0) {
    temp.name.clear();
    throw std::runtime_error(WRITE_FAILED + path);
  }
  FileHandle file(fd);

  Synchronize(nullptr);

  bool written = false;
  try {
    written = WriteAll(file.fd, WriteMetadataArchive(files, conditionalSymbols)) && platCommitFile(file.fd) == 0;
  } catch (const std::exception&) {
    written = false;
  }
  if (file.Close() != 0 || !written || platRenameFile(temp.name.c_str(), path.c_str()) != 0)
    throw std::runtime_error(SAVE_FAILED + path);
  temp.name.clear();
}

const Scope* CVMXCodeMetadataDatabase::CompleteClosure(FileEntry& entry) {
  auto [closure, incomplete] = BuildDependencyClosure(entry);
  return incomplete ? CompleteDependencyClosure(entry) : closure;
}

void CVMXCodeMetadataDatabase::SetCurrentProject(const std::string& name) {
  try {
    if (name.empty()) {
      currentProject.clear();
      return;
    }
    currentProject = GetFullPath(name).second;
    for (int round = 0; round < 2; round++) {
      auto project = FindFile(currentProject);
      if (project != files.end()) {
        const Scope closure = *CompleteClosure(*project);
        std::vector<std::string> keys;
        for (const auto& [key, record] : files)
          if (record.fileMode != CMD_FILE_MODE_AUTONOMOUS && closure.count(key) && !key.empty()) keys.push_back(key);
        for (const auto& key : keys) InvalidateFile(key);
        Synchronize(&currentProject);
        return;
      }
      if (round == 1) return;
      Synchronize(&currentProject);
    }
  } catch (const std::exception&) {
  }
}

void CVMXCodeMetadataDatabase::RefreshCurrentProject(bool forceRefresh) {
  if (currentProject.empty()) return;
  for (int round = 0; round < 2; round++) {
    auto project = FindFile(currentProject);
    if (project != files.end()) {
      const Scope closure = *CompleteClosure(*project);
      std::vector<std::string> keys;
      if (forceRefresh) {
        keys.assign(closure.begin(), closure.end());
      } else {
        for (const auto& [key, record] : files)
          if (!record.errors.empty()) keys.push_back(key);
      }
      for (const auto& key : keys)
        if (!key.empty()) InvalidateFile(key);
      Synchronize(&currentProject);
      return;
    }
    if (round == 1) return;
    Synchronize(&currentProject);
  }
}

void CVMXCodeMetadataDatabase::SetConditionalParse(const cds::parser::ConditionalSymbols& symbols) {
  auto same = [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; };
  if (symbols.size() == conditionalSymbols.size() &&
      std::equal(symbols.begin(), symbols.end(), conditionalSymbols.begin(), same))
    return;
  conditionalSymbols = symbols;
  std::vector<std::string> keys;
  for (const auto& entry : files)
    if (!entry.first.empty()) keys.push_back(entry.first);
  for (const auto& key : keys) InvalidateFile(key);
  SetCurrentProject(std::string(currentProject));
}

void CVMXCodeMetadataDatabase::ResetSearchPath(const std::string& path) {
  SetSearchPath(path);
  InvalidateChangedFiles();
  SetCurrentProject(std::string(currentProject));
}

ComponentType CVMXCodeMetadataDatabase::GetFileComponentType(const std::string& name) {
  Synchronize(&name);
  auto it = FindFile(name);
  if (it == files.end()) throw std::runtime_error("The specified file is not available in the meta database");
  return it->second.componentType;
}

}  // namespace cmd
