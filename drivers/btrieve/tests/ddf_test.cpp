// The dictionary files on the real engine: opening them at login with the
// owner walk, by path and by address; a table's definition read from their
// rows and checked against the data file's keys; rows written and removed;
// damaged dictionaries.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "btrddfdb.h"
#include "platform/recmgr/recmgr.h"
#include "tests/support/testfiles.h"

namespace {
void truncateFile(const std::string& path, size_t size) { std::filesystem::resize_file(path, size); }
}  // namespace

TEST_F(DdfTest, LoginOpensTheThreeDictionariesAndLogoutClosesThem) {
  ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
  BTR_CONNECTION_T* c = mxbtrConnectionFind("");
  ASSERT_NE(c, nullptr);
  const char* names[] = {"FILE.DDF", "FIELD.DDF", "INDEX.DDF"};
  // The lengths follow from the columns: a row of FILE.DDF is 2 + 20 + 64 + 1 + 10 = 97 bytes.
  const int32_t lengths[] = {97, 32, 10};
  for (int i = 0; i < 3; ++i) {
    BTR_TABLE_T* d = c->dictionary[i];
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->fileOpen) << names[i];
    EXPECT_STREQ(d->ddfName, names[i]);
    EXPECT_EQ(d->def.recordLength, lengths[i]) << names[i];
    // The path is compared with the name as found in the folder, whatever the case of its letters
    // there.
    EXPECT_EQ(d->path, found(names[i]));
  }
  EXPECT_GT(c->dictionaryTime, 0);
  int32_t before = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0);
  EXPECT_EQ(btrLogout(""), 0);
  // The logout must give back one engine handle per dictionary. The difference is checked, so
  // handles held elsewhere would not matter.
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), before - 3);
}

TEST_F(DdfTest, BuiltInDefinitionsHaveTheDictionaryLayout) {
  ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
  BTR_CONNECTION_T* c = mxbtrConnectionFind("");
  struct Case {
    int slot;
    int field;
    int offset;
    int length;
    int btrType;
  };
  // Each row is dictionary slot, field number, offset, length and type. Slots count from 0 in the
  // order FILE, FIELD, INDEX; fields count from 1. The offset of one column is the end of the one
  // before: in FILE.DDF 2 + 20 = 22 and 22 + 64 = 86.
  const Case cases[] = {
      {0, 1, 0, 2, BT_INTEGER}, {0, 2, 2, 20, BT_STRING}, {0, 3, 22, 64, BT_STRING}, {0, 4, 86, 1, BT_INTEGER},
      {0, 5, 87, 10, BT_STRING}, {1, 3, 4, 20, BT_STRING}, {1, 4, 24, 1, BT_INTEGER}, {1, 8, 30, 2, BT_INTEGER},
      {2, 4, 6, 2, BT_INTEGER}, {2, 5, 8, 2, BT_INTEGER},
  };
  for (const Case& k : cases) {
    const BTR_FIELD_T& f = c->dictionary[k.slot]->def.fields[k.field];
    EXPECT_EQ(f.offset, k.offset) << k.slot << "/" << k.field;
    EXPECT_EQ(f.length, k.length) << k.slot << "/" << k.field;
    EXPECT_EQ(f.btrType, k.btrType) << k.slot << "/" << k.field;
  }
  EXPECT_EQ(c->dictionary[1]->def.indexCount, 4);
  // Indexes count from 1, so the fourth is the engine's key 3, made of two segments.
  EXPECT_EQ(c->dictionary[1]->def.indexes[4].segmentCount, 2);
}

TEST_F(DdfTest, MissingForeignOrTruncatedDictionaryFailsTheLogin) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& dir);
    const char* file;
  };
  // Each case harms another dictionary in another way, so the login is seen failing at each of the
  // three files.
  const Case cases[] = {
      {"missing", [](const std::string& d) { std::filesystem::remove(d + "/INDEX.DDF"); }, "INDEX.DDF"},
      {"foreign", [](const std::string& d) { std::ofstream(d + "/FILE.DDF", std::ios::trunc) << "not a file"; },
       "FILE.DDF"},
      {"truncated", [](const std::string& d) { truncateFile(d + "/FIELD.DDF", 1000); }, "FIELD.DDF"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The set is made anew in each round, which undoes the damage of the round before.
    ASSERT_EQ(ddfCreate(dir_, BTR_DEFAULT_DDF_OWNER), 0);
    k.damage(dir_);
    // The engine's status with the file's name, then 75 with the path.
    EXPECT_EQ(btrLogin("", nullptr, nullptr), BTRERR_CANT_OPEN);
    // The return value and the pending error differ on purpose: the login answers its own error,
    // while the engine's status, which names the cause, stays pending with the file's name.
    EXPECT_GT(pending(), BTR_STATUS_BASE);
    EXPECT_EQ(pendingText(), k.file);
    EXPECT_EQ(mxbtrConnectionFind(""), nullptr);
    clearErrors();
  }
  // Dictionaries opened before the damaged one was reached must have been closed again by the
  // failed logins.
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), 0);
}

TEST_F(DdfTest, OwnerWalkByPath) {
  struct Case {
    const char* owner;
    uint16_t error;
  };
  // By path, only the default owner name leads to a login. The second and third names are known
  // but mark a secured database, which needs an address, and an unknown name ends as a plain
  // failure to open.
  const Case cases[] = {
      {BTR_DEFAULT_DDF_OWNER, 0},
      {BTR_SECOND_DDF_OWNER, BTRERR_SECURED},
      {BTR_THIRD_DDF_OWNER, BTRERR_SECURED},
      {"Unknown1", BTRERR_CANT_OPEN},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.owner);
    ASSERT_EQ(ddfCreate(dir_, k.owner), 0);
    EXPECT_EQ(btrLogin("", nullptr, nullptr), k.error) << pendingText();
    if (k.error == BTRERR_SECURED) {
      EXPECT_EQ(pendingText(), "No URI specified for secured database");
    }
    if (k.error == BTRERR_CANT_OPEN) {
      // The status behind the refusal is the engine's owner error, shown with the first
      // dictionary.
      EXPECT_EQ(pending(), BTR_STATUS_BASE + int32_t{BST_OWNER});
      EXPECT_EQ(pendingText(), "FILE.DDF");
    }
    clearErrors();
    // The logout also runs after refused logins, where no connection exists, so errors are cleared
    // on both sides of it.
    btrLogout("");
    clearErrors();
  }
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), 0);
}

TEST_F(DdfTest, OwnerWalkByAddressKeepsTheOwnerThatOpened) {
  writeConfig("DATABASE_MODE 1\r\n");
  struct Case {
    const char* owner;
    uint8_t secured;
  };
  const Case cases[] = {{BTR_SECOND_DDF_OWNER, 1}, {BTR_THIRD_DDF_OWNER, 1}, {BTR_DEFAULT_DDF_OWNER, 0}};
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.owner);
    // Each owner name gets an address of its own, srv/db0, srv/db1 and srv/db2, so no connection
    // or folder of an earlier case is met again.
    std::string key = "srv/db" + std::to_string(n++);
    std::string folder = addDatabase(key, "ann", "right");
    ASSERT_EQ(ddfCreate(folder, k.owner), 0);
    ASSERT_EQ(btrLogin(key.c_str(), "ann", "right"), 0) << pendingText();
    BTR_CONNECTION_T* c = mxbtrConnectionFind(key.c_str());
    ASSERT_NE(c, nullptr);
    // The default owner name leaves the database unsecured even by address; the other two mark it
    // as secured.
    EXPECT_EQ(c->secured, k.secured);
    EXPECT_STREQ(c->ddfOwner, k.owner);
    for (BTR_TABLE_T* d : c->dictionary) EXPECT_TRUE(d->fileOpen);
    // The address kept for the dictionary carries no password.
    EXPECT_EQ(std::string(c->dictionary[0]->path).find("right"), std::string::npos);
    EXPECT_EQ(btrLogout(key.c_str()), 0);
  }
}

TEST_F(DdfTest, OwnerWalkByAddressRefusedShowsTheMaskedAddress) {
  writeConfig("DATABASE_MODE 1\r\n");
  std::string folder = addDatabase("srv/sales", "ann", "right");
  ASSERT_EQ(ddfCreate(folder, "Unknown1"), 0);
  EXPECT_EQ(btrLogin("srv/sales", "ann", "right"), BTRERR_SECURED);
  // The text must show the address that was tried without giving away the password: the user name
  // stays readable and pwd is replaced by stars.
  EXPECT_EQ(pendingText(), "Record manager status code=51. Used URI: btrv://ann@srv/sales?table=X$FILE&pwd=*****.");
  EXPECT_EQ(mxbtrConnectionFind("srv/sales"), nullptr);
}

TEST_F(DdfTest, FileReadFindsTheRowAndRefusesLongNames) {
  ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
  // The connection and the name are the only members set before the read, and the row's file id
  // and data file come back in the same table.
  BTR_TABLE_T t{};
  t.connection = mxbtrConnectionFind("");
  struct Case {
    const char* name;
    uint16_t error;
  };
  // The lower-case name finds CUSTOMER, as names are compared without regard to case. The last
  // name has 21 letters, one more than the 20 bytes of the column, and is refused instead of being
  // cut.
  const Case cases[] = {{"customer", 0}, {"NOSUCH", BTRERR_RECORD_NOT_FOUND}, {"ABCDEFGHIJKLMNOPQRSTU", BTRERR_BUFFER_TOO_SMALL}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    t.def.name = const_cast<char*>(k.name);
    EXPECT_EQ(mxbtrDdfFileRead(&t), k.error);
    if (k.error == 0) {
      EXPECT_EQ(t.ddfFileId, 1);
      EXPECT_STREQ(t.dataFile, "CUSTOMER.BTR");
    } else {
      EXPECT_EQ(pendingText(), k.name);
    }
    clearErrors();
  }
  // The name points into a literal of the case table and must not be freed, while the data file's
  // name belongs to the table and is.
  t.def.name = nullptr;
  mxbtrFree(&t.dataFile);
}

TEST_F(DdfTest, DefinitionFromTheRows) {
  ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER,
                        {2, "WIDE", "WIDE.BTR",
                         {{201, "ID", 1, 0, 4}, {202, "NOTES", 0, 4, 300}, {203, "ODD", 99, 304, 2},
                          {204, "PRICE", 5, 306, 6, 2}},
                         {{201, 0, 0, 0}}}),
            0);
  // The record length equals the end of the last field, 306 + 6 = 312.
  ASSERT_EQ(rmCreateFile(path("WIDE.BTR"), 312, {{1, 4, 0, RM_TYPE_INTEGER, 0}}), 0);
  BTR_TABLE_T* t = open("CUSTOMER");
  ASSERT_NE(t, nullptr) << pending() << " " << pendingText();
  EXPECT_EQ(t->def.fieldCount, 3);
  EXPECT_STREQ(t->def.fields[2].name, "ORDER_DATE");
  EXPECT_EQ(t->def.fields[2].mxType, MXT_DATE);
  // Field 0 is the identity; the table's own fields begin at 1.
  EXPECT_EQ(t->def.fields[0].size, 10);
  EXPECT_EQ(t->def.fields[1].size, 10);
  EXPECT_EQ(t->def.indexCount, 2);
  EXPECT_EQ(t->def.indexes[1].keyNumber, 0);
  EXPECT_EQ(t->def.indexes[2].keyNumber, 1);
  // The second index allows duplicates, so the identity is added to make its entries distinct.
  EXPECT_TRUE(t->def.indexes[2].identityAppended);
  EXPECT_EQ(t->def.fields[3].mainIndex, 2);
  EXPECT_EQ(t->saveKey, 0);
  EXPECT_EQ(std::string(t->path), found("CUSTOMER.BTR"));
  // Opened as file 6, because CUSTOMER still holds the number that open() uses when none is given.
  BTR_TABLE_T* w = open("WIDE", 6);
  ASSERT_NE(w, nullptr) << pending() << " " << pendingText();
  // The row of an unknown type is skipped.
  ASSERT_EQ(w->def.fieldCount, 3);
  // A string row of 300 bytes is read as a long string: two of its bytes do not count as text, so
  // the length is 300 and the size 298.
  const BTR_FIELD_T& notes = w->def.fields[2];
  EXPECT_EQ(notes.btrType, BT_LSTRING2);
  EXPECT_EQ(notes.mxType, MXT_TEXT);
  EXPECT_EQ(notes.size, 298);
  EXPECT_EQ(notes.length, 300);
  // PRICE moves up to field 3 because ODD was skipped. Its 6 bytes of packed decimal hold 12 half
  // bytes, one of them the sign, which leaves 11 digits.
  EXPECT_EQ(w->def.fields[3].size, 11);
  EXPECT_EQ(w->def.fields[3].decimals, 2);
}

TEST_F(DdfTest, RowsThatDisagreeWithTheFileFailTheOpenCleanly) {
  struct Case {
    const char* what;
    DdfTable table;
    std::vector<KeySeg> keys;
    uint16_t error;
    const char* text;
  };
  // Key positions count from 1 and row offsets from 0, so this key at position 1 fits a field of 4
  // bytes at offset 0.
  const std::vector<KeySeg> idKey = {{1, 4, 0, RM_TYPE_INTEGER, 0}};
  // The rows carry index and segment numbers from 0, and some texts show them counted from 1:
  // segment 60000 is reported as 60001. The huge numbers must be refused before they are used as
  // subscripts. The field at 65000 with 2000 bytes ends at 67000, past the record of 20 bytes and
  // past what 16 bits hold.
  const Case cases[] = {
      {"key position", {2, "T", "T.BTR", {{201, "A", 0, 0, 4}, {202, "B", 1, 4, 4}}, {{202, 0, 0, 0}}}, idKey,
       BTRERR_KEY_MISMATCH, "File T, Index 1, Segment 1, Field B"},
      {"unknown field", {2, "T", "T.BTR", {{201, "A", 1, 0, 4}}, {{299, 0, 0, 0}}}, idKey, BTRERR_DDF_FIELD_ID,
       "T, DDF-Field 299, DDF-Index 0"},
      {"index beyond", {2, "T", "T.BTR", {{201, "A", 1, 0, 4}}, {{201, 0, 0, 0}}},
       {{1, 4, 0, RM_TYPE_INTEGER, 0}, {1, 4, 0, RM_TYPE_INTEGER, 1}}, BTRERR_INDEX_RANGE, "file T, index 2"},
      {"huge index number", {2, "T", "T.BTR", {{201, "A", 1, 0, 4}}, {{201, 60000, 0, 0}}}, idKey,
       BTRERR_INDEX_RANGE, "file T, index 60000"},
      {"huge segment number", {2, "T", "T.BTR", {{201, "A", 1, 0, 4}}, {{201, 0, 60000, 0}}}, idKey,
       BTRERR_SEGMENT_RANGE, "file T, index 0, segment 60001"},
      {"segment gap", {2, "T", "T.BTR", {{201, "A", 1, 0, 4}}, {{201, 0, 1, 0}}}, idKey, BTRERR_SEGMENT_RANGE,
       "file T, index 1, segment 1"},
      {"keys without indexes", {2, "T", "T.BTR", {{201, "A", 1, 0, 4}}, {}}, idKey, BTRERR_NO_INDEXES, "T"},
      {"field beyond the record", {2, "T", "T.BTR", {{201, "A", 1, 0, 4}, {202, "B", 0, 65000, 2000}}, {{201, 0, 0, 0}}},
       idKey, BTRERR_KEY_MISMATCH, "File T, Field B"},
      {"note and long variable", {2, "T", "T.BTR", {{201, "A", 1, 0, 4}, {202, "B", 12, 4, 10}, {203, "C", 21, 14, 8}},
       {{201, 0, 0, 0}}}, idKey, BTRERR_NOTE_AND_LONGVAR, "T"},
      {"integer width", {2, "T", "T.BTR", {{201, "A", 1, 0, 3}}, {}}, {}, BTRERR_INTEGER_WIDTH, "A"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(ddfCreate(dir_, BTR_DEFAULT_DDF_OWNER), 0);
    ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER, k.table), 0);
    ASSERT_EQ(rmCreateFile(path("T.BTR"), 20, k.keys), 0);
    ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
    // Counted after the login, as the dictionaries keep their own handles. The failed open must
    // come back to this number, with the data file closed.
    int32_t handles = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0);
    EXPECT_EQ(open("T"), nullptr);
    EXPECT_EQ(pending(), k.error);
    EXPECT_EQ(pendingText(), k.text);
    // A table that failed to open may not stay behind under its file number, nor be counted in
    // openTables.
    EXPECT_EQ(ldrGetFileRecord(5), nullptr);
    EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), handles);
    EXPECT_EQ(mxbtrConfig()->openTables, 0);
    clearErrors();
    btrLogout("");
    clearErrors();
  }
}

TEST_F(DdfTest, CutDictionaryRowsFailTheOpenCleanly) {
  // Dictionaries of variable-length rows, whose fixed part ends with the
  // last key: a row cut short is refused, never read with the bytes of the
  // row before it.
  auto recreate = [&]() {
    // The standard dictionaries give way to ones with a shorter fixed part: 22, 24 and 4 bytes
    // instead of 97, 32 and 10. The engine can then store rows that end early.
    for (const char* f : {"FILE.DDF", "FIELD.DDF", "INDEX.DDF"}) std::filesystem::remove(path(f));
    const std::string o = BTR_DEFAULT_DDF_OWNER;
    // The fixed part ends with the name key, which starts at position 3 and is 20 bytes long: 3 +
    // 20 - 1 = 22.
    ASSERT_EQ(rmCreateFile(path("FILE.DDF"), 22,
                           {{1, 2, 0, RM_TYPE_INTEGER, 0}, {3, 20, RM_KEY_NO_CASE, RM_TYPE_STRING, 1}}, o,
                           RM_FILE_VARIABLE), 0);
    ASSERT_EQ(rmCreateFile(path("FIELD.DDF"), 24,
                           {{1, 2, 0, RM_TYPE_INTEGER, 0},
                            {3, 2, RM_KEY_DUPLICATES, RM_TYPE_INTEGER, 1},
                            {5, 20, RM_KEY_DUPLICATES | RM_KEY_NO_CASE, RM_TYPE_STRING, 2},
                            {3, 2, 0, RM_TYPE_INTEGER, 3},
                            {5, 20, RM_KEY_NO_CASE, RM_TYPE_STRING, 3}},
                           o, RM_FILE_VARIABLE), 0);
    ASSERT_EQ(rmCreateFile(path("INDEX.DDF"), 4,
                           {{1, 2, RM_KEY_DUPLICATES, RM_TYPE_INTEGER, 0}, {3, 2, RM_KEY_DUPLICATES, RM_TYPE_INTEGER, 1}},
                           o, RM_FILE_VARIABLE), 0);
    // Whole rows of CUSTOMER go in beside the short ones, for the check at the end of each round.
    ASSERT_EQ(ddfAddTable(dir_, o, customer_), 0);
  };
  // Builds the whole row of 97 bytes and cuts it afterwards. With a size of 40, 18 of the 64 bytes
  // for the data file's name remain.
  auto fileRow = [](size_t size) {
    std::vector<uint8_t> r(97, ' ');
    r[0] = 2, r[1] = 0;
    std::memcpy(&r[2], "T", 1);
    std::memcpy(&r[22], "T.BTR", 5);
    r[86] = 0;
    r.resize(size);
    return r;
  };
  auto fieldRow = [](uint16_t id, const char* name, uint8_t type, uint16_t offset, uint16_t length, size_t size) {
    std::vector<uint8_t> r(32, 0);
    r[0] = static_cast<uint8_t>(id), r[1] = static_cast<uint8_t>(id >> 8), r[2] = 2;
    std::string n = name;
    n.resize(20, ' ');
    std::memcpy(&r[4], n.data(), 20);
    // Only the low bytes of offset and length are written, so both must stay below 256, as 4 and 6
    // do.
    r[24] = type, r[25] = static_cast<uint8_t>(offset), r[27] = static_cast<uint8_t>(length);
    r.resize(size);
    return r;
  };
  auto indexRow = [](size_t size) {
    // The table id 2 and the field id 201, low byte first, then index, segment and flags as zeros.
    // Cut to 4 bytes, the row still names its field, which is why the expected text can say
    // DDF-Field 201.
    std::vector<uint8_t> r = {2, 0, 201, 0, 0, 0, 0, 0, 0, 0};
    r.resize(size);
    return r;
  };
  struct Case {
    const char* what;
    size_t fileSize, secondFieldSize, indexSize;
    std::string text;
  };
  // One row is short in each case and the others have full size, so the error can only come from
  // the dictionary named first. 24 bytes for a field row end just before its type.
  const Case cases[] = {
      {"FILE.DDF", 40, 32, 10, "File T"},
      {"FIELD.DDF", 97, 24, 10, "File T, Field B"},
      {"INDEX.DDF", 97, 32, 4, "File T, Index 0, Segment 1, DDF-Field 201"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    recreate();
    const std::string o = BTR_DEFAULT_DDF_OWNER;
    ASSERT_EQ(rmInsert(path("FILE.DDF"), o, fileRow(k.fileSize)), 0);
    ASSERT_EQ(rmInsert(path("FIELD.DDF"), o, fieldRow(201, "A", 1, 0, 4, 32)), 0);
    ASSERT_EQ(rmInsert(path("FIELD.DDF"), o, fieldRow(202, "B", 0, 4, 6, k.secondFieldSize)), 0);
    ASSERT_EQ(rmInsert(path("INDEX.DDF"), o, indexRow(k.indexSize)), 0);
    std::filesystem::remove(path("T.BTR"));
    ASSERT_EQ(rmCreateFile(path("T.BTR"), 10, {{1, 4, 0, RM_TYPE_INTEGER, 0}}), 0);
    ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
    EXPECT_EQ(open("T"), nullptr);
    EXPECT_EQ(pending(), BTRERR_KEY_MISMATCH);
    EXPECT_EQ(pendingText(), k.text);
    EXPECT_EQ(ldrGetFileRecord(5), nullptr);
    clearErrors();
    // Whole rows of the same files read as ever.
    BTR_TABLE_T* c = open("CUSTOMER", 6);
    ASSERT_NE(c, nullptr) << pendingText();
    EXPECT_EQ(c->def.fields[2].btrType, BT_DATE);
    mxbtrTableDiscard(c);
    // The count of open tables is lowered by hand, as the table is discarded here directly instead
    // of being closed through the driver.
    --mxbtrConfig()->openTables;
    clearErrors();
    btrLogout("");
    clearErrors();
  }
}

TEST_F(DdfTest, WriteGivesTheLowestFreeFileIdAndRowsReadBackAgree) {
  struct Case {
    std::vector<uint16_t> ids;
    uint16_t expected;
  };
  // A gap is filled first: with 1, 2, 3 and 5 taken the id is 4. Without a gap the next number
  // follows, and 2 and 3 leave 1 free. CUSTOMER itself sits at 9, so the highest id plus one would
  // give 10 and fail.
  const Case cases[] = {{{1, 2, 3, 5}, 4}, {{1, 2, 3}, 4}, {{2, 3}, 1}};
  for (const Case& k : cases) {
    ASSERT_EQ(ddfCreate(dir_, BTR_DEFAULT_DDF_OWNER), 0);
    for (uint16_t id : k.ids) {
      DdfTable other = customerTable(id);
      other.name = "T" + std::to_string(id);
      ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER, other), 0);
    }
    ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER, customerTable(9)), 0);
    BTR_TABLE_T* t = open("CUSTOMER");
    ASSERT_NE(t, nullptr) << pendingText();
    // The rows written under another name describe the same file.
    mxbtrStrReplace(&t->def.name, "COPY");
    // Id 0 asks the write to find a free one; an id already set is kept, as the last test shows
    // with 7.
    t->ddfFileId = 0;
    ASSERT_EQ(ddfFileWrite(t), 0) << pendingText();
    EXPECT_EQ(t->ddfFileId, k.expected);
    EXPECT_NE(fileRows().find(std::to_string(k.expected) + " COPY CUSTOMER.BTR\n"), std::string::npos) << fileRows();
    // Opening the copy reads the new rows and also checks them against the keys of the data file,
    // which both names share.
    BTR_TABLE_T* copy = open("COPY", 6);
    ASSERT_NE(copy, nullptr) << pendingText();
    ASSERT_EQ(copy->def.fieldCount, t->def.fieldCount);
    for (int32_t i = 1; i <= t->def.fieldCount; ++i) {
      EXPECT_STREQ(copy->def.fields[i].name, t->def.fields[i].name);
      EXPECT_EQ(copy->def.fields[i].offset, t->def.fields[i].offset);
      EXPECT_EQ(copy->def.fields[i].btrType, t->def.fields[i].btrType);
    }
    EXPECT_EQ(copy->def.indexCount, t->def.indexCount);
    // Written again, the table's old rows are replaced.
    ASSERT_EQ(ddfFileWrite(t), 0) << pendingText();
    // The search starts again one character after the first COPY, so a second row of that name
    // would be found.
    EXPECT_EQ(fileRows().find("COPY", fileRows().find("COPY") + 1), std::string::npos);
    clearErrors();
    mxbtrTableDiscard(copy);
    mxbtrTableDiscard(t);
    // Both tables were discarded directly, so the count is put back to 0 before the next round.
    mxbtrConfig()->openTables = 0;
    btrLogout("");
  }
}

TEST_F(DdfTest, DeleteRemovesEveryRowAndAMissingTableIsNoError) {
  ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
  BTR_TABLE_T t{};
  t.connection = mxbtrConnectionFind("");
  // Deleting a table without rows must answer 0 and also leave no error pending.
  EXPECT_EQ(ddfFileDelete(&t, "NOSUCH"), 0);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(ddfFileDelete(&t, "CUSTOMER"), 0) << pendingText();
  EXPECT_EQ(fileRows(), "");
  t.def.name = const_cast<char*>("CUSTOMER");
  // The FILE.DDF row that would supply the id is gone, so it is set by hand. The two reads can
  // then show that no field or index rows were left under id 1.
  t.ddfFileId = 1;
  EXPECT_EQ(mxbtrDdfFieldsRead(&t), 0);
  EXPECT_EQ(t.ddfFieldCount, 0);
  EXPECT_EQ(mxbtrDdfIndexesRead(&t), 0);
  EXPECT_EQ(t.ddfSegmentCount, 0);
  t.def.name = nullptr;
}

TEST_F(DdfTest, FlagsAndTypesAsWritten) {
  // The flags are translated, not copied: 0x04B1 becomes 0x0035. Bits 0x0080 and 0x0400 do not
  // appear in the result, and 0x0004 does although it was not given.
  EXPECT_EQ(mxbtrDdfSegmentFlags(0x0001 | 0x0020 | 0x0400 | 0x0080 | 0x0010), 0x0001 | 0x0004 | 0x0020 | 0x0010);
  // These two types are written to the dictionary as plain strings, the dummy type as 0, and a
  // type such as the timestamp goes through unchanged.
  EXPECT_EQ(mxbtrDdfFieldType(BT_LSTRING2), BT_STRING);
  EXPECT_EQ(mxbtrDdfFieldType(BT_MXBCD), BT_STRING);
  EXPECT_EQ(mxbtrDdfFieldType(BT_DUMMY), 0);
  EXPECT_EQ(mxbtrDdfFieldType(BT_TIMESTAMP), BT_TIMESTAMP);
  // The edge of the valid range: 21 is still taken, 22 is not.
  EXPECT_TRUE(mxbtrDdfTypeValid(21));
  EXPECT_FALSE(mxbtrDdfTypeValid(22));
}

TEST_F(DdfTest, NullIndicatorSegmentsMarkTheirFieldsSegment) {
  // A true-null table: the key on the nullable B is preceded by B's null byte.
  DdfTable n{2, "N", "N.BTR", {{201, "A", 1, 0, 4}, {202, "B", 0, 5, 6, 0, BTR_DDF_NULLABLE}},
             {{201, 0, 0, 0}, {202, 1, 0, 1}}, BTR_DDF_TRUE_NULL};
  ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER, n), 0);
  // A takes bytes 1 to 4, the null byte is byte 5 and B follows at 6 to 11, so the record is 4 + 1
  // + 6 = 11 bytes long. In the rows, where offsets count from 0, B stands at 5.
  ASSERT_EQ(rmCreateFile(path("N.BTR"), 11,
                         {{1, 4, 0, RM_TYPE_INTEGER, 0},
                          {5, 1, RM_KEY_DUPLICATES, RM_TYPE_NULL_INDICATOR, 1},
                          {6, 6, RM_KEY_DUPLICATES, RM_TYPE_STRING, 1}}),
            0);
  BTR_TABLE_T* t = open("N");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_TRUE(t->def.trueNull);
  EXPECT_TRUE(t->def.fields[2].nullable);
  EXPECT_FALSE(t->def.fields[1].nullable);
  const BTR_INDEX_T& x = t->def.indexes[2];
  // The segment on the null byte has no field of its own; it is marked as an indicator and points
  // to B, the field it speaks for.
  EXPECT_TRUE(x.segments[1].nullIndicator);
  EXPECT_EQ(x.segments[1].field, 2);
  // The null byte, the field, and the identity appended to a key of duplicates.
  EXPECT_EQ(x.keyLength, 1 + 6 + 4);
  // The index was matched with a key that the data file really has.
  EXPECT_TRUE(x.exists);
}

TEST_F(DdfTest, AFailedWriteLeavesNoRowBehind) {
  BTR_TABLE_T* t = open("CUSTOMER");
  ASSERT_NE(t, nullptr) << pendingText();
  mxbtrStrReplace(&t->def.name, "COPY");
  t->ddfFileId = 7;
  // The FILE.DDF row is in; the walk for free field ids fails after it.
  recmgrTestControl(RM_TEST_FORCE_STATUS, RM_OP_GET_FIRST, RM_IO);
  EXPECT_EQ(ddfFileWrite(t), BTR_STATUS_BASE + int32_t{RM_IO});
  // The row of COPY written before the failure must be gone again, with the row of the other table
  // untouched.
  EXPECT_EQ(fileRows(), "1 CUSTOMER CUSTOMER.BTR\n");
  clearErrors();
  // The forced status stays until it is cleared, and the second write would meet it too.
  recmgrTestControl(RM_TEST_CLEAR, 0, 0);
  // The same table is written again without a new open. That it succeeds under id 7 shows that the
  // failed attempt left nothing in the way.
  ASSERT_EQ(ddfFileWrite(t), 0) << pendingText();
  EXPECT_EQ(fileRows(), "1 CUSTOMER CUSTOMER.BTR\n7 COPY CUSTOMER.BTR\n");
}
