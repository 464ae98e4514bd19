// Data-set tests on real native tables: a started runtime (object system
// and database layer) over a scratch directory, three related tables, a
// data-set class and a recording user-object class.
//
// customer 5: 1 CODE ASCII 4 (index 1), 2 NAME ASCII 10.
// orders 6:   1 ORDNO numeric 4.0 (index 1), 2 CODE ASCII 4 related to
//             customer.CODE, index 2 = (CODE, record number).
// lines 7:    1 LINENO numeric 4.0 (index 1), 2 ORDNO numeric 4.0 related to
//             orders.ORDNO, index 2 = (ORDNO, record number).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dataset.h"
#include "dbops.h"
#include "dbstubs.h"
#include "dbtrans.h"
#include "fileio.h"
#include "filelist.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxlocale.h"
#include "mxrun.h"
#include "natfile.h"
#include "natops.h"
#include "number.h"
#include "objects.h"
#include "platform/cmdline/cmdline.h"
#include "platform/msgsink/msgsink.h"
#include "vmstate.h"
#include "tests/support/fieldvalues.h"
#include "tests/support/testfiles.h"
#include "typegard_load.h"

// Gives data-set tests a started runtime in a scratch directory and records messages that objects
// receive. SetUp starts the runtime, points the file search at the directory and registers the
// classes; makeTables then creates and fills the related tables, and makeDataSet and makeUser
// create objects. Messages reach the static handlers, which append to calls(), and trace and
// lastCall read that list back by object id. The list, the answers in wants() and the two hooks
// are static, so SetUp resets them for the next test.
enum : int32_t {
  CUST = 5, ORD = 6, LINE = 7,
  C_CODE = 1, C_NAME = 2,
  O_ORDNO = 1, O_CODE = 2,
  L_LINENO = 1, L_ORDNO = 2,
};

// One message a recording user object received, with the file sets then.
struct UserCall {
  int32_t user, message, a1, a2;
  // Copied while the message is handled, since the global sets may change before the test looks.
  bool touched[8], cleared[8];  // files 0..7
};

class DsTest : public ::testing::Test, protected FieldValues {
 protected:
  // Static because the class handlers are plain functions without a fixture pointer.
  static std::vector<UserCall>& calls() {
    static std::vector<UserCall> list;
    return list;
  }
  // Answers of message 422 by object id (users and data sets).
  static std::map<int32_t, int32_t>& wants() {
    static std::map<int32_t, int32_t> answers;
    return answers;
  }

  static int32_t userHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
    // Creation, destruction and the record size query go to the base handler and are not recorded,
    // so a user object's trace holds none of them.
    if (m == MSG_CREATE || m == MSG_DESTROY || m == MSG_RECORD_SIZE) return COBJECT_HANDLER(o, m, a1, a2);
    // An id without an entry gets 0, which operator[] inserts; the question itself is not
    // recorded.
    if (m == DSM_WANTS_FIND) return wants()[o->id];
    UserCall c{o->id, m, a1, a2, {}, {}};
    for (int32_t f = 0; f < 8; ++f) {
      c.touched[f] = bitsTest(bitsTouchedFiles, f);
      c.cleared[f] = bitsTest(dsClearedFiles, f);
    }
    // Recorded before the hook runs, so messages the hook causes follow this one in the list.
    calls().push_back(c);
    if (onUser) return onUser(o, m, a1, a2);
    return 0;
  }
  // A plain function pointer: a test's lambda cannot capture and has to reach its data through
  // static variables.
  static inline int32_t (*onUser)(OBJECT_T*, int32_t, int32_t, int32_t) = nullptr;
  static inline bool (*onDataSet)(OBJECT_T*, int32_t, int32_t, int32_t, int32_t*) = nullptr;

  // A program's data-set class: answers 422 from the table and what the
  // test's method answers (true: handled), the rest built in.
  static int32_t dataSetClass(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
    if (m == DSM_WANTS_FIND && o->id != OBJ_ID_NULL) return wants()[o->id];
    int32_t answer = 0;
    // When the hook returns true its answer stands, and neither the recording nor the built-in
    // handling below runs.
    if (onDataSet && o->id != OBJ_ID_NULL && onDataSet(o, m, a1, a2, &answer)) return answer;
    if (m == DSM_HAS_RECORD || m == DSM_USERS_GONE) calls().push_back({o->id, m, a1, a2, {}, {}});
    return objForwardSend(o, m, a1, a2);
  }

  void SetUp() override {
    // mkdtemp writes the name it picks over the X characters, so the template must be a writable
    // array.
    char tmpl[] = "/tmp/vxdsXXXXXX";
    dir = mkdtemp(tmpl);
    // Zero-filled entries up to FL_LAST_ENTRY give flWriteEntry a slot for the numbers that create
    // uses. The temporary stream closes at the end of the statement, so the file is complete
    // before the runtime starts.
    std::ofstream(dir + "/filelist.cfg", std::ios::binary)
        << std::string((FL_LAST_ENTRY + 1) * sizeof(FILELIST_ENTRY_T), '\0');
    platMessageSetEcho(false);
    errClear();
    platSetCommandLine("prog.exe");
    sysSetTypesLibraryDir((tsBuildDir() + "/lib").c_str());   // this test program is the runtime; Typegard is the build's
    vmSplitCommandLine(platGetCommandLine());
    vmSetup();
    ASSERT_FALSE(errState.pending) << errState.number;
    flClose();
    pathSetSearchList(dir.c_str());
    optSetLocking(0);
    localeFormats.rereadRequired = 0;
    calls().clear();
    wants().clear();
    onUser = nullptr;
    onDataSet = nullptr;
    dsClass = clsAddClass(DATA_SET_HANDLER, 1, 0, 0, 0, -1);
    programClass = clsAddClass(dataSetClass, dsClass, 0, 0, 0, -1);
    userClass = clsAddClass(userHandler, 1, 0, 0, 0, -1);
    // Object 2 is the desktop, which names messages for the error texts.
    int32_t desktopClass = clsAddClass(HELP_HANDLER, 1, 0, 0, 0, -1);
    if (objTable.highest < OBJ_ID_DESKTOP) objCreate(nullptr, OBJ_RECORD_SIZE, desktopClass, "DESKTOP", 0, 0, 0);
  }
  void TearDown() override {
    // An error the test left pending must not disturb the shutdown, and the second errClear drops
    // what the shutdown raised. The directory is removed last, after the file list is closed.
    errClear();
    apiClearErrors();
    txReset();
    shutRunHandlers();
    errClear();
    flClose();
    pathFreeSearchList();
    std::system(("rm -rf '" + dir + "'").c_str());
  }

  // ---- Tables -----------------------------------------------------------------------
  static void field(DM_FILE_T* cf, uint32_t f, uint16_t offset, uint16_t length, uint8_t type, uint8_t index,
                    uint16_t relatedFile, uint8_t relatedField, const char* name) {
    NAT_FIELD_T d{offset, length, type, 0, index, relatedFile, relatedField};
    dmSetField(cf, f, &d);
    // Fields count from 1 but name slots from 0; the name and its terminator must fit in
    // NAT_FIELD_NAME_SIZE.
    std::strcpy(cf->fieldNames + (f - 1) * NAT_FIELD_NAME_SIZE, name);
  }
  static void index(DM_FILE_T* cf, uint32_t number, uint32_t first, bool withRecordNumber) {
    NAT_INDEX_T x{};
    x.segments = withRecordNumber ? 2 : 1;
    x.field[0] = first;
    // Field 0 as second segment is the record number, which keeps equal keys apart: orders 10 and
    // 11 both have CODE A1.
    x.field[1] = 0;
    dmSetIndex(cf, number, &x);
  }
  void create(DM_FILE_T* cf, const char* name, int32_t number) {
    ASSERT_FALSE(dmCreate((dir + "/" + name).c_str(), cf)) << errState.number;
    // The names block was allocated in table; it is freed here and the pointer nulled before
    // dmFreeFile gets the struct. The caller must not use cf after create.
    std::free(cf->fieldNames);
    cf->fieldNames = nullptr;
    dmFreeFile(cf);
    FILELIST_ENTRY_T e{};
    std::strcpy(e.rootName, name);
    std::strcpy(e.logicalName, name);
    ASSERT_EQ(flWriteEntry(number, &e), 0);
    int32_t file = 0;
    // Open needs the entry just written and must answer the same number, since tests address files
    // by constant. A failed ASSERT leaves only create; the calling function runs on.
    Open(name, 0, &file);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    ASSERT_EQ(file, number);
  }
  static DM_FILE_T* table(uint32_t length, uint32_t fields, const char* root) {
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, length, fields, 1000);
    dmSetRootName(cf, root);
    cf->fieldNames = static_cast<char*>(std::calloc(fields, NAT_FIELD_NAME_SIZE));
    return cf;
  }
  // The three tables with their records: customers A1, B2, C3; orders 10
  // and 11 of A1, 20 and 21 of B2; lines 100, 101 of order 10, 110 of 11,
  // 200 of 20 and 210 of 21.
  void makeTables() {
    // The record length is the sum of the field lengths: 4 + 10 here, 2 + 4 for orders and 2 + 2
    // for lines.
    DM_FILE_T* c = table(14, 2, "customer");
    field(c, C_CODE, 1, 4, NAT_ASCII, 1, 0, 0, "CODE");
    field(c, C_NAME, 5, 10, NAT_ASCII, 0, 0, 0, "NAME");
    index(c, 1, C_CODE, false);
    create(c, "customer", CUST);
    DM_FILE_T* o = table(6, 2, "orders");
    field(o, O_ORDNO, 1, 2, NAT_NUMERIC, 1, 0, 0, "ORDNO");
    field(o, O_CODE, 3, 4, NAT_ASCII, 0, CUST, C_CODE, "CODE");
    index(o, 1, O_ORDNO, false);
    index(o, 2, O_CODE, true);
    create(o, "orders", ORD);
    DM_FILE_T* l = table(4, 2, "lines");
    field(l, L_LINENO, 1, 2, NAT_NUMERIC, 1, 0, 0, "LINENO");
    field(l, L_ORDNO, 3, 2, NAT_NUMERIC, 0, ORD, O_ORDNO, "ORDNO");
    index(l, 1, L_LINENO, false);
    index(l, 2, L_ORDNO, true);
    create(l, "lines", LINE);
    for (const char* code : {"A1", "B2", "C3"}) {
      Clear(CUST);
      setText(CUST, C_CODE, code);
      setText(CUST, C_NAME, std::string("Firm ") + code);
      Save(CUST);
    }
    // Record numbers follow this order, so order 21 is record 4; tests that find by record number
    // rely on it.
    for (auto [n, code] : std::vector<std::pair<int, const char*>>{{10, "A1"}, {11, "A1"}, {20, "B2"}, {21, "B2"}}) {
      Clear(ORD);
      setNumber(ORD, O_ORDNO, n);
      setText(ORD, O_CODE, code);
      Save(ORD);
    }
    for (auto [n, order] : std::vector<std::pair<int, int>>{{100, 10}, {101, 10}, {110, 11}, {200, 20}, {210, 21}}) {
      Clear(LINE);
      setNumber(LINE, L_LINENO, n);
      setNumber(LINE, L_ORDNO, order);
      Save(LINE);
    }
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    for (int32_t f : {CUST, ORD, LINE}) Clear(f);
  }

  // ---- Objects ----------------------------------------------------------------------
  DATA_SET_T* makeDataSet(const char* label, OBJECT_T* parent = nullptr, int32_t cls = 0) {
    // The record must begin with its OBJECT_T, because the cast below treats both as one address.
    // A class of 0 selects programClass.
    OBJECT_T* o = objCreate(parent, sizeof(DATA_SET_T), cls ? cls : programClass, label, 0, 0, 0);
    EXPECT_TRUE(o) << errState.number;
    return reinterpret_cast<DATA_SET_T*>(o);
  }
  OBJECT_T* makeUser(const char* label, int32_t wantsFind = 0) {
    OBJECT_T* o = objCreate(nullptr, OBJ_RECORD_SIZE, userClass, label, 0, 0, 0);
    wants()[o->id] = wantsFind;
    return o;
  }
  static int32_t send(DATA_SET_T* ds, int32_t m, int32_t a1 = 0, int32_t a2 = 0) { return objSend(&ds->object, m, a1, a2); }
  // The calls a user received, as "message(a1,a2)" texts.
  static std::vector<std::string> trace(const OBJECT_T* user) {
    std::vector<std::string> out;
    for (const UserCall& c : calls())
      if (c.user == user->id) out.push_back(std::to_string(c.message) + "(" + std::to_string(c.a1) + "," + std::to_string(c.a2) + ")");
    return out;
  }
  // The result points into calls() and holds until another message is recorded or the list is
  // cleared; it is null when the object received none.
  static const UserCall* lastCall(const OBJECT_T* user) {
    const UserCall* last = nullptr;
    for (const UserCall& c : calls())
      if (c.user == user->id) last = &c;
    return last;
  }

  std::string dir;
  int32_t dsClass = 0, programClass = 0, userClass = 0;
};
