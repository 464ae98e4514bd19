// File maintenance of native tables through the database interface: Sort
// and its bad-data log, ZeroFile, Delete_DB, the integrity state and repair.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "btree.h"
#include "dbstubs.h"
#include "drivers/tddriver.h"
#include "drvmgr.h"
#include "e2e_fixture.h"
#include "natrebuild.h"
#include "tests/support/testfiles.h"

namespace {

// Runs rebuilds, emptying, deletion and header repair on real tables and checks them both through
// record access and on the files themselves. Tables are filled first, their key order or file
// bytes are noted, the operation runs, and the notes are compared. Messages sent by Sort collect
// in this shared list, which SetUp empties before a test. The later fixtures build on the first:
// one loads a test driver that calls the operations back, the other makes a closed table with
// header checksums whose bytes can be spoiled on disk.
std::vector<std::string> messages;
int16_t recordMessages(const char* text, int32_t kind) {
  if (kind != 8) messages.push_back(text);
  return 0;
}

// Binary mode matters: index and header images are compared byte for byte. A file that cannot be
// read gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class MaintenanceTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    messages.clear();
  }
  // Order numbers in the order of index `index`.
  std::vector<int32_t> inOrder(int32_t index) {
    // Each Find moves on from the record the last one left in the buffer, so the loop must not
    // change the buffer in between. The error that ends the walk is expected and cleared.
    std::vector<int32_t> out;
    Clear(ORDERS);
    Find(ORDERS, index, 4);
    while (!errState.pending && Get_Attribute(ORDERS, 0, 0, MX_FILE_STATUS)) {
      out.push_back(number(ORDERS, F_ORDNO));
      Find(ORDERS, index, 4);
    }
    apiClearErrors();
    return out;
  }
  void fill(int n) {
    openOrders();
    for (int i = 0; i < n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "C%03d", (i * 37) % 50);
      // 7919 shares no factor with 1000, so the order numbers do not repeat for up to 1000
      // records: 1, 920, 839 and so on. The names repeat after 50, so 60 records give ten names
      // twice, and the record number in index 2 keeps those keys apart.
      addOrder((i * 7919) % 1000 + 1, name);
    }
  }
  std::string bad() const { return slurp(root("orders.BAD")); }
};

TEST_F(MaintenanceTest, SortRebuildsIndexesThatAnswerAsBefore) {
  fill(60);
  const std::vector<int32_t> by1 = inOrder(1), by2 = inOrder(2);
  ASSERT_EQ(by1.size(), 60u);
  const std::string incremental = slurp(root("orders.k1"));
  Sort(ORDERS, "", 0, recordMessages);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  EXPECT_EQ(inOrder(1), by1);
  EXPECT_EQ(inOrder(2), by2);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_OPEN_MODE), 0);
  EXPECT_FALSE(exists(root("orders.k1!")));
  EXPECT_NE(slurp(root("orders.k1")), incremental);  // laid out anew
  // The records in use are counted again by a full rebuild.
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 60);
}

TEST_F(MaintenanceTest, IndexListsMarkIndexesOrFail) {
  fill(5);
  // Of this list just index 2 is built; 0 and 5 are passed over without an error.
  Sort(ORDERS, "2 0 5", 0, recordMessages);
  ASSERT_FALSE(errState.pending) << errState.number;
  int created = 0;
  for (const std::string& m : messages)
    if (m.rfind("Creating index: ", 0) == 0) {
      ++created;
      EXPECT_NE(m.find(".k2"), std::string::npos) << m;
    }
  EXPECT_EQ(created, 1);
  // A comma is no separator here: the error text quotes the rest of the list from the comma on.
  Sort(ORDERS, "1,3", 0, nullptr);
  EXPECT_EQ(errState.number, 4260);
  EXPECT_NE(std::string(errState.extra).find("\",3\""), std::string::npos) << errState.extra;
  apiClearErrors();
  // The file is open again after the failed sort.
  EXPECT_EQ(inOrder(1).size(), 5u);
}

TEST_F(MaintenanceTest, EmptyTableSendsItsMessage) {
  openOrders();
  Sort(ORDERS, "", 0, recordMessages);
  ASSERT_FALSE(errState.pending) << errState.number;
  bool empty = false;
  for (const std::string& m : messages) empty |= m.rfind("File ", 0) == 0 && m.find(" is empty") != std::string::npos;
  EXPECT_TRUE(empty);
  EXPECT_TRUE(inOrder(1).empty());
}

// A tab in an ASCII field under the three ways of checking.
TEST_F(MaintenanceTest, TabInTextFieldIsRepairedRefusedOrIgnored) {
  // The dump line begins with the field's offset 4 and shows its ten bytes; 09 is the tab, printed
  // as a dot in the text column.
  const std::string dump =
      "BAD, Record 1 (Field 2)\n"
      "0004: 41 42 09 43 20 20 20 20 20 20                     AB.C            \n";
  struct Case { int32_t options; uint16_t error; const char* customer; bool logged; };
  // Repair turns the tab into a blank, the error option logs it but leaves it and fails, and
  // without checking nothing is logged or changed.
  const Case cases[] = {
      {DM_OPT_REPAIR, 0, "AB C", true},
      {DM_OPT_BAD_IS_ERROR, 4259, "AB\tC", true},
      {DM_OPT_NO_CHECK, 0, "AB\tC", false},
  };
  openOrders();
  for (const Case& c : cases) {
    ::unlink(root("orders.BAD").c_str());
    // Emptying the table first makes the new record number 1 again, as the expected dump needs.
    ZeroFile(ORDERS);
    addOrder(1, "AB\tC");
    Sort(ORDERS, "", c.options, nullptr);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.options;
    apiClearErrors();
    EXPECT_EQ(exists(root("orders.BAD")), c.logged) << c.options;
    if (c.logged) EXPECT_EQ(bad(), dump) << c.options;
    Clear(ORDERS);
    setNumber(ORDERS, F_ORDNO, 1);
    Find(ORDERS, 1, 2);
    ASSERT_FALSE(errState.pending) << c.options << " " << errState.number;
    EXPECT_EQ(text(ORDERS, F_CUSTOMER), c.customer) << c.options;
  }
}

TEST_F(MaintenanceTest, ZeroFileEmptiesAndRefusesWhileAnotherProcessHoldsIt) {
  fill(10);
  ZeroFile(ORDERS);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_TRUE(inOrder(1).empty());
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_RECORDS_USED), 0);
  addOrder(5, "AFTER");
  EXPECT_EQ(inOrder(1), std::vector<int32_t>{5});

  // One pipe tells the parent that the child has the data file open, the other tells the child to
  // go. Without the first wait, ZeroFile could run before the file was held.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  // The child opens the file and blocks in read, and its exit gives the file up. It leaves by
  // _exit, so the test framework's and the fixture's cleanup do not run a second time on the
  // shared directory.
  if (pid == 0) {
    FIO_FILE_T f;
    uint8_t err = FIO_OK;
    std::string path = root("orders.dat");
    fioInitRecord(&f, path.c_str());
    char answer = fioOpen(&f, path.c_str(), &err) == FIO_OK ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(3);
    char ch;
    if (read(go[0], &ch, 1) != 1) _exit(4);
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  ZeroFile(ORDERS);
  EXPECT_EQ(errState.number, 4177);
  apiClearErrors();
  char ch = 'g';
  ASSERT_EQ(write(go[1], &ch, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  // Nothing was lost, and the file still works.
  EXPECT_EQ(inOrder(1), std::vector<int32_t>{5});
}

TEST_F(MaintenanceTest, DeleteDbRemovesEveryFileOfTheTable) {
  fill(3);
  Delete_DB(ORDERS);
  EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  for (const char* ext : {".dat", ".tag", ".k1", ".k2"}) EXPECT_FALSE(exists(root(std::string("orders") + ext))) << ext;
  Clear(ORDERS);
  EXPECT_EQ(errState.number, 72);
  EXPECT_EQ(drvAt(1)->openCount, 0);  // the deleted table counts as closed
}

// Sort and Delete_DB called back by a driver through the callback table.
class CallbackMaintenanceTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    setenv("VX_LIBRARY_PATH", (tsBuildDir() + "/lib/testdrivers").c_str(), 1);
    Load_Driver("TDGOOD");
    ASSERT_FALSE(errState.pending) << errState.number;
  }
  void TearDown() override {
    apiClearErrors();
    // The test driver goes first, while the layer that loaded it still runs; the base TearDown
    // stops the layer.
    Unload_Driver("TDGOOD");
    unsetenv("VX_LIBRARY_PATH");
    MaintenanceTest::TearDown();
  }
  // Has the driver call back `function` on the orders table.
  void callBack(int32_t function) {
    char indexList[] = "";
    // The file number travels in the value argument, not the file argument, which is 0 because the
    // call goes to the driver by name.
    EXPECT_EQ(Call_Driver(0, "TDGOOD", indexList, nullptr, ORDERS, nullptr, function), 0);
    EXPECT_FALSE(errState.pending) << function << ": " << errState.number << " " << errState.extra;
  }
};

TEST_F(CallbackMaintenanceTest, SortAndDeleteDbReachTheirOperations) {
  fill(60);
  const std::vector<int32_t> by1 = inOrder(1);
  const std::string incremental = slurp(root("orders.k1"));
  callBack(TD_CALL_SORT);
  EXPECT_NE(slurp(root("orders.k1")), incremental);  // laid out anew
  EXPECT_EQ(inOrder(1), by1);
  callBack(TD_CALL_DELETE_DB);
  for (const char* ext : {".dat", ".tag", ".k1", ".k2"}) EXPECT_FALSE(exists(root(std::string("orders") + ext))) << ext;
}

// A table with header integrity checking, its records and its damage.
class IntegrityTest : public MaintenanceTest {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, 10, 1, 100);
    cf->header[HDR_INTEGRITY] = NAT_INTEGRITY_ON;
    dmSetRootName(cf, "checked");
    cf->fieldNames = static_cast<char*>(std::calloc(1, NAT_FIELD_NAME_SIZE));
    addField(cf, 1, 1, 10, NAT_ASCII, 0, 1, "NAME");
    NAT_INDEX_T byName{};
    byName.segments = 1;
    byName.field[0] = 1;
    dmSetIndex(cf, 1, &byName);
    create(cf, "checked");
    listEntry(7, "checked", "checked");
    int32_t file = 7;
    Open("checked", 0, &file);
    ASSERT_FALSE(errState.pending) << errState.number;
    for (const char* n : {"ONE", "TWO", "THREE"}) {
      Clear(7);
      setText(7, 1, n);
      Save(7);
    }
    // Closed so that the header on disk is complete and the tests can change its bytes without an
    // open file writing over them.
    Close(7);
    ASSERT_FALSE(errState.pending) << errState.number;
  }
  std::string checked() const { return root("checked"); }
  void poke(const std::string& file, long at, uint8_t byte) {
    FILE* f = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, at, SEEK_SET);
    std::fputc(byte, f);
    std::fclose(f);
  }
  uint32_t used() {
    std::string h = slurp(checked() + ".dat");
    return natGet32(reinterpret_cast<const uint8_t*>(h.data()), HDR_USED);
  }
};

TEST_F(IntegrityTest, StatesOfDamagedHeaders) {
  EXPECT_EQ(natCheckIntegrity(checked().c_str()), 0);
  EXPECT_EQ(natCheckIntegrity(root("orders").c_str()), NAT_INTEGRITY_NOT_CHECKED);
  EXPECT_EQ(natCheckIntegrity(root("missing").c_str()), NAT_INTEGRITY_UNREADABLE);
  EXPECT_EQ(errState.number, 4265);
  apiClearErrors();
  // The states add up: a wrong record count gives 1, a damaged field area 2, both together 3.
  // Writing back the true count of 3 leaves 2, so the order of these pokes matters.
  poke(checked() + ".dat", HDR_USED, 99);
  EXPECT_EQ(natCheckIntegrity(checked().c_str()), 1);
  poke(checked() + ".dat", HDR_FIELDS + 2, 0x55);
  EXPECT_EQ(natCheckIntegrity(checked().c_str()), 3);
  poke(checked() + ".dat", HDR_USED, 3);
  EXPECT_EQ(natCheckIntegrity(checked().c_str()), 2);
}

TEST_F(IntegrityTest, RepairRecountsAndRebuilds) {
  poke(checked() + ".dat", HDR_USED, 99);
  ASSERT_EQ(natCheckIntegrity(checked().c_str()), 1);
  natRepairFile(checked().c_str(), false, 0, nullptr);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  EXPECT_EQ(natCheckIntegrity(checked().c_str()), 0);
  // The count comes from the records themselves: three were saved, and the 99 is gone.
  EXPECT_EQ(used(), 3u);
}

TEST_F(IntegrityTest, RepairClearsAStaleSplitMarker) {
  const std::string index = checked() + ".k1";
  std::string before = slurp(index);
  // The damage is confined to the index file. Its first three bytes must come back as they were,
  // and the Find afterwards shows that the index still leads to its records.
  poke(index, 0, 0xFF);
  poke(index, 1, 0xFF);
  natRepairFile(checked().c_str(), true, 0, nullptr);
  ASSERT_FALSE(errState.pending) << errState.number;
  std::string after = slurp(index);
  EXPECT_EQ(after.substr(0, 3), before.substr(0, 3));
  int32_t file = 7;
  Open("checked", 0, &file);
  Clear(7);
  setText(7, 1, "TWO");
  Find(7, 1, 2);
  EXPECT_FALSE(errState.pending) << errState.number;
}

}  // namespace
