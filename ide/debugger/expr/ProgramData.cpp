/*
 * Turns descriptor offsets into addresses in the paused program's data area, and describes the
 * slots found there by size and value. The area's base is fetched anew under the context's lock on
 * each call, and 0 stands for no address throughout. Most slot values are lvalues that read
 * nothing yet, while variants and row ids are built from their address at once.
 */
#include "expr/ProgramData.h"

#include "expr/ValueText.h"

namespace expr {
namespace {
enum : int32_t {
  T_STRING = 0, T_NUMBER, T_DATE, T_INTEGER, T_BIGINT, T_REAL, T_LOGICAL, T_ADDRESS, T_TIME, T_DATETIME, T_FLOAT,
  T_CHAR, T_UCHAR, T_SHORT, T_USHORT, T_UINTEGER, T_BOOLEAN, T_UBIGINT, T_CURRENCY, T_STRUCT, T_TIMESPAN, T_ARRAY,
  T_DECIMAL, T_NONE, T_VARIANT, T_ROWID,
};
// Indexed by the ids above, so the order must match; the assertion checks only the count.
const uint8_t SIZES[] = {4, 12, 12, 4, 8, 8, 1, 4, 6, 16, 4, 1, 1, 2, 2, 4, 1, 8, 8, 0, 16, 20, 17, 0, 16, 8};
static_assert(sizeof SIZES == T_ROWID + 1, "a size per type id");
}  // namespace

uint32_t ProgramDataAddress() {
  dbg::CDebuggeeContext& c = dbg::CDebuggeeContext::Get();
  std::lock_guard<std::recursive_mutex> g(c.Lock());
  dbg::DebuggeePart* part = c.Part();
  return part && part->view ? part->view->dataAddress : 0;
}

uint32_t DataAreaAddress(uint32_t d) {
  if (d == 0 || d == DESC_NO_REFERENCE) return 0;
  uint32_t base = ProgramDataAddress();
  // With base 0x1000, offset 1 gives 0x1000 and offset 5 gives 0x1004.
  return base ? base + d - 1 : 0;
}

uint32_t SlotTypeSize(int32_t type) { return type >= 0 && type <= T_ROWID ? SIZES[type] : 0; }

ResultType SlotValue(int32_t type, uint32_t address) {
  switch (type) {
    case T_VARIANT:
      return ResultFromVariant(CMXVariant(address));
    case T_ROWID:
      return ResultType(T_ROWID, CMXRowID(address));
    case T_STRUCT:
    case T_ARRAY:
    case T_NONE:
      return ResultType();
    default:
      if (type < 0 || type > T_ROWID) return ResultType();
      // Every other kind, the 8-byte integers, LOGICAL, TIME and TIMESPAN
      // included, is read where it lies when its value is asked for.
      return ResultType::Lvalue(type, address, true);
  }
}
}  // namespace expr
