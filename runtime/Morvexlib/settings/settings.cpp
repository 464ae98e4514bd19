// The settings file "mxini.cfg" and the tables its lines fill.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errneighbours.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxlocale.h"
#include "mxlog.h"
#include "mxheap.h"
#include "mxstr.h"
#include "seqdev.h"

// Program key codes indexed by the low bits of the internal key; filled by the key section of the
// settings and 0 until then.
uint16_t iniKeyCodes[KEY_TABLE_SIZE];
INI_OPTIONS_T iniOptions = {0, 1, 1, 1, {55, 0}, 0, "$", 1, '_', "PLEASE PRESS ANY KEY TO CONTINUE "};
INI_CLASS_DEFAULTS_T iniClassDefaults = {{}, {}, {"[ ] ", "[X] ", "", "( ) ", ""}, {}};

namespace {
const char SETTINGS_FILE[] = "mxini.cfg";
enum : int { MX_DATE_SEPARATOR = 5, MX_DECIMAL_SEPARATOR = 6, MX_THOUSANDS_SEPARATOR = 7 };

// Section numbers are the part of a line's number above its low byte; the item is the low byte.
enum INI_SECTION : int {
  SEC_DATABASE = 0, SEC_KEYS = 1, SEC_ACCEPTED = 3, SEC_CLASS_SLOTS = 8, SEC_CLASS_OPTIONS = 9,
  SEC_CONSOLE = 10, SEC_CHAR_TABLES = 11, SEC_DATABASE_12 = 12, SEC_CUSTOM = 13, SEC_DATABASE_FIRST = 15,
};
enum : int { CHAR_UPPER = 0, CHAR_LOWER = 1, CHAR_CLASS = 2 };
const int CLS_MARKER_FIRST = 16, CLS_DEFAULT_OPTION_FIRST = 32;
enum : int {
  CON_COLOURS = 0, CON_SCREEN_OPTION = 1, CON_DATE_ORDER = 2, CON_SEPARATORS = 3, CON_CURRENCY = 6,
  CON_ENTRY_FILL = 7, CON_COLOUR_256 = 11,
};
enum : int {
  CUS_DATE_SEPARATOR = 0, CUS_PROMPT = 1, CUS_PAGE_FIRST = 2, CUS_PAGE_SECOND = 3, CUS_FALLBACK_FIRST = 4,
  CUS_FALLBACK_LAST = 6, CUS_PIN_EXCLUSIVE = 9, CUS_DRIVER_OPTION = 11, CUS_STRICT_DATES = 12,
  CUS_INSERT_MODE = 13, CUS_DB_OPTION = 16,
};
enum : int32_t { DRIVER_SETTINGS_CALL = 1 };

// Reads a number from the text's first digit or minus sign (0 when none),
// and sets *rest after the word holding it.
int32_t numberOf(const char* text, const char** rest = nullptr) {
  const char* p = text;
  while (*p && !(*p >= '0' && *p <= '9') && *p != '-') ++p;
  errno = 0;
  // Parsed in 64 bits and then clipped, so 4294967295 becomes 2147483647 and does not wrap to -1.
  long long v = std::strtoll(p, nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  // Lets a caller chain calls over one text, as applyClassSlot does.
  if (rest) *rest = strSkipWord(p);
  return static_cast<int32_t>(v);
}

// The number of the word after the first word of the text.
int32_t secondNumberOf(const char* text) { return numberOf(strSkipWord(text)); }

// The limit excludes the closing zero, so the target needs limit + 1 bytes.
void copyLimited(char* target, size_t limit, const char* text) { std::snprintf(target, limit + 1, "%s", text); }

// The value holds two colours and a number: "7 0 12" gives colour 7, colour2 0 (both through
// termDefaultColor) and value 12. Numbers left out count as 0.
void applyClassSlot(const char* value, int item) {
  if (item >= CLS_SLOT_COUNT) return;
  const char* rest = value;
  CLS_SLOT_DEFAULT_T& slot = iniClassDefaults.slots[item];
  slot.colour = termDefaultColor(numberOf(rest, &rest));
  slot.colour2 = termDefaultColor(numberOf(rest, &rest));
  slot.value = numberOf(rest, &rest);
}

// Three item ranges share the section. Low items are option columns whose text is "row value", so
// item 2 with "3 1" sets options[3][2] to 1. Items from 16 are marker texts and items from 32
// default options, 33 being defaultOptions[1].
void applyClassOption(const char* value, int item) {
  if (item < CLS_OPTION_COLUMNS) {
    int32_t row = numberOf(value);
    if (row >= 0 && row < CLS_OPTION_ROWS)
      iniClassDefaults.options[row][item] = static_cast<uint8_t>(secondNumberOf(value));
  } else if (item >= CLS_MARKER_FIRST && item < CLS_MARKER_FIRST + CLS_MARKER_COUNT) {
    copyLimited(iniClassDefaults.markers[item - CLS_MARKER_FIRST], CLS_MARKER_SIZE - 1, value);
  } else if (item >= CLS_DEFAULT_OPTION_FIRST && item < CLS_DEFAULT_OPTION_FIRST + CLS_DEFAULT_OPTIONS) {
    iniClassDefaults.defaultOptions[item - CLS_DEFAULT_OPTION_FIRST] = static_cast<uint8_t>(numberOf(value));
  }
}

void applyConsole(const char* value, int item) {
  int32_t n = numberOf(value);
  switch (item) {
    case CON_COLOURS:
      termSetNormalColor(termDefaultColor(n));
      termSetHighlightColor(termDefaultColor(secondNumberOf(value)));
      break;
    case CON_SCREEN_OPTION:
      if (n == 0 || n == 1) iniOptions.screenOption = static_cast<uint8_t>(n);
      break;
    case CON_DATE_ORDER:
      if (n == DATE_MDY || n == DATE_DMY || n == DATE_YMD) {
        // The separator follows the order, and it is given to the database layer as well so that
        // both sides write dates alike.
        char sep = n == DATE_YMD ? '.' : '/';
        dateSetFormat(n);
        dateSetSeparator(sep);
        Set_Attribute(0, 0, 0, MX_DATE_SEPARATOR, sep);
      }
      break;
    case CON_SEPARATORS:
      if (n == 0 || n == 1) {
        // Set as a pair, so the decimal and thousands separators cannot become the same character
        // here.
        numSetDecimalSeparator(n ? ',' : '.');
        numSetThousandsSeparator(n ? '.' : ',');
      }
      break;
    case CON_CURRENCY:
      copyLimited(iniOptions.currency, INI_CURRENCY_SIZE, value);
      // Measured after the copy, so the length fits the possibly shortened text.
      iniOptions.currencyLength = static_cast<int32_t>(std::strlen(iniOptions.currency));
      break;
    // The fill is given as a character code: 95 is an underscore.
    case CON_ENTRY_FILL: iniOptions.entryFill = static_cast<char>(n); break;
    case CON_COLOUR_256: termSetColor256(termDefaultColor(n)); break;
    default: break;
  }
}

// One number packs the character code above its low 16 bits and the new entry in them: 4259937 is
// 0x410061, so for the lower-case table character 65 maps to 97. A negative number gives a code
// above 255 and is dropped.
void applyCharTable(const char* value, int item) {
  uint32_t v = static_cast<uint32_t>(numberOf(value));
  uint32_t code = v >> 16;
  if (code > 255) return;
  uint8_t *upper = nullptr, *lower = nullptr;
  uint16_t* classes = nullptr;
  // Fetches pointers to the tables, so the assignments below change them in place.
  GetCharacterTables(0, nullptr, &upper, &lower, &classes);
  if (item == CHAR_UPPER && upper) upper[code] = static_cast<uint8_t>(v & 0xFF);
  if (item == CHAR_LOWER && lower) lower[code] = static_cast<uint8_t>(v & 0xFF);
  if (item == CHAR_CLASS && classes) classes[code] = static_cast<uint16_t>(v & 0xFFFF);
}

void applyCustom(const char* value, int item) {
  logPrintf("MXINI.CUSTOM", "%u = %s", static_cast<unsigned>(item), value);
  int32_t n = numberOf(value);
  switch (item) {
    case CUS_DATE_SEPARATOR:
      dateSetSeparator(static_cast<char>(n));
      Set_Attribute(0, 0, 0, MX_DATE_SEPARATOR, n);
      break;
    case CUS_PROMPT: copyLimited(iniOptions.continuePrompt, INI_PROMPT_SIZE, value); break;
    case CUS_PAGE_FIRST: iniOptions.pageValues[0] = n; break;
    case CUS_PAGE_SECOND: iniOptions.pageValues[1] = n; break;
    case CUS_PIN_EXCLUSIVE: iniOptions.pinExclusive = static_cast<uint8_t>(n); break;
    case CUS_DRIVER_OPTION: Call_Driver(0, "MORVEX", 0, 0, n, nullptr, DRIVER_SETTINGS_CALL); break;
    case CUS_STRICT_DATES: {
      const char* p = value;
      while (*p == ' ' || *p == '\t') ++p;
      // The test of *p is needed because strchr also finds the closing zero, which would make an
      // empty value count as yes.
      iniOptions.strictDates = *p && std::strchr("yYtT1", *p) ? 1 : 0;
      break;
    }
    case CUS_INSERT_MODE:
      logPrintf("MXINI.CUSTOM.INI", "Before insert = %u", static_cast<unsigned>(iniOptions.insertMode));
      iniOptions.insertMode = n != 0;
      logPrintf("MXINI.CUSTOM.INI", "After insert = %u", static_cast<unsigned>(iniOptions.insertMode));
      break;
    case CUS_DB_OPTION: vmSetDbOption(static_cast<uint8_t>(n)); break;
    default:
      // Items 4 to 6 become fallback texts 0 to 2; other unlisted items are only logged.
      if (item >= CUS_FALLBACK_FIRST && item <= CUS_FALLBACK_LAST)
        errSetFallbackText(static_cast<ERR_FALLBACK>(item - CUS_FALLBACK_FIRST), value);
      break;
  }
}

// Opens the settings file on the channel: only a regular file is taken (a
// directory or a FIFO of that name does not open, and a FIFO never makes the
// start wait), found along the directory search list. A file that does not
// open is no error, whatever the channel layer posted for it.
bool openOn(sfcbtype* channel, const char* name) {
  // Remembered so that only an error raised by this open is cleared and an earlier one survives.
  bool pending = errState.pending;
  fioPushOpenMode(fioState.openMode | FIO_O_FILE_ONLY);
  seqOpen(channel, name, SEQ_INPUT);
  fioPopOpenMode();
  // seqOpen reports failure through the shared eof flag, which has to be read before another
  // channel call changes it.
  bool opened = !seqState.eof;
  if (!opened && !pending) errClear();
  return opened;
}

// Tries the given name, then MXINI, then the file in HOME, then the bare name. A file named by the
// caller or by MXINI is final: if it does not open, nothing else is tried.
bool openSettingsFile(sfcbtype* channel, const char* name) {
  if (!name) name = iniGetSetting("MXINI");
  if (name) return openOn(channel, name);
  const char* home = iniGetSetting("HOME");
  if (home && *home) {
    size_t n = std::strlen(home);
    bool separated = home[n - 1] == '/' || home[n - 1] == '\\';
    char* path = nullptr;
    if (asprintf(&path, "%s%s%s", home, separated ? "" : "\\", SETTINGS_FILE) >= 0) {
      bool opened = openOn(channel, path);
      std::free(path);
      if (opened) return true;
    }
  }
  return openOn(channel, SETTINGS_FILE);
}
}  // namespace

void vmSetDbOption(uint8_t value) { iniOptions.dbOption = value; }

// Negative sections and items stop here, so the section functions need only check upper bounds.
// Sections 2, 4 to 7 and 14 have no handler and are ignored, while 15 and above go to the database
// layer.
void iniApplySetting(const char* value, int section, int item) {
  if (!value || section < 0 || item < 0) return;
  switch (section) {
    case SEC_KEYS:
      if (item < KEY_TABLE_SIZE) iniKeyCodes[item] = static_cast<uint16_t>(numberOf(value));
      break;
    case SEC_ACCEPTED: break;
    case SEC_CLASS_SLOTS: applyClassSlot(value, item); break;
    case SEC_CLASS_OPTIONS: applyClassOption(value, item); break;
    case SEC_CONSOLE: applyConsole(value, item); break;
    case SEC_CHAR_TABLES: applyCharTable(value, item); break;
    case SEC_CUSTOM: applyCustom(value, item); break;
    case SEC_DATABASE:
    case SEC_DATABASE_12: apiSetStartupOption(value, section, item); break;
    default:
      if (section >= SEC_DATABASE_FIRST) apiSetStartupOption(value, section, item);
      break;
  }
}

// Lines come through the channel's line read: tabs expanded, carriage
// returns dropped, and an end-of-file character ends the file.
void iniReadConfigFile(const char* name) {
  sfcbtype channel;
  // Zeroed first because the channel is also closed when the open failed.
  std::memset(&channel, 0, sizeof channel);
  if (!openSettingsFile(&channel, name)) {
    seqClose(&channel);
    return;
  }
  char* line = nullptr;
  if (mx_new(&line, SEQ_LINE_MAX + 1)) {
    for (;;) {
      seqReadLine(&channel, line);
      if (seqState.eof) break;
      const char* p = line;
      while (*p && static_cast<uint8_t>(*p) <= ' ') ++p;
      if (*p == '/' || !*p) continue;
      const char* eq = std::strchr(p, '=');
      if (!eq) continue;
      int32_t number = numberOf(p);
      // The line "2561=1" gives section 10 and item 1, the console's screen option, with the text
      // "1". The value keeps its leading blanks.
      iniApplySetting(eq + 1, number >> 8, number & 255);
    }
    mx_free(&line);
  }
  seqClose(&channel);
  // Reaching the end of the settings file set this shared flag; it is cleared so that later code
  // does not take it for its own.
  seqState.eof = 0;
}

// Only internal keys are translated. The mask needs KEY_TABLE_SIZE to be a power of two, and a key
// without a setting gives 0.
int keyToCode(int key) {
  if (key >= KEY_INTERNAL_FIRST && key <= KEY_INTERNAL_LAST) return iniKeyCodes[key & (KEY_TABLE_SIZE - 1)];
  return key;
}

// Reverse of keyToCode by linear search. When several keys share a code the lowest one wins, and a
// code no key has is returned unchanged.
int keyFromCode(int code) {
  if (code < KEY_CODE_FIRST) return code;
  for (int k = 0; k < KEY_TABLE_SIZE; ++k)
    if (iniKeyCodes[k] == code) return KEY_INTERNAL_FIRST + k;
  return code;
}
