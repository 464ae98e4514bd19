/*
 * Reads and writes the debugged program's memory under the engine lock, keeping what was read as
 * whole pages. A set reader takes over every read; otherwise the main thread must be held. Small
 * reads are copied out of one or two kept pages, while larger ones go straight to the process.
 * Page takes no lock itself and relies on Read holding it.
 */
#include "engine/DebuggeeContext.h"

#include <algorithm>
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
  std::memset(out, 0, size);
  if (!part_ || address == 0 || !part_->process.mainHeld()) return false;
  if (size > PAGE_SIZE) return part_->process.read(address, out, size);
  if (uint64_t(address) + size > (uint64_t(1) << 32)) return false;
  // One page or two: each is read whole, and a read with an unreadable page
  // fails whole, as a single read of the program would.
  uint32_t first = address & ~(PAGE_SIZE - 1u), last = uint32_t(address + size - 1) & ~(PAGE_SIZE - 1u);
  if (!Page(first).readable || !Page(last).readable) return false;
  uint8_t* to = static_cast<uint8_t*>(out);
  // Reading 32 bytes at 0x1FF0 takes 16 from page 0x1000 and 16 from page 0x2000.
  size_t head = std::min<size_t>(size, PAGE_SIZE - (address - first));
  std::memcpy(to, Page(first).bytes + (address - first), head);
  if (head < size) std::memcpy(to + head, Page(last).bytes, size - head);
  return true;
}

const CDebuggeeContext::PAGE_T& CDebuggeeContext::Page(uint32_t page) {
  auto it = pages_.find(page);
  if (it != pages_.end()) return *it->second;
  // A full cache is emptied at once, which ends earlier references; Read therefore calls Page
  // afresh for each use.
  if (pages_.size() >= PAGES_KEPT) pages_.clear();
  auto p = std::make_unique<PAGE_T>();
  p->readable = part_->process.read(page, p->bytes, PAGE_SIZE);
  return *pages_.emplace(page, std::move(p)).first->second;
}

bool CDebuggeeContext::Write(uint32_t address, const void* data, size_t size) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  pages_.clear();
  return part_ && part_->process.write(address, data, size);
}

void CDebuggeeContext::Forget() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  pages_.clear();
}

uint32_t CDebuggeeContext::ReadU32(uint32_t address) {
  uint32_t v = 0;
  if (address == 0 || !Read(address, &v, sizeof v)) return 0;
  return v;
}
}  // namespace dbg
