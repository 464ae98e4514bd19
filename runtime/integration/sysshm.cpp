// Per-process shared blocks over the platform's named file mappings.
#include "sysshm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/handles/handles.h"
#include "platform/msgsink/msgsink.h"
#include "platform/process/winprocess.h"
#include "platform/shm/winmapping.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Gives out 4096-byte blocks, either named mappings found by process id or one heap block private
// to this process. A shared request looks among the recorded mappings first, then opens or creates
// the mapping, and sysShmView turns the handle into an address. Handles and views are recorded in
// one state object, so repeated requests get the same handle and address until the two free
// functions empty the records.
const char CRITICAL_CAPTION[] = "MORVEX CRITICAL ERROR";
const char NO_SHARED_DATA[] = "Cannot Access Shared Data!";
const char NO_SENTINEL_DATA[] = "Can't create sentinel data";

struct SHM_MAPPING_T {
  HANDLE mapping;
  char name[SHM_NAME_MAX + 1];
};
struct SHM_VIEW_T {
  HANDLE mapping;
  void* view;
};

struct SHM_STATE_T {
  std::vector<SHM_MAPPING_T> mappings;   // kept until exit
  std::vector<SHM_VIEW_T> views;
  void* privateBlock = nullptr;
  HANDLE ownMapping = 0;                  // the runtime's own block
  void* ownView = nullptr;
};
// Allocated on first use and never deleted, so the records still exist when sysFreeUiTables runs
// from the shutdown list, which the shared library may run as late as its destructor function.
SHM_STATE_T& shm() {
  static SHM_STATE_T* s = new SHM_STATE_T;
  return *s;
}

// Process id 4660 gives "MXP-1234". Eight hexadecimal digits make the longest name 12 characters,
// well within SHM_NAME_MAX.
void blockName(uint32_t processId, char* name) { std::snprintf(name, SHM_NAME_MAX + 1, "MXP-%x", processId); }

// Create and open both ask here first, so a name is recorded once and its handle is closed once.
HANDLE knownMapping(const char* name) {
  for (const SHM_MAPPING_T& m : shm().mappings)
    if (std::strcmp(m.name, name) == 0) return m.mapping;
  return 0;
}

void remember(HANDLE mapping, const char* name) {
  SHM_MAPPING_T m{mapping, {}};
  std::snprintf(m.name, sizeof m.name, "%s", name);
  shm().mappings.push_back(m);
}

bool makePrivate() {
  if (!shm().privateBlock) shm().privateBlock = std::calloc(1, SHM_BLOCK_SIZE);
  return shm().privateBlock != nullptr;
}

// The own block: opened or created, kept with its view.
bool attachOwn() {
  uint32_t self = GetCurrentProcessId();
  HANDLE h = sysShmOpen(self, SHM_SLOT_SHARED);
  if (!h) h = sysShmCreate(self, SHM_SLOT_SHARED);
  void* view = h ? sysShmView(h) : nullptr;
  // The two fields are set only when handle and view both exist, so a non-null ownView means the
  // block is ready.
  if (!view) return false;
  shm().ownMapping = h;
  shm().ownView = view;
  return true;
}
}  // namespace

uint32_t sysShmCreate(uint32_t processId, int32_t slot) {
  // This 1 is a truth value, not a handle, and must not be passed to sysShmView.
  if (slot == SHM_SLOT_PRIVATE) return makePrivate() ? 1 : 0;
  if (slot != SHM_SLOT_SHARED) return 0;
  char name[SHM_NAME_MAX + 1];
  blockName(processId, name);
  if (HANDLE known = knownMapping(name)) return known;
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, SHM_BLOCK_SIZE, name);
  if (!h) return 0;
  // Read straight after the call: a valid handle is returned for an existing mapping too, and
  // later calls may overwrite the last error.
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  remember(h, name);
  // A process's block is its own: one made for another process is kept for
  // it, and each goes with its process.
  platMappingSetOwner(h, processId);
  uint32_t* view = static_cast<uint32_t*>(sysShmView(h));
  // Only a new block is filled: one that appeared meanwhile keeps its data.
  if (view && !existed) {
    std::memset(view, 0, SHM_BLOCK_SIZE);
    view[SHM_WORD_PROCESS] = processId;
  }
  return h;
}

uint32_t sysShmOpen(uint32_t processId, int32_t slot) {
  if (slot == SHM_SLOT_PRIVATE) return shm().privateBlock != nullptr;
  if (slot != SHM_SLOT_SHARED) return 0;
  char name[SHM_NAME_MAX + 1];
  blockName(processId, name);
  if (HANDLE known = knownMapping(name)) return known;
  HANDLE h = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  if (!h) return 0;
  remember(h, name);
  // This process's own block goes with it, whoever made it.
  if (processId == GetCurrentProcessId()) platMappingRemoveNameAtClose(h, TRUE);
  return h;
}

void* sysShmView(uint32_t mapping) {
  for (const SHM_VIEW_T& v : shm().views)
    if (v.mapping == mapping) return v.view;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, SHM_BLOCK_SIZE);
  // A failed mapping is not recorded, so the next call tries again.
  if (view) shm().views.push_back(SHM_VIEW_T{mapping, view});
  return view;
}

int32_t sysShmAttach() {
  if (attachOwn()) return 1;
  platMessageBox(NO_SHARED_DATA, CRITICAL_CAPTION, MB_OK | MB_ICONHAND);
  return 0;
}

void* sysShmGet(uint32_t processId, int32_t slot) {
  if (slot == SHM_SLOT_PRIVATE) {
    if (makePrivate()) return shm().privateBlock;
    platMessageBox(NO_SENTINEL_DATA, "ERROR", MB_OK);
    return nullptr;
  }
  if (slot != SHM_SLOT_SHARED) return nullptr;
  if (processId != GetCurrentProcessId()) {
    HANDLE h = sysShmOpen(processId, slot);
    if (!h) h = sysShmCreate(processId, slot);
    uint32_t* view = h ? static_cast<uint32_t*>(sysShmView(h)) : nullptr;
    // Written at every fetch, into bytes 8 to 11 of the block. The value is this process's handle.
    if (view) view[SHM_WORD_MAPPING] = h;
    return view;
  }
  if (shm().ownView) return shm().ownView;
  // The first attempt is silent. Only if it fails does sysShmAttach try again, and it shows the
  // message when that fails too.
  return attachOwn() || sysShmAttach() ? shm().ownView : nullptr;
}

// A view is shared by all who asked for it, so unmapping is left to sysShmViewsFree.
int32_t sysShmRelease(void* block, int32_t) { return block != nullptr; }

// Must run before sysShmMappingsFree: views are found by handle value, and a record left behind
// could match a later mapping that received the same value.
void sysShmViewsFree() {
  for (const SHM_VIEW_T& v : shm().views) UnmapViewOfFile(v.view);
  shm().views.clear();
  // Cleared so that a later sysShmGet attaches anew instead of returning an unmapped address.
  shm().ownView = nullptr;
}

void sysShmMappingsFree() {
  for (const SHM_MAPPING_T& m : shm().mappings) CloseHandle(m.mapping);
  shm().mappings.clear();
  shm().ownMapping = 0;
  std::free(shm().privateBlock);
  shm().privateBlock = nullptr;
}
