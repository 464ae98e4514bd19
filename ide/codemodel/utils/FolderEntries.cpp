/*
 * Collects completion entries by taking the search directories in order, mapping each to a host
 * path, reading it, sorting what was found and appending it to the listing. Sorting happens per
 * directory, because one sort over the whole listing would lose the search order. A directory that
 * cannot be mapped or opened is passed over and the others still count.
 */
#include "utils/FolderEntries.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/fileio/platfile.h"
#include "utils/stricmpless.h"

namespace utils {

namespace {

// The size test keeps the offset from wrapping below zero. For "Lib.PKG" and ".pkg" the comparison
// starts at 7 - 4 = 3 and matches. An empty extension list matches no file.
bool EndsWithExtension(const std::string& name, const std::vector<std::string>& extensions) {
  for (const std::string& extension : extensions)
    if (name.size() >= extension.size() &&
        strcasecmp(name.c_str() + (name.size() - extension.size()), extension.c_str()) == 0)
      return true;
  return false;
}

// The directory's entries that match, in no particular order.
void ReadDirectory(const std::string& hostPath, const std::vector<std::string>& extensions, bool includeFolders,
                   std::vector<FolderEntry>& out) {
  DIR* directory = opendir(hostPath.c_str());
  if (!directory) return;
  while (dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    bool folder = false;
    if (entry->d_type == DT_DIR) {
      folder = true;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // Some file systems report no type, and a link is reported as a link, so stat, which follows
      // links, decides. A link whose target is gone is skipped.
      struct stat info;
      if (stat((hostPath + "/" + name).c_str(), &info) != 0) continue;
      folder = S_ISDIR(info.st_mode);
    }
    if (folder) {
      if (includeFolders && name != "." && name != "..") out.push_back({name, true});
    } else if (EndsWithExtension(name, extensions)) {
      out.push_back({name, false});
    }
  }
  closedir(directory);
}

}  // namespace

std::vector<FolderEntry> ListFolderEntries(const std::vector<std::string>& searchDirectories,
                                           const std::string& folder, const std::vector<std::string>& extensions,
                                           bool includeFolders) {
  std::vector<FolderEntry> listing;
  const stricmpless less;
  for (const std::string& directory : searchDirectories) {
    std::string name = directory;
    if (!folder.empty()) name += "\\" + folder;
    char mapped[PLAT_PATH_MAX];
    if (platMapName(name.c_str(), mapped, sizeof mapped) != 0) continue;
    std::vector<FolderEntry> entries;
    ReadDirectory(mapped, extensions, includeFolders, entries);
    // The last comparison settles names that differ only in case, so "A.pkg" comes before "a.pkg"
    // whatever order readdir gave.
    std::sort(entries.begin(), entries.end(), [&](const FolderEntry& a, const FolderEntry& b) {
      if (less(a.name, b.name)) return true;
      if (less(b.name, a.name)) return false;
      return a.name < b.name;
    });
    listing.insert(listing.end(), entries.begin(), entries.end());
  }
  return listing;
}

}  // namespace utils
