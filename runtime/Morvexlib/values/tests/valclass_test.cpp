// Operand classes that reach other layers (database fields, screen forms,
// expressions) and the conversion step of fetch and store.
#include <string>

#include "valconv.h"
#include "valtestenv.h"

namespace {
// Log of the hook calls, separated by blanks. Comparing this one string checks which hooks ran,
// with what arguments and in what order, so it has to be cleared before each step that is checked
// by itself.
std::string calls;

void note(const std::string& s) { calls += (calls.empty() ? "" : " ") + s; }
std::string n(int32_t v) { return std::to_string(v); }

int32_t fakeGetFieldValue(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length) {
  // The file is logged before the field, the reverse of their order in the operand's value, where
  // the field is the high half.
  note("getText(" + n(file) + "," + n(field) + "," + n(offset) + "," + n(length) + ")");
  std::strcpy(buffer, "field");
  // The length of "field"; the caller takes the text length from this return value.
  return 5;
}
void fakeSetFieldValue(int32_t file, int32_t field, const char* bytes, int32_t offset, int32_t length,
                       int32_t flag) {
  // The text is built from the pointer and the length, so exactly the bytes that were passed are
  // logged, with no need for a NUL after them.
  note("setText(" + n(file) + "," + n(field) + "," + std::string(bytes, length) + "," + n(offset) + "," +
       n(flag) + ")");
}
void fakeGetFieldBCD(int32_t file, int32_t field, NUMBER_T*) { note("getBCD(" + n(file) + "," + n(field) + ")"); }
void fakeSetFieldBCD(int32_t file, int32_t field, const NUMBER_T*) { note("setBCD(" + n(file) + "," + n(field) + ")"); }
void fakeSelect() { note("select(" + n(valOperand.value) + ")"); }
void fakeReadText() { note("readText"); }
void fakeReadNumber() { note("readNumber"); }
void fakeReadReal() { note("readReal"); }
void fakeShowText() { note("showText"); }
void fakeShowNumber() { note("showNumber"); }
void fakeShowReal() { note("showReal"); }
void fakeExpression(int32_t offset, int32_t type) { note("expr(" + n(offset) + "," + n(type) + ")"); }
void fakeDateFix(NUMBER_T*) { note("dateFix"); }
// Only logs the two type numbers and leaves the register alone, so a changed register type after a
// call is the work of the code that called the hook.
void fakeConvert(int32_t from, int32_t to) { note("convert(" + n(from) + "," + n(to) + ")"); }

// Puts a recorder in place of each hook that reaches files, forms, expressions or conversion, so
// the order of calls can be tested with none of those layers running. Tests of the built-in layers
// undo this with valHooksReset.
class ValueClassTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    calls.clear();
    valHooks.getFieldValue = fakeGetFieldValue;
    valHooks.setFieldValue = fakeSetFieldValue;
    valHooks.getFieldBCD = fakeGetFieldBCD;
    valHooks.setFieldBCD = fakeSetFieldBCD;
    valHooks.formSelectField = fakeSelect;
    valHooks.formReadText = fakeReadText;
    valHooks.formReadNumber = fakeReadNumber;
    valHooks.formReadReal = fakeReadReal;
    valHooks.formShowText = fakeShowText;
    valHooks.formShowNumber = fakeShowNumber;
    valHooks.formShowReal = fakeShowReal;
    valHooks.runExpression = fakeExpression;
    valHooks.dateFixCentury = fakeDateFix;
    valHooks.convert = fakeConvert;
  }
};

const int32_t FILE_FIELD = (4 << 16) | 3;   // file 3, field 4

// One row runs a fetch and then a store through the same operand. The type belongs to the operand
// and srcType to the register; where they differ and the class takes a value, the log shows a
// conversion from srcType to type before the write, as in "convert(0,1) setBCD(3,4)" for a string
// going into a number field.
struct ClassCase {
  uint8_t opClass;
  int32_t type;
  int32_t value;
  int32_t srcType;            // type the register holds for the store
  const char* fetchCalls;
  // Can differ from the operand's type: a logical expression leaves an integer in the register.
  int32_t fetchedType;
  // For dates the century fix comes after the read on a fetch but before the write on a store. A
  // form field is selected right before it is read or shown, so the fix precedes the selection on
  // a store.
  const char* storeCalls;
  // Classes that take no value fall into two groups: constants and classes 7 and 8 report an
  // error, while expressions, the empty class and classes 12 and 13 ignore the store silently.
  int storeError;
};

// Form fields use value 6; expressions offset 20; the register holds "abc".
const ClassCase CLASS_CASES[] = {
    {OPERAND_NONE, TYPE_NUMBER, 0, TYPE_NUMBER, "", TYPE_NUMBER, "", 0},
    {OPERAND_FIELD, TYPE_STRING, FILE_FIELD, TYPE_STRING, "getText(3,4,0,65533)", TYPE_STRING,
     "setText(3,4,abc,0,0)", 0},
    {OPERAND_FIELD, TYPE_NUMBER, FILE_FIELD, TYPE_NUMBER, "getBCD(3,4)", TYPE_NUMBER, "setBCD(3,4)", 0},
    {OPERAND_FIELD, TYPE_DATE, FILE_FIELD, TYPE_DATE, "getBCD(3,4) dateFix", TYPE_DATE,
     "dateFix setBCD(3,4)", 0},
    {OPERAND_FIELD, TYPE_NUMBER, FILE_FIELD, TYPE_STRING, "getBCD(3,4)", TYPE_NUMBER,
     "convert(0,1) setBCD(3,4)", 0},
    {OPERAND_FIELD, TYPE_INTEGER, FILE_FIELD, TYPE_INTEGER, "", TYPE_INTEGER, "", 0},
    {OPERAND_FORM_TEXT, TYPE_STRING, 6, TYPE_STRING, "select(6) readText", TYPE_STRING,
     "select(6) showText", 0},
    {OPERAND_FORM_NUMBER, TYPE_NUMBER, 6, TYPE_NUMBER, "select(6) readNumber", TYPE_NUMBER,
     "select(6) showNumber", 0},
    {OPERAND_FORM_NUMBER, TYPE_DATE, 6, TYPE_DATE, "select(6) readNumber dateFix", TYPE_DATE,
     "dateFix select(6) showNumber", 0},
    {OPERAND_FORM_REAL, TYPE_REAL, 6, TYPE_INTEGER, "select(6) readReal", TYPE_REAL,
     "convert(3,5) select(6) showReal", 0},
    {OPERAND_EXPRESSION, TYPE_NUMBER, 20, TYPE_NUMBER, "expr(20,1)", TYPE_NUMBER, "", 0},
    {OPERAND_EXPRESSION, TYPE_LOGICAL, 20, TYPE_INTEGER, "expr(20,6)", TYPE_INTEGER, "", 0},
    {OPERAND_CONSTANT, TYPE_INTEGER, 42, TYPE_STRING, "", TYPE_INTEGER, "", VAL_ERR_NOT_ASSIGNABLE},
    {7, TYPE_STRING, 1, TYPE_STRING, "", TYPE_STRING, "", VAL_ERR_NOT_ASSIGNABLE},
    {8, TYPE_STRING, 1, TYPE_STRING, "", TYPE_STRING, "", VAL_ERR_NOT_ASSIGNABLE},
    {12, TYPE_STRING, 1, TYPE_STRING, "", TYPE_STRING, "", 0},
    {13, TYPE_STRING, 1, TYPE_STRING, "", TYPE_STRING, "", 0},
    {OPERAND_DATA, TYPE_UNASSIGNED, 1, TYPE_STRING, "", TYPE_UNASSIGNED, "", 0},
};

TEST_F(ValueClassTest, FetchAndStoreByClassAndType) {
  for (const ClassCase& c : CLASS_CASES) {
    SCOPED_TRACE(testing::Message() << "class " << int(c.opClass) << " type " << c.type);
    OPERAND_T op = makeOperand(c.opClass, c.type, c.value);
    calls.clear();
    valFetch(&op);
    EXPECT_EQ(calls, c.fetchCalls);
    EXPECT_EQ(valReg.type, c.fetchedType);
    EXPECT_EQ(pendingError(), 0);

    // Gives the register a known text, which the string field's row expects to see in its setText
    // entry, and clears the log so that it holds the store's calls alone.
    setText("abc");
    calls.clear();
    valStore(&op, c.srcType);
    EXPECT_EQ(calls, c.storeCalls);
    EXPECT_EQ(pendingError(), c.storeError);
    errClear();
  }
}

TEST_F(ValueClassTest, StoreIntoConstantChangesNothing) {
  OPERAND_T op = makeOperand(OPERAND_CONSTANT, TYPE_INTEGER, 42);
  setText("keep");
  valReg.integer = 7;
  // The source type differs from the operand's on purpose: a conversion made before the class is
  // checked would show up in the log.
  valStore(&op, TYPE_NUMBER);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_ASSIGNABLE);
  EXPECT_EQ(calls, "");   // not even a conversion
  EXPECT_STREQ(valReg.text, "keep");
  EXPECT_EQ(valReg.integer, 7);
  // The constant's value sits in the operand itself, so fetching 42 shows that the refused store
  // did not touch it.
  valFetch(&op);
  EXPECT_EQ(valReg.integer, 42);
}

TEST_F(ValueClassTest, FieldFetchKeepsTextAndStoragePointer) {
  OPERAND_T op = makeOperand(OPERAND_FIELD, TYPE_STRING, FILE_FIELD);
  valFetch(&op);
  EXPECT_STREQ(valReg.text, "field");
  EXPECT_EQ(valReg.textLength, 5);
  // The field hook writes straight into the register's text buffer, so that buffer is the storage
  // and not a variable in the data area.
  EXPECT_EQ(valReg.storage, valReg.text);
}

TEST_F(ValueClassTest, FetchAsConvertsOnlyOtherTypes) {
  words[40] = 9;
  OPERAND_T op = makeOperand(OPERAND_SYSINT, TYPE_INTEGER, 40);
  // Word 40 is already an integer, so asking for one must not reach the conversion hook.
  valFetchAs(&op, TYPE_INTEGER);
  EXPECT_EQ(calls, "");
  valFetchAs(&op, TYPE_NUMBER);
  EXPECT_EQ(calls, "convert(3,1)");
  // The recorder changes nothing in the register, so the new type is set by valFetchAs after the
  // hook returns.
  EXPECT_EQ(valReg.type, TYPE_NUMBER);
}

TEST_F(ValueClassTest, GetIntKeepsTheFetchedType) {
  // Stands in for a real conversion by placing a result in the integer slot, where valGetInt picks
  // it up.
  valHooks.convert = [](int32_t from, int32_t to) {
    fakeConvert(from, to);
    valReg.integer = 12;
  };
  OPERAND_T op = makeOperand(OPERAND_FIELD, TYPE_NUMBER, FILE_FIELD);
  EXPECT_EQ(valGetInt(&op), 12);
  EXPECT_EQ(calls, "getBCD(3,4) convert(1,3)");
  // Only the integer slot is used for the answer; the register still says it holds the number that
  // was fetched.
  EXPECT_EQ(valReg.type, TYPE_NUMBER);
}

TEST_F(ValueClassTest, DefaultConversionIsValConvert) {
  // Removes the recorders so that the built-in conversion runs.
  valHooksReset();
  words[40] = 300;
  OPERAND_T op = makeOperand(OPERAND_SYSINT, TYPE_INTEGER, 40);
  valFetchAs(&op, TYPE_CHAR);
  // 300 does not fit a char, so the low byte is kept, 300 - 256 = 44, and the range error is
  // raised as well.
  EXPECT_EQ(valReg.integer, 44);
  EXPECT_EQ(pendingError(), VAL_ERR_OUT_OF_RANGE);
  errClear();

  // Each call fetches the word again, so the text is "300" and not the 44 left by the narrowing.
  valFetchAs(&op, TYPE_STRING);
  EXPECT_EQ(pendingError(), 0);
  EXPECT_STREQ(valReg.text, "300");

  valFetchAs(&op, TYPE_TIME);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  errClear();

  // Quiet mode holds back the error but not the narrowing: the result is 44 again with nothing
  // pending. It is switched off afterwards so that later errors are reported.
  errSetQuiet(true);
  valFetchAs(&op, TYPE_UCHAR);
  EXPECT_EQ(valReg.integer, 44);
  EXPECT_EQ(pendingError(), 0);
  errSetQuiet(false);
}

TEST_F(ValueClassTest, DefaultLayersReportTheirErrors) {
  // With the recorders gone, the fetch and the store reach the built-in layers, which have neither
  // an open file nor an active form here.
  valHooksReset();
  OPERAND_T field = makeOperand(OPERAND_FIELD, TYPE_STRING, FILE_FIELD);
  valFetch(&field);
  EXPECT_EQ(pendingError(), 72);   // no file is open
  errClear();
  OPERAND_T form = makeOperand(OPERAND_FORM_TEXT, TYPE_STRING, 1);
  valStore(&form, TYPE_STRING);
  EXPECT_EQ(pendingError(), VAL_ERR_FORM_FIELD);   // no form is active
}
}  // namespace
