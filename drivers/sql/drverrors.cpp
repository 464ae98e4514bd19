// ODBC diagnostics as runtime errors: the first diagnostic record of an
// environment, connection or statement handle, kept as the driver's last
// error text, shown in a box in error-debug mode, and posted.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "drvsql.h"
#include "platform/msgsink/msgsink.h"

namespace {
// Turns a failed ODBC call into a posted runtime error. Environment and connection failures share
// handleErrorPost, while statement failures pass several filters first and may get another error
// number. Both paths read the handle's record into a zeroed DRV_DIAG_T and refresh the last-error
// text before posting. The read has to come before the handle is freed or used for another ODBC
// call, which discards its records.
struct DRV_DIAG_T {
  char state[6];
  SQLINTEGER native;
  char message[DRV_DIAG_MESSAGE_MAX];
};

// Characters of a diagnostic's message the build reads, with the NUL.
SQLSMALLINT messageSize() {
  // A configured 100 gives 101, leaving room for the NUL; zero or less takes the default, and both
  // are capped at the array's size.
  int32_t n = drvBuild.diagMessageSize > 0 ? drvBuild.diagMessageSize + 1 : DRV_DIAG_MESSAGE_SIZE;
  return static_cast<SQLSMALLINT>(n > DRV_DIAG_MESSAGE_MAX ? DRV_DIAG_MESSAGE_MAX : n);
}

// Reads record 1 of the handle; false when it has none.
bool readDiagnostic(SQLSMALLINT kind, SQLHANDLE handle, DRV_DIAG_T* d) {
  // Zeroing first leaves an empty message when there is no record, which handleErrorPost still
  // posts unless told to stay silent.
  std::memset(d, 0, sizeof *d);
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(kind, handle, 1, reinterpret_cast<SQLCHAR*>(d->state), &d->native,
                               reinterpret_cast<SQLCHAR*>(d->message), messageSize(), &length);
  if (!SQL_SUCCEEDED(rc)) return false;
  d->message[messageSize() - 1] = 0;
  return true;
}

void keepLastError(const char* text) {
  DRV_GLOBALS_T* g = drvGlobals();
  if (!g) return;
  char* copy = nullptr;
  // Copied before the old text is freed, so a failed copy keeps the previous error.
  if (!drvTextCopy(&copy, text)) return;
  drvMemFree(&g->lastError);
  g->lastError = copy;
}

void showInDebugMode(const char* text) {
  DRV_GLOBALS_T* g = drvGlobals();
  if (g && g->errorDebugMode) platMessageBox(text, drvBuild.driverName, MB_SYSTEMMODAL | MB_ICONHAND);
}

void handleErrorPost(uint16_t number, SQLSMALLINT kind, SQLHANDLE handle, bool silentWithout) {
  DRV_DIAG_T d{};
  bool found = handle && readDiagnostic(kind, handle, &d);
  if (!found && silentWithout) return;
  keepLastError(d.message);
  showInDebugMode(d.message);
  ldrPostError(number ? number : uint16_t(DRVE_ODBC), d.message);
}

// "|STATE|" in the ignored-states text.
bool listedAsIgnored(const char* list, const char* state) {
  if (!list) return false;
  // Exactly fits "|01S02|": five characters of state, two bars and the NUL. The bars rule out
  // partial matches, so the list needs one at both ends.
  char needle[8];
  std::snprintf(needle, sizeof needle, "|%s|", state);
  return std::strstr(list, needle) != nullptr;
}
}  // namespace

void drvPostf(uint16_t number, const char* format, ...) {
  char text[API_ERROR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ldrPostError(number, text);
}

void drvEnvErrorPost(uint16_t number, SQLHENV environment) {
  handleErrorPost(number, SQL_HANDLE_ENV, environment, true);
}

// Number 0 makes a missing record silent; with another number the error is posted even if its text
// is empty.
void drvConnErrorPost(uint16_t number, SQLHDBC connection) {
  handleErrorPost(number, SQL_HANDLE_DBC, connection, number == 0);
}

void drvStatementErrorPost(uint16_t number, SQLHSTMT statement, const char* name,
                           DRV_CONNECTION_T* c) {
  DRV_DIAG_T d;
  if (!statement || !readDiagnostic(SQL_HANDLE_STMT, statement, &d)) return;
  DRV_GLOBALS_T* g = drvGlobals();
  if (g && g->ignoreWarnings && std::strncmp(d.state, "01", 2) == 0) return;
  if (g && listedAsIgnored(g->ignoredStates, d.state)) return;
  if (listedAsIgnored(drvBuild.ignoredStates, d.state)) return;
  if (std::strcmp(d.state, "01004") == 0 || std::strcmp(d.state, "01S02") == 0) return;
  int32_t posted = number ? int32_t(number) : int32_t(DRVE_ODBC);
  if (drvBuild.statementStateRule) {
    // Negative drops the error, 0 keeps the number, positive replaces it. The duplicate-record
    // test below runs later and so overrides the rule's choice.
    int32_t rule = drvBuild.statementStateRule(d.state, d.native, posted);
    if (rule < 0) return;
    if (rule > 0) posted = rule;
  }
  if (c && c->duprecState[0] && std::strcmp(c->duprecState, d.state) == 0 &&
      c->duprecErrorNumber == d.native)
    posted = DRVE_DUPLICATE_RECORD;
  char text[API_ERROR_TEXT_SIZE];
  if (posted == DRVE_DUPLICATE_RECORD)
    std::snprintf(text, sizeof text, "%s", name ? name : "");
  else
    // Cut to the error-text size, the name last.
    std::snprintf(text, sizeof text, "%s", (std::string(d.state) + " (" + std::to_string(d.native) + ")--" +
                                            d.message + (name ? std::string(" [") + name + "]" : "")).c_str());
  showInDebugMode(text);
  // A duplicate record posts just the name, so the ODBC message is kept here instead.
  keepLastError(posted == DRVE_DUPLICATE_RECORD ? d.message : text);
  ldrPostError(static_cast<uint16_t>(posted), text);
}
