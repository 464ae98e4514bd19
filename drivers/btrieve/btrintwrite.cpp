// The table .int file written from an open table: the driver's name, the
// table's address, dictionary name, owner name and record-identity settings
// (read before the dictionary), then the field attributes the dictionary
// cannot hold (read after it). The owner name and an address with its
// password are written as they are: the open needs them.
#include <cstdio>
#include <string>

#include "btrops.h"
#include "intfile.h"
#include "platform/fileio/platfile.h"

namespace {
const char* const MX_TYPE_NAMES[] = {"ASCII", "BCD", "DATE", "OVERLAP", "RESERVE1", "TEXT", "BINARY"};

std::string nameOf(const std::string& path) { return path.substr(platPatternDirLength(path.c_str())); }
std::string stemOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}
std::string upper(std::string s) {
  mxbtrStrUpper(s.data());
  return s;
}

// One line: a runtime keyword by number, or the driver's own by text.
bool line(int16_t id, const char* keyword, const std::string& value) {
  return ldrIntFileWrite(id ? nullptr : keyword, value.c_str(), id) == 0;
}
bool number(int16_t id, long value) { return line(id, nullptr, std::to_string(value)); }
bool empty() { return line(0, "", ""); }

// A field's lines, the group's heading first, only when it has any.
bool fieldGroup(const BTR_FIELD_T& f, int32_t n) {
  std::string type;
  const bool longVariable = f.btrType == BT_LONGVAR;
  if (f.mxType == MXT_OVERLAP || f.mxType == MXT_BINARY || (f.mxType == MXT_TEXT && !longVariable && f.size <= 255))
    type = f.mxType >= 0 && f.mxType <= MXT_BINARY ? MX_TYPE_NAMES[f.mxType] : "";
  if (type.empty() && !longVariable && !f.mainIndex && !f.relatedFile) return true;
  bool ok = empty() && line(0, ("; " + std::string(f.name ? f.name : "")).c_str(), "") &&
            number(INT_KW_FIELD_NUMBER, n);
  if (ok && !type.empty()) ok = line(INT_KW_FIELD_TYPE, nullptr, type);
  if (ok && longVariable) ok = number(INT_KW_FIELD_LENGTH, f.size);
  if (ok && f.mainIndex) ok = number(INT_KW_FIELD_INDEX, f.mainIndex);
  if (ok && f.relatedFile)
    ok = number(INT_KW_FIELD_RELATED_FILE, f.relatedFile) && number(INT_KW_FIELD_RELATED_FIELD, f.relatedField);
  return ok;
}
}  // namespace

uint16_t mxbtrFileIntMakePath(BTR_TABLE_T* t) {
  if (t->intPath && *t->intPath) return 0;
  std::string data = t->dataFile && *t->dataFile ? t->dataFile : (t->path ? t->path : "");
  std::string bare = stemOf(nameOf(data)) + ".INT";
  char list[BTR_OPEN_PATH_SIZE], found[BTR_PATH_SIZE];
  mxbtrOpenPath(list, sizeof list);
  std::string path = bare;
  if (mxbtrPathSearch(list, stemOf(nameOf(data)).c_str(), ".INT", sizeof found, found, nullptr) == 0 &&
      mxbtrPathSearch(".", stemOf(nameOf(data)).c_str(), ".INT", sizeof found, found, nullptr) > 0)
    path = found;
  return mxbtrStrReplaceFor(&t->intPath, path.c_str(), "mxbtrFileIntMakePath") ? 0 : BTRERR_OUT_OF_MEMORY;
}

uint16_t mxbtrFileIntWrite(BTR_TABLE_T* t) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (!config || !config->useIntFile) return 0;
  if (uint16_t e = mxbtrFileIntMakePath(t)) return e;
  if (ldrIntFileOpen(t->intPath, INT_STREAM_WRITE) != 0) return static_cast<uint16_t>(ldrLastError());
  bool ok = line(INT_KW_DRIVER_NAME, nullptr, "TARNGATE");
  if (ok && config->databaseMode && t->uri && *t->uri) ok = line(0, "URI", t->uri);
  const std::string name = t->def.name ? t->def.name : "";
  if (ok && !name.empty() && upper(name) != upper(stemOf(nameOf(t->intPath))))
    ok = line(0, "DDF_NAME", "\"" + name + "\"");
  if (ok && t->owner && *t->owner) ok = line(0, "OWNER", t->owner);
  if (ok && t->recnumSupport) {
    if (t->morvexForBtrieve)
      ok = line(0, "MORVEX_FOR_BTRIEVE", std::to_string(t->morvexForBtrieve));
    else
      ok = line(0, "RECNUM_SUPPORT", std::to_string(t->recnumSupport));
  }
  if (ok) ok = empty() && line(0, "; Data after this point is read after the DDF's have been read", "") && empty();
  if (ok && t->systemFile) ok = line(0, "SYSTEM_FILE", std::to_string(t->systemFile));
  for (int32_t i = 1; ok && t->def.fields && i <= t->def.fieldCount; ++i)
    ok = fieldGroup(t->def.fields[i], i) && ldrLastError() == 0;
  if (ok) empty();
  ldrIntFileClose(INT_STREAM_WRITE);
  return static_cast<uint16_t>(ldrLastError());
}
