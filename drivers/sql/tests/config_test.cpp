// The driver configuration file and the back-end file of a data source.
#include <functional>
#include <string>

#include "sqlfixture.h"

namespace {
// One row of the table below: the file text and either the error it must raise or the checks on
// the globals it leaves. The two exclude each other, because the loop calls check only when error
// is 0; refused rows therefore carry a null check.
struct CONFIG_CASE_T {
  const char* name;
  std::string text;      // RILLGATE.INT
  uint16_t error;        // expected error of the initialisation, 0 none
  std::function<void(const DRV_GLOBALS_T*)> check;
};

// Pads a keyword past the length limit: "USE_CACHE" plus 300 letters gives 309 characters, well
// over 259, so the whole word must be refused rather than cut back to something that matches.
std::string longName(size_t n) { return std::string(n, 'K'); }
}  // namespace

TEST_F(SqlTest, NoConfigurationFileKeepsTheInitialValues) {
  ASSERT_EQ(drvInitialize(), 0);
  const DRV_GLOBALS_T* g = drvGlobals();
  EXPECT_EQ(g->useCache, 1);
  EXPECT_EQ(g->useCacheExpiration, 1);
  EXPECT_EQ(g->reportCacheErrors, 0);
  EXPECT_EQ(g->configTime, 0);
  EXPECT_EQ(g->defaultRecordIdentityHiding, 2);
  EXPECT_EQ(g->defaultMapToRecnum, 1);
  EXPECT_EQ(g->defaultUseDummyZeroDate, 1);
  EXPECT_EQ(g->maxColumnBuffer, 16384);
  // The high character is tested as a one-character string against every other byte value. The
  // loop starts at 1 because a 0 byte would make an empty string. No character may collate above
  // it, whatever the collating order in force.
  const char high[2] = {static_cast<char>(g->highChar), 0};
  for (int32_t c = 1; c < 256; ++c) {
    const char one[2] = {static_cast<char>(c), 0};
    EXPECT_NE(apiCollateCompare(0, one, high, 1), COMPARE_GREATER) << c;
  }
  EXPECT_EQ(g->defaults.maxActiveStatements, -1);
  EXPECT_EQ(g->defaults.dateFormat, DRV_DATE_MILITARY);
  EXPECT_EQ(g->defaults.decimalSeparator, '.');
  EXPECT_EQ(g->defaults.thousandsSeparator, ',');
  EXPECT_EQ(g->defaults.dateSeparator, '-');
  // Indexed by field class. The cases of the next test show the order of the first four: 0 is set
  // by the ASCII keyword, 1 by NUMERIC, 2 by DATE and 3 by TEXT.
  const char* const literals[] = {"''", "0", "'0001-01-01'", "''", "0"};
  for (int32_t k = 0; k < DRV_CLASSES; ++k) EXPECT_STREQ(g->defaults.defaultValue[k], literals[k]);
  EXPECT_STREQ(g->defaults.dummyZeroDate, "0001-01-01");
  // Compares pointers: the driver table must hand out this very object, not a copy with equal
  // values.
  EXPECT_EQ(drvDriverTable()->driverData, g);
}

TEST_F(SqlTest, ConfigurationFileItems) {
  // Each row starts again from the initial values, since the loop deinitialises after every one.
  // That is why the "comment line" row can expect useCache to be 1 although the rows before it set
  // 0.
  const CONFIG_CASE_T cases[] = {
      {"keyword upper-cased", "use_cache 0\n", 0, [](auto g) { EXPECT_EQ(g->useCache, 0); }},
      {"comment after value", "ERROR_DEBUG_MODE 1 ; shows every error\n", 0,
       [](auto g) { EXPECT_EQ(g->errorDebugMode, 1); }},
      {"comment line", "; USE_CACHE 0\n\n  REPORT_CACHE_ERRORS 1\n", 0,
       [](auto g) { EXPECT_EQ(g->useCache, 1); EXPECT_EQ(g->reportCacheErrors, 1); }},
      {"caret separates items", "USE_CACHE 0^SILENT_LOGIN 1", 0,
       [](auto g) { EXPECT_EQ(g->useCache, 0); EXPECT_EQ(g->silentLogin, 1); }},
      {"item without value is empty", "USE_CACHE\nIGNORE_WARNINGS 1", 0,
       [](auto g) { EXPECT_EQ(g->useCache, 0); EXPECT_EQ(g->ignoreWarnings, 1); }},
      {"bracketed number", "DEFAULT_DEFAULT_NUMERIC [0]", 0,
       [](auto g) { EXPECT_STREQ(g->defaults.defaultValue[1], "0"); }},
      {"bare number quoted", "DEFAULT_DEFAULT_NUMERIC 0", 0,
       [](auto g) { EXPECT_STREQ(g->defaults.defaultValue[1], "'0'"); }},
      {"null in any case", "DEFAULT_DEFAULT_DATE null", 0,
       [](auto g) { EXPECT_STREQ(g->defaults.defaultValue[2], "NULL"); }},
      {"quoted and braced kept", "DEFAULT_DEFAULT_ASCII 'x'\nDEFAULT_DEFAULT_TEXT {fn CURDATE()}", 0,
       [](auto g) {
         // Text already in quotes or braces is taken as written, including the blank inside {fn
         // CURDATE()}. A bare value such as 0 would instead be put in quotes.
         EXPECT_STREQ(g->defaults.defaultValue[0], "'x'");
         EXPECT_STREQ(g->defaults.defaultValue[3], "{fn CURDATE()}");
       }},
      {"cache path gets backslash", "CACHE_PATH C:\\cache", 0,
       [](auto g) { EXPECT_STREQ(g->cachePath, "C:\\cache\\"); }},
      {"cache path with backslash kept", "CACHE_PATH D:\\x\\", 0,
       [](auto g) { EXPECT_STREQ(g->cachePath, "D:\\x\\"); }},
      {"unknown date format ignored", "DRIVER_DATE_FORMAT WEEKLY", 0,
       [](auto g) { EXPECT_EQ(g->defaults.dateFormat, DRV_DATE_MILITARY); }},
      {"date format word any case", "DRIVER_DATE_FORMAT european", 0,
       [](auto g) { EXPECT_EQ(g->defaults.dateFormat, DRV_DATE_EUROPEAN); }},
      {"identity hiding stored as flag", "DEFAULT_RECORD_IDENTITY_HIDING 5", 0,
       [](auto g) { EXPECT_EQ(g->defaultRecordIdentityHiding, 1); }},
      {"identity hiding cannot be set back to 2", "DEFAULT_RECORD_IDENTITY_HIDING 2", 0,
       [](auto g) { EXPECT_EQ(g->defaultRecordIdentityHiding, 1); }},
      {"negative statement limit", "MAX_ACTIVE_STATEMENTS -7", 0,
       [](auto g) { EXPECT_EQ(g->defaults.maxActiveStatements, -1); }},
      {"separators take the first character", "DRIVER_DECIMAL_SEPARATOR ,x\nDRIVER_DATE_SEPARATOR /", 0,
       [](auto g) { EXPECT_EQ(g->defaults.decimalSeparator, ','); EXPECT_EQ(g->defaults.dateSeparator, '/'); }},
      {"character formats", "APPLICATION_CHARACTER_FORMAT ansi\nDEFAULT_TABLE_CHARACTER_FORMAT ANSI", 0,
       [](auto g) { EXPECT_EQ(g->applicationCharFormat, 1); EXPECT_EQ(g->defaultTableCharFormat, 1); }},
      {"value cut at 255", "DUMMY_ZERO_DATE_VALUE " + std::string(300, '9'), 0,
       [](auto g) { EXPECT_EQ(std::string(g->defaults.dummyZeroDate), std::string(255, '9')); }},
      {"lock file text", "LOCKFILE C:\\locks\\mx.lck\r\n", 0,
       [](auto g) { EXPECT_STREQ(g->lockFile, "C:\\locks\\mx.lck"); }},
      {"table keyword refused", "FIELD_NAME x", 12312, nullptr},
      {"primary index refused", "PRIMARY_INDEX 1", 12312, nullptr},
      {"back-end keyword refused", "DUPREC_STATE 23000", 12312, nullptr},
      {"keyword of no file refused", "RECORD_IDENTITY 1", 12312, nullptr},
      {"keyword over 259 characters", "USE_CACHE" + longName(300) + " 0", 12312, nullptr},
  };
  for (const CONFIG_CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    // The file has to be in place before drvInitialize, which reads it. Each row overwrites the
    // file of the row before.
    writeFile("RILLGATE.INT", c.text);
    int16_t result = drvInitialize();
    if (c.error) {
      // A refused keyword fails the whole initialisation: the call returns -1, the error stays
      // pending and the driver does not count as initialised, so the globals are not looked at
      // here.
      EXPECT_EQ(result, -1);
      EXPECT_EQ(pending(), c.error);
      EXPECT_FALSE(drvIsInitialized());
    } else {
      ASSERT_EQ(result, 0) << pending() << " " << pendingText();
      c.check(drvGlobals());
      // configTime tells whether a file was read: it stays 0 when there is none, as the first test
      // shows, and is set once one has been read.
      EXPECT_NE(drvGlobals()->configTime, 0);
    }
    // Runs for refused rows too, so that neither a pending error nor a changed setting reaches the
    // next row.
    clearErrors();
    ODBCDeinitialize();
  }
}

TEST_F(SqlTest, RefusedKeywordIsTheDetailAndEarlierItemsKeepTheirEffect) {
  // Initialises without a file first and then reads the file straight into the live globals. A
  // failed drvInitialize would leave the driver uninitialised, and the partial effect could not be
  // seen.
  ASSERT_EQ(drvInitialize(), 0);
  DRV_GLOBALS_T* g = drvGlobals();
  writeFile("RILLGATE.INT", "USE_CACHE 0\nindex_name x\nERROR_DEBUG_MODE 1\n");
  EXPECT_EQ(drvConfigRead(g), -1);
  EXPECT_EQ(pending(), 12312);
  // The detail keeps the spelling of the file, in lower case here, although keywords are matched
  // in any case.
  EXPECT_EQ(pendingText(), "index_name");
  // Items take effect one by one as they are read. USE_CACHE stands before the refused keyword and
  // stays at 0, while ERROR_DEBUG_MODE stands after it and is never reached.
  EXPECT_EQ(g->useCache, 0);
  EXPECT_EQ(g->errorDebugMode, 0);
}

TEST_F(SqlTest, ConfigurationFileFoundAlongThePathInAnyCase) {
  writeFile("rillgate.int", "USE_CACHE 0\n");
  // The first folder of the path does not exist, so the search has to go on to the second. The
  // file name is in lower case there, unlike the RILLGATE.INT of the other tests.
  std::string openPath = path("missing") + ";" + path("");
  Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, openPath.c_str());
  ASSERT_EQ(drvInitialize(), 0);
  EXPECT_EQ(drvGlobals()->useCache, 0);
}

TEST_F(SqlTest, BackendFileOfTheDataSource) {
  struct CASE_T {
    const char* name;
    // Serves twice: the scripted driver reports it as its DBMS name, and the loop makes the name
    // of the back-end file from it.
    const char* dbms;
    std::string text;  // <DBMS>.INT
    uint16_t error;
    std::function<void(const DRV_CONNECTION_T*)> check;
  };
  const CASE_T cases[] = {
      {"MySQL default table type", "MySQL", "", 0,
       [](auto c) { EXPECT_STREQ(c->mysqlTableType, " TYPE = InnoDB"); }},
      {"MySQL table type any case", "MySQL", "MYSQLTABLETYPE heap", 0,
       [](auto c) { EXPECT_STREQ(c->mysqlTableType, " TYPE = HEAP"); }},
      {"unknown MySQL table type clears", "MySQL", "MYSQLTABLETYPE PAPER", 0,
       [](auto c) { EXPECT_EQ(c->mysqlTableType, nullptr); }},
      {"table type of another back end", "FakeBase", "MYSQLTABLETYPE HEAP", 0,
       [](auto c) { EXPECT_EQ(c->mysqlTableType, nullptr); }},
      {"duplicate-record state and number", "FakeBase", "DUPREC_STATE 23505XY\nDUPREC_ERRORNUMBER 2627", 0,
       [](auto c) { EXPECT_STREQ(c->duprecState, "23505"); EXPECT_EQ(c->duprecErrorNumber, 2627); }},
      {"create parameters by type name", "FakeBase", "TYPE_CREATEPARAMS_L integer\nTYPE_CREATEPARAMS_NONE VARCHAR",
       0,
       [](auto c) {
         // Asserted rather than expected, because the next lines index both entries. The suffix _L
         // yields the text "length" and _NONE removes the parameters; the type name "integer" is
         // found in any case.
         ASSERT_EQ(c->typeCount, 2);
         EXPECT_STREQ(c->types[0].createParams, "length");
         EXPECT_EQ(c->types[1].createParams, nullptr);
       }},
      {"index capabilities", "FakeBase", "INDEX_CREATE 0\nINDEX_DESC 0\nCOLUMN_CREATE_DEFAULTCLAUSE 1", 0,
       [](auto c) {
         // Each keyword sets or clears one bit of what the ODBC driver reported: 1 is
         // SQL_DI_CREATE_INDEX, 2 is SQL_IK_DESC and 0x400 is SQL_CT_COLUMN_DEFAULT.
         EXPECT_EQ(c->indexDdl & 1, 0u);
         EXPECT_EQ(c->indexKeywords & 2, 0u);
         EXPECT_EQ(c->createTable & 0x400, 0x400u);
       }},
      {"defaults of the connection only", "FakeBase", "DRIVER_DATE_FORMAT USA\nDEFAULT_MAX_ROWS 40", 0,
       [](auto c) {
         EXPECT_EQ(c->defaults.dateFormat, DRV_DATE_USA);
         // The connection holds its own defaults. A back-end file changes those and must leave the
         // driver-wide ones alone, or other data sources would take on the USA format.
         EXPECT_EQ(drvGlobals()->defaults.dateFormat, DRV_DATE_MILITARY);
         EXPECT_EQ(c->defaultMaxRows, 40);
       }},
      {"caret belongs to the value", "FakeBase", "DUMMY_ZERO_DATE_VALUE 1900^01 ; comment", 0,
       [](auto c) { EXPECT_STREQ(c->defaults.dummyZeroDate, "1900^01"); }},
      {"statement limit from the back end", "FakeBase", "MAX_ACTIVE_STATEMENTS 3", 0,
       [](auto c) { EXPECT_EQ(c->pool->limit, 3); }},
      {"driver keyword refused", "FakeBase", "ERROR_DEBUG_MODE 1", 12312, nullptr},
      {"DBMS name naming another folder reads nothing", "../RILLGATE", "", 0,
       [](auto c) { EXPECT_EQ(c->defaults.maxActiveStatements, -1); }},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset comes first, since it would otherwise undo the DBMS name. Both the name and the
    // file must be ready before the login, which uses the one to find the other.
    fake->reset();
    fake->setInfoText(SQL_DBMS_NAME, c.dbms);
    writeFile(std::string(c.dbms) + ".INT", c.text);
    DRV_CONNECTION_T* conn = login("DSN=VXFAKE");
    if (c.error) {
      // A refused keyword in the back-end file fails the login as a whole: no connection is
      // returned, no server is listed and no statement handle stays alive on the scripted driver.
      EXPECT_EQ(conn, nullptr);
      EXPECT_EQ(pending(), c.error);
      EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 0);
      EXPECT_EQ(fake->count("stmtLive"), 0);
    } else {
      ASSERT_NE(conn, nullptr) << pending() << " " << pendingText();
      c.check(conn);
    }
    clearErrors();
    // Every row logs in with the same connect text but another DBMS name, so the connection must
    // not outlive its row.
    ODBCDeinitialize();
  }
}
