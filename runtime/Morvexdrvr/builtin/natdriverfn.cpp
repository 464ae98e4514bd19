// The built-in driver's own functions reached through Call_Driver.
#include <cstdio>
#include <cstdlib>

#include "builtin.h"
#include "dbneeds.h"
#include "mxerror.h"
#include "natops.h"
#include "natbuiltin_priv.h"

// Turns a function code into a change or query of the driver's settings, or into a repair or
// integrity check of the file named by text1. The setters for find reading and required
// transactions return the previous value, so a caller can restore it later. The sort buffer setter
// returns 0 whether or not it accepts the size.
int32_t natDriver(int32_t, const char*, char* text1, char* text2, int32_t number1, void* number2, int32_t function) {
  switch (function) {
    case NAT_FN_SET_SORT_BUFFER:
      // A size below the minimum leaves the old one in force and puts the rejected number in the
      // error text.
      if (number1 < NAT_SORT_BUFFER_MIN) {
        char text[16];
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(number1));
        apiPostError(DBERR_BAD_ARGUMENT, text);
        return 0;
      }
      natState.sortBufferKb = number1;
      return 0;
    case NAT_FN_GET_SORT_BUFFER: return natState.sortBufferKb;
    case NAT_FN_SET_FIND_READ: {
      int32_t previous = dmFindReadMode();
      dmSetFindReadMode(number1);
      return previous;
    }
    case NAT_FN_GET_FIND_READ: return dmFindReadMode();
    case NAT_FN_GET_TX_REQUIRED: return natState.serverTxRequired;
    case NAT_FN_SET_TX_REQUIRED: {
      int32_t previous = natState.serverTxRequired;
      natState.serverTxRequired = number1;
      // The reread option turned off arrives here with 0: client
      // transactions stop keeping undo records (natclienttx.cpp).
      if (number1 == 0 && optGetReread()) Set_Attribute(0, 0, 0, MX_REREAD_REQUIRED, 0);
      return previous;
    }
    case NAT_FN_REPAIR:
      // Text2 is read as a number: "1" suppresses the index rebuild, while "0", null or text
      // without leading digits lets it run. Number2 carries the progress callback.
      natRepairFile(text1 ? text1 : "", text2 && std::atoi(text2) != 0, number1,
                    reinterpret_cast<DB_PROGRESS_T>(number2));
      return 0;
    case NAT_FN_INTEGRITY: return natCheckIntegrity(text1 ? text1 : "");
    default:
      if (Get_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES) == 1)
        apiPostError(DBERR_UNSUPPORTED_ATTRIBUTE, nullptr);
      return 0;
  }
}
