// A program run by vexrun calls driver function 10021 of libmoorgate.so on
// the scripted SQL Server data source: the records of one open table are
// copied into another through the copy connection's prepared insert, and
// the program writes the function's result.
#include <cstdlib>

#include "moorgate_fixture.h"
#include "tests/support/progasm.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
// Scripts a CUSTOMERS table with the rows 7|ann|A1 and 8|bob|B2, assembles a program that opens it
// as files 5 and 6, and runs the program in the test directory. Both opens name the same table, so
// the fake's log, not the table contents, shows what was copied. The script, the program file and
// the environment variables must all be in place before sqlRunProgram.
TEST_F(MssqlFakeTest, ProgramCopiesAnOpenFileIntoATable) {
  std::string dir = path("");
  std::string columns = column("RECNUM", SQL_INTEGER, "int", 10, 0) + "\n" + column("NAME", SQL_CHAR, "char", 20, 1) +
                        "\n" + column("CODE", SQL_CHAR, "char", 8, 1) + "\n";
  std::string script = "text\t17\tMicrosoft SQL Server\ntext\t18\t08.00.2039\ntext\t16\tsales\nnumber\t91\t13\t4\n"
                       "catalog\ttables\t\x01|dbo|CUSTOMERS|TABLE|\x01\n"
                       "catalog\tstatistics\t\x01|dbo|CUSTOMERS|0|dbo|CX|3|1|RECNUM|A|\x01|\x01|\x01\n"
                       "pattern\t{call sp_helpindex\n"
                       "pattern\tSELECT \"RECNUM\"\t7|ann|A1\n"
                       "pattern\tSELECT \"RECNUM\"\t8|bob|B2\n";
  // Each line of columns becomes one catalog line, without its newline. The last column needs its
  // closing "\n" too, or the loop ends before adding it.
  for (size_t p = 0, e; (e = columns.find('\n', p)) != std::string::npos; p = e + 1)
    script += "catalog\tcolumns\t" + columns.substr(p, e - p) + "\n";
  writeFile("fake.script", script);
  ProgBuilder b;
  PASM_OUTPUT_T out;
  ASSERT_TRUE(pasmAssemble(R"(
.string srv 200 "VXFAKE"
.string drv 20 "MOORGATE"
.string name 250 "MOORGATE:dbo#CUSTOMERS@VXFAKE"
.string index 20 "1"
.string errors 200 ")" + dir + R"(bcp.err"
.string out 200 ")" + dir + R"(out.txt"
        1220 data:srv data:drv
        386 const:5 data:name
        386 const:6 data:name
        1321 const:5 data:drv
        1322 const:6 none
        1328 const:10021 none
        1323 data:index data:errors
        257 data:out none
        261 sysint:12 none
        259 none none
        385 const:6 none
        385 const:5 none
        1222 data:drv data:srv
        END
)", b, &out)) << out.error;
  setenv("VXFAKE_SCRIPT", path("fake.script").c_str(), 1);
  setenv("VXFAKE_LOG", path("fake.log").c_str(), 1);
  int rc = sqlRunProgram(dir, b.peFile());
  // Unset before the assertion on rc: a failing ASSERT leaves the test at once and would pass the
  // variables on to later tests.
  unsetenv("VXFAKE_SCRIPT");
  unsetenv("VXFAKE_LOG");
  ASSERT_EQ(rc, 0) << tsReadFile(dir + "stderr");
  std::string log = tsReadFile(path("fake.log"));
  size_t insert = log.find("prepare INSERT INTO \"dbo\".\"CUSTOMERS\" (\"RECNUM\", \"NAME\", \"CODE\") VALUES (?, ?, ?)");
  ASSERT_NE(insert, std::string::npos) << log;
  // Searching from insert accepts only values bound after the prepare. Looking for bob as well as
  // ann catches a copy that stops after one row.
  EXPECT_NE(log.find("param 2 12 22 ann", insert), std::string::npos) << log;
  EXPECT_NE(log.find("param 2 12 22 bob", insert), std::string::npos) << log;
  // Every row committed: nothing left over.
  EXPECT_EQ(sqlOutputLines(dir + "out.txt").substr(0, 2), "0|") << tsReadFile(dir + "out.txt");
}
}  // namespace
