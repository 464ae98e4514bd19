// Named settings, the option switches and the start-up of the runtime
// environment and of the database layer.
#include <cstdarg>
#include <cstdlib>

#include "errneighbours.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxlocale.h"
#include "valhooks.h"

namespace {
enum : uint32_t { DB_PATH_SIZE = 4098 };
enum : int32_t { DRIVER_REREAD_OFF = 8 };
enum : int32_t { CONSOLE_TEXT_COLOUR = 1, CONSOLE_FILL_COLOUR = 2 };

const char DEFAULT_INPUT_CONSOLE[] = "dummy:";
const char DEFAULT_OUTPUT_CONSOLE[] = "cwinstdc:";

bool databaseStarted;

// The value hooks are withdrawn before the layer ends, so they are no longer installed while it
// shuts down. Clearing the flag last lets vmInitDatabase start the layer again.
void databaseShutdown() {
  valHooksResetDatabase();
  apiTerminate();
  databaseStarted = false;
}

void consoleShutdown() { termInitConsoles(nullptr, nullptr); }
}  // namespace

// The text belongs to the environment and must not be freed.
const char* iniGetSetting(const char* name) { return name && *name ? std::getenv(name) : nullptr; }

void optSetLocking(int flag) {
  if (flag)
    optSetFlags(OPT_MULTIUSER_LOCKING);
  else
    optClearFlags(OPT_MULTIUSER_LOCKING);
}

// Switching off also tells the driver; switching on only sets the field.
void optSetReread(int flag) {
  localeFormats.rereadRequired = flag ? 1 : 0;
  if (!flag) Call_Driver(0, "MORVEX", 0, 0, 0, nullptr, DRIVER_REREAD_OFF);
}

void iniSetDbPath(const char* text) { Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, text ? text : ""); }

// The registry value wins over the environment variable. With neither, the database path is left
// untouched.
void iniLoadDbPath() {
  static char path[DB_PATH_SIZE];
  path[0] = 0;
  sysRegReadString("Defaults", "MXPATH", path, DB_PATH_SIZE);
  path[DB_PATH_SIZE - 1] = 0;
  if (path[0]) {
    iniSetDbPath(path);
  } else if (const char* setting = iniGetSetting("MXPATH")) {
    iniSetDbPath(setting);
  }
}

void vmInitDatabase() {
  if (databaseStarted) return;
  // Set before the start is tried, so a failed start is not repeated by later calls.
  databaseStarted = true;
  fioInit();
  if (apiInitialize(nullptr, nullptr) != 0) return;
  valHooksInstallDatabase();
  // Only the presence of these two variables counts: even an empty value switches the option off.
  optSetReread(iniGetSetting("MXREREADOPT") ? 0 : 1);
  optSetLocking(iniGetSetting("MXSINGLEUSER") ? 0 : 1);
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 1);
  Set_Attribute(0, 0, 0, MX_STRICT_ATTRIBUTES, 1);
  shutAddHandler(databaseShutdown);
}

// Returns true when an error is pending at the end. The variable arguments are start functions
// called in order, and the list must end with a null function pointer.
bool iniStartRuntime(const char* inputConsole, const char* outputConsole, void (*readSettings)(const char*),
                     void (*abortHandler)(int), void (*breakHandler)(int), void (*termHandler)(int),
                     void (*collateStart)(), ...) {
  iniLoadDbPath();
  dateInitLocaleFormats();
  termRegisterConsoleTypes();
  if (errState.pending) return true;

  va_list args;
  va_start(args, collateStart);
  while (void (*start)() = va_arg(args, void (*)())) start();
  va_end(args);

  // The default consoles are opened first, so that collating and the settings run with consoles in
  // place; the caller's own replace them only afterwards.
  if (!termInitConsoles(DEFAULT_INPUT_CONSOLE, DEFAULT_OUTPUT_CONSOLE)) {
    shutAddHandler(consoleShutdown);
    if (collateStart) collateStart();
    // The database layer takes an error pending at its start as its own
    // failure and drops it; a failed collating start-up must reach the abort.
    if (!errState.pending) {
      apiInitialize(iniGetSetting("MXINI"), iniGetSetting("MXPATH"));
      shutAddHandler(apiTerminate);
      if (readSettings) readSettings(nullptr);
      if (inputConsole || outputConsole) termInitConsoles(inputConsole, outputConsole);
    }
  }
  // Reached even when the consoles or the collating start-up failed, so the handlers are installed
  // before the caller acts on the error.
  vmInitSignals(abortHandler, breakHandler, termHandler);
  if (!errState.pending) {
    termApplyTextColor(CONSOLE_TEXT_COLOUR);
    termApplyFillColor(CONSOLE_FILL_COLOUR);
    sysStartRuntimeServices();
  }
  return errState.pending != 0;
}
