/*
 * Swaps records of the program's command table for the break record and back through the debuggee
 * context; Arm saves before it writes and Disarm restores before it erases, because saved_ keeps
 * the replaced record.
 */
#include "engine/CBreakpointTable.h"

#include "engine/DebuggeeReads.h"

namespace dbg {
COMMAND_T BreakRecord() {
  COMMAND_T r{};
  r.code = CODE_BREAK_RECORD;
  return r;
}

uint32_t CommandAddress(uint32_t index) {
  CDebuggeeContext& c = CDebuggeeContext::Get();
  std::lock_guard<std::recursive_mutex> g(c.Lock());
  DebuggeePart* part = c.Part();
  // WriteBreakCommand and Restore take 0 as no address and then write nothing.
  if (!part || !part->view || !part->view->commandsAddress) return 0;
  return part->view->commandsAddress + uint32_t(sizeof(COMMAND_T)) * index;
}

void CBreakpointTable::Arm(uint32_t index) {
  // A second save would read the break record itself and lose the program's own record.
  if (Contains(index)) return;
  saved_[index] = ReadCommandRecord(CommandAddress(index));
  WriteBreakCommand(index);
}

void CBreakpointTable::WriteBreakCommand(uint32_t index) {
  uint32_t address = CommandAddress(index);
  if (!address) return;
  COMMAND_T r = BreakRecord();
  CDebuggeeContext::Get().Write(address, &r, sizeof r);
}

void CBreakpointTable::Restore(uint32_t index) {
  auto it = saved_.find(index);
  uint32_t address = CommandAddress(index);
  if (it == saved_.end() || !address) return;
  CDebuggeeContext::Get().Write(address, &it->second, sizeof it->second);
}

void CBreakpointTable::Disarm(uint32_t index) {
  if (!Contains(index)) return;
  Restore(index);
  saved_.erase(index);
}
}  // namespace dbg
