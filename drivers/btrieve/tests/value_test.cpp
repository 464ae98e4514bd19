// Field values and attributes of an open table: offsets and lengths, the
// keep-rest flag, the character set, TIME text, fills, null flags, field
// names, damaged field offsets, and the table, field and index attributes.
#include <cstring>
#include <string>

#include "btrddfdb.h"

namespace {
// Exercises the driver's field and attribute calls on one open CUSTOMER table, comparing what a
// caller reads back with the bytes held in the record. The fixture opens and clears the table, so
// a test starts from an empty, unchanged record and then writes, reads and looks at the pending
// error. Several tests edit the open table's definition in memory to reach types, null flags or
// offsets that the table as opened does not have. A test that provokes an error and goes on clears
// it first, because the next check would otherwise see the old one.
enum { FILE_NO = 5, F_ID = 1, F_DATE = 2, F_NAME = 3 };

// The two readers differ on purpose: get goes through the driver and its conversions, while bytes
// looks straight at the record. Comparing both tells a wrong stored value from a wrong conversion.
class ValueTest : public DdfTest {
 protected:
  // A fatal assertion in the base SetUp only returns from that function, so the result has to be
  // asked for here; otherwise the open would run on a fixture that was not set up.
  void SetUp() override {
    DdfTest::SetUp();
    if (HasFatalFailure()) return;
    t_ = open("CUSTOMER", FILE_NO);
    // Stops the test before t_ is used; googletest skips the body after a fatal failure in SetUp.
    ASSERT_NE(t_, nullptr) << pendingText();
    // Gives the tests their starting point: status 0, nothing changed and no values from an
    // earlier record.
    btrFileClear(FILE_NO);
  }
  // Length 0 asks for the default, which for NAME is all 30 characters including trailing blanks.
  // The buffer starts zeroed and is far longer than that field.
  std::string get(int32_t field, int32_t offset = 0, int32_t length = 0) {
    char text[128] = {};
    int32_t n = btrFieldGetString(FILE_NO, field, text, offset, length);
    // The driver's count must agree with the terminated text, so a missing terminator or a zero
    // byte inside the value shows up here.
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(text)));
    return text;
  }
  // Takes the stored length, so blanks, zeros and 0xFF bytes all stay visible. The field number is
  // used as an index without a check and must belong to a field whose data pointer is bound.
  std::string bytes(int32_t field) {
    const BTR_FIELD_T& f = t_->def.fields[field];
    return std::string(reinterpret_cast<const char*>(f.data), static_cast<size_t>(f.length));
  }
  // With keep 0 a short text blanks the rest of the field; with keep 1 the bytes after the text
  // stay as they were.
  void put(int32_t field, const char* text, int32_t offset = 0, int32_t length = 0, int32_t keep = 0) {
    btrFieldPutString(FILE_NO, field, text, offset, length, keep);
  }
  // The meaning of a and b depends on the attribute: a is a field or an index, b a segment or a
  // second field, and 0 stands for unused. The closing 0 asks about the open table; 1 there would
  // ask about a restructure.
  int32_t attr(int32_t a, int32_t b, int32_t id) { return btrAttributeGetNumeric(FILE_NO, a, b, id, 0); }
  // This is the driver's own table structure, not a copy, so a change made through it is seen by
  // the next driver call on the file.
  BTR_TABLE_T* t_ = nullptr;
};
}  // namespace

TEST_F(ValueTest, TextOffsetsLengthsAndTheKeepRestFlag) {
  put(F_NAME, "ABCDEFGHIJ");
  // Offsets count from 0: offset 3 skips ABC and 5 characters follow.
  EXPECT_EQ(get(F_NAME, 3, 5), "DEFGH");
  EXPECT_EQ(get(F_NAME, 27, 5), "   ");  // 3 of 5 at the field's end
  EXPECT_EQ(get(F_NAME, 30, 5), "");      // beyond the field: nothing
  EXPECT_EQ(get(F_NAME, 5000, 5), "");
  // Keep-rest is on, so only A and B are replaced and CDEFGHIJ survives.
  put(F_NAME, "XY", 0, 0, 1);
  EXPECT_EQ(bytes(F_NAME).substr(0, 10), "XYCDEFGHIJ");
  put(F_NAME, "XY");
  EXPECT_EQ(bytes(F_NAME), "XY" + std::string(28, ' '));
  // The offset write lands on bytes 5 and 6; the three blanks before it come from the previous
  // put.
  put(F_NAME, "QQ", 5, 0, 1);
  EXPECT_EQ(bytes(F_NAME).substr(0, 8), "XY   QQ ");
  // Offset 26 leaves 30 - 26 = 4 bytes, enough for LONG only, and the cut posts no error.
  put(F_NAME, "LONG TEXT", 26);  // cut at the field's end
  EXPECT_EQ(bytes(F_NAME).substr(26), "LONG");
  put(F_NAME, "X", 31);  // beyond it: nothing written
  EXPECT_EQ(bytes(F_NAME).substr(26), "LONG");
  EXPECT_EQ(pending(), 0) << pendingText();
}

// Status 1 is a found record and 2 a found record with changes. A put compares the new bytes with
// the stored ones, and only a difference moves the status on.
TEST_F(ValueTest, TheSameTextTwiceLeavesAFoundRecordUnchanged) {
  put(F_NAME, "ANN");
  NUMBER_T n{};
  ldrLongToNumber(7, &n);
  btrFieldPutBCD(FILE_NO, F_ID, &n);
  // The save turns the new record into a found one, which the comparison below needs as its base.
  btrRecordSave(FILE_NO);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(attr(0, 0, MX_FILE_STATUS), 1);
  put(F_NAME, "ANN");
  btrFieldPutBCD(FILE_NO, F_ID, &n);
  EXPECT_EQ(attr(0, 0, MX_FILE_STATUS), 1);
  EXPECT_EQ(attr(0, 0, MX_FILE_CHANGED), 0);
  // BOB differs from the stored ANN, so this put does count as a change.
  put(F_NAME, "BOB");
  EXPECT_EQ(attr(0, 0, MX_FILE_STATUS), 2);
}

TEST_F(ValueTest, WindowsCharacterSetRoundTrip) {
  // Set on the open table directly, so the following puts and gets convert between the caller's
  // OEM text and Windows bytes in the record.
  t_->characterSet = BTR_CHARSET_CHAR;
  put(F_NAME, "\x84\x94\x81");  // OEM a, o, u umlauts
  EXPECT_EQ(bytes(F_NAME).substr(0, 3), "\xE4\xF6\xFC");
  // Reading converts back, so the caller gets the OEM bytes it wrote; length 3 leaves out the
  // blank padding.
  EXPECT_EQ(get(F_NAME, 0, 3), "\x84\x94\x81");
}

TEST_F(ValueTest, NumbersDatesAndTimes) {
  NUMBER_T n{};
  ldrLongToNumber(-42, &n);
  btrFieldPutBCD(FILE_NO, F_ID, &n);
  // The number comes back as plain text with its sign and without padding.
  EXPECT_EQ(get(F_ID), "-42");
  // A date travels as a day number; the field must return the same number and, read as text, the
  // runtime's own date format.
  int32_t day = ldrTextToDate("03/15/2024");
  ldrLongToNumber(day, &n);
  btrFieldPutBCD(FILE_NO, F_DATE, &n);
  NUMBER_T back{};
  btrFieldGetBCD(FILE_NO, F_DATE, &back);
  EXPECT_EQ(ldrNumberToLong(&back), day);
  char shown[32] = {};
  ldrDateToText(day, shown);
  EXPECT_EQ(get(F_DATE), shown);
  // A TIME field as text: 9 characters, and 4101 for fewer.
  BTR_FIELD_T& f = t_->def.fields[F_DATE];
  // Turns the date field into a TIME field in place; its four data bytes are reused for the time
  // below.
  f.mxType = MXT_ASCII;
  f.btrType = BT_TIME;
  f.size = 11;
  // The smallest unit is stored first and the text runs the other way: bytes 13, 45, 30 from the
  // end give 134530.
  const uint8_t time[4] = {12, 30, 45, 13};  // hundredths, seconds, minutes, hours
  std::memcpy(f.data, time, 4);
  char text[16] = {};
  EXPECT_EQ(btrFieldGetString(FILE_NO, F_DATE, text, 0, 9), 9);
  EXPECT_EQ(std::string(text).substr(0, 6), "134530");
  // One character less than the nine needed is refused as a whole: the count is 0 and the error is
  // posted, with no shortened time.
  EXPECT_EQ(btrFieldGetString(FILE_NO, F_DATE, text, 0, 8), 0);
  EXPECT_EQ(pending(), BTRERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(pendingText(), "Time needs len of 8!");
}

TEST_F(ValueTest, FillsNullsAndNames) {
  // The last argument picks the end of the range: 1 fills with the lowest bytes, 0 with the
  // highest.
  btrFieldFill(FILE_NO, F_NAME, 1);
  EXPECT_EQ(bytes(F_NAME), std::string(30, '\0'));
  btrFieldFill(FILE_NO, F_NAME, 0);
  EXPECT_EQ(bytes(F_NAME), std::string(30, '\xFF'));
  // Field 0 is the record number, so the fill goes to the record position and not to the record;
  // its highest value is the largest signed 32-bit number.
  btrFieldFill(FILE_NO, 0, 0);
  EXPECT_EQ(t_->recordPosition, 2147483647u);
  // A true-null table: 0 into a nullable date is null, into a nullable
  // number 0 and not null.
  t_->def.trueNull = 1;
  t_->def.fields[F_DATE].nullable = 1;
  t_->def.fields[F_ID].nullable = 1;
  // Starts as null, so that the 0 put below has to clear the flag itself.
  t_->def.fields[F_ID].isNull = 1;
  NUMBER_T zero{};
  btrFieldPutBCD(FILE_NO, F_DATE, &zero);
  EXPECT_EQ(t_->def.fields[F_DATE].isNull, 1);
  // Attribute 704 reports the same null flag through the public call.
  EXPECT_EQ(attr(F_DATE, 0, 704), 1);
  btrFieldPutBCD(FILE_NO, F_ID, &zero);
  EXPECT_EQ(t_->def.fields[F_ID].isNull, 0);
  EXPECT_EQ(get(F_ID), "0");
  // Text into a null number writes no digits but makes it not null.
  t_->def.fields[F_ID].isNull = 1;
  // The flag is set again just before, so a cleared flag and assigned 1 can only come from this
  // text put, although the value still reads as 0.
  put(F_ID, "12");
  EXPECT_EQ(t_->def.fields[F_ID].isNull, 0);
  EXPECT_EQ(t_->def.fields[F_ID].assigned, 1);
  EXPECT_EQ(get(F_ID), "0");
  // Names: the field's number, 0 without error for an unknown one.
  EXPECT_EQ(btrFieldMap(FILE_NO, "NAME", 0), F_NAME);
  EXPECT_EQ(btrFieldMap(FILE_NO, "NOSUCH", 0), 0);
  EXPECT_EQ(pending(), 0);
  // The last argument 1 asks for the field in a restructure. None is running, so even a name that
  // exists answers 0 and posts an error.
  EXPECT_EQ(btrFieldMap(FILE_NO, "NAME", 1), 0);
  EXPECT_EQ(pending(), BTRERR_NO_RESTRUCTURE);
}

TEST_F(ValueTest, BadFieldNumbersAndDamagedOffsets) {
  char text[64] = "unchanged";
  // The table has fields 1 to 3, so 4 is the first number past the end; the error text names the
  // table and the number asked for.
  EXPECT_EQ(btrFieldGetString(FILE_NO, 4, text, 0, 0), 0);
  EXPECT_EQ(pending(), BTRERR_FIELD_NUMBER);
  EXPECT_EQ(pendingText(), "[CUSTOMER,4]");
  clearErrors();
  EXPECT_EQ(btrFieldGetString(FILE_NO, -1, text, 0, 0), 0);
  EXPECT_EQ(pending(), BTRERR_FIELD_NUMBER);
  clearErrors();
  // File 9 is not open, and that is reported before the field number matters.
  EXPECT_EQ(btrFieldGetString(9, 1, text, 0, 0), 0);
  EXPECT_EQ(pending(), BTRERR_FILE_NOT_OPEN);
  clearErrors();
  // A field whose offset lies outside the record buffer is never touched.
  std::string before(reinterpret_cast<const char*>(t_->def.recordBuffer), static_cast<size_t>(t_->def.bufferLength));
  // Only 4 bytes of the buffer remain from here, so the 30-byte field would end 26 bytes past it.
  t_->def.fields[F_NAME].offset = t_->def.bufferLength - 4;
  // The data pointers have to be bound again after an offset is edited; without this the calls
  // below would still use the old position and the test would prove nothing.
  mxbtrFieldDataBind(t_);
  put(F_NAME, "OUTSIDE");
  btrFieldFill(FILE_NO, F_NAME, 0);
  EXPECT_EQ(get(F_NAME), "");
  // The other side of the range: a field that would begin 2 bytes before the buffer.
  t_->def.fields[F_ID].offset = -2;
  mxbtrFieldDataBind(t_);
  NUMBER_T n{};
  ldrLongToNumber(5, &n);
  btrFieldPutBCD(FILE_NO, F_ID, &n);
  // A number without usable data reads as 0, where the text field above read as empty.
  EXPECT_EQ(get(F_ID), "0");
  // Compares the whole buffer, so a stray write into a neighbouring field is caught too.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t_->def.recordBuffer), static_cast<size_t>(t_->def.bufferLength)),
            before);
}

TEST_F(ValueTest, Attributes) {
  EXPECT_EQ(attr(0, 0, MX_FILE_NUMBER_FIELDS), 3);
  EXPECT_EQ(attr(0, 0, MX_FILE_LAST_INDEX_NUMBER), 2);
  // The method decides the answer: REAL gives the highest index that exists, here 2, while MAXIMUM
  // gives a fixed limit that drops from 119 to 118 with record number support.
  config()->lastIndexMethod = BTR_LAST_INDEX_MAXIMUM;
  EXPECT_EQ(attr(0, 0, MX_FILE_LAST_INDEX_NUMBER), 119);
  t_->recnumSupport = 1;
  EXPECT_EQ(attr(0, 0, MX_FILE_LAST_INDEX_NUMBER), 118);
  // Both settings go back to what they were, since the checks that follow expect the real index
  // number.
  t_->recnumSupport = 0;
  config()->lastIndexMethod = BTR_LAST_INDEX_REAL;
  struct CASE_T {
    int32_t a, b, id, answer;
  };
  // The lengths add up: ID takes 4 bytes, the date 4 and NAME 30, which makes 38. NAME therefore
  // begins after 8 bytes and its offset reads 9, counted from 1. Field 0 answers as a number of
  // length 10 held in 4 bytes. Index 50 has no segments and posts no error, and an overlap
  // question without a second field answers 0.
  const CASE_T cases[] = {
      {0, 0, MX_FIELD_TYPE, MXT_BCD},       {0, 0, MX_FIELD_LENGTH, 10},      {0, 0, MX_FIELD_NATIVE_LENGTH, 4},
      {0, 0, MX_FIELD_OFFSET, 0},           {F_NAME, 0, MX_FIELD_LENGTH, 30}, {F_NAME, 0, MX_FIELD_OFFSET, 9},
      {F_NAME, 0, MX_FIELD_INDEX, 2},       {F_ID, 0, MX_FIELD_INDEX, 1},     {F_DATE, 0, MX_FIELD_INDEX, 0},
      {F_ID, F_NAME, MX_FIELD_OVERLAP, 0},  {F_ID, F_ID, MX_FIELD_OVERLAP, 1}, {F_ID, 0, MX_FIELD_OVERLAP, 0},
      {1, 0, MX_INDEX_NUMBER_SEGMENTS, 1},  {0, 0, MX_INDEX_NUMBER_SEGMENTS, 1}, {1, 0, MX_INDEX_KEY_LENGTH, 4},
      {50, 0, MX_INDEX_NUMBER_SEGMENTS, 0}, {1, 1, MX_INDEX_SEGMENT_FIELD, F_ID},
      {0, 0, MX_FILE_TYPE, 9},              {0, 0, MX_FILE_MAX_RECORDS, 2147483647},
      {0, 0, MX_FILE_RECORD_LENGTH, 38},    {0, 0, MX_FILE_RECORDS_USED, 0},
  };
  for (const CASE_T& c : cases) {
    // Names the attribute and its first argument in a failure, as all rows share the same two
    // checks.
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.a));
    EXPECT_EQ(attr(c.a, c.b, c.id), c.answer);
    EXPECT_EQ(pending(), 0) << pendingText();
  }
  EXPECT_EQ(attr(4, 0, MX_FIELD_TYPE), 0);
  EXPECT_EQ(pending(), BTRERR_FIELD_NUMBER);
  clearErrors();
  // Unlike the segment count, the key length of an index that does not exist is an error.
  EXPECT_EQ(attr(3, 0, MX_INDEX_KEY_LENGTH), 0);
  EXPECT_EQ(pending(), BTRERR_BAD_ARGUMENT);
  clearErrors();
  // The same attribute is valid for the open table; the closing 1 alone causes the refusal.
  EXPECT_EQ(btrAttributeGetNumeric(FILE_NO, 0, 0, MX_FILE_STATUS, 1), 0);
  EXPECT_EQ(pending(), BTRERR_NO_RESTRUCTURE);
  clearErrors();
  // Texts: copied with their zero, or 4101 naming the attribute.
  char text[16] = {};
  // TARNGATE has 8 letters and needs 9 bytes with its terminator, so size 8 is refused and size 9
  // below succeeds.
  btrAttributeGetString(FILE_NO, 0, 0, MX_FILE_DRIVER, text, 8, 0);
  EXPECT_EQ(pending(), BTRERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(pendingText(), "MX_FILE_DRIVER");
  clearErrors();
  btrAttributeGetString(FILE_NO, 0, 0, MX_FILE_DRIVER, text, 9, 0);
  EXPECT_STREQ(text, "TARNGATE");
  // Field 0 has a name of its own although it is not one of the three stored fields.
  btrAttributeGetString(FILE_NO, 0, 0, MX_FIELD_NAME, text, sizeof text, 0);
  EXPECT_STREQ(text, "RECNUM");
  btrAttributeGetString(FILE_NO, F_DATE, 0, MX_FIELD_NAME, text, sizeof text, 0);
  EXPECT_STREQ(text, "ORDER_DATE");
  EXPECT_EQ(pending(), 0) << pendingText();
  // The runtime's question at load, with file 0.
  EXPECT_EQ(btrAttributeGetNumeric(0, 0, 0, MX_DRIVER_CONFORMANCE, 0), 0);
  EXPECT_EQ(pending(), BTRERR_FILE_NOT_OPEN);
  clearErrors();
  // Unknown attributes: 0, and 4285 only when the database asks for it.
  EXPECT_EQ(attr(0, 0, 199), 0);
  EXPECT_EQ(pending(), 0);
  // Goes through the runtime and not through the table, so it has to be switched off again below
  // or later unknown attributes would post errors.
  ldrSetAttribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 1);
  EXPECT_EQ(attr(0, 0, 199), 0);
  EXPECT_EQ(pending(), BTRERR_UNSUPPORTED_ATTRIBUTE);
  clearErrors();
  ldrSetAttribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 0);
  // Sets.
  struct SET_T {
    int32_t a, id, value;
    uint16_t error;
  };
  // The rows run in order on one table, and accepted ones keep their effect: alias 2 and a maximum
  // of 1 record are read back after the loop.
  const SET_T sets[] = {
      {0, MX_FILE_STATUS, 1, BTRERR_VALUE_NOT_ALLOWED}, {0, MX_FILE_MULTIUSER, 2, BTRERR_VALUE_NOT_ALLOWED},
      {0, MX_FILE_MULTIUSER, 1, 0},                     {0, MX_FILE_TRANSACTION, 4, BTRERR_VALUE_NOT_ALLOWED},
      {0, MX_FILE_ALIAS, 2, 0},                         {0, MX_FILE_RECORD_IDENTITY, 9, BTRERR_RECORD_IDENTITY},
      {F_NAME, MX_FIELD_PRECISION, 31, BTRERR_VALUE_NOT_ALLOWED}, {F_NAME, MX_FIELD_OFFSET, 3, BTRERR_OFFSET_NOT_OVERLAP},
      {F_NAME, MX_FIELD_INDEX, 3, BTRERR_VALUE_NOT_ALLOWED},      {F_NAME, 704, 1, BTRERR_VALUE_NOT_ALLOWED},
      {F_NAME, 706, 1, BTRERR_VALUE_NOT_ALLOWED},       {0, MX_FILE_MAX_RECORDS, 1, 0},
  };
  for (const SET_T& s : sets) {
    SCOPED_TRACE(std::to_string(s.id));
    // A set reports its error twice, as its result and as the pending error, and both must agree.
    EXPECT_EQ(btrAttributeSetNumeric(FILE_NO, s.a, 0, s.id, s.value, 0), s.error);
    EXPECT_EQ(pending(), s.error);
    clearErrors();
  }
  EXPECT_EQ(attr(0, 0, MX_FILE_ALIAS), 2);
  // Follows from the last row: a table limited to 1 record counts as a system file.
  EXPECT_EQ(attr(0, 0, MX_FILE_IS_SYSTEM_FILE), 1);
  // The refused precision of 31, more than the field's 30 characters, left the old value in place.
  EXPECT_EQ(attr(F_NAME, 0, MX_FIELD_PRECISION), 0);
}

TEST_F(ValueTest, AnOverlapWrittenWithTheDefaultLength) {
  BTR_FIELD_T& f = t_->def.fields[F_NAME];
  // Only the type changes; position and length stay those of NAME, so the same bytes are now
  // written as an overlap.
  f.mxType = MXT_OVERLAP;
  // 26 letters and 4 digits fill the 30 bytes exactly, which shows that length 0 covers the whole
  // overlap.
  put(F_NAME, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");  // the whole overlap
  EXPECT_EQ(bytes(F_NAME), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  EXPECT_EQ(attr(0, 0, MX_FILE_CHANGED), 1);
  put(F_NAME, "XY", 0, 0, 1);  // a shorter text keeps the rest
  EXPECT_EQ(bytes(F_NAME), "XYCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  put(F_NAME, "XY");  // and without the flag blanks it
  EXPECT_EQ(bytes(F_NAME), "XY" + std::string(28, ' '));
  std::string read = get(F_NAME);
  EXPECT_EQ(read, "XY" + std::string(28, ' '));
  // The same bytes again are no change.
  btrFieldPutString(FILE_NO, F_ID, "", 0, 0, 0);
  NUMBER_T n{};
  ldrLongToNumber(3, &n);
  btrFieldPutBCD(FILE_NO, F_ID, &n);
  // Saving resets the changed flag, so the next check sees only what the last put does.
  btrRecordSave(FILE_NO);
  ASSERT_EQ(pending(), 0) << pendingText();
  // The short text is compared after blank padding: XY and 28 blanks equal the saved bytes, so
  // nothing counts as changed.
  put(F_NAME, "XY");
  EXPECT_EQ(attr(0, 0, MX_FILE_CHANGED), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(ValueTest, FieldNamesOfATableInTheWindowsCharacterSet) {
  t_->characterSet = BTR_CHARSET_CHAR;
  // Plain ASCII names have the same bytes in both character sets, so the lookup must find them as
  // before.
  EXPECT_EQ(btrFieldMap(FILE_NO, "NAME", 0), F_NAME);
  EXPECT_EQ(btrFieldMap(FILE_NO, "ORDER_DATE", 0), F_DATE);
  EXPECT_EQ(btrFieldMap(FILE_NO, "ID", 0), F_ID);
  // The whole name must match: one letter too few or one too many finds nothing, and neither posts
  // an error.
  EXPECT_EQ(btrFieldMap(FILE_NO, "NAM", 0), 0);
  EXPECT_EQ(btrFieldMap(FILE_NO, "NAMES", 0), 0);
  EXPECT_EQ(btrFieldMap(FILE_NO, "name", 0), 0);  // compared as it stands
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(ValueTest, EveryNumericAttributeOfTheTable) {
  struct CASE_T {
    int32_t a, b, id, answer;
    uint16_t error;
  };
  // These are the answers for a table just opened and cleared, so the loop must run before
  // anything is written: status and changed both expect 0. Refused rows answer 0 as well and
  // differ only by their error. Index 2 shows a derived length: 30 bytes of NAME and 4 more for
  // the identity give 34. Index 1 has one segment, so asking for its second is a bad argument.
  const CASE_T cases[] = {
      {0, 0, MX_FILE_STATUS, 0, 0},         {0, 0, MX_FILE_MODE, 0, 0},
      {0, 0, MX_FILE_MULTIUSER, 1, 0},      {0, 0, MX_FILE_REUSE_DELETED, 1, 0},
      {0, 0, MX_FILE_INTEGRITY_CHECK, 1, 0}, {0, 0, MX_FILE_NUMBER, FILE_NO, 0},
      {0, 0, MX_FILE_COMPRESSION, 0, 0},    {0, 0, MX_FILE_CHANGED, 0, 0},
      {0, 0, MX_FILE_ALIAS, 0, 0},          {0, 0, MX_FILE_TRANSACTION, 2, 0},
      {0, 0, MX_FILE_RESTRUCTURE, 0, 0},    {0, 0, MX_FILE_OPEN_MODE, 0, 0},
      {0, 0, MX_FILE_IS_SYSTEM_FILE, 0, 0}, {0, 0, MX_FILE_COMMITTED, 0, 0},
      {0, 0, MX_FILE_RECORD_LENGTH_USED, 38, 0}, {0, 0, MX_FILE_RECORD_IDENTITY, 0, 0},
      {0, 0, MX_FILE_NUMBER_RELATED_FIELDS, 0, 0}, {0, 0, MX_FILE_IDENTITY_SYSTEM_FILE, 0, 0},
      {0, 0, MX_FILE_IDENTITY_SYSTEM_FIELD, 0, 0}, {0, 0, MX_FILE_LOGICAL_NAME, 0, 0},
      {F_NAME, 0, MX_FIELD_NUMBER, F_NAME, 0}, {F_NAME, 0, MX_FIELD_TYPE, MXT_ASCII, 0},
      {F_ID, 0, MX_FIELD_TYPE, MXT_BCD, 0}, {F_DATE, 0, MX_FIELD_TYPE, MXT_DATE, 0},
      {F_NAME, 0, MX_FIELD_PRECISION, 0, 0}, {F_NAME, 0, MX_FIELD_RELATED_FILE, 0, 0},
      {F_NAME, 0, MX_FIELD_RELATED_FIELD, 0, 0}, {F_NAME, 0, MX_FIELD_NATIVE_LENGTH, 30, 0},
      {F_NAME, 0, 704, 0, 0},               {F_NAME, 0, 706, 0, 0},
      {F_NAME, 0, MX_FIELD_OLD_NUMBER, 0, BTRERR_NO_RESTRUCTURE},
      {F_NAME, 9, MX_FIELD_OVERLAP, 0, BTRERR_FIELD_NUMBER},
      {0, 0, MX_FIELD_NUMBER, 0, 0},        {0, 0, MX_FIELD_INDEX, 0, 0},
      {1, 0, MX_INDEX_NUMBER_BUFFERS, -1, 0}, {1, 0, MX_INDEX_LEVELS, -1, 0},
      {1, 0, MX_INDEX_TYPE, 0, 0},          {2, 0, MX_INDEX_KEY_LENGTH, 34, 0},  // the identity appended
      {1, 1, MX_INDEX_SEGMENT_DIRECTION, 0, 0}, {1, 1, MX_INDEX_SEGMENT_CASE, 0, 0},
      {2, 1, MX_INDEX_SEGMENT_FIELD, F_NAME, 0}, {1, 2, MX_INDEX_SEGMENT_FIELD, 0, BTRERR_BAD_ARGUMENT},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(attr(c.a, c.b, c.id), c.answer);
    EXPECT_EQ(pending(), c.error) << pendingText();
    // Keeps the error of a refused row from being counted against the next one.
    clearErrors();
  }
  // A found record, then one written to.
  NUMBER_T n{};
  ldrLongToNumber(4, &n);
  btrFieldPutBCD(FILE_NO, F_ID, &n);
  // After the save the record counts as found, so the put of Z raises the status from 1 to 2.
  btrRecordSave(FILE_NO);
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(attr(0, 0, MX_FILE_STATUS), 1);
  put(F_NAME, "Z");
  EXPECT_EQ(attr(0, 0, MX_FILE_STATUS), 2);
  EXPECT_EQ(attr(0, 0, MX_FILE_CHANGED), 1);
  // Texts.
  char text[256] = {};
  btrAttributeGetString(FILE_NO, 0, 0, MX_FILE_OWNER, text, sizeof text, 0);
  EXPECT_STREQ(text, "");
  btrAttributeGetString(FILE_NO, 0, 0, MX_FILE_PHYSICAL_NAME, text, sizeof text, 0);
  // Looks for the table name only, because the rest of the path depends on where the test runs.
  EXPECT_NE(std::string(text).find("CUSTOMER"), std::string::npos) << text;
  btrAttributeGetString(FILE_NO, 0, 0, MX_FILE_PHYSICAL_NAME, text, 2, 0);
  EXPECT_EQ(pending(), BTRERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(pendingText(), "MX_FILE_PHYSICAL_NAME");
  clearErrors();
  btrAttributeGetString(FILE_NO, 0, 0, MX_FILE_REVISION, text, sizeof text, 0);
  char revision[16];
  // The version byte holds the major number above the low four bits and the minor number in them:
  // 0x95 would read as 9.5.
  std::snprintf(revision, sizeof revision, "%d.%d", t_->version >> 4, t_->version & 0x0F);
  EXPECT_STREQ(text, revision);
  btrAttributeGetString(FILE_NO, 4, 0, MX_FIELD_NAME, text, sizeof text, 0);
  EXPECT_EQ(pending(), BTRERR_FIELD_NUMBER);
  clearErrors();
  // An unknown text attribute is silent too until the reporting switch is on; the same call is
  // repeated below with it on.
  btrAttributeGetString(FILE_NO, 0, 0, 199, text, sizeof text, 0);
  EXPECT_EQ(pending(), 0);
  ldrSetAttribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 1);
  btrAttributeGetString(FILE_NO, 0, 0, 199, text, sizeof text, 0);
  EXPECT_EQ(pending(), BTRERR_UNSUPPORTED_ATTRIBUTE);
  clearErrors();
  EXPECT_EQ(btrAttributeSetNumeric(FILE_NO, 0, 0, 199, 1, 0), BTRERR_UNSUPPORTED_ATTRIBUTE);
  clearErrors();
  EXPECT_EQ(btrAttributeSetString(FILE_NO, 0, 0, 199, "x", 0), BTRERR_UNSUPPORTED_ATTRIBUTE);
  clearErrors();
  ldrSetAttribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 0);
  // With the switch off again the same set is ignored and reports success.
  EXPECT_EQ(btrAttributeSetNumeric(FILE_NO, 0, 0, 199, 1, 0), 0);
}

TEST_F(ValueTest, EveryNumericSetOfTheTable) {
  // Clears before the call and not after it, so the error of the latest set stays pending and its
  // text can still be checked.
  auto set = [&](int32_t a, int32_t b, int32_t id, int32_t value) {
    clearErrors();
    return btrAttributeSetNumeric(FILE_NO, a, b, id, value, 0);
  };
  EXPECT_EQ(set(0, 0, MX_FILE_MODE, BTR_FMODE_NO_DELETE), 0);
  EXPECT_EQ(attr(0, 0, MX_FILE_MODE), BTR_FMODE_NO_DELETE);
  set(0, 0, MX_FILE_MODE, 0);
  // The value is not kept as given: 3 is accepted but reads back as 2. The refused 4 leaves that 2
  // untouched.
  EXPECT_EQ(set(0, 0, MX_FILE_COMPRESSION, 3), 0);
  EXPECT_EQ(attr(0, 0, MX_FILE_COMPRESSION), 2);
  EXPECT_EQ(set(0, 0, MX_FILE_COMPRESSION, 4), BTRERR_VALUE_NOT_ALLOWED);
  EXPECT_EQ(attr(0, 0, MX_FILE_COMPRESSION), 2);
  EXPECT_EQ(set(0, 0, MX_FILE_COMPRESSION, 0), 0);
  EXPECT_EQ(attr(0, 0, MX_FILE_COMPRESSION), 0);
  EXPECT_EQ(set(0, 0, MX_FILE_ALIAS, 1), 0);
  // Accepted without an error yet without effect, so the alias stays 1.
  EXPECT_EQ(set(0, 0, MX_FILE_ALIAS, 7), 0);  // ignored
  EXPECT_EQ(attr(0, 0, MX_FILE_ALIAS), 1);
  // The system file flag and the record limit are one setting seen twice: a nonzero flag makes the
  // limit 1, and a limit of 7 below clears the flag.
  EXPECT_EQ(set(0, 0, MX_FILE_IS_SYSTEM_FILE, 5), 0);
  EXPECT_EQ(attr(0, 0, MX_FILE_MAX_RECORDS), 1);
  EXPECT_EQ(set(0, 0, MX_FILE_MAX_RECORDS, 7), 0);
  EXPECT_EQ(attr(0, 0, MX_FILE_IS_SYSTEM_FILE), 0);
  struct CASE_T {
    int32_t a, b, id, value;
    uint16_t error;
  };
  // Accepted rows change the table for the rest of the test, while refused ones must return their
  // exact error. Segment 1 of index 1 appears twice, since a bad direction and an unknown field
  // are reported differently.
  const CASE_T cases[] = {
      {0, 0, MX_FILE_LOCK_TYPE, 2, 0},         {0, 0, MX_FILE_LOCK_TYPE, 3, BTRERR_VALUE_NOT_ALLOWED},
      {0, 0, MX_FILE_TRANSACTION, 3, 0},       {0, 0, MX_FILE_INTEGRITY_CHECK, 2, BTRERR_VALUE_NOT_ALLOWED},
      {0, 0, MX_FILE_REUSE_DELETED, 0, 0},     {1, 0, MX_INDEX_TYPE, 2, BTRERR_VALUE_NOT_ALLOWED},
      {0, 0, MX_FILE_RECORD_IDENTITY, 3, 0},   {1, 0, MX_INDEX_NUMBER_BUFFERS, 9, 0},
      {1, 0, MX_INDEX_NUMBER_SEGMENTS, 2, BTRERR_NO_RESTRUCTURE},
      {F_NAME, 0, MX_FIELD_TYPE, 4, BTRERR_VALUE_NOT_ALLOWED},
      {F_NAME, 0, MX_FIELD_LENGTH, 256, BTRERR_VALUE_NOT_ALLOWED},
      {F_DATE, 0, MX_FIELD_LENGTH, 6, 20536},   {F_NAME, 0, MX_FIELD_OLD_NUMBER, 4, BTRERR_VALUE_NOT_ALLOWED},
      {9, 0, MX_FIELD_INDEX, 1, BTRERR_FIELD_NUMBER},
      {1, 1, MX_INDEX_SEGMENT_DIRECTION, 2, BTRERR_VALUE_NOT_ALLOWED},
      {1, 1, MX_INDEX_SEGMENT_FIELD, 9, BTRERR_FIELD_NUMBER},
      {0, 0, MX_FILE_STATUS, 0, 0},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value));
    EXPECT_EQ(set(c.a, c.b, c.id, c.value), c.error) << pendingText();
  }
  clearErrors();
  // Field sets that are kept.
  EXPECT_EQ(set(F_NAME, 0, MX_FIELD_LENGTH, 20), 0);
  EXPECT_EQ(attr(F_NAME, 0, MX_FIELD_LENGTH), 20);
  EXPECT_EQ(set(F_NAME, 0, MX_FIELD_PRECISION, 21), BTRERR_VALUE_NOT_ALLOWED);
  EXPECT_EQ(pendingText(), "Precision > Size");
  EXPECT_EQ(set(F_NAME, 0, MX_FIELD_RELATED_FILE, 7), 0);
  EXPECT_EQ(attr(F_NAME, 0, MX_FIELD_RELATED_FILE), 7);
  EXPECT_EQ(set(F_DATE, 0, MX_FIELD_INDEX, 2), 0);
  EXPECT_EQ(attr(F_DATE, 0, MX_FIELD_INDEX), 2);
  // Attribute 213 changes the Btrieve type, which is checked directly in the definition.
  EXPECT_EQ(set(F_NAME, 0, 213, BT_ZSTRING), 0);
  EXPECT_EQ(t_->def.fields[F_NAME].btrType, BT_ZSTRING);
  EXPECT_EQ(set(2, 1, MX_INDEX_SEGMENT_CASE, 1), 0);
  EXPECT_EQ(attr(2, 1, MX_INDEX_SEGMENT_CASE), 1);
  EXPECT_EQ(set(2, 1, MX_INDEX_SEGMENT_DIRECTION, 1), 0);
  EXPECT_EQ(attr(2, 1, MX_INDEX_SEGMENT_DIRECTION), 1);
  // The null flag of a nullable field of a true-null table.
  t_->def.trueNull = 1;
  t_->def.fields[F_ID].nullable = 1;
  // Accepted here because the table is true-null and the field nullable; both flags are set just
  // above.
  EXPECT_EQ(set(F_ID, 0, 704, 1), 0);
  EXPECT_EQ(attr(F_ID, 0, 704), 1);
  // Setting the null flag counts as a change to the record, just as writing a value does.
  EXPECT_EQ(attr(0, 0, MX_FILE_CHANGED), 1);
}
