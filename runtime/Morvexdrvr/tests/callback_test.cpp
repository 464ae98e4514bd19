// The callback table's slot order is the binary contract of every driver
// library: pinned here by name, and by address for the functions built.
#include <gtest/gtest.h>

#include "dbops.h"
#include "dbstubs.h"
#include "dbtrans.h"
#include "drvmgr.h"
#include "intfile.h"

static_assert(sizeof(DRIVER_TABLE_T) == 184, "driver table is 184 bytes");
static_assert(sizeof(LOADER_GLOBALS_T) == 400, "callback table is 100 pointers");

namespace {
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

template <class F>
DRV_OP_T op(F f) { return reinterpret_cast<DRV_OP_T>(f); }

TEST(CallbackTable, SlotOrderIsTheGoldenOne) {
  for (int32_t i = 0; i < API_CALLBACK_SLOTS; ++i) EXPECT_STREQ(cbSlotName(i), GOLDEN_ORDER[i]) << i;
  EXPECT_EQ(cbSlotName(-1), nullptr);
  EXPECT_EQ(cbSlotName(API_CALLBACK_SLOTS), nullptr);
}

TEST(CallbackTable, SlotsHoldTheirFunctions) {
  const DRV_OP_T* g = apiLoaderGlobals()->slot;
  EXPECT_EQ(apiLoaderGlobals(), apiLoaderGlobals());  // one table for every driver
  const struct { int32_t slot; DRV_OP_T function; } golden[] = {
      {0, op(apiInitialize)}, {1, op(apiTerminate)}, {2, op(apiClearAllFiles)}, {3, op(apiCloseAllFiles)},
      {8, op(Open)}, {9, op(Clear)}, {10, op(Close)}, {11, op(ZeroFile)}, {14, op(Delete)}, {15, op(Save)},
      {16, op(Find)}, {17, op(Get_Field_Value)}, {18, op(Set_Field_Value)}, {19, op(Get_Field_BCD)},
      {20, op(Set_Field_BCD)}, {21, op(Fill_Field)}, {22, op(Field_Map)}, {27, op(Begin_Transaction)},
      {28, op(End_Transaction)}, {29, op(Abort_Transaction)}, {30, op(apiPopError)}, {31, op(apiPostError)},
      {32, op(apiLastError)}, {33, op(apiClearErrors)}, {34, op(apiFreeErrorStack)},
      {35, op(apiPushErrorStack)}, {36, op(apiRestoreErrorStack)}, {41, op(Get_Attribute)},
      {42, op(Get_Attribute_String)}, {43, op(Set_Attribute)}, {44, op(Set_Attribute_String)},
      {45, op(Login)}, {46, op(Logout)}, {47, op(Call_Driver)}, {49, op(apiTextToDate)},
      {51, op(apiNumberToLong)}, {52, op(apiLongToNumber)}, {56, op(apiNumberToText)},
      {61, op(apiCollateCompare)}, {71, op(apiIsGraph)}, {75, op(apiNumberMultiply)},
      {76, op(apiIntFileOpen)}, {77, op(apiIntFileClose)}, {78, op(apiIntFileRead)},
      {79, op(apiIntFileWrite)}, {80, op(apiGetFileRecord)}, {81, op(apiRegisterFile)},
      {82, op(apiUnregisterFile)}, {83, op(apiCheckNumberText)}, {84, op(txPushUndo)}, {85, op(txPopUndo)},
      {86, op(Load_Driver)}, {87, op(Unload_Driver)}, {88, op(pathNextCandidate)}, {89, op(FindByRowID)},
      {90, op(GetRowID)}, {91, op(apiBufAlloc)}, {99, op(apiBufFromHex)},
  };
  for (const auto& c : golden) EXPECT_EQ(g[c.slot], c.function) << GOLDEN_ORDER[c.slot];
}
}  // namespace
