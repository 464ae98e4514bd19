// External functions by number, bound from plainly named libraries on the
// library path; DDE service names; the program's registry section name.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "envservices.h"
#include "mxerror.h"
#include "platform/module/winmodule.h"
#include "sysstubs.h"

namespace {
enum : int32_t {
  ERR_FUNCTION_NOT_FOUND = 4355, ERR_LIBRARY_NOT_LOADED = 4356,
  FLAG_BIND = 1, FLAG_CLEAR = 2, FLAG_UNLOAD = 4,
  DDE_REGISTER = 5, DDE_UNREGISTER = 2,
  TABLE_START = 128, TABLE_STEP = 32,
};

struct EXTERNAL_T {
  int32_t number;
  std::string library, function;
  int32_t value, kind;
  HMODULE module;
  uintptr_t address;
};
std::vector<EXTERNAL_T> externals;
std::set<std::string> ddeNames;
std::string programSection;

EXTERNAL_T* find(int32_t number) {
  for (EXTERNAL_T& e : externals)
    if (e.number == number) return &e;
  return nullptr;
}

void unload(EXTERNAL_T* e) {
  if (e->module) FreeLibrary(e->module);
  e->module = 0;
  e->address = 0;
}

// A name with a directory part could load code from anywhere: refused.
bool plainName(const std::string& name) { return !name.empty() && name.find_first_of("/\\:") == std::string::npos; }
}  // namespace

uintptr_t sysRegisterExternalFunction(const char* library, const char* function, int32_t number, int32_t flags,
                                      int32_t value, int32_t kind) {
  EXTERNAL_T* e = find(number);
  if (e && (flags & (FLAG_CLEAR | FLAG_UNLOAD))) {
    unload(e);
    return 0;
  }
  if (!e) {
    if (externals.capacity() == 0) externals.reserve(TABLE_START);
    else if (externals.size() == externals.capacity()) externals.reserve(externals.capacity() + TABLE_STEP);
    externals.push_back(EXTERNAL_T{number, "", "", 0, 0, 0, 0});
    e = &externals.back();
  } else {
    unload(e);
  }
  e->library = library ? library : "";
  e->function = function ? function : "";
  e->value = value;
  e->kind = kind;
  if (!(flags & FLAG_BIND)) return 0;
  e->module = plainName(e->library) ? LoadLibraryA(e->library.c_str()) : 0;
  if (!e->module) {
    errorWithText(ERR_LIBRARY_NOT_LOADED, e->library.c_str());
    return 0;
  }
  e->address = reinterpret_cast<uintptr_t>(GetProcAddress(e->module, e->function.c_str()));
  if (!e->address) errorWithText(ERR_FUNCTION_NOT_FOUND, e->function.c_str());
  return e->address;
}

uintptr_t sysExternalFunctionAddress(int32_t number) {
  EXTERNAL_T* e = find(number);
  return e ? e->address : 0;
}

void extFreeLibraries() {
  for (EXTERNAL_T& e : externals) unload(&e);
}

int32_t commDdeNameService(const char* name, int32_t flags) {
  std::string n = name ? name : "";
  if (flags == DDE_REGISTER && !n.empty()) ddeNames.insert(n);
  else if (flags == DDE_UNREGISTER) ddeNames.erase(n);
  return ddeNames.count(n) ? 1 : 0;
}

bool commDdeNameRegistered(const char* name) { return ddeNames.count(name ? name : "") != 0; }

const char* sysProgramSectionName() { return programSection.c_str(); }
void sysSetProgramSectionName(const char* name) { programSection = name ? name : ""; }
