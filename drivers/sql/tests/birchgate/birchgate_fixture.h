// Fixture of the Birchgate tests: a scripted DB2 data source (DBMS name,
// version, capabilities, type list) and the catalog of one record-number
// table CUSTOMERS (RECNUM with a unique index, NAME) in schema DB2INST1,
// and the statements the driver sent since the last look.
#pragma once
#include <string>
#include <vector>

#include "db2.h"
#include "sqlfixture.h"

class Db2Test : public SqlTest {
 protected:
  // A database of the back end as a data-source name: Birchgate puts
  // "DSN=" in front of a text without one.
  std::string db2Server(bool pg) {
    if (pg) return pgServer();
    static int n = 0;
    return "DSN=VXSQLITE;Database=" + path("db2_" + std::to_string(++n) + ".db");
  }
  // Scripts the data source (not yet logged in).
  void script(const char* dbms = "DB2/LINUX", const char* version = "08.01.0000") {
    fake->setInfoText(SQL_DBMS_NAME, dbms);
    fake->setInfoText(SQL_DBMS_VER, version);
    fake->setInfoNumber(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NON_NULL, 2);
    fake->setInfoNumber(SQL_CREATE_TABLE, SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_DEFAULT, 4);
    fake->setInfoNumber(SQL_DDL_INDEX, SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX, 4);
    fake->setInfoNumber(SQL_INDEX_KEYWORDS, SQL_IK_ASC | SQL_IK_DESC, 4);
    fake->setInfoNumber(SQL_SCHEMA_USAGE, SQL_SU_DML_STATEMENTS | SQL_SU_TABLE_DEFINITION | SQL_SU_INDEX_DEFINITION, 4);
    fake->setInfoNumber(SQL_MAX_IDENTIFIER_LEN, 128, 2);
    fake->setInfoNumber(SQL_MAX_TABLE_NAME_LEN, 128, 2);
    fake->clearTypes();
    fake->addType("SMALLINT", SQL_SMALLINT, 5, nullptr, 0, 0);
    fake->addType("INTEGER", SQL_INTEGER, 10, nullptr, 0, 0);
    fake->addType("DECIMAL", SQL_DECIMAL, 31, "precision,scale", 0, 0);
    fake->addType("CHAR", SQL_CHAR, 254, "length", 0, 0);
    fake->addType("VARCHAR", SQL_VARCHAR, 32672, "max length", 0, 0);
    fake->addType("LONG VARCHAR", SQL_LONGVARCHAR, 32700, nullptr, 0, 0);
    fake->addType("DATE", SQL_TYPE_DATE, 10, nullptr, 0, 0);
  }
  DRV_CONNECTION_T* scripted(const char* dbms = "DB2/LINUX", const char* version = "08.01.0000") {
    script(dbms, version);
    return login("DSN=VXFAKE");
  }
  // The catalog of a table RECNUM INTEGER NOT NULL, NAME CHAR(20) with a
  // unique index on RECNUM.
  void catalog(const std::string& table = "CUSTOMERS") {
    tables_ += "\x01|DB2INST1|" + table + "|TABLE|\x01\n";
    fake->setCatalogRows("tables", tables_.c_str());
    columns_ += column(table, "RECNUM", SQL_INTEGER, "INTEGER", 10, 0) + "\n" +
                column(table, "NAME", SQL_CHAR, "CHAR", 20, 1) + "\n";
    fake->setCatalogRows("columns", columns_.c_str());
    statistics_ += "\x01|DB2INST1|" + table + "|0|DB2INST1|" + table + "X|3|1|RECNUM|A|\x01|\x01|\x01\n";
    fake->setCatalogRows("statistics", statistics_.c_str());
  }
  // The dispenser table and its index as the catalog lists them.
  void dispenserListed() {
    tables_ += "\x01|DB2INST1|MXRECORDID|TABLE|\x01\n";
    fake->setCatalogRows("tables", tables_.c_str());
    statistics_ += "\x01|DB2INST1|MXRECORDID|0|DB2INST1|MXRECORDIDIDX|3|1|SCHEMA_NAME|A|\x01|\x01|\x01\n"
                   "\x01|DB2INST1|MXRECORDID|0|DB2INST1|MXRECORDIDIDX|3|2|TABLE_NAME|A|\x01|\x01|\x01\n";
    fake->setCatalogRows("statistics", statistics_.c_str());
  }
  static std::string column(const std::string& table, const char* name, int type, const char* typeName, int size,
                            int nullable) {
    return "\x01|DB2INST1|" + table + "|" + name + "|" + std::to_string(type) + "|" + typeName + "|" +
           std::to_string(size) + "|" + std::to_string(size) + "|0|10|" + std::to_string(nullable) +
           "|\x01|\x01|" + std::to_string(type) + "|\x01|\x01|1|" + (nullable ? "YES" : "NO");
  }
  // The statements prepared or run directly since the last call, with the
  // parameters of their executions: one entry each.
  std::vector<std::string> sent() {
    std::string log = fake->log();
    std::vector<std::string> entries;
    size_t at = seen_ < log.size() ? seen_ : log.size();
    seen_ = log.size();
    std::string rest = log.substr(at);
    bool inText = false;
    for (size_t p = 0; p < rest.size();) {
      size_t end = rest.find('\n', p);
      if (end == std::string::npos) end = rest.size();
      std::string line = rest.substr(p, end - p);
      p = end + 1;
      bool text = line.compare(0, 8, "prepare ") == 0 || line.compare(0, 7, "direct ") == 0;
      bool other = line == "execute" || line.compare(0, 6, "fetch ") == 0 || line.compare(0, 7, "setpos ") == 0;
      if (text) {
        entries.push_back(line.substr(line[0] == 'p' ? 8 : 7));
        inText = true;
      } else if (line.compare(0, 6, "param ") == 0) {
        entries.push_back(line);
        inText = false;
      } else if (other) {
        inText = false;
      } else if (inText && !entries.empty()) {
        entries.back() += "\n" + line;  // a statement text with line feeds
      }
    }
    return entries;
  }
  void forget() { sent(); }
  void put(int32_t file, int32_t field, const std::string& value) {
    DRV_OP(FieldPutString)(file, field, value.c_str(), 0, 0, 0);
  }

 private:
  std::string tables_, columns_, statistics_;
  size_t seen_ = 0;
};
