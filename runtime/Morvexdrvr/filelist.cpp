// The file list: 128-byte entries by file number in a file found along the
// database search path, read and written in blocks through the file layer.
#include <cstdio>
#include <cstring>

#include "dbapi.h"
#include "fileio.h"
#include "filelist.h"
#include "mxerror.h"

namespace {
// Keeps one file list open at a time and opens it on the first read or write of an entry. The file
// number is used directly as the block number, so no index is needed. Reads can ask for a short
// list to be extended, writes do it themselves, and a search by name walks the entries in order.
struct FILE_LIST_T {
  char name[FL_NAME_SIZE];
  FIO_FILE_T file;
  bool open;
};
FILE_LIST_T fileList = {"filelist.cfg", {}, false};

bool validNumber(int32_t file) { return file >= 0 && file <= FL_LAST_ENTRY; }

bool readBlock(int32_t file, FILELIST_ENTRY_T* entry) {
  // Preset to failure, so the block counts as read only if the file layer reports success.
  uint8_t err = FIO_FAILED;
  fioReadBlocks(&fileList.file, entry, &err, 1, static_cast<uint32_t>(file));
  return err == FIO_OK;
}

bool writeBlock(int32_t file, const FILELIST_ENTRY_T* entry) {
  uint8_t err = FIO_FAILED;
  fioWriteBlocks(&fileList.file, entry, &err, 1, static_cast<uint32_t>(file));
  return err == FIO_OK;
}
}  // namespace

int16_t flOpen() {
  if (fileList.open) return 0;
  uint8_t err = FIO_FAILED;
  fioInitRecord(&fileList.file, fileList.name);
  fioOpen(&fileList.file, fileList.name, &err);
  if (err != FIO_OK) {
    apiPostError(FLERR_CANT_OPEN_LIST, fileList.name);
    return FLERR_CANT_OPEN_LIST;
  }
  fileList.open = true;
  return 0;
}

void flClose() {
  if (!fileList.open) return;
  uint8_t err;
  fioClose(&fileList.file, &err);
  fileList.open = false;
}

void flSetName(const char* name) {
  // Closed even when the new name is then refused; the next access reopens the list under the old
  // name.
  flClose();
  if (!name || std::strlen(name) >= static_cast<size_t>(FL_NAME_SIZE)) return;
  char previous[FL_NAME_SIZE];
  std::memcpy(previous, fileList.name, sizeof previous);
  std::snprintf(fileList.name, sizeof fileList.name, "%s", name);
  // A list that cannot be opened gives the old name back, but the error posted by flOpen remains.
  if (flOpen() != 0) std::memcpy(fileList.name, previous, sizeof previous);
}

const char* flGetName() { return fileList.name; }

// Writes a zeroed last entry when none can be read, which stretches a short file to its full
// length. The list must already be open, as flReadEntry and flWriteEntry see to.
void flClearEntry() {
  FILELIST_ENTRY_T entry;
  if (readBlock(FL_LAST_ENTRY, &entry)) return;
  std::memset(&entry, 0, sizeof entry);
  writeBlock(FL_LAST_ENTRY, &entry);
}

int16_t flReadEntry(int32_t file, FILELIST_ENTRY_T* entry, bool extend) {
  if (!entry || !validNumber(file) || flOpen() != 0) return -1;
  if (readBlock(file, entry)) return 0;
  if (!extend) return -1;
  flClearEntry();
  return readBlock(file, entry) ? 0 : -1;
}

int16_t flWriteEntry(int32_t file, const FILELIST_ENTRY_T* entry) {
  if (!entry || !validNumber(file) || flOpen() != 0) return -1;
  flClearEntry();
  return writeBlock(file, entry) ? 0 : -1;
}

int16_t flFindByName(const char* name, FILELIST_ENTRY_T* entry) {
  if (!name || !entry) return -1;
  for (int32_t file = 1; file <= FL_LAST_ENTRY; ++file) {
    // The search does not extend the list: if entry 41 cannot be read, it ends there with an
    // error. Only a full pass without a match returns -1 silently.
    if (flReadEntry(file, entry, false) != 0) {
      char text[API_ERROR_TEXT_SIZE];
      std::snprintf(text, sizeof text, "%s = %s, %s = API.%s", "Table", name, "Source", "Open");
      apiPostError(FLERR_CANT_OPEN_FILE, text);
      return -1;
    }
    // A name filling the whole field may come from the file without its closing zero.
    entry->logicalName[FL_LOGICAL_NAME_MAX] = 0;
    if (entry->logicalName[0] && apiCollateCompare(0, entry->logicalName, name, 0) == COMPARE_EQUAL)
      return static_cast<int16_t>(file);
  }
  return -1;
}
