// Settings frames: the registry settings in force, stacked so that a nested
// program may read its own section without disturbing its caller.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbapi.h"
#include "envservices.h"
#include "fileio.h"
#include "filelist.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxrun.h"
#include "platform/fileio/platfile.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"
#include "runtime-ext/maskwork/maskwork.h"
#include "runtime/gui/winfont.h"
#include "sysextern.h"
#include "sysregistry.h"
#include "sysui.h"
#include "vmstate.h"

// Keeps a stack of settings frames whose top is in force. sysInitSettings pushes the first frame
// and fills it from the DEFAULTS section; sysSaveSettings pushes a copy for a nested program,
// sysReadSettings lays a registry section over the top frame, and sysRestoreSettings pops it and
// puts the caller's directory, paths and flags back. Values missing from the registry leave the
// inherited ones standing. The typeface is settled late: reads only collect candidates, and
// sysResolveTypeface looks for an installed one.
uint16_t sysYieldCount = SETTINGS_DEFAULT_YIELD;
SETTINGS_FACE_VIEW_T settingsFrame;

namespace {
const char DEFAULT_SECTION[] = "DEFAULTS";
const char DEFAULT_FACE[] = "MS SANS SERIF";
const char FALLBACK_FACE[] = "ARIAL";
const char DEFAULT_PRODUCT[] = "Tellmarch Worldwide\\Visual Morvex\\12.0";
enum : int32_t { ATTR_USE_EPOCH = 24, ATTR_EPOCH = 25, ATTR_SYSDATE4 = 26, SWITCH_ROOM = 4096 };

struct SETTINGS_STATE_T {
  SETTINGS_FRAME_T* top;
  int32_t depth;
  int32_t useWindowsColors = 1;   // before the first frame
};
// The first two members have no initializer: static storage starts them at null and 0, which the
// tests for "no frame yet" rely on.
SETTINGS_STATE_T settings;

// 29 words are 116 bytes, checked only where a pointer takes 4 bytes.
static_assert(sizeof(SETTINGS_FRAME_T) == 29 * 4 || sizeof(void*) != 4, "a settings frame is 29 words");

// The caller owns the copy. Null comes back both for a null text and for lack of memory.
char* copyText(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* c = static_cast<char*>(std::malloc(n));
  if (c) std::memcpy(c, text, n);
  return c;
}

// The old text is freed before the new one is copied, so text must not point into *word. When
// memory runs out the word is left null.
void setText(char** word, const char* text) {
  std::free(*word);
  *word = copyText(text);
}

void upper(char* text) {
  for (; text && *text; ++text) *text = char(std::toupper(static_cast<unsigned char>(*text)));
}

void freeSearchList(PATH_NODE_T* node) {
  while (node) {
    // The link is read before the node that holds it is freed.
    PATH_NODE_T* next = node->next;
    std::free(node->directory);
    std::free(node);
    node = next;
  }
}

PATH_NODE_T* copySearchList(const PATH_NODE_T* node) {
  PATH_NODE_T* head = nullptr;
  // tail points at the link to fill next, so the copy keeps the order of the original without a
  // special case for the first node. Lack of memory gives a shorter list, still properly ended.
  PATH_NODE_T** tail = &head;
  for (; node; node = node->next) {
    PATH_NODE_T* c = static_cast<PATH_NODE_T*>(std::calloc(1, sizeof(PATH_NODE_T)));
    if (!c) break;
    c->directory = copyText(node->directory);
    *tail = c;
    tail = &c->next;
  }
  return head;
}

std::string readText(const char* section, const char* name) {
  // The buffer starts empty, so a missing value and a stored empty text look the same; the callers
  // take both as "not set".
  char buffer[SYS_REG_TEXT_MAX + 1] = "";
  sysRegReadString(section, name, buffer, sizeof buffer);
  return buffer;
}

// Whether root\first\default product\section opens with the frame's rights:
// the product override does not count here.
int32_t sectionKeyExists(const char* section, int32_t rights) {
  uint32_t root = 0;
  char first[SYS_REG_FIRST_MAX + 1];
  sysRegGetRoot(&root, first, sizeof first);
  std::string path = first;
  for (const char* part : {DEFAULT_PRODUCT, section}) {
    if (!part || !*part) continue;
    if (!path.empty()) path += "\\";
    path += part;
  }
  HKEY key = 0;
  // A key that is there but refuses these rights counts as absent.
  if (RegOpenKeyExA(root, path.c_str(), 0, REGSAM(rights), &key) != ERROR_SUCCESS) return 0;
  RegCloseKey(key);
  return 1;
}

SETTINGS_FRAME_T* frameOrNull() { return settings.top; }

// Copies the top frame's typeface into the public settingsFrame view, so it must run again after
// the top frame or its typeface changes.
void showFace() {
  const char* face = settings.top && settings.top->typeface ? settings.top->typeface : DEFAULT_FACE;
  std::snprintf(settingsFrame.typeface, sizeof settingsFrame.typeface, "%s", face);
}

bool installed(const char* face) {
  LOGFONTA found{};
  return face && fontFindFace(face, &found) != 0;
}

// Notes a read of the frame's settings: its face is to be checked again, with
// `preference` (when not empty) tried first. The candidates are kept newest
// first, one a line; an empty list still has the frame's own face checked.
void resolveFace(SETTINGS_FRAME_T* f);

void noteFace(SETTINGS_FRAME_T* f, const std::string& preference) {
  std::string list = preference;
  if (f->faceCandidates) {
    // The separator goes in only between two texts that are not empty: preference "A" before the
    // list "B" gives "A\nB".
    if (!list.empty() && *f->faceCandidates) list += '\n';
    list += f->faceCandidates;
  }
  // An empty list is still a copy of one byte, not null, and that marks the frame's own face as
  // waiting for its check.
  if (char* copy = copyText(list.c_str())) {
    std::free(f->faceCandidates);
    f->faceCandidates = copy;
    return;
  }
  // No room to keep the list: check now.
  resolveFace(f);
  // The older candidates have just been tried; the new preference comes after them so that it wins
  // when it is installed.
  if (!preference.empty() && installed(preference.c_str())) setText(&f->typeface, preference.c_str());
  if (!installed(f->typeface)) setText(&f->typeface, FALLBACK_FACE);
}

void resolveFace(SETTINGS_FRAME_T* f) {
  char* list = f->faceCandidates;
  if (!list) return;
  // Null means that nothing is waiting, so the list is taken off the frame and freed here, and a
  // second call returns at once.
  f->faceCandidates = nullptr;
  std::string chosen;
  // The first installed face wins. For "A\n\nB" with only B installed, A fails, the empty line is
  // skipped and B is chosen.
  for (const char* c = list; *c && chosen.empty();) {
    const char* end = std::strchr(c, '\n');
    std::string face(c, end ? size_t(end - c) : std::strlen(c));
    if (!face.empty() && installed(face.c_str())) chosen = face;
    c = end ? end + 1 : c + face.size();
  }
  std::free(list);
  if (!chosen.empty()) setText(&f->typeface, chosen.c_str());
  else if (!installed(f->typeface)) setText(&f->typeface, FALLBACK_FACE);
}
}  // namespace

void sysResolveTypeface() {
  if (!settings.top || !settings.top->faceCandidates) return;
  resolveFace(settings.top);
  showFace();
}

SETTINGS_FRAME_T* sysSettingsFrame() { return settings.top; }
int32_t settingsFrameDepth() { return settings.depth; }

bool sysRegReadSwitch(const char* section, const char* name, int32_t* flag) {
  char buffer[SWITCH_ROOM + 1];
  // The present value is the default: if the registry has no such text, it is parsed back and the
  // call succeeds. A flag of 5 thus comes out as 1.
  std::strcpy(buffer, flag && *flag ? "TRUE" : "FALSE");
  sysRegReadString(section, name, buffer, sizeof buffer);
  upper(buffer);
  int32_t v;
  if (!std::strcmp(buffer, "TRUE") || !std::strcmp(buffer, "ON")) v = 1;
  else if (!std::strcmp(buffer, "FALSE") || !std::strcmp(buffer, "OFF")) v = 0;
  else return false;
  // Reached only for the four known words; for a text such as "YES" the call has returned false
  // and the flag is unchanged.
  if (flag) *flag = v;
  return true;
}

int32_t sysPushSettings() {
  SETTINGS_FRAME_T* f = static_cast<SETTINGS_FRAME_T*>(std::calloc(1, sizeof(SETTINGS_FRAME_T)));
  if (!f) {
    error(ERR_OUT_OF_MEMORY);
    return 0;
  }
  SETTINGS_FRAME_T* outer = settings.top;
  if (outer) {
    *f = *outer;
    // The structure copy shares the outer frame's pointers, so each owned text is duplicated;
    // otherwise the pop would free texts the outer frame still uses.
    f->section = copyText(outer->section);
    f->reserved1 = copyText(outer->reserved1);
    f->databasePath = copyText(outer->databasePath);
    f->workingDirectory = copyText(outer->workingDirectory);
    f->typeface = copyText(outer->typeface);
    f->faceCandidates = copyText(outer->faceCandidates);
    // The list comes from the path service, not from the outer frame: it is the one in force now,
    // kept for sysRestoreSettings.
    f->searchList = copySearchList(pathGetSearchList());
    f->fileList = nullptr;
    // Extension entries are not inherited: the new frame starts with an empty table of its own.
    f->extCapacity = f->extCount = 0;
    f->extTable = nullptr;
    f->yieldCount = sysYieldCount;
    f->unitMode = SETTINGS_DEFAULT_UNIT_MODE;
    outer->inner = f;
  } else {
    // The rest of a first frame stays zero from calloc until sysInitSettings fills it.
    f->accessRights = SETTINGS_DEFAULT_ACCESS;
  }
  f->outer = outer;
  f->inner = nullptr;
  settings.top = f;
  ++settings.depth;
  showFace();
  return 1;
}

void sysPopSettings() {
  SETTINGS_FRAME_T* f = settings.top;
  if (!f) return;
  if (f->fileList) {
    flSetName(f->fileList);
    std::free(f->fileList);
  }
  for (char* text : {f->section, f->reserved1, f->databasePath, f->workingDirectory, f->typeface, f->faceCandidates})
    std::free(text);
  // Runs while this frame is still the top one and its extTable still exists; keep it ahead of
  // both the free and the change of top.
  extUnloadAll();
  std::free(f->extTable);
  freeSearchList(f->searchList);
  settings.top = f->outer;
  // The outer frame's link would otherwise point at the freed frame.
  if (settings.top) settings.top->inner = nullptr;
  --settings.depth;
  std::free(f);
  showFace();
}

int32_t sysReadSettings(char* section, int32_t applyFileList) {
  SETTINGS_FRAME_T* f = settings.top;
  if (!f) return 0;
  // The attributes in force serve as defaults, so a section that lacks these values sets them back
  // unchanged.
  int32_t useEpoch = Get_Attribute(0, 0, 0, ATTR_USE_EPOCH);
  int32_t sysDate4 = Get_Attribute(0, 0, 0, ATTR_SYSDATE4);
  int32_t epoch = Get_Attribute(0, 0, 0, ATTR_EPOCH);
  if (section && *section) {
    // Changes the caller's buffer, so section must be writable. A null or empty section skips this
    // and reads the frame's present section again.
    upper(section);
    setText(&f->section, section);
    if (!f->section) {
      error(ERR_OUT_OF_MEMORY);
      return 0;
    }
  }
  const char* s = f->section ? f->section : DEFAULT_SECTION;
  sysRegReadSwitch(s, "USEEPOCH", &useEpoch);
  sysRegReadSwitch(s, "SYSDATE4", &sysDate4);
  sysRegReadNumber(s, "EPOCH", &epoch);
  SendEpochToMaskwork(useEpoch, epoch);
  Set_Attribute(0, 0, 0, ATTR_USE_EPOCH, useEpoch);
  Set_Attribute(0, 0, 0, ATTR_EPOCH, epoch);
  Set_Attribute(0, 0, 0, ATTR_SYSDATE4, sysDate4);
  // Uses the rights held before this read; REGISTRYACCESSRIGHTS is read further down and does not
  // affect this check.
  f->sectionExists = sectionKeyExists(s, f->accessRights);

  std::string text = readText(s, "MXPATH");
  if (!text.empty()) {
    setText(&f->databasePath, text.c_str());
    iniSetDbPath(text.c_str());
    setenv("MXPATH", text.c_str(), 1);
  }
  text = readText(s, "WORKINGDIRECTORY");
  if (!text.empty()) {
    setText(&f->workingDirectory, text.c_str());
    upper(f->workingDirectory);
    // The copy is null when memory ran out, hence the test.
    if (f->workingDirectory) platSetCurrentDir(f->workingDirectory);
  }
  text = readText(s, "FILELISTPATH");
  if (!text.empty()) {
    setText(&f->fileList, text.c_str());
    // sysInitSettings passes 0 and leaves the name in the frame, where sysStartRuntimeServices
    // picks it up.
    if (applyFileList) flSetName(text.c_str());
  }
  sysRegReadSwitch(s, "USEWINDOWSCOLORS", &f->useWindowsColors);
  sysRegReadNumber(s, "FONTHEIGHTPREFERENCE", &f->fontHeight);
  sysRegReadNumber(s, "REGISTRYACCESSRIGHTS", &f->accessRights);
  sysRegReadSwitch(s, "USENEWSCROLLBARS", &f->useNewScrollBars);
  sysRegReadNumber(s, "YIELDCOUNT", &f->yieldCount);
  noteFace(f, readText(s, "TypefacePreference"));
  showFace();
  // Only the low 16 bits reach the live counter: 65536 becomes 0.
  sysYieldCount = uint16_t(f->yieldCount);
  return 1;
}

int32_t sysInitSettings(int32_t) {
  if (!sysPushSettings()) return 0;
  // The handler pops one frame, the top one at that time.
  shutAddHandler(sysPopSettings);
  SETTINGS_FRAME_T* f = settings.top;
  setText(&f->typeface, DEFAULT_FACE);
  f->useWindowsColors = 1;
  f->fontHeight = SETTINGS_DEFAULT_FONT_HEIGHT;
  f->yieldCount = sysYieldCount;
  f->unitMode = SETTINGS_DEFAULT_UNIT_MODE;
  char here[PLAT_PATH_MAX];
  if (platGetCurrentDir(here, sizeof here) == 0) setText(&f->workingDirectory, here);
  // An array rather than a literal, because sysReadSettings uppercases it in place.
  char section[] = "DEFAULTS";
  return sysReadSettings(section, 0);
}

int32_t sysLoadSettingsSection(const char* section) {
  std::string s = section ? section : "";
  // The local string gives sysReadSettings a writable copy, so the caller's name is left as it
  // was.
  return sysReadSettings(s.data(), 1);
}

int32_t sysSaveSettings() {
  if (SETTINGS_FRAME_T* f = settings.top) {
    // Both bits are cleared first so that nothing from an earlier save remains. They are stored
    // before the push, in the frame that will be on top again at the restore.
    f->savedFlags &= ~(SETTINGS_SAVED_DRAG | SETTINGS_SAVED_ERROR_STYLE);
    if (winGetDragCapture()) f->savedFlags |= SETTINGS_SAVED_DRAG;
    if (vm.splitArgs) f->savedFlags |= SETTINGS_SAVED_ERROR_STYLE;
  }
  return sysPushSettings();
}

void sysRestoreSettings() {
  SETTINGS_FRAME_T* popped = settings.top;
  // This is the copy made at the save, so it is the caller's list. It is taken off the frame
  // because sysPopSettings would free it.
  PATH_NODE_T* list = popped ? popped->searchList : nullptr;
  if (popped) popped->searchList = nullptr;
  sysPopSettings();
  SETTINGS_FRAME_T* f = settings.top;
  if (f) {
    if (f->workingDirectory) platSetCurrentDir(f->workingDirectory);
    if (f->databasePath) iniSetDbPath(f->databasePath);
    if (list) {
      pathSetSearchListHead(list);
      // The list has been handed over; forgetting it here keeps the free at the end from touching
      // it. That free matters when no frame is left to take the list.
      list = nullptr;
    }
    sysYieldCount = uint16_t(f->yieldCount);
    winSetDragCapture((f->savedFlags & SETTINGS_SAVED_DRAG) ? 1 : 0);
    vm.splitArgs = (f->savedFlags & SETTINGS_SAVED_ERROR_STYLE) ? 1 : 0;
  }
  freeSearchList(list);
}

// The flag is stored as 0 or 1, in the state itself while there is no frame.
void sysSetUseWindowsColors(int32_t flag) {
  if (settings.top) settings.top->useWindowsColors = flag ? 1 : 0;
  else settings.useWindowsColors = flag ? 1 : 0;
}
int32_t sysGetUseWindowsColors() {
  return settings.top ? settings.top->useWindowsColors : settings.useWindowsColors;
}
void sysSetNewScrollBars(int32_t flag) {
  // Without a frame the request is dropped, and the getter answers 0.
  if (settings.top) settings.top->useNewScrollBars = flag;
}
int32_t sysGetNewScrollBars() { return settings.top ? settings.top->useNewScrollBars : 0; }
int32_t sysUseNewScrollBars() { return sysGetNewScrollBars() != 0; }

void sysSetUnitMode(int32_t mode) {
  SETTINGS_FRAME_T* f = frameOrNull();
  if (!f) return;
  // -1 takes the mode of the frame outside, as it is now: if that is 3, this frame gets 3 and does
  // not follow later changes.
  if (mode == -1) mode = f->outer ? f->outer->unitMode : SETTINGS_DEFAULT_UNIT_MODE;
  f->unitMode = mode;
}
int32_t sysGetUnitMode() { return settings.top ? settings.top->unitMode : SETTINGS_DEFAULT_UNIT_MODE; }

int32_t sysProgramSectionExists() { return settings.top ? settings.top->sectionExists : 0; }

// The program's own section: its file name without directory and extension.
int sysLoadProgramSettings(const char* programName) {
  std::string name = programName ? programName : "";
  // "C:\APPS\sales.exe" becomes "sales", then "SALES". Only the last extension goes, and a dot in
  // first place is kept, so ".cfg" stays whole.
  size_t slash = name.find_last_of("/\\:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  // Cleared before the early return, so that the name of an earlier program does not linger.
  sysSetProgramSectionName("");
  if (name.empty() || !settings.top) return 0;
  int32_t read = sysLoadSettingsSection(name.c_str());
  // Command 1382 names the section only when the program has one.
  if (settings.top->sectionExists) sysSetProgramSectionName(name.c_str());
  return read;
}
