// What the test driver's Call_Driver entry does besides echoing its
// arguments: these functions call back the runtime through its callback table.
#pragma once
#include <cstdint>

enum : int32_t {
  TD_CALL_DELETE_DB = 9012,   // Delete_DB(number)
  TD_CALL_SORT = 9013,        // Sort(number, text1, 0, no progress)
};
