// Definition files of native tables: the include file and the report as
// written, reports read back by Load_Def into new and existing files, and
// the reader's errors.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dbstruct.h"
#include "deffile.h"
#include "e2e_fixture.h"

namespace {
using Lines = std::vector<std::string>;

// Reads in binary so that line ends and header bytes arrive unchanged. A file that cannot be
// opened gives an empty string, just as an empty file does.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Lines linesOf(const std::string& path) {
  Lines lines;
  std::stringstream s(readAll(path));
  std::string line;
  while (std::getline(s, line)) {
    // The files end their lines in CR LF while getline splits at LF only, so the CR left over is
    // dropped. writeLines puts both back, which lets a report be read, edited and written again.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void writeLines(const std::string& path, const Lines& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& l : lines) out << l << "\r\n";
}

// Returns the pending error, 0 for none, and clears it so that the next case starts without one.
uint16_t take() {
  uint16_t n = errState.pending ? errState.number : 0;
  apiClearErrors();
  return n;
}

// A driver for the login text alone: a table without fields that answers
// the login and driver name as strings.
int32_t loginNumeric(int32_t, int32_t, int32_t, int32_t id, int32_t) { return id == MX_DRIVER_CONFORMANCE ? 1 : 0; }
// Any other id is answered with an empty string, so the caller's buffer is filled in each case.
// The text is cut to the size given.
void loginString(int32_t, int32_t, int32_t, int32_t id, char* buffer, int32_t size, int32_t) {
  const char* answer = id == MX_FILE_LOGIN ? "UID=a;PWD=secret" : id == MX_FILE_DRIVER ? "LOGINSQL" : "";
  std::snprintf(buffer, static_cast<size_t>(size), "%s", answer);
}
// Only the name and the two attribute operations are set; the other slots stay null, so a file on
// this table can be used for its attributes alone.
DRIVER_TABLE_T loginTable = [] {
  DRIVER_TABLE_T t{};
  std::strcpy(t.name, "LOGINSQL");
  t.AttributeGetNumeric = loginNumeric;
  t.AttributeGetString = loginString;
  return t;
}();

// The tests make a table, write its report or include file, and then compare the text or feed it,
// often edited, back through Load_Def or a structure.
class DefFiles : public E2eTest {
 protected:
  // Open takes the file number through a pointer, hence the copy.
  void openAs(int32_t file) {
    int32_t n = file;
    Open(nullptr, 0, &n);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  }
  // The report of an open file, written and read back as lines.
  Lines report(int32_t file, const std::string& name) {
    // A failure is only noted here, so the lines are still returned and the test can show what was
    // written.
    Output_Aux_File(file, 0, MX_AUX_FILE_DEF, root(name).c_str());
    EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    return linesOf(root(name));
  }
  static std::vector<uint8_t> header(const std::string& dat) {
    std::string bytes = readAll(dat);
    // Stops at the end of a file shorter than a header; a missing file gives an empty result.
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), NAT_HEADER_SIZE));
  }
  // Puts the attribute id first and gives the two qualifiers a default of 0. They carry, for
  // example, an index number and a segment number.
  static int32_t attr(int32_t h, int32_t id, int32_t a = 0, int32_t b = 0) { return Get_Attribute(h, a, b, id); }
};

TEST_F(DefFiles, IncludeFileOfANativeTableNamesRecnumAndEveryField) {
  DM_FILE_T* cf = dmNewFile();
  dmInitHeader(cf, 13, 2, 100);
  dmSetRootName(cf, "cust");
  cf->fieldNames = static_cast<char*>(std::calloc(2, NAT_FIELD_NAME_SIZE));
  addField(cf, 1, 1, 10, NAT_ASCII, 0, 0, "NAME");
  addField(cf, 2, 11, 3, NAT_NUMERIC, 0, 0, "BAL");
  create(cf, "cust");
  listEntry(5, "cust", "CUST");
  openAs(5);
  Output_Aux_File(5, 0, MX_AUX_FILE_FD, root("cust.fd").c_str());
  ASSERT_FALSE(errState.pending) << errState.number;
  // The letter after F follows the field type, N for numbers and S for text, and then come the
  // file number and the field number. NAME is text and field 1 of file 5, so FS5,1; the record
  // number counts as numeric field 0, so FN5,0.
  EXPECT_EQ(linesOf(root("cust.fd")), (Lines{"#REPLACE FILE5 CUST", "#REPLACE CUST.Recnum |FN5,0",
                                            "#REPLACE CUST.NAME |FS5,1", "#REPLACE CUST.BAL |FN5,2"}));
}

// Builds a table that fills most parts of the report: a relation, a batch index, an index of two
// segments, and flags that differ between them.
TEST_F(DefFiles, ReportOfATableWithFieldsIndexesAndARelation) {
  DM_FILE_T* cf = dmNewFile();
  // The record length is the sum of the fields below: 4 + 3 + 20 + 3 + 32 = 62.
  dmInitHeader(cf, 62, 5, 5000);
  dmSetRootName(cf, "invoice");
  cf->header[HDR_REUSE] = 1;
  cf->fieldNames = static_cast<char*>(std::calloc(5, NAT_FIELD_NAME_SIZE));
  addField(cf, 1, 1, 4, NAT_NUMERIC, 1, 1, "INVNO");
  addField(cf, 2, 5, 3, NAT_NUMERIC, 0, 0, "ORDNO");
  addField(cf, 3, 8, 20, NAT_ASCII, 0, 2, "NAME");
  addField(cf, 4, 28, 3, NAT_DATE, 0, 0, "ISSUED");
  addField(cf, 5, 31, 32, NAT_TEXT, 0, 0, "MEMO");
  // Sets field 2 again with the same offset and length, now related to the order number of ORDERS.
  NAT_FIELD_T related{5, 3, NAT_NUMERIC, 0, 0, ORDERS, F_ORDNO};
  dmSetField(cf, 2, &related);
  NAT_INDEX_T byNumber{}, byName{};
  byNumber.segments = 1;
  byNumber.field[0] = 1;
  byName.segments = 2;
  byName.batch = true;
  byName.field[0] = 3;
  // Flags belong to a segment, not to the index: in the report NAME has YES under U/C only, and
  // ISSUED under DES only.
  byName.flags[0] = NAT_SEGMENT_IGNORE_CASE;
  byName.field[1] = 4;
  byName.flags[1] = NAT_SEGMENT_DESCENDING;
  dmSetIndex(cf, 1, &byNumber);
  dmSetIndex(cf, 2, &byName);
  create(cf, "invoice");
  listEntry(7, "invoice", "INVOICE");
  openAs(7);
  // Opened before the report is written, whose line for ORDNO names the related file and field as
  // orders.ORDNO.
  openOrders();
  Lines lines = report(7, "invoice.def");
  ASSERT_GE(lines.size(), 3u);
  // The date and time change with each run, so this line is matched by pattern and taken out
  // before the comparison below.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(  DATE: +\d\d?/\d\d?/\d{4}      TIME: \d\d:\d\d {34}PAGE:  1)"))) << lines[1];
  const std::string rule(77, '-');
  // Numeric fields hold two digits a byte and are shown as digits before and after the point: the
  // 4 bytes of INVNO are 8 digits, thus 6.2, and the 3 bytes of ORDNO are 6.0. The length of index
  // 2 is the sum of its segments, 20 + 3 = 23.
  Lines golden = {
      rule,
      "  FILE DEFINITION FOR FILE: INVOICE (# 7)",
      rule,
      "  DRIVER NAME               : MORVEX",
      "  FILE ROOT NAME            : invoice",
      "  USER DISPLAY NAME         : ",
      "  MORVEX FILE NAME          : INVOICE",
      rule,
      "  RECORD LENGTH             : 62        ( USED: 62 )",
      "  MAX NUMBER OF RECORDS     : 5000      ( USED: 0 )",
      "  FILE COMPRESSION          : NONE",
      "  RE-USE DELETED SPACE      : YES",
      "  LOCKING TYPE              : NONE",
      "  HEADER INTEGRITY CHECKING : NO ",
      "  TRANSACTION TYPE          : CLIENT ATOMIC",
      "  RECORD IDENTITY INDEX     : 0 ( 0 , 0 )",
      "  FILE LOGIN PARAMETER      : ",
      "  SYSTEM FILE               : NO ",
      rule,
      "",
      "NUM  FIELD NAME       TYPE SIZE  OFFST IX   RELATES TO FILE.FIELD",
      "---  ---------------  ---- ----- ----- --   ---------------------------------",
      "  1  INVNO            NUM    6.2     1  1   ",
      "  2  ORDNO            NUM    6.0     5      orders.ORDNO (5,1)",
      "  3  NAME             ASC     20     8  2   ",
      "  4  ISSUED           DAT      6    28  2   ",
      "  5  MEMO             TEX     32    31      ",
      "",
      "",
      "INDEX# FIELDS          DES U/C    LENGTH LEVELS SEGMENTS MODE",
      "------ --------------- --- ---    ------ ------ -------- -------",
      "  1    INVNO           NO  NO       4      2       1     ON-LINE",
      "",
      "  2    NAME            NO  YES      23     3       2     BATCH ",
      "       ISSUED          YES NO ",
      "",
  };
  Lines got(lines.begin(), lines.end());
  got.erase(got.begin() + 1);
  EXPECT_EQ(got, golden);
}

// Writes the report of orders, loads it as file 9 into another directory, and compares the two
// tables.
TEST_F(DefFiles, ReportLoadedUnderAnotherNumberGivesTheSameStructure) {
  openOrders();
  // Set so that the test can see the display name travel through the report into the new file list
  // entry.
  Set_Attribute_String(ORDERS, 0, 0, MX_FILE_DISPLAY_NAME, "Orders of the year");
  report(ORDERS, "orders.def");
  Close(ORDERS);
  std::string copies = root("copies");
  ASSERT_EQ(mkdir(copies.c_str(), 0700), 0);
  // The report is named without its extension; the directory given is where the new table goes.
  Load_Def(9, root("orders").c_str(), copies.c_str(), "");
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;

  std::vector<uint8_t> a = header(root("orders.dat")), b = header(copies + "/orders.dat");
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // The 16 bytes of the root name may differ between the two places, and the checksum covers the
    // header and so differs with them. The other bytes have to agree.
    bool name = i >= HDR_ROOT_NAME && i < HDR_ROOT_NAME + 16;
    bool checksum = i == HDR_CRC || i == HDR_CRC + 1;
    if (!name && !checksum) {
      EXPECT_EQ(a[i], b[i]) << "header byte " << i;
    }
  }
  EXPECT_EQ(readAll(root("orders.tag")), readAll(copies + "/orders.tag"));
  FILELIST_ENTRY_T e{};
  ASSERT_EQ(flReadEntry(9, &e, false), 0);
  EXPECT_STREQ(e.logicalName, "orders");
  EXPECT_STREQ(e.displayName, "Orders of the year");
  // The include file carries the new number 9, not the 5 that stands in the report.
  EXPECT_EQ(linesOf(copies + "/orders.fd").at(0), "#REPLACE FILE9 orders");
}

TEST_F(DefFiles, ReportIntoTheExistingFileKeepsItsRecords) {
  openOrders();
  // One record with data, to be found again after the restructure.
  addOrder(17, "SMITH");
  Lines lines = report(ORDERS, "orders.def");
  Close(ORDERS);
  // A field dropped from the report: the others keep their data.
  lines.erase(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("  4  NOTE") == 0; }));
  for (std::string& l : lines)
    if (l.find("  5  SHIPPED") == 0) l.replace(0, 3, "  5");
  writeLines(root("orders.def"), lines);
  // With number 0 the report is applied to the table that already exists, while the calls that
  // make a new one pass 9.
  Load_Def(0, root("orders").c_str(), "", "");
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  openOrders();
  EXPECT_EQ(attr(ORDERS, MX_FILE_NUMBER_FIELDS), 4);
  Find(ORDERS, 1, FIND_GE);
  ASSERT_FALSE(errState.pending) << errState.number;
  // Order number and customer come before the dropped note, and their data must survive the
  // rewrite of the records.
  EXPECT_EQ(number(ORDERS, F_ORDNO), 17);
  EXPECT_EQ(text(ORDERS, F_CUSTOMER), "SMITH");
}

// Feeds variants of one good report to the reader through a structure that is aborted each time,
// so the table on disk is not touched.
TEST_F(DefFiles, ReaderCasesThroughAStructure) {
  openOrders();
  Lines base = report(ORDERS, "orders.def");
  Close(ORDERS);
  // Gives the position of the first line that begins with the text, or the number of lines if
  // there is none.
  auto at = [&](const char* start) {
    return std::find_if(base.begin(), base.end(), [&](const std::string& l) { return l.find(start) == 0; }) - base.begin();
  };
  // Both positions are taken from the unedited report and hold for the copies too, as long as a
  // copy is changed in place before lines are erased from it.
  size_t index1 = at("  1    ORDNO"), index2 = at("  2    CUSTOMER");

  Lines filler = base;  // index 3 alone: indexes 1 and 2 are made as fillers and dropped
  filler[index1] = "  3    ORDNO           NO  NO       3      3       1     ON-LINE";
  // Index 2 takes up two lines, one for each segment, so both have to go.
  filler.erase(filler.begin() + index2, filler.begin() + index2 + 2);
  Lines noDriver = base;
  noDriver.erase(noDriver.begin() + at("  DRIVER NAME"));
  Lines fourWords = base;
  // The offset is missing: number, name, type and size are four words, one too few for a field
  // line.
  fourWords[at("  3  AMOUNT")] = "  3  AMOUNT  NUM  4.2";
  Lines sixTwo = base;
  // Two more digits before the point than the 4.2 of the table; the length check further down
  // expects them.
  sixTwo[at("  3  AMOUNT")] = "  3  AMOUNT           NUM    6.2    14";
  Lines badSegment = base;
  // A segment line needs both flags after the field name, and this one has only the first.
  badSegment[index2 + 1] = "       Recnum          NO";
  // The older layout has no driver line and refers to fields by number, F0 being the record
  // number. Numeric rows carry one number more than the others, the decimals after the type:
  // AMOUNT has 2 there, which the precision check confirms. The record length is again the sum of
  // the fields: 3 + 10 + 3 + 32 + 3 = 51.
  Lines older = {
      "FILE DEFINITION FOR FILE # 5", "DATE 01/02/95", "ROOT NAME = orders", "DISPLAY NAME =", "FILE NAME = orders",
      "=====", "RECORD LENGTH = 51", "MAXIMUM RECORDS = 10000", "DELETED SPACE RE-USED", "MULTI-USER ACTIVE",
      "-", "-", "-", "-",
      "  1  F  3  NUM  0  1  0  0  ORDNO", "  2  F  10  ASC  2  0  0  CUSTOMER", "  3  F  3  NUM  2  0  0  0  AMOUNT",
      "  4  F  32  TEX  0  0  0  NOTE", "  5  F  3  DAT  0  0  0  SHIPPED",
      "INDEX 1 FIELDS = F1", "INDEX 2 FIELDS = F2 F0",
  };
  struct Case {
    const char* name;
    Lines lines;
    uint16_t error;
    // The highest index expected and the field of its first segment; both stay 0 where the read
    // fails and nothing further is compared.
    int32_t lastIndex, lastIndexField;
  } cases[] = {
      {"as written", base, 0, 2, F_CUSTOMER},      {"filler", filler, 0, 3, F_ORDNO},
      {"no driver", noDriver, 0, 2, F_CUSTOMER},   {"four words", fourWords, DEF_ERR_BAD_LINE, 0, 0},
      {"six point two", sixTwo, 0, 2, F_CUSTOMER}, {"bad segment line", badSegment, DEF_ERR_BAD_LINE, 0, 0},
      {"older layout", older, 0, 2, F_CUSTOMER},
  };
  for (const Case& c : cases) {
    writeLines(root("case.def"), c.lines);
    int32_t h = 0;
    Structure_Start(&h, "MORVEX");
    ASSERT_FALSE(errState.pending) << c.name;
    apiLoadDefIntoStructure(h, root("case.def").c_str());
    uint16_t error = take();
    EXPECT_EQ(error, c.error) << c.name;
    // The structure is looked into only after a successful read.
    if (!error) {
      EXPECT_EQ(attr(h, MX_FILE_NUMBER_FIELDS), 5) << c.name;
      EXPECT_EQ(attr(h, MX_FILE_LAST_INDEX_NUMBER), c.lastIndex) << c.name;
      EXPECT_EQ(attr(h, MX_INDEX_SEGMENT_FIELD, c.lastIndex, 1), c.lastIndexField) << c.name;
      // In the filler case the last index is 3, and indexes 1 and 2 must have no segments. In the
      // other cases only index 1 is looked at, with its single segment.
      for (int32_t x = 1; x < c.lastIndex; ++x)
        EXPECT_EQ(attr(h, MX_INDEX_NUMBER_SEGMENTS, x), c.lastIndex == 3 ? 0 : 1) << c.name << " index " << x;
      char physical[API_NAME_SIZE] = "";
      Get_Attribute_String(h, 0, 0, MX_FILE_PHYSICAL_NAME, physical, sizeof physical);
      EXPECT_STREQ(physical, "orders") << c.name;
      // The length is the number of digits on both sides of the point: 6 + 2 = 8 for the changed
      // line, 4 + 2 = 6 for the others.
      int32_t amountLength = std::string(c.name) == "six point two" ? 8 : 6;
      EXPECT_EQ(attr(h, MX_FIELD_LENGTH, F_AMOUNT), amountLength) << c.name;
      EXPECT_EQ(attr(h, MX_FIELD_PRECISION, F_AMOUNT), 2) << c.name;
    }
    // Done after failed reads too, so that no case leaves a structure open for the next.
    Structure_Abort(h);
    apiClearErrors();
  }
}

// Loads a report with a broken field line, first as a new table and then over the existing one,
// and goes on to reports that do not exist and a number that is not a structure.
TEST_F(DefFiles, LoadDefErrorsLeaveNoFileBehind) {
  openOrders();
  Lines lines = report(ORDERS, "orders.def");
  Close(ORDERS);
  for (std::string& l : lines)
    if (l.find("  3  AMOUNT") == 0) l = "  3  AMOUNT  NUM  4.2";
  std::string copies = root("copies");
  ASSERT_EQ(mkdir(copies.c_str(), 0700), 0);
  writeLines(root("bad.def"), lines);
  Load_Def(9, root("bad").c_str(), copies.c_str(), "");
  EXPECT_EQ(take(), DEF_ERR_BAD_LINE);
  // The bad line must be noticed before a data file is left in the new directory.
  EXPECT_FALSE(std::ifstream(copies + "/orders.dat").good());
  // Taken before the second attempt, so that the files can be compared byte for byte with their
  // state ahead of it.
  std::string dat = readAll(root("orders.dat")), tag = readAll(root("orders.tag"));
  Load_Def(0, root("bad").c_str(), "", "");  // the restructure of the existing file is abandoned
  EXPECT_EQ(take(), DEF_ERR_BAD_LINE);
  EXPECT_EQ(readAll(root("orders.dat")), dat);
  EXPECT_EQ(readAll(root("orders.tag")), tag);
  // The failed load must not leave the table open either.
  EXPECT_FALSE(apiGetFileRecord(ORDERS));
  Load_Def(9, root("missing").c_str(), "", "");
  EXPECT_EQ(take(), DEF_ERR_UNREADABLE);
  // The report itself is good; the call fails because ORDERS is a file number and not the handle
  // of a structure.
  apiLoadDefIntoStructure(ORDERS, root("orders.def").c_str());
  EXPECT_EQ(take(), STRUCT_ERR_NOT_STRUCTURE);
  int32_t h = 0;
  Structure_Start(&h, "MORVEX");
  apiLoadDefIntoStructure(h, root("missing.def").c_str());
  EXPECT_EQ(take(), DEF_ERR_UNREADABLE);
  Structure_Abort(h);
}

// A table whose header fails its check must be refused with the header error. Taking it for a
// missing table and making a new one would destroy its records.
TEST_F(DefFiles, DamagedHeaderIsNeverDefinedAnew) {
  DM_FILE_T* cf = dmNewFile();
  dmInitHeader(cf, 8, 1, 100);
  dmSetRootName(cf, "ledger");
  // Switched on before the file is made; the checksum error that both cases expect depends on it.
  cf->header[HDR_INTEGRITY] = NAT_INTEGRITY_ON;
  cf->fieldNames = static_cast<char*>(std::calloc(1, NAT_FIELD_NAME_SIZE));
  addField(cf, 1, 1, 8, NAT_ASCII, 0, 0, "CODE");
  create(cf, "ledger");
  listEntry(8, "ledger", "ledger");
  openAs(8);
  // Written while the header is still sound, so the loads below fail on the table and not on the
  // report.
  report(8, "ledger.def");
  Close(8);
  struct Case {
    uint32_t at;
    uint16_t error;
  } cases[] = {
      {HDR_PRESERVED_30, NATERR_HEADER_CRC},  // the checksum no longer fits the header
      {HDR_FIELD_COUNT, NATERR_HEADER_CRC},
  };
  std::string dat = root("ledger.dat");
  const std::string sound = readAll(dat);
  for (const Case& c : cases) {
    // Each case starts from the sound bytes, so only one byte is damaged at a time.
    std::string bytes = sound;
    // The exclusive or changes the byte whatever its value was, which writing a fixed value would
    // not ensure.
    bytes[c.at] = static_cast<char>(bytes[c.at] ^ 0x55);
    // The temporary stream is closed at the end of the statement, so the damage is on disk before
    // Load_Def opens the file.
    std::ofstream(dat, std::ios::binary) << bytes;
    std::string tag = readAll(root("ledger.tag"));
    Load_Def(0, root("ledger").c_str(), "", "");
    EXPECT_EQ(take(), c.error) << c.at;
    // The damaged file must stay exactly as it was, not even partly repaired, and the same goes
    // for its .tag file.
    EXPECT_EQ(readAll(dat), bytes) << c.at;
    EXPECT_EQ(readAll(root("ledger.tag")), tag) << c.at;
  }
}

// Goes through the file, name file and kind arguments. A structure has no file number or name of
// its own to write, so it borrows both from the name file.
TEST_F(DefFiles, OutputAuxFileChecksItsArguments) {
  openOrders();
  int32_t h = 0;
  Structure_Start(&h, "MORVEX");
  std::string out = root("out.txt");
  struct Case {
    const char* name;
    int32_t file, nameFile, kind;
    uint16_t error;
  } cases[] = {
      {"another kind", ORDERS, 0, 2, DBERR_BAD_ARGUMENT},
      {"closed file", 30, 0, 0, DBERR_BAD_ARGUMENT},
      {"structure without a name file", h, 0, 0, DBERR_BAD_ARGUMENT},
      {"name file without a logical name", h, 30, 0, DEF_ERR_NO_LOGICAL_NAME},
      {"structure under the name of orders", h, ORDERS, 0, 0},
  };
  for (const Case& c : cases) {
    Output_Aux_File(c.file, c.nameFile, c.kind, out.c_str());
    EXPECT_EQ(take(), c.error) << c.name;
  }
  // Written by the last case: the structure appears under number 5 and the name orders, both taken
  // from ORDERS.
  EXPECT_EQ(linesOf(out).at(0), "#REPLACE FILE5 orders");
  Structure_Abort(h);
  // The directory does not exist, so the file cannot be made. Only the fact of an error is
  // checked, not its number.
  Output_Aux_File(ORDERS, 0, MX_AUX_FILE_DEF, root("nodir/x.def").c_str());
  EXPECT_NE(take(), 0);
  EXPECT_EQ(attr(0, MX_REPORT_UNSUPPORTED_ATTRIBUTES), 0);
}

TEST_F(DefFiles, LoginPasswordIsWrittenMasked) {
  drvAppend(&loginTable, nullptr);
  // Registered by hand, since there is no real file to open: the attribute calls for file 8 then
  // reach loginNumeric and loginString.
  FILE_RECORD_T record{};
  record.table = &loginTable;
  apiRegisterFile(8, &record);
  listEntry(8, "remote", "REMOTE");
  Lines lines = report(8, "remote.def");
  apiUnregisterFile(8);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  FILE LOGIN PARAMETER      : UID=a;PWD=***"), lines.end());
  // Searches the whole file, so the password must not show up in another line either.
  EXPECT_EQ(readAll(root("remote.def")).find("secret"), std::string::npos);

  // The value of a password key is replaced up to the next semicolon by three stars whatever its
  // length, and the key is recognised in either case. In "UID=PWD=x" the PWD is part of the value
  // of UID and not a key, so the text stays as it is.
  struct Case {
    const char* login;
    const char* masked;
  } cases[] = {
      {"UID=a;PWD=secret", "UID=a;PWD=***"},
      {"DSN=x;pwd=s;UID=b", "DSN=x;pwd=***;UID=b"},
      {"PASSWORD=s", "PASSWORD=***"},
      {"UID=PWD=x", "UID=PWD=x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    defMaskLogin(c.login, out, sizeof out);
    EXPECT_STREQ(out, c.masked) << c.login;
  }
}
}  // namespace
