// The report page store over named file mappings.
#include "print/common/qlreportdata.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/handles/handles.h"
#include "platform/shm/vxshm.h"
#include "platform/shm/winmapping.h"

namespace {
// One caption serves all stores in the process.
std::string storeCaption = "Quillet";

// The text of a broken rule of the store, with where it is checked.
[[noreturn]] void assertion(const char* text, int line) {
  // The line number is a fixed part of the message handed in by the caller, not the position in
  // this source. Text beyond 159 characters is cut.
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s (Class_TQLReportData, line %d)", text, line);
  throw EQLReportData(buf);
}

void message(const char* text) { MessageBoxA(0, text, storeCaption.c_str(), 0); }

void pageLimitMessage() {
  char text[64];
  std::snprintf(text, sizeof text, "Maximum pages (%d) exceeded.", QL_MAX_PAGES);
  message(text);
}

void release(HANDLE* mapping, void* view) {
  // Null views and zero handles are skipped, so a partly built store can be released. Only the
  // handle is reset; the caller's view pointer keeps its old value.
  if (view) UnmapViewOfFile(view);
  if (*mapping) CloseHandle(*mapping);
  *mapping = 0;
}
}  // namespace

void TQLReportData::SetMessageCaption(const char* caption) { storeCaption = caption ? caption : ""; }

std::string TQLReportData::objectName(const char* prefix, DWORD pid, int block) {
  char name[48];
  // Client 1234 gives "QLVH-1234" without a block and "QLRO-1234-2" for block 2. Both programs
  // must form identical names to meet in the same memory.
  if (block > 0) std::snprintf(name, sizeof name, "%s-%u-%d", prefix, unsigned(pid), block);
  else std::snprintf(name, sizeof name, "%s-%u", prefix, unsigned(pid));
  return name;
}

void TQLReportData::mapWhole(const std::string& name, uint32_t size, const char* createText, const char* mapText,
                             HANDLE* mapping, void** view) {
  *mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
  if (!*mapping) throw EQLReportData(createText);
  // Only the client asks for this, since the names belong to it and a closing preview must not
  // take them away.
  if (role_ == CLIENT) platMappingRemoveNameAtClose(*mapping, TRUE);
  // The view has the size this store expects: a mapping of another size
  // under the name is smaller (refused here) or only read as far as that.
  *view = MapViewOfFile(*mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (!*view) {
    // The handle is given back before throwing, so a failed call leaves nothing for the caller to
    // release.
    release(mapping, nullptr);
    throw EQLReportData(mapText);
  }
}

TQLReportData::TQLReportData(DWORD clientPid, HWND notifyWindow, Role role)
    : pid_(clientPid), notify_(notifyWindow), role_(role) {
  void* cell = nullptr;
  void* dir = nullptr;
  mapWhole(objectName("QLVH", pid_), QL_VIEWER_CELL_SIZE, "Failed to create global memory mapping for viewer window handle.",
           "Failed to map view of global memory for viewer window handle.", &cellMapping_, &cell);
  // A constructor that throws gets no destructor call, so the cell mapped just before has to be
  // released by hand.
  try {
    mapWhole(objectName("QLRP", pid_), QL_DIRECTORY_SIZE, "Failed to create global memory mapping for report pages.",
             "Failed to map view of global memory for report pages.", &dirMapping_, &dir);
  } catch (...) {
    release(&cellMapping_, cell);
    throw;
  }
  cell_ = static_cast<volatile uint32_t*>(cell);
  directory_ = static_cast<TQLPageEntry*>(dir);
}

TQLReportData::~TQLReportData() {
  release(&cellMapping_, const_cast<uint32_t*>(cell_));
  release(&dirMapping_, directory_);
  // Blocks are mapped strictly in order, so the first blockCount_ slots are exactly those in use.
  for (int i = 0; i < blockCount_; ++i) release(&blockMapping_[i], block_[i]);
}

void TQLReportData::RemoveNames() const {
  if (role_ != CLIENT) return;
  // Only the names go; the mappings and views of this store stay as they are.
  platShmRemove(objectName("QLVH", pid_).c_str());
  platShmRemove(objectName("QLRP", pid_).c_str());
  for (int n = 1; n <= blockCount_; ++n) platShmRemove(objectName("QLRO", pid_, n).c_str());
}

uint32_t TQLReportData::ReportBlockSize(int n) {
  if (n <= 0) assertion("Assertion failure: Block No < 1 in ReportBlockSize", 238);
  // Block 1 has 1,000,000 bytes, block 3 has 4,000,000 and block 9 has 256,000,000. The cap keeps
  // the shift below 32 bits, and the 512,000,000 of a tenth block still fits the return type.
  if (n > QL_MAX_BLOCKS + 1) n = QL_MAX_BLOCKS + 1;   // the largest is asked for only to be refused
  return (uint32_t(1) << (n - 1)) * 1000000u;
}

bool TQLReportData::AllocateReportBlock(int n) {
  if (n < 1) assertion("Assertion failure: Block No < 1 in AllocateReportBlock", 192);
  if (n != blockCount_ + 1) assertion("Assertion failure: BlockCount not synchronized in AllocateReportBlock", 193);
  if (n > QL_MAX_BLOCKS) {
    message("Maximum number of ReportOutput memory blocks exceeded");
    return false;
  }
  void* view = nullptr;
  // If this throws, blockCount_ and writeEnd_ are unchanged and the store stays usable with the
  // blocks it had.
  mapWhole(objectName("QLRO", pid_, n), ReportBlockSize(n), "Failed to create global memory mapping for report output.",
           "Failed to map view of global memory for report output.", &blockMapping_[n - 1], &view);
  block_[n - 1] = static_cast<uint8_t*>(view);
  blockCount_ = n;
  writeEnd_ = 0;
  // SendMessageA waits for the window to handle the message, so a preview can map the block before
  // a page entry refers to it.
  if (notify_) SendMessageA(notify_, WM_USER, MXC_ALLOCATEREPORTBLOCK, LPARAM(n));
  return true;
}

bool TQLReportData::WritePage(HENHMETAFILE metafile, int n) {
  if (!metafile) assertion("AMetafile not assigned in WritePage.", 311);
  if (n < 1) return false;
  if (n > QL_MAX_PAGES) {
    pageLimitMessage();
    return false;
  }
  // The first call only asks for the size; the bytes are copied further down, once there is room
  // for them.
  UINT size = GetEnhMetaFileBits(metafile, 0, nullptr);
  if (size == 0) return false;
  if (blockCount_ == 0 && !AllocateReportBlock(1)) return false;
  uint32_t start = writeEnd_;
  // With 900,000 bytes used in block 1, a page of 300,000 would end at 1,200,000, so it starts at
  // 0 in block 2. A page of 5,000,000 passes over blocks 2 and 3 and lands in block 4. The sum is
  // taken in 64 bits so that it cannot wrap.
  while (uint64_t(start) + size > ReportBlockSize(blockCount_)) {
    if (!AllocateReportBlock(blockCount_ + 1)) return false;
    start = 0;
  }
  // After a failed copy neither the entry nor writeEnd_ has moved, so the next page reuses the
  // space.
  if (GetEnhMetaFileBits(metafile, size, block_[blockCount_ - 1] + start) != size) return false;
  // The bytes are complete before the entry names them.
  TQLPageEntry& e = directory_[n - 1];
  e.block = blockCount_;
  e.offset = int32_t(start);
  e.size = int32_t(size);
  // Writing the same page number again appends a new copy and redirects the entry; the old bytes
  // are not reclaimed.
  writeEnd_ = start + size;
  return true;
}

bool TQLReportData::ReadPage(HENHMETAFILE* picture, int n) {
  if (!picture) assertion("AMetafile not assigned in WritePage.", 263);
  if (n < 1) return false;
  if (n > QL_MAX_PAGES) {
    pageLimitMessage();
    return false;
  }
  // The entry lives in memory another process writes: one copy of it is
  // checked and used.
  TQLPageEntry e;
  std::memcpy(&e, &directory_[n - 1], sizeof e);
  // The block is compared with this side's own count, because a block that is not mapped here has
  // no view to read from.
  if (e.block < 1 || e.block > blockCount_ || e.offset < 0 || e.size < int32_t(ENHMETA_HEADER_MIN)) return false;
  if (uint64_t(uint32_t(e.offset)) + uint32_t(e.size) > ReportBlockSize(e.block)) return false;
  const uint8_t* at = block_[e.block - 1] + e.offset;
  // The metafile is loaded from a private copy, so a write by the other process cannot change the
  // bytes while they are being checked.
  std::vector<uint8_t> bytes(at, at + e.size);
  HENHMETAFILE loaded = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
  if (!loaded) return false;
  // The old picture is deleted only after the new one has loaded, so a failure leaves the caller's
  // handle valid.
  if (*picture) DeleteEnhMetaFile(*picture);
  *picture = loaded;
  return true;
}

// The cell is volatile, so each call reads what the other process last stored.
HWND TQLReportData::ViewerWindow() const { return HWND(*cell_); }

void TQLReportData::SetViewerWindow(HWND window) { *cell_ = uint32_t(window); }

bool TQLReportData::HasPictures(int n) const {
  if (n < 1 || n > QL_MAX_PAGES) return false;
  return directory_[n - 1].hasPictures != 0;
}

void TQLReportData::SetHasPictures(int n, bool flag) {
  if (n < 1 || n > QL_MAX_PAGES) return;
  // Only the flag byte is touched, and WritePage leaves it alone, so the two may be called in
  // either order.
  directory_[n - 1].hasPictures = flag ? 1 : 0;
}

TQLPageEntry TQLReportData::Entry(int n) const {
  TQLPageEntry e{};
  // The bound is the number of directory entries, one more than the number of pages, so the spare
  // last entry can be read as well.
  if (n >= 1 && n <= QL_DIRECTORY_ENTRIES) std::memcpy(&e, &directory_[n - 1], sizeof e);
  return e;
}
