// Settings of the runtime: named settings from the process environment, the
// settings file "mxini.cfg" (lines "NUMBER=VALUE": section NUMBER >> 8, item
// NUMBER & 255), the key-code table, the runtime options it sets, and the
// start-up of the runtime environment and of the database layer.
#pragma once
#include <cstdint>

// The value of the process environment variable `name`, or null.
const char* iniGetSetting(const char* name);

// ---- Settings file ------------------------------------------------------
// Reads the settings file: `name`, else the setting `MXINI`, else
// "mxini.cfg" in "HOME", else "mxini.cfg" along the directory search list. A
// file that does not open is skipped; lines starting "/" are comments, lines
// without "=" are ignored.
void iniReadConfigFile(const char* name);
// Applies one line. Numbers outside the table a line indexes are ignored.
void iniApplySetting(const char* value, int section, int item);

enum : int {
  KEY_TABLE_SIZE = 64,        // entry k holds the code of internal key 256 + k
  KEY_INTERNAL_FIRST = 256,
  KEY_INTERNAL_LAST = 511,
  KEY_CODE_FIRST = 512,
};
extern uint16_t iniKeyCodes[KEY_TABLE_SIZE];
// An internal key number 256 to 511 becomes its table code; others unchanged.
int keyToCode(int key);
// A code of 512 or more found in the table becomes 256 + its first index;
// other codes are returned unchanged.
int keyFromCode(int code);

// Runtime options set by the settings file and the start-up.
enum : int { INI_CURRENCY_SIZE = 20, INI_PROMPT_SIZE = 40 };
struct INI_OPTIONS_T {
  uint8_t strictDates;       // a day beyond its month's length is error 16
  int32_t insertMode;        // initial insert mode of text entry
  uint8_t pinExclusive;      // pinning of exclusive files
  uint8_t dbOption;          // database option byte of the interpreter state
  int32_t pageValues[2];     // first and second page value
  uint8_t screenOption;
  char currency[INI_CURRENCY_SIZE + 1];
  int32_t currencyLength;
  char entryFill;            // fills empty entry fields
  char continuePrompt[INI_PROMPT_SIZE + 1];
};
extern INI_OPTIONS_T iniOptions;
void vmSetDbOption(uint8_t value);

// Class default tables of the user-interface classes, filled by the settings
// file and applied by the object system.
enum : int {
  CLS_SLOT_COUNT = 112,
  CLS_OPTION_ROWS = 28,   // one row per static class
  CLS_OPTION_COLUMNS = 8,
  CLS_MARKER_COUNT = 5,
  CLS_MARKER_SIZE = 16,   // 15 characters and a NUL
  CLS_DEFAULT_OPTIONS = 6,
};
struct CLS_SLOT_DEFAULT_T {
  int32_t colour, colour2, value;
};
struct INI_CLASS_DEFAULTS_T {
  CLS_SLOT_DEFAULT_T slots[CLS_SLOT_COUNT];
  uint8_t options[CLS_OPTION_ROWS][CLS_OPTION_COLUMNS];
  char markers[CLS_MARKER_COUNT][CLS_MARKER_SIZE];
  uint8_t defaultOptions[CLS_DEFAULT_OPTIONS];
};
extern INI_CLASS_DEFAULTS_T iniClassDefaults;

// ---- Options ------------------------------------------------------------
enum : uint32_t { OPT_MULTIUSER_LOCKING = 1u << 16 };  // runtime option word bit
// Sets (non-zero) or clears multi-user locking.
void optSetLocking(int flag);
// Sets reread required; switching it off tells the built-in driver.
void optSetReread(int flag);

// ---- Start-up -----------------------------------------------------------
// Sets the database path (MX_OPEN_PATH).
void iniSetDbPath(const char* text);
// The database path from the registry ("Defaults", MXPATH), else the setting.
void iniLoadDbPath();
// Database start-up, once (again after its shutdown handler ran).
void vmInitDatabase();
// Start-up of the runtime environment: database path, locale, console types,
// the further start-up functions (a null-ended list after collateStart),
// consoles, collating sequence, database layer, settings file, signal hooks,
// console colours and the system services. True when an error is pending.
bool iniStartRuntime(const char* inputConsole, const char* outputConsole,
                     void (*readSettings)(const char*), void (*abortHandler)(int),
                     void (*breakHandler)(int), void (*termHandler)(int), void (*collateStart)(), ...);
