// A program run by vexrun through libmoorgate.so on the scripted SQL
// Server data source: it logs in, opens an identity table, saves a new
// record and writes the record number the server gave.
#include <cstdlib>

#include "moorgate_fixture.h"
#include "tests/support/progasm.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
// Runs an assembled program that opens CUSTOMERS as file 5, moves "ann" into field 5.1, saves and
// writes field 5.0 to out.txt. The program never fills field 5.0 itself, so the 58 in the output
// can only be the scripted answer to SELECT IDENT_CURRENT. The fake's log then shows which
// statements were sent and in what order.
TEST_F(MssqlFakeTest, ProgramSavesARecordNumberedByTheServer) {
  std::string dir = path("");
  std::string columns = column("RECNUM", SQL_INTEGER, "int", 10, 0) + "\n" + column("NAME", SQL_CHAR, "char", 20, 1) +
                        "\n" + column("CODE", SQL_CHAR, "char", 8, 1) + "\n";
  // The "|" after each \x01 also ends the hex escape; a hex digit in that place would be read as
  // part of it.
  std::string script = "text\t17\tMicrosoft SQL Server\ntext\t18\t08.00.2039\ntext\t16\tsales\nnumber\t91\t13\t4\n"
                       "catalog\ttables\t\x01|dbo|CUSTOMERS|TABLE|\x01\n"
                       "catalog\tstatistics\t\x01|dbo|CUSTOMERS|0|dbo|CX|3|1|RECNUM|A|\x01|\x01|\x01\n"
                       "catalog\tstatistics\t\x01|dbo|CUSTOMERS|1|dbo|BYNAME|3|1|NAME|A|\x01|\x01|\x01\n"
                       "pattern\t{call sp_helpindex\tBYNAME|nonclustered|NAME(-)\n"
                       "pattern\tSELECT IDENT_CURRENT\t58\n";
  for (size_t p = 0, e; (e = columns.find('\n', p)) != std::string::npos; p = e + 1)
    script += "catalog\tcolumns\t" + columns.substr(p, e - p) + "\n";
  writeFile("fake.script", script);
  ProgBuilder b;
  PASM_OUTPUT_T out;
  ASSERT_TRUE(pasmAssemble(R"(
.string srv 200 "VXFAKE"
.string drv 20 "MOORGATE"
.string empty 2 ""
.string name 250 "MOORGATE:dbo#CUSTOMERS@VXFAKE"
.string ann 20 "ann"
.string out 200 ")" + dir + R"(out.txt"
        1220 data:srv data:drv
        1221 data:empty data:empty
        386 const:5 data:name
        193 field:5.0 none
        MOVESTR data:ann field:5.1
        194 field:5.0 none
        257 data:out none
        261 field:5.0 none
        259 none none
        385 const:5 none
        1222 data:drv data:srv
        END
)", b, &out)) << out.error;
  setenv("VXFAKE_SCRIPT", path("fake.script").c_str(), 1);
  setenv("VXFAKE_LOG", path("fake.log").c_str(), 1);
  int rc = sqlRunProgram(dir, b.peFile());
  unsetenv("VXFAKE_SCRIPT");
  unsetenv("VXFAKE_LOG");
  ASSERT_EQ(rc, 0) << tsReadFile(dir + "stderr");
  std::string log = tsReadFile(path("fake.log"));
  // The cursor option went before the connect; the catalog read asked sp_helpindex.
  EXPECT_NE(log.find("connattr 1204 1 before"), std::string::npos) << log;
  // The search text spans two log lines, so the parameter must be logged directly after its call.
  EXPECT_NE(log.find("direct {call sp_helpindex (?)}\nparam 1 -9 776 dbo.CUSTOMERS"), std::string::npos) << log;
  size_t insert = log.find("INSERT INTO \"dbo\".\"CUSTOMERS\"");
  size_t ident = log.find("SELECT IDENT_CURRENT ('\"dbo\".\"CUSTOMERS\"')");
  // Both positions must be real before they are compared: npos is the largest size_t, so a missing
  // IDENT_CURRENT would pass the EXPECT_LT below.
  ASSERT_NE(insert, std::string::npos) << log;
  ASSERT_NE(ident, std::string::npos) << log;
  // find returns the first match, so a number asked for before the insert fails here.
  EXPECT_LT(insert, ident);
  EXPECT_EQ(sqlOutputLines(dir + "out.txt").substr(0, 2), "58") << tsReadFile(dir + "out.txt");
}
}  // namespace
