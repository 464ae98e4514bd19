// Field values of native tables as text and NUMBER, fills and name mapping.
#include "e2e_fixture.h"

namespace {
// Checks how field values of the orders table pass in and out as text and as NUMBER. Values are
// written to the record buffer with setText, setNumber or Fill_Field and read back from there; one
// case saves a record and finds it again. The put cases rest on an offset and a keep flag: the
// flag decides whether the text behind the written piece survives.
struct NumericPutCase {
  int32_t start;
  const char* text;
  int32_t offset;
  int32_t keep;
  int32_t expected;
};
}  // namespace

TEST_F(E2eTest, NumericPutsEditTheValueAsText) {
  // The old value is edited as the text "1000": "5" at offset 1 gives 1500 when the tail is kept
  // and 15 when it is dropped. "12" at offset 2 reaches the end, so the flag makes no difference.
  const NumericPutCase cases[] = {
      {1000, "12", 2, 0, 1012}, {1000, "12", 2, 1, 1012},
      {1000, "5", 1, 1, 1500},  {1000, "5", 1, 0, 15},
      {1000, "7", 9, 0, 1000},  // an offset past the text changes nothing
      {1000, "123456789", 0, 0, 123456},  // cut to the 6 digits the field holds
  };
  openOrders();
  for (const NumericPutCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.offset) + " keep " + std::to_string(c.keep));
    Clear(ORDERS);
    setNumber(ORDERS, F_ORDNO, c.start);
    setText(ORDERS, F_ORDNO, c.text, c.offset, c.keep);
    EXPECT_FALSE(errState.pending) << errState.number;
    EXPECT_EQ(number(ORDERS, F_ORDNO), c.expected);
    apiClearErrors();
  }
}

TEST_F(E2eTest, AsciiAndTextFieldsAsText) {
  openOrders();
  Clear(ORDERS);
  setText(ORDERS, F_CUSTOMER, "ABC");
  char buffer[64];
  // Get_Field_Value returns the field with its padding, ten characters, while text() below
  // compares without it. An offset of 10 leaves nothing to return.
  EXPECT_EQ(Get_Field_Value(ORDERS, F_CUSTOMER, buffer, 0, 0), 10);
  EXPECT_STREQ(buffer, "ABC       ");
  EXPECT_EQ(Get_Field_Value(ORDERS, F_CUSTOMER, buffer, 10, 0), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Get_Field_Value(ORDERS, F_CUSTOMER, buffer, 1, 2), 2);
  EXPECT_STREQ(buffer, "BC");
  // A piece written with the keep flag leaves the rest of the value.
  setText(ORDERS, F_CUSTOMER, "X", 1, 1);
  EXPECT_EQ(text(ORDERS, F_CUSTOMER), "AXC");
  setText(ORDERS, F_CUSTOMER, "Y", 1, 0);
  EXPECT_EQ(text(ORDERS, F_CUSTOMER), "AY");

  // Text fields hold their stored length: 30 of a 32-byte capacity.
  setText(ORDERS, F_NOTE, "hello");
  EXPECT_EQ(Get_Field_Value(ORDERS, F_NOTE, buffer, 0, 0), 5);
  EXPECT_STREQ(buffer, "hello");
  setText(ORDERS, F_NOTE, "J", 0, 1);
  EXPECT_EQ(text(ORDERS, F_NOTE), "Jello");
  setText(ORDERS, F_NOTE, std::string(40, 'z'));
  EXPECT_EQ(Get_Field_Value(ORDERS, F_NOTE, buffer, 0, 0), 30);
  EXPECT_EQ(Get_Attribute(ORDERS, F_NOTE, 0, MX_FIELD_LENGTH), 32);
}

TEST_F(E2eTest, AnUnchangedPutMarksNothingChanged) {
  openOrders();
  addOrder(10, "abc");
  Clear(ORDERS);
  setNumber(ORDERS, F_ORDNO, 10);
  Find(ORDERS, 1, FIND_EQ);
  ASSERT_FALSE(errState.pending);
  ASSERT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_CHANGED), 0);
  // The record holds "abc" padded to ten characters, so the put has to compare the value as
  // stored, not the three characters as given.
  setText(ORDERS, F_CUSTOMER, "abc");
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_CHANGED), 0);
  setNumber(ORDERS, F_ORDNO, 10);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_CHANGED), 0);
  setText(ORDERS, F_CUSTOMER, "abd");
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_CHANGED), 1);
}

TEST_F(E2eTest, FillsGiveTheLowestAndHighestValues) {
  openOrders();
  Clear(ORDERS);
  // Fill mode 1 gives the lowest value and 0 the highest. The minus sign costs a digit: six digits
  // give 9999.99 upward but just -999.99 downward.
  Fill_Field(ORDERS, F_AMOUNT, 1);
  EXPECT_EQ(text(ORDERS, F_AMOUNT), "-999.99");
  Fill_Field(ORDERS, F_AMOUNT, 0);
  EXPECT_EQ(text(ORDERS, F_AMOUNT), "9999.99");
  Fill_Field(ORDERS, F_ORDNO, 1);
  EXPECT_EQ(number(ORDERS, F_ORDNO), -99999);
  Fill_Field(ORDERS, F_CUSTOMER, 1);
  char buffer[64];
  ASSERT_EQ(Get_Field_Value(ORDERS, F_CUSTOMER, buffer, 0, 0), 10);
  // The lowest ASCII value begins with a zero byte, so a string comparison would see an empty
  // text; the length is checked instead.
  EXPECT_EQ(buffer[0], 0);
  Fill_Field(ORDERS, F_NOTE, 0);
  EXPECT_EQ(Get_Field_Value(ORDERS, F_NOTE, buffer, 0, 0), 30);
  EXPECT_FALSE(errState.pending) << errState.number;
}

TEST_F(E2eTest, FieldMapFindsNamesWithoutRegardToCase) {
  openOrders();
  // 0 is the record number's field and also the answer for an unknown name; errState tells the two
  // apart.
  EXPECT_EQ(Field_Map(ORDERS, "RECNUM"), 0);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(Field_Map(ORDERS, "customer"), F_CUSTOMER);
  EXPECT_EQ(Field_Map(ORDERS, "Shipped"), F_SHIPPED);
  EXPECT_EQ(Field_Map(ORDERS, "NOSUCH"), 0);
  EXPECT_EQ(errState.number, NAT_ERR_NO_SUCH_FIELD);
  EXPECT_EQ(pendingText(), "NOSUCH");
}

TEST_F(E2eTest, NumbersThroughTextLikeFieldsAndBack) {
  openOrders();
  Clear(ORDERS);
  setNumber(ORDERS, F_CUSTOMER, 250);
  EXPECT_EQ(text(ORDERS, F_CUSTOMER), "250");
  EXPECT_EQ(number(ORDERS, F_CUSTOMER), 250);
  setText(ORDERS, F_CUSTOMER, "abc");
  number(ORDERS, F_CUSTOMER);
  EXPECT_EQ(errState.number, NAT_ERR_NOT_NUMBER);
  apiClearErrors();
  setText(ORDERS, F_SHIPPED, "12/31/1999");
  NUMBER_T day;
  Get_Field_BCD(ORDERS, F_SHIPPED, &day);
  char shown[DATE_TEXT_SIZE];
  dateToText(&day, shown);
  EXPECT_STREQ(shown, "12/31/1999");
}
