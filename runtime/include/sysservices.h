// Small operating-system services with fixed contracts: the fatal internal
// error, the program image inside a program file, system values, number
// formatting, free memory, sounds, menus read from a library, the mouse
// state of the window layer and starting programs.
#pragma once
#include <cstdint>

// Once per process: shows "Program Aborted at %s:%d, %s, errno=%d" (the
// source without directory or extension) and ends the run with exit code 5.
void sysFatalError(const char* source, int line, const char* condition);

// File offset of the raw data of the program file's first ".rdata" section
// (its size into *size); -1 when the file cannot be opened or read, has no
// such section, or any header or that data does not lie inside the file.
int32_t sysProgramImageLocate(const char* name, uint32_t* size);
// The same for an open file handle (its position moves).
int32_t sysImageRdataLocate(int handle, uint32_t* size);

// System values as texts, by number: 0 "1", 1 "\", 2, 6 and 9 "WIN32",
// 3 and 4 the Windows major and minor version, 5 "WINDOWS NT" on the NT
// family ("WINDOWS" otherwise), 7 "*.*", 8 "12.0", 10 ";", 11 the program's
// file name, 12 the local time zone's offset from UTC in seconds (west
// positive). The text is cut to size - 1 characters and terminated. Any other
// number posts SYS_ERR_NO_SYSTEM_VALUE and writes an empty text.
enum : int32_t { SYS_ERR_NO_SYSTEM_VALUE = 4162 };
void sysGetSystemValue(int32_t number, char* buffer, int32_t size);

// Writes the value in `width` characters with `decimals` decimals ("%*.*f"
// of width - decimals - 2 when width + decimals + 1 is at most 39, else
// "%*e" of width - 1) into output (width + 1 bytes): 0, or 1 and an empty
// text when the text is longer than the width.
int32_t sysFormatFloat(double value, char* output, int32_t width, int32_t decimals);
// Available physical memory plus swap in bytes, at most 2147483647.
int32_t sysGetFreeMemory();
// This platform plays no sound: the request is logged (category "sound") and
// the answer is 1 when the sound's file exists, else 0.
int32_t sysPlaySound(const char* name, uint32_t flags);

// One item of a menu read from a library.
struct SYS_MENU_ITEM_T {
  uint32_t flags;        // 2 a sub-menu (its handle in the high 16 bits), 1 no text, else 0
  uint32_t state;        // the item's state flags
  uint32_t id;
  uint8_t textLength;
  char text[41];
  uint8_t reserved[2];
};
static_assert(sizeof(SYS_MENU_ITEM_T) == 56, "SYS_MENU_ITEM_T is 56 bytes");
enum : uint32_t { SYS_MENU_TEXT_MAX = 40, SYS_MENU_ITEM_IS_POPUP = 2, SYS_MENU_ITEM_NO_TEXT = 1 };
// Reads the items of the first pop-up of the library's menu `menuName`
// (a name, or a number made with MAKEINTRESOURCEA) into `items` (`bytes`
// long): the item count, 0 when the library, the menu or its pop-up is
// missing or the items do not fit.
int32_t sysMenuLoadFromLibrary(const char* library, const char* menuName, int32_t unused, SYS_MENU_ITEM_T* items,
                               int32_t bytes);

// The object that last received a left button press, as the window layer
// records it, and the flag that sends mouse moves with the button held only
// to that object.
int32_t sysLastClickObject();
void sysLastClickObjectSet(int32_t object);
int32_t sysMouseCaptureGet();
int32_t sysMouseCaptureSet(int32_t flag);   // answers the flag

// Starts a program: waits for it and answers its exit code, or answers 0 once
// it runs; a failed start answers the Windows error code. A leading "~" is
// removed and means do not wait, whatever `wait` says. A name holding ".EXE", ".COM" or ".BAT" after its first character
// runs through the command interpreter (COMSPEC with "/c"), as does a line
// that cannot be started directly. The current directory is kept.
int32_t sysRunProgram(const char* commandLine, int32_t minimized, int32_t wait);
// Waits unless noWait is set or the line starts with "~".
int32_t sysRunCommand(int32_t minimized, int32_t noWait, const char* commandLine);
// Never waits.
int32_t sysRunDetached(int32_t minimized, int32_t unused, const char* commandLine);

int32_t sysPassThrough(int32_t value);   // the value
int32_t sysUnsupported();                // -1
// Does nothing; also the operating-system signal hook.
void sysNoOp(int32_t a, int32_t b);
