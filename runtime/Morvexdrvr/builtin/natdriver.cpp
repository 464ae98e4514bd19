// The built-in driver's operation table.
#include "builtin.h"
#include "dbops.h"

namespace {
int32_t natGetServerName(int32_t, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
}  // namespace

DRIVER_TABLE_T natDriverTable = [] {
  DRIVER_TABLE_T t{};
  const char name[] = "MORVEX";
  const char suffix[] = "DAT";
  for (uint32_t i = 0; i < sizeof name; ++i) t.name[i] = name[i];
  for (uint32_t i = 0; i < sizeof suffix; ++i) t.suffix[i] = suffix[i];
  t.Deinitialize = drvSlot(natDeinitialize);
  t.Login = drvSlot(natLogin);
  t.Logout = drvSlot(natLogout);
  t.GetServerName = natGetServerName;
  return t;
}();
