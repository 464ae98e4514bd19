// Record-operation tests: a three-field table with three indexes, opened with
// its index files, and helpers that change fields the way the driver does.
#pragma once
#include <algorithm>

#include "natfixture.h"
#include "natops.h"

// Field 1 NAME: ASCII 10 at 1; field 2 CITY: ASCII 8 at 11; field 3 AMOUNT:
// numeric 4 at 19 (one fraction byte). 22-byte records.
// Index 1: NAME ignoring case. Index 2: CITY, record number.
// Index 3: AMOUNT descending, NAME.
enum : uint32_t { EMP_LENGTH = 22, EMP_FILE = 3, EMP_NAME = 1, EMP_CITY = 2, EMP_AMOUNT = 3 };

struct EmpRow {
  const char* name;
  const char* city;
  int amount;
};

class NatOpsTest : public NatTest {
 protected:
  uint8_t savedReread = 0;
  void SetUp() override {
    NatTest::SetUp();
    savedReread = localeFormats.rereadRequired;
    localeFormats.rereadRequired = 0;
    dmSetFindReadMode(NAT_READ_ON_NEED);
    isIo = &isFileIo;
  }
  void TearDown() override {
    isIo = &isFileIo;
    localeFormats.rereadRequired = savedReread;
    dmSetFindReadMode(NAT_READ_ON_NEED);
    NatTest::TearDown();
  }

  std::string emp() const { return root("emp"); }
  std::string indexFile(int i) const { return emp() + ".k" + std::to_string(i); }

  // Creates the table (lockType: header byte 168) and opens it as EMP_FILE
  // with its indexes; batch marks index 3 as kept by the rebuild only;
  // integrity keeps the header checksums.
  void openEmp(uint8_t lockType = 0, bool batch = false, bool integrity = false) {
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, EMP_LENGTH, 3, SMALL_MAX);
    cf->header[HDR_LOCK_TYPE] = lockType;
    if (integrity) cf->header[HDR_INTEGRITY] = NAT_INTEGRITY_ON;
    dmSetRootName(cf, "emp");
    NAT_FIELD_T name{1, 10, NAT_ASCII, 0, 1, 0, 0};
    NAT_FIELD_T city{11, 8, NAT_ASCII, 0, 2, 0, 0};
    NAT_FIELD_T amount{19, 4, NAT_NUMERIC, 1, 3, 0, 0};
    dmSetField(cf, EMP_NAME, &name);
    dmSetField(cf, EMP_CITY, &city);
    dmSetField(cf, EMP_AMOUNT, &amount);
    NAT_INDEX_T i1{}, i2{}, i3{};
    i1.segments = 1;
    i1.field[0] = EMP_NAME;
    i1.flags[0] = NAT_SEGMENT_IGNORE_CASE;
    i2.segments = 2;
    i2.field[0] = EMP_CITY;
    i2.field[1] = 0;
    i3.segments = 2;
    i3.batch = batch;
    i3.field[0] = EMP_AMOUNT;
    i3.flags[0] = NAT_SEGMENT_DESCENDING;
    i3.field[1] = EMP_NAME;
    dmSetIndex(cf, 1, &i1);
    dmSetIndex(cf, 2, &i2);
    dmSetIndex(cf, 3, &i3);
    cf->fieldNames = static_cast<char*>(std::calloc(3, NAT_FIELD_NAME_SIZE));
    std::strcpy(cf->fieldNames, "NAME");
    std::strcpy(cf->fieldNames + NAT_FIELD_NAME_SIZE, "CITY");
    std::strcpy(cf->fieldNames + 2 * NAT_FIELD_NAME_SIZE, "AMOUNT");
    ASSERT_FALSE(dmCreate(emp().c_str(), cf)) << errState.number;
    std::free(cf->fieldNames);
    cf->fieldNames = nullptr;
    dmFreeFile(cf);
    reopen();
  }

  void reopen() {
    dmClose(EMP_FILE);
    ASSERT_FALSE(dmOpen(EMP_FILE, emp().c_str())) << errState.number;
    ASSERT_FALSE(dmOpenIndexes(file(), nullptr, 0, IS_MAX_LEVELS, IS_MAX_LEVELS)) << errState.number;
  }

  DM_FILE_T* file() const { return dmFileFor(EMP_FILE); }

  // Stores a text into an ASCII field of the buffer, blank-padded, keeping
  // the record as read first when the field belongs to an index.
  void setText(uint32_t field, const std::string& text) {
    ASSERT_FALSE(dmSelect(EMP_FILE, field));
    DM_FILE_T* cf = file();
    dmCompleteForField(cf, field);
    if (cf->fieldIndexMap[field]) dmSaveOriginal();
    std::string padded = text;
    padded.resize(dmSel.desc.length, ' ');
    std::memcpy(cf->recordBuffer + dmSel.desc.offset - 1, padded.data(), padded.size());
    cf->recordChanged = true;
  }
  void setAmount(int value) {
    NUMBER_T n;
    numFromInt(value, &n);
    ASSERT_FALSE(dmPutNumber(EMP_FILE, EMP_AMOUNT, &n)) << errState.number;
  }

  std::string text(uint32_t field) const {
    NAT_FIELD_T d;
    dmGetField(file(), field, &d);
    std::string s(reinterpret_cast<const char*>(file()->recordBuffer + d.offset - 1), d.length);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  int amount() const {
    NUMBER_T n;
    dmGetNumber(EMP_FILE, EMP_AMOUNT, &n);
    return numToInt(&n);
  }

  // Adds a row as a new record; answers its number.
  uint32_t add(const EmpRow& row) {
    dmClearRecord(EMP_FILE);
    setText(EMP_NAME, row.name);
    setText(EMP_CITY, row.city);
    setAmount(row.amount);
    EXPECT_FALSE(dmSave(EMP_FILE)) << errState.number << " " << errState.extra;
    return file()->currentRecord;
  }
  void addAll(const std::vector<EmpRow>& rows) {
    for (const EmpRow& r : rows) add(r);
  }

  // Finds by `index` with `key` put into `field` of a cleared buffer.
  int findBy(int index, uint32_t field, const std::string& key, int mode) {
    dmClearRecord(EMP_FILE);
    setText(field, key);
    file()->recordChanged = true;
    dmFind(EMP_FILE, index, mode);
    int rc = errState.pending ? errState.number : 0;
    apiClearErrors();
    return rc;
  }
  int findNumber(uint32_t r, int mode = NAT_FIND_EQ) {
    dmClearRecord(EMP_FILE);
    file()->currentRecord = r;
    file()->recordChanged = true;
    dmFind(EMP_FILE, 0, mode);
    int rc = errState.pending ? errState.number : 0;
    apiClearErrors();
    return rc;
  }
  int pending() {
    int rc = errState.pending ? errState.number : 0;
    apiClearErrors();
    return rc;
  }

  // Every file of the table, for byte-for-byte comparisons.
  std::vector<std::string> snapshot() const {
    std::vector<std::string> s = {natReadFile(emp() + ".dat")};
    for (int i = 1; i <= 3; ++i) s.push_back(natReadFile(indexFile(i)));
    return s;
  }
};

// The block I/O of the file layer, with writes to one index file refused.
inline std::string natFailingSuffix;
inline bool natFailingWrite(IS_IO_T* io, const void* buffer, uint32_t length, int64_t offset) {
  std::string name = io->name;
  if (name.size() >= natFailingSuffix.size() &&
      name.compare(name.size() - natFailingSuffix.size(), natFailingSuffix.size(), natFailingSuffix) == 0)
    return false;
  return isFileIo.writeAt(io, buffer, length, offset);
}
inline const IS_IO_OPS_T natFailingIo = {isFileIo.open, isFileIo.close, isFileIo.readAt, natFailingWrite,
                                         isFileIo.lockRange, isFileIo.unlockRange, isFileIo.commit};
