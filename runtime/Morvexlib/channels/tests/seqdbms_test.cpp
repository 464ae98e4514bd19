// The "DBMS" device over a small scripted driver: file 5 with four fields
// whose type, length and value the test sets.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dbops.h"
#include "mxerror.h"
#include "seqdev.h"

namespace {
const int32_t FILE_NO = 5;

struct FIELD_T {
  int32_t type = 0, length = 10;
  std::string value;
};
// Looking up a number that is not there creates a field with the default length 10, so SetUp fills
// in 1 to 4 explicitly.
std::map<int32_t, FIELD_T> fields;
std::vector<std::string> stores;  // "field=value" of every store

int32_t getNumeric(int32_t, int32_t field, int32_t, int32_t id, int32_t) {
  if (id == MX_FIELD_TYPE) return fields[field].type;
  if (id == MX_FIELD_LENGTH) return fields[field].length;
  return 0;
}

// Copies from the offset on and cuts only when length is above zero. The NUL goes behind the
// copied text, so the buffer needs one byte more than the returned length.
int32_t getString(int32_t, int32_t field, char* buffer, int32_t offset, int32_t length) {
  std::string v = fields[field].value.substr(static_cast<size_t>(offset));
  if (length > 0 && v.size() > static_cast<size_t>(length)) v.resize(static_cast<size_t>(length));
  std::memcpy(buffer, v.data(), v.size());
  buffer[v.size()] = 0;
  return static_cast<int32_t>(v.size());
}

// The length alone decides how much is taken, so the text needs no NUL. Clearing a field comes
// through here as well and is recorded as an empty store such as "4=".
void putString(int32_t, int32_t field, const char* text, int32_t, int32_t length, int32_t) {
  fields[field].value.assign(text, static_cast<size_t>(length));
  stores.push_back(std::to_string(field) + "=" + fields[field].value);
}

// The table starts zeroed and only the slots for this small driver are filled, so a call through
// another slot would have no function behind it.
DRIVER_TABLE_T table = [] {
  DRIVER_TABLE_T t{};
  std::strcpy(t.name, "SEQFAKE");
  t.AttributeGetNumeric = getNumeric;
  t.FieldGetString = getString;
  t.FieldPutString = drvSlot<DRV_FIELD_PUT_STRING_T>(putString);
  return t;
}();

class SeqDbmsTest : public ::testing::Test {
 protected:
  FILE_RECORD_T record{};
  sfcbtype b{}, other{};
  static char line[SEQ_LINE_MAX + 1];

  void SetUp() override {
    apiResetFiles();
    apiClearErrors();
    errClear();
    fields.clear();
    stores.clear();
    for (int32_t f = 1; f <= 4; ++f) fields[f] = FIELD_T{};
    // The driver table is set before the record is registered by address; the record lives in the
    // fixture, and TearDown resets the files before it goes.
    record.table = &table;
    apiRegisterFile(FILE_NO, &record);
    apiSetFieldCount(FILE_NO, 4);
    seqRegisterStartupDevices();
  }
  void TearDown() override {
    // Closing can still store a field through the driver, so the channels are closed before the
    // files are reset.
    seqClose(&b);
    seqClose(&other);
    apiResetFiles();
    apiClearErrors();
    errClear();
  }
  // Gives 0 when no error is pending, so that one comparison covers both good and bad cases.
  int pending() const { return errState.pending ? errState.number : 0; }
};
char SeqDbmsTest::line[SEQ_LINE_MAX + 1];
}  // namespace

TEST_F(SeqDbmsTest, ArgumentNamesFileAndField) {
  fields[2].value = "two";
  // The file number may carry "FS" in front and blanks around it. A missing field number is the
  // device's own error, while file 7, which is not registered, and field 9 of 4 report the
  // database errors. After each of them the channel stands on "NUL".
  struct CASE_T { const char* name; int error; } cases[] = {
      {"DBMS:5,2", 0},          {"DBMS:FS5,2", 0}, {"DBMS: 5 , 2", 0},
      {"DBMS:5", ERR_SEQ_DBMS_FIELD}, {"DBMS:FS", ERR_SEQ_DBMS_FIELD}, {"DBMS:5,", ERR_SEQ_DBMS_FIELD},
      {"DBMS:7,2", DBERR_FILE_NOT_OPEN}, {"DBMS:5,9", DBERR_BAD_FIELD},
  };
  for (const CASE_T& c : cases) {
    apiClearErrors();
    seqOpen(&b, c.name, SEQ_INPUT);
    EXPECT_EQ(pending(), c.error) << c.name;
    EXPECT_EQ(seqState.eof, c.error ? 1 : 0) << c.name;
    EXPECT_STREQ(b.device->name, c.error ? "NUL" : "DBMS") << c.name;
    if (!c.error) {
      seqReadLine(&b, line);
      EXPECT_STREQ(line, "two") << c.name;
    }
    seqClose(&b);
  }
}

TEST_F(SeqDbmsTest, BufferAndTextModeFollowTheFieldType) {
  // Type 1 adds two bytes to the field's length (6 gives 8), while types 5 and 6 take it as it is.
  // Both of these use binary text mode, but only type 6 also replaces the end-of-file and
  // carriage-return characters.
  struct CASE_T { int32_t type, length, size; int textMode; int32_t endOfFile, carriageReturn; } cases[] = {
      {0, 10, 10, SEQ_TEXT, 26, 13},
      {1, 6, 8, SEQ_TEXT, 26, 13},     // numeric: sign and decimal point
      {2, 4, 14, SEQ_TEXT, 26, 13},    // date
      {5, 20, 20, SEQ_TEXT_BINARY, 26, 13},
      {6, 30, 30, SEQ_TEXT_BINARY, SEQ_CHAR_BINARY, SEQ_CHAR_BINARY},
      {0, 0, 1, SEQ_TEXT, 26, 13},     // an empty field still has room
  };
  for (const CASE_T& c : cases) {
    fields[1].type = c.type;
    fields[1].length = c.length;
    seqOpen(&b, "DBMS:5,1", SEQ_INPUT);
    ASSERT_EQ(seqState.eof, 0) << c.type;
    EXPECT_EQ(b.seqbufsize, c.size) << c.type;
    EXPECT_EQ(b.textMode, c.textMode) << c.type;
    EXPECT_EQ(b.endOfFile, c.endOfFile) << c.type;
    EXPECT_EQ(b.carriageReturn, c.carriageReturn) << c.type;
    seqClose(&b);
  }
}

TEST_F(SeqDbmsTest, InputReadsTheValueAndSeeksInsideIt) {
  fields[3].value = "hello";
  seqOpen(&b, "DBMS:5,3", SEQ_INPUT);
  EXPECT_EQ(seqReadLine(&b, line), 5);
  EXPECT_STREQ(line, "hello");
  EXPECT_EQ(seqState.eof, 0);  // a last line without line end
  seqReadLine(&b, line);
  EXPECT_EQ(seqState.eof, 1);
  // The seek clears the end of file and counts from the start of the value, so offset 2 leaves
  // "llo".
  seqSeek(&b, 2);
  EXPECT_EQ(seqState.eof, 0);
  EXPECT_EQ(seqTell(&b), 2);
  seqReadLine(&b, line);
  EXPECT_STREQ(line, "llo");
  // The value has five characters, so position 6 lies outside it.
  seqSeek(&b, 6);
  EXPECT_EQ(pending(), ERR_SEQ_SEEK_OUTSIDE);
  errClear();
  seqClose(&b);
  EXPECT_TRUE(stores.empty());  // nothing written, nothing stored
  EXPECT_EQ(fields[3].value, "hello");
}

TEST_F(SeqDbmsTest, OutputClearsTheFieldAndCloseStoresWhatWasWritten) {
  fields[4].value = "old value";
  fields[4].length = 6;
  // The field is emptied by the open itself, so its old value is gone even if nothing is written
  // afterwards.
  seqOpen(&b, "DBMS:5,4", SEQ_OUTPUT);
  EXPECT_EQ(fields[4].value, "");
  seqWriteString(&b, "new");
  EXPECT_EQ(fields[4].value, "");  // kept in the buffer until close
  seqClose(&b);
  // The first store is the clearing at the open, the second the buffer at the close.
  EXPECT_EQ(stores, (std::vector<std::string>{"4=", "4=new"}));
  // Writing past the field's room records 29 and keeps what fitted.
  seqOpen(&b, "DBMS:5,4", SEQ_OUTPUT);
  // The room is 6, so "gh" is dropped. The error comes with the write, and the close still stores
  // "abcdef".
  seqWriteString(&b, "abcdefgh");
  EXPECT_EQ(pending(), ERR_SEQ_READ_ONLY);
  errClear();
  seqClose(&b);
  EXPECT_EQ(fields[4].value, "abcdef");
}

TEST_F(SeqDbmsTest, AppendWritesBehindTheValue) {
  fields[1].value = "ab";
  fields[1].type = 5;  // text field: binary, so the line end has no carriage return
  fields[1].length = 8;
  seqOpen(&b, "DBMS:5,1", SEQ_APPEND);
  EXPECT_TRUE(b.flags & SEQ_F_APPEND_AT_END);
  // The position starts behind the two characters already there.
  EXPECT_EQ(seqTell(&b), 2);
  seqWriteLine(&b, "cd");
  seqClose(&b);
  EXPECT_EQ(fields[1].value, "abcd\n");
  // Overwriting the start keeps the rest of the value.
  seqOpen(&b, "DBMS:5,1", SEQ_APPEND);
  // Append sets only the starting position: after this seek the write replaces the first character
  // and the other four stay.
  seqSeek(&b, 0);
  seqWriteString(&b, "X");
  seqClose(&b);
  EXPECT_EQ(fields[1].value, "Xbcd\n");
}

TEST_F(SeqDbmsTest, OneChannelAtATime) {
  fields[1].value = "first";
  fields[2].value = "second";
  seqOpen(&b, "DBMS:5,1", SEQ_OUTPUT);
  ASSERT_EQ(seqState.eof, 0);
  // The device is still held by the first channel, so this open fails although it names another
  // field.
  seqOpen(&other, "DBMS:5,2", SEQ_INPUT);
  EXPECT_EQ(seqState.eof, 1);
  EXPECT_STREQ(other.device->name, "NUL");
  seqWriteString(&b, "one");
  seqClose(&b);
  EXPECT_EQ(fields[1].value, "one");  // the refused open did not take over the field
  EXPECT_EQ(fields[2].value, "second");
  // Closing the first channel released the device, so the same open now works.
  seqOpen(&other, "DBMS:5,2", SEQ_INPUT);
  EXPECT_EQ(seqState.eof, 0);
  seqReadLine(&other, line);
  EXPECT_STREQ(line, "second");
}
