// Server names of the connections and the diagnostic dump.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sqlfixture.h"

namespace {
// Line ends are stripped. A file that can't be opened gives an empty vector, which the size check
// in the dump test catches before any element is read.
std::vector<std::string> lines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Reads the stream buffer in one go, so line ends stay in the text and the searches below can
// include "\n". A missing file gives an empty string.
std::string whole(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa".
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
}  // namespace

// The return value is the number of connections whatever the index, so a bad index shows up only
// as a pending error.
TEST_F(SqlTest, ServerNames) {
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 0);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(ODBCGetServerName(1, nullptr, 0), 0);
  EXPECT_EQ(pending(), 4099);
  clearErrors();
  ASSERT_NE(login("DSN=VXFAKE;N=older"), nullptr);
  ASSERT_NE(login("DSN=VXFAKE;N=newer"), nullptr);
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 2);
  EXPECT_EQ(pending(), 0);
  char name[32] = "";
  // Index 1 is the latest login and higher indexes go back in time, so "older" moved to 2 when
  // "newer" logged in.
  EXPECT_EQ(ODBCGetServerName(1, name, sizeof name), 2);
  EXPECT_STREQ(name, "DSN=VXFAKE;N=newer");
  EXPECT_EQ(ODBCGetServerName(2, name, sizeof name), 2);
  EXPECT_STREQ(name, "DSN=VXFAKE;N=older");
  EXPECT_EQ(ODBCGetServerName(2, nullptr, 0), 2);
  EXPECT_EQ(pending(), 0);
  struct CASE_T {
    int32_t index, size;
    uint16_t error;
  };
  // "DSN=VXFAKE;N=newer" has 18 characters: a size of 18 leaves no room for the terminator and
  // gives 4101, while 19 just fits. With two connections, -1 and 3 both lie outside 1 to 2.
  const CASE_T cases[] = {{1, 18, 4101}, {1, 19, 0}, {-1, 32, 4099}, {3, 32, 4099}};
  for (const CASE_T& c : cases) {
    EXPECT_EQ(ODBCGetServerName(c.index, name, c.size), 2);
    EXPECT_EQ(pending(), c.error) << c.index << "," << c.size;
    clearErrors();
  }
}

TEST_F(SqlTest, DumpFramesAndNoPassword) {
  fake->setInfoNumber(SQL_SCHEMA_USAGE, SQL_SU_DML_STATEMENTS | SQL_SU_PRIVILEGE_DEFINITION, 4);
  DRV_CONNECTION_T* c = login("DSN=VXFAKE;PWD=dsnsecret", "u", "s3cret;x");
  ASSERT_NE(c, nullptr) << pendingText();
  // An open table as the table layer keeps it, with one column and one index.
  DRV_TABLE_T table{};
  DRV_COLUMN_T column{};
  // The first segment names field 1 and is printed as "NAME (1), Case Ignored, Ascending". The
  // second has both flags reversed and names field 9, which the one-column table lacks, so the
  // dump has to report the number instead of reading past the columns.
  DRV_SEGMENT_T segments[2] = {{1, 1, 0, nullptr, 0, nullptr, 0}, {9, 0, 1, nullptr, 0, nullptr, 0}};
  DRV_INDEX_T index{};
  char columnName[] = "NAME", tableName[] = "CUSTOMER";
  column.field = 1;
  column.columnName = columnName;
  column.fieldType = DRV_TYPE_ASCII;
  index.number = 1;
  index.segmentCount = 2;
  index.segments = segments;
  table.file = 7;
  table.tableName = tableName;
  table.columnCount = 1;
  table.columns = &column;
  table.indexCount = 1;
  table.indexes = &index;
  table.fileMode = DRV_MODE_NO_LOCKS | DRV_MODE_NO_EDITS;
  // The table lives on this test's stack and is only lent to the connection for the two dumps.
  c->tables = &table;

  std::string file = path("dump.txt");
  drvDiagnosticDump(file.c_str());
  // The second dump must append to the first, which is why the banners are expected twice below.
  drvDiagnosticDump(file.c_str());
  // Taken off before the first assertion that can leave the test, so the connection is not left
  // pointing at a dead stack object.
  c->tables = nullptr;
  ASSERT_EQ(pending(), 0) << pendingText();
  std::string text = whole(file);
  std::vector<std::string> all = lines(file);
  ASSERT_GT(all.size(), 10u);
  EXPECT_EQ(all[0], std::string(79, '*'));
  EXPECT_EQ(all[1].size(), 79u);
  EXPECT_EQ(all[1].rfind("*** Dump Started: ", 0), 0u);
  // The header line is 79 characters wide, so its closing stars start at 76.
  EXPECT_EQ(all[1].substr(76), "***");
  EXPECT_EQ(count(text, "*** Dump Started: "), 2);
  const char* const banners[] = {
      "***                  Gobal area                                             ***",
      "===                  Server area                                            ===",
      "---                  Table area                                             ---",
  };
  for (const char* banner : banners) {
    EXPECT_EQ(count(text, std::string(banner) + "\n"), 2) << banner;
    // A banner is framed above and below by 79 copies of its own first character, which differs
    // for the three areas.
    std::string rule(79, banner[0]);
    EXPECT_NE(text.find(rule + "\n" + banner + "\n" + rule + "\n"), std::string::npos) << banner;
  }
  // These strings match the dump byte for byte, padding and spelling included, so a change to its
  // wording has to be made here as well.
  EXPECT_NE(text.find("\nRILLGATE version 12.0 running on Windows\n"), std::string::npos);
  EXPECT_NE(text.find("  ASCII  :  NO, ''\n"), std::string::npos);
  EXPECT_NE(text.find("  Use DummyZeroDates by default: YES\n"), std::string::npos);
  EXPECT_NE(text.find("  DBMSName           : FakeBase\n"), std::string::npos);
  EXPECT_NE(text.find("                               - Privilige definition.\n"), std::string::npos);
  EXPECT_NE(text.find("  Cursor type              : 0 (FORWARD ONLY)\n"), std::string::npos);
  EXPECT_NE(text.find("  File mode             : 10 (No locks - No edits)\n"), std::string::npos);
  EXPECT_NE(text.find("      NAME (1), Case Ignored, Ascending\n"), std::string::npos);
  EXPECT_NE(text.find("      Illegal field number (9), Case Used, Descending\n"), std::string::npos);
  EXPECT_NE(text.find("\nTypes (2)\n  4, INTEGER, 10, \n"), std::string::npos);
  // Passwords of the server name and the completed connect string are masked.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find("  Server name        : DSN=VXFAKE;PWD=***\n"), std::string::npos);
  // The search for "secret" can't find the login password, which is spelled with a 3. This line
  // covers it: the mask must run to the end of the line, so the ";x" after the password's own
  // semicolon is hidden too.
  EXPECT_NE(text.find("  Actual serverstring: DSN=VXFAKE;PWD=***;UID=u;PWD=***\n"), std::string::npos);
}

// The same dump against a real server, where the DBMS name, cursor type and isolation level come
// from the live connection. The password again holds a semicolon.
TEST_F(SqlTest, DumpOfAPostgreSqlConnection) {
  ASSERT_NE(login(pgServer(), "", "pw;x"), nullptr) << pendingText();
  std::string file = path("pg.txt");
  drvDiagnosticDump(file.c_str());
  std::string text = whole(file);
  EXPECT_NE(text.find("  DBMSName           : PostgreSQL\n"), std::string::npos);
  EXPECT_NE(text.find("  Cursor type              : 1 (KEYSET DRIVEN)\n"), std::string::npos);
  EXPECT_NE(text.find("  Isolation level used     : 1\n"), std::string::npos);
  EXPECT_EQ(text.find("pw;x"), std::string::npos);
}

TEST_F(SqlTest, DumpToAnUnwritablePathIs32) {
  // No login is made here, so the driver is initialized directly before the dump.
  ASSERT_EQ(drvInitialize(), 0);
  std::string file = path("no/such/folder/dump.txt");
  drvDiagnosticDump(file.c_str());
  EXPECT_EQ(pending(), 32);
  EXPECT_EQ(pendingText(), file);
}
