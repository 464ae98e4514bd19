// Windows modules: real libraries, the program and the pseudo-modules.
#include "platform/module/winmodule.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <set>

#include "platform/handles/handles.h"
#include "platform/module/modpriv.h"
#include "platform/module/module.h"
#include "platform/module/winresource.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
const char* const PSEUDO_MODULES[] = {"USER32", "GDI32", "KERNEL32", "COMCTL32", "RICHED20", "SHELL32",
                                      PLAT_RUNTIME_MODULE};
// LoadLibraryA refuses these before it looks for a file, so a library of that name in the search
// path is not loaded.
const char* const ABSENT_MODULES[] = {"UXTHEME"};

// System-menu commands of the pseudo-module USER32's menu 1.
enum : uint16_t {
  SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
  SC_CLOSE = 0xF060, SC_RESTORE = 0xF120,
  MF_POPUP = 0x10, MF_END = 0x80,
  USER32_SYSTEM_MENU = 1,
};

// One lock guards the whole table. It is not recursive, so code holding it must not call modFind
// with handle 0, which takes it again.
struct MODULE_TABLE_T {
  std::mutex lock;
  std::map<std::string, HMODULE> byKey;   // libraries and pseudo-modules
  HMODULE program = 0;
  std::string programFile;
  bool pseudoReady = false;
  std::set<std::string> madeAbsent;       // keys a test made fail to load
};

MODULE_TABLE_T& modules() {
  // Made on first use, so static initialisers may call in, and never deleted, so code running at
  // exit still finds it.
  static MODULE_TABLE_T* t = new MODULE_TABLE_T;
  return *t;
}

std::atomic<uint32_t> nextSerial{1};

std::string upper(const char* s) {
  std::string u;
  for (; *s; ++s) u.push_back(char(std::toupper(static_cast<unsigned char>(*s))));
  return u;
}

std::string moduleKey(const char* name) {
  char file[256];
  // Every spelling of a library gives one key: "RILLGATE", "rillgate.DLL" and "librillgate.so" all
  // become "librillgate.so". A name that is refused gives "".
  return platModuleFileName(name, file, sizeof file) ? file : "";
}

std::shared_ptr<MODULE_T> newModule(int kind) {
  auto m = std::make_shared<MODULE_T>();
  m->kind = kind;
  m->serial = nextSerial++ & 0xFFF;
  // Serials keep 12 bits and skip 0: when the counter reaches 4096 the masked value is 0, so the
  // next one, 4097, is taken and gives 1.
  if (m->serial == 0) m->serial = nextSerial++ & 0xFFF;
  return m;
}

// USER32's menu 1 as a menu template: a header, the system menu's pop-up
// and the edit context menu's.
std::vector<uint8_t> systemMenuTemplate() {
  std::vector<uint8_t> t(4, 0);   // version 0, header offset 0
  // Template words are stored low byte first, whatever the machine's own order.
  auto word = [&t](uint16_t w) {
    t.push_back(uint8_t(w));
    t.push_back(uint8_t(w >> 8));
  };
  auto text = [&word](const char* s) {
    for (; *s; ++s) word(uint8_t(*s));
    word(0);
  };
  struct ITEM_T {
    uint16_t id;
    const char* text;
  };
  auto popup = [&](const ITEM_T* items, size_t count, bool last) {
    // A pop-up has flags and text but no id. The first gets 0x10; the last gets 0x90, whose MF_END
    // closes the top level.
    word(uint16_t(last ? MF_POPUP | MF_END : MF_POPUP));
    text("");
    for (size_t i = 0; i < count; i++) {
      // The last item of each pop-up carries MF_END, which tells a reader where that level stops.
      // Items with id 0 and empty text are separators.
      word(i + 1 == count ? MF_END : 0);
      word(items[i].id);
      text(items[i].text);
    }
  };
  const ITEM_T systemItems[] = {{SC_RESTORE, "&Restore"}, {SC_MOVE, "&Move"}, {SC_SIZE, "&Size"},
                                {SC_MINIMIZE, "Mi&nimize"}, {SC_MAXIMIZE, "Ma&ximize"}, {0, ""},
                                {SC_CLOSE, "&Close\tAlt+F4"}};
  // The edit context menu: the edit messages as ids, Select All as 177.
  const ITEM_T editItems[] = {{0x304, "&Undo"}, {0, ""}, {0x300, "Cu&t"}, {0x301, "&Copy"}, {0x302, "&Paste"},
                              {0x303, "&Delete"}, {0, ""}, {177, "Select &All"}};
  popup(systemItems, sizeof systemItems / sizeof systemItems[0], false);
  popup(editItems, sizeof editItems / sizeof editItems[0], true);
  return t;
}

// Creates the pseudo-modules once; the table lock is held.
void makePseudoModules(MODULE_TABLE_T& t) {
  if (t.pseudoReady) return;
  t.pseudoReady = true;
  for (const char* name : PSEUDO_MODULES) {
    auto m = newModule(MODULE_PSEUDO);
    m->key = moduleKey(name);
    m->fileName = std::string(name) + ".DLL";
    // A module that gets no handle is left out of the table; since pseudoReady is set already, it
    // is not tried again.
    HMODULE h = platHandleNew(PLAT_HK_MODULE, m);
    if (h) t.byKey[m->key] = h;
  }
  std::vector<uint8_t> menu = systemMenuTemplate();
  auto user32 = t.byKey.find(moduleKey("USER32"));
  if (user32 == t.byKey.end()) return;
  // The type by number: this may run while statics are still being made
  // (the window system starts from static initialisers), before RT_MENU is.
  platModuleAddResource(user32->second, MAKEINTRESOURCEA(RT_MENU_ID), MAKEINTRESOURCEA(USER32_SYSTEM_MENU),
                        LANG_NEUTRAL_ID,
                        menu.data(), DWORD(menu.size()));
}

std::string ownExecutable() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// The program's module, made on first use; the table lock is held.
HMODULE programModule(MODULE_TABLE_T& t) {
  // A stored handle that no longer names a module is replaced by a fresh record.
  if (t.program && platHandleKind(t.program) == PLAT_HK_MODULE) return t.program;
  auto m = newModule(MODULE_PROGRAM);
  m->fileName = t.programFile.empty() ? ownExecutable() : t.programFile;
  t.program = platHandleNew(PLAT_HK_MODULE, m);
  return t.program;
}

// The table lock is held.
bool isAbsent(MODULE_TABLE_T& t, const std::string& key) {
  // Compared as keys, so case and a ".DLL" ending make no difference.
  for (const char* name : ABSENT_MODULES)
    if (key == moduleKey(name)) return true;
  return t.madeAbsent.count(key) != 0;
}

// Enters the tables added since the last lookup; the module's lock is held.
void enterPendingExports(MODULE_T& m) {
  // The tables are read here, not when they were added, so they must stay in place until then.
  // Going in order lets a later entry replace an earlier one of the same upper-case name; entries
  // without a name are skipped.
  for (const auto& [table, count] : m.pendingExports)
    for (size_t i = 0; i < count; i++)
      if (table[i].name) m.exports[upper(table[i].name)] = table[i].address;
  m.pendingExports.clear();
}

// The pseudo-module of that name, made on first use; null when it is not one.
std::shared_ptr<MODULE_T> findPseudoModule(const char* name) {
  HMODULE h = 0;
  {
    // The table lock is dropped at the end of this block, so callers take the module's own lock
    // without holding it.
    MODULE_TABLE_T& t = modules();
    std::lock_guard<std::mutex> g(t.lock);
    makePseudoModules(t);
    auto known = t.byKey.find(name ? moduleKey(name) : "");
    if (known != t.byKey.end()) h = known->second;
  }
  auto m = platHandleGet<MODULE_T>(h, PLAT_HK_MODULE);
  // The key may belong to a real library, which takes no added exports, hence the check of the
  // kind.
  return m && m->kind == MODULE_PSEUDO ? m : nullptr;
}

std::string libraryPath(void* library) {
  // The loader's record gives the path the library was really loaded from; on failure the module's
  // file name stays empty.
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return "";
  return map->l_name;
}
}  // namespace

MODULE_T::~MODULE_T() {
  // Runs when the last shared pointer goes, so a caller still holding the record keeps the library
  // mapped after its handle is closed.
  if (library) platFreeModule(library);
}

std::shared_ptr<MODULE_T> modFind(HMODULE module) {
  // Handle 0 is turned into the program's real handle under the table lock; other handles are
  // looked up without it.
  if (module == 0) {
    MODULE_TABLE_T& t = modules();
    std::lock_guard<std::mutex> g(t.lock);
    module = programModule(t);
  }
  return platHandleGet<MODULE_T>(module, PLAT_HK_MODULE);
}

HMODULE LoadLibraryA(LPCSTR name) {
  std::string key = name ? moduleKey(name) : "";
  MODULE_TABLE_T& t = modules();
  // Held across the load itself, so two threads asking for the same new library end up with one
  // record and a count of 2.
  std::lock_guard<std::mutex> g(t.lock);
  // Checked before the table, so a name marked absent fails here even when its library is already
  // loaded.
  if (key.empty() || isAbsent(t, key)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  makePseudoModules(t);
  auto known = t.byKey.find(key);
  if (known != t.byKey.end()) {
    // An entry whose handle no longer resolves falls through and is loaded afresh, overwriting the
    // old one. Pseudo-modules are counted here too.
    if (auto m = platHandleGet<MODULE_T>(known->second, PLAT_HK_MODULE)) {
      m->refs++;
      return known->second;
    }
  }
  void* library = platLoadModule(name);
  if (!library) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  auto m = newModule(MODULE_LIBRARY);
  m->key = key;
  m->library = library;
  m->refs = 1;
  m->fileName = libraryPath(library);
  HMODULE h = platHandleNew(PLAT_HK_MODULE, m);
  if (h) t.byKey[key] = h;
  return h;
}

BOOL FreeLibrary(HMODULE module) {
  MODULE_TABLE_T& t = modules();
  std::lock_guard<std::mutex> g(t.lock);
  auto m = platHandleGet<MODULE_T>(module, PLAT_HK_MODULE);
  if (!m) return FALSE;
  // The program and the pseudo-modules are never unloaded: their count stops at 0 and further
  // calls still succeed.
  if (m->kind != MODULE_LIBRARY) {
    if (m->refs) m->refs--;
    return TRUE;
  }
  // Three loads need three frees. At 0 the key goes together with the handle, under one lock, so
  // no lookup by name can return a closed handle.
  if (--m->refs == 0) {
    t.byKey.erase(m->key);
    platHandleClose(module, PLAT_HK_MODULE);   // the library closes with its last holder
  }
  return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR name) {
  MODULE_TABLE_T& t = modules();
  std::lock_guard<std::mutex> g(t.lock);
  // Neither this nor a lookup by name raises the count, so a library's handle holds only as long
  // as its loads do.
  if (!name) return programModule(t);
  makePseudoModules(t);
  auto known = t.byKey.find(moduleKey(name));
  if (known == t.byKey.end()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return known->second;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  auto m = modFind(module);
  if (!m) return 0;
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::string& name = m->fileName;
  // A name that does not fit is cut and terminated, and the result is the buffer size: with size
  // 5, four characters are copied and 5 is returned.
  if (name.size() + 1 > size) {
    std::memcpy(buffer, name.data(), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return DWORD(name.size());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  auto m = modFind(module);
  if (!m) return nullptr;
  void* address = nullptr;
  // Numbers passed in place of a name are refused before the pointer is read. A real library's
  // exports match by exact case, a pseudo-module's in any case. The program has no branch here, so
  // looking in it ends in ERROR_PROC_NOT_FOUND.
  if (name && !IS_INTRESOURCE(name)) {
    if (m->kind == MODULE_LIBRARY) {
      address = platModuleSymbol(m->library, name);
    } else if (m->kind == MODULE_PSEUDO) {
      std::lock_guard<std::mutex> g(m->lock);
      enterPendingExports(*m);
      auto e = m->exports.find(upper(name));
      if (e != m->exports.end()) address = e->second;
    }
  }
  if (!address) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(address);
}

void platSetProgramFile(const char* name) {
  MODULE_TABLE_T& t = modules();
  std::lock_guard<std::mutex> g(t.lock);
  t.programFile = name ? name : "";
  // Closing the handle makes the old program's resources unreachable through it; the next use of
  // the program makes a new record with the name set above, or the running executable's path if
  // that is empty.
  if (t.program) platHandleClose(t.program, PLAT_HK_MODULE);
  t.program = 0;
}

bool platModuleAddExport(const char* pseudoModule, const char* name, void* address) {
  auto m = findPseudoModule(pseudoModule);
  if (!m || !name) return false;
  std::lock_guard<std::mutex> g(m->lock);
  enterPendingExports(*m);   // an export added later replaces a table's
  m->exports[upper(name)] = address;
  return true;
}

bool platModuleAddExports(const char* pseudoModule, const PLAT_EXPORT_T* table, size_t count) {
  auto m = findPseudoModule(pseudoModule);
  if (!m || (!table && count)) return false;
  std::lock_guard<std::mutex> g(m->lock);
  // Only the pointer and count are kept, and the work is left to the first lookup or single export
  // that follows. An empty table is accepted and adds nothing.
  if (count) m->pendingExports.emplace_back(table, count);
  return true;
}

uint32_t platModuleLoadCount(const char* name) {
  if (!name) return 0;
  MODULE_TABLE_T& t = modules();
  std::lock_guard<std::mutex> g(t.lock);
  makePseudoModules(t);
  auto known = t.byKey.find(moduleKey(name));
  if (known == t.byKey.end()) return 0;
  auto m = platHandleGet<MODULE_T>(known->second, PLAT_HK_MODULE);
  // Pseudo-modules report their loads as well; a name not in the table gives 0 and sets no error.
  return m ? m->refs : 0;
}

void platModuleSetAbsent(const char* name, bool absent) {
  if (!name) return;
  MODULE_TABLE_T& t = modules();
  std::lock_guard<std::mutex> g(t.lock);
  std::string key = moduleKey(name);
  // Affects later LoadLibraryA calls only: a library already loaded stays loaded and
  // GetModuleHandleA still finds it. Clearing the mark does not lift the fixed ABSENT_MODULES
  // entries.
  if (absent) t.madeAbsent.insert(key);
  else t.madeAbsent.erase(key);
}

namespace {
std::atomic<UINT> errorMode{0};
}

// The exchange stores the new mode and returns the previous one in a single step, so a caller can
// restore exactly what it replaced.
UINT SetErrorMode(UINT mode) { return errorMode.exchange(mode); }
UINT GetErrorMode() { return errorMode.load(); }
