// The argument stack: push, load and pop by type, frames, frame-relative
// operands (classes 11 and 15) and growth.
#include "structarr.h"
#include "valtestenv.h"

namespace {
using StackTest = ValueTest;

// Works through the value register, whose type and integer are overwritten on the way.
void pushInteger(int32_t v) {
  valReg.type = TYPE_INTEGER;
  valReg.integer = v;
  valPushRegister();
}

void pushText(const char* text) {
  valReg.type = TYPE_STRING;
  valSetText(text, uint32_t(std::strlen(text)));
  valPushRegister();
}

// An empty text is a string cell with the value 0 and still counts as a pending argument.
TEST_F(StackTest, EmptyTextHasNoBlock) {
  pushText("");
  EXPECT_EQ(argStack.top, 1);
  EXPECT_EQ(argStack.values[1], 0);
  EXPECT_EQ(argStack.pending, 1);
  // Leaves other text in the register, so that the load has to replace it to pass.
  setText("junk");
  valLoadCell(1);
  EXPECT_EQ(valReg.type, TYPE_STRING);
  EXPECT_STREQ(valReg.text, "");
  EXPECT_EQ(valReg.storage, nullptr);
  pushText("abc");
  uint8_t* block = argCellBlock(2);
  ASSERT_NE(block, nullptr);
  // The block starts with the length 3 in four bytes, low byte first, followed by the text and its
  // terminator: 4 + 4 = 8 bytes compared.
  EXPECT_EQ(0, std::memcmp(block, "\x03\0\0\0abc", 8));
}

// Every type pushed and popped gives back its value.
TEST_F(StackTest, PushAndPopByType) {
  const int32_t slotTypes[] = {TYPE_NUMBER, TYPE_DATE, TYPE_DECIMAL, TYPE_REAL, TYPE_BIGINT,
                               TYPE_UBIGINT, TYPE_CURRENCY, TYPE_ADDRESS, TYPE_TIME,
                               TYPE_DATETIME, TYPE_TIMESPAN};
  for (int32_t t : slotTypes) {
    SCOPED_TRACE(valTypeName(t));
    uint32_t size = valDataSize(t);
    std::vector<uint8_t> pattern(size);
    // The bytes run 1, 4, 7 and so on, so a shifted or shortened copy does not match.
    for (uint32_t k = 0; k < size; ++k) pattern[k] = uint8_t(3 * k + 1);
    std::memcpy(valSlot(t), pattern.data(), size);
    valReg.type = t;
    valPushRegister();
    EXPECT_TRUE(valTypeIsAllocated(t));
    EXPECT_NE(argCellBlock(argStack.top), nullptr);
    // Wiped between push and pop; otherwise the comparison would pass on what the register still
    // held.
    std::memset(valSlot(t), 0, size);
    valPopCell();
    EXPECT_EQ(valReg.type, t);
    EXPECT_EQ(0, std::memcmp(valSlot(t), pattern.data(), size));
    EXPECT_EQ(argStack.top, 0);
  }
  // Narrowing keeps the low bits and then applies the sign. 0x1FF keeps 0xFF, which is -1 as
  // TYPE_CHAR and 255 as TYPE_UCHAR; 0x18000 keeps 0x8000, which is -32768 or 32768. A nonzero
  // TYPE_BOOLEAN becomes 1.
  struct {
    int32_t type, pushed, cell;
  } small[] = {{TYPE_INTEGER, -7, -7},       {TYPE_LOGICAL, 1, 1},          {TYPE_UINTEGER, -1, -1},
               {TYPE_CHAR, 0x1FF, -1},       {TYPE_UCHAR, 0x1FF, 255},      {TYPE_SHORT, 0x18000, -32768},
               {TYPE_USHORT, 0x18000, 32768}, {TYPE_BOOLEAN, 6, 1}};
  for (const auto& c : small) {
    SCOPED_TRACE(valTypeName(c.type));
    valReg.type = c.type;
    valReg.integer = c.pushed;
    valPushRegister();
    EXPECT_EQ(valReg.integer, c.cell);   // the register is narrowed too
    EXPECT_EQ(argStack.values[argStack.top], c.cell);
    EXPECT_FALSE(valTypeIsAllocated(c.type));
    valReg.integer = 0;
    valPopCell();
    EXPECT_EQ(valReg.integer, c.cell);
  }
  // Tested apart from the exact round trips because a float comes back rounded, here to six
  // decimals.
  valReg.type = TYPE_FLOAT;
  valReg.real = 1.0 / 3;
  valPushRegister();
  valPopCell();
  EXPECT_EQ(valReg.real, 0.333333);
  EXPECT_EQ(argStack.pending, 0);
}

TEST_F(StackTest, HeapCellWithoutBlockLoadsEmpty) {
  // The cell is typed by hand rather than pushed, so no block was made for it.
  argStack.top = 1;
  argStack.types[1] = TYPE_NUMBER;
  // Filler that the load has to clear, since the cell has no digits to give.
  std::memset(&valReg.number, 0x11, sizeof valReg.number);
  valLoadCell(1);
  EXPECT_EQ(valReg.number.digits[0], 0);
  EXPECT_EQ(valReg.storage, nullptr);
}

TEST_F(StackTest, ReleasedCellsFreeTheirBlocks) {
  for (int32_t t : {TYPE_DECIMAL, TYPE_CURRENCY, TYPE_TIMESPAN, TYPE_STRING, TYPE_ROWID}) {
    SCOPED_TRACE(valTypeName(t));
    valReg.type = t;
    // Text and row id are set on every pass, whatever the type, so that each push finds its source
    // filled.
    setText("text");
    uint8_t byte = 5;
    BUFFER_T id{1, &byte};
    valRowidCopy(&valReg.rowid, &id);
    valPushRegister();
    EXPECT_NE(argStack.values[argStack.top], 0);
    valFreeCell(argStack.top);   // the leak checker sees anything left behind
    EXPECT_EQ(argStack.values[argStack.top], 0);
    // valFreeCell empties the cell but does not lower the stack, so the test does that itself.
    --argStack.top;
  }
}

TEST_F(StackTest, PushedStructMovesIntoTheCellAndLoadSharesIt) {
  const uint32_t descriptor[4] = {0, 8, 0, 0};   // no name, 8 bytes, no members
  uint32_t offset = data.addBytes(descriptor, sizeof descriptor);
  data.install();
  sdtSetDescriptor(&valReg.structValue, data.at(offset));
  // Remembered to show that the same storage travels: the push moves it out of the register,
  // leaving that empty, and the load adds a second share instead of copying.
  uint8_t* storage = valReg.structValue.data;
  valReg.type = TYPE_STRUCT;
  valPushRegister();
  EXPECT_EQ(valReg.structValue.data, nullptr);
  EXPECT_EQ(valReg.structValue.descriptor, nullptr);
  valLoadCell(argStack.top);
  EXPECT_EQ(valReg.structValue.data, storage);
  EXPECT_EQ(valReg.storage, storage);
  ASSERT_NE(valReg.structValue.refCount, nullptr);
  EXPECT_EQ(*valReg.structValue.refCount, 2);   // the cell and the register share it
}

// A caller pushes 7 then 8 and the callee enters a frame with 2 locals.
class FrameTest : public StackTest {
 protected:
  // The cells are then: 1 the caller's text, 2 and 3 the arguments 7 and 8, 4 the frame link, 5
  // the local count, where frameBase points, and 6 and 7 the locals. The tests below rely on these
  // numbers.
  void SetUp() override {
    StackTest::SetUp();
    pushText("caller");
    // Keeps the caller's text from being counted as an argument of the frame, so only 7 and 8
    // belong to it.
    argStack.pending = 0;
    pushInteger(7);
    pushInteger(8);
    vmPushFrame(2);
  }
};

TEST_F(FrameTest, EnterLaysOutLinkCountAndLocals) {
  EXPECT_EQ(argStack.top, 1 + 2 + 2 + 2);
  EXPECT_EQ(argStack.frameBase, 5);
  EXPECT_EQ(argStack.types[4], TYPE_FRAME_LINK);
  // The link cell holds the previous frame base, 0 here because there was no outer frame.
  EXPECT_EQ(argStack.values[4], 0);
  EXPECT_EQ(argStack.values[5], 2);
  EXPECT_EQ(argStack.types[6], TYPE_STRING);
  EXPECT_EQ(argStack.values[6], 0);
  EXPECT_EQ(argStack.pending, 0);
  int32_t top = argStack.top;
  vmPushFrame(3);   // a nested frame: link, count, three locals
  EXPECT_EQ(argStack.top, top + 5);
  EXPECT_EQ(argStack.pending, 0);
  vmPopFrame();
  EXPECT_EQ(argStack.top, top);
  EXPECT_EQ(argStack.frameBase, 5);
}

TEST_F(FrameTest, FrameRelativeIndices) {
  // An operand value v names cell 5 + v: -2 is cell 3 with the 8, -3 is cell 2 with the 7, and 0
  // is the local count. The last two are refused, as -4 would reach the caller's text in cell 1
  // and 3 would lie above the top cell, 7.
  struct {
    int32_t v, type, integer, error;
  } cases[] = {{-2, TYPE_INTEGER, 8, 0}, {-3, TYPE_INTEGER, 7, 0}, {0, TYPE_INTEGER, 2, 0},
               {1, TYPE_STRING, 0, 0},   {-4, TYPE_INTEGER, 0, VAL_ERR_ARGUMENT},
               {3, TYPE_INTEGER, 0, VAL_ERR_ARGUMENT}};
  for (const auto& c : cases) {
    for (uint8_t cls : {uint8_t(OPERAND_STACK), uint8_t(OPERAND_STACK_REF)}) {
      SCOPED_TRACE(testing::Message() << "class " << int(cls) << " v " << c.v);
      // A value no case expects, so a fetch that leaves the register alone is noticed.
      valReg.integer = -99;
      OPERAND_T op = makeOperand(cls, TYPE_STRING, c.v);
      valFetch(&op);
      EXPECT_EQ(valReg.type, c.type);
      if (c.type == TYPE_INTEGER) {
        EXPECT_EQ(valReg.integer, c.integer);
      }
      EXPECT_EQ(pendingError(), c.error);
      if (!c.error) {
        // The operand has been resolved from a frame-relative index to an absolute cell number.
        EXPECT_EQ(valOperand.value, 5 + c.v);
      }
      errClear();
    }
  }
}

TEST_F(FrameTest, LeaveRemovesLocalsLinkAndArguments) {
  setText("local text");
  OPERAND_T local = makeOperand(OPERAND_STACK, TYPE_STRING, 1);
  valStore(&local, TYPE_STRING);
  EXPECT_NE(argStack.values[6], 0);
  vmPopFrame();
  // Of the 7 cells, two locals, the count, the link and two arguments go, which leaves the
  // caller's text.
  EXPECT_EQ(argStack.top, 1);
  EXPECT_EQ(argStack.frameBase, 0);
  EXPECT_EQ(argStack.pending, 0);
  valLoadCell(1);
  EXPECT_STREQ(valReg.text, "caller");
}

// A store gives the cell the type of the stored value, for arguments as well as locals. Cell 3, an
// integer before, becomes TYPE_SHORT here.
TEST_F(FrameTest, StoreIntoCellsRetypesThem) {
  struct {
    uint8_t opClass;
    int32_t type, v;
  } cases[] = {{OPERAND_STACK, TYPE_NUMBER, 1}, {OPERAND_STACK_REF, TYPE_NUMBER, 2},
               {OPERAND_STACK, TYPE_SHORT, -2}, {OPERAND_STACK_REF, TYPE_STRING, -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << int(c.opClass) << " v " << c.v);
    std::memset(&valReg.number, 0x22, sizeof valReg.number);
    valReg.integer = 0x12345;
    setText("xy");
    OPERAND_T op = makeOperand(c.opClass, c.type, c.v);
    valStore(&op, c.type);
    EXPECT_EQ(argStack.types[5 + c.v], c.type);
    // The register is wiped so that the fetch must bring the values back from the cell.
    std::memset(&valReg.number, 0, sizeof valReg.number);
    valReg.integer = 0;
    setText("");
    valFetch(&op);
    EXPECT_EQ(valReg.type, c.type);
    if (c.type == TYPE_NUMBER) {
      EXPECT_EQ(valReg.number.digits[3], 0x22);
    } else if (c.type == TYPE_SHORT) {
      // 0x12345 was stored as a short and keeps only its low 16 bits.
      EXPECT_EQ(valReg.integer, 0x2345);
    } else {
      EXPECT_STREQ(valReg.text, "xy");
    }
  }
  EXPECT_EQ(pendingError(), 0);
  OPERAND_T beyond = makeOperand(OPERAND_STACK, TYPE_INTEGER, -4);
  valStore(&beyond, TYPE_INTEGER);
  EXPECT_EQ(pendingError(), VAL_ERR_ARGUMENT);
}

TEST_F(FrameTest, Class11ReusesBlocksOfTheSameTypeAndSize) {
  OPERAND_T local = makeOperand(OPERAND_STACK, TYPE_NUMBER, 1);
  valStore(&local, TYPE_NUMBER);
  uint8_t* block = argCellBlock(6);
  valStore(&local, TYPE_NUMBER);
  // The same address means that the second store wrote into the existing block.
  EXPECT_EQ(argCellBlock(6), block);

  OPERAND_T text = makeOperand(OPERAND_STACK, TYPE_STRING, 2);
  setText("abcd");
  valStore(&text, TYPE_STRING);
  setText("wxyz");
  valStore(&text, TYPE_STRING);   // same length: kept
  valLoadCell(7);
  EXPECT_STREQ(valReg.text, "wxyz");
  setText("");
  valStore(&text, TYPE_STRING);   // empty text: no block
  EXPECT_EQ(argStack.values[7], 0);
}

TEST_F(FrameTest, ByReferenceVariantIsWrittenThrough) {
  // Static, so that the hook's lambda can reach them without captures.
  static VARIANT_T* target;
  static int32_t source;
  valHooks.valueToVariant = [](VARIANT_T* v, int32_t src) {
    target = v;
    source = src;
  };
  VARIANT_T ref{};
  ref.vt = VARIANT_BYREF | 3;
  valReg.variant = ref;
  valReg.type = TYPE_VARIANT;
  valPushRegister();
  int32_t cell = argStack.top;
  uint8_t* block = argCellBlock(cell);
  // The pushed variant is cell 8, so its index is 8 - 5 = 3, which is in range now that the stack
  // is one cell higher.
  OPERAND_T op = makeOperand(OPERAND_STACK_REF, TYPE_INTEGER, cell - argStack.frameBase);
  valReg.integer = 5;
  valStore(&op, TYPE_INTEGER);
  EXPECT_EQ(argStack.types[cell], TYPE_VARIANT);
  // The cell keeps its type and block, and the value goes to the hook instead of replacing the
  // variant.
  EXPECT_EQ(argCellBlock(cell), block);
  EXPECT_EQ(target, reinterpret_cast<VARIANT_T*>(block));
  EXPECT_EQ(source, TYPE_INTEGER);
}

TEST_F(FrameTest, IndirectLocalNamesAnArgumentAndCannotBeStored) {
  valReg.integer = 1;
  valReg.type = TYPE_INTEGER;
  OPERAND_T local = makeOperand(OPERAND_STACK, TYPE_INTEGER, 1);
  valStore(&local, TYPE_INTEGER);   // local 1 holds 1: the argument cell 1 below the link
  // Local 1 holds 1, which leads to the cell one below the link: 4 - 1 = 3, where the 8 lies.
  OPERAND_T indirect = makeOperand(OPERAND_STACK, TYPE_INDIRECT | TYPE_INTEGER, 1);
  valFetch(&indirect);
  EXPECT_EQ(valReg.integer, 8);
  valReg.integer = 99;
  valStore(&indirect, TYPE_INTEGER);
  EXPECT_EQ(pendingError(), VAL_ERR_NOT_CONVERTIBLE);
  // The refused store changed neither the argument nor the local that names it.
  EXPECT_EQ(argStack.values[3], 8);
  EXPECT_EQ(argStack.values[6], 1);
}

TEST_F(StackTest, EmptyLocalsDoNotCountAsArguments) {
  pushInteger(1);
  vmPushEmptyLocals(3);
  // One pushed cell plus three locals makes 4, but only the pushed one is pending.
  EXPECT_EQ(argStack.top, 4);
  EXPECT_EQ(argStack.pending, 1);
  EXPECT_EQ(argStack.types[4], TYPE_STRING);
  EXPECT_EQ(argStack.values[4], 0);
}

TEST_F(StackTest, GrowthDoublesAndKeepsEveryCell) {
  // Odd cells get integers and even ones texts, so growth has to keep both plain values and block
  // pointers.
  for (int32_t i = 1; i < ARG_START_CELLS; ++i) (i % 2 ? pushInteger(i * 3) : pushText(std::to_string(i).c_str()));
  EXPECT_EQ(argStack.capacity, ARG_START_CELLS);
  pushInteger(-1);   // cell 128 is the 129th cell counting cell 0
  EXPECT_EQ(argStack.capacity, 2 * ARG_START_CELLS);
  for (int32_t i = 1; i < ARG_START_CELLS; ++i) {
    valLoadCell(i);
    if (i % 2) {
      EXPECT_EQ(valReg.integer, i * 3);
    } else {
      EXPECT_EQ(std::string(valReg.text), std::to_string(i));
    }
  }
  vmPushFrame(1000);   // far beyond the doubled size
  EXPECT_GE(argStack.capacity, argStack.top + 1);
  // The 128 cells in use, then link and count, then the 1000 locals.
  EXPECT_EQ(argStack.top, ARG_START_CELLS + 2 + 1000);
  vmPopFrame();
  // All 128 pushed cells were still pending, so the frame took them as its arguments and leaving
  // it removes them too.
  EXPECT_EQ(argStack.top, 0);
  EXPECT_EQ(pendingError(), 0);
}
}  // namespace
