// The breakpoints of a session: command index -> the command record that the
// break record replaced in the program's command table. An index is in the
// table exactly while a breakpoint stands there; between the stop at it and
// the re-arm the program holds its own record again, the entry staying.
// Every read and write goes through the debuggee context and needs the
// program held; callers serialise use under the engine lock.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "progimage.h"

namespace dbg {
enum : int16_t { CODE_BREAK_RECORD = 85 };

// 16 zero bytes (no operands, no indicator tests), then code 85.
COMMAND_T BreakRecord();

class CBreakpointTable {
 public:
  // Saves the record at `index` and writes the break record over it; an
  // index already armed keeps its first saved record.
  void Arm(uint32_t index);
  // Writes the break record at the command (nothing when it has no address).
  void WriteBreakCommand(uint32_t index);
  // Writes the saved record back; the entry stays.
  void Restore(uint32_t index);
  // Restores and drops the entry of an armed index.
  void Disarm(uint32_t index);
  bool Contains(uint32_t index) const { return saved_.count(index) != 0; }
  // Drops every entry without writing (the program is gone).
  void Clear() { saved_.clear(); }
  std::vector<uint32_t> Indexes() const {
    std::vector<uint32_t> v;
    for (auto& [index, record] : saved_) v.push_back(index);
    return v;
  }

 private:
  std::map<uint32_t, COMMAND_T> saved_;
};

// Address of command `index` in the program's command table; 0 without one.
uint32_t CommandAddress(uint32_t index);
}  // namespace dbg
