// File mappings and their views.
#include "platform/shm/winmapping.h"

#include <sys/mman.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/handles/handles.h"
#include "platform/shm/vxshm.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Builds Windows paging-file mappings on shared memory and the handle table. Creating or opening
// one makes a record that a handle refers to; a view is just an address inside that record's
// single map. Views are counted per address in a table under one mutex, and each entry holds its
// own reference to the record. The destructor, which frees the memory or closes the block,
// therefore runs only after both the handle and the last view have let go.
struct MAPPING_T {
  PLAT_SHM_T shm;                                // a named block
  void* anonymous = nullptr;                     // or a private one
  uint32_t size = 0;
  DWORD protect = PAGE_READWRITE;
  char* base() const { return static_cast<char*>(anonymous ? anonymous : shm.view); }
  ~MAPPING_T() {
    if (anonymous) munmap(anonymous, size);
    else platShmClose(&shm);
  }
};

struct VIEW_T {
  std::shared_ptr<MAPPING_T> mapping;
  uint32_t count;   // views mapped at the same address
};

std::mutex viewLock;
std::map<uintptr_t, VIEW_T>& views() {
  // Allocated once and not destroyed at exit, so code running during static destruction can still
  // unmap its views.
  static auto* v = new std::map<uintptr_t, VIEW_T>;
  return *v;
}

HANDLE failWith(DWORD code) {
  SetLastError(code);
  return 0;
}

// The block name of a Windows object name: a "Global\" or "Local\" prefix
// is dropped; "/" cannot be part of one.
bool objectName(LPCSTR name, std::string* out) {
  std::string s = name;
  // Both prefixes lead to the same block: "Global\a" and "Local\a" are each the block "a".
  for (const char* prefix : {"Global\\", "Local\\"})
    if (s.compare(0, std::strlen(prefix), prefix) == 0) s = s.substr(std::strlen(prefix));
  if (s.empty() || s.find('/') != std::string::npos) return false;
  *out = s;
  return true;
}

// PLAT_SHM_FAILED ends up as ERROR_NOT_ENOUGH_MEMORY; OpenFileMappingA handles that result itself
// before coming here.
DWORD shmError(int result) {
  return result == PLAT_SHM_FOREIGN ? ERROR_ACCESS_DENIED : result == PLAT_SHM_BAD_SIZE ? ERROR_INVALID_HANDLE
                                                                                         : ERROR_NOT_ENOUGH_MEMORY;
}
}  // namespace

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD sizeHigh, DWORD sizeLow, LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE) return failWith(ERROR_NOT_SUPPORTED);
  // Only the low byte is the page protection; flags above it are ignored.
  DWORD page = protect & 0xFF;
  if ((page != PAGE_READONLY && page != PAGE_READWRITE) || sizeHigh != 0 || sizeLow == 0)
    return failWith(ERROR_INVALID_PARAMETER);
  auto m = std::make_shared<MAPPING_T>();
  m->protect = page;
  bool existed = false;
  if (!name) {
    // The map is writable even for PAGE_READONLY; that protection is enforced in MapViewOfFile.
    void* view = mmap(nullptr, sizeLow, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (view == MAP_FAILED) return failWith(ERROR_NOT_ENOUGH_MEMORY);
    m->anonymous = view;
    m->size = sizeLow;
  } else {
    std::string block;
    if (!objectName(name, &block)) return failWith(ERROR_INVALID_NAME);
    int rc = platShmOpen(block.c_str(), sizeLow, &m->shm);
    // A request for 8192 bytes on an existing block of 4096 opens it at 4096, and m->size then
    // bounds the views.
    if (rc == PLAT_SHM_BAD_SIZE) rc = platShmOpenExisting(block.c_str(), &m->shm);   // the size it has
    if (rc != PLAT_SHM_OK) return failWith(shmError(rc));
    existed = !m->shm.created;
    m->size = m->shm.size;
  }
  HANDLE h = platHandleNew(PLAT_HK_MAPPING, m);
  // The last error is set on success too, since it is how a caller tells a new block from an
  // existing one.
  if (h) SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
  std::string block;
  if (!name || !objectName(name, &block)) return failWith(ERROR_INVALID_NAME);
  auto m = std::make_shared<MAPPING_T>();
  int rc = platShmOpenExisting(block.c_str(), &m->shm);
  if (rc == PLAT_SHM_FAILED) return failWith(ERROR_FILE_NOT_FOUND);
  if (rc != PLAT_SHM_OK) return failWith(shmError(rc));
  m->size = m->shm.size;
  return platHandleNew(PLAT_HK_MAPPING, m);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, DWORD bytes) {
  auto m = platHandleGet<MAPPING_T>(mapping, PLAT_HK_MAPPING);
  if (!m) return nullptr;
  if ((access & FILE_MAP_WRITE) && m->protect == PAGE_READONLY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The offset is compared with the size first, so the subtraction cannot wrap. With a size of
  // 100000 and an offset of 65536, up to 34464 bytes pass. A `bytes` of 0 always passes the last
  // test.
  if (offsetHigh != 0 || offsetLow % PLAT_MAP_GRANULARITY != 0 || offsetLow >= m->size ||
      bytes > m->size - offsetLow) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  char* at = m->base() + offsetLow;
  std::lock_guard<std::mutex> g(viewLock);
  auto& v = views()[uintptr_t(at)];
  // Mapping the same offset of a record twice gives the same address with a count of 2, so it
  // takes two unmaps to end it. Only the first stores the reference.
  if (v.count++ == 0) v.mapping = m;
  return at;
}

BOOL UnmapViewOfFile(LPCVOID view) {
  // Declared before the guard and so destroyed after it: the record's destructor may unmap and
  // close, which then happens outside the lock and after the entry is gone.
  std::shared_ptr<MAPPING_T> last;   // let go after the lock
  std::lock_guard<std::mutex> g(viewLock);
  auto it = views().find(uintptr_t(view));
  if (it == views().end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  if (--it->second.count == 0) {
    last = std::move(it->second.mapping);
    views().erase(it);
  }
  return TRUE;
}

BOOL platMappingRemoveNameAtClose(HANDLE mapping, BOOL remove) {
  auto m = platHandleGet<MAPPING_T>(mapping, PLAT_HK_MAPPING);
  if (!m || m->anonymous || m->shm.fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The setting acts when the record is closed, which open views delay beyond the closing of the
  // handle.
  platShmSetRemoveAtClose(&m->shm, remove != FALSE);
  return TRUE;
}

BOOL platMappingSetOwner(HANDLE mapping, DWORD processId) {
  auto m = platHandleGet<MAPPING_T>(mapping, PLAT_HK_MAPPING);
  if (!m || m->anonymous || m->shm.fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!platShmSetOwner(&m->shm, processId)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
