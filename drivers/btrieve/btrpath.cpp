// Data files by path: the search along the open path, delete and rename
// together with a data file's "^" extension files, last-write times; the
// owner-name list and the alternate collating sequences of the
// configuration file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "btrops.h"
#include "platform/fileio/platfile.h"
#include "platform/fileio/platfiletime.h"

namespace {
// Resolves file names along the open path and handles a data file and its extension files as one
// unit, and also fills the owner list and collating tables of the driver configuration. A name
// with a directory part is used as it stands, while a bare name is tried in the folders of the
// path list in order. Delete and rename act on the data file first and turn to the extension files
// only once that has succeeded. Owner names and collating tables go into the shared configuration,
// and a collating table replaces its predecessor only after it has been read and checked.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The directory part (through the last separator) and the name part.
std::string directoryOf(const std::string& path) { return path.substr(0, platPatternDirLength(path.c_str())); }
std::string nameOf(const std::string& path) { return path.substr(platPatternDirLength(path.c_str())); }
// Cuts at the last dot only: "a.b.dat" gives "a.b", and a name without a dot is returned whole.
std::string stemOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Applies `each` to the name of every "^" extension file of the data file.
template <typename EACH>
void forExtensionFiles(const std::string& path, EACH each) {
  // For "data\orders.dat" the pattern is "data\orders.^*", so files with another stem are not
  // touched.
  std::string pattern = directoryOf(path) + stemOf(nameOf(path)) + ".^*";
  PLAT_DIR_T* dir = platFindOpen(pattern.c_str());
  if (!dir) return;
  char name[PLAT_PATH_MAX];
  bool isDir = false;
  // The names are gathered first and the search is closed before the callback runs, because the
  // callbacks delete or rename entries of the very directory being listed.
  std::string names;
  while (platFindNext(dir, name, sizeof name, &isDir) == 1)
    if (!isDir) names += std::string(name) + '\n';
  platFindClose(dir);
  for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1)
    each(names.substr(at, end - at));
}

// A short read still counts as success here; the caller compares *got with the full block size.
bool readAcs(const char* path, uint8_t* block, int32_t* got) {
  int fd = platOpenFile(path, PLAT_READ | PLAT_FILE_ONLY, PLAT_SHARE_ALL);
  if (fd < 0) return false;
  *got = platReadFile(fd, block, BTR_ACS_SIZE);
  platCloseFile(fd);
  return *got >= 0;
}
}  // namespace

void mxbtrOpenPath(char* buffer, int32_t size) {
  // Leaves a valid empty string in place should the attribute call write nothing.
  buffer[0] = 0;
  ldrGetAttributeString(0, 0, 0, MX_OPEN_PATH, buffer, size);
}

// Returns the length of the path found, or 0 with the buffer untouched. When given, *filePart
// points at the name inside the buffer, so it lives only as long as the buffer does.
int32_t mxbtrPathSearch(const char* pathList, const char* fileName, const char* extension, int32_t bufferLength,
                        char* buffer, char** filePart) {
  std::string name = std::string(fileName) + (extension ? extension : "");
  // The terminating zero needs room too: a path of 10 characters fits only when bufferLength is at
  // least 11. A path that is too long counts as not found, and the search goes on with the next
  // folder.
  auto take = [&](const std::string& candidate, size_t nameAt) -> int32_t {
    if (platFileKind(candidate.c_str()) != PLAT_KIND_FILE ||
        candidate.size() >= static_cast<size_t>(bufferLength))
      return 0;
    std::memcpy(buffer, candidate.c_str(), candidate.size() + 1);
    if (filePart) *filePart = buffer + nameAt;
    return static_cast<int32_t>(candidate.size());
  };
  if (platPatternDirLength(name.c_str()) > 0) return take(name, platPatternDirLength(name.c_str()));
  std::string list = pathList ? pathList : "";
  // The bound includes list.size() so that an empty last piece is still visited; at = end + 1 then
  // moves past the size and ends the loop.
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    std::string folder = list.substr(at, end - at);
    at = end + 1;
    while (!folder.empty() && isBlank(folder.front())) folder.erase(0, 1);
    while (!folder.empty() && isBlank(folder.back())) folder.pop_back();
    // Empty pieces are skipped, so an empty path list finds nothing rather than falling back to
    // the current directory.
    if (folder.empty()) continue;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    // The folder now ends in a separator, so its length is the offset of the file name: "data\"
    // gives 5.
    if (int32_t found = take(folder + name, folder.size())) return found;
  }
  return 0;
}

// Names have one form here: there are no 8.3 short names, and the long form
// of a name is the name as the program gave it.
void mxbtrPathLong(char*) {}
void mxbtrPathShort(char*) {}

bool mxbtrFileExists(const char* path) {
  if (!path || !*path) return false;
  if (platPatternDirLength(path) > 0) return platFileKind(path) == PLAT_KIND_FILE;
  char openPath[BTR_OPEN_PATH_SIZE], found[BTR_PATH_SIZE];
  mxbtrOpenPath(openPath, sizeof openPath);
  return mxbtrPathSearch(openPath, path, "", sizeof found, found, nullptr) > 0;
}

int16_t mxbtrFileTime(const char* path, int64_t* time) {
  *time = platFileWriteTime(path);
  // A time of 0 stands for failure, and the caller gets -1 without a posted error.
  return *time != 0 ? 0 : -1;
}

int16_t mxbtrFileRemove(const char* path, uint8_t extensionFiles) {
  // errno is read straight after the failed delete, before another call can change it.
  if (platDeleteFile(path) != 0) {
    uint16_t error = errno == ENOENT || errno == ENOTDIR ? BTRERR_FILE_NOT_FOUND
                     : errno == EACCES || errno == EPERM ? BTRERR_FILE_ACCESS_DENIED
                                                         : BTRERR_CANNOT_DELETE;
    ldrPostError(error, path);
    return static_cast<int16_t>(error);
  }
  // Reached only when the data file is gone. The results of the extension deletes are not checked,
  // so the return value speaks for the data file alone.
  if (extensionFiles) {
    std::string dir = directoryOf(path);
    forExtensionFiles(path, [&](const std::string& name) { platDeleteFile((dir + name).c_str()); });
  }
  return 0;
}

int16_t mxbtrFileRename(const char* from, const char* to) {
  if (!from || !*from || !to || !*to || platRenameNoReplace(from, to) != 0) {
    ldrPostError(BTRERR_CANNOT_RENAME, from ? from : "");
    return BTRERR_CANNOT_RENAME;
  }
  // The new stem comes from the target and the extension from each old file: renaming orders.dat
  // to sales.dat turns orders.^01 into sales.^01.
  std::string fromDir = directoryOf(from), toBase = directoryOf(to) + stemOf(nameOf(to));
  forExtensionFiles(from, [&](const std::string& name) {
    size_t dot = name.rfind('.');
    platRenameNoReplace((fromDir + name).c_str(), (toBase + name.substr(dot)).c_str());
  });
  return 0;
}

int16_t mxbtrOwnerAdd(const char* nameIn) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return static_cast<int16_t>(ldrLastError());
  std::string name = nameIn ? nameIn : "";
  mxbtrStrUnquote(name.data());
  // Unquoting works in place on the characters, so the string object still has its old size;
  // assigning from c_str() cuts it at the terminator before the length is tested.
  name = name.c_str();
  // Owner names are secrets of their files: never part of a message.
  if (name.size() > BTR_OWNER_MAX) {
    ldrPostError(BTRERR_OWNER_TOO_LONG, "OWNER");
    return BTRERR_OWNER_TOO_LONG;
  }
  // Walks the links rather than the nodes, so at the end "last" is the place to attach the new
  // owner, be it the list head or the final next. Order of entry is kept, and a name already
  // listed is accepted without a second entry.
  BTR_OWNER_T** last = &mxbtrConfig()->owners;
  for (; *last; last = &(*last)->next)
    if (std::strcmp((*last)->name, name.c_str()) == 0) return 0;
  BTR_OWNER_T* owner = nullptr;
  if (!mxbtrAlloc(&owner, sizeof(BTR_OWNER_T))) return BTRERR_OUT_OF_MEMORY;
  // The node is linked only after its name is stored, so a failed allocation leaves the list
  // unchanged.
  if (!mxbtrStrReplace(&owner->name, name.c_str())) {
    mxbtrFree(&owner);
    return BTRERR_OUT_OF_MEMORY;
  }
  *last = owner;
  return 0;
}

int16_t mxbtrDdfOwnerSet(const char* name) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return static_cast<int16_t>(ldrLastError());
  // A null name is refused with the same error as one that is too long.
  if (!name || std::strlen(name) > BTR_OWNER_MAX) {
    ldrPostError(BTRERR_OWNER_TOO_LONG, "DDF_OWNER");
    return BTRERR_OWNER_TOO_LONG;
  }
  return mxbtrStrReplace(&mxbtrConfig()->ddfOwners[0], name) ? 0 : static_cast<int16_t>(BTRERR_OUT_OF_MEMORY);
}

int16_t mxbtrAcsRegister(int32_t keyword, const char* fileName) {
  BTR_CONFIG_T* c = mxbtrConfig();
  // Without a configuration there is nowhere to keep the table, and the call reports success
  // without looking for the file.
  if (!c) return 0;
  const bool upper = keyword == BKW_ACS_UPPER;
  char found[BTR_PATH_SIZE];
  char openPath[BTR_OPEN_PATH_SIZE];
  mxbtrOpenPath(openPath, sizeof openPath);
  if (!fileName || !*fileName || mxbtrPathSearch(openPath, fileName, "", sizeof found, found, nullptr) == 0) {
    uint16_t error = upper ? BTRERR_ACS_UPPER_NOT_FOUND : BTRERR_ACS_NOT_FOUND;
    ldrPostError(error, fileName ? fileName : "");
    return static_cast<int16_t>(error);
  }
  uint8_t block[BTR_ACS_SIZE] = {};
  int32_t got = 0;
  if (!readAcs(found, block, &got)) {
    ldrPostError(BTRERR_ACS_UNREADABLE, fileName);
    return BTRERR_ACS_UNREADABLE;
  }
  // The file must supply the full block and begin with 0xAC; longer files are accepted, since only
  // the first BTR_ACS_SIZE bytes are read.
  if (got < BTR_ACS_SIZE || block[0] != 0xAC) {
    ldrPostError(BTRERR_ACS_INVALID, fileName);
    return BTRERR_ACS_INVALID;
  }
  uint8_t* copy = nullptr;
  if (!mxbtrAllocFor(&copy, BTR_ACS_SIZE, "mxbtrAcsRegister")) return BTRERR_OUT_OF_MEMORY;
  std::memcpy(copy, block, BTR_ACS_SIZE);
  // The keyword picks which of the two tables is replaced. The old one is freed only now, with the
  // copy ready, so each earlier failure leaves it in use.
  uint8_t** target = upper ? &c->acsUpper : &c->acs;
  mxbtrFree(target);
  *target = copy;
  return 0;
}
