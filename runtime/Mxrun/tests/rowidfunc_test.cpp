// The row-id built-ins on a real native table: the row id of the current
// record, and finds by row id that report through indicator 126.
#include "expr.h"
#include "mxbuffer.h"
#include "nativefiles_fixture.h"
#include "tests/support/exprasm.h"
#include "vmstate.h"

namespace {
class RowIdFunc : public NativeFilesTest {
 protected:
  void runCode(const std::string& text) {
    std::string failure;
    code = exasmCode(text, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    expRun(code.data());
  }
  std::vector<int16_t> code;
};

TEST_F(RowIdFunc, FindsByRowIdOfTheCurrentRecordAndMissesAnAbsentOne) {
  open(PEOPLE);
  addPerson(7, "Ann");
  runCode("CONST INTEGER 5; OP GETROWID; OP SERIALIZEROWID; OUTPUT STRING");
  ASSERT_FALSE(errState.pending) << errState.number;
  std::string id = valReg.text;
  EXPECT_FALSE(id.empty());
  Clear(PEOPLE);
  runCode("CONST INTEGER 5; CONST STRING \"" + id + "\"; OP DESERIALIZEROWID; OP FINDBYROWID; OUTPUT INTEGER");
  EXPECT_EQ(valReg.integer, 1);
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 0);
  EXPECT_FALSE(errState.pending);

  std::string absent(id.size(), 'f');
  runCode("CONST INTEGER 5; CONST STRING \"" + absent + "\"; OP DESERIALIZEROWID; OP FINDBYROWID; OUTPUT INTEGER");
  EXPECT_EQ(valReg.integer, 0);
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 1);
  EXPECT_FALSE(errState.pending) << errState.number;   // the not-found error does not stay
}
}  // namespace
