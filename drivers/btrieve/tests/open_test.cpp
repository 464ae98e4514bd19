// Table open on the real engine: names, the "|" form, the .int file's
// keywords, owner names, database-mode addresses and the clean-up of a
// failed open.
#include <filesystem>
#include <string>

#include "btrddfdb.h"
#include "platform/recmgr/recmgr.h"
#include "tests/support/testfiles.h"

// Runs the table open against real dictionary and data files and checks both the table it returns
// and the errors it leaves pending. The fixture's open() uses file number 5 unless a test passes
// another, which is why the failure cases look up file record 5. A failed open has to return null,
// and the case tables check that it also leaves no file record and an open-table count of zero.
// Loops that open successfully discard the table and lower that count by hand, and they clear the
// pending errors before the next row.
TEST_F(DdfTest, OpenRegistersTheTableAndLogsInTheDefaultConnection) {
  // Taken before the open, so that the comparison at the end counts just the handles this open
  // added.
  int32_t handles = recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0);
  BTR_TABLE_T* t = open("CUSTOMER.BTR");
  ASSERT_NE(t, nullptr) << pending() << " " << pendingText();
  EXPECT_EQ(pending(), 0);
  BTR_CONNECTION_T* c = mxbtrConnectionFind("");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(t->connection, c);
  EXPECT_EQ(c->firstTable, t);
  EXPECT_EQ(t->fileNumber, 5);
  EXPECT_EQ(t->record.table, mxbtrDriverTable());
  EXPECT_TRUE(t->fileOpen);
  EXPECT_EQ(t->def.recordLength, 38);
  EXPECT_EQ(t->recordCount, 0);
  EXPECT_EQ(t->openMode, BKEY_OPEN_NORMAL);
  EXPECT_EQ(mxbtrConfig()->openTables, 1);
  EXPECT_EQ(t->stat, nullptr);
  EXPECT_EQ(t->ddfFields, nullptr);
  EXPECT_NE(t->def.recordBuffer, nullptr);
  EXPECT_GE(t->keyLength, BTR_KEY_BUFFER);
  // Three dictionaries and the data file.
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), handles + 4);
}

// The first table stays open in exclusive mode while the second open asks for the same data file
// under number 6, and that overlap causes the refusal. The pending text joins the table name, the
// full path of the data file and the engine's own status, here 88.
TEST_F(DdfTest, ExclusiveOpenModeAndAnIncompatibleOpen) {
  BTR_TABLE_T* t = open("CUSTOMER", 5, 1);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->openMode, BKEY_OPEN_EXCLUSIVE);
  EXPECT_EQ(open("CUSTOMER", 6), nullptr);
  EXPECT_EQ(pending(), BTRERR_INCOMPATIBLE_OPEN);
  EXPECT_EQ(pendingText(), "CUSTOMER:" + found("CUSTOMER.BTR") + ", BTR:88");
}

TEST_F(DdfTest, NameErrors) {
  // The error and text of a row are those of the first error raised, which stays pending. The last
  // error is checked apart from it: the 23-letter name leaves BTRERR_BUFFER_TOO_SMALL pending,
  // while ldrLastError gives BTRERR_CANT_OPEN.
  struct Case {
    const char* name;
    uint16_t error;
    std::string text;
  };
  // The first error stays pending; the open's 75 comes last.
  const Case cases[] = {
      {"NOSUCH", BTRERR_CANT_OPEN, "NOSUCH, XF$Name not found."},
      {"ABCDEFGHIJKLMNOPQRSTUVW", BTRERR_BUFFER_TOO_SMALL, "ABCDEFGHIJKLMNOPQRSTUVW"},
      {"", BTRERR_CANT_OPEN, "Can't find !"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(open(k.name), nullptr);
    EXPECT_EQ(pending(), k.error);
    EXPECT_EQ(pendingText(), k.text);
    EXPECT_EQ(ldrLastError(), BTRERR_CANT_OPEN);
    EXPECT_EQ(ldrGetFileRecord(5), nullptr);
    EXPECT_EQ(mxbtrConfig()->openTables, 0);
    // Without this the first error of one row would still be pending when the next row is
    // compared.
    clearErrors();
  }
}

TEST_F(DdfTest, BarOpensTheOtherDataFileWithTheDefinitionAndWritesNoCache) {
  // The other file has the record length and key segments of CUSTOMER, so that the dictionary's
  // definition fits it. Its single record tells the two files apart by recordCount, as
  // CUSTOMER.BTR starts empty.
  ASSERT_EQ(rmCreateFile(path("OTHER.BTR"), 38, keySegmentsOf(customer_)), 0);
  ASSERT_EQ(rmInsert(path("OTHER.BTR"), "", std::vector<uint8_t>(38, 'x')), 0);
  BTR_TABLE_T* t = open("CUSTOMER|OTHER.BTR");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(std::string(t->path), found("OTHER.BTR"));
  EXPECT_EQ(t->recordCount, 1);
  EXPECT_EQ(t->def.fieldCount, 3);
  EXPECT_EQ(t->cachePath, nullptr);
  // Has to be checked before the plain open below, which does write CUSTOMER.CCH.
  EXPECT_FALSE(std::filesystem::exists(path("CUSTOMER.CCH")));
  // Without "|" the dictionary's own data file is opened and cached.
  BTR_TABLE_T* own = open("CUSTOMER", 6);
  ASSERT_NE(own, nullptr) << pendingText();
  EXPECT_EQ(std::string(own->path), found("CUSTOMER.BTR"));
  EXPECT_TRUE(std::filesystem::exists(path("CUSTOMER.CCH")));
}

TEST_F(DdfTest, IntFileKeywords) {
  // The label in what is more than trace output: the loop compares it to choose the checks of a
  // row. A row whose label has no branch of its own is expected to fail, so a new row that opens
  // successfully needs a branch too.
  struct Case {
    const char* what;
    std::string intText;
    uint16_t error;
    std::string text;
  };
  // Field keywords act on field 1 until FIELD_NUMBER picks another: the bad FIELD_TYPE_BTR is
  // reported for field 1, ID, but the bad FIELD_TYPE after FIELD_NUMBER 2 for field 2, ORDER_DATE.
  // The table has three fields, so FIELD_NUMBER 4 is out of range.
  const Case cases[] = {
      {"plus", "DDF_NAME CUSTOMER+\r\n", 0, ""},
      {"other driver", "DRIVER_NAME OTHERDRV\r\nFIELD_NAME x\r\n", 0, ""},
      {"field keywords", "DRIVER_NAME TARNGATE\r\nSYSTEM_FILE 1\r\nFIELD_NUMBER 3\r\nFIELD_LENGTH 20\r\n"
                         "FIELD_TYPE_BTR LSTRING\r\nFIELD_INDEX 1\r\nCHARACTER_SET \"char\"\r\n", 0, ""},
      {"aux", "FIELD_NUMBER 3\r\nFIELD_TYPE_AUX MXBCD\r\n", 0, ""},
      {"bad charset", "CHARACTER_SET ANSI\r\n", BTRERR_CHARACTER_SET, "ANSI"},
      {"field number", "FIELD_NUMBER 4\r\n", BTRERR_INT_FIELD_NUMBER, "CUSTOMER"},
      {"field type", "FIELD_NUMBER 2\r\nFIELD_TYPE NUMBER\r\n", BTRERR_FIELD_TYPE_WORD,
       "CUSTOMER, field 2: ORDER_DATE."},
      {"btr type", "FIELD_TYPE_BTR FLOAT\r\n", BTRERR_FIELD_TYPE_BTR, "CUSTOMER, field 1: ID."},
      {"aux type", "FIELD_TYPE_AUX DUMMY\r\n", BTRERR_FIELD_TYPE_BTR, "CUSTOMER, field 1: ID."},
      {"keyword", "FIELD_OFFSET 4\r\n", BTRERR_INT_KEYWORD, "CUSTOMER: FIELD_OFFSET"},
      {"primary index", "PRIMARY_INDEX 1\r\n", BTRERR_INT_KEYWORD, "CUSTOMER: PRIMARY_INDEX"},
      {"unknown keyword first", "COLOUR 1\r\n", BTRERR_INT_KEYWORD, "CUSTOMER: COLOUR"},
      {"unknown keyword later", "DDF_NAME CUSTOMER\r\nSYSTEM_FILE 1\r\nCOLOUR 1\r\n", BTRERR_INT_KEYWORD,
       "CUSTOMER: COLOUR"},
      {"morvex without fields", "MORVEX_FOR_BTRIEVE 1\r\n", BTRERR_RECNUM_FIELD, "CUSTOMER"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    writeFile("CUSTOMER.INT", k.intText);
    BTR_TABLE_T* t = open("CUSTOMER");
    EXPECT_EQ(pending(), k.error) << pendingText();
    if (k.error) {
      EXPECT_EQ(pendingText(), k.text);
    }
    std::string what = k.what;
    if (what == "plus") {
      ASSERT_NE(t, nullptr);
      // The plus sign after the table name turns on recnum support and is itself dropped from
      // ddfName. The field count falls from 3 to 2 because ID moves to slot 0.
      EXPECT_TRUE(t->recnumSupport);
      EXPECT_STREQ(t->ddfName, "CUSTOMER");
      // The first column is the record identity and the first key index 0.
      EXPECT_EQ(t->def.fieldCount, 2);
      EXPECT_STREQ(t->def.fields[0].name, "ID");
      EXPECT_EQ(t->def.indexCount, 1);
      EXPECT_EQ(t->def.indexes[0].keyNumber, 0);
      EXPECT_FALSE(t->def.indexes[1].identityAppended);
    } else if (what == "other driver") {
      ASSERT_NE(t, nullptr);
      // A .int file for another driver is passed over: its path is not kept, and its remaining
      // line raises no error.
      EXPECT_EQ(t->intPath, nullptr);
      EXPECT_FALSE(t->recnumSupport);
    } else if (what == "field keywords") {
      ASSERT_NE(t, nullptr);
      EXPECT_TRUE(t->systemFile);
      EXPECT_EQ(t->characterSet, BTR_CHARSET_CHAR);
      // FIELD_NUMBER 3 directs the length, type and index keywords that follow it to fields[3].
      EXPECT_EQ(t->def.fields[3].size, 20);
      EXPECT_EQ(t->def.fields[3].btrType, BT_LSTRING);
      EXPECT_EQ(t->def.fields[3].mainIndex, 1);
      EXPECT_EQ(std::string(t->intPath), found("CUSTOMER.INT"));
    } else if (what == "aux") {
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->def.fields[3].btrType, BT_MXBCD);
      EXPECT_EQ(t->def.fields[3].mxType, MXT_BCD);
      EXPECT_EQ(t->def.fields[3].size, 60);
    } else if (what == "bad charset") {
      // Reported, and the table is open all the same, with the OEM set.
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->characterSet, BTR_CHARSET_OEM);
    } else {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(ldrGetFileRecord(5), nullptr);
      EXPECT_EQ(mxbtrConfig()->openTables, 0);
    }
    clearErrors();
    // mxbtrTableDiscard leaves the count of open tables alone, so it is lowered here. Otherwise
    // the failing rows further down would not find it at zero.
    if (t) {
      mxbtrTableDiscard(t);
      --mxbtrConfig()->openTables;
    }
    // A cache file left by this row could otherwise serve the next one, which has to be opened
    // from its own .int text.
    std::filesystem::remove(path("CUSTOMER.CCH"));
  }
}

// Unlike the plus form, this keyword keeps all three columns numbered 1 to 3 and adds the identity
// as an unnamed field 0 over the second recnum column. That column starts at 10 + 4 = 14, hence
// the offset of field 0, and ends at the record length of 18. The index on that column then refers
// to field 0.
TEST_F(DdfTest, MorvexForBtrieveTakesTheRecnumFieldAsIdentity) {
  DdfTable m{2, "M", "M.BTR",
             {{201, "NAME", 0, 0, 10}, {202, "MORVEX_RECNUM_ONE", 1, 10, 4}, {203, "MORVEX_RECNUM_TWO", 1, 14, 4}},
             {{203, 0, 0, 0}}};
  ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER, m), 0);
  ASSERT_EQ(rmCreateFile(path("M.BTR"), 18, keySegmentsOf(m)), 0);
  writeFile("M.INT", "MORVEX_FOR_BTRIEVE 1\r\n");
  BTR_TABLE_T* t = open("M");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_TRUE(t->morvexForBtrieve);
  EXPECT_TRUE(t->recnumSupport);
  EXPECT_EQ(t->def.fieldCount, 3);
  EXPECT_EQ(t->recnumOne, 2);
  EXPECT_EQ(t->recnumTwo, 3);
  EXPECT_EQ(t->identityField, 3);
  EXPECT_EQ(t->def.fields[0].offset, 14);
  EXPECT_EQ(t->def.fields[0].name, nullptr);
  EXPECT_EQ(t->def.indexes[0].segments[1].field, 0);
}

TEST_F(DdfTest, OwnerNamesAreTriedInTurnThenTheEmptyName) {
  // The opened member is the owner name the table should keep after a successful open.
  struct Case {
    const char* fileOwner;
    uint16_t error;
    const char* opened;
  };
  // The name "third" is in neither OWNER line of the configuration, so the engine refuses every
  // name tried.
  const Case cases[] = {{"first", 0, "first"}, {"second", 0, "second"}, {"", 0, "first"}, {"third", BTRERR_OWNER_REFUSED, ""}};
  writeConfig("OWNER first\r\nOWNER second\r\n");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fileOwner);
    ASSERT_EQ(rmCreateFile(path("CUSTOMER.BTR"), 38, keySegmentsOf(customer_), k.fileOwner), 0);
    BTR_TABLE_T* t = open("CUSTOMER");
    EXPECT_EQ(pending(), k.error) << pendingText();
    if (k.error) {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(pendingText(), "CUSTOMER");
    } else {
      ASSERT_NE(t, nullptr);
      EXPECT_STREQ(t->owner, k.opened);
      // Releases the data file before the next row creates it again with another owner name.
      mxbtrTableDiscard(t);
      --mxbtrConfig()->openTables;
    }
    clearErrors();
  }
  // A table's own owner name comes first.
  writeFile("CUSTOMER.INT", "OWNER third\r\n");
  // The configuration still lists just "first" and "second", so this file can only open through
  // the OWNER line of the .int file.
  ASSERT_EQ(rmCreateFile(path("CUSTOMER.BTR"), 38, keySegmentsOf(customer_), "third"), 0);
  BTR_TABLE_T* t = open("CUSTOMER");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_STREQ(t->owner, "third");
}

TEST_F(DdfTest, DatabaseModeTablesOfOneDatabaseShareTheirConnection) {
  writeConfig("DATABASE_MODE 1\r\nURI_OPEN_AS_CACHE_PATH " + path("cc") + "\r\n");
  std::string folder = addDatabase("H/D", "ann", "right");
  std::filesystem::create_directories(path("cc"));
  ASSERT_EQ(ddfCreate(folder, BTR_DEFAULT_DDF_OWNER), 0);
  ASSERT_EQ(ddfAddTable(folder, BTR_DEFAULT_DDF_OWNER, customer_), 0);
  // Same layout as CUSTOMER, but with a name and data file of its own, so both tables can stand in
  // one dictionary.
  DdfTable second = customerTable(2);
  second.name = "SECOND";
  second.location = "SECOND.BTR";
  ASSERT_EQ(ddfAddTable(folder, BTR_DEFAULT_DDF_OWNER, second), 0);
  ASSERT_EQ(rmCreateFile(folder + "/CUSTOMER.BTR", 38, keySegmentsOf(customer_)), 0);
  ASSERT_EQ(rmCreateFile(folder + "/SECOND.BTR", 38, keySegmentsOf(second)), 0);
  BTR_TABLE_T* a = open("btrv://ann@H/D?table=CUSTOMER&pwd=right", 5);
  ASSERT_NE(a, nullptr) << pending() << " " << pendingText();
  BTR_TABLE_T* b = open("btrv://ann@H/D?table=SECOND&pwd=right", 6);
  ASSERT_NE(b, nullptr) << pending() << " " << pendingText();
  EXPECT_EQ(a->connection, b->connection);
  // The connection is named by host and database alone, without the user, so both addresses lead
  // to the same one.
  EXPECT_STREQ(a->connection->name, "H/D");
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 1);
  EXPECT_STREQ(a->ddfName, "CUSTOMER");
  // The password is part of the address given to open, but must not be carried into the stored
  // path.
  EXPECT_EQ(std::string(a->path).find("right"), std::string::npos) << a->path;
  // The address's table, without a .int file, names the cache.
  EXPECT_TRUE(std::filesystem::exists(path("cc/H/D/CUSTOMER.CCH")));
}

TEST_F(DdfTest, DatabaseModeErrors) {
  writeConfig("DATABASE_MODE 1\r\n");
  struct Case {
    const char* name;
    uint16_t error;
    std::string text;
  };
  // The last row is a complete address, yet it stops at the cache key before any login is tried.
  // The second configuration below therefore turns the cache off to get as far as the login.
  const Case cases[] = {
      {"btrv://ann@H/D?pwd=secret", BTRERR_BAD_URI, "No table specified"},
      {"PLAIN", BTRERR_CANT_OPEN, "No URI specified for PLAIN!"},
      {"btrv://ann@H/D?table=T&pwd=secret", BTRERR_NO_CACHE_KEY, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(open(k.name), nullptr);
    EXPECT_EQ(pending(), k.error);
    EXPECT_EQ(pendingText(), k.text);
    clearErrors();
  }
  // Without the cache, a table of an unknown database fails its login.
  writeConfig("DATABASE_MODE 1\r\nUSE_CACHE 0\r\n");
  // The opens above ran with the earlier configuration. Shutting the driver down after the new one
  // is written lets the next open start from it.
  btrDeinitialize();
  EXPECT_EQ(open("btrv://ann@H/NONE?table=T&pwd=secret"), nullptr);
  EXPECT_NE(pending(), 0);
  // The text of a failed login may name the address, but not its password.
  EXPECT_EQ(pendingText().find("secret"), std::string::npos) << pendingText();
}
