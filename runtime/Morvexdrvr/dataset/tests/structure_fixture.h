// A three-level structure on real native tables: customer serves orders,
// orders serves lines, each constrained to its parent, each with a
// recording user object; current records A1, order 10 and line 100.
#pragma once
#include "ds_fixture.h"

using Trace = std::vector<std::string>;

class Structure : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    makeTables();
    cust = makeDataSet("customer");
    ord = makeDataSet("orders", &cust->object);
    line = makeDataSet("lines", &ord->object);
    send(cust, DSM_SET_MAIN, CUST);
    send(ord, DSM_SET_MAIN, ORD);
    send(line, DSM_SET_MAIN, LINE);
    send(ord, 351);
    send(line, 351);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    uc = makeUser("customerForm");
    uo = makeUser("orderForm");
    ul = makeUser("lineForm");
    send(cust, DSM_ADD_USER, uc->id);
    send(ord, DSM_ADD_USER, uo->id);
    send(line, DSM_ADD_USER, ul->id);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    setText(CUST, C_CODE, "A1");
    find(cust, CUST);
    setNumber(ORD, O_ORDNO, 10);
    find(ord, ORD);
    setNumber(LINE, L_LINENO, 100);
    find(line, LINE);
    ASSERT_EQ(number(ORD, O_ORDNO), 10);
    ASSERT_FALSE(bufIsEmpty(&line->rowId));
    calls().clear();
  }
  // An equal find on index 1 through the data set.
  static void find(DATA_SET_T* ds, int32_t file) {
    ASSERT_EQ(send(ds, DSM_FIND, (1 << 16) | FIND_EQ, file), 0) << errState.number << " " << errState.extra;
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  }
  DATA_SET_T *cust = nullptr, *ord = nullptr, *line = nullptr;
  OBJECT_T *uc = nullptr, *uo = nullptr, *ul = nullptr;
};

