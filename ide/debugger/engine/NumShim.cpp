// The services the runtime's numeric code calls outside itself: its error
// reporter (`error`) and its settings.
#include "datetime.h"
#include "engine/ValueOperations.h"
#include "mxerror.h"
#include "number.h"

namespace dbg {
namespace {
// Per thread: the host's evaluations and the debug thread's never share it.
thread_local int32_t errorSlot = 0;

enum : int32_t {
  MX_DATE_FORMAT = 4, MX_DATE_SEPARATOR = 5, MX_DECIMAL_SEPARATOR = 6, MX_THOUSANDS_SEPARATOR = 7,
  MX_DATE_4_STATE = 24, MX_EPOCH_VALUE = 25,
};
struct SETTING_T {
  int32_t attribute, answer;
};
const SETTING_T SETTINGS[] = {
    {MX_DATE_FORMAT, 0},         {MX_DATE_SEPARATOR, '/'}, {MX_DECIMAL_SEPARATOR, '.'},
    {MX_THOUSANDS_SEPARATOR, ','}, {MX_DATE_4_STATE, 1},    {MX_EPOCH_VALUE, 30},
};
}  // namespace

int32_t NumShimSetError(int32_t number) { return errorSlot = number; }
int32_t NumShimGetError() { return errorSlot; }
void NumShimClearError() { errorSlot = 0; }

int32_t NumShimGetSetting(int32_t, int32_t, int32_t, int32_t attribute) {
  for (const SETTING_T& s : SETTINGS)
    if (s.attribute == attribute) return s.answer;
  errorSlot = 1;
  return 0;
}

void NumShimInit() {
  dateSettings.format = uint8_t(NumShimGetSetting(0, 0, 0, MX_DATE_FORMAT));
  dateSettings.separator = char(NumShimGetSetting(0, 0, 0, MX_DATE_SEPARATOR));
  dateSettings.fourDigit = uint8_t(NumShimGetSetting(0, 0, 0, MX_DATE_4_STATE));
  dateSettings.epoch = uint8_t(NumShimGetSetting(0, 0, 0, MX_EPOCH_VALUE));
  numFormat.decimalSeparator = char(NumShimGetSetting(0, 0, 0, MX_DECIMAL_SEPARATOR));
}
}  // namespace dbg

// The numeric code reports its errors here.
void error(int number) { dbg::NumShimSetError(number); }
