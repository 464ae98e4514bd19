// Still missing: the runtime's own windows; meanwhile window queries answer null or 0 and modal levels only pair up.
// The least window layer the runtime core needs: window parts of GUI
// objects, keyboard focus, modal freezing of the runtime's windows, the
// binding words of a window, and the version numbers.
#pragma once
#include <cstdint>

struct OBJECT_T;

enum : int32_t {
  GUI_VERSION_MAJOR = 12, GUI_VERSION_MINOR = 0, GUI_VERSION_REVISION = 91,
  WIN_SIGNATURE = 223,            // binding word 0 of the runtime's windows
  GUI_ERR_BAD_OBJECT_ID = 69,
};

// The window part of a GUI object; null for a null object or one without a window.
void* guiWindowPart(OBJECT_T* object);
// Gives `window` the keyboard focus unless it has it already.
void winFocusWindow(void* owner, void* window);
// Level above 0 freezes the runtime's windows not yet frozen, tagging them
// with the level; below 0 thaws those tagged with minus the level.
void winSetModalLevel(int32_t level);
// The innermost level frozen (0: none).
int32_t winModalLevel();
// Binding word at offset 0 (signature) or 4 (binding record); 0 for a handle
// that is not a window.
uint32_t winGetBindingWord(void* window, int32_t offset);
// Field at `offset` of the window's binding record; 0 for a handle that is not a window.
int32_t winBindingField(void* window, int32_t offset);

// Silent object lookup: while set, a bad object id raises no error. Answers
// the previous setting.
int32_t guiSetSilentLookup(int32_t flag);
// Posts error 69 (invalid object id) unless silent lookup is on; answers 0.
int32_t guiBadObjectIdError();

int32_t sysGetVersionMajor();
int32_t sysGetVersionMinor();
int32_t sysGetVersionRevision();
int32_t sysGetLegacyWord1();
int32_t sysGetLegacyWord2();
int32_t sysGetLegacyWord3();
