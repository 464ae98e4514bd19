// Companion names of a table and its field-name file (".tag"): one line per
// field, names of at most 15 characters; missing or empty names become
// "FIELD_%d".
#include <cstdio>
#include <cstring>

#include "mxheap.h"
#include "natprivate.h"
#include "seqdev.h"

// Builds the file names that belong to a table and moves field names between memory and the ".tag"
// file. dmWriteTag writes one line per field, and dmLoadFieldNames reads them back once, fills the
// gaps with numbered names and keeps them in cf->fieldNames. dmFieldName gives an empty string
// until that load has run.
void natCompanionName(const char* root, const char* ext, char* out) {
  std::snprintf(out, NAT_PATH_SIZE, "%s%s", root, ext);
}

void natIndexFileName(const char* root, uint32_t n, char* out) {
  std::snprintf(out, NAT_PATH_SIZE, "%s.k%u", root, n);
}

// A dot counts as an extension only after the last backslash: C:\data\orders.dat loses ".dat",
// while C:\v1.0\orders stays whole.
void dmRootPath(const DM_FILE_T* cf, char* out) {
  std::snprintf(out, NAT_PATH_SIZE, "%s", cf->dataFile.name);
  char* dot = std::strrchr(out, '.');
  char* sep = std::strrchr(out, '\\');
  if (dot && (!sep || dot > sep)) *dot = 0;
}

// Returns an error number instead of posting it, so the caller chooses when to report. Without
// loaded names the lines are empty, and reading turns them into numbered names.
int dmWriteTag(DM_FILE_T* cf, const char* name) {
  char path[NAT_PATH_SIZE];
  natCompanionName(name, ".tag", path);
  sfcbtype channel;
  std::memset(&channel, 0, sizeof channel);
  seqOpen(&channel, path, 1);
  if (seqGetError(&channel)) return NATERR_TAG_WRITE;
  for (uint32_t f = 1; f <= dmFieldCount(cf); ++f) {
    char line[NAT_FIELD_NAME_SIZE];
    const char* src = cf->fieldNames ? cf->fieldNames + NAT_FIELD_NAME_SIZE * (f - 1) : "";
    std::snprintf(line, sizeof line, "%.*s", static_cast<int>(NAT_TABLE_NAME_MAX), src);
    seqWriteLine(&channel, line);
  }
  seqClose(&channel);
  return 0;
}

namespace {
// Reads the ".tag" file of `root` into the names; false when it does not open.
bool readTag(DM_FILE_T* cf, const char* root) {
  char path[NAT_PATH_SIZE];
  natCompanionName(root, ".tag", path);
  FIO_FILE_T file;
  fioInitRecord(&file, path);
  uint8_t err = FIO_OK;
  if (fioOpen(&file, path, &err) != FIO_OK) return false;
  int64_t size = fioFileSize(&file);
  char chunk[512];
  uint32_t field = 1, column = 0;
  bool skipping = false;
  // Field, column and skipping live outside the loop, so a line split between two chunks continues
  // where it stopped.
  for (int64_t at = 0; at < size && field <= dmFieldCount(cf);) {
    uint32_t want = size - at < static_cast<int64_t>(sizeof chunk) ? static_cast<uint32_t>(size - at) : sizeof chunk;
    int32_t got = fioReadAtUnlocked(&file, chunk, &err, want, at);
    if (got <= 0) break;
    at += got;
    // The field test is repeated for each character because a newline can move past the last name
    // in the middle of a chunk.
    for (int32_t i = 0; i < got && field <= dmFieldCount(cf); ++i) {
      char c = chunk[i];
      char* name = cf->fieldNames + NAT_FIELD_NAME_SIZE * (field - 1);
      if (c == '\n') {
        ++field;
        column = 0;
        skipping = false;
      } else if (c != '\r' && !skipping) {
        // Characters beyond the limit are dropped up to the next newline. The name's end comes
        // from the zeroed buffer.
        if (column < NAT_TABLE_NAME_MAX) name[column++] = c;
        else skipping = true;
      }
    }
  }
  fioClose(&file, &err);
  return true;
}
}  // namespace

void dmLoadFieldNames(DM_FILE_T* cf) {
  if (cf->fieldNames) return;
  uint32_t count = dmFieldCount(cf);
  if (!mx_newzero(reinterpret_cast<void**>(&cf->fieldNames), NAT_FIELD_NAME_SIZE * count)) return;
  char root[NAT_PATH_SIZE];
  dmRootPath(cf, root);
  // The table name is tried only when no file opens beside the data file.
  if (!readTag(cf, root) && cf->tableName[0]) readTag(cf, cf->tableName);
  for (uint32_t f = 1; f <= count; ++f) {
    char* name = cf->fieldNames + NAT_FIELD_NAME_SIZE * (f - 1);
    size_t n = std::strlen(name);
    while (n && name[n - 1] == ' ') name[--n] = 0;
    // This also covers lines missing from a short file: if it names two fields of three, the third
    // becomes FIELD_3.
    if (!n) std::snprintf(name, NAT_FIELD_NAME_SIZE, "FIELD_%u", f);
  }
}

const char* dmFieldName(const DM_FILE_T* cf, uint32_t f) {
  if (!cf->fieldNames || f < 1 || f > dmFieldCount(cf)) return "";
  return cf->fieldNames + NAT_FIELD_NAME_SIZE * (f - 1);
}
