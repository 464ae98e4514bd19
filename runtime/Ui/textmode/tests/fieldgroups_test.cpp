// Field groups built by the object commands on a page of six fields in two
// columns.
#include "fieldgroups.h"
#include "ui_fixture.h"
#include "uistubs.h"

namespace {
enum : int16_t { C_GROUP = 1113, C_EXTEND = 1124 };
enum : uint32_t { OUT = 200 };

class FieldGroups : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    b_.add(CODE_RETURN);
    b_.addTextPage("_ _\n_ _\n_ _");   // fields 1 to 6; columns 0, 2, 0, 2, 0, 2
  }
  void TearDown() override {
    objEndUi();
    UiTest::TearDown();
  }
  int32_t list(const std::vector<int32_t>& values) {
    std::vector<OPERAND_T> ops;
    for (int32_t v : values) ops.push_back(pbConst(v));
    return argList(b_, ops);
  }
  void start() {
    load(b_);
    objStartUi();
    ASSERT_FALSE(errState.pending);
  }
  // Runs the command; the group's fields, or the error number.
  static std::vector<int32_t> run(int16_t code, int32_t list, int32_t group = 0) {
    sysint.words[OUT] = group;
    vm.code = code;
    vm.op1 = pbSysint(OUT);
    vm.op2 = pbConst(list);
    vmObjectCommands();
    if (errState.pending) {
      std::vector<int32_t> e{-errState.number};
      errClear();
      return e;
    }
    const FIELD_GROUP_T* g = fgGroup(-sysint.words[OUT]);
    if (!g) return {};
    return std::vector<int32_t>(g->fields, g->fields + g->base);
  }
  ProgBuilder b_;
};

TEST_F(FieldGroups, ItemsNameFieldsRunsAndColumns) {
  struct CASE_T {
    std::vector<int32_t> list;   // page, items, fields to add
    std::vector<int32_t> fields; // or the error, negated
  };
  std::vector<CASE_T> cases = {
      {{1, -1, 1, 3, 3}, {1, 3, 5}},               // down the first column
      {{1, -1, 2, 3, 3}, {2, 4, 6}},
      {{1, -2, 2, 3, 3}, {2, 3, 4}},               // consecutive numbers
      {{1, -3, 1, 2, 3, 6}, {1, 2, 3, 4, 5, 6}},   // runs of two, each below the last
      {{1, 4, 6, 2}, {4, 6}},                      // single fields
      {{1, 4, 6, 5, 2}, {4, 6}},                   // no room for the third
      {{1, 4, 0}, {-FG_ERR_BAD_FIELD}},            // no fields
      {{1, -1, 5, 2, 2}, {-FG_ERR_BAD_FIELD}},     // nothing below field 5
  };
  std::vector<int32_t> lists;
  for (const CASE_T& c : cases) lists.push_back(list(c.list));
  start();
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(run(C_GROUP, lists[i]), cases[i].fields) << i;
  EXPECT_EQ(fieldGroups.count, 7) << "no group without fields; a failed column walk keeps its group";
}

TEST_F(FieldGroups, AGroupOverAGroupAndExtending) {
  int32_t first = list({1, -1, 1, 3, 3});    // group 1: 1, 3, 5
  int32_t over = list({-1, -2, 2, 2, 2});    // positions 2 and 3 of group 1
  int32_t column = list({-1, -1, 1, 2, 2});  // one column over the group: positions 1, 2
  int32_t outside = list({-1, 4, 1});        // position 4 does not exist: stands as 1
  int32_t more = list({1, 6, 1});
  int32_t missing = list({1, 6, 1});
  start();
  EXPECT_EQ(run(C_GROUP, first), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(sysint.words[OUT], -1);
  EXPECT_EQ(run(C_GROUP, over), (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(fgGroup(2)->page, 1);
  EXPECT_EQ(run(C_GROUP, column), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(run(C_GROUP, outside), std::vector<int32_t>{-FG_ERR_BAD_FIELD});
  EXPECT_EQ(fgGroup(4)->fields[0], 1);
  EXPECT_EQ(run(C_EXTEND, more, -1), (std::vector<int32_t>{1, 3, 5, 6}));
  EXPECT_EQ(run(C_EXTEND, missing, -9), std::vector<int32_t>{-FG_ERR_BAD_FIELD});
  objEndUi();
  EXPECT_EQ(fieldGroups.count, 0) << "emptied at the end of the run";
  objStartUi();
}
}  // namespace
