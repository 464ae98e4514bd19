// The collating sequence: a weight for every character code. Texts compare
// by the weights of their characters, the shorter counting as padded with
// blanks. The built-in sequence holds until a collating file is read.
//
// Console mode: the switch between the standard and the windowed console.
#pragma once
#include <cstdint>

enum : int {
  ERR_COLLATE_SYNTAX = 4171, ERR_COLLATE_TWICE = 4172, ERR_COLLATE_FAILED = 4173, ERR_COLLATE_MISSING = 4174,
};
enum : int { COLLATE_LT = 0, COLLATE_EQ = 2, COLLATE_GT = 4 };
enum : uint32_t { COLLATE_LINE_BUFFER = 65535 };

// Start-up, once: starts the file layer and reads "mx_collate.cfg", else
// "collate.cfg"; without either the built-in sequence stays. A malformed
// file records the fatal error 4173 (extra text: the lines read).
void collateInit();
// Reads the first collating file that opens; true when an error is pending.
// Without a file: error 4173 with the extra text "0".
bool collateReadFile();
// Puts the built-in sequence in force.
void collateUseBuiltIn();
const uint8_t* collateGetTable();
bool collateIsLoaded();     // a collating file has been read completely
int collateOrder(int c);
int collateCompareChars(int a, int b);
int collateCompare(const char* a, const char* b, int32_t lengthA, int32_t lengthB);

// The console subsystem's services that the console mode switches.
struct CON_MODE_HOOKS_T {
  bool (*useStdConsole)();
  bool (*initConsoles)(const char* input, const char* output);
  void (*saveColours)();
  void (*restoreColours)();
};
extern CON_MODE_HOOKS_T conModeHooks;
// Mode 0 or 1; acts only when it changes and the standard console is in use.
void conSetMode(int mode);
int conGetMode();   // -1 before the first switch
