/*
 * Reads the server's two time-outs from the registry. The key is opened and closed on each call
 * and nothing is cached, so a changed setting takes effect at the next call.
 */
#include "SessionPipe.h"

#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {
DWORD readServerValue(const char* name, DWORD fallback) {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return fallback;
  BYTE data[4] = {0, 0, 0, 0};
  DWORD type = 0, size = sizeof data;
  LSTATUS s = RegQueryValueExA(key, name, nullptr, &type, data, &size);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS) return fallback;
  // Puts the bytes together lowest first: 20 4E 00 00 (hexadecimal) gives 0x4E20, or 20000.
  return DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
}
}  // namespace

DWORD GetMessageTimeout() { return readServerValue("MessageTimeout", HOOKWELL_DEFAULT_MESSAGE_TIMEOUT); }
DWORD GetTransactionTimeout() { return readServerValue("TransactionTimeout", HOOKWELL_DEFAULT_TRANSACTION_TIMEOUT); }
