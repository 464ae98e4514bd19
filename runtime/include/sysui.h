// Integration-layer services the object system uses: the stack of settings
// frames read from the registry and pushed around a nested program, the
// process-wide flag of messages 238 and 444, the pointer words of the window
// layer, and the beep (recorded, never sounded: the runtime runs headless).
#pragma once
#include <cstdint>

struct EXT_FUNCTION_T;
struct PATH_NODE_T;

// The settings in force, one 29-word block per frame; the frame in force is
// the top of a doubly linked stack. Texts are owned heap copies.
struct SETTINGS_FRAME_T {
  char* section;             // 0: section name, upper case
  char* reserved1;           // 1
  char* databasePath;        // 2: MXPATH
  char* workingDirectory;    // 3: WORKINGDIRECTORY, upper case
  char* typeface;            // 4: TypefacePreference
  char* fileList;            // 5: FILELISTPATH
  char* faceCandidates;      // 6: typefaces not yet checked against the installed ones (see sysResolveTypeface)
  int32_t reserved7[4];      // 7 to 10
  int32_t fontHeight;        // 11: FONTHEIGHTPREFERENCE
  int32_t useWindowsColors;  // 12: USEWINDOWSCOLORS
  int32_t useNewScrollBars;  // 13: USENEWSCROLLBARS
  int32_t savedFlags;        // 14: SETTINGS_SAVED_* bits
  int32_t yieldCount;        // 15: YIELDCOUNT
  int32_t unitMode;          // 16: default unit mode of new GUI objects
  int32_t extCapacity;       // 17: declared external functions
  int32_t extCount;          // 18
  EXT_FUNCTION_T* extTable;  // 19
  int32_t reserved20[4];     // 20 to 23
  int32_t sectionExists;     // 24: the section's key opens
  int32_t accessRights;      // 25: REGISTRYACCESSRIGHTS
  PATH_NODE_T* searchList;   // 26: copy of the directory search list at the push
  SETTINGS_FRAME_T* outer;   // 27
  SETTINGS_FRAME_T* inner;   // 28
};

enum : int32_t {
  SETTINGS_SAVED_DRAG = 4,         // the window layer's drag-capture flag
  SETTINGS_SAVED_ERROR_STYLE = 8,  // errors go to the error object with separate arguments
  SETTINGS_DEFAULT_ACCESS = 0x2001F,
  SETTINGS_DEFAULT_FONT_HEIGHT = 12,
  SETTINGS_DEFAULT_YIELD = 100,
  SETTINGS_DEFAULT_UNIT_MODE = 2,
};

// The typeface of the frame in force as the window layer's font lookup reads
// it: a copy of word 4, renewed whenever the frame in force or its word 4
// changes ("MS SANS SERIF" without a frame).
enum : int32_t { SETTINGS_FACE_SIZE = 33 };
struct SETTINGS_FACE_VIEW_T {
  char typeface[SETTINGS_FACE_SIZE] = "MS SANS SERIF";
};
extern SETTINGS_FACE_VIEW_T settingsFrame;

// Reading settings only notes a TypefacePreference; whether it (or the face
// already in force) is installed is checked here, the first time the frame
// in force's word 4 or settingsFrame is read, so that a program that never
// draws text starts no font machinery. The choice is the one an immediate
// check makes: the newest installed preference, else the face before, else
// "ARIAL". Every reader of either calls this first.
void sysResolveTypeface();

// The frame in force, 0 before the first push.
SETTINGS_FRAME_T* sysSettingsFrame();
int32_t settingsFrameDepth();

// The first frame, the section "DEFAULTS" read into it; sysPopSettings runs
// at shutdown. 1, or 0 when out of memory (error 10 pending).
int32_t sysInitSettings(int32_t reserved);
// Reads `section` (upper-cased in place when not empty) into the frame in
// force; with applyFileList a FILELISTPATH becomes the file list.
int32_t sysReadSettings(char* section, int32_t applyFileList);
int32_t sysLoadSettingsSection(const char* section);
// A copy of the frame in force above it (1), or 0 and error 10.
int32_t sysPushSettings();
void sysPopSettings();
// Push and pop around a nested program, keeping the drag-capture flag and the
// error-report style in word 14 and re-applying the outer frame's directory,
// database path, search list and yield count.
int32_t sysSaveSettings();
void sysRestoreSettings();

// Words of the frame in force.
void sysSetUseWindowsColors(int32_t flag);
int32_t sysGetUseWindowsColors();
void sysSetNewScrollBars(int32_t flag);
int32_t sysGetNewScrollBars();
int32_t sysUseNewScrollBars();
// -1 takes the outer frame's value.
void sysSetUnitMode(int32_t mode);
int32_t sysGetUnitMode();
// The low 16 bits of YIELDCOUNT of the frame read last (100 at start-up).
extern uint16_t sysYieldCount;

// Reads a switch ("TRUE"/"ON" 1, "FALSE"/"OFF" 0, any case); *flag is left
// as it was for a missing or other value. True when the value was a switch.
bool sysRegReadSwitch(const char* section, const char* name, int32_t* flag);

// The program's registry section (its file name without directory and
// extension, upper case) and whether its key exists, for command 1382.
const char* sysProgramSectionName();
int32_t sysProgramSectionExists();

extern uint8_t sysProcessFlag;
// The object the left button last went down on, and the pointer-confinement
// option (moves with the button held go only to that object); the window
// layer writes both.
int32_t sysPointerDownObject();
int32_t sysPointerConfine();

// One beep: frequency in Hz and duration in ms. Recorded for tests.
struct SYS_BEEP_T {
  int32_t frequency, duration;
};
void sysBeep(int32_t frequency, int32_t duration);
// The beeps since the last clear (at most the last 16); their count.
int32_t sysBeepCount();
SYS_BEEP_T sysBeepAt(int32_t index);
void sysBeepClear();

// Registers the "CLIPBOARD" device (once): channels over the clipboard's
// text, read from it on open and, for writing, stored into it on close.
void sysRegisterClipboardDevice();
// Registers the "WINLST" device (once): channels that print on the printers
// WIN.INI lists ("WINLST:name"; "WINLST:" alone the default printer).
void sysRegisterPrinterDevice();
