// Native-table tests: a scratch directory, a clean engine and error state,
// and the small two-field, one-index table most tests start from.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dbapi.h"
#include "fileio.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxlocale.h"
#include "mxrun.h"
#include "natfile.h"
#include "seqdev.h"
#include "tests/support/errtextfile.h"

// Field 1 "NAME": ASCII, 10 bytes at 1, main index 1; field 2 "AMOUNT":
// numeric, 4 bytes (one fraction byte) at 11. Index 1 on NAME. 14-byte records.
enum : uint32_t { SMALL_LENGTH = 14, SMALL_MAX = 1000, SMALL_FILE = 5 };

inline std::string natReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void natWriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void natPatch(const std::string& path, uint32_t offset, const std::vector<uint8_t>& bytes) {
  std::string s = natReadFile(path);
  if (s.size() < offset + bytes.size()) s.resize(offset + bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) s[offset + i] = static_cast<char>(bytes[i]);
  natWriteFile(path, s);
}

class NatTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  void SetUp() override {
    fioInit();
    seqRegisterStartupDevices();
    reset();
  }
  void TearDown() override {
    for (int32_t f = 1; f <= 8; ++f) dmClose(f);
    reset();
  }
  void reset() {
    apiClearErrors();
    errClear();
    optSetLocking(0);
    unsetenv("NT_SHARED");
    unsetenv("MXNOFRELFIX");
    dmForgetSettings();
    dmSetVldOps(nullptr);
    dmUndoHook = nullptr;
    localeFormats.date4State = 0;
    fioSetLockDelay(0);
    fioSetLockTimeout(60000);
  }

  std::string root(const std::string& name = "cust") const { return dir.file(name); }

  // A filled control block of the small table (fieldNames included).
  static DM_FILE_T* smallBlock(const std::string& name, uint8_t reuse = 0, uint8_t integrity = 0) {
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, SMALL_LENGTH, 2, SMALL_MAX);
    cf->header[HDR_REUSE] = reuse;
    cf->header[HDR_INTEGRITY] = integrity;
    dmSetRootName(cf, name.c_str());
    NAT_FIELD_T name1{1, 10, NAT_ASCII, 0, 1, 0, 0};
    NAT_FIELD_T amount{11, 4, NAT_NUMERIC, 1, 0, 0, 0};
    dmSetField(cf, 1, &name1);
    dmSetField(cf, 2, &amount);
    NAT_INDEX_T index{};
    index.segments = 1;
    index.field[0] = 1;
    dmSetIndex(cf, 1, &index);
    cf->fieldNames = static_cast<char*>(std::calloc(2, NAT_FIELD_NAME_SIZE));
    std::strcpy(cf->fieldNames, "NAME");
    std::strcpy(cf->fieldNames + NAT_FIELD_NAME_SIZE, "AMOUNT");
    return cf;
  }

  // Creates the small table and frees the block; false on a pending error.
  bool createSmall(const std::string& path, uint8_t reuse = 0, uint8_t integrity = 0) {
    DM_FILE_T* cf = smallBlock(path, reuse, integrity);
    bool failed = dmCreate(path.c_str(), cf);
    std::free(cf->fieldNames);
    cf->fieldNames = nullptr;
    dmFreeFile(cf);
    return !failed;
  }

  // Adds records whose NAME is "R<n>" as new records; answers the last number.
  uint32_t addRecords(int32_t file, int count) {
    DM_FILE_T* cf = dmFileFor(file);
    for (int i = 0; i < count; ++i) {
      dmClearRecord(file);
      std::string text = "R" + std::to_string(i + 1);
      std::memcpy(cf->recordBuffer, text.data(), text.size());
      dmSelect(file, 0);
      dmPut(NAT_PUT_NEW);
    }
    return cf->currentRecord;
  }

  // Deletes record r of an open table.
  void deleteRecord(int32_t file, uint32_t r) {
    dmSelect(file, 0);
    dmSel.cfile->currentRecord = r;
    dmLoadRecord();
    dmDeleteCurrent();
  }

  // Stores a new record and answers its number.
  uint32_t newRecord(int32_t file) {
    dmClearRecord(file);
    dmFileFor(file)->recordBuffer[0] = 'N';
    dmSelect(file, 0);
    dmPut(NAT_PUT_NEW);
    return dmFileFor(file)->currentRecord;
  }
};

inline std::string pendingExtra() { return errState.pending ? std::string(errState.extra) : std::string(); }
