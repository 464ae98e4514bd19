// Relations, rereads and the open-file stack on real native tables: a parent
// "part" and a child "line" whose fields relate to it (and it back to them).
#include "dbstubs.h"
#include "e2e_fixture.h"

namespace {
// part (shared): 1 CODE ASCII 10 (index 1), 2 NAME ASCII 12 (no index), 3 LASTLINE
// numeric 4.0 (index 2) related to line.ID.
// line: 1 ID numeric 4.0 (index 1), 2 PCODE ASCII 10 related to part.CODE,
// 3 LABEL ASCII 10 related to part.NAME (no index there).
enum : int32_t {
  PART = 7, LINE = 8,
  P_CODE = 1, P_NAME = 2, P_LASTLINE = 3,
  L_ID = 1, L_PCODE = 2, L_LABEL = 3,
};

class RelateTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    createPart();
    createLine();
    listEntry(PART, "part", "part");
    listEntry(LINE, "line", "line");
    openFile("part", PART);
    openFile("line", LINE);
    addPart("BOLT", "Hex bolt", 2);
    addPart("NUT", "Square nut", 1);
    addLine(1, "NUT");
    addLine(2, "BOLT");
    Clear(PART);
    Clear(LINE);
  }

  static void field(DM_FILE_T* cf, uint32_t f, uint16_t offset, uint16_t length, uint8_t type, uint8_t index,
                    uint16_t relatedFile, uint8_t relatedField, const char* name) {
    NAT_FIELD_T d{offset, length, type, 0, index, relatedFile, relatedField};
    dmSetField(cf, f, &d);
    std::strcpy(cf->fieldNames + (f - 1) * NAT_FIELD_NAME_SIZE, name);
  }
  static void index(DM_FILE_T* cf, uint32_t number, uint32_t f) {
    NAT_INDEX_T x{};
    x.segments = 1;
    x.field[0] = f;
    dmSetIndex(cf, number, &x);
  }
  void createPart() {
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, 24, 3, 1000);
    dmSetRootName(cf, "part");
    cf->header[HDR_LOCK_TYPE] = 1;  // shared: reread under multi-user locking
    cf->fieldNames = static_cast<char*>(std::calloc(3, NAT_FIELD_NAME_SIZE));
    field(cf, P_CODE, 1, 10, NAT_ASCII, 1, 0, 0, "CODE");
    field(cf, P_NAME, 11, 12, NAT_ASCII, 0, 0, 0, "NAME");
    field(cf, P_LASTLINE, 23, 2, NAT_NUMERIC, 2, LINE, L_ID, "LASTLINE");
    index(cf, 1, P_CODE);
    index(cf, 2, P_LASTLINE);
    create(cf, "part");
  }
  void createLine() {
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, 22, 3, 1000);
    dmSetRootName(cf, "line");
    cf->fieldNames = static_cast<char*>(std::calloc(3, NAT_FIELD_NAME_SIZE));
    field(cf, L_ID, 1, 2, NAT_NUMERIC, 1, 0, 0, "ID");
    field(cf, L_PCODE, 3, 10, NAT_ASCII, 0, PART, P_CODE, "PCODE");
    field(cf, L_LABEL, 13, 10, NAT_ASCII, 0, PART, P_NAME, "LABEL");
    index(cf, 1, L_ID);
    create(cf, "line");
  }
  void openFile(const char* name, int32_t expected) {
    int32_t file = 0;
    Open(name, 0, &file);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    ASSERT_EQ(file, expected);
  }
  void addPart(const char* code, const char* name, int32_t lastLine) {
    Clear(PART);
    setText(PART, P_CODE, code);
    setText(PART, P_NAME, name);
    setNumber(PART, P_LASTLINE, lastLine);
    Save(PART);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  }
  void addLine(int32_t id, const char* code) {
    Clear(LINE);
    setNumber(LINE, L_ID, id);
    setText(LINE, L_PCODE, code);
    Save(LINE);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  }
  void findLine(int32_t id) {
    Clear(LINE);
    setNumber(LINE, L_ID, id);
    Find(LINE, 1, FIND_EQ);
    ASSERT_FALSE(errState.pending) << errState.number;
  }
  // The touched bytes of files 1..9 as one string.
  static std::string touched() {
    std::string s;
    for (int32_t f = 1; f <= 9; ++f) s += static_cast<char>(Get_Attribute(f, 0, 0, MX_FILE_TOUCHED));
    return s;
  }
  static int32_t status(int32_t file) { return Get_Attribute(file, 0, 0, MX_FILE_STATUS); }
};

TEST_F(RelateTest, AChildFillsAndFindsItsParentOverAnIndexedField) {
  openOrders();  // open but unrelated: stays "0"
  findLine(2);
  Relate(LINE);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  EXPECT_EQ(text(PART, P_CODE), "BOLT");
  EXPECT_EQ(text(PART, P_NAME), "Hex bolt");
  EXPECT_EQ(status(PART), 1);
  EXPECT_EQ(touched(), "000000220");
  EXPECT_EQ(apiGetTouched(API_MAX_FILES), TOUCHED_NO);
  // LABEL relates to NAME, which has no index: nothing moved there.
  EXPECT_EQ(text(LINE, L_LABEL), "");
  // Relating again leaves the found parent as it is and marks it again.
  Relate(LINE);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(text(PART, P_NAME), "Hex bolt");
  EXPECT_EQ(touched(), "000000220");
}

TEST_F(RelateTest, AParentThatIsNotFoundIsClearedWithoutError) {
  Clear(LINE);
  setNumber(LINE, L_ID, 9);
  setText(LINE, L_PCODE, "WASHER");
  Relate(LINE);  // no active child record: its byte is "1"
  EXPECT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(status(PART), 0);
  EXPECT_EQ(text(PART, P_CODE), "");
  EXPECT_EQ(touched(), "000000110");
}

TEST_F(RelateTest, MutuallyRelatedFilesAreEachVisitedOnce) {
  // part.LASTLINE relates to line.ID and line.PCODE back to part.CODE.
  Clear(PART);
  setText(PART, P_CODE, "NUT");
  Find(PART, 1, FIND_EQ);
  ASSERT_FALSE(errState.pending);
  Relate(PART);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(number(LINE, L_ID), 1);
  EXPECT_EQ(text(LINE, L_PCODE), "NUT");
  EXPECT_EQ(text(PART, P_CODE), "NUT");  // the walk did not come back to part
  EXPECT_EQ(touched(), "000000220");
}

TEST_F(RelateTest, RelateAndAttachOfAFileThatIsNotOpen) {
  for (auto op : {+[](int32_t f) { Relate(f); }, +[](int32_t f) { Attach(f); }}) {
    op(3);
    ASSERT_TRUE(errState.pending);
    EXPECT_EQ(errState.number, DBERR_FILE_NOT_OPEN);
    apiClearErrors();
  }
  Attach(3);
  EXPECT_NE(pendingText().find("Attach"), std::string::npos) << pendingText();
}

TEST_F(RelateTest, AttachCopiesTheParentsValuesAndRefusesUnequalLengths) {
  Clear(PART);
  setText(PART, P_CODE, "BOLT");
  Find(PART, 1, FIND_EQ);
  Clear(LINE);
  Attach(LINE);
  // PCODE (10) takes CODE (10); LABEL (10) against NAME (12) is refused.
  ASSERT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, REL_ERR_INCOMPATIBLE);
  apiClearErrors();
  EXPECT_EQ(text(LINE, L_PCODE), "BOLT");
  EXPECT_EQ(text(LINE, L_LABEL), "");
}

TEST_F(RelateTest, RelatingFieldsOfIncompatibleTypesOrLengths) {
  struct CASE_T {
    int32_t childField, parentFile, parentField;
    uint16_t error;
  } cases[] = {
      {L_ID, PART, P_CODE, REL_ERR_INCOMPATIBLE},     // numeric against string
      {L_PCODE, PART, P_NAME, REL_ERR_LENGTHS_DIFFER},  // 10 against 12
      {L_ID, PART, P_LASTLINE, 0},
  };
  findLine(1);
  for (const CASE_T& c : cases) {
    bool changed = apiRelateField(LINE, c.childField, c.parentFile, c.parentField);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.childField << "->" << c.parentField;
    EXPECT_EQ(changed, c.error == 0);
    apiClearErrors();
  }
  EXPECT_EQ(number(PART, P_LASTLINE), 1);
}

TEST_F(RelateTest, RereadBeginsATransactionAndMarksTheSharedFiles) {
  findLine(2);
  Relate(LINE);
  optSetLocking(1);
  Reread();
  EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_TRAN_COUNT), 1);
  // Only the shared part is reread; line is not shared.
  EXPECT_EQ(touched(), "000000200");
  EXPECT_EQ(text(PART, P_NAME), "Hex bolt");
  End_Transaction();
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_TRAN_COUNT), 0);
  // Without multi-user locking the bytes stay as they are.
  optSetLocking(0);
  Clear(PART);
  apiSetTouched(PART, TOUCHED_YES);
  Reread();
  End_Transaction();
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(apiGetTouched(PART), TOUCHED_YES);
}

TEST_F(RelateTest, TheOpenFileStack) {
  struct CASE_T {
    void (*op)(int);
    int mode;
    uint16_t error;
  } bad[] = {
      {apiPopOpenFiles, 0, OFS_ERR_NOTHING_PUSHED},
      {apiPushOpenFiles, 2, DBERR_BAD_ARGUMENT},
      {apiPopOpenFiles, 3, DBERR_BAD_ARGUMENT},
  };
  for (const CASE_T& c : bad) {
    c.op(c.mode);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.mode;
    apiClearErrors();
  }
  // Mode 0 hides the files; pop mode 2 puts exactly them back.
  apiPushOpenFiles(0);
  EXPECT_EQ(apiOpenFileCount(), 0);
  EXPECT_EQ(apiGetFileRecord(PART), nullptr);
  EXPECT_EQ(apiGetFieldCount(LINE), 0);
  apiPopOpenFiles(2);
  ASSERT_FALSE(errState.pending);
  EXPECT_EQ(apiOpenFileCount(), 2);
  EXPECT_EQ(apiOpenFileAt(0), PART);
  EXPECT_EQ(apiOpenFileAt(1), LINE);
  EXPECT_EQ(apiGetFieldCount(LINE), 3);
  EXPECT_EQ(apiOpenFrameDepth(), 0);
  // Pop mode 0 closes what the chained program opened and restores the rest.
  int32_t before = drvAt(1)->openCount;
  apiPushOpenFiles(0);
  openOrders();
  apiPopOpenFiles(0);
  EXPECT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(drvAt(1)->openCount, before);
  EXPECT_EQ(apiOpenFileCount(), 2);
  EXPECT_EQ(apiGetFileRecord(ORDERS), nullptr);
  // Mode 1 keeps the files visible and pop mode 1 keeps those open since.
  apiPushOpenFiles(1);
  EXPECT_EQ(apiOpenFileCount(), 2);
  openOrders();
  apiPopOpenFiles(1);
  EXPECT_EQ(apiOpenFileCount(), 3);
  EXPECT_EQ(apiGetFieldCount(ORDERS), 5);
}

TEST_F(RelateTest, TerminationClosesTheFilesAFrameStillHides) {
  apiPushOpenFiles(0);
  apiPushOpenFiles(0);
  EXPECT_EQ(apiOpenFrameDepth(), 2);
  apiTerminate();
  EXPECT_EQ(apiOpenFrameDepth(), 0);
  EXPECT_EQ(drvCount() > 0 ? drvAt(1)->openCount : 0, 0);
  ASSERT_EQ(apiInitialize(nullptr, nullptr), 0);
}

TEST_F(RelateTest, DriversReachTheRelationsThroughTheCallbackTable) {
  LOADER_GLOBALS_T& g = *apiLoaderGlobals();
  EXPECT_EQ(g.slot[4], reinterpret_cast<DRV_OP_T>(&Relate));
  EXPECT_EQ(g.slot[5], reinterpret_cast<DRV_OP_T>(&Attach));
  EXPECT_EQ(g.slot[6], reinterpret_cast<DRV_OP_T>(&Reread));
}
}  // namespace
