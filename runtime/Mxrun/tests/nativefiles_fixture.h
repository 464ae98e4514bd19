// A started runtime with real native tables: a scratch directory on the
// search list holding a file list, and two small tables listed in it.
// people (file 5): 1 ID numeric 4.0 with an index, 2 NAME ASCII 10.
// places (file 6): 1 CITY ASCII 8.
#pragma once
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "dbapi.h"
#include "dbops.h"
#include "filelist.h"
#include "fileio.h"
#include "mxini.h"
#include "natfile.h"
#include "mxrun_fixture.h"
#include "number.h"

// Field numbers count within one table, so F_ID and F_CITY are both 1. They follow the order of
// the specs that SetUp passes to createTable.
enum : int32_t { PEOPLE = 5, PLACES = 6, F_ID = 1, F_NAME = 2, F_CITY = 1 };

class NativeFilesTest : public RuntimeTest {
 protected:
  // The order matters: the runtime starts first, then the directory and its file list exist before
  // the search list names them, and the tables are created before they are listed.
  void SetUp() override {
    RuntimeTest::SetUp();
    char pattern[] = "/tmp/vxnatfilesXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // One zeroed slot for each number from 0 to FL_LAST_ENTRY, hence the + 1. The temporary stream
    // closes at the end of the statement, so the bytes are written before the next call.
    std::ofstream(dir + "/filelist.cfg", std::ios::binary)
        << std::string((FL_LAST_ENTRY + 1) * sizeof(FILELIST_ENTRY_T), '\0');
    flClose();
    ASSERT_EQ(pathSetSearchList(dir.c_str()), 0);
    optSetLocking(0);
    createTable("people", 15, {{1, 4, NAT_NUMERIC, 1, "ID"}, {5, 10, NAT_ASCII, 0, "NAME"}});
    createTable("places", 8, {{1, 8, NAT_ASCII, 0, "CITY"}});
    listEntry(PEOPLE, "people", "PEOPLE", "People");
    listEntry(PLACES, "places", "PLACES", "Places");
  }
  // Undoes SetUp backwards: tables and file list are closed before their directory is deleted, and
  // the runtime goes last.
  void TearDown() override {
    apiCloseAllFiles(1);
    apiClearErrors();
    errClear();
    flClose();
    pathFreeSearchList();
    std::system(("rm -rf '" + dir + "'").c_str());
    RuntimeTest::TearDown();
  }

  // A nonzero index asks for an index on that field alone. The relation members default to 0, so
  // specs without a relation leave them out.
  struct FIELD_SPEC_T {
    uint16_t offset, length;
    uint8_t type, index;
    const char* name;
    uint16_t relatedFile = 0;
    uint8_t relatedField = 0;
  };
  // Offsets count from 1: in people, ID fills bytes 1 to 4 and NAME 5 to 14 of the 15-byte record.
  void createTable(const char* name, uint16_t recordLength, std::initializer_list<FIELD_SPEC_T> fields) {
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, recordLength, uint16_t(fields.size()), 100);
    dmSetRootName(cf, name);
    cf->fieldNames = static_cast<char*>(std::calloc(fields.size(), NAT_FIELD_NAME_SIZE));
    uint32_t f = 1, indexes = 0;
    for (const FIELD_SPEC_T& s : fields) {
      NAT_FIELD_T d{s.offset, s.length, s.type, 0, s.index, s.relatedFile, s.relatedField};
      dmSetField(cf, f, &d);
      std::strcpy(cf->fieldNames + (f - 1) * NAT_FIELD_NAME_SIZE, s.name);
      if (s.index) {
        // Indexes are numbered by order of appearance, not by s.index, so specs have to give 1, 2
        // and so on in field order for the two to agree.
        NAT_INDEX_T byField{};
        byField.segments = 1;
        byField.field[0] = uint8_t(f);
        dmSetIndex(cf, ++indexes, &byField);
      }
      ++f;
    }
    ASSERT_FALSE(dmCreate((dir + "/" + name).c_str(), cf)) << errState.number;
    // The names were allocated here, so they are freed here, and the pointer is cleared so that
    // dmFreeFile does not meet a stale one.
    std::free(cf->fieldNames);
    cf->fieldNames = nullptr;
    dmFreeFile(cf);
  }
  static void listEntry(int32_t file, const char* root, const char* logical, const char* display) {
    FILELIST_ENTRY_T e{};
    std::strcpy(e.rootName, root);
    std::strcpy(e.logicalName, logical);
    std::strcpy(e.displayName, display);
    ASSERT_EQ(flWriteEntry(file, &e), 0);
  }
  // Opens a listed table under its number.
  static void open(int32_t file) {
    int32_t number = file;
    Open(nullptr, 0, &number);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  }
  // Saves a record of people and leaves it current.
  static void addPerson(int32_t id, const char* name) {
    Clear(PEOPLE);
    NUMBER_T n;
    numFromInt(id, &n);
    Set_Field_BCD(PEOPLE, F_ID, &n);
    Set_Field_Value(PEOPLE, F_NAME, name, 0, 0, 0);
    Save(PEOPLE);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  }

  std::string dir;
};
