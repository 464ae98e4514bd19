// Database-layer tests on real native tables: a scratch directory with a
// file list, the layer started with the built-in driver first, and the
// tables "orders" and "counter" created there.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "builtin.h"
#include "dbfixture.h"
#include "dbops.h"
#include "dbtrans.h"
#include "drvmgr.h"
#include "filelist.h"
#include "mxini.h"
#include "mxlocale.h"
#include "natops.h"
#include "tests/support/fieldvalues.h"

// orders: 1 ORDNO numeric 6.0 (index 1), 2 CUSTOMER ASCII 10 (index 2 with
// the record number), 3 AMOUNT numeric 6.2 (no index), 4 NOTE text of
// capacity 32, 5 SHIPPED date. counter: 1 NEXTID numeric 8.0, one record.
enum : int32_t {
  ORDERS = 5, COUNTER = 6,
  F_ORDNO = 1, F_CUSTOMER = 2, F_AMOUNT = 3, F_NOTE = 4, F_SHIPPED = 5,
  F_NEXTID = 1,
};

class E2eTest : public DbTest, protected FieldValues {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    fioInit();
    optSetLocking(0);
    savedReread = localeFormats.rereadRequired;
    savedDriver = natState;
    savedFindRead = dmFindReadMode();
    txReset();
    drvSetBuiltinTable(&natDriverTable);
    ASSERT_EQ(apiInitialize(nullptr, nullptr), 0);
    localeFormats.rereadRequired = 0;  // the start sets the locale formats
    createOrders();
    createCounter();
    listEntry(ORDERS, "orders.dat", "orders");
    listEntry(COUNTER, "counter", "counter");
  }
  // Every test leaves the engine as it found it: the layer's stop closes
  // every file, and the driver-wide settings a test changed go back.
  void TearDown() override {
    apiClearErrors();
    txReset();
    apiTerminate();
    EXPECT_EQ(apiOpenFileCount(), 0) << "files still registered";
    EXPECT_EQ(natDriverTable.openCount, 0) << "the built-in driver still counts open files";
    localeFormats.rereadRequired = savedReread;
    natState = savedDriver;
    dmSetFindReadMode(savedFindRead);
    DbTest::TearDown();
  }

  std::string root(const std::string& name) const { return dir / name; }

  static void addField(DM_FILE_T* cf, uint32_t f, uint16_t offset, uint16_t length, uint8_t type,
                       uint8_t fraction, uint8_t mainIndex, const char* name) {
    NAT_FIELD_T d{offset, length, type, fraction, mainIndex, 0, 0};
    dmSetField(cf, f, &d);
    std::strcpy(cf->fieldNames + (f - 1) * NAT_FIELD_NAME_SIZE, name);
  }

  void create(DM_FILE_T* cf, const std::string& name) {
    ASSERT_FALSE(dmCreate(root(name).c_str(), cf)) << errState.number;
    std::free(cf->fieldNames);
    cf->fieldNames = nullptr;
    dmFreeFile(cf);
  }

  // integrity: the header keeps its checksums.
  void createOrders(bool integrity = false) {
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, 51, 5, 10000);
    if (integrity) cf->header[HDR_INTEGRITY] = NAT_INTEGRITY_ON;
    dmSetRootName(cf, "orders");
    cf->fieldNames = static_cast<char*>(std::calloc(5, NAT_FIELD_NAME_SIZE));
    addField(cf, F_ORDNO, 1, 3, NAT_NUMERIC, 0, 1, "ORDNO");
    addField(cf, F_CUSTOMER, 4, 10, NAT_ASCII, 0, 2, "CUSTOMER");
    addField(cf, F_AMOUNT, 14, 3, NAT_NUMERIC, 1, 0, "AMOUNT");
    addField(cf, F_NOTE, 17, 32, NAT_TEXT, 0, 0, "NOTE");
    addField(cf, F_SHIPPED, 49, 3, NAT_DATE, 0, 0, "SHIPPED");
    NAT_INDEX_T byNumber{}, byCustomer{};
    byNumber.segments = 1;
    byNumber.field[0] = F_ORDNO;
    byCustomer.segments = 2;
    byCustomer.field[0] = F_CUSTOMER;
    byCustomer.field[1] = 0;
    dmSetIndex(cf, 1, &byNumber);
    dmSetIndex(cf, 2, &byCustomer);
    create(cf, "orders");
  }

  void createCounter() {
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, 8, 1, 1);
    dmSetRootName(cf, "counter");
    cf->fieldNames = static_cast<char*>(std::calloc(1, NAT_FIELD_NAME_SIZE));
    addField(cf, F_NEXTID, 1, 4, NAT_NUMERIC, 0, 0, "NEXTID");
    create(cf, "counter");
  }

  static void listEntry(int32_t file, const char* rootName, const char* logical) {
    FILELIST_ENTRY_T e{};
    std::strcpy(e.rootName, rootName);
    std::strcpy(e.logicalName, logical);
    ASSERT_EQ(flWriteEntry(file, &e), 0);
  }

  // Opens "orders" by its logical name.
  void openOrders(int32_t mode = 0) {
    int32_t file = 0;
    Open("orders", mode, &file);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    ASSERT_EQ(file, ORDERS);
  }

  // Saves a new order.
  void addOrder(int32_t ordno, const char* customer) {
    Clear(ORDERS);
    setNumber(ORDERS, F_ORDNO, ordno);
    setText(ORDERS, F_CUSTOMER, customer);
    Save(ORDERS);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  }

  uint8_t savedReread = 0;
  NAT_DRIVER_STATE_T savedDriver{};
  int savedFindRead = 0;
};
