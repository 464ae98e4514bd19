// The process-wide road to the debugged program: the debuggee part of the
// one engine (null while there is none) and the engine lock. Every reader or
// writer of the program's memory goes through it.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "dbglayout.h"
#include "platform/debug/debuggee.h"
#include "platform/shm/vxshm.h"

namespace dbg {
// What the engine publishes of its session.
struct DebuggeePart {
  PlatDebuggee process;               // the program, traced by the debug thread
  pid_t processId = 0;
  pid_t mainThreadId = 0;
  void* programWindow = nullptr;      // no windows here: stays null
  PLAT_SHM_T block{-1, nullptr, 0, false, {}};
  DBG_SHARED_T* view = nullptr;       // null while no block is mapped
  int32_t runState = 0;               // 0 nothing loaded, 1 running, 2 paused at a line, 3 limited break
  int32_t selectedLevel = 0;
  int32_t pausedLevel = 0;            // the call level at the last pause
  std::map<pid_t, pid_t> threadTable; // every thread but the main one
  uint32_t exitCode = 0;              // of the last program (128 + 9 when the session killed it)
  bool exited = false;                // the program ended by itself
};

enum : int32_t { RUN_NONE = 0, RUN_RUNNING = 1, RUN_PAUSED = 2, RUN_LIMITED = 3 };

class CDebuggeeContext {
 public:
  static CDebuggeeContext& Get();
  std::recursive_mutex& Lock() { return lock_; }
  DebuggeePart* Part() { return part_; }
  void SetPart(DebuggeePart* part) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    part_ = part;
    pages_.clear();
  }
  // The program's memory, only while its runtime thread is held (a read
  // otherwise gives zeros and false; a write does nothing). What is read is
  // kept by pages until Forget, so that a paused program's memory is taken
  // from it once: the engine forgets it whenever it lets the program run,
  // and every write forgets it too.
  bool Read(uint32_t address, void* out, size_t size);
  bool Write(uint32_t address, const void* data, size_t size);
  void Forget();
  uint32_t ReadU32(uint32_t address);
  // Tests feed the reads from a memory image of their own: while a reader is
  // set every read goes to it (null restores the program's memory).
  using ReaderFn = std::function<bool(uint32_t address, void* out, size_t size)>;
  void SetReader(ReaderFn reader) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    reader_ = std::move(reader);
  }

 private:
  enum : uint32_t { PAGE_SIZE = 4096, PAGES_KEPT = 256 };
  struct PAGE_T {
    bool readable;
    uint8_t bytes[PAGE_SIZE];
  };
  // The page at `page` (a multiple of PAGE_SIZE) of the held program.
  const PAGE_T& Page(uint32_t page);

  std::recursive_mutex lock_;
  DebuggeePart* part_ = nullptr;
  ReaderFn reader_;
  std::map<uint32_t, std::unique_ptr<PAGE_T>> pages_;
};
}  // namespace dbg
