// External functions declared by programs, kept in the settings frame in
// force; DDE service names; the program's registry section name.
#include "sysextern.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "argstack.h"
#include "dbapi.h"
#include "envservices.h"
#include "mxerror.h"
#include "number.h"
#include "platform/module/winmodule.h"
#include "sysstubs.h"
#include "sysui.h"
#include "value.h"
#include "vmstate.h"

namespace {
enum : int32_t { DDE_REGISTER = 5, DDE_UNREGISTER = 2 };
// More parameter words than any library function takes (16 KB of stack).
constexpr size_t EXT_MAX_PARAMETER_WORDS = 4096;

std::string programSection;

char* copyText(const char* text) {
  size_t n = std::strlen(text ? text : "") + 1;
  char* c = static_cast<char*>(std::malloc(n));
  if (c) std::memcpy(c, text ? text : "", n);
  return c;
}

// The first error since the last clear is the one reported.
void postError(int32_t number, const char* text) {
  if (!errState.pending) errorWithText(number, text);
}

EXT_FUNCTION_T* find(SETTINGS_FRAME_T* f, int32_t id) {
  if (!f || id == 0) return nullptr;
  for (int32_t i = 0; i < f->extCount; ++i)
    if (f->extTable[i].id == id) return &f->extTable[i];
  return nullptr;
}

void freeNames(EXT_FUNCTION_T* e) {
  std::free(e->library);
  std::free(e->function);
  e->library = e->function = nullptr;
}

void unloadLibrary(EXT_FUNCTION_T* e) {
  if (e->module) FreeLibrary(e->module);
  e->module = 0;
  e->address = 0;
}

// A name with a directory part could load code from anywhere: only plain
// names are looked for, along the library path.
HMODULE loadLibrary(const char* name) {
  if (!name || !*name || std::strpbrk(name, "/\\:")) return 0;
  return LoadLibraryA(name);
}

EXT_FUNCTION_T* newEntry(SETTINGS_FRAME_T* f) {
  if (f->extCount == f->extCapacity) {
    int32_t capacity = f->extCapacity ? f->extCapacity + EXT_TABLE_STEP : EXT_TABLE_START;
    void* grown = std::realloc(f->extTable, size_t(capacity) * sizeof(EXT_FUNCTION_T));
    if (!grown) {
      error(ERR_OUT_OF_MEMORY);
      return nullptr;
    }
    f->extTable = static_cast<EXT_FUNCTION_T*>(grown);
    std::memset(f->extTable + f->extCapacity, 0, size_t(capacity - f->extCapacity) * sizeof(EXT_FUNCTION_T));
    f->extCapacity = capacity;
  }
  return &f->extTable[f->extCount++];
}

// The parameter words of one argument by its type; texts and records are
// passed by address and must outlive the call (`keep`).
void pushArgument(std::vector<uint32_t>& words, std::vector<std::vector<uint8_t>>& keep) {
  static const char empty[] = "";
  auto byAddress = [&](const void* value, size_t size) {
    if (!value) {
      words.push_back(0);
      return;
    }
    keep.emplace_back(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    words.push_back(uint32_t(uintptr_t(keep.back().data())));
  };
  switch (valReg.type) {
    case TYPE_STRING:
      words.push_back(uint32_t(uintptr_t(valReg.storage ? valReg.storage : empty)));
      break;
    case TYPE_NUMBER: case TYPE_DATE:
      words.push_back(uint32_t(numToInt(&valReg.number)));
      break;
    case TYPE_REAL: {
      uint32_t w[2];
      std::memcpy(w, &valReg.real, sizeof w);
      words.push_back(w[0]);
      words.push_back(w[1]);
      break;
    }
    case TYPE_FLOAT: {
      float f = float(valReg.real);
      uint32_t w;
      std::memcpy(&w, &f, sizeof w);
      words.push_back(w);
      break;
    }
    case TYPE_ADDRESS: words.push_back(valReg.address); break;
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY: byAddress(&valReg.big, sizeof valReg.big); break;
    case TYPE_LOGICAL: byAddress(&valReg.integer, sizeof valReg.integer); break;
    case TYPE_TIME: byAddress(&valReg.time, sizeof valReg.time); break;
    case TYPE_DATETIME: case TYPE_TIMESPAN: byAddress(&valReg.datetime, sizeof valReg.datetime); break;
    case TYPE_DECIMAL: byAddress(&valReg.decimal, sizeof valReg.decimal); break;
    case TYPE_STRUCT: case TYPE_ARRAY: case TYPE_VARIANT: case TYPE_ROWID:
      words.push_back(uint32_t(uintptr_t(valReg.storage)));
      break;
    default: words.push_back(uint32_t(valReg.integer)); break;   // the 32-bit integer types
  }
}

// The type a declared result type answers as: a type whose value cannot be
// made from a 32-bit answer (a record, a time, a damaged type code) answers
// INTEGER, so that nothing stale of the register passes for the answer.
int32_t resultTypeOf(int32_t type) {
  switch (type) {
    case TYPE_STRING: case TYPE_NUMBER: case TYPE_DATE: case TYPE_INTEGER: case TYPE_BIGINT: case TYPE_REAL:
    case TYPE_LOGICAL: case TYPE_ADDRESS: case TYPE_FLOAT: case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT:
    case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_BOOLEAN: case TYPE_UBIGINT:
      return type;
    default: return TYPE_INTEGER;
  }
}

// The 32-bit answer (or the floating-point one) as a value of the result type.
void storeResult(int32_t type, int32_t answer, double real) {
  switch (type) {
    case TYPE_STRING: {
      const char* text = reinterpret_cast<const char*>(uintptr_t(uint32_t(answer)));
      valSetText(text ? text : "", text ? uint32_t(strnlen(text, valReg.maxLength)) : 0);
      valReg.type = TYPE_STRING;
      return;
    }
    case TYPE_NUMBER: case TYPE_DATE: type = TYPE_INTEGER; break;
    case TYPE_ADDRESS:
      valReg.type = TYPE_ADDRESS;
      valReg.address = uint32_t(answer);
      valReg.integer = answer;
      return;
    case TYPE_REAL: case TYPE_FLOAT:
      valReg.type = type;
      valReg.real = real;
      return;
    case TYPE_BIGINT: case TYPE_UBIGINT:
      valReg.type = type;
      valReg.big = type == TYPE_BIGINT ? int64_t(answer) : int64_t(uint32_t(answer));
      valReg.integer = answer;
      return;
    default: break;
  }
  valReg.type = type;
  valReg.integer = answer;
}
}  // namespace

uintptr_t extDeclareFunction(const char* library, const char* function, int32_t id, int32_t flags,
                             int32_t resultType, int32_t variant) {
  SETTINGS_FRAME_T* f = sysSettingsFrame();
  if (!f) return 0;
  EXT_FUNCTION_T* e = find(f, id);
  if (e) {
    freeNames(e);
    if (flags & EXT_REMOVE) {
      e->id = e->chainLevel = e->resultType = e->flags = 0;
      flags |= EXT_UNLOAD;
    }
    if (flags & EXT_UNLOAD) {
      unloadLibrary(e);
      return 0;
    }
    unloadLibrary(e);
  } else {
    if (flags & (EXT_REMOVE | EXT_UNLOAD)) return 0;   // nothing of that id to remove
    e = newEntry(f);
    if (!e) return 0;
  }
  e->id = id;
  e->chainLevel = sysint.words && sysint.count > SI_CHAIN ? sysint.words[SI_CHAIN] : 0;
  e->flags = flags;
  e->resultType = resultType;
  e->variant = variant;
  e->library = copyText(library);
  e->function = copyText(function);
  e->address = 0;
  e->module = 0;
  if (!e->library || !e->function) {
    error(ERR_OUT_OF_MEMORY);
    return 0;
  }
  if (!(flags & EXT_LOAD_NOW)) return 0;
  e->module = loadLibrary(e->library);
  if (!e->module) {
    postError(EXT_ERR_NO_LIBRARY, e->library);
    return 0;
  }
  e->address = uintptr_t(GetProcAddress(e->module, e->function));
  if (!e->address) postError(EXT_ERR_NO_FUNCTION, e->function);
  return e->address;
}

void extCallFunction(int32_t id) {
  valReg.integer = 0;
  EXT_FUNCTION_T* e = find(sysSettingsFrame(), id);
  int32_t type = TYPE_INTEGER, answer = 0;
  double real = 0;
  bool called = false;
  // The call frame takes the caller's arguments with it, also when no
  // function of that number is declared.
  vmPushFrame(0);
  if (!e) {
    postError(EXT_ERR_NO_FUNCTION, "");
  } else {
    type = resultTypeOf(e->resultType);
    HMODULE loaded = 0;
    uintptr_t address = e->address;
    bool ready = address != 0;
    if (!ready) {
      loaded = loadLibrary(e->library);
      if (!loaded) {
        postError(EXT_ERR_NO_LIBRARY, e->library);
      } else {
        address = uintptr_t(GetProcAddress(loaded, e->function));
        if (!address) {
          postError(EXT_ERR_NO_FUNCTION, e->function);
        } else {
          ready = true;
          if (e->flags & EXT_KEEP) {
            e->module = loaded;
            e->address = address;
            loaded = 0;
          }
        }
      }
    }
    if (ready) {
      valLoadLocal(0);
      int32_t n = valReg.integer;
      std::vector<uint32_t> words;
      std::vector<std::vector<uint8_t>> keep;
      keep.reserve(size_t(n > 0 ? n : 0));
      // The first argument ends up first in memory: the callee's first parameter.
      for (int32_t k = 1; k <= n && !errState.pending; ++k) {
        valLoadLocal(-(k + 1));
        if (!errState.pending) pushArgument(words, keep);
      }
      // The parameters go on the machine stack: a damaged program's call of
      // thousands of arguments is refused before it could overrun it.
      if (!errState.pending && words.size() > EXT_MAX_PARAMETER_WORDS) postError(VAL_ERR_ARGUMENT, e->function);
      if (!errState.pending) {
        int32_t delta = 0;
        bool floating = type == TYPE_REAL || type == TYPE_FLOAT;
        answer = extCallThunk(reinterpret_cast<const void*>(address), words.data(), int32_t(words.size()), &delta,
                              floating ? &real : nullptr);
        called = true;
        if (type == TYPE_FLOAT) real = double(float(real));
        if (delta != 0) postError(EXT_ERR_STACK, e->library);
        // A text answer may lie in the library: it is copied before a
        // library that this call loaded goes again.
        storeResult(type, answer, real);
      }
    }
    if (loaded) FreeLibrary(loaded);
  }
  vmPopFrame();
  if (!e) {
    storeResult(TYPE_INTEGER, 0, 0);
  } else if (!called) {
    valClearSlot(type);   // a function that could not be reached answers its type's empty value
    valReg.type = type;
  }
}

void extUnloadAll() {
  SETTINGS_FRAME_T* f = sysSettingsFrame();
  if (!f) return;
  for (int32_t i = 0; i < f->extCount; ++i) {
    EXT_FUNCTION_T* e = &f->extTable[i];
    unloadLibrary(e);
    freeNames(e);
    e->id = e->chainLevel = e->resultType = e->flags = 0;
  }
}

void extFreeLibraries() { extUnloadAll(); }

void sysCallExternal(int32_t routine) { extCallFunction(routine); }

const char* sysProgramSectionName() { return programSection.c_str(); }
void sysSetProgramSectionName(const char* name) { programSection = name ? name : ""; }
