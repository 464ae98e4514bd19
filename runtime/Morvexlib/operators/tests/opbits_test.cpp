// IAND and IOR by column, and NOT.
#include "optestenv.h"

namespace {

// Each row runs as a small program whose result OUTPUT leaves in valReg, so the expected cell also
// pins how the type widens: SHORT -1 IOR 0 gives 0xFFFF, while UCHAR 0xF0 IOR 0x0F gives the byte
// 0xFF, read back as -1.
TEST_F(OpTest, BitwiseRows) {
  struct { std::string code; int32_t cell; } cases[] = {
      {binary("INTEGER", "12", "IAND", "10"), 8},
      {binary("INTEGER", "12", "IOR", "10"), 14},
      {binary("INTEGER", "-1", "IAND", "255"), 255},
      {binary("UINTEGER", "-256", "IOR", "255"), -1},
      {binary("LOGICAL", "2", "IAND", "1"), 0},    // bitwise
      {binary("LOGICAL", "2", "IOR", "0"), 1},     // normalised
      {binary("LOGICAL", "0", "IOR", "1"), 1},
      {binary("LOGICAL", "0", "IOR", "0"), 0},
      {binary("UCHAR", "0xF0", "IOR", "0x0F"), -1},   // the byte 255, sign-extended
      {binary("CHAR", "-1", "IAND", "0x7F"), 127},
      {binary("BOOLEAN", "1", "IOR", "0"), 1},
      {binary("USHORT", "0xFF00", "IAND", "0x0FF0"), 0x0F00},
      {binary("SHORT", "-1", "IOR", "0"), 0xFFFF},    // zero-extended
      {unary("LOGICAL", "0", "NEG"), 1},
      {unary("LOGICAL", "5", "NEG"), 0},
  };
  for (const auto& c : cases) {
    // Taken anew for each program, because the engine is not reset between the rows of the table.
    uint32_t top = expEngine.top;
    EXPECT_EQ(runFresh(c.code), 0) << c.code;
    EXPECT_EQ(valReg.integer, c.cell) << c.code;
    EXPECT_EQ(expEngine.top, top) << c.code;   // one cell where the two operands were
  }
  // These results are read from valReg.big: 0x100000000 IOR 1 sets bit 32, which a 32-bit cell
  // would lose.
  struct { std::string code; int64_t value; } wide[] = {
      {binary("BIGINT", "0x0F0F", "IAND", "0x00FF", "BIGINT"), 0x000F},
      {binary("UBIGINT", "0x100000000", "IOR", "1", "UBIGINT"), 0x100000001},
      {binary("CURRENCY", "-1", "IAND", "10000", "CURRENCY"), 10000},
  };
  for (const auto& c : wide) {
    EXPECT_EQ(runFresh(c.code), 0) << c.code;
    EXPECT_EQ(valReg.big, c.value) << c.code;
  }
  // The operands are valid constants of the row's own type, so the error comes from the column.
  // runFresh clears the error state first, so one refusal cannot pass for the next.
  const char* refused[] = {
      "CONST REAL 1.0; CONST REAL 1.0; IAND REAL; OUTPUT REAL",
      "CONST NUMBER 1; CONST NUMBER 1; IOR NUMBER; OUTPUT NUMBER",
      "CONST STRING \"a\"; CONST STRING \"b\"; IOR STRING; OUTPUT STRING",
      "CONST ADDRESS 1; CONST ADDRESS 1; IAND ADDRESS; OUTPUT ADDRESS",
  };
  for (const char* code : refused) EXPECT_EQ(runFresh(code), EXP_ERR_INVALID) << code;
}

}  // namespace
