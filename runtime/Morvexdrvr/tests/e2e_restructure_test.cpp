// Restructures of native tables with records: conversions that keep record
// numbers and their gaps, type conversions, compression switched on and off,
// index rebuilds without a record copy, cancels, and a process stopped at
// every step of the file replacement.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbstruct.h"
#include "e2e_fixture.h"
#include "btree.h"
#include "natcompress.h"
#include "platform/fileio/platfile.h"

namespace {
std::string natReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void natWriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class Restructure : public E2eTest {
 protected:
  static uint16_t take() {
    uint16_t n = errState.pending ? errState.number : 0;
    apiClearErrors();
    return n;
  }
  int32_t start() {
    int32_t h = ORDERS;
    Structure_Start(&h, nullptr);
    EXPECT_EQ(take(), 0);
    return h;
  }
  // Orders 1..n for customers "C<n>", amount n.25; the listed ones deleted.
  void fill(int32_t n, const std::vector<int32_t>& deleted = {}) {
    openOrders();
    for (int32_t i = 1; i <= n; ++i) {
      std::string c = "C" + std::to_string(i);
      addOrder(i, c.c_str());
    }
    for (int32_t d : deleted) {
      Clear(ORDERS);
      setNumber(ORDERS, F_ORDNO, d);
      Find(ORDERS, 1, FIND_EQ);
      Delete(ORDERS);
    }
    ASSERT_EQ(take(), 0);
  }
  std::string file(const std::string& name) const { return natReadFile(root(name)); }
  // Every record in use is found through both indexes, in key order, and the
  // indexes hold nothing else. Answers the record numbers in order.
  std::vector<int32_t> walk(int32_t index) {
    std::vector<int32_t> numbers;
    Clear(ORDERS);
    for (int mode = FIND_GE;; mode = FIND_GT) {
      Find(ORDERS, index, mode);
      if (errState.pending) break;
      numbers.push_back(number(ORDERS, 0));
    }
    apiClearErrors();
    return numbers;
  }
};

int16_t cancelAtFirstStep(const char*, int32_t kind) { return kind == PROGRESS_STEP_KIND ? 1 : 0; }
std::vector<std::string> messages;
int16_t record(const char* text, int32_t) {
  messages.push_back(text);
  return 0;
}
}  // namespace

TEST_F(Restructure, DeletingAFieldKeepsNumbersAndGaps) {
  fill(5, {3});
  int32_t h = start();
  Delete_Field(h, F_NOTE);
  Structure_End(h, 0, nullptr, nullptr);
  ASSERT_EQ(take(), 0) << errState.extra;
  openOrders();
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_NUMBER_FIELDS), 4);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 4);
  EXPECT_EQ(walk(1), (std::vector<int32_t>{1, 2, 4, 5}));
  EXPECT_EQ(walk(2), (std::vector<int32_t>{1, 2, 4, 5}));
  for (int32_t r : {1, 2, 4, 5}) {
    Clear(ORDERS);
    setNumber(ORDERS, 0, r);
    Find(ORDERS, 0, FIND_EQ);
    ASSERT_EQ(take(), 0) << r;
    EXPECT_EQ(number(ORDERS, F_ORDNO), r);
    EXPECT_EQ(text(ORDERS, F_CUSTOMER), "C" + std::to_string(r));
  }
  Clear(ORDERS);
  setNumber(ORDERS, 0, 3);
  Find(ORDERS, 0, FIND_EQ);
  EXPECT_EQ(take(), 25);
  for (const char* t : {".da!", ".vl!", ".hd!", ".rn!"}) EXPECT_EQ(fioFindFile((root("orders") + t).c_str()), nullptr) << t;
}

TEST_F(Restructure, TypeConversionsAndValuesThatCannotBeKept) {
  openOrders();
  struct {
    int32_t ordno;
    const char* amount;  // stored with two decimals
    const char* customer;
  } rows[] = {{1, "12.50", "15"}, {2, "12.00", "ABC"}, {3, "-0.75", "  7.5"}};
  for (auto& r : rows) {
    Clear(ORDERS);
    setNumber(ORDERS, F_ORDNO, r.ordno);
    setText(ORDERS, F_AMOUNT, r.amount);
    setText(ORDERS, F_CUSTOMER, r.customer);
    Save(ORDERS);
  }
  ASSERT_EQ(take(), 0);
  int32_t h = start();
  Set_Attribute(h, F_AMOUNT, 0, MX_FIELD_TYPE, NAT_ASCII);
  Set_Attribute(h, F_AMOUNT, 0, MX_FIELD_LENGTH, 8);
  Delete_Index(h, 2);
  Set_Attribute(h, F_CUSTOMER, 0, MX_FIELD_TYPE, NAT_NUMERIC);
  Set_Attribute(h, F_CUSTOMER, 0, MX_FIELD_LENGTH, 6);
  Set_Attribute(h, F_CUSTOMER, 0, MX_FIELD_PRECISION, 2);
  ASSERT_EQ(take(), 0);
  messages.clear();
  Structure_End(h, 0, nullptr, record);
  // "ABC" is no number: the count is reported, the rest is converted.
  EXPECT_EQ(errState.number, NAT_ERR_DELETE_WARNING);
  EXPECT_STREQ(errState.extra, "1 values could not be converted");
  EXPECT_NE(std::find(messages.begin(), messages.end(), "1 values could not be converted"), messages.end());
  apiClearErrors();
  openOrders();
  const char* amounts[] = {"12.5", "12", "-0.75"};
  const char* customers[] = {"15", "0", "7.5"};
  for (int32_t r = 1; r <= 3; ++r) {
    Clear(ORDERS);
    setNumber(ORDERS, 0, r);
    Find(ORDERS, 0, FIND_EQ);
    ASSERT_EQ(take(), 0);
    EXPECT_EQ(text(ORDERS, F_AMOUNT), amounts[r - 1]) << r;
    char value[32] = "";
    NUMBER_T n;
    Get_Field_BCD(ORDERS, F_CUSTOMER, &n);
    apiNumberToText(&n, value, 0, 0);
    EXPECT_STREQ(value, customers[r - 1]) << r;
  }
  EXPECT_EQ(fioFindFile(root("orders.k2").c_str()), nullptr);
}

TEST_F(Restructure, MaximumRecordsRebuildsIndexesWithoutCopyingRecords) {
  fill(4, {2});
  apiCloseAllFiles(0);
  std::string before = file("orders.dat");
  openOrders();
  int32_t h = start();
  Set_Attribute(h, 0, 0, MX_FILE_MAX_RECORDS, 200000);
  Structure_End(h, 0, nullptr, nullptr);
  ASSERT_EQ(take(), 0) << errState.extra;
  std::string after = file("orders.dat");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(3072), before.substr(3072));  // the record area is the same
  EXPECT_EQ(natGet32(reinterpret_cast<const uint8_t*>(after.data()), HDR_MAX_RECORDS), 200000u);
  // An index for 200000 records needs more levels than one for 10000.
  std::string k1 = file("orders.k1");
  EXPECT_GT(natGet16(reinterpret_cast<const uint8_t*>(k1.data()), 1022), 1);
  openOrders();
  EXPECT_EQ(walk(1), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(walk(2), (std::vector<int32_t>{1, 3, 4}));
}

TEST_F(Restructure, CompressionOnAndOffKeepsEveryRecord) {
  fill(6, {4});
  for (int32_t kind : {1, 2, 3, 0}) {
    SCOPED_TRACE(kind);
    int32_t h = start();
    Set_Attribute(h, 0, 0, MX_FILE_COMPRESSION, kind);
    Structure_End(h, kind == 3 ? 2 : 0, nullptr, nullptr);
    ASSERT_EQ(take(), 0) << errState.extra;
    EXPECT_EQ(fioFindFile(root("orders.vld").c_str()) != nullptr, kind != 0);
    openOrders();
    EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_COMPRESSION), kind);
    EXPECT_EQ(walk(1), (std::vector<int32_t>{1, 2, 3, 5, 6}));
    Clear(ORDERS);
    setNumber(ORDERS, F_ORDNO, 5);
    Find(ORDERS, 1, FIND_EQ);
    EXPECT_EQ(text(ORDERS, F_CUSTOMER), "C5");
  }
}

TEST_F(Restructure, CompressionForATableWithoutRecordsCopiesNothing) {
  openOrders();
  int32_t h = start();
  Set_Attribute(h, 0, 0, MX_FILE_COMPRESSION, 3);
  Structure_End(h, 0, nullptr, nullptr);
  ASSERT_EQ(take(), 0) << errState.extra;
  EXPECT_EQ(file("orders.dat").size(), 3072u + 51);
  EXPECT_EQ(file("orders.vld").size(), 1024u + 2306);
  openOrders();
  addOrder(7, "SEVEN");
  Clear(ORDERS);
  Find(ORDERS, 2, FIND_GE);
  EXPECT_EQ(number(ORDERS, F_ORDNO), 7);
}

TEST_F(Restructure, CancelAtTheFirstStepLeavesTheOldFiles) {
  fill(3);
  apiCloseAllFiles(0);
  std::vector<std::string> names = {"orders.dat", "orders.k1", "orders.k2", "orders.tag"};
  std::vector<std::string> before;
  for (auto& n : names) before.push_back(file(n));
  openOrders();
  // Converting "in place" (flag 4) goes through temporaries as well.
  for (int32_t flags : {0, 4}) {
    SCOPED_TRACE(flags);
    openOrders();
    int32_t h = start();
    Delete_Field(h, F_NOTE);
    Set_Attribute(h, 0, 0, MX_FILE_COMPRESSION, flags ? 0 : 2);
    Structure_End(h, flags, nullptr, cancelAtFirstStep);
    EXPECT_EQ(take(), 4121);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(file(names[i]), before[i]) << names[i];
    for (const char* t : {"orders.da!", "orders.vl!", "orders.tg!.tag", "orders.vld", "orders.rn!"})
      EXPECT_EQ(fioFindFile(root(t).c_str()), nullptr) << t;
    openOrders();
    EXPECT_EQ(walk(1), (std::vector<int32_t>{1, 2, 3}));
    apiCloseAllFiles(0);
  }
}

TEST_F(Restructure, OwnTableFromTheDataAndRecordsThatCannotBeRead) {
  fill(120);
  int32_t h = start();
  Set_Attribute(h, 0, 0, MX_FILE_COMPRESSION, 3);
  Structure_End(h, 0, nullptr, nullptr);
  ASSERT_EQ(take(), 0) << errState.extra;
  std::string dat = file("orders.dat"), vld = file("orders.vld");
  uint32_t tableAt = natGet32(reinterpret_cast<const uint8_t*>(dat.data()), HDR_HUFFMAN_ITEM);
  ASSERT_LE(tableAt + 2306, vld.size());
  EXPECT_NE(std::memcmp(vld.data() + tableAt + 2, dmStandardTable, HUF_TABLE_SIZE), 0);  // built from the records
  // Record 7's item loses its length word.
  uint32_t item = natGet32(reinterpret_cast<const uint8_t*>(dat.data()), 3072 + 4 * 7);
  vld[item] = vld[item + 1] = 0;
  natWriteFile(root("orders.vld"), vld);
  openOrders();
  h = start();
  Set_Attribute(h, 0, 0, MX_FILE_COMPRESSION, 0);
  Structure_End(h, 0, nullptr, nullptr);
  EXPECT_EQ(errState.number, NAT_ERR_DELETE_WARNING);
  EXPECT_STREQ(errState.extra, "1 records could not be read");
  apiClearErrors();
  openOrders();
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 119);
  EXPECT_EQ(walk(1).size(), 119u);
  EXPECT_EQ(fioFindFile(root("orders.vld").c_str()), nullptr);
}

TEST_F(Restructure, TemporariesInAnotherDirectory) {
  fill(3, {1});
  std::string other = root("tmp");
  ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
  int32_t h = start();
  Delete_Field(h, F_SHIPPED);
  Structure_End(h, 0, other.c_str(), nullptr);
  ASSERT_EQ(take(), 0) << errState.extra;
  openOrders();
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_NUMBER_FIELDS), 4);
  EXPECT_EQ(walk(2), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(fioFindFile((other + "/orders.da!").c_str()), nullptr);
}

// A process stopped at any moment of a restructure leaves a table that
// opens, as the old one or as the new one, with every record and consistent
// indexes.
namespace {
int stopAt = 0, renames = 0;
void stopBeforeRename(const char*, const char*) {
  if (++renames == stopAt) _exit(0);
}
int16_t stopWhileCopying(const char*, int32_t kind) {
  if (kind == PROGRESS_STEP_KIND && stopAt == 0) _exit(0);
  return 0;
}
}  // namespace

TEST_F(Restructure, AStoppedProcessLeavesTheOldOrTheNewTable) {
  fill(6, {2, 5});
  apiCloseAllFiles(0);
  std::string base = dir.path + "/base";
  ASSERT_EQ(mkdir(base.c_str(), 0777), 0);
  for (const char* n : {"orders.dat", "orders.k1", "orders.k2", "orders.tag"})
    natWriteFile(base + "/" + n, file(n));
  int sawOld = 0, sawNew = 0;
  // Five renames (".vld", ".tag", two indexes, ".dat"); 0 stops during the copy.
  for (int k = 0; k <= 6; ++k) {
    SCOPED_TRACE(k);
    for (const char* n : {"orders.dat", "orders.k1", "orders.k2", "orders.tag"})
      natWriteFile(root(n), natReadFile(base + "/" + n));
    for (const char* n : {"orders.vld", "orders.rn!", "orders.da!", "orders.vl!"}) std::remove(root(n).c_str());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      stopAt = k;
      renames = 0;
      platRenameHook = stopBeforeRename;
      openOrders();
      int32_t h = start();
      Delete_Field(h, F_NOTE);
      Set_Attribute(h, 0, 0, MX_FILE_COMPRESSION, 2);
      Set_Attribute(h, 0, 0, MX_FILE_MAX_RECORDS, 20000);
      Structure_End(h, 0, nullptr, stopWhileCopying);
      _exit(errState.pending ? 2 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), k == 6 ? 1 : 0);
    openOrders();
    int32_t fields = Get_Attribute(ORDERS, 0, 0, MX_FILE_NUMBER_FIELDS);
    EXPECT_TRUE(fields == 4 || fields == 5);
    (fields == 4 ? sawNew : sawOld)++;
    EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_COMPRESSION), fields == 4 ? 2 : 0);
    EXPECT_EQ(walk(1), (std::vector<int32_t>{1, 3, 4, 6}));
    EXPECT_EQ(walk(2), (std::vector<int32_t>{1, 3, 4, 6}));
    for (int32_t r : {1, 3, 4, 6}) {
      Clear(ORDERS);
      setNumber(ORDERS, 0, r);
      Find(ORDERS, 0, FIND_EQ);
      EXPECT_EQ(text(ORDERS, F_CUSTOMER), "C" + std::to_string(r));
    }
    ASSERT_EQ(take(), 0);
    EXPECT_EQ(fioFindFile(root("orders.rn!").c_str()), nullptr);
    apiCloseAllFiles(0);
  }
  EXPECT_EQ(sawOld, 1);  // only a stop during the copy keeps the old table
  EXPECT_EQ(sawNew, 6);
}

// An index-only change of a table with records, stopped at any moment (while
// an index is built, before any rename of the replacement), leaves the old
// table or the new one: header and indexes agree, every find and walk is right.
namespace {
int indexWrites = 0;
bool stopWhileIndexing(IS_IO_T* io, const void* buffer, uint32_t length, int64_t offset) {
  std::string name = io->name;
  if (stopAt == 0 && !name.empty() && name.back() == '!' && ++indexWrites == 2) _exit(0);
  return isFileIo.writeAt(io, buffer, length, offset);
}
const IS_IO_OPS_T stoppingIo = {isFileIo.open, isFileIo.close, isFileIo.readAt, stopWhileIndexing,
                                isFileIo.lockRange, isFileIo.unlockRange, isFileIo.commit};

struct IndexChange {
  const char* what;
  void (*make)(int32_t h);
  bool (*isNew)();  // the open table has the new structure
};
const IndexChange indexChanges[] = {
    {"index 2 descending", [](int32_t h) { Set_Attribute(h, 2, 1, MX_INDEX_SEGMENT_DIRECTION, 1); },
     [] { return Get_Attribute(ORDERS, 2, 1, MX_INDEX_SEGMENT_DIRECTION) == 1; }},
    {"new index 3",
     [](int32_t h) {
       int32_t i = Create_Index(h);
       Set_Attribute(h, i, 1, MX_INDEX_SEGMENT_FIELD, F_ORDNO);
       Set_Attribute(h, i, 1, MX_INDEX_SEGMENT_DIRECTION, 1);
     },
     [] { return Get_Attribute(ORDERS, 0, 0, MX_FILE_LAST_INDEX_NUMBER) == 3; }},
    {"maximum records", [](int32_t h) { Set_Attribute(h, 0, 0, MX_FILE_MAX_RECORDS, 20000); },
     [] { return Get_Attribute(ORDERS, 0, 0, MX_FILE_MAX_RECORDS) == 20000; }},
};
}  // namespace

TEST_F(Restructure, AnIndexChangeStoppedAnywhereLeavesTheOldOrTheNewTable) {
  fill(6, {2, 5});
  apiCloseAllFiles(0);
  const std::vector<std::string> names = {"orders.dat", "orders.k1", "orders.k2", "orders.tag"};
  std::vector<std::string> base;
  for (const std::string& n : names) base.push_back(file(n));
  const std::vector<int32_t> numbers = {1, 3, 4, 6}, reversed = {6, 4, 3, 1};
  for (const IndexChange& c : indexChanges) {
    int sawOld = 0, sawNew = 0;
    // 0 stops while an index is built, k > 0 before the k-th rename; the
    // last run goes through.
    for (int k = 0, status = 0; k <= 8 && !(WIFEXITED(status) && WEXITSTATUS(status) == 1); ++k) {
      SCOPED_TRACE(testing::Message() << c.what << ", stop " << k);
      for (size_t i = 0; i < names.size(); ++i) natWriteFile(root(names[i]), base[i]);
      for (const char* n : {"orders.k3", "orders.rn!", "orders.k1!", "orders.k2!", "orders.k3!", "orders.dh!"})
        std::remove(root(n).c_str());
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        alarm(20);  // a child that hung would end here, failing the test
        stopAt = k;
        renames = indexWrites = 0;
        platRenameHook = stopBeforeRename;
        isIo = &stoppingIo;
        openOrders();
        int32_t h = start();
        c.make(h);
        Structure_End(h, 0, nullptr, nullptr);
        _exit(errState.pending ? 2 : 1);
      }
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_NE(WEXITSTATUS(status), 2);
      openOrders();
      bool fresh = c.isNew();
      (fresh ? sawNew : sawOld)++;
      bool descending2 = fresh && c.make == indexChanges[0].make;
      EXPECT_EQ(walk(1), numbers);
      EXPECT_EQ(walk(2), descending2 ? reversed : numbers);
      if (Get_Attribute(ORDERS, 0, 0, MX_FILE_LAST_INDEX_NUMBER) == 3) EXPECT_EQ(walk(3), reversed);
      for (int32_t r : numbers) {
        std::string customer = "C" + std::to_string(r);
        Clear(ORDERS);
        setText(ORDERS, F_CUSTOMER, customer);
        Find(ORDERS, 2, FIND_GE);
        EXPECT_EQ(take(), 0);
        EXPECT_EQ(number(ORDERS, 0), r) << customer;
        Clear(ORDERS);
        setNumber(ORDERS, F_ORDNO, r);
        Find(ORDERS, 1, FIND_EQ);
        EXPECT_EQ(take(), 0);
        EXPECT_EQ(text(ORDERS, F_CUSTOMER), customer);
      }
      EXPECT_EQ(fioFindFile(root("orders.rn!").c_str()), nullptr);
      apiCloseAllFiles(0);
    }
    EXPECT_EQ(sawOld, 1) << c.what;  // only a stop before the rename list keeps the old table
    EXPECT_GE(sawNew, 2) << c.what;
  }
}

// An index that cannot be built (a directory in the way of its temporary)
// reports the error and leaves the old table as it was, usable.
TEST_F(Restructure, AnIndexBuildThatFailsLeavesTheOldTable) {
  fill(6, {2, 5});
  apiCloseAllFiles(0);
  const std::vector<std::string> names = {"orders.dat", "orders.k1", "orders.k2", "orders.tag"};
  const char* inTheWay[] = {"orders.k2!", "orders.k3!", "orders.k1!"};  // one per change
  const int32_t next = 7;
  for (size_t c = 0; c < std::size(indexChanges); ++c) {
    SCOPED_TRACE(indexChanges[c].what);
    std::vector<std::string> before;
    for (const std::string& n : names) before.push_back(file(n));
    ASSERT_EQ(mkdir(root(inTheWay[c]).c_str(), 0777), 0);
    openOrders();
    int32_t h = start();
    indexChanges[c].make(h);
    Structure_End(h, 0, nullptr, nullptr);
    EXPECT_EQ(take(), IS_ERR_CANT_OPEN);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(file(names[i]), before[i]) << names[i];
    for (const char* t : {"orders.rn!", "orders.k1!", "orders.k2!", "orders.k3!", "orders.dh!", "orders.tg!.tag"})
      if (t != std::string(inTheWay[c])) EXPECT_EQ(fioFindFile(root(t).c_str()), nullptr) << t;
    EXPECT_EQ(fioFindFile(root("orders.k3").c_str()), nullptr);
    openOrders();
    EXPECT_FALSE(indexChanges[c].isNew());
    EXPECT_EQ(walk(2), (std::vector<int32_t>{1, 3, 4, 6}));
    addOrder(next, ("C" + std::to_string(next)).c_str());
    EXPECT_EQ(walk(2).size(), 5u);
    Clear(ORDERS);
    setNumber(ORDERS, F_ORDNO, next);
    Find(ORDERS, 1, FIND_EQ);
    Delete(ORDERS);
    EXPECT_EQ(take(), 0);
    apiCloseAllFiles(0);
    rmdir(root(inTheWay[c]).c_str());
  }
}

// Records compressed with a table built from the file's own records read
// back byte for byte, after the restructure and after new saves, whatever
// their bytes: runs of bytes from 128 up are coded as runs though the table
// counted them as literals, so a code may outgrow the estimate.
namespace {
struct CompressionData {
  const char* what;
  uint32_t seed;
  bool highTail;  // records end in a field of bytes 0x80 to 0xFF
};

// Stretches of letters, blanks, bytes of any value in runs, and bytes from
// 0x80 up of which some come in runs of three; or, for the high tail, a name,
// blanks and 20 such bytes at the end.
void highBytes(std::mt19937& rng, std::vector<uint8_t>& r, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to;) {
    uint8_t b = static_cast<uint8_t>(0x80 + rng() % 128);
    for (uint32_t n = rng() % 4 == 0 ? 3 : 1; n && i < to; --n) r[i++] = b;
  }
}

std::vector<uint8_t> compressionRecord(std::mt19937& rng, uint32_t length, bool highTail) {
  std::vector<uint8_t> r(length, ' ');
  if (highTail) {
    for (uint32_t k = 0, name = 4 + rng() % 12; k < name; ++k) r[k] = static_cast<uint8_t>('A' + rng() % 26);
    highBytes(rng, r, length - 20, length);
    return r;
  }
  for (uint32_t i = 0; i < length;) {
    uint32_t end = std::min(length, i + 1 + static_cast<uint32_t>(rng() % 24));
    switch (rng() % 4) {
      case 0: for (; i < end; ++i) r[i] = static_cast<uint8_t>('A' + rng() % 26); break;
      case 1: i = end; break;
      case 2: highBytes(rng, r, i, end); i = end; break;
      default:
        for (uint8_t b = static_cast<uint8_t>(rng()); i < end; ++i) r[i] = rng() % 2 ? b : static_cast<uint8_t>(rng());
    }
  }
  return r;
}
}  // namespace

TEST_F(Restructure, CompressedRecordsReadBackByteForByte) {
  const CompressionData cases[] = {{"ASCII tail of high bytes", 400, true}, {"random", 1, false},
                                   {"random", 2, false}, {"random", 3, false}};
  const int32_t file = 9;
  for (const CompressionData& c : cases) {
    std::mt19937 rng(c.seed);
    // A length the restructure keeps (the layout rule of a structure).
    uint32_t length = c.highTail ? 42 : 1 + rng() % 600;
    length = length <= 256 ? 512 / (512 / length) : (length + 127) / 128 * 128;
    const int count = c.highTail ? 400 : 60 + static_cast<int>(rng() % 100);
    for (int32_t kind : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << c.what << " seed " << c.seed << " length " << length << " compression " << kind);
      const std::string name = "bytes" + std::to_string(c.seed) + "c" + std::to_string(kind);
      // ASCII fields of at most 200 bytes side by side; the last ends the record.
      const uint32_t fields = (length + 199) / 200;
      DM_FILE_T* cf = dmNewFile();
      dmInitHeader(cf, length, fields, 10000);
      dmSetRootName(cf, name.c_str());
      cf->fieldNames = static_cast<char*>(std::calloc(fields, NAT_FIELD_NAME_SIZE));
      for (uint32_t f = 1; f <= fields; ++f)
        addField(cf, f, static_cast<uint16_t>(200 * (f - 1) + 1), static_cast<uint16_t>(std::min(200u, length - 200 * (f - 1))),
                 NAT_ASCII, 0, 0, ("PART" + std::to_string(f)).c_str());
      create(cf, name);
      listEntry(file, name.c_str(), name.c_str());
      std::vector<std::vector<uint8_t>> records;
      auto open = [&] {
        int32_t f = file;
        Open(nullptr, 0, &f);
        ASSERT_EQ(take(), 0);
      };
      auto save = [&](const std::vector<uint8_t>& r) {
        Clear(file);
        DM_FILE_T* d = dmFileFor(file);
        std::memcpy(d->recordBuffer, r.data(), length);
        d->recordChanged = true;
        Save(file);
        records.push_back(r);
      };
      auto check = [&](const char* when) {
        for (size_t i = 0; i < records.size(); ++i) {
          Clear(file);
          setNumber(file, 0, static_cast<int32_t>(i + 1));
          Find(file, 0, FIND_EQ);
          ASSERT_EQ(take(), 0) << when << " record " << i + 1;
          const uint8_t* got = dmFileFor(file)->recordBuffer;
          ASSERT_EQ(std::vector<uint8_t>(got, got + length), records[i]) << when << " record " << i + 1;
        }
      };
      open();
      for (int i = 0; i < count; ++i) save(compressionRecord(rng, length, c.highTail));
      ASSERT_EQ(take(), 0);
      int32_t h = file;
      Structure_Start(&h, nullptr);
      Set_Attribute(h, 0, 0, MX_FILE_COMPRESSION, kind);
      Structure_End(h, kind == 3 ? 2 : 0, nullptr, nullptr);
      ASSERT_EQ(take(), 0) << errState.extra;
      open();
      ASSERT_EQ(Get_Attribute(file, 0, 0, MX_FILE_COMPRESSION), kind);
      check("after the restructure");
      for (int i = 0; i < count; ++i) save(compressionRecord(rng, length, c.highTail));
      ASSERT_EQ(take(), 0);
      check("after new saves");
      Close(file);
    }
  }
}

// Orders 100 to 111 all get the order number 0 when it shrinks to two
// digits: the rebuild keeps record 100's entry and leaves the others out.
// Deleting or re-keying a left-out record leaves the survivor's entry alone.
TEST_F(Restructure, RecordsLeftOutOfAUniqueIndexCannotCorruptIt) {
  fill(111, {50});
  int32_t h = start();
  Set_Attribute(h, F_ORDNO, 0, MX_FIELD_LENGTH, 1);
  Structure_End(h, 0, nullptr, nullptr);
  EXPECT_EQ(errState.number, 4256);
  EXPECT_STREQ(errState.extra, "11 duplicate keys left out of the indexes");
  apiClearErrors();
  openOrders();
  auto byOrder = [&](int32_t ordno) {
    Clear(ORDERS);
    setNumber(ORDERS, F_ORDNO, ordno);
    Find(ORDERS, 1, FIND_EQ);
    return take() ? -1 : number(ORDERS, 0);
  };
  auto byNumber = [&](int32_t r) {
    Clear(ORDERS);
    setNumber(ORDERS, 0, r);
    Find(ORDERS, 0, FIND_EQ);
    ASSERT_EQ(take(), 0);
    ASSERT_EQ(number(ORDERS, F_ORDNO), 0);
  };
  ASSERT_EQ(byOrder(0), 100);
  EXPECT_EQ(walk(1).size(), 99u);
  byNumber(105);
  Delete(ORDERS);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(byOrder(0), 100);
  byNumber(107);
  setNumber(ORDERS, F_ORDNO, 50);
  Save(ORDERS);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(byOrder(50), 107);
  EXPECT_EQ(byOrder(0), 100);
  std::vector<int32_t> inOrder = walk(1);
  EXPECT_EQ(inOrder.size(), 100u);
  EXPECT_EQ(inOrder.front(), 100);
  EXPECT_EQ(walk(2).size(), 109u);
  // The survivor itself still goes with its entry.
  byNumber(100);
  Delete(ORDERS);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(byOrder(0), -1);
  EXPECT_EQ(walk(1).size(), 99u);
  // With the survivor gone, the others left out of the key are still
  // deleted and re-keyed: they have no entry of their own to take out.
  byNumber(103);
  Delete(ORDERS);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(walk(1).size(), 99u);
  ASSERT_EQ(byOrder(50), 107);  // its delete frees key 50
  Delete(ORDERS);
  EXPECT_EQ(take(), 0);
  byNumber(104);
  setNumber(ORDERS, F_ORDNO, 50);
  Save(ORDERS);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(byOrder(50), 104);
  EXPECT_EQ(walk(1).size(), 99u);
  EXPECT_EQ(walk(2).size(), 106u);
}

// An abort of a client transaction puts records a rebuild left out of a
// unique index back as they were: a re-keyed and a deleted one return
// without an entry there, the survivor, deleted after them, with its own.
TEST_F(Restructure, AnAbortPutsRecordsLeftOutOfAUniqueIndexBack) {
  localeFormats.rereadRequired = 1;  // the native undo on (the fixture puts it back)
  fill(111, {50});
  int32_t h = start();
  Set_Attribute(h, F_ORDNO, 0, MX_FIELD_LENGTH, 1);
  Structure_End(h, 0, nullptr, nullptr);
  apiClearErrors();
  openOrders();
  auto byNumber = [&](int32_t r) {
    Clear(ORDERS);
    setNumber(ORDERS, 0, r);
    Find(ORDERS, 0, FIND_EQ);
    return take();
  };
  const std::vector<int32_t> before1 = walk(1), before2 = walk(2);
  ASSERT_EQ(before1.size(), 99u);
  std::vector<std::string> stored;
  for (int32_t r : {100, 105, 107}) {
    ASSERT_EQ(byNumber(r), 0);
    stored.push_back(text(ORDERS, F_CUSTOMER));
  }
  Begin_Transaction();
  ASSERT_EQ(take(), 0);
  ASSERT_EQ(byNumber(107), 0);
  setNumber(ORDERS, F_ORDNO, 50);
  Save(ORDERS);
  ASSERT_EQ(take(), 0);
  for (int32_t r : {105, 100}) {
    ASSERT_EQ(byNumber(r), 0);
    Delete(ORDERS);
    ASSERT_EQ(take(), 0) << r;
  }
  Abort_Transaction();
  EXPECT_EQ(take(), 0);
  const int32_t back[] = {100, 105, 107};
  for (size_t i = 0; i < std::size(back); ++i) {
    EXPECT_EQ(byNumber(back[i]), 0) << back[i];
    EXPECT_EQ(number(ORDERS, F_ORDNO), 0) << back[i];
    EXPECT_EQ(text(ORDERS, F_CUSTOMER), stored[i]) << back[i];
  }
  EXPECT_EQ(walk(1), before1);
  EXPECT_EQ(walk(2), before2);
  Clear(ORDERS);
  setNumber(ORDERS, F_ORDNO, 0);
  Find(ORDERS, 1, FIND_EQ);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(number(ORDERS, 0), 100);
}
