// The runtime's window classes. Every window the runtime makes for a GUI
// object belongs to one of them:
//   - the static table of 33 classes ("MXWinClass", "MXDialogClass", ...),
//     each either a class of its own or derived from a Windows class whose
//     procedure it saves and passes unhandled messages to;
//   - "HPromptBtn" and "HSpinBtn", the buttons the masked-entry controls
//     make inside their edit windows (global classes);
//   - "mxtrack", the tracking rectangle;
//   - custom classes a program derives at run time from any Windows class.
// All are registered once per process under one instance, the program's
// module, which is also the instance every runtime window is created with
// (winClassInstance). Every runtime class has 4 more class extra bytes and 8
// more window extra bytes than its base: the last two 32-bit words of a
// runtime window's extra bytes hold the signature 223 and its binding record.
//
// The static table is live: environment command 1366 overwrites an entry
// (guiWindowClassEntry) and 1367 answers its address, so what a program
// writes before the classes are registered is what gets registered.
#pragma once
#include <cstdint>

#include "envservices.h"
#include "platform/user/winuser.h"

// One window-class record, seven 32-bit words (the entry layout commands
// 1366 and 1367 work on).
struct WINCLASS_DEF_T {
  const char* className;       // registered name; null ends the table
  const char* baseClassName;   // the Windows class it derives from, null for one of its own
  WNDPROC proc;                // the procedure given to Windows
  uint32_t style;              // class style (low 16 bits); a derived class adds the base's
  uint32_t cursor;             // standard cursor of a class of its own (32512 arrow, 32513 I-beam)
  uint32_t derived;            // 1: derived from baseClassName
  WNDPROC baseProc;            // filled at registration: the base class's procedure
};
static_assert(sizeof(WINCLASS_DEF_T) == GUI_CLASS_ENTRY_SIZE, "a window-class record is seven 32-bit words");

enum : int32_t {
  WIN_CLASS_COUNT = int32_t(GUI_CLASS_COUNT),
  WIN_CLASS_EXTRA = 4,            // class extra bytes a runtime class adds to its base's
  WIN_WINDOW_EXTRA = 8,           // window extra bytes it adds: signature and binding record
  WIN_SIGNATURE_FROM_END = 8,     // the signature word, counted back from the end of the extra bytes
  WIN_BINDING_FROM_END = 4,       // the binding-record word
  WIN_TRACK_WINDOW_EXTRA = 8,     // window extra bytes of "mxtrack"
  WIN_PROMPT_STYLE = 0x400B,      // global class, double clicks, horizontal and vertical redraw
  WIN_MSG_PROMPT_CLICK = 0x444,   // a prompt or spin button was pressed: sent to its parent
  WIN_CUSTOM_MAX = 256,           // custom-class slots; index 0 names none
  WIN_CUSTOM_FAILED = 0xFFFF,     // answer of a refused custom class
  WIN_CUSTOM_NAME_MAX = 47,       // characters of a custom class name
};

// Entries of the static table, in its order.
enum WIN_CLASS_INDEX : int32_t {
  WINCLS_WINDOW, WINCLS_DIALOG, WINCLS_SCROLLBAR, WINCLS_CONTROL, WINCLS_MENU, WINCLS_TEXTBOX,
  WINCLS_VCONSOLE, WINCLS_EDITBOX, WINCLS_LINE, WINCLS_GROUP, WINCLS_FORM, WINCLS_EDIT, WINCLS_STATIC,
  WINCLS_BUTTON, WINCLS_LISTBOX, WINCLS_COMBOBOX, WINCLS_TABCONTROL, WINCLS_TOOLBAR, WINCLS_FORMLIST,
  WINCLS_ENTRYLIST, WINCLS_LISTEDIT, WINCLS_FRAME, WINCLS_MDICLIENT, WINCLS_ENTRY, WINCLS_MDICHILD,
  WINCLS_FORMLISTHEADER, WINCLS_DESIGNCTRL, WINCLS_COMDOCUMENT, WINCLS_RICHEDIT, WINCLS_COMBOGRID,
  WINCLS_CJFRAME, WINCLS_CJTASKPANEL, WINCLS_CJPROPERTIESPANEL,
};

// The saved base procedures that the control procedures call directly,
// copied from the static table once it is registered (null before).
struct WIN_BASE_PROCS_T {
  WNDPROC scrollbar, button, editbox, staticText, tabControl, listbox, combobox, entry, toolBar, mdiClient,
      richEdit;
};
extern WIN_BASE_PROCS_T winBaseProcs;

// A custom-class entry: the name and the message map that winMapMessage and
// winFindMappedMessage fill and search (three parallel arrays growing by 4).
struct WIN_CUSTOM_CLASS_T {
  char name[WIN_CUSTOM_NAME_MAX + 1];
  int32_t mapCount, mapCapacity;
  int32_t* windowsMessages;
  int32_t* objectMessages;
  int32_t* modalLevels;
};

// Has Maskwork register its masked-entry classes, registers the prompt
// classes, loads the rich-edit library, hands Maskwork its first two-digit-
// year window, then the static table and "mxtrack", all under `instance`. Answers 1, or 0 after a failure shown in a message box
// ("Cannot init ExtClasses - Error: %d" / "ERROR"; "Cannot initialize
// Windows Class %s, ApiErr: %X" / "CRITICAL MX ERROR"; classes registered
// before it stay). Without the rich-edit library: the box "Cannot find
// RICHED20.DLL" / "Failure", error 4356 pending and the run aborted (223).
int32_t winRegisterClasses(HINSTANCE instance, int32_t reserved);
// "HPromptBtn" from "button" and "HSpinBtn" from "msctls_updown32" (style
// 0x400B, the base's extra bytes); nonzero when both were registered.
int32_t winRegisterPromptClasses(HINSTANCE instance);
// Registers the classes under the program's module unless they are
// registered already; answers 1 when they are. The classes are unregistered
// by the shutdown handler it adds.
int32_t winEnsureClasses();
// Nothing while a top-level "MXWinClass" window exists. Otherwise
// unregisters the static classes registered under the instance, the prompt
// classes and "mxtrack", and frees the rich-edit library; a later
// winEnsureClasses registers them anew.
void winUnregisterClasses();
// The instance the classes are registered under (the program's module
// before they are).
HINSTANCE winClassInstance();
// Whether the static table has been registered and not unregistered since.
bool winClassesRegistered();
// Record i of the static table (0 to 32), null outside.
WINCLASS_DEF_T* winClassDef(int32_t index);
// The base procedure of record i, null outside the table or before registration.
WNDPROC winClassBaseProc(int32_t index);

// Derives a class from `baseName` (a system or global class, else one of the
// program module's, such as "MXedit") with the procedure winControlClassProc.
// Answers its index 1 to 255, the same index again for a name it registered
// before, or 65535: for a null or empty name or base, a name over 47
// characters, an unknown base, a Windows class name it did not register, a
// full table, or a failed registration (whose index stays used).
int32_t winRegisterCustomClass(const char* name, const char* baseName);
// Custom class `index` (1 to count - 1) and its record; null outside.
WIN_CUSTOM_CLASS_T* winCustomClass(int32_t index);
WINCLASS_DEF_T* winCustomClassDef(int32_t index);
// The index of the custom class named exactly `name`, 0 when none.
int32_t winFindCustomClass(const char* name);
// Tests: unregisters every custom class and empties the tables, as at process start.
void winCustomClassesReset();
