#include "engine/DebuggeeContext.h"

#include <cstring>

namespace dbg {
CDebuggeeContext& CDebuggeeContext::Get() {
  static CDebuggeeContext* context = new CDebuggeeContext;   // lives as long as the process
  return *context;
}

bool CDebuggeeContext::Read(uint32_t address, void* out, size_t size) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (reader_) {
    if (reader_(address, out, size)) return true;
    std::memset(out, 0, size);
    return false;
  }
  if (!part_) {
    std::memset(out, 0, size);
    return false;
  }
  return part_->process.read(address, out, size);
}

bool CDebuggeeContext::Write(uint32_t address, const void* data, size_t size) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return part_ && part_->process.write(address, data, size);
}

uint32_t CDebuggeeContext::ReadU32(uint32_t address) {
  uint32_t v = 0;
  if (address == 0 || !Read(address, &v, sizeof v)) return 0;
  return v;
}
}  // namespace dbg
