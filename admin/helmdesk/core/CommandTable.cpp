/*
 * Decides whether a command may run now and, if not, why. helmCommandState finds the command's row
 * in a fixed table, and check tests that row's condition against the context the caller filled in.
 * Nothing is kept between calls, so an answer is only as current as that context. Where a
 * condition has several tests, the first one that fails supplies the reason.
 */
#include "admin/helmdesk/core/CommandTable.h"

#include "admin/helmdesk/core/CHelmdeskDoc.h"

namespace helm {
namespace {
enum CONDITION : int {
  ALWAYS, SERVICE_STOPPED, SERVICE_RUNNING_ONLY, SELECTED_APP, DISABLED_APP, ENABLED_APP, CAN_TERMINATE, EVENT_LOG_SHOWN,
};
struct COMMAND_ROW_T {
  uint32_t command;
  CONDITION condition;
};
// The lookup stops at the first row with a matching command, so a second row for the same command
// would have no effect.
const COMMAND_ROW_T COMMANDS[] = {
    {CMD_NEW_APPLICATION, ALWAYS},        {CMD_PROPERTIES, ALWAYS},          {CMD_OPTIONS, ALWAYS},
    {CMD_START_SERVICE, SERVICE_STOPPED}, {CMD_STOP_SERVICE, SERVICE_RUNNING_ONLY},
    {CMD_RESTART_SERVICE, SERVICE_RUNNING_ONLY},
    {CMD_DELETE_APP, SELECTED_APP},       {CMD_START_APP, DISABLED_APP},     {CMD_STOP_APP, ENABLED_APP},
    {CMD_RESTART_APP, ENABLED_APP},       {CMD_REFRESH, ALWAYS},             {CMD_TERMINATE_SESSION, CAN_TERMINATE},
    {CMD_CLEAR_EVENTS, EVENT_LOG_SHOWN},  {CMD_EVENT_VIEWER, ALWAYS},        {CMD_HELP_CONTENTS, ALWAYS},
};

COMMAND_STATE_T check(CONDITION condition, const COMMAND_CONTEXT_T& c) {
  switch (condition) {
    case ALWAYS: return {true, ""};
    case SERVICE_STOPPED: return c.serviceRunning ? COMMAND_STATE_T{false, "the service is running"} : COMMAND_STATE_T{true, ""};
    case SERVICE_RUNNING_ONLY: return c.serviceRunning ? COMMAND_STATE_T{true, ""} : COMMAND_STATE_T{false, "the service is stopped"};
    // Looks at the selection and not at the service, so deleting stays available while the service
    // is stopped.
    case SELECTED_APP: return c.hasSelectedApp ? COMMAND_STATE_T{true, ""} : COMMAND_STATE_T{false, "no application"};
    // Both conditions need a running service and a current application before the enabled flag
    // means anything. With the service stopped and no application, the reason is "the service is
    // stopped".
    case DISABLED_APP:
    case ENABLED_APP:
      if (!c.serviceRunning) return {false, "the service is stopped"};
      if (!c.hasCurrentApp) return {false, "no application"};
      if (condition == DISABLED_APP && c.appEnabled) return {false, "the application is enabled"};
      if (condition == ENABLED_APP && !c.appEnabled) return {false, "the application is disabled"};
      return {true, ""};
    case CAN_TERMINATE: return c.canTerminate ? COMMAND_STATE_T{true, ""} : COMMAND_STATE_T{false, "no session"};
    case EVENT_LOG_SHOWN:
      if (!c.serviceRunning) return {false, "the service is stopped"};
      if (c.viewKind != VIEW_EVENT_LOG) return {false, "the event log is not shown"};
      return {true, ""};
  }
  return {false, "unknown command"};
}
}  // namespace

COMMAND_STATE_T helmCommandState(uint32_t command, const COMMAND_CONTEXT_T& context) {
  for (const COMMAND_ROW_T& row : COMMANDS)
    if (row.command == command) return check(row.condition, context);
  return {false, "unknown command"};
}
}  // namespace helm
