// What the library learns once at load: whether the platform is Windows 3.x,
// the number separators of the user's locale, and its settings -- the
// preview window's texts, button widths, zoom and shortcuts, the separators
// and the picture search path -- from the registry or from "quillet.ini".
#pragma once
#include <cstdint>
#include <string>

// The registry key of the settings when the runtime is loaded (under
// HKEY_LOCAL_MACHINE); without it the values are looked for directly there.
#define QP_SETTINGS_KEY "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Quillet"
// The runtime module whose presence chooses that key.
#define QP_RUNTIME_MODULE "VEXCORE.DLL"
// The INI file (in the profile directory) and its section.
#define QP_SETTINGS_INI "quillet.ini"
#define QP_SETTINGS_SECTION "SETTINGS"

enum : uint8_t { QP_KEY_PAGEUP = 0x21, QP_KEY_PAGEDOWN = 0x22 };

struct QP_SHORTCUT_T {
  uint8_t control = 0, shift = 0;
  uint8_t key = 0;   // an upper-case letter, QP_KEY_PAGEUP or QP_KEY_PAGEDOWN
};

// The preview's buttons with a label, and those with a width or a shortcut.
enum : int { QP_LABEL_PREVIOUS, QP_LABEL_NEXT, QP_LABEL_PRINTSETUP, QP_LABEL_PRINT, QP_LABEL_ZOOM, QP_LABEL_COPY,
             QP_LABEL_WHOLEPAGE, QP_LABELS };
enum : int { QP_WIDTH_PREVIOUS, QP_WIDTH_NEXT, QP_WIDTH_PRINTSETUP, QP_WIDTH_PRINT, QP_WIDTH_COPY, QP_WIDTH_ZOOM,
             QP_WIDTHS };
enum : int { QP_SHORTCUT_PRINT, QP_SHORTCUT_PRINTSETUP, QP_SHORTCUT_PREVIOUS, QP_SHORTCUT_NEXT, QP_SHORTCUT_ZOOM,
             QP_SHORTCUTS };

enum : int32_t { QP_ZOOM_LAST = 12 };   // zoom 0 is the whole page, 1 to 12 25% to 300%

struct QP_SETTINGS_T {
  int32_t platformFlag = 1;      // 0: Windows 3.x behaviour
  char thousands = ' ';          // 0: no separator
  char decimalOut = '.';
  char decimalIn = ',';          // counts as a decimal point besides '.'
  std::string caption = "Print Preview";
  std::string labels[QP_LABELS] = {"Previous", "Next", "Print setup", "Print", "Zoom", "Copy", "Whole page"};
  int32_t widths[QP_WIDTHS] = {60, 35, 75, 35, 40, 40};
  int32_t initialZoom = 0;
  int32_t showMinButton = 1, showMaxButton = 1;
  QP_SHORTCUT_T shortcuts[QP_SHORTCUTS];
  std::string picturePath;       // ";"-separated; empty: none
};

// What chooses the reading: the platform flag and whether the runtime is
// loaded in the process.
struct QP_STARTUP_T {
  bool platformFlag = true;
  bool runtimeLoaded = false;
};
// The facts of this process: the version the platform reports (clear for
// version 3 with a minor version of 11 or less) and the runtime module.
QP_STARTUP_T qpStartupFacts();

// Reads everything for the given facts: the locale's separators, then the
// registry (with the flag set and the key opening) or else the INI file.
void qpSettingsRead(const QP_STARTUP_T& facts, QP_SETTINGS_T* out);

// The library-wide settings, read by qpSettingsLoad at load and freed at
// unload.
QP_SETTINGS_T& qpSettings();
void qpSettingsLoad();
void qpSettingsFree();

// Parses a shortcut text ("[Ctrl]+[Shift]+Q", "[PgUp]"); false when it names
// no key (the record then holds what was read).
bool qpParseShortcut(const std::string& text, QP_SHORTCUT_T* out);
// Appends "(" text ")" to a label, brackets turned into spaces, when the two
// lengths together stay below 48.
void qpAppendShortcut(std::string& label, const std::string& text);
// Reads a number text in which the first `decimalIn` counts as the decimal
// point; false when it does not start with a number.
bool qpReadNumber(const std::string& text, char decimalIn, double* out);
