// The start-up facts, the locale's separators and the settings from the
// registry or the INI file.
#include "print/quillpress/qpsettings.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

#include "platform/locale/localeinfo.h"
#include "platform/module/module.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/version/winversion.h"
#include "platform/wintypes/winerror.h"

namespace {
// The limits count characters without the terminating zero; iniText adds one byte for it.
enum : size_t {
  REG_TEXT_MAX = 49,      // registry texts are read into 50 bytes
  INI_CAPTION_MAX = 49,
  INI_LABEL_MAX = 14,
  INI_SHORTCUT_MAX = 253,
  INI_PATH_MAX = 254,
  LABEL_ROOM = 48,        // label and shortcut text together stay below this
};

// The order must follow the label indexes, because the readers use one index for the name and the
// setting. The widths below have their own order, with COPY before ZOOM.
const char* const LABEL_NAMES[QP_LABELS] = {"PREVIOUS", "NEXT", "PRINTSETUP", "PRINT", "ZOOM", "COPY", "WHOLEPAGE"};
const char* const WIDTH_NAMES[QP_WIDTHS] = {"PREVIOUS_WIDTH", "NEXT_WIDTH", "PRINTSETUP_WIDTH",
                                            "PRINT_WIDTH",    "COPY_WIDTH", "ZOOM_WIDTH"};
struct SHORTCUT_NAME_T {
  const char* name;
  const char* text;     // the default
  int label;            // the button it belongs to
  QP_SHORTCUT_T record;
};
// Copy and whole page have no entry, so their labels never get a shortcut text appended.
const SHORTCUT_NAME_T SHORTCUTS[QP_SHORTCUTS] = {
    {"PRINT_SHORTCUT", "[Ctrl]+P", QP_LABEL_PRINT, {1, 0, 'P'}},
    {"PRINTSETUP_SHORTCUT", "[Ctrl]+S", QP_LABEL_PRINTSETUP, {1, 0, 'S'}},
    {"PREVIOUS_SHORTCUT", "[PgUp]", QP_LABEL_PREVIOUS, {0, 0, QP_KEY_PAGEUP}},
    {"NEXT_SHORTCUT", "[PgDwn]", QP_LABEL_NEXT, {0, 0, QP_KEY_PAGEDOWN}},
    {"ZOOM_SHORTCUT", "[Ctrl]+Z", QP_LABEL_ZOOM, {1, 0, 'Z'}},
};

// The library-wide settings; like the document, a record with nothing to
// destroy, so that the unload finds it whenever it runs.
struct QP_SETTINGS_REG_T {
  QP_SETTINGS_T* settings;
};
QP_SETTINGS_REG_T settingsReg = {nullptr};

// A zoom out of range becomes 0, not the nearest valid one.
int32_t clampZoom(int32_t zoom) { return zoom < 0 || zoom > QP_ZOOM_LAST ? 0 : zoom; }

// The first character of a locale item, 0 when it is empty or unknown.
char localeChar(LCTYPE type) {
  char buf[8] = "";
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf) <= 0) return 0;
  return buf[0];
}

// Sets fallbacks first and replaces them only with what the locale really supplies. The input
// separator is a comma when the locale uses a point, lacks a separator, or the runtime is not
// loaded; a point in the input is understood anyway by qpReadNumber.
void readLocale(const QP_STARTUP_T& facts, QP_SETTINGS_T* s) {
  s->thousands = ' ';
  s->decimalOut = '.';
  if (char c = localeChar(LOCALE_STHOUSAND)) s->thousands = c;
  char decimal = localeChar(LOCALE_SDECIMAL);
  if (decimal) s->decimalOut = decimal;
  s->decimalIn = decimal && decimal != '.' && facts.runtimeLoaded ? decimal : ',';
}

void defaultShortcuts(QP_SETTINGS_T* s) {
  for (int i = 0; i < QP_SHORTCUTS; ++i) s->shortcuts[i] = SHORTCUTS[i].record;
}

// A value's bytes and type; false when it is absent.
bool regValue(HKEY key, const char* name, DWORD* type, std::vector<uint8_t>* data) {
  // The first query asks only for the size, the second fetches the bytes. A value that has grown
  // in between makes the second query fail and counts as absent, while a value of size 0 counts as
  // present.
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
  data->assign(size, 0);
  if (size == 0) return true;
  return RegQueryValueExA(key, name, nullptr, type, data->data(), &size) == ERROR_SUCCESS &&
         (data->resize(size), true);
}

// On false the output is untouched, which is what lets the callers keep their defaults without
// testing the answer.
bool regText(HKEY key, const char* name, size_t most, std::string* out) {
  DWORD type = 0;
  std::vector<uint8_t> data;
  if (!regValue(key, name, &type, &data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // Registry strings need not be stored with a terminator, so the search for one is bounded by the
  // data.
  std::string text(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()),
                                                                       data.size()));
  if (text.size() > most) text.resize(most);
  *out = text;
  return true;
}

bool regNumber(HKEY key, const char* name, int32_t* out) {
  DWORD type = 0;
  std::vector<uint8_t> data;
  // The type is not tested: a value of exactly four bytes is taken as a number, including binary
  // data.
  if (!regValue(key, name, &type, &data) || data.size() != 4) return false;
  std::memcpy(out, data.data(), 4);
  return true;
}

// Values that are absent keep what the defaults and the locale have already put into the settings.
// Labels have to be read before the shortcuts, whose texts are appended to them.
void readRegistry(HKEY key, QP_SETTINGS_T* s) {
  regNumber(key, "INITIAL_ZOOM", &s->initialZoom);
  s->initialZoom = clampZoom(s->initialZoom);
  regText(key, "CAPTION", REG_TEXT_MAX, &s->caption);
  for (int i = 0; i < QP_LABELS; ++i) regText(key, LABEL_NAMES[i], REG_TEXT_MAX, &s->labels[i]);
  for (int i = 0; i < QP_WIDTHS; ++i) regNumber(key, WIDTH_NAMES[i], &s->widths[i]);
  regNumber(key, "SHOW_MINBUTTON", &s->showMinButton);
  regNumber(key, "SHOW_MAXBUTTON", &s->showMaxButton);
  std::string c;
  // An empty text differs between the two separators: the decimal one keeps its value, whereas the
  // thousands separator is switched off with 0.
  if (regText(key, "DECIMALSPECIFIER", 1, &c)) s->decimalOut = c.empty() ? s->decimalOut : c[0];
  if (regText(key, "THOUSANDSEPARATOR", 1, &c)) s->thousands = c.empty() ? 0 : c[0];
  std::string path;
  if (regText(key, "BitmapPath", std::string::npos, &path) && !path.empty()) s->picturePath = path;
  for (int i = 0; i < QP_SHORTCUTS; ++i) {
    std::string text;
    // A text that names no key leaves the button without a shortcut.
    if (regText(key, SHORTCUTS[i].name, REG_TEXT_MAX, &text)) {
      // The parser clears the record before it reads, so a text without a key removes the default
      // shortcut too. The text is still shown on the label.
      qpParseShortcut(text, &s->shortcuts[i]);
    } else {
      text = SHORTCUTS[i].text;
    }
    qpAppendShortcut(s->labels[SHORTCUTS[i].label], text);
  }
}

// The profile call cuts longer values to the buffer and terminates them, so at most `most`
// characters come back.
std::string iniText(const char* name, const char* def, size_t most) {
  std::vector<char> buf(most + 1, 0);
  GetPrivateProfileStringA(QP_SETTINGS_SECTION, name, def, buf.data(), DWORD(buf.size()), QP_SETTINGS_INI);
  return buf.data();
}

int32_t iniNumber(const char* name, int32_t def) {
  return int32_t(GetPrivateProfileIntA(QP_SETTINGS_SECTION, name, def, QP_SETTINGS_INI));
}

void readIni(QP_SETTINGS_T* s) {
  // A fresh record supplies the fallback texts and widths, so an entry missing from the file gets
  // the built-in default whatever is in *s.
  QP_SETTINGS_T defaults;
  s->initialZoom = clampZoom(iniNumber("INITIAL_ZOOM", 0));
  s->caption = iniText("CAPTION", defaults.caption.c_str(), INI_CAPTION_MAX);
  for (int i = 0; i < QP_LABELS; ++i) s->labels[i] = iniText(LABEL_NAMES[i], defaults.labels[i].c_str(), INI_LABEL_MAX);
  for (int i = 0; i < QP_WIDTHS; ++i) s->widths[i] = iniNumber(WIDTH_NAMES[i], defaults.widths[i]);
  s->showMinButton = iniNumber("SHOW_MINBUTTON", 1);
  s->showMaxButton = iniNumber("SHOW_MAXBUTTON", 1);
  for (int i = 0; i < QP_SHORTCUTS; ++i) {
    std::string text = iniText(SHORTCUTS[i].name, SHORTCUTS[i].text, INI_SHORTCUT_MAX);
    // A text without a key leaves the record cleared and, unlike in the registry reader, the label
    // without the text.
    if (!qpParseShortcut(text, &s->shortcuts[i])) continue;
    qpAppendShortcut(s->labels[SHORTCUTS[i].label], text);
  }
  s->picturePath = iniText("BitmapPath", ".\\", INI_PATH_MAX);
  // The file's separators always replace the locale's; an empty decimal
  // separator would print nothing between the digits, so it stays '.'.
  std::string decimal = iniText("DECIMALSPECIFIER", ".", 1);
  s->decimalOut = decimal.empty() ? '.' : decimal[0];
  std::string thousands = iniText("THOUSANDSEPARATOR", "", 1);
  // An S of either case stands for a blank, and only the first character is read: both "S" and
  // "Space" give ' '. An empty entry switches the separator off.
  s->thousands = thousands.empty() ? 0 : (thousands[0] == 'S' || thousands[0] == 's') ? ' ' : thousands[0];
}
}  // namespace

QP_STARTUP_T qpStartupFacts() {
  QP_STARTUP_T facts;
  OSVERSIONINFOA info{};
  // GetVersionExA fails unless the structure's size is filled in first.
  info.dwOSVersionInfoSize = sizeof info;
  // Only versions 3.0 to 3.11 clear the flag; 3.51 and 4.0 set it. When the call fails, the
  // structure's own default stands.
  if (GetVersionExA(&info)) facts.platformFlag = !(info.dwMajorVersion == 3 && info.dwMinorVersion <= 11);
  facts.runtimeLoaded = platModuleInProcess(QP_RUNTIME_MODULE);
  return facts;
}

// The order matters: built-in defaults, then the locale, then the shortcuts, and last one stored
// source that overrides them. The INI file is read only when the platform flag is off or the
// registry key cannot be opened; the two are not mixed.
void qpSettingsRead(const QP_STARTUP_T& facts, QP_SETTINGS_T* out) {
  *out = QP_SETTINGS_T{};
  out->platformFlag = facts.platformFlag ? 1 : 0;
  readLocale(facts, out);
  defaultShortcuts(out);
  HKEY key = 0;
  if (facts.platformFlag &&
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, facts.runtimeLoaded ? QP_SETTINGS_KEY : "", 0, KEY_READ, &key) ==
          ERROR_SUCCESS) {
    readRegistry(key, out);
    RegCloseKey(key);
    return;
  }
  readIni(out);
}

// Created on first use with the defaults, so it can be called before qpSettingsLoad.
QP_SETTINGS_T& qpSettings() {
  if (!settingsReg.settings) settingsReg.settings = new QP_SETTINGS_T;
  return *settingsReg.settings;
}

void qpSettingsLoad() { qpSettingsRead(qpStartupFacts(), &qpSettings()); }

// Clearing the pointer makes a second call harmless and lets qpSettings build a new record.
// References obtained earlier are no longer valid.
void qpSettingsFree() {
  delete settingsReg.settings;
  settingsReg.settings = nullptr;
}

// Case does not matter, since the words are compared in capitals. In "[Ctrl]+P" the word and the
// plus take 7 characters, and P becomes the key. Characters that are no letter are skipped, and of
// several keys the last one wins.
bool qpParseShortcut(const std::string& text, QP_SHORTCUT_T* out) {
  std::string t = text;
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  *out = QP_SHORTCUT_T{};
  // The position must not lie beyond the text's end, or compare throws; the loop condition ensures
  // that, even after a step that jumps over the end.
  auto at = [&](size_t i, const char* word) { return t.compare(i, std::strlen(word), word) == 0; };
  size_t i = 0;
  while (i < t.size()) {
    if (at(i, "[CTRL]")) {
      out->control = 1;
      i += 7;   // the word and the character after it
    } else if (at(i, "[SHIFT]")) {
      out->shift = 1;
      i += 8;
    } else if (at(i, "[PGUP]")) {
      out->key = QP_KEY_PAGEUP;
      i += 7;
    } else if (at(i, "[PGDWN]")) {
      out->key = QP_KEY_PAGEDOWN;
      i += 7;
    } else {
      if (t[i] >= 'A' && t[i] <= 'Z') out->key = uint8_t(t[i]);
      i += 1;
    }
  }
  // Modifiers alone are no shortcut.
  return out->key != 0;
}

// Brackets become blanks, so "Print" with "[Ctrl]+P" turns into "Print( Ctrl +P)". When both texts
// together reach 48 characters the label stays as it was; the two parentheses are not counted, so
// a label can grow to 49.
void qpAppendShortcut(std::string& label, const std::string& text) {
  if (label.size() + text.size() >= LABEL_ROOM) return;
  std::string shown = text;
  for (char& c : shown)
    if (c == '[' || c == ']') c = ' ';
  label += "(" + shown + ")";
}

// Only the first input separator is replaced, so with a comma both "1,5" and "1.5" give 1.5.
// Reading stops at the first character that does not fit: "12abc" gives 12. Without a leading
// number the answer is false and *out is unchanged.
bool qpReadNumber(const std::string& text, char decimalIn, double* out) {
  std::string t = text;
  if (decimalIn) {
    size_t at = t.find(decimalIn);
    if (at != std::string::npos) t[at] = '.';
  }
  // The number is parsed in the C locale, so the point is the separator whatever locale the
  // process has set. The locale object is made once and kept.
  static locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
  char* end = nullptr;
  double v = strtod_l(t.c_str(), &end, c);
  if (end == t.c_str()) return false;
  *out = v;
  return true;
}
