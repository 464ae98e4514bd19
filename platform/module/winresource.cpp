// Finding and loading resources of modules.
#include "platform/module/winresource.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/codepage/codepage.h"
#include "platform/fileio/platfile.h"
#include "platform/module/modpriv.h"
#include "platform/pe/pefile.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
enum : uint32_t {
  HRSRC_SERIAL_SHIFT = 20,
  HRSRC_INDEX_MASK = (1u << HRSRC_SERIAL_SHIFT) - 1,
  STRINGS_PER_BLOCK = 16,
  LANG_US_ENGLISH = 0x409,
  PROGRAM_FILE_LIMIT = 256u << 20,   // program files are read whole up to this size
};

// A resource key: a number, or an upper-case name.
struct RES_NAME_T {
  uint32_t id = 0;
  std::string name;
  bool ok = true;
};

RES_NAME_T resName(LPCSTR s) {
  RES_NAME_T r;
  if (!s) {
    r.ok = false;
  } else if (IS_INTRESOURCE(s)) {
    r.id = uint32_t(reinterpret_cast<uintptr_t>(s));
  } else if (s[0] == '#') {
    char* end = nullptr;
    unsigned long v = std::strtoul(s + 1, &end, 10);
    r.ok = end != s + 1 && *end == 0 && v > 0 && v <= 0xFFFF;
    r.id = uint32_t(v);
  } else {
    for (; *s; ++s) r.name.push_back(char(std::toupper(static_cast<unsigned char>(*s))));
    r.ok = !r.name.empty();
  }
  return r;
}

bool matches(const RES_NAME_T& want, uint32_t id, const std::string& name) {
  return want.name.empty() ? (name.empty() && id == want.id) : name == want.name;
}

// Reads the program file's ".rsrc" once; the module lock is held.
void loadProgramResources(MODULE_T& m) {
  if (m.peLoaded || m.kind != MODULE_PROGRAM) return;
  m.peLoaded = true;
  char host[PLAT_PATH_MAX];
  if (platMapName(m.fileName.c_str(), host, sizeof host) != 0) return;
  std::ifstream in(host, std::ios::binary);
  if (!in) return;
  in.seekg(0, std::ios::end);
  std::streamoff length = in.tellg();
  if (length <= 0 || length > std::streamoff(PROGRAM_FILE_LIMIT)) return;
  in.seekg(0);
  char magic[2] = {};
  if (!in.read(magic, 2) || magic[0] != 'M' || magic[1] != 'Z') return;   // not a PE file: no resources
  in.seekg(0);
  std::vector<uint8_t> file(static_cast<size_t>(length));
  if (!in.read(reinterpret_cast<char*>(file.data()), length)) return;
  uint32_t at = 0, size = 0, va = 0;
  if (!platPeFindSection(file.data(), uint32_t(file.size()), ".rsrc", &at, &size, &va)) return;
  auto bytes = std::make_shared<std::vector<uint8_t>>(file.begin() + at, file.begin() + at + size);
  for (const PE_RESOURCE_T& r : platPeListResources(bytes->data(), size, va)) m.resources.push_back({r, bytes});
}

// The index of the resource of that type and name: the wanted language, else
// the neutral one; with any language allowed, US English and then the first
// match follow. -1 with the last error set.
int findIndex(MODULE_T& m, LPCSTR type, LPCSTR name, int language) {
  RES_NAME_T t = resName(type), n = resName(name);
  if (!t.ok || !n.ok) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  std::lock_guard<std::mutex> g(m.lock);
  loadProgramResources(m);
  int first = -1, neutral = -1, exact = -1, english = -1;
  bool typeSeen = false;
  for (size_t i = 0; i < m.resources.size(); i++) {
    const PE_RESOURCE_T& r = m.resources[i].where;
    if (!matches(t, r.typeId, r.typeName)) continue;
    typeSeen = true;
    if (!matches(n, r.nameId, r.name)) continue;
    if (first < 0) first = int(i);
    if (language >= 0 && r.lang == uint32_t(language) && exact < 0) exact = int(i);
    if (r.lang == LANG_NEUTRAL_ID && neutral < 0) neutral = int(i);
    if (r.lang == LANG_US_ENGLISH && english < 0) english = int(i);
  }
  int found = exact >= 0 ? exact : neutral;
  if (found < 0 && language < 0) found = english >= 0 ? english : first;
  if (found < 0) {
    SetLastError(!typeSeen ? ERROR_RESOURCE_TYPE_NOT_FOUND
                 : first < 0 ? ERROR_RESOURCE_NAME_NOT_FOUND
                             : ERROR_RESOURCE_LANG_NOT_FOUND);
  }
  return found;
}

HRSRC encode(const MODULE_T& m, int index) { return (m.serial << HRSRC_SERIAL_SHIFT) | uint32_t(index + 1); }

// The resource of an HRSRC of this module, or null with the last error set.
const MODULE_RESOURCE_T* decode(MODULE_T& m, HRSRC resource) {
  uint32_t index = resource & HRSRC_INDEX_MASK;
  std::lock_guard<std::mutex> g(m.lock);
  if ((resource >> HRSRC_SERIAL_SHIFT) != m.serial || index == 0 || index > m.resources.size()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return &m.resources[index - 1];
}

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Builds the deferred resources of that type and name, each once. A look
// from another thread while one is being built waits for that build, so that
// it finds what a resource built at once would have given; the building
// thread's own looks (from inside the build) do not wait.
void buildDeferred(MODULE_T& m, LPCSTR type, LPCSTR name) {
  RES_NAME_T t = resName(type), n = resName(name);
  if (!t.ok || !n.ok) return;
  const std::thread::id self = std::this_thread::get_id();
  auto wanted = [&](const DEFERRED_RESOURCE_T& d) {
    return matches(t, d.typeId, d.typeName) && matches(n, d.nameId, d.name);
  };
  std::unique_lock<std::mutex> g(m.lock);
  for (;;) {
    auto it = std::find_if(m.deferred.begin(), m.deferred.end(), [&](const DEFERRED_RESOURCE_T& d) {
      return wanted(d) && !(d.building && d.builder == self);
    });
    if (it == m.deferred.end()) return;
    if (it->building) {
      m.built.wait(g);
      continue;
    }
    it->building = true;
    it->builder = self;
    void (*build)() = it->build;
    g.unlock();
    build();
    g.lock();
    // The entry may have moved while the lock was free: find it by its build.
    for (auto d = m.deferred.begin(); d != m.deferred.end(); ++d)
      if (d->building && d->builder == self && d->build == build && wanted(*d)) {
        m.deferred.erase(d);
        break;
      }
    m.built.notify_all();
  }
}
}  // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  auto m = modFind(module);
  if (!m) return 0;
  buildDeferred(*m, type, name);
  int i = findIndex(*m, type, name, -1);
  return i < 0 ? 0 : encode(*m, i);
}

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  auto m = modFind(module);
  if (!m) return 0;
  buildDeferred(*m, type, name);
  int i = findIndex(*m, type, name, language);
  return i < 0 ? 0 : encode(*m, i);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  auto m = modFind(module);
  if (!m) return 0;
  const MODULE_RESOURCE_T* r = decode(*m, resource);
  if (!r) return 0;
  return HGLOBAL(uintptr_t(r->bytes->data() + r->where.offset));
}

LPVOID LockResource(HGLOBAL data) { return reinterpret_cast<LPVOID>(uintptr_t(data)); }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  auto m = modFind(module);
  if (!m) return 0;
  const MODULE_RESOURCE_T* r = decode(*m, resource);
  return r ? r->where.size : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax) {
  if (!buffer || bufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = 0;
  HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(id / STRINGS_PER_BLOCK + 1), RT_STRING);
  if (!res) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
  uint32_t size = SizeofResource(module, res);
  if (!p) return 0;
  // Sixteen counted UTF-16 strings; walk to ours without leaving the block.
  uint32_t at = 0;
  for (uint32_t k = 0; k < id % STRINGS_PER_BLOCK; k++) {
    if (size - at < 2) return 0;
    at += 2 + 2 * uint32_t(rd16(p + at));
    if (at > size) return 0;
  }
  if (size - at < 2) return 0;
  uint32_t count = rd16(p + at);
  if (count == 0 || uint64_t(count) * 2 > size - at - 2) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  std::u16string text(count, u'\0');
  for (uint32_t i = 0; i < count; i++) text[i] = char16_t(rd16(p + at + 2 + 2 * i));
  std::string ansi(count, '\0');
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(count), ansi.data(), int(count), nullptr, nullptr);
  if (n > bufferMax - 1) n = bufferMax - 1;
  std::memcpy(buffer, ansi.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

bool platModuleAddResource(HMODULE module, LPCSTR type, LPCSTR name, WORD language, const void* data, DWORD size) {
  auto m = modFind(module);
  RES_NAME_T t = resName(type), n = resName(name);
  if (!m || !t.ok || !n.ok || (size && !data)) return false;
  MODULE_RESOURCE_T r;
  r.bytes = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(data),
                                                   static_cast<const uint8_t*>(data) + size);
  r.where = PE_RESOURCE_T{t.id, t.name, n.id, n.name, language, 0, size};
  std::lock_guard<std::mutex> g(m->lock);
  m->resources.push_back(r);
  return true;
}

bool platModuleDeferResource(HMODULE module, LPCSTR type, LPCSTR name, void (*build)()) {
  auto m = modFind(module);
  RES_NAME_T t = resName(type), n = resName(name);
  if (!m || !t.ok || !n.ok || !build) return false;
  std::lock_guard<std::mutex> g(m->lock);
  for (const DEFERRED_RESOURCE_T& d : m->deferred)
    if (d.build == build && d.typeId == t.id && d.nameId == n.id && d.typeName == t.name && d.name == n.name)
      return true;   // asked for again before it was built
  DEFERRED_RESOURCE_T d;
  d.typeId = t.id;
  d.nameId = n.id;
  d.typeName = t.name;
  d.name = n.name;
  d.build = build;
  m->deferred.push_back(d);
  return true;
}
