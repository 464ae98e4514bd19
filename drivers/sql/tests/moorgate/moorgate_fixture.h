// Fixture of the Moorgate tests: a scripted SQL Server data source (DBMS
// name, version, database, capabilities, type list) and the catalog of one
// record-number table CUSTOMERS (RECNUM, NAME, CODE) in schema dbo, and
// the statements the driver sent since the last look.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "mssql.h"
#include "sqlfixture.h"

// The driver directory of a group of tests (the folder mssql-KIND that
// the SQL fixture's cluster script writes), chosen before the first login.
inline void mssqlDriversSelect(const char* kind) {
  const char* build = std::getenv("VX_BUILD_DIR");
  std::string dir = std::string(build ? build : ".") + "/odbc/mssql-" + kind;
  setenv("ODBCSYSINI", dir.c_str(), 1);
}

class MssqlFakeTest : public SqlTest {
 protected:
  void SetUp() override {
    mssqlDriversSelect("fake");
    SqlTest::SetUp();
  }
  static constexpr const char* SERVER = "VXFAKE";
  static constexpr const char* TABLE = "dbo#CUSTOMERS@VXFAKE";

  // Scripts the data source (not yet logged in).
  void script(const char* version = "08.00.2039") {
    fake->setInfoText(SQL_DBMS_NAME, "Microsoft SQL Server");
    fake->setInfoText(SQL_DBMS_VER, version);
    fake->setInfoText(SQL_DATABASE_NAME, "sales");
    fake->setInfoNumber(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NON_NULL, 2);
    fake->setInfoNumber(SQL_CREATE_TABLE, SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_DEFAULT, 4);
    fake->setInfoNumber(SQL_DDL_INDEX, SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX, 4);
    fake->setInfoNumber(SQL_INDEX_KEYWORDS, SQL_IK_ASC | SQL_IK_DESC, 4);
    fake->setInfoNumber(SQL_SCHEMA_USAGE, SQL_SU_DML_STATEMENTS | SQL_SU_TABLE_DEFINITION | SQL_SU_INDEX_DEFINITION, 4);
    fake->setInfoNumber(SQL_MAX_IDENTIFIER_LEN, 128, 2);
    fake->setInfoNumber(SQL_MAX_TABLE_NAME_LEN, 128, 2);
    fake->setInfoNumber(SQL_SQL92_STRING_FUNCTIONS, SQL_SSF_UPPER, 4);
    fake->clearTypes();
    fake->addType("int", SQL_INTEGER, 10, nullptr, 0, 0);
    fake->addType("int identity", SQL_INTEGER, 10, nullptr, 0, 1);
    fake->addType("char", SQL_CHAR, 8000, "length", 0, 0);
    fake->addType("varchar", SQL_VARCHAR, 8000, "max length", 0, 0);
    fake->addType("text", SQL_LONGVARCHAR, 2147483647, nullptr, 0, 0);
    fake->addType("datetime", SQL_TYPE_TIMESTAMP, 23, nullptr, 0, 0);
    // sp_helpindex answers nothing unless a test scripts it.
    fake->setPatternRows("{call sp_helpindex", "");
  }
  DRV_CONNECTION_T* scripted(const char* version = "08.00.2039") {
    script(version);
    return login(SERVER);
  }
  // The catalog of CUSTOMERS: RECNUM INTEGER NOT NULL, NAME CHAR(20),
  // CODE CHAR(8), with the statistics rows given (or a unique index on RECNUM).
  void catalog(const std::string& statistics = "") {
    fake->setCatalogRows("tables", "\x01|dbo|CUSTOMERS|TABLE|\x01\n");
    std::string columns = column("RECNUM", SQL_INTEGER, "int", 10, 0) + "\n" +
                          column("NAME", SQL_CHAR, "char", 20, 1) + "\n" + column("CODE", SQL_CHAR, "char", 8, 1) + "\n";
    fake->setCatalogRows("columns", columns.c_str());
    std::string rows = statistics.empty() ? statistic("CUSTOMERSX", 0, 1, "RECNUM", "A") : statistics;
    fake->setCatalogRows("statistics", rows.c_str());
  }
  static std::string statistic(const char* index, int nonUnique, int position, const char* column, const char* order) {
    return std::string("\x01|dbo|CUSTOMERS|") + std::to_string(nonUnique) + "|dbo|" + index + "|3|" +
           std::to_string(position) + "|" + column + "|" + order + "|\x01|\x01|\x01\n";
  }
  static std::string column(const char* name, int type, const char* typeName, int size, int nullable) {
    return std::string("\x01|dbo|CUSTOMERS|") + name + "|" + std::to_string(type) + "|" + typeName + "|" +
           std::to_string(size) + "|" + std::to_string(size) + "|0|10|" + std::to_string(nullable) + "|\x01|\x01|" +
           std::to_string(type) + "|\x01|\x01|1|" + (nullable ? "YES" : "NO");
  }
  // The statements prepared or run directly since the last call, with the
  // parameters of their executions and the driver's own connection options.
  std::vector<std::string> sent() {
    std::string log = fake->log();
    std::vector<std::string> entries;
    size_t at = seen_ < log.size() ? seen_ : log.size();
    seen_ = log.size();
    std::string rest = log.substr(at);
    for (size_t p = 0; p < rest.size();) {
      size_t end = rest.find('\n', p);
      if (end == std::string::npos) end = rest.size();
      std::string line = rest.substr(p, end - p);
      p = end + 1;
      if (line.compare(0, 8, "prepare ") == 0) entries.push_back(line.substr(8));
      else if (line.compare(0, 7, "direct ") == 0) entries.push_back(line.substr(7));
      else if (line.compare(0, 6, "param ") == 0 || line.compare(0, 9, "connattr ") == 0) entries.push_back(line);
    }
    return entries;
  }
  void forget() { sent(); }
  // The first statement sent since the last look that begins with the prefix.
  std::string sentBeginning(const std::string& prefix) {
    for (const std::string& s : sent())
      if (s.compare(0, prefix.size(), prefix) == 0) return s;
    return "";
  }
  void put(int32_t file, int32_t field, const std::string& value) {
    DRV_OP(FieldPutString)(file, field, value.c_str(), 0, 0, 0);
  }

 private:
  size_t seen_ = 0;
};
