// The database's structure: construction, file resolution, the base
// database check, the parser's questions and the indices.
#include "cmd/CVMXCodeMetadataDatabase.h"

#include <strings.h>

#include <stdexcept>

#include "cmd/CMetadataBuilder.h"
#include "cmd/FileTime.h"
#include "platform/fileio/platfile.h"
#include "platform/registry/registry.h"
#include "utils/FileNames.h"
#include "utils/StringCase.h"

namespace cmd {

namespace {

// GetBuiltinDataTypes hands these names out in this order, and the parser's type question is
// answered from them, so a name added here also needs the count in the assertion below raised.
const char* const BUILTIN_TYPES[] = {
    "Boolean", "Date",     "Integer", "Number", "Real",  "RowId",     "String", "Variant",
    "Address", "BigInt",   "Char",    "Currency", "DateTime", "Decimal", "Float", "Short",
    "Time",    "Timespan", "UBigInt", "UChar",  "UInteger", "UShort",
};
static_assert(sizeof BUILTIN_TYPES / sizeof BUILTIN_TYPES[0] == 22);

// The built-in names in lower case, made once before the first question.
const NameSet& BuiltinTypeSet() {
  // A function-local static is initialised once, even when several threads arrive together.
  // NameSet already compares without regard to case.
  static const NameSet set = [] {
    NameSet s;
    for (const char* t : BUILTIN_TYPES) s.insert(utils::ToLower(t));
    return s;
  }();
  return set;
}

const char DEFAULTS_KEY[] = "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults";
const char ROOT_DIR_VALUE[] = "VMXRootDir";
const char BASE_DATABASE[] = "Lib\\BaseMetadata.mtd";
// A value longer than this makes RegQueryValueExA fail, and GetBaseMetadataPath then answers with
// an empty path.
constexpr DWORD ROOT_DIR_BUFFER = 260;

// An open registry key, closed however the reading ends.
class RegistryKey {
 public:
  RegistryKey(HKEY root, const char* path) { opened = RegOpenKeyExA(root, path, 0, KEY_READ, &key) == 0; }
  ~RegistryKey() {
    if (opened) RegCloseKey(key);
  }
  // A copy would close the same key a second time in its destructor.
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  bool opened = false;
  HKEY key = 0;
};

// Whether the file opens for reading.
bool CanOpen(const std::string& path) {
  int fd = platOpenFile(path.c_str(), PLAT_READ, PLAT_SHARE_ALL);
  if (fd < 0) return false;
  platCloseFile(fd);
  return true;
}

}  // namespace

std::string WithDefaultExtension(const std::string& name) {
  // A name below a search directory written with separators at its start
  // ("\sub\x.pkg") is the name without them, so its key never starts with one.
  std::string::size_type from = 0;
  if (!utils::IsAbsolutePath(name))
    while (from < name.size() && (name[from] == '\\' || name[from] == '/')) from++;
  const std::string rest = name.substr(from);
  // For example "\sub\x" becomes "sub\x.pkg", while "sub\x.inc" stays as it is.
  return utils::HasExtension(rest) ? rest : rest + ".pkg";
}

std::vector<std::string> GetBuiltinDataTypes() {
  return std::vector<std::string>(std::begin(BUILTIN_TYPES), std::end(BUILTIN_TYPES));
}

CVMXCodeMetadataDatabase::CVMXCodeMetadataDatabase() : builder(std::make_unique<CMetadataBuilder>(this)) {
  BuiltinTypeSet();
}

FilePath CVMXCodeMetadataDatabase::GetFullPath(const std::string& name) const {
  // The empty name is the key of the base record and not a file on the search path; without this
  // test it would be looked for as ".pkg".
  if (name.empty()) throw std::runtime_error("Unable to find file: " + name);
  const std::string fileName = WithDefaultExtension(name);

  if (utils::IsAbsolutePath(fileName)) {
    const std::string* best = nullptr;
    for (const auto& dir : searchPath) {
      // The directory must be strictly shorter than the name, because the character just after it
      // is read below.
      if (dir.size() >= fileName.size()) continue;
      if (strncasecmp(dir.c_str(), fileName.c_str(), dir.size()) != 0) continue;
      // The match must end at a separator, or "C:\App" would claim "C:\AppOld\x.pkg".
      char next = fileName[dir.size()];
      if (next != '\\' && next != '/') continue;
      // The longest directory wins, so with "C:\W" and "C:\W\Lib" on the path, "C:\W\Lib\x.pkg"
      // gets the key "x.pkg" and not "Lib\x.pkg". Of two equally long matches the earlier one
      // stays.
      if (!best || dir.size() > best->size()) best = &dir;
    }
    if (!best) throw std::runtime_error("File is not within path: " + fileName);
    // The part below the directory, without a separator at its start and
    // with a doubled or mixed separator taken as one ("dir\\/x.pkg").
    std::string relative;
    for (std::size_t i = best->size(); i < fileName.size(); i++) {
      char c = fileName[i];
      bool separator = c == '\\' || c == '/';
      if (separator && (relative.empty() || relative.back() == '\\' || relative.back() == '/')) continue;
      relative.push_back(c);
    }
    if (relative.empty()) throw std::runtime_error("File is not within path: " + fileName);
    std::string full = *best + "\\" + relative;
    // A file that lies below a search directory but does not open gets the same message as one
    // outside the path.
    if (!CanOpen(full)) throw std::runtime_error("File is not within path: " + fileName);
    return {full, relative};
  }

  for (const auto& dir : searchPath) {
    // The order of the search path decides: a file in an earlier directory hides one of the same
    // relative name in a later one.
    std::string full = dir + "\\" + fileName;
    if (CanOpen(full)) return {full, fileName};
  }
  throw std::runtime_error("Unable to find file: " + fileName);
}

std::string CVMXCodeMetadataDatabase::DependencyKey(const std::string& name) const {
  // An empty name is kept empty so that it still means the base record. A relative name gets its
  // key from its text alone, without touching the disk.
  if (!utils::IsAbsolutePath(name)) return name.empty() ? name : WithDefaultExtension(name);
  try {
    return GetFullPath(name).second;
  } catch (const std::exception&) {
    return name;
  }
}

FileMap::iterator CVMXCodeMetadataDatabase::FindFile(const std::string& name) {
  // The key is formed as in DependencyKey, but an absolute name that does not resolve finds
  // nothing here, even if a record for it is still in the map.
  if (!utils::IsAbsolutePath(name)) return files.find(name.empty() ? name : WithDefaultExtension(name));
  try {
    return files.find(GetFullPath(name).second);
  } catch (const std::exception&) {
    return files.end();
  }
}

FileInfo* CVMXCodeMetadataDatabase::FindFileInfo(const std::string& name) {
  auto it = FindFile(name);
  return it == files.end() ? nullptr : &it->second;
}

void CVMXCodeMetadataDatabase::SetSearchPath(const std::string& path) {
  searchPath.clear();
  std::string::size_type start = 0;
  // With "<=" a start equal to the size is still handled: substr gives an empty part there, which
  // is dropped, and start then moves past the end. "C:\A\;;C:\B" gives "C:\A" and "C:\B".
  while (start <= path.size()) {
    std::string::size_type end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    while (!part.empty() && part.back() == '\\') part.pop_back();
    if (!part.empty()) searchPath.push_back(part);
    start = end + 1;
  }
}

std::string CVMXCodeMetadataDatabase::GetBaseMetadataPath() {
  RegistryKey key(HKEY_LOCAL_MACHINE, DEFAULTS_KEY);
  if (!key.opened) return {};
  BYTE value[ROOT_DIR_BUFFER];
  DWORD size = sizeof value;
  DWORD type = REG_NONE;
  if (RegQueryValueExA(key.key, ROOT_DIR_VALUE, nullptr, &type, value, &size) != 0) return {};
  // Registry strings need not be stored with a terminator. Requiring a zero as the last byte keeps
  // the string construction below inside the buffer.
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > sizeof value || value[size - 1] != 0)
    return {};
  // No separator is put in between, so the registry value has to end with one itself.
  return std::string(reinterpret_cast<const char*>(value)) + BASE_DATABASE;
}

void CVMXCodeMetadataDatabase::CheckBaseMetadata() {
  auto base = FindFile("");
  if (base == files.end()) throw std::runtime_error("Missing base metadata information");
  std::string path = GetBaseMetadataPath();
  if (!path.empty()) {
    std::optional<std::int64_t> time = ReadFileTime(path);
    // A time that cannot be read and a time of zero both fall through to the "Unable to locate"
    // error, as an empty path does.
    if (time && *time != 0) {
      if (!SameFileTime(base->second.modificationTime, *time)) throw std::runtime_error("Base metadata out of date");
      return;
    }
  }
  throw std::runtime_error("Unable to locate system base metadata database");
}

bool CVMXCodeMetadataDatabase::IsTypeName(const std::string& name) {
  // The indices cover every file in the database, so a type counts as known here even when the
  // asking file does not depend on its declaring file.
  return BuiltinTypeSet().count(name) != 0 || structIndex.count(name) != 0 || aliasTypeIndex.count(name) != 0;
}

bool CVMXCodeMetadataDatabase::IsClassName(const std::string& name) const {
  return classIndex.count(name) != 0 || aliasClassIndex.count(name) != 0;
}

void CVMXCodeMetadataDatabase::RebuildIndices() {
  // The multimaps accept duplicates, so entries left from before would be listed twice.
  classIndex.clear();
  structIndex.clear();
  tableIndex.clear();
  aliasTypeIndex.clear();
  aliasClassIndex.clear();
  objectIndex.clear();
  for (const auto& [key, record] : files) {
    for (const auto& entry : record.classes) classIndex.emplace(entry.first, key);
    for (const auto& entry : record.structs) structIndex.emplace(entry.first, key);
    // tableIndex is a plain map and emplace leaves an existing entry alone, so after a rebuild a
    // table declared in several files belongs to the one whose key sorts first.
    for (const auto& entry : record.tables) tableIndex.emplace(entry.first, key);
    for (const auto& entry : record.aliasTypes) aliasTypeIndex.emplace(entry.first, key);
    for (const auto& entry : record.aliasClasses) aliasClassIndex.emplace(entry.first, key);
    for (const auto& entry : record.objects) objectIndex.emplace(entry.first, key);
  }
}

// DocumentLineMap is the first base class, so ownLineMap is already constructed when its address
// goes to cds::CDocument, and it is destroyed only after that base.
CVMXCodeMetadataDatabase::CDocument::CDocument(CVMXCodeMetadataDatabase* database, std::string relativeName)
    : cds::CDocument(&ownLineMap), database(database), relativeName(std::move(relativeName)) {}

CVMXCodeMetadataDatabase::CDocument::~CDocument() {
  ownLineMap.Clear();
  relativeName.clear();
}

}  // namespace cmd
