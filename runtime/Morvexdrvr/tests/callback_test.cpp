// The callback table's slot order is the binary contract of every driver
// library: pinned here by name, and by the address of every slot's function.
#include <gtest/gtest.h>

#include "dbops.h"
#include "dbstubs.h"
#include "dbtrans.h"
#include "drvmgr.h"
#include "intfile.h"

// Fails the build, not a run, when a member added to the driver table, or a change of type or
// padding, moves its size off 184 bytes.
static_assert(sizeof(DRIVER_TABLE_T) == 184, "driver table is 184 bytes");
// 400 bytes for 100 pointers means 4 bytes each, so this holds only in a build with 32-bit
// pointers.
static_assert(sizeof(LOADER_GLOBALS_T) == 400, "callback table is 100 pointers");

namespace {
// The position in this list is the slot number: apiInitialize is 0, Open is 8 and apiBufFromHex is
// 99. A name inserted in the middle would shift every slot after it, so the order here must not be
// changed to suit a changed table. A name too many does not compile, while one too few leaves a
// null at the end.
const char* const GOLDEN_ORDER[API_CALLBACK_SLOTS] = {
    "apiInitialize", "apiTerminate", "apiClearAllFiles", "apiCloseAllFiles", "Relate", "Attach", "Reread",
    "Copy_Records", "Open", "Clear", "Close", "ZeroFile", "Delete_DB", "Sort", "Delete", "Save", "Find",
    "Get_Field_Value", "Set_Field_Value", "Get_Field_BCD", "Set_Field_BCD", "Fill_Field", "Field_Map",
    "Create_Field", "Delete_Field", "Create_Index", "Delete_Index", "Begin_Transaction", "End_Transaction",
    "Abort_Transaction", "apiPopError", "apiPostError", "apiLastError", "apiClearErrors",
    "apiFreeErrorStack", "apiPushErrorStack", "apiRestoreErrorStack", "Structure_Start", "Structure_End",
    "Structure_Abort", "Structure_Copy", "Get_Attribute", "Get_Attribute_String", "Set_Attribute",
    "Set_Attribute_String", "Login", "Logout", "Call_Driver", "Output_Aux_File", "apiTextToDate",
    "apiDateToText", "apiNumberToLong", "apiLongToNumber", "apiNumberToDouble", "apiDoubleToNumber",
    "apiTextToNumber", "apiNumberToText", "apiUpperString", "apiLowerString", "apiUpperChar",
    "apiLowerChar", "apiCollateCompare", "apiIsAlpha", "apiIsDigit", "apiIsAlnum", "apiIsUpper",
    "apiIsLower", "apiIsPrint", "apiIsPunct", "apiIsSpace", "apiIsXDigit", "apiIsGraph", "apiNumberAdd",
    "apiNumberSubtract", "apiNumberDivide", "apiNumberMultiply", "apiIntFileOpen", "apiIntFileClose",
    "apiIntFileRead", "apiIntFileWrite", "apiGetFileRecord", "apiRegisterFile", "apiUnregisterFile",
    "apiCheckNumberText", "txPushUndo", "txPopUndo", "Load_Driver", "Unload_Driver", "pathNextCandidate",
    "FindByRowID", "GetRowID", "apiBufAlloc", "apiBufResize", "apiBufFree", "apiBufIsEmpty",
    "apiBufEqual", "apiBufCopy", "apiBufSwap", "apiBufToHex", "apiBufFromHex",
};

// Brings functions of different signatures to the one pointer type the table stores. Taking the
// argument by value turns a function name into its address. The result serves here for comparing
// addresses only; to call through it, a caller must first cast it back to the function's real
// signature.
template <class F>
DRV_OP_T op(F f) { return reinterpret_cast<DRV_OP_T>(f); }

// Checks the names alone. A slot with the right name but the wrong function passes here and is
// caught by the next test.
TEST(CallbackTable, SlotOrderIsTheGoldenOne) {
  // EXPECT_STREQ compares the characters, not the pointers, and the streamed index tells which
  // slot differs.
  for (int32_t i = 0; i < API_CALLBACK_SLOTS; ++i) EXPECT_STREQ(cbSlotName(i), GOLDEN_ORDER[i]) << i;
  // The two nearest indexes outside the range, one below the first slot and one past the last,
  // must give null and not read beyond the table.
  EXPECT_EQ(cbSlotName(-1), nullptr);
  EXPECT_EQ(cbSlotName(API_CALLBACK_SLOTS), nullptr);
}

// Compares addresses, so two functions swapped between their slots are found even when the slot
// names are still in order.
TEST(CallbackTable, SlotsHoldTheirFunctions) {
  // The pointer reaches the live table, not a copy made for the test.
  const DRV_OP_T* g = apiLoaderGlobals()->slot;
  EXPECT_EQ(apiLoaderGlobals(), apiLoaderGlobals());  // one table for every driver
  // Every slot holds the built operation of its name; none stands in.
  const DRV_OP_T golden[API_CALLBACK_SLOTS] = {
      op(apiInitialize), op(apiTerminate), op(apiClearAllFiles), op(apiCloseAllFiles), op(Relate), op(Attach),
      op(Reread), op(Copy_Records), op(Open), op(Clear), op(Close), op(ZeroFile), op(Delete_DB), op(Sort),
      op(Delete), op(Save), op(Find), op(Get_Field_Value), op(Set_Field_Value), op(Get_Field_BCD),
      op(Set_Field_BCD), op(Fill_Field), op(Field_Map), op(Create_Field), op(Delete_Field), op(Create_Index),
      op(Delete_Index), op(Begin_Transaction), op(End_Transaction), op(Abort_Transaction), op(apiPopError),
      op(apiPostError), op(apiLastError), op(apiClearErrors), op(apiFreeErrorStack), op(apiPushErrorStack),
      op(apiRestoreErrorStack), op(Structure_Start), op(Structure_End), op(Structure_Abort), op(Structure_Copy),
      op(Get_Attribute), op(Get_Attribute_String), op(Set_Attribute), op(Set_Attribute_String), op(Login),
      op(Logout), op(Call_Driver), op(Output_Aux_File), op(apiTextToDate), op(apiDateToText),
      op(apiNumberToLong), op(apiLongToNumber), op(apiNumberToDouble), op(apiDoubleToNumber),
      op(apiTextToNumber), op(apiNumberToText), op(apiUpperString), op(apiLowerString), op(apiUpperChar),
      op(apiLowerChar), op(apiCollateCompare), op(apiIsAlpha), op(apiIsDigit), op(apiIsAlnum), op(apiIsUpper),
      op(apiIsLower), op(apiIsPrint), op(apiIsPunct), op(apiIsSpace), op(apiIsXDigit), op(apiIsGraph),
      op(apiNumberAdd), op(apiNumberSubtract), op(apiNumberDivide), op(apiNumberMultiply), op(apiIntFileOpen),
      op(apiIntFileClose), op(apiIntFileRead), op(apiIntFileWrite), op(apiGetFileRecord), op(apiRegisterFile),
      op(apiUnregisterFile), op(apiCheckNumberText), op(txPushUndo), op(txPopUndo), op(Load_Driver),
      op(Unload_Driver), op(pathNextCandidate), op(FindByRowID), op(GetRowID), op(apiBufAlloc),
      op(apiBufResize), op(apiBufFree), op(apiBufIsEmpty), op(apiBufEqual), op(apiBufCopy), op(apiBufSwap),
      op(apiBufToHex), op(apiBufFromHex),
  };
  // The failure message takes its name from GOLDEN_ORDER, so both lists must keep the same order:
  // index 8 is Open in each. An entry left out of the address list would leave a null at its end
  // and fail against a filled slot.
  for (int32_t i = 0; i < API_CALLBACK_SLOTS; ++i) EXPECT_EQ(g[i], golden[i]) << GOLDEN_ORDER[i];
}
}  // namespace
