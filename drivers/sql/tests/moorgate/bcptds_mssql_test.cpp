// Driver function 10021 of Moorgate on a scripted data source that takes
// SQL Server's bulk-copy switch and answers FreeTDS's bulk-copy attributes:
// the copy goes through them call by call (init, binds, rows, batches,
// done) and never through prepared inserts.
#include "drvfunc.h"
#include "moorgate_fixture.h"

namespace {
std::vector<std::string>* tdsReports;
std::vector<int32_t> tdsDateFormats;  // the runtime's date format at each report
size_t tdsCancelAt = 0;  // the report (1-based) answered with a cancel; 0 none
int16_t tdsProgress(const char* text, int32_t kind) {
  tdsReports->push_back(std::to_string(kind) + ":" + text);
  tdsDateFormats.push_back(ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT));
  return tdsReports->size() == tdsCancelAt ? 1 : 0;
}

class MssqlFakeBcpTdsTest : public MssqlFakeTest {
 protected:
  void SetUp() override {
    MssqlFakeTest::SetUp();
    fake->setBulkCopy(1);
    tdsReports = &reports;
    tdsDateFormats.clear();
    tdsCancelAt = 0;
  }
  // A fresh script for the next case of a table.
  void restart() {
    for (int32_t file : {5, 6})
      if (tableOf(file)) DRV_OP(FileClose)(file, 0);
    fake->reset();
    fake->setBulkCopy(1);
    seen_ = 0;
    reports.clear();
    rowValues.clear();
    clearErrors();
  }
  // Logs in, opens CUSTOMERS as 5 and, as the source, 6 with `rows` rows.
  void prepare(int32_t rows, const char* version = "08.00.2039", const char* intBody = nullptr) {
    ASSERT_NE(scripted(version), nullptr) << pendingText();
    catalog();
    if (intBody) {
      writeInt("cust.int", "CUSTOMERS", SERVER, intBody);
      drvGlobals()->useCache = 0;
    }
    ASSERT_NE(open(intBody ? "cust" : TABLE, 5), nullptr) << pendingText();
    ASSERT_NE(open(TABLE, 6), nullptr) << pendingText();
    apiSetFieldCount(6, 3);
    std::string text;
    for (int32_t i = 1; i <= rows; ++i) text += std::to_string(i) + "|n" + std::to_string(i) + "|c" + std::to_string(i) + "\n";
    if (!text.empty()) text.pop_back();
    fake->setRows(text.c_str());
    forget();
  }
  int32_t copy(const std::string& errors = "", bool progress = true) {
    return call(DRVFN_BULK_COPY, "1", errors, 6, 5, progress ? reinterpret_cast<void*>(&tdsProgress) : nullptr);
  }
  // The bulk-copy steps the driver saw since the last look; rows counted
  // into one "rows <n>" line between the other steps.
  std::vector<std::string> steps() {
    std::vector<std::string> out;
    std::string log = fake->log();
    size_t at = seen_ < log.size() ? seen_ : log.size();
    seen_ = log.size();
    int32_t rows = 0;
    for (size_t p = at; p < log.size();) {
      size_t end = log.find('\n', p);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(p, end - p);
      p = end + 1;
      if (line.compare(0, 8, "bcp row ") == 0) {
        ++rows;
        rowValues.push_back(line.substr(8));
        continue;
      }
      if (line.compare(0, 4, "bcp ") != 0 && line.compare(0, 12, "prepare INSE") != 0) continue;
      if (rows) out.push_back("rows " + std::to_string(rows));
      rows = 0;
      out.push_back(line);
    }
    if (rows) out.push_back("rows " + std::to_string(rows));
    return out;
  }
  std::vector<std::string> reports, rowValues;

 private:
  size_t seen_ = 0;
};

TEST_F(MssqlFakeBcpTdsTest, CopiesThroughTheBulkCopyInBatchesOfAThousand) {
  prepare(2500);
  std::string errors = path("bcp.err");
  int32_t dateFormat = ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT);
  const DRV_CONNECTION_T* cn = tableOf(5)->connection;
  ASSERT_NE(dateFormat, cn->defaults.dateFormat);  // the copy changes it
  EXPECT_EQ(copy(errors), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  // The copy connection was made with the login's completed connect string.
  EXPECT_EQ(std::string(fake->lastConnect()), std::string(cn->connectString));
  // Every report saw the runtime's own date format.
  EXPECT_EQ(tdsDateFormats, std::vector<int32_t>(reports.size(), dateFormat));
  // The switch went to the copy connection before its connect.
  EXPECT_NE(std::string(fake->log()).find("connattr 1219 1 before"), std::string::npos);
  const std::vector<std::string> expected = {
      "bcp init \"dbo\".\"CUSTOMERS\"|" + errors + "|1",
      // prefix 0, variable length, a one-byte terminator, as character data
      "bcp bind 1 47 0 -10 1", "bcp bind 2 47 0 -10 1", "bcp bind 3 47 0 -10 1",
      "rows 1000", "bcp batch 1000", "rows 1000", "bcp batch 1000", "rows 500", "bcp done 500"};
  EXPECT_EQ(steps(), expected);
  ASSERT_EQ(rowValues.size(), 2500u);
  EXPECT_EQ(rowValues[0].substr(0, 4), "1|n1");
  EXPECT_EQ(rowValues[2499].substr(0, 10), "2500|n2500");
  // Each count with the total the source answers, the last one twice.
  std::string total = std::to_string(ldrGetAttribute(6, 0, 0, MX_FILE_RECORDS_USED));
  const std::vector<std::string> progress = {"7:Copy records in groups of 1000", "8:0," + total,
                                             "8:1000," + total, "8:2000," + total, "8:" + total + "," + total};
  EXPECT_EQ(reports, progress);
  EXPECT_EQ(fake->count("disconnect"), 1);  // the copy connection's
}

TEST_F(MssqlFakeBcpTdsTest, EmptyErrorFileTextInitialisesWithoutOne) {
  prepare(2);
  EXPECT_EQ(copy("", false), 0);
  std::vector<std::string> s = steps();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], "bcp init \"dbo\".\"CUSTOMERS\"|(none)|1");
  EXPECT_TRUE(reports.empty());
}

// NAME with CODE as its upper-case companion: bound again, as character
// data, to the next column, unless the server computes it (its column is
// then passed over, not bound).
TEST_F(MssqlFakeBcpTdsTest, CompanionIsBoundToTheNextColumnUnlessComputed) {
  const struct {
    const char* version;
    std::vector<std::string> binds;
    const char* firstRow;
  } cases[] = {
      {"07.00.0623", {"bcp bind 1 47 0 -10 1", "bcp bind 2 47 0 -10 1", "bcp bind 3 47 0 -10 1"}, "1|n1|n1"},
      {"08.00.2039", {"bcp bind 1 47 0 -10 1", "bcp bind 2 47 0 -10 1"}, "1|n1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version);
    restart();
    prepare(1, k.version, "SCHEMA_NAME dbo\r\nFIELD_NUMBER 2\r\nNEXT_COLUMN_HIDDEN UPPERCASED\r\n");
    EXPECT_EQ(copy("", false), 0);
    EXPECT_EQ(pending(), 0) << pendingText();
    std::vector<std::string> binds;
    for (const std::string& line : steps())
      if (line.compare(0, 9, "bcp bind ") == 0) binds.push_back(line);
    EXPECT_EQ(binds, k.binds);
    ASSERT_EQ(rowValues.size(), 1u);
    std::string row = rowValues[0];
    while (row.find(' ') != std::string::npos) row.erase(row.find(' '), 1);
    EXPECT_EQ(row, k.firstRow);
  }
}

// A BINARY field is bound as SQLBINARY (45), the others as SQLCHARACTER (47).
TEST_F(MssqlFakeBcpTdsTest, BinaryFieldIsBoundAsBinary) {
  ASSERT_NE(scripted(), nullptr) << pendingText();
  fake->addType("binary", SQL_BINARY, 8000, "length", 0, 0);
  fake->setCatalogRows("tables", "\x01|dbo|CUSTOMERS|TABLE|\x01\n");
  std::string columns = column("RECNUM", SQL_INTEGER, "int", 10, 0) + "\n" +
                        column("DATA", SQL_BINARY, "binary", 8, 1) + "\n";
  fake->setCatalogRows("columns", columns.c_str());
  fake->setCatalogRows("statistics", statistic("CUSTOMERSX", 0, 1, "RECNUM", "A").c_str());
  ASSERT_NE(open(TABLE, 5), nullptr) << pendingText();
  ASSERT_EQ(tableOf(5)->columns[1].fieldType, DRV_TYPE_BINARY);
  ASSERT_NE(open(TABLE, 6), nullptr) << pendingText();
  fake->setRows("1|4142");
  forget();
  EXPECT_EQ(copy("", false), 0);
  std::vector<std::string> binds;
  for (const std::string& line : steps())
    if (line.compare(0, 9, "bcp bind ") == 0) binds.push_back(line);
  EXPECT_EQ(binds, (std::vector<std::string>{"bcp bind 1 47 0 -10 1", "bcp bind 2 45 0 -10 1"}));
}

TEST_F(MssqlFakeBcpTdsTest, RowTheDriverRefusesStaysUncommitted) {
  prepare(3);
  fake->refuse("value:n2", "23000", "[fake]refused");
  EXPECT_EQ(copy("", false), 1);
  EXPECT_EQ(pending(), 0) << pendingText();
  const std::vector<std::string> expected = {"bcp init \"dbo\".\"CUSTOMERS\"|(none)|1", "bcp bind 1 47 0 -10 1",
                                             "bcp bind 2 47 0 -10 1", "bcp bind 3 47 0 -10 1", "rows 3",
                                             "bcp done 2"};
  EXPECT_EQ(steps(), expected);
}

// A cancel at the count after the first batch ends the loop: the rows sent
// are finished, the cancel stays pending and the formats are the runtime's.
// A cancel at the last report is a cancel too.
TEST_F(MssqlFakeBcpTdsTest, CancelFinishesTheRowsSent) {
  const struct {
    size_t at;
    int32_t sent;
  } cases[] = {{3, 1000}, {5, 2500}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.at);
    restart();
    prepare(2500);
    int32_t disconnects = fake->count("disconnect");
    std::string total = std::to_string(ldrGetAttribute(6, 0, 0, MX_FILE_RECORDS_USED));
    int32_t date = ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT);
    int32_t decimal = ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR);
    tdsCancelAt = k.at;
    EXPECT_EQ(copy(), 0);
    EXPECT_EQ(pending(), DRVE_CALLBACK_STOP);
    steps();
    EXPECT_EQ(static_cast<int32_t>(rowValues.size()), k.sent);
    EXPECT_NE(std::string(fake->log()).find("bcp done"), std::string::npos);
    EXPECT_EQ(reports.back(), "8:" + total + "," + total);
    EXPECT_EQ(ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT), date);
    EXPECT_EQ(ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR), decimal);
    EXPECT_EQ(fake->count("disconnect"), disconnects + 1);
    tdsCancelAt = 0;
  }
}
}  // namespace
