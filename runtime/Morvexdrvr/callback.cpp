// The callback table handed to every driver: 100 runtime functions in a
// fixed slot order, the binary contract of every driver library.
#include "dbops.h"
#include "dbstruct.h"
#include "dbstubs.h"
#include "dbtrans.h"
#include "drvmgr.h"
#include "intfile.h"

namespace {
// Pairs each runtime function with its name, so that one list serves both the table given to
// drivers and the lookup of a slot's name. slotList() holds the list, buildGlobals() copies the
// function pointers by position, and apiLoaderGlobals() builds the table on its first call and
// keeps it.
struct CALLBACK_SLOT_T {
  const char* name;
  DRV_OP_T function;
};

// The functions have different signatures and are stored under one pointer type, so a caller must
// cast a slot back to the function's real type before calling it.
#define CB(f) {#f, reinterpret_cast<DRV_OP_T>(&f)}

// The position is the slot number: apiInitialize is 0, Relate 4 and Open 8. Inserting or removing
// an entry shifts all later slots and breaks drivers that call by number. Too many entries do not
// compile, but too few leave null pointers at the end.
const CALLBACK_SLOT_T* slotList() {
  static const CALLBACK_SLOT_T slots[API_CALLBACK_SLOTS] = {
      CB(apiInitialize), CB(apiTerminate), CB(apiClearAllFiles), CB(apiCloseAllFiles),
      CB(Relate), CB(Attach), CB(Reread), CB(Copy_Records),
      CB(Open), CB(Clear), CB(Close), CB(ZeroFile),
      CB(Delete_DB), CB(Sort), CB(Delete), CB(Save),
      CB(Find), CB(Get_Field_Value), CB(Set_Field_Value), CB(Get_Field_BCD),
      CB(Set_Field_BCD), CB(Fill_Field), CB(Field_Map),
      CB(Create_Field), CB(Delete_Field), CB(Create_Index),
      CB(Delete_Index), CB(Begin_Transaction), CB(End_Transaction),
      CB(Abort_Transaction),
      CB(apiPopError), CB(apiPostError), CB(apiLastError), CB(apiClearErrors), CB(apiFreeErrorStack),
      CB(apiPushErrorStack), CB(apiRestoreErrorStack),
      CB(Structure_Start), CB(Structure_End), CB(Structure_Abort),
      CB(Structure_Copy),
      CB(Get_Attribute), CB(Get_Attribute_String), CB(Set_Attribute), CB(Set_Attribute_String),
      CB(Login), CB(Logout), CB(Call_Driver), CB(Output_Aux_File),
      CB(apiTextToDate), CB(apiDateToText), CB(apiNumberToLong), CB(apiLongToNumber),
      CB(apiNumberToDouble), CB(apiDoubleToNumber), CB(apiTextToNumber), CB(apiNumberToText),
      CB(apiUpperString), CB(apiLowerString), CB(apiUpperChar), CB(apiLowerChar), CB(apiCollateCompare),
      CB(apiIsAlpha), CB(apiIsDigit), CB(apiIsAlnum), CB(apiIsUpper), CB(apiIsLower), CB(apiIsPrint),
      CB(apiIsPunct), CB(apiIsSpace), CB(apiIsXDigit), CB(apiIsGraph),
      CB(apiNumberAdd), CB(apiNumberSubtract), CB(apiNumberDivide), CB(apiNumberMultiply),
      CB(apiIntFileOpen), CB(apiIntFileClose), CB(apiIntFileRead), CB(apiIntFileWrite),
      CB(apiGetFileRecord), CB(apiRegisterFile), CB(apiUnregisterFile), CB(apiCheckNumberText),
      CB(txPushUndo), CB(txPopUndo), CB(Load_Driver), CB(Unload_Driver),
      CB(pathNextCandidate), CB(FindByRowID), CB(GetRowID),
      CB(apiBufAlloc), CB(apiBufResize), CB(apiBufFree), CB(apiBufIsEmpty), CB(apiBufEqual),
      CB(apiBufCopy), CB(apiBufSwap), CB(apiBufToHex), CB(apiBufFromHex),
  };
  return slots;
}

#undef CB

LOADER_GLOBALS_T buildGlobals() {
  LOADER_GLOBALS_T g{};
  const CALLBACK_SLOT_T* slots = slotList();
  for (int32_t i = 0; i < API_CALLBACK_SLOTS; ++i) g.slot[i] = slots[i].function;
  return g;
}
}  // namespace

// Each call returns the same static table, so the pointer stays valid while the program runs.
LOADER_GLOBALS_T* apiLoaderGlobals() {
  static LOADER_GLOBALS_T globals = buildGlobals();
  return &globals;
}

// Slot 8 gives "Open"; a negative slot, or one at or past API_CALLBACK_SLOTS, gives null.
const char* cbSlotName(int32_t slot) {
  return slot >= 0 && slot < API_CALLBACK_SLOTS ? slotList()[slot].name : nullptr;
}
