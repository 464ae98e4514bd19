// dbgtables DIR: makes the native tables the debugger's tests open in DIR,
// with the file list that names them (DIR then goes on MXPATH):
//   people (file 5): 1 ID numeric 4 with an index, 2 NAME ASCII 10,
//                    3 CITY ASCII 8;
//   parts (file 6):  1 CODE ASCII 4, 2 NAME ASCII 6, 3 WHOLE overlapping
//                    CODE and NAME, 4 QTY numeric 4, 5 COLOUR ASCII 6.
// Exit code 0 when both are made.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "filelist.h"
#include "fileio.h"
#include "mxerror.h"
#include "mxini.h"
#include "natfile.h"

namespace {
struct FIELD_SPEC_T {
  uint16_t offset, length;
  uint8_t type, index;
  const char* name;
};

bool createTable(const std::string& dir, const char* name, uint16_t recordLength,
                 std::initializer_list<FIELD_SPEC_T> fields) {
  DM_FILE_T* cf = dmNewFile();
  dmInitHeader(cf, recordLength, uint16_t(fields.size()), 100);
  dmSetRootName(cf, name);
  cf->fieldNames = static_cast<char*>(std::calloc(fields.size(), NAT_FIELD_NAME_SIZE));
  uint32_t f = 1, indexes = 0;
  for (const FIELD_SPEC_T& s : fields) {
    NAT_FIELD_T d{s.offset, s.length, s.type, 0, s.index, 0, 0};
    dmSetField(cf, f, &d);
    std::strcpy(cf->fieldNames + (f - 1) * NAT_FIELD_NAME_SIZE, s.name);
    if (s.index) {
      NAT_INDEX_T byField{};
      byField.segments = 1;
      byField.field[0] = uint8_t(f);
      dmSetIndex(cf, ++indexes, &byField);
    }
    ++f;
  }
  bool failed = dmCreate((dir + "/" + name).c_str(), cf);
  std::free(cf->fieldNames);
  cf->fieldNames = nullptr;
  dmFreeFile(cf);
  if (failed) std::fprintf(stderr, "dbgtables: %s: error %d\n", name, int(errState.number));
  return !failed;
}

bool listEntry(int32_t file, const char* root, const char* logical, const char* display) {
  FILELIST_ENTRY_T e{};
  std::strcpy(e.rootName, root);
  std::strcpy(e.logicalName, logical);
  std::strcpy(e.displayName, display);
  return flWriteEntry(file, &e) == 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: dbgtables DIR\n", stderr);
    return 2;
  }
  std::string dir = argv[1];
  std::ofstream(dir + "/filelist.cfg", std::ios::binary)
      << std::string((FL_LAST_ENTRY + 1) * sizeof(FILELIST_ENTRY_T), '\0');
  if (pathSetSearchList(dir.c_str()) != 0) return 1;
  optSetLocking(0);
  bool ok = createTable(dir, "people", 22,
                        {{1, 4, NAT_NUMERIC, 1, "ID"}, {5, 10, NAT_ASCII, 0, "NAME"}, {15, 8, NAT_ASCII, 0, "CITY"}}) &&
            createTable(dir, "parts", 20,
                        {{1, 4, NAT_ASCII, 0, "CODE"}, {5, 6, NAT_ASCII, 0, "NAME"}, {1, 10, NAT_OVERLAP, 0, "WHOLE"},
                         {11, 4, NAT_NUMERIC, 0, "QTY"}, {15, 6, NAT_ASCII, 0, "COLOUR"}}) &&
            listEntry(5, "people", "PEOPLE", "People") && listEntry(6, "parts", "PARTS", "Parts");
  flClose();
  return ok ? 0 : 1;
}
