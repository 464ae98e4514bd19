/*
 * Checks how records of a table lie in its ".dat" file and how they are stored, loaded, rewritten,
 * deleted and reused. Most tests create a small table, open it under a file number and work on the
 * DM_FILE_T behind it: they set currentRecord, select the file, call an operation, then compare
 * the buffer, the header counters and the raw bytes on disk. Failures come back through the shared
 * errState, which has to be cleared before the next expected error. The last part runs the same
 * record operations on a compressed table, with a fake store taking the place of the real item
 * storage.
 */
#include <cstdio>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "natfixture.h"

namespace {
// Reads the whole file anew for each call, so it sees what is on disk and not the buffer. An
// offset past the end throws; a range that runs over the end gives a shorter string.
std::string recordBytes(const std::string& path, int64_t offset, uint32_t length) {
  return natReadFile(path).substr(static_cast<size_t>(offset), length);
}
}  // namespace

// Data starts at 3072 in blocks of 512 bytes, and the record number itself is divided, with no 1
// taken off. With 5 records of 100 bytes a block, record 11 gives 11 / 5 = 2 blocks and remainder
// 1, hence 3072 + 1024 + 100. The place of record 0 stays unused.
TEST(NatPlacement, RecordsAndSlotsByRecordLength) {
  struct CASE_T {
    uint32_t length, perBlock;
    uint8_t compression;
    uint32_t record;
    int64_t offset;
  } cases[] = {
      {100, 5, 0, 4, 3072 + 400}, {100, 5, 0, 5, 3072 + 512}, {100, 5, 0, 11, 3072 + 1024 + 100},
      {128, 4, 0, 3, 3072 + 384}, {256, 2, 0, 7, 3072 + 1792}, {600, 1, 0, 2, 3072 + 2048},  // longer than a block: two blocks a record, no overlap
      {600, 1, 0, 1, 3072 + 1024},
      {100, 5, 1, 9, 3072 + 36},
  };
  for (const CASE_T& c : cases) {
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, c.length, 1, 10);
    EXPECT_EQ(natGet16(cf->header, HDR_PER_BLOCK), c.perBlock);
    cf->header[HDR_COMPRESSION] = c.compression;
    // A compressed table keeps a 4-byte slot for each record, without regard to blocks: slot 9
    // lies at 3072 + 4 * 9. The per-block count in the header stays 5 all the same.
    int64_t at = c.compression ? dmSlotOffset(cf, c.record) : dmRecordOffset(cf, c.record);
    EXPECT_EQ(at, c.offset) << c.length << " " << c.record;
    dmFreeFile(cf);
  }
}

TEST_F(NatTest, RecordCountFromTheFileSize) {
  ASSERT_TRUE(createSmall(root()));
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  DM_FILE_T* cf = dmFileFor(SMALL_FILE);
  EXPECT_EQ(dmRecordCountFromSize(cf), 0);
  addRecords(SMALL_FILE, 40);  // 36 a block: records 36..40 lie in the second block
  EXPECT_EQ(dmRecordCountFromSize(cf), 40);
  // 40 / 36 is block 1 with remainder 4, and the 8 bytes left over at the end of block 0 are
  // skipped.
  EXPECT_EQ(dmRecordOffset(cf, 40), 3072 + 512 + 4 * 14);
  EXPECT_EQ(recordBytes(root() + ".dat", dmRecordOffset(cf, 40), 3), "R40");
}

TEST_F(NatTest, StoreReadAndRewriteRecords) {
  ASSERT_TRUE(createSmall(root()));
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  DM_FILE_T* cf = dmFileFor(SMALL_FILE);
  EXPECT_EQ(dmRecordStatus(SMALL_FILE), NAT_STATUS_NONE);
  // A cleared buffer: blanks, numeric fields zero with 16 in the first byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cf->recordBuffer), SMALL_LENGTH),
            std::string(10, ' ') + std::string("\x10\0\0\0", 4));
  EXPECT_EQ(addRecords(SMALL_FILE, 3), 3u);
  EXPECT_EQ(natGet32(cf->header, HDR_USED), 3u);
  EXPECT_TRUE(cf->recordActive);
  EXPECT_FALSE(cf->recordChanged);
  std::string dat = natReadFile(root() + ".dat");
  // The table is still open here, so the header counters must reach the disk with the saves and
  // not only at closing. They are little-endian 32-bit numbers.
  EXPECT_EQ(dat.substr(0, 12), std::string("\3\0\0\0\0\0\0\0\3\0\0\0", 12));

  // currentRecord names the record to load, and dmSelect names the file, because dmLoadRecord
  // takes no arguments.
  cf->currentRecord = 2;
  dmSelect(SMALL_FILE, 0);
  ASSERT_FALSE(dmLoadRecord());
  EXPECT_EQ(dmRecordStatus(SMALL_FILE), NAT_STATUS_UNCHANGED);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cf->recordBuffer), 2), "R2");
  cf->recordBuffer[1] = 'X';
  // Writing straight into the buffer sets no flag, so the change has to be marked by hand.
  cf->recordChanged = true;
  EXPECT_EQ(dmRecordStatus(SMALL_FILE), NAT_STATUS_CHANGED);
  ASSERT_FALSE(dmPut(NAT_PUT_REWRITE));
  EXPECT_EQ(recordBytes(root() + ".dat", dmRecordOffset(cf, 2), 2), "RX");
  EXPECT_EQ(natGet32(cf->header, HDR_HIGHEST), 3u);

  // Record 4 is one past the highest, so loading it fails.
  cf->currentRecord = 4;
  EXPECT_TRUE(dmLoadRecord());
  EXPECT_EQ(errState.number, NATERR_NO_NEXT);
  reset();
  cf->currentRecord = 9;
  EXPECT_TRUE(dmPut(NAT_PUT_REWRITE));
  EXPECT_EQ(errState.number, NATERR_BAD_RECORD_NUMBER);
  // After the refused rewrite the buffer counts as unsaved data: not active, but still changed.
  EXPECT_FALSE(cf->recordActive);
  EXPECT_TRUE(cf->recordChanged);
}

TEST_F(NatTest, DeletedRecordsFormAChainThatNewRecordsReuse) {
  ASSERT_TRUE(createSmall(root(), 1));
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  DM_FILE_T* cf = dmFileFor(SMALL_FILE);
  addRecords(SMALL_FILE, 8);
  deleteRecord(SMALL_FILE, 3);
  deleteRecord(SMALL_FILE, 7);
  ASSERT_FALSE(errState.pending) << errState.number;
  // The record deleted last becomes the head, so deleting 3 and then 7 gives 7, 3, end. The used
  // count falls from 8 to 6 while the highest number stays.
  EXPECT_EQ(natGet32(cf->header, HDR_CHAIN), 7u);
  EXPECT_EQ(natGet32(cf->header, HDR_USED), 6u);
  EXPECT_EQ(dmRecordStatus(SMALL_FILE), NAT_STATUS_NONE);
  // Record 7 is zero but for the link to 3; record 3 ends the chain.
  EXPECT_EQ(recordBytes(root() + ".dat", dmRecordOffset(cf, 7), SMALL_LENGTH), std::string("\3", 1) + std::string(13, '\0'));
  EXPECT_EQ(recordBytes(root() + ".dat", dmRecordOffset(cf, 3), SMALL_LENGTH), std::string(14, '\0'));

  // Record 7 is not all zeros, as it holds the link to 3, yet it must still be reported as empty.
  cf->currentRecord = 7;
  dmSelect(SMALL_FILE, 0);
  dmLoadRecord();
  EXPECT_EQ(dmRecordStatus(SMALL_FILE), NAT_STATUS_EMPTY);

  // New records take the head of the chain first: 7, then 3. With the chain used up, the next one
  // goes after the highest record, 8 + 1 = 9.
  EXPECT_EQ(newRecord(SMALL_FILE), 7u);
  EXPECT_EQ(newRecord(SMALL_FILE), 3u);
  EXPECT_EQ(newRecord(SMALL_FILE), 9u);
  EXPECT_EQ(natGet32(cf->header, HDR_CHAIN), 0u);
  EXPECT_EQ(natGet32(cf->header, HDR_HIGHEST), 9u);
  EXPECT_EQ(natGet32(cf->header, HDR_USED), 9u);

  // Without reuse a deleted record stays zero and new ones go to the end.
  dmClose(SMALL_FILE);
  ASSERT_TRUE(createSmall(root("plain")));
  ASSERT_FALSE(dmOpen(SMALL_FILE, root("plain").c_str()));
  cf = dmFileFor(SMALL_FILE);
  addRecords(SMALL_FILE, 4);
  deleteRecord(SMALL_FILE, 2);
  EXPECT_EQ(natGet32(cf->header, HDR_CHAIN), 0u);
  EXPECT_EQ(recordBytes(root("plain") + ".dat", dmRecordOffset(cf, 2), SMALL_LENGTH), std::string(14, '\0'));
  EXPECT_EQ(newRecord(SMALL_FILE), 5u);
}

TEST_F(NatTest, DeletingWithoutAnActiveRecord) {
  ASSERT_TRUE(createSmall(root()));
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  dmSelect(SMALL_FILE, 0);
  EXPECT_TRUE(dmDeleteCurrent());
  EXPECT_EQ(errState.number, NATERR_NO_RECORD);
  EXPECT_NE(pendingExtra().find("Source = Morvexdrvr.Delete"), std::string::npos);
}

// With four records, a head of -5 or 9 points at no record: the chain is dropped and the new
// record becomes 5. Under the setting the same heads are an error and no record is added.
TEST_F(NatTest, BadChainHeadIsResetUnlessTheSettingSaysNo) {
  struct CASE_T {
    int32_t head;
    bool noFix;
    uint16_t error;
    uint32_t number;
  } cases[] = {
      {-5, false, 0, 5}, {9, false, 0, 5}, {2, false, 0, 2},
      {-5, true, NATERR_BAD_RECORD_NUMBER, 0}, {9, true, NATERR_BAD_RECORD_NUMBER, 0},
  };
  for (const CASE_T& c : cases) {
    ASSERT_TRUE(createSmall(root(), 1));
    ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
    DM_FILE_T* cf = dmFileFor(SMALL_FILE);
    addRecords(SMALL_FILE, 4);
    // Head 2 comes from a real delete, so it is a valid chain of one that must be used and not
    // reset. The other heads are put straight into the header in memory.
    if (c.head == 2) deleteRecord(SMALL_FILE, 2);
    else natPut32(cf->header, HDR_CHAIN, static_cast<uint32_t>(c.head));
    if (c.noFix) setenv("MXNOFRELFIX", "1", 1);
    dmForgetSettings();
    uint32_t got = newRecord(SMALL_FILE);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.head << c.noFix;
    if (!c.error) {
      EXPECT_EQ(got, c.number) << c.head;
      EXPECT_EQ(natGet32(cf->header, HDR_CHAIN), 0u);
    }
    dmClose(SMALL_FILE);
    reset();
  }
}

TEST_F(NatTest, NumbersInFields) {
  ASSERT_TRUE(createSmall(root()));
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  DM_FILE_T* cf = dmFileFor(SMALL_FILE);
  std::vector<int> undo;
  // A lambda passed as a plain function pointer cannot capture, so it reaches the local vector
  // through this static pointer.
  static std::vector<int>* log;
  log = &undo;
  dmUndoHook = [](int32_t, int kind) { log->push_back(kind); };

  // The field packs eight digits, six before the point and two after, and a value that is not
  // negative has 16 added to its first byte. 123456.7 is 12 34 56 70 and becomes 22 34 56 70;
  // -5.25 stays 00 00 05 25. The refused 1234567 leaves the bytes of the case before it.
  struct CASE_T {
    const char* text;
    uint16_t error;
    std::string bytes;  // the field afterwards
  } cases[] = {
      {"123456.7", 0, std::string("\x22\x34\x56\x70", 4)},
      {"-5.25", 0, std::string("\x00\x00\x05\x25", 4)},
      {"0", 0, std::string("\x10\x00\x00\x00", 4)},
      {"1234567", NATERR_FIELD_FIT, std::string("\x10\x00\x00\x00", 4)},  // needs 7 integer digits
  };
  for (const CASE_T& c : cases) {
    NUMBER_T n;
    numFromText(c.text, &n);
    dmPutNumber(SMALL_FILE, 2, &n);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cf->recordBuffer + 10), 4), c.bytes) << c.text;
    if (!c.error) {
      NUMBER_T back;
      EXPECT_FALSE(dmGetNumber(SMALL_FILE, 2, &back));
      EXPECT_EQ(numCompare(&back, &n), 2) << c.text;
    }
    reset();
    // Installed again after each reset so that the following cases are logged too.
    dmUndoHook = [](int32_t, int kind) { log->push_back(kind); };
  }
  // Three entries for four cases: a number that does not fit reports no field change.
  EXPECT_EQ(undo, (std::vector<int>{NAT_UNDO_FIELD, NAT_UNDO_FIELD, NAT_UNDO_FIELD}));

  NUMBER_T n;
  EXPECT_TRUE(dmGetNumber(SMALL_FILE, 1, &n));
  EXPECT_EQ(errState.number, NATERR_NOT_NUMERIC);
  reset();
  EXPECT_TRUE(dmGetNumber(SMALL_FILE, 3, &n));
  EXPECT_EQ(errState.number, NATERR_BAD_FIELD);
  reset();
  EXPECT_TRUE(dmGetNumber(7, 1, &n));
  EXPECT_EQ(errState.number, NATERR_FILE_NOT_OPEN);
  reset();

  // Field 0 is the record number.
  numFromInt(12, &n);
  EXPECT_FALSE(dmPutNumber(SMALL_FILE, 0, &n));
  EXPECT_EQ(cf->currentRecord, 12u);
  EXPECT_TRUE(cf->recordChanged);
  NUMBER_T back;
  dmGetNumber(SMALL_FILE, 0, &back);
  EXPECT_EQ(numToInt(&back), 12);
}

TEST_F(NatTest, DatesUnderTheFourDigitState) {
  DM_FILE_T* cf = dmNewFile();
  dmInitHeader(cf, 8, 1, 10);
  NAT_FIELD_T date{1, 4, NAT_DATE, 0, 0, 0, 0};
  dmSetField(cf, 1, &date);
  ASSERT_FALSE(dmCreate(root("dates").c_str(), cf));
  dmFreeFile(cf);
  ASSERT_FALSE(dmOpen(SMALL_FILE, root("dates").c_str()));
  // With the state at 1, reading day 30000 is refused while 36525 passes, and so does 0, the empty
  // date. With the state at 0, day 30000 is accepted.
  struct CASE_T {
    int32_t day;
    uint8_t state;
    uint16_t error;
  } cases[] = {{30000, 1, NATERR_DATE_4_STATE}, {30000, 0, 0}, {36525, 1, 0}, {0, 1, 0}};
  for (const CASE_T& c : cases) {
    std::string packed = "\0\0\0\0";
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08d", c.day);
    uint8_t* p = dmFileFor(SMALL_FILE)->recordBuffer;
    // Two digits go into each byte, the first in the high half: 30000 is printed as 00030000 and
    // packed as 00 03 00 00. Adding 16 below makes it 10 03 00 00. Filling the buffer directly
    // puts the check on reading to the test, without a store before it.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((digits[2 * i] - '0') << 4 | (digits[2 * i + 1] - '0'));
    p[0] = static_cast<uint8_t>(p[0] + 16);
    localeFormats.date4State = c.state;
    NUMBER_T n;
    dmGetNumber(SMALL_FILE, 1, &n);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.day << " " << int(c.state);
    reset();
  }
}

TEST_F(NatTest, ReadOnlyFilesGetTheRefusingModeBits) {
  ASSERT_TRUE(createSmall(root()));
  std::string path = root() + ".dat";
  // The directory is opened to other users because the child may run as one and must still reach
  // the file.
  ASSERT_EQ(system(("chmod a-w '" + path + "' && chmod 755 '" + dir.path() + "'").c_str()), 0);
  // In a child that is not root (root may write any file).
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The group is changed first, since a process that has given up root may no longer change it.
    // The child leaves through _exit with a different code for each failed step, so it does not
    // run on into the other tests.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    if (dmOpen(SMALL_FILE, root().c_str())) _exit(91);
    _exit(dmFileFor(SMALL_FILE)->header[HDR_MODE] == NAT_MODE_READ_ONLY ? 0 : 92);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- Compressed tables through a stand-in store -------------------------------

namespace {
// Items are the raw record bytes appended to the ".vld" file.
struct FAKE_STORE_T {
  // Offsets handed to the free operation, in order of the calls. The space itself is not reused.
  std::vector<uint32_t> freed;
  uint8_t table[NAT_HUFFMAN_SIZE];
};
FAKE_STORE_T store;

// The entries are matched by position, so their order must follow the fields of NAT_VLD_OPS_T.
// They are plain functions without captures and therefore share the global store.
const NAT_VLD_OPS_T FAKE_OPS = {
    [](DM_FILE_T*, FIO_FILE_T* f) {
      uint8_t head[1024] = {};
      uint8_t err;
      fioWriteAt(f, head, &err, sizeof head, 0);
      return err != FIO_OK;
    },
    [](DM_FILE_T*) -> const uint8_t* { return store.table; },
    [](DM_FILE_T*) {},
    [](DM_FILE_T* cf, uint32_t) -> uint32_t {
      // Each item goes to the end of the file. The 1024-byte head keeps real offsets above 0,
      // which leaves 0 free to report a failed write.
      int64_t at = fioFileSize(&cf->vldFile);
      uint8_t err;
      fioWriteAt(&cf->vldFile, cf->recordBuffer, &err, dmRecordLength(cf), at);
      return err == FIO_OK ? static_cast<uint32_t>(at) : 0;
    },
    [](DM_FILE_T* cf, uint32_t offset) {
      uint8_t err;
      fioReadAt(&cf->vldFile, cf->recordBuffer, &err, dmRecordLength(cf), offset);
      return err != FIO_OK;
    },
    [](DM_FILE_T*, uint32_t offset) { store.freed.push_back(offset); },
};

// Read as signed because a slot has three meanings: above 0 the offset of the item, 0 a deleted
// record that ends the chain, below 0 the negated number of the next deleted record.
int32_t slotOf(const std::string& path, uint32_t r) {
  std::string s = natReadFile(path).substr(3072 + 4 * r, 4);
  return static_cast<int32_t>(natGet32(reinterpret_cast<const uint8_t*>(s.data()), 0));
}
}  // namespace

TEST_F(NatTest, CompressedSlotsCarryTheChain) {
  store.freed.clear();
  dmSetVldOps(&FAKE_OPS);
  DM_FILE_T* block = smallBlock("packed", 1);
  block->header[HDR_COMPRESSION] = 2;
  ASSERT_FALSE(dmCreate(root("packed").c_str(), block));
  std::free(block->fieldNames);
  block->fieldNames = nullptr;
  dmFreeFile(block);
  std::string dat = root("packed") + ".dat";

  std::remove((root("packed") + ".vld").c_str());
  EXPECT_TRUE(dmOpen(SMALL_FILE, root("packed").c_str()));
  EXPECT_EQ(errState.number, NATERR_NO_VLD);
  reset();
  dmSetVldOps(&FAKE_OPS);
  // A zero head of the same size as the fake store writes, so the first item lands at 1024 and
  // record 9 at 1024 + 8 * 14 = 1136.
  natWriteFile(root("packed") + ".vld", std::string(1024, '\0'));

  ASSERT_FALSE(dmOpen(SMALL_FILE, root("packed").c_str())) << errState.number;
  DM_FILE_T* cf = dmFileFor(SMALL_FILE);
  EXPECT_EQ(cf->huffmanTable, store.table);
  addRecords(SMALL_FILE, 9);
  EXPECT_EQ(slotOf(dat, 9), 1024 + 8 * 14);
  deleteRecord(SMALL_FILE, 4);
  EXPECT_EQ(slotOf(dat, 4), 0);
  EXPECT_EQ(natGet32(cf->header, HDR_CHAIN), 4u);
  deleteRecord(SMALL_FILE, 9);
  // Record 4 was the head when 9 was deleted, so slot 9 links to it as -4, while the header keeps
  // the head as a positive 9.
  EXPECT_EQ(slotOf(dat, 9), -4);
  EXPECT_EQ(natGet32(cf->header, HDR_CHAIN), 9u);
  EXPECT_EQ(store.freed, (std::vector<uint32_t>{1024 + 3 * 14, 1024 + 8 * 14}));

  // A slot below 1 reads as a record of zero bytes.
  cf->currentRecord = 9;
  dmSelect(SMALL_FILE, 0);
  ASSERT_FALSE(dmLoadRecord());
  EXPECT_EQ(dmRecordStatus(SMALL_FILE), NAT_STATUS_EMPTY);

  // Reusing 9 must turn its -4 back into the new head 4; reusing 4, whose slot is 0, empties the
  // chain.
  EXPECT_EQ(newRecord(SMALL_FILE), 9u);
  EXPECT_EQ(natGet32(cf->header, HDR_CHAIN), 4u);
  EXPECT_EQ(newRecord(SMALL_FILE), 4u);
  EXPECT_EQ(natGet32(cf->header, HDR_CHAIN), 0u);
  // Loading record 4 again shows that its slot points to a stored item once more and no longer
  // reads as zeros.
  cf->currentRecord = 4;
  ASSERT_FALSE(dmLoadRecord());
  EXPECT_EQ(cf->recordBuffer[0], 'N');
}
