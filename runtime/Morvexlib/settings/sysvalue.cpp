// System values: the special operand codes through which a program reads
// runtime state as an INTEGER (bit 15 set; category in bits 12-14, item in
// bits 0-11).
#include <cerrno>

#include "dbapi.h"
#include "fileio.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxlocale.h"
#include "seqdev.h"
#include "termstubs.h"
#include "valhooks.h"
#include "value.h"

namespace {
enum : int32_t { ERR_NO_SYSTEM_VALUE = 4156 };

// The item numbering is shared by categories 2, 3 and 4, and the caller decides which items each
// category may reach. An unknown item returns false and leaves *out untouched.
bool stateValue(int32_t item, int32_t* out) {
  switch (item) {
    case 0: *out = errState.number; return true;
    case 1: *out = termGetTextColor(); return true;
    case 2: *out = termGetFillColor(); return true;
    case 3: *out = static_cast<int32_t>(fioState.lastResult); return true;
    case 4: *out = static_cast<int32_t>(valReg.maxLength); return true;
    case 5: *out = seqChannels.lastSelectedInput; return true;
    case 6: *out = seqChannels.currentOutput; return true;
    case 7: *out = errno; return true;
    default: return false;
  }
}
}  // namespace

int32_t vmSystemValue(int32_t code) {
  // Bit 15 falls away in the mask: code 0xB002 gives category 3 (0xB & 7) and item 2.
  int32_t category = (code >> 12) & 7, item = code & 0xFFF;
  int32_t v = 0;
  bool known = false;
  // Key codes take 13 bits, so categories 0 and 1 are one range: 0x9003 passes on 0x1003.
  if (category <= 1) return keyFromCode(code & 0x1FFF);
  if (category == 2) {
    known = true;
    switch (item) {
      case 0: v = Get_Attribute(0, 0, 0, MX_TRAN_COUNT); break;
      case 1: v = errState.pending ? 1 : 0; break;
      case 2: v = localeFormats.formatByte; break;
      case 3: v = termScreenColumns() - 1; break;
      case 4: v = termScreenRows() - 1; break;
      // Items 0 to 4 have their own meaning in this category, so just 5 to 7 fall through to the
      // shared numbering.
      default: known = item <= 7 && stateValue(item, &v); break;
    }
  } else if (category == 3) {
    known = item >= 2 && item <= 7 && stateValue(item, &v);
  } else if (category == 4) {
    known = stateValue(item, &v);
  }
  // An unassigned code raises the error and still yields 0, so the caller gets a defined value.
  if (!known) {
    error(ERR_NO_SYSTEM_VALUE);
    return 0;
  }
  return v;
}
