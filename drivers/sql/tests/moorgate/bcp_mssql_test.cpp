// Driver function 10021 of Moorgate on the scripted SQL Server data source:
// a table of the same data source copied into CUSTOMERS through prepared
// inserts, committed at the end; the destination not open; a copy
// connection the data source refuses, with the runtime's formats kept.
#include "drvfunc.h"
#include "moorgate_fixture.h"
#include "tests/support/testfiles.h"

namespace {
class MssqlFakeBcpTest : public MssqlFakeTest {
 protected:
  void SetUp() override {
    MssqlFakeTest::SetUp();
    ASSERT_NE(scripted(), nullptr) << pendingText();
    catalog();
    forget();
  }
};

TEST_F(MssqlFakeBcpTest, DestinationNotOpenAnswersMinusOne) {
  EXPECT_EQ(call(DRVFN_BULK_COPY, "", "", 6, 9), -1);
  EXPECT_EQ(pending(), DRVE_FILE_NOT_OPEN);
  EXPECT_NE(pendingText().find("[9]"), std::string::npos) << pendingText();
  EXPECT_EQ(fake->count("connect"), 1);  // the login's only
}

TEST_F(MssqlFakeBcpTest, RefusedCopyConnectionKeepsTheFormats) {
  ASSERT_NE(open(TABLE, 5), nullptr) << pendingText();
  int32_t before = ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT);
  fake->refuse("connect", "08001", "[fake]no server");
  EXPECT_EQ(call(DRVFN_BULK_COPY, "1", "", 5, 5), -1);
  EXPECT_EQ(pending(), DRVE_CONNECT);
  EXPECT_EQ(ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT), before);
}

TEST_F(MssqlFakeBcpTest, CopiesEveryRowThroughOnePreparedInsert) {
  ASSERT_NE(open(TABLE, 5), nullptr) << pendingText();
  ASSERT_NE(open(TABLE, 6), nullptr) << pendingText();
  apiSetFieldCount(6, 3);  // what the runtime's open of the source learns
  fake->setRows("1|ann|A1\n2|bob|B2\n3|cy|C3");
  forget();
  std::vector<std::string> reports;
  static std::vector<std::string>* seen;
  seen = &reports;
  auto progress = +[](const char* text, int32_t kind) -> int16_t {
    seen->push_back(std::to_string(kind) + ":" + text);
    return 0;
  };
  std::string errors = path("bcp.err");
  int32_t result = call(DRVFN_BULK_COPY, "1", errors, 6, 5, reinterpret_cast<void*>(progress));
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(result, 0);
  std::vector<std::string> s = sent();
  size_t inserts = 0;
  std::string values;
  for (const std::string& line : s) {
    if (line.compare(0, 12, "INSERT INTO ") == 0) {
      ++inserts;
      // The record number kept in field 1 goes once, as that field.
      EXPECT_EQ(line, "INSERT INTO \"dbo\".\"CUSTOMERS\" (\"RECNUM\", \"NAME\", \"CODE\") VALUES (?, ?, ?)");
    }
    if (line.compare(0, 6, "param ") == 0) {
      // "param <n> <type> <size> <value>", the value blank-padded to its column.
      size_t at = 0;
      for (int i = 0; i < 4 && at != std::string::npos; ++i) at = line.find(' ', at + 1);
      std::string v = at == std::string::npos ? "" : line.substr(at + 1);
      while (!v.empty() && v.back() == ' ') v.pop_back();
      values += v + "|";
    }
  }
  EXPECT_EQ(inserts, 1u);
  EXPECT_EQ(values, "1|ann|A1|2|bob|B2|3|cy|C3|");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), "7:Copy records in groups of 1000");
}
}  // namespace

namespace {
std::vector<std::string>* reportsSeen;
int16_t reportsAnswer = 0;
int16_t progressRecord(const char* text, int32_t kind) {
  reportsSeen->push_back(std::to_string(kind) + ":" + text);
  return reportsSeen->size() == 2 ? reportsAnswer : 0;
}

class MssqlFakeBcpRowsTest : public MssqlFakeBcpTest {
 protected:
  void SetUp() override {
    MssqlFakeBcpTest::SetUp();
    ASSERT_NE(open(TABLE, 5), nullptr) << pendingText();
    ASSERT_NE(open(TABLE, 6), nullptr) << pendingText();
    apiSetFieldCount(6, 3);
    fake->setRows("1|ann|A1\n2|bob|B2\n3|cy|C3");
    reportsSeen = &reports;
    reportsAnswer = 0;
  }
  int32_t copy(const std::string& errors) {
    return call(DRVFN_BULK_COPY, "1", errors, 6, 5, reinterpret_cast<void*>(&progressRecord));
  }
  std::vector<std::string> reports;
};

TEST_F(MssqlFakeBcpRowsTest, RefusedRowsAreListedAndCounted) {
  fake->refuse("value:bob", "23000", "[fake]NAME may not be NULL");
  std::string errors = path("bcp.err");
  // The copy goes on after the refused second row; only it stays uncommitted.
  EXPECT_EQ(copy(errors), 1);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(tsReadFile(errors), "2\t23000\t[fake]NAME may not be NULL\n");
}

// The error file's name is mapped as the program's other file names are:
// backslashes are separators, a drive letter names its root.
TEST_F(MssqlFakeBcpRowsTest, ErrorFileNameIsMappedAsAFileName) {
  fake->refuse("value:bob", "23000", "[fake]refused");
  std::string windows = path("mapped.err");
  for (char& c : windows)
    if (c == '/') c = '\\';
  EXPECT_EQ(copy(windows), 1);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(tsReadFile(path("mapped.err")), "2\t23000\t[fake]refused\n");

  // A drive that names no place: the copy does not start.
  unsetenv("VX_DRIVE_Q");
  forget();
  EXPECT_EQ(copy("Q:\\bcp.err"), 0);
  EXPECT_EQ(pending(), DRVE_CANT_OPEN_FILE);
  EXPECT_EQ(sentBeginning("INSERT INTO"), "");
}

TEST_F(MssqlFakeBcpRowsTest, InsertThatCannotBePreparedEndsTheCopy) {
  fake->refuse("text:INSERT INTO", "42S02", "[fake]no such table");
  EXPECT_EQ(copy(""), 0);
  EXPECT_EQ(pending(), DRVE_ODBC);
}

TEST_F(MssqlFakeBcpRowsTest, EmptyErrorFileTextWritesNoFile) {
  fake->refuse("value:bob", "23000", "[fake]refused");
  EXPECT_EQ(copy(""), 1);
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(MssqlFakeBcpRowsTest, CancelAtTheFirstCountKeepsTheCancelAndTheFormats) {
  int32_t before = ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT);
  int32_t decimal = ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR);
  reportsAnswer = 1;
  EXPECT_EQ(copy(""), 0);
  EXPECT_EQ(pending(), DRVE_CALLBACK_STOP);
  EXPECT_EQ(ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT), before);
  EXPECT_EQ(ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR), decimal);
  EXPECT_EQ(sentBeginning("INSERT INTO"), "");
  // The copy connection went away with the copy.
  EXPECT_EQ(fake->count("disconnect"), 1);
}

TEST_F(MssqlFakeBcpRowsTest, ReportsTheGroupSizeThenCounts) {
  EXPECT_EQ(copy(""), 0);
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0], "7:Copy records in groups of 1000");
  EXPECT_EQ(reports[1].substr(0, 4), "8:0,");
  std::string total = reports[1].substr(4);
  EXPECT_EQ(reports.back(), "8:" + total + "," + total);
}
}  // namespace

namespace {
// CODE as NAME's upper-case companion: sent with NAME's value where the
// server does not compute it, left out where it does.
TEST_F(MssqlFakeTest, CompanionTakesItsFieldsValueUnlessComputed) {
  const struct {
    const char* version;
    const char* insert;
    const char* values;
  } cases[] = {
      {"07.00.0623", "INSERT INTO \"dbo\".\"CUSTOMERS\" (\"RECNUM\", \"NAME\", \"CODE\") VALUES (?, ?, ?)",
       "1|ann|ann|"},
      {"08.00.2039", "INSERT INTO \"dbo\".\"CUSTOMERS\" (\"RECNUM\", \"NAME\") VALUES (?, ?)", "1|ann|"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version);
    fake->reset();
    ASSERT_NE(scripted(k.version), nullptr) << pendingText();
    catalog();
    writeInt("cust.int", "CUSTOMERS", SERVER, "SCHEMA_NAME dbo\r\nFIELD_NUMBER 2\r\nNEXT_COLUMN_HIDDEN UPPERCASED\r\n");
    drvGlobals()->useCache = 0;
    ASSERT_NE(open("cust", 5), nullptr) << pendingText();
    ASSERT_NE(open(TABLE, 6), nullptr) << pendingText();
    apiSetFieldCount(6, 3);
    fake->setRows("1|ann|A1");
    forget();
    EXPECT_EQ(call(DRVFN_BULK_COPY, "1", "", 6, 5), 0);
    EXPECT_EQ(pending(), 0) << pendingText();
    std::string insert, values;
    for (const std::string& line : sent()) {
      if (line.compare(0, 12, "INSERT INTO ") == 0) insert = line;
      if (line.compare(0, 6, "param ") != 0) continue;
      size_t at = 0;
      for (int i = 0; i < 4 && at != std::string::npos; ++i) at = line.find(' ', at + 1);
      std::string v = at == std::string::npos ? "" : line.substr(at + 1);
      while (!v.empty() && v.back() == ' ') v.pop_back();
      values += v + "|";
    }
    EXPECT_EQ(insert, k.insert);
    EXPECT_EQ(values, k.values);
  }
}
}  // namespace
