// How driver function 10021 of Moorgate reads each source field, with a
// source that is a double behind the runtime's callback table (file 6:
// its driver name, record count, field sizes, values as text and as
// NUMBER, finds that fail as scripted): a Btrieve source's numbers and
// every date through NUMBER, short years widened, the dummy zero date, a
// field the source lacks, and a source whose find keeps failing.
#include <cstring>
#include <map>

#include "drvfunc.h"
#include "drvmgr.h"
#include "moorgate_fixture.h"

namespace {
enum : int32_t { SLOT_CLEAR = 9, SLOT_FIND = 16, SLOT_FIELD_VALUE = 17, SLOT_FIELD_BCD = 19, SLOT_ATTRIBUTE = 41,
                 SLOT_ATTRIBUTE_STRING = 42, SOURCE = 6 };

// One record of the double: per field its text and the number its NUMBER holds.
struct SOURCE_FIELD_T {
  std::string text;
  int32_t number;
};
struct SOURCE_T {
  std::string driver = "MORVEX";
  std::vector<std::map<int32_t, SOURCE_FIELD_T>> records;
  std::map<int32_t, int32_t> lengths;  // field -> MX_FIELD_LENGTH (absent: 10)
  uint16_t findError = 0;              // every find fails with it
  int32_t position = 0, finds = 0;
  LOADER_GLOBALS_T table{}, *runtime{};
} source;

template <typename F>
F original(int32_t slot) {
  return reinterpret_cast<F>(source.runtime->slot[slot]);
}

void sourceClear(int32_t file) {
  if (file != SOURCE) return original<void (*)(int32_t)>(SLOT_CLEAR)(file);
  source.position = 0;
}
void sourceFind(int32_t file, int32_t index, int32_t mode) {
  if (file != SOURCE) return original<void (*)(int32_t, int32_t, int32_t)>(SLOT_FIND)(file, index, mode);
  ++source.finds;
  if (source.findError) {
    ldrPostError(source.findError, nullptr);
    return;
  }
  if (mode != 4 || source.position >= static_cast<int32_t>(source.records.size())) {
    ldrPostError(DRVE_NO_NEXT, nullptr);
    return;
  }
  ++source.position;
}
const SOURCE_FIELD_T& fieldOf(int32_t field) {
  static const SOURCE_FIELD_T none{"", 0};
  if (source.position < 1) return none;
  auto& r = source.records[static_cast<size_t>(source.position - 1)];
  auto it = r.find(field);
  return it == r.end() ? none : it->second;
}
int32_t sourceFieldValue(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length) {
  if (file != SOURCE)
    return original<int32_t (*)(int32_t, int32_t, char*, int32_t, int32_t)>(SLOT_FIELD_VALUE)(file, field, buffer,
                                                                                                offset, length);
  std::strcpy(buffer, fieldOf(field).text.c_str());
  return static_cast<int32_t>(std::strlen(buffer));
}
void sourceFieldBcd(int32_t file, int32_t field, NUMBER_T* value) {
  if (file != SOURCE) return original<void (*)(int32_t, int32_t, NUMBER_T*)>(SLOT_FIELD_BCD)(file, field, value);
  ldrLongToNumber(fieldOf(field).number, value);
}
int32_t sourceAttribute(int32_t file, int32_t a, int32_t b, int32_t id) {
  if (file != SOURCE) return original<int32_t (*)(int32_t, int32_t, int32_t, int32_t)>(SLOT_ATTRIBUTE)(file, a, b, id);
  if (id == MX_FILE_RECORDS_USED) return static_cast<int32_t>(source.records.size());
  if (id == MX_FIELD_LENGTH) return source.lengths.count(a) ? source.lengths[a] : 10;
  return 0;  // no record-number table; no precision
}
void sourceAttributeString(int32_t file, int32_t a, int32_t b, int32_t id, char* buffer, int32_t size) {
  if (file != SOURCE || id != MX_FILE_DRIVER)
    return original<void (*)(int32_t, int32_t, int32_t, int32_t, char*, int32_t)>(SLOT_ATTRIBUTE_STRING)(
        file, a, b, id, buffer, size);
  std::snprintf(buffer, static_cast<size_t>(size), "%s", source.driver.c_str());
}

class MssqlFakeBcpSourceTest : public MssqlFakeTest {
 protected:
  void SetUp() override {
    MssqlFakeTest::SetUp();
    source = SOURCE_T{};
    source.runtime = apiLoaderGlobals();
    source.table = *source.runtime;
    source.table.slot[SLOT_CLEAR] = reinterpret_cast<DRV_OP_T>(&sourceClear);
    source.table.slot[SLOT_FIND] = reinterpret_cast<DRV_OP_T>(&sourceFind);
    source.table.slot[SLOT_FIELD_VALUE] = reinterpret_cast<DRV_OP_T>(&sourceFieldValue);
    source.table.slot[SLOT_FIELD_BCD] = reinterpret_cast<DRV_OP_T>(&sourceFieldBcd);
    source.table.slot[SLOT_ATTRIBUTE] = reinterpret_cast<DRV_OP_T>(&sourceAttribute);
    source.table.slot[SLOT_ATTRIBUTE_STRING] = reinterpret_cast<DRV_OP_T>(&sourceAttributeString);
    ASSERT_EQ(mxDLLSetLoaderGlobals(&source.table), 0);
    ASSERT_NE(scripted(), nullptr) << pendingText();
    // CUSTOMERS: RECNUM int, NAME char(20), DAY datetime NOT NULL.
    fake->setCatalogRows("tables", "\x01|dbo|CUSTOMERS|TABLE|\x01\n");
    std::string columns = column("RECNUM", SQL_INTEGER, "int", 10, 0) + "\n" +
                          column("NAME", SQL_CHAR, "char", 20, 1) + "\n" +
                          column("DAY", SQL_TYPE_TIMESTAMP, "datetime", 23, 0) + "\n";
    fake->setCatalogRows("columns", columns.c_str());
    fake->setCatalogRows("statistics", statistic("CUSTOMERSX", 0, 1, "RECNUM", "A").c_str());
    table = open(TABLE, 5);
    ASSERT_NE(table, nullptr) << pendingText();
    forget();
  }
  void TearDown() override {
    mxDLLSetLoaderGlobals(source.runtime);
    MssqlFakeTest::TearDown();
  }
  // The day number of a date text in the server's date form (the driver's formats).
  int32_t day(const char* text) {
    const DRV_DEFAULTS_T& d = table->connection->defaults;
    const int32_t ids[4] = {MX_DECIMAL_SEPARATOR, MX_THOUSANDS_SEPARATOR, MX_DATE_FORMAT, MX_DATE_SEPARATOR};
    const int32_t driver[4] = {d.decimalSeparator, d.thousandsSeparator, d.dateFormat, d.dateSeparator};
    int32_t saved[4];
    for (int32_t i = 0; i < 4; ++i) {
      saved[i] = ldrGetAttribute(0, 0, 0, ids[i]);
      ldrSetAttribute(0, 0, 0, ids[i], driver[i]);
    }
    int32_t n = ldrTextToDate(text);
    for (int32_t i = 0; i < 4; ++i) ldrSetAttribute(0, 0, 0, ids[i], saved[i]);
    return n;
  }
  // The rows the copy sent, values of each joined by "|" (end blanks dropped).
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    std::string row;
    for (const std::string& line : sent()) {
      if (line.compare(0, 6, "param ") != 0) continue;
      size_t at = 0;
      int32_t n = std::atoi(line.c_str() + 6);
      for (int i = 0; i < 4 && at != std::string::npos; ++i) at = line.find(' ', at + 1);
      std::string v = at == std::string::npos ? "" : line.substr(at + 1);
      while (!v.empty() && v.back() == ' ') v.pop_back();
      if (n == 1 && !row.empty()) out.push_back(row), row.clear();
      row += (n == 1 ? "" : "|") + v;
    }
    if (!row.empty()) out.push_back(row);
    return out;
  }
  DRV_TABLE_T* table = nullptr;
};

// NUMERIC fields of a Btrieve source come from its NUMBER, of any other
// source from its text; dates always from the NUMBER.
TEST_F(MssqlFakeBcpSourceTest, BtrieveNumbersAndAllDatesGoThroughNumber) {
  int32_t d = day("2024-02-29");
  ASSERT_GT(d, 0);
  const struct {
    const char* driver;
    const char* row;
  } cases[] = {{"TARNGATE", "7|ann|2024-02-29"}, {"MORVEX", "999|ann|2024-02-29"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.driver);
    source.driver = k.driver;
    source.records = {{{1, {"999", 7}}, {2, {"ann", 0}}, {3, {"not a date", d}}}};
    EXPECT_EQ(call(DRVFN_BULK_COPY, "1", "", SOURCE, 5), 0);
    EXPECT_EQ(pending(), 0) << pendingText();
    std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].substr(0, std::string(k.row).size()), k.row);
  }
}

// Short years are widened to four digits; day 0 into the not-nullable
// date of a table that uses the dummy zero date becomes that date.
TEST_F(MssqlFakeBcpSourceTest, ShortYearsWidenAndDayZeroTakesTheDummyDate) {
  table->useDummyZeroDate = 1;
  int32_t y12 = day("0012-03-04"), y123 = day("0123-03-04");
  ASSERT_GT(y12, 0);
  ASSERT_GT(y123, y12);
  source.records = {{{1, {"1", 1}}, {3, {"", y12}}}, {{1, {"2", 2}}, {3, {"", y123}}}, {{1, {"3", 3}}, {3, {"", 0}}}};
  EXPECT_EQ(call(DRVFN_BULK_COPY, "1", "", SOURCE, 5), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  std::vector<std::string> r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].substr(0, 13), "1||0012-03-04");
  EXPECT_EQ(r[1].substr(0, 13), "2||0123-03-04");
  EXPECT_EQ(r[2], "3||1753-01-01");
}

// A field the source lacks (no length, no precision): NUMERIC "0", others empty.
TEST_F(MssqlFakeBcpSourceTest, FieldTheSourceLacksGoesAsZeroOrEmpty) {
  source.lengths = {{1, 0}, {2, 0}};
  source.records = {{{1, {"5", 5}}, {2, {"ann", 0}}, {3, {"", day("2001-01-01")}}}};
  EXPECT_EQ(call(DRVFN_BULK_COPY, "1", "", SOURCE, 5), 0);
  std::vector<std::string> r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].substr(0, 13), "0||2001-01-01");
}

// A find that keeps failing the same way ends the copy with its error.
TEST_F(MssqlFakeBcpSourceTest, FindThatKeepsFailingEndsTheCopy) {
  source.records = {{{1, {"1", 1}}}};
  source.findError = DRVE_ODBC;
  EXPECT_EQ(call(DRVFN_BULK_COPY, "1", "", SOURCE, 5), 0);
  EXPECT_EQ(pending(), DRVE_ODBC);
  EXPECT_EQ(source.finds, 10);
  EXPECT_TRUE(rows().empty());
}
}  // namespace
