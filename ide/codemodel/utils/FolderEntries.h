// The source files and folders of one folder under each directory of a
// search path, as file-name completion offers them.
#pragma once
#include <string>
#include <vector>

namespace utils {

struct FolderEntry {
  std::string name;  // the file or folder name, without its path
  bool isFolder = false;
};

// For each search directory in order, the entries of the directory (when
// `folder` is empty) or of directory "\" folder: the files whose names end
// in one of the extensions (each with its dot, compared without regard to
// case) and, with includeFolders, the folders other than "." and "..".
// Names are joined with "\" and found through the platform's name mapping.
// The entries of one directory come in name order without regard to case
// (byte order between names equal so); directories follow the search path
// and a name found under two of them is listed twice. A directory that does
// not exist or cannot be read gives nothing.
std::vector<FolderEntry> ListFolderEntries(const std::vector<std::string>& searchDirectories,
                                           const std::string& folder, const std::vector<std::string>& extensions,
                                           bool includeFolders);

}  // namespace utils
