// Registration of the runtime's window classes: the prompt and spin
// buttons, the static table, "mxtrack", the custom classes a program
// derives, and their unregistration at exit.
#include "runtime/gui/wingeom.h"
#include "runtime/gui/winclass.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "mxerror.h"
#include "mxheap.h"
#include "mxlocale.h"
#include "mxrun.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"
#include "platform/wintypes/lasterror.h"
#include "runtime-ext/maskwork/maskwork.h"
#include "runtime/gui/winprocs.h"

WIN_BASE_PROCS_T winBaseProcs;

namespace {
enum : uint32_t {
  STYLE_OWN = 0x08,                       // double clicks
  STYLE_OWN_PDC = 0x88,                   // double clicks, parent's device context
  STYLE_GLOBAL = 0x4008, STYLE_GLOBAL_PDC = 0x4088,
  ARROW = IDC_ARROW_ID, IBEAM = IDC_IBEAM_ID,
  RECORD_STYLE_BITS = 0xFFFF,             // the part of a record's style word that is a class style
  FIRST_EPOCH = 30,                       // Maskwork's window until the settings send theirs
  BOX_STYLE = MB_OK | MB_ICONHAND,
};
enum : int32_t { ERR_LIBRARY_NOT_LOADED = 4356 };

const char* const RICHEDIT_LIBRARY = "RICHED20.DLL";
const char* const TRACK_CLASS = "mxtrack";
const char* const PROMPT_CLASS = "HPromptBtn";
const char* const SPIN_CLASS = "HSpinBtn";
const char* const TOP_LEVEL_CLASS = "MXWinClass";

#define OWN(name, proc, style, cursor) {name, nullptr, proc, style, cursor, 0, nullptr}
#define DERIVED(name, base, proc, style, cursor) {name, base, proc, style, cursor, 1, nullptr}
// The live table: commands 1366 and 1367 reach its first 33 records; the
// last stays the end marker.
WINCLASS_DEF_T classTable[WIN_CLASS_COUNT + 1] = {
    OWN("MXWinClass", winWinClassProc, STYLE_OWN, ARROW),
    OWN("MXDialogClass", winDialogClassProc, STYLE_OWN, ARROW),
    DERIVED("MXscrollbar", "scrollbar", winScrollbarProc, STYLE_OWN_PDC, ARROW),
    OWN("MXcontrol", winControlClassProc, STYLE_OWN_PDC, ARROW),
    OWN("MXmenu", winMenuFormProc, STYLE_OWN_PDC, ARROW),
    DERIVED("MXtextbox", "static", winTextboxProc, STYLE_OWN_PDC, ARROW),
    OWN("MXvconsole", guiReturnZero, STYLE_OWN_PDC, ARROW),
    DERIVED("MXeditbox", "edit", winEditboxProc, STYLE_OWN_PDC, IBEAM),
    OWN("MXline", winLineProc, STYLE_OWN_PDC, ARROW),
    DERIVED("MXgroup", "button", winGroupProc, STYLE_OWN_PDC, ARROW),
    OWN("MXform", winMenuFormProc, STYLE_OWN_PDC, IBEAM),
    DERIVED("MXedit", "edit", winEditProc, STYLE_OWN_PDC, IBEAM),
    DERIVED("MXstatic", "static", winStaticProc, STYLE_OWN_PDC, IBEAM),
    DERIVED("MXbutton", "button", winButtonProc, STYLE_OWN_PDC, IBEAM),
    DERIVED("MXlistbox", "listbox", winListboxProc, STYLE_OWN_PDC, IBEAM),
    DERIVED("MXcombobox", "combobox", winComboboxProc, STYLE_OWN_PDC, IBEAM),
    DERIVED("MXSysTabControl32", "SysTabControl32", winTabControlProc, STYLE_OWN, IBEAM),
    DERIVED("MXToolBarWindow32", "ToolBarWindow32", winToolBarProc, STYLE_OWN, IBEAM),
    OWN("MXformlist", winFormListProc, STYLE_OWN_PDC, ARROW),
    OWN("MXentrylist", winFormListProc, STYLE_OWN_PDC, ARROW),
    DERIVED("MXlistedit", "HEdit_SS", winListEditProc, STYLE_OWN, ARROW),
    OWN("MXFrameClass", winFrameClassProc, STYLE_OWN, ARROW),
    DERIVED("MXMDIClient", "MDICLIENT", winMdiClientProc, STYLE_OWN, ARROW),
    DERIVED("MXentry", "HEdit_SS", winEntryProc, STYLE_OWN, IBEAM),
    OWN("MXMDIChildClass", winMdiChildProc, STYLE_OWN, ARROW),
    DERIVED("MXFormListHeader", "SysHeader32", winFormListHeaderProc, STYLE_OWN_PDC, ARROW),
    OWN("MXDesignCtrl", comDesignCtrlProc, STYLE_OWN_PDC, ARROW),
    OWN("MXComDocumentObject", comDocumentObjectProc, STYLE_OWN_PDC, ARROW),
    DERIVED("MXRichEditCtrl", "RICHEDIT20A", winRichEditProc, STYLE_OWN_PDC, IBEAM),
    DERIVED("MXComboGrid", "COMBOBOX", winComboGridProc, STYLE_OWN_PDC, ARROW),
    OWN("MXCJFrameClass", winFrameClassProc, STYLE_GLOBAL, ARROW),
    OWN("MXCJTaskPanelClass", winBarPanelProc, STYLE_GLOBAL_PDC, ARROW),
    OWN("MXCJPropertiesPanelClass", winBarPanelProc, STYLE_GLOBAL_PDC, ARROW),
    {nullptr, nullptr, nullptr, 0, 0, 0, nullptr},
};
#undef OWN
#undef DERIVED

struct WIN_CLASS_STATE_T {
  HINSTANCE instance;           // the classes' module, 0 before the first registration
  bool registered;              // the static table is registered
  HMODULE richEdit;             // the rich-edit library while loaded
  WINCLASS_DEF_T* customDefs;   // WIN_CUSTOM_MAX records, on first use
  WIN_CUSTOM_CLASS_T* custom;   // WIN_CUSTOM_MAX entries beside them
  int32_t customCount;          // used entries; starts at 1
};
WIN_CLASS_STATE_T classState;

void box(const char* text, const char* caption) { MessageBoxA(0, text, caption, BOX_STYLE); }

HINSTANCE programModule() { return classState.instance ? classState.instance : GetModuleHandleA(nullptr); }

// Copies one base class's procedure into the prompt or spin class; the
// registration's atom, 0 on failure.
ATOM registerButtonClass(HINSTANCE instance, const char* base, const char* name, WNDPROC proc, WNDPROC* saved) {
  WNDCLASSA wc{};
  GetClassInfoA(0, base, &wc);
  *saved = wc.lpfnWndProc;
  wc.style = WIN_PROMPT_STYLE;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = 0;
  wc.hCursor = LoadCursorA(0, MAKEINTRESOURCEA(ARROW));
  wc.hbrBackground = 0;   // the drawing layer's stock brushes are not part of the runtime
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = name;
  return RegisterClassA(&wc);
}

// Registers one record of the static table; false after the failure box.
bool registerRecord(WINCLASS_DEF_T* rec, HINSTANCE instance) {
  WNDCLASSA wc{};
  // A program may have written the whole word; its high half is no style.
  uint32_t style = rec->style & RECORD_STYLE_BITS;
  if (rec->derived && rec->baseClassName) {
    GetClassInfoA(0, rec->baseClassName, &wc);   // an unknown base leaves the description clear
    wc.style |= style;
    rec->baseProc = wc.lpfnWndProc;
  } else {
    wc.style = style;
    wc.hIcon = 0;
    wc.hCursor = LoadCursorA(0, MAKEINTRESOURCEA(rec->cursor));
    wc.hbrBackground = 0;
  }
  wc.cbClsExtra += WIN_CLASS_EXTRA;
  wc.cbWndExtra += WIN_WINDOW_EXTRA;
  wc.lpszMenuName = nullptr;
  // A procedure a program's library did not have is no procedure to call.
  wc.lpfnWndProc = rec->proc ? rec->proc : DefWindowProcA;
  wc.hInstance = instance;
  wc.lpszClassName = rec->className;
  if (RegisterClassA(&wc)) return true;
  char code[16];
  std::snprintf(code, sizeof code, "%X", unsigned(GetLastError()));
  // The name is the program's own when it rewrote the entry: shown whole.
  std::string text = std::string("Cannot initialize Windows Class ") + rec->className + ", ApiErr: " + code;
  box(text.c_str(), "CRITICAL MX ERROR");
  return false;
}

// The registered class's module is `instance` (not a system or another module's global class).
bool registeredUnder(const char* name, HINSTANCE instance) {
  WNDCLASSA wc{};
  return GetClassInfoA(instance, name, &wc) && wc.hInstance == instance;
}

void copyBaseProcs() {
  winBaseProcs.scrollbar = classTable[WINCLS_SCROLLBAR].baseProc;
  winBaseProcs.button = classTable[WINCLS_BUTTON].baseProc;
  winBaseProcs.editbox = classTable[WINCLS_EDITBOX].baseProc;
  winBaseProcs.staticText = classTable[WINCLS_STATIC].baseProc;
  winBaseProcs.tabControl = classTable[WINCLS_TABCONTROL].baseProc;
  winBaseProcs.listbox = classTable[WINCLS_LISTBOX].baseProc;
  winBaseProcs.combobox = classTable[WINCLS_COMBOBOX].baseProc;
  winBaseProcs.entry = classTable[WINCLS_ENTRY].baseProc;
  winBaseProcs.toolBar = classTable[WINCLS_TOOLBAR].baseProc;
  winBaseProcs.mdiClient = classTable[WINCLS_MDICLIENT].baseProc;
  winBaseProcs.richEdit = classTable[WINCLS_RICHEDIT].baseProc;
}

bool customTables() {
  if (classState.custom) return true;
  if (!mx_newzero(&classState.customDefs, WIN_CUSTOM_MAX * sizeof(WINCLASS_DEF_T))) return false;
  if (!mx_newzero(&classState.custom, WIN_CUSTOM_MAX * sizeof(WIN_CUSTOM_CLASS_T))) {
    mx_free(&classState.customDefs);
    return false;
  }
  classState.customCount = 1;
  return true;
}

bool classExists(const char* name, HINSTANCE module) {
  WNDCLASSA wc{};
  return GetClassInfoA(0, name, &wc) || GetClassInfoA(module, name, &wc);
}
}  // namespace

uint8_t* guiWindowClassEntry(int32_t index) { return reinterpret_cast<uint8_t*>(winClassDef(index)); }

WINCLASS_DEF_T* winClassDef(int32_t index) {
  return index >= 0 && index < WIN_CLASS_COUNT ? &classTable[index] : nullptr;
}

WNDPROC winClassBaseProc(int32_t index) {
  WINCLASS_DEF_T* d = winClassDef(index);
  return d ? d->baseProc : nullptr;
}

HINSTANCE winClassInstance() { return programModule(); }
bool winClassesRegistered() { return classState.registered; }

int32_t winRegisterPromptClasses(HINSTANCE instance) {
  WNDPROC prompt = nullptr, spin = nullptr;
  if (!registerButtonClass(instance, "button", PROMPT_CLASS, winPromptButtonProc, &prompt)) return 0;
  int32_t ok = registerButtonClass(instance, "msctls_updown32", SPIN_CLASS, winSpinButtonProc, &spin) ? 1 : 0;
  winSetPromptBaseProcs(prompt, spin);
  return ok;
}

int32_t winRegisterClasses(HINSTANCE instance, int32_t) {
  classState.instance = instance;
  // The masked-entry library's classes come first: two of the table's derive from them.
  MaskworkRegisterClasses();
  if (!winRegisterPromptClasses(instance)) {
    char text[64];
    std::snprintf(text, sizeof text, "Cannot init ExtClasses - Error: %d", int(GetLastError()));
    box(text, "ERROR");
    return 0;
  }
  if (!classState.richEdit) classState.richEdit = LoadLibraryA(RICHEDIT_LIBRARY);
  if (!classState.richEdit) {
    box("Cannot find RICHED20.DLL", "Failure");
    error(ERR_LIBRARY_NOT_LOADED);
    errSetExtraText(RICHEDIT_LIBRARY);
    errAbort();
  }
  SendEpochToMaskwork(localeFormats.date4State, FIRST_EPOCH);
  for (int32_t i = 0; i < WIN_CLASS_COUNT && classTable[i].className; ++i)
    if (!registerRecord(&classTable[i], instance)) return 0;
  copyBaseProcs();
  WNDCLASSA track{};
  track.lpfnWndProc = winTrackProc;
  track.cbWndExtra = WIN_TRACK_WINDOW_EXTRA;
  track.hInstance = instance;
  track.lpszClassName = TRACK_CLASS;
  RegisterClassA(&track);
  winThemeBind();
  classState.registered = true;
  return 1;
}

int32_t winEnsureClasses() {
  if (classState.registered) return 1;
  if (!winRegisterClasses(GetModuleHandleA(nullptr), 0)) return 0;
  shutAddHandler(winUnregisterClasses);
  return 1;
}

namespace {
bool anyRegistered(HINSTANCE instance) {
  for (int32_t i = 0; i < WIN_CLASS_COUNT && classTable[i].className; ++i)
    if (registeredUnder(classTable[i].className, instance)) return true;
  for (const char* name : {PROMPT_CLASS, SPIN_CLASS, TRACK_CLASS})
    if (registeredUnder(name, instance)) return true;
  return false;
}
}  // namespace

void winUnregisterClasses() {
  HINSTANCE instance = programModule();
  // With none of the classes registered (the second pass at shutdown) no
  // window can hold them: the look through every process's windows is spared.
  if (!classState.richEdit && !anyRegistered(instance)) {
    UnregisterClassA(TRACK_CLASS, instance);
    classState.registered = false;
    return;
  }
  if (FindWindowA(TOP_LEVEL_CLASS, nullptr)) return;
  for (int32_t i = 0; i < WIN_CLASS_COUNT && classTable[i].className; ++i)
    if (registeredUnder(classTable[i].className, instance)) UnregisterClassA(classTable[i].className, instance);
  // The prompt classes are global: they go too, so that a later start can register them again.
  for (const char* name : {PROMPT_CLASS, SPIN_CLASS})
    if (registeredUnder(name, instance)) UnregisterClassA(name, instance);
  if (classState.richEdit) FreeLibrary(classState.richEdit);
  classState.richEdit = 0;
  UnregisterClassA(TRACK_CLASS, instance);
  classState.registered = false;
}

int32_t winRegisterCustomClass(const char* name, const char* baseName) {
  if (!name || !*name || !baseName || !*baseName || std::strlen(name) > size_t(WIN_CUSTOM_NAME_MAX))
    return WIN_CUSTOM_FAILED;
  if (!customTables()) return WIN_CUSTOM_FAILED;
  if (classState.customCount >= WIN_CUSTOM_MAX) return WIN_CUSTOM_FAILED;
  HINSTANCE module = programModule();
  if (classExists(name, module)) {
    int32_t known = winFindCustomClass(name);
    return known ? known : WIN_CUSTOM_FAILED;
  }
  WNDCLASSA wc{};
  if (!GetClassInfoA(0, baseName, &wc) && !GetClassInfoA(module, baseName, &wc)) return WIN_CUSTOM_FAILED;
  int32_t index = classState.customCount;
  WINCLASS_DEF_T* rec = &classState.customDefs[index];
  WNDPROC base = wc.lpfnWndProc;
  // A class derived from a custom class goes on to that class's own base.
  if (base == winControlClassProc)
    if (WINCLASS_DEF_T* d = winCustomClassDef(winFindCustomClass(baseName))) base = d->baseProc;
  if (base == winControlClassProc) base = nullptr;
  rec->baseProc = base;
  char* copy = nullptr;
  if (!mx_stralloc(&copy, name)) return WIN_CUSTOM_FAILED;
  rec->className = copy;
  wc.cbClsExtra += WIN_CLASS_EXTRA;
  wc.cbWndExtra += WIN_WINDOW_EXTRA;
  wc.lpszClassName = rec->className;
  wc.lpfnWndProc = winControlClassProc;
  wc.hInstance = module;
  std::strcpy(classState.custom[index].name, name);
  ++classState.customCount;
  if (!RegisterClassA(&wc)) {
    // The index stays used; its name goes, so no lookup finds the failed class.
    mx_free(&copy);
    rec->className = nullptr;
    classState.custom[index].name[0] = 0;
    return WIN_CUSTOM_FAILED;
  }
  return index;
}

WIN_CUSTOM_CLASS_T* winCustomClass(int32_t index) {
  return classState.custom && index >= 1 && index < classState.customCount ? &classState.custom[index] : nullptr;
}

WINCLASS_DEF_T* winCustomClassDef(int32_t index) {
  return classState.customDefs && index >= 1 && index < classState.customCount ? &classState.customDefs[index]
                                                                                 : nullptr;
}

int32_t winFindCustomClass(const char* name) {
  if (!name || !*name || !classState.custom) return 0;
  for (int32_t i = 1; i < classState.customCount; ++i)
    if (std::strcmp(classState.custom[i].name, name) == 0) return i;
  return 0;
}

void winCustomClassesReset() {
  if (!classState.custom) return;
  HINSTANCE module = programModule();
  for (int32_t i = 1; i < classState.customCount; ++i) {
    WIN_CUSTOM_CLASS_T& c = classState.custom[i];
    if (c.name[0]) UnregisterClassA(c.name, module);
    mx_free(&c.windowsMessages);
    mx_free(&c.objectMessages);
    mx_free(&c.modalLevels);
    char* name = const_cast<char*>(classState.customDefs[i].className);
    mx_free(&name);
  }
  mx_free(&classState.custom);
  mx_free(&classState.customDefs);
  classState.customCount = 0;
}
