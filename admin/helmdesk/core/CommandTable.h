// When the administration's commands are available: one row per command of
// the main window, its condition on the service, the current application
// and the list shown, and the reason a refused command gives.
#pragma once
#include <cstdint>

namespace helm {
enum HELM_COMMAND : uint32_t {
  CMD_START_SERVICE = 32771, CMD_STOP_SERVICE = 32772, CMD_NEW_APPLICATION = 32773, CMD_PROPERTIES = 32776,
  CMD_CLEAR_EVENTS = 32785, CMD_TERMINATE_SESSION = 32788, CMD_OPTIONS = 32789, CMD_EVENT_VIEWER = 32790,
  CMD_REFRESH = 32794, CMD_START_APP = 32795, CMD_STOP_APP = 32796, CMD_RESTART_SERVICE = 32799,
  CMD_DELETE_APP = 32800, CMD_RESTART_APP = 32801, CMD_HELP_CONTENTS = 0xE143,
};

// The state the conditions read.
struct COMMAND_CONTEXT_T {
  bool serviceRunning;
  bool hasCurrentApp;    // the document's current application is not empty
  bool appEnabled;       // IsAppEnabled of it
  bool hasSelectedApp;   // the selection is an application
  uint32_t viewKind;
  bool canTerminate;     // a session row is selected
};

struct COMMAND_STATE_T {
  bool enabled;
  const char* reason;  // why not, when disabled
};

// Unknown commands are disabled ("unknown command").
COMMAND_STATE_T helmCommandState(uint32_t command, const COMMAND_CONTEXT_T& context);
}  // namespace helm
