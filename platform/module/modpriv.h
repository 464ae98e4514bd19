// Module records shared by the module and resource calls.
#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <deque>
#include <vector>

#include "platform/pe/peresource.h"
#include "platform/wintypes/wintypes.h"

struct PLAT_EXPORT_T;

enum MODULE_KIND : int { MODULE_PROGRAM = 1, MODULE_LIBRARY = 2, MODULE_PSEUDO = 3 };

struct MODULE_RESOURCE_T {
  PE_RESOURCE_T where;              // names and language; offset into `bytes` of its source
  std::shared_ptr<std::vector<uint8_t>> bytes;
};

// A resource built into the module the first time it is looked for.
struct DEFERRED_RESOURCE_T {
  uint32_t typeId = 0, nameId = 0;
  std::string typeName, name;       // upper case; empty for a number
  void (*build)() = nullptr;
  bool building = false;            // by `builder`; dropped from the list once built
  std::thread::id builder;
};

struct MODULE_T {
  int kind = 0;
  uint32_t serial = 0;              // tags the module's HRSRC values
  std::string key;                  // the library's file name ("librillgate.so")
  std::string fileName;             // what GetModuleFileNameA answers
  void* library = nullptr;          // of a real library
  uint32_t refs = 0;
  std::map<std::string, void*> exports;   // of a pseudo-module, by upper-case name
  // Tables added and not yet entered in `exports`, in the order added (guarded by `lock`).
  std::vector<std::pair<const PLAT_EXPORT_T*, size_t>> pendingExports;
  std::mutex lock;                  // guards what follows
  bool peLoaded = false;            // the program file's resources were read
  std::deque<MODULE_RESOURCE_T> resources;   // appended only; references stay valid
  std::vector<DEFERRED_RESOURCE_T> deferred;   // not built yet, or being built
  std::condition_variable built;    // a deferred resource's build ended
  ~MODULE_T();
};

// The live module of a handle (0: the program); null with ERROR_INVALID_HANDLE.
std::shared_ptr<MODULE_T> modFind(HMODULE module);
