// The compare "file has a current record" on a real native table, named by
// its number or by one of its fields.
#include "nativefiles_fixture.h"

namespace {
enum : int32_t { IND = 9 };

int16_t hasRecordCode(bool negate) { return int16_t(0x4000 | (IND << 6) | 41 | (negate ? 0x2000 : 0)); }

class HasRecord : public NativeFilesTest {
 protected:
  // Runs the compare alone and answers the indicator it left.
  uint8_t compare(const OPERAND_T& file, bool negate) {
    ProgBuilder b;
    b.add(hasRecordCode(negate), file);
    progUnload();
    load(b);
    vm.indicators[IND] = 2;  // neither answer
    vmInterpret();
    EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    return vm.indicators[IND];
  }
};

TEST_F(HasRecord, FollowsTheRecordOfAnOpenFile) {
  open(PEOPLE);
  const OPERAND_T byNumber = pbConst(PEOPLE);
  const OPERAND_T byField = pbOperand(PB_CLASS_FIELD, PEOPLE | (F_NAME << 16), PB_STRING);
  int32_t id = 0;
  for (const OPERAND_T& op : {byNumber, byField}) {
    Clear(PEOPLE);
    EXPECT_EQ(compare(op, false), 0) << "a cleared buffer has no record";
    addPerson(++id, "ADA");
    ASSERT_NE(Get_Attribute(PEOPLE, 0, 0, MX_FILE_STATUS), 0);
    EXPECT_EQ(compare(op, false), 1) << "class " << int(op.opClass);
    EXPECT_EQ(compare(op, true), 0) << "class " << int(op.opClass);
    Clear(PEOPLE);
    EXPECT_EQ(compare(op, true), 1) << "class " << int(op.opClass);
  }
}

TEST_F(HasRecord, AnotherFilesRecordDoesNotCount) {
  open(PEOPLE);
  open(PLACES);
  addPerson(1, "BEA");
  Clear(PLACES);
  EXPECT_EQ(compare(pbConst(PLACES), false), 0);
  EXPECT_EQ(compare(pbConst(PEOPLE), false), 1);
}
}  // namespace
