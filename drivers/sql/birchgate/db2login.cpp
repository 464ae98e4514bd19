// Birchgate's login: the DB2 connect string, the settings a DB2 connection
// takes at login, the lock-conflict state and the dump's table lines.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db2.h"

char* drvDb2ConnectStringBuild(const char* server, const char* user, const char* password) {
  server = server ? server : "";
  std::string text = std::strstr(server, "DSN=") ? "" : "DSN=";
  text += server;
  if (user && *user) text += drvConnectAttribute(";UID=", user);
  if (password && *password) text += drvConnectAttribute(";PWD=", password);
  text += ";OPTIMIZEFORNROWS=1;PATCH2=15";
  char* out = nullptr;
  drvTextCopy(&out, text.c_str());
  // The copy on the stack held the password too.
  std::fill(text.begin(), text.end(), '\0');
  return out;
}

bool drvDb2IsAs(const DRV_CONNECTION_T* c) {
  return c && c->dbmsName && ldrCollateCompare(0, c->dbmsName, "AS", 0) == COMPARE_EQUAL;
}

namespace {
// The two-digit number at the position of the version text, 0 when there is none.
int32_t versionPart(const DRV_CONNECTION_T* c, size_t at) {
  const char* v = c ? c->dbmsVersion : nullptr;
  if (!v || std::strlen(v) < at + 2) return 0;
  char digits[3] = {v[at], v[at + 1], 0};
  if (digits[0] < '0' || digits[0] > '9' || digits[1] < '0' || digits[1] > '9') return 0;
  return std::atoi(digits);
}
}  // namespace

int32_t drvDb2Major(const DRV_CONNECTION_T* c) { return versionPart(c, 0); }
int32_t drvDb2Minor(const DRV_CONNECTION_T* c) { return versionPart(c, 3); }

bool drvDb2Version72(const DRV_CONNECTION_T* c) {
  int32_t major = drvDb2Major(c);
  return major > 7 || (major == 7 && drvDb2Minor(c) >= 2);
}

void drvDb2LoginSettings(DRV_CONNECTION_T* c) {
  // Set before the back-end file is read, whose lines override them.
  std::snprintf(c->duprecState, sizeof c->duprecState, "%s", "23505");
  c->duprecErrorNumber = -803;
  c->identityColumn = drvDb2IsAs(c) || drvDb2Version72(c) ? 1 : 0;
}

int32_t drvDb2StateRule(const char* state, int32_t, int32_t) {
  if (std::strcmp(state, "40001") != 0) return 0;
  DRV_GLOBALS_T* g = drvGlobals();
  return g && g->useMxLockError ? DRVE_LOCK_CONFLICT : DRVE_ROW_LOCK;
}

void drvDb2DumpTable(std::string& out, const DRV_TABLE_T* t) {
  auto space = [](const char* s) { return std::string(s && s[0] ? s : "DEFAULT"); };
  out += "  Table space  : " + space(t->tableTablespace) + "\n";
  out += "  Index space  : " + space(t->indexTablespace) + "\n";
  out += "  Long space   : " + space(t->longTablespace) + "\n";
  out += "  Identity cache size   : " + std::to_string(t->identityCacheSize) + "\n";
}
