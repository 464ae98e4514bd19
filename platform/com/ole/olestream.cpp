// Streams and byte arrays over global memory blocks.
#include <algorithm>
#include <cstring>

#include "platform/com/comobject.h"
#include "platform/com/ole/ole.h"
#include "platform/com/ole/olepriv.h"
#include "platform/globalmem/globalmem.h"

namespace {

// The block shared by a stream and its clones: freed with the last of them
// when asked to.
struct HGLOBAL_BLOCK_T {
  HGLOBAL mem;
  bool deleteOnRelease;
  ULARGE_INTEGER_T size;
  // Starts at 1 for the object the block is made for; Clone adds one for each further stream.
  std::atomic<int> users{1};
};

void blockRelease(HGLOBAL_BLOCK_T* b) {
  if (--b->users == 0) {
    if (b->deleteOnRelease) GlobalFree(b->mem);
    delete b;
  }
}

// Makes the block hold at least `size` bytes (it never shrinks below the
// stream's size, so a SetSize down keeps the memory).
bool blockEnsure(HGLOBAL_BLOCK_T* b, ULARGE_INTEGER_T size) {
  // Keeps the size within what the DWORD cast below can carry. Callers turn the refusal into
  // STG_E_MEDIUMFULL.
  if (size > 0x7FFFFFFFu) return false;
  if (GlobalSize(b->mem) >= size) return true;
  // Asking for 64 bytes at least spares small writers some reallocations: a first 10-byte write to
  // an empty block asks for 64, which also holds the next five.
  DWORD want = DWORD(std::max<ULARGE_INTEGER_T>(size, 64));
  HGLOBAL moved = GlobalReAlloc(b->mem, want, GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!moved) return false;
  b->mem = moved;  // a fixed block answers its new address
  return true;
}

// On failure no block exists and memory passed in stays the caller's. The size is what GlobalSize
// reports, so a stream over existing memory starts out as long as the allocation, whatever part of
// it holds meaningful data.
HRESULT newBlock(HGLOBAL mem, BOOL deleteOnRelease, HGLOBAL_BLOCK_T** out) {
  if (!mem) {
    mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, 0);
    if (!mem) return E_OUTOFMEMORY;
  }
  auto* b = new HGLOBAL_BLOCK_T;
  b->mem = mem;
  b->deleteOnRelease = deleteOnRelease != 0;
  b->size = GlobalSize(mem);
  *out = b;
  return S_OK;
}

class HGlobalStream final : public ComObject<HGlobalStream, IStream> {
 public:
  explicit HGlobalStream(HGLOBAL_BLOCK_T* b) : block_(b) {}
  HGLOBAL_BLOCK_T* block() const { return block_; }

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    // The comparison comes first because the unsigned subtraction would wrap. With size 10 and
    // position 8, a count of 5 gives 2 bytes; at position 12 the read gives 0 bytes and still
    // answers S_OK.
    ULONG n = pos_ >= block_->size ? 0 : ULONG(std::min<ULARGE_INTEGER_T>(count, block_->size - pos_));
    if (n) {
      auto* p = static_cast<uint8_t*>(GlobalLock(block_->mem));
      if (!p) return E_OUTOFMEMORY;
      std::memcpy(buffer, p + pos_, n);
      GlobalUnlock(block_->mem);
    }
    pos_ += n;
    if (read) *read = n;
    return S_OK;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (!count) return S_OK;
    ULARGE_INTEGER_T end = pos_ + count;
    // Growing may move the memory, so this has to come before GlobalLock. If it fails, position
    // and size are unchanged.
    if (!blockEnsure(block_, end)) return STG_E_MEDIUMFULL;
    auto* p = static_cast<uint8_t*>(GlobalLock(block_->mem));
    if (!p) return E_OUTOFMEMORY;
    // GMEM_ZEROINIT does not cover this case: after SetSize cuts 100 bytes to 10, the old bytes
    // are still in memory, and a write at 50 has to clear 10 to 49.
    if (pos_ > block_->size) std::memset(p + block_->size, 0, size_t(pos_ - block_->size));  // a gap reads as zeros
    std::memcpy(p + pos_, buffer, count);
    GlobalUnlock(block_->mem);
    pos_ = end;
    block_->size = std::max(block_->size, end);
    if (written) *written = count;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER_T move, DWORD origin, ULARGE_INTEGER_T* position) override {
    return oleSeek(&pos_, block_->size, move, origin, position);
  }
  HRESULT SetSize(ULARGE_INTEGER_T size) override {
    if (!blockEnsure(block_, size)) return STG_E_MEDIUMFULL;
    // Growing again after a cut would bring the old bytes back into view, hence the clearing. The
    // position is not touched, so after a cut it may lie past the end.
    if (size > block_->size) {
      auto* p = static_cast<uint8_t*>(GlobalLock(block_->mem));
      if (p) std::memset(p + block_->size, 0, size_t(size - block_->size)), GlobalUnlock(block_->mem);
    }
    block_->size = size;
    return S_OK;
  }
  HRESULT CopyTo(IStream* to, ULARGE_INTEGER_T count, ULARGE_INTEGER_T* read, ULARGE_INTEGER_T* written) override {
    return oleStreamCopy(this, to, count, read, written);
  }
  // Writes reach the shared block at once, so nothing is held back to commit, and Revert undoes
  // nothing.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER_T, ULARGE_INTEGER_T, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER_T, ULARGE_INTEGER_T, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize = block_->size;
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }
  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    // The clone shares bytes and size but moves its own position from here on. The count is raised
    // here because the constructor does not do it, while the destructor takes one off.
    ++block_->users;
    auto* c = new HGlobalStream(block_);
    c->pos_ = pos_;
    *out = c;
    return S_OK;
  }

 private:
  friend class ComObject<HGlobalStream, IStream>;
  ~HGlobalStream() { blockRelease(block_); }
  HGLOBAL_BLOCK_T* block_;
  ULARGE_INTEGER_T pos_ = 0;
};

class HGlobalLockBytes final : public ComObject<HGlobalLockBytes, ILockBytes> {
 public:
  explicit HGlobalLockBytes(HGLOBAL_BLOCK_T* b) : block_(b) {}
  HGLOBAL_BLOCK_T* block() {
    // The callback runs before the block is handed out, so GetHGlobalFromILockBytes answers the
    // handle as it is after any writes the callback makes.
    update();
    return block_;
  }
  void onRead(std::function<void()> update) { update_ = std::move(update); }

  HRESULT ReadAt(ULARGE_INTEGER_T offset, void* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    // Runs before the size is looked at, because the callback can change both the size and the
    // bytes.
    update();
    ULONG n = offset >= block_->size ? 0 : ULONG(std::min<ULARGE_INTEGER_T>(count, block_->size - offset));
    if (n) {
      auto* p = static_cast<uint8_t*>(GlobalLock(block_->mem));
      if (!p) return E_OUTOFMEMORY;
      std::memcpy(buffer, p + offset, n);
      GlobalUnlock(block_->mem);
    }
    if (read) *read = n;
    return S_OK;
  }
  HRESULT WriteAt(ULARGE_INTEGER_T offset, const void* buffer, ULONG count, ULONG* written) override {
    if (written) *written = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (!count) return S_OK;
    ULARGE_INTEGER_T end = offset + count;
    if (!blockEnsure(block_, end)) return STG_E_MEDIUMFULL;
    auto* p = static_cast<uint8_t*>(GlobalLock(block_->mem));
    if (!p) return E_OUTOFMEMORY;
    if (offset > block_->size) std::memset(p + block_->size, 0, size_t(offset - block_->size));
    std::memcpy(p + offset, buffer, count);
    GlobalUnlock(block_->mem);
    block_->size = std::max(block_->size, end);
    if (written) *written = count;
    return S_OK;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(ULARGE_INTEGER_T size) override {
    if (!blockEnsure(block_, size)) return STG_E_MEDIUMFULL;
    if (size > block_->size) {
      auto* p = static_cast<uint8_t*>(GlobalLock(block_->mem));
      if (p) std::memset(p + block_->size, 0, size_t(size - block_->size)), GlobalUnlock(block_->mem);
    }
    block_->size = size;
    return S_OK;
  }
  HRESULT LockRegion(ULARGE_INTEGER_T, ULARGE_INTEGER_T, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER_T, ULARGE_INTEGER_T, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    update();
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize = block_->size;
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

 private:
  friend class ComObject<HGlobalLockBytes, ILockBytes>;
  ~HGlobalLockBytes() { blockRelease(block_); }
  // The storage writes through WriteAt and SetSize, which do not call back.
  void update() {
    // The flag stops recursion: a callback that itself calls ReadAt or Stat here gets the bytes as
    // they stand instead of being started again.
    if (!update_ || updating_) return;
    updating_ = true;
    update_();
    updating_ = false;
  }
  HGLOBAL_BLOCK_T* block_;
  std::function<void()> update_;
  bool updating_ = false;
};

}  // namespace

// Positions past the end are accepted, and a refused move leaves *pos as it was. Size 10 with
// STREAM_SEEK_END and -4 gives 6; position 5 with STREAM_SEEK_CUR and -6 gives -1 and is refused.
HRESULT oleSeek(ULARGE_INTEGER_T* pos, ULARGE_INTEGER_T size, LARGE_INTEGER_T move, DWORD origin,
                ULARGE_INTEGER_T* position) {
  LARGE_INTEGER_T base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = LARGE_INTEGER_T(*pos); break;
    case STREAM_SEEK_END: base = LARGE_INTEGER_T(size); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  LARGE_INTEGER_T target;
  if (__builtin_add_overflow(base, move, &target) || target < 0) return STG_E_INVALIDFUNCTION;
  *pos = ULARGE_INTEGER_T(target);
  if (position) *position = *pos;
  return S_OK;
}

HRESULT oleStreamCopy(IStream* from, IStream* to, ULARGE_INTEGER_T count, ULARGE_INTEGER_T* read,
                      ULARGE_INTEGER_T* written) {
  if (read) *read = 0;
  if (written) *written = 0;
  if (!to) return STG_E_INVALIDPOINTER;
  uint8_t buf[8192];
  ULARGE_INTEGER_T left = count, totalRead = 0, totalWritten = 0;
  while (left > 0) {
    ULONG want = ULONG(std::min<ULARGE_INTEGER_T>(left, sizeof buf)), got = 0, put = 0;
    HRESULT hr = from->Read(buf, want, &got);
    if (FAILED(hr)) return hr;
    // The end of the source ends the copy with S_OK. Asking 10000 bytes of a memory stream with
    // 9000 left copies 8192, then 808, then reads nothing and stops.
    if (got == 0) break;
    totalRead += got;
    hr = to->Write(buf, got, &put);
    totalWritten += put;
    // Set before the failure check, so a caller that gets a write error still learns how far the
    // copy came.
    if (read) *read = totalRead;
    if (written) *written = totalWritten;
    if (FAILED(hr)) return hr;
    left -= got;
  }
  if (read) *read = totalRead;
  if (written) *written = totalWritten;
  return S_OK;
}

namespace {
// A stream or byte array of kind `T` over `mem` (a new block when null).
template <class T, class I>
HRESULT makeOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, I** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (mem && (GlobalFlags(mem) & GMEM_INVALID_HANDLE)) return E_INVALIDARG;
  HGLOBAL_BLOCK_T* b;
  HRESULT hr = newBlock(mem, deleteOnRelease, &b);
  if (FAILED(hr)) return hr;
  *out = new T(b);
  return S_OK;
}
}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, IStream** out) {
  return makeOnHGlobal<HGlobalStream>(mem, deleteOnRelease, out);
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* out) {
  if (!out) return E_INVALIDARG;
  *out = 0;
  // The cast turns away null and streams of other kinds, which have no block behind them. The
  // handle stays with the block, and a later write that grows the block may replace it.
  auto* s = dynamic_cast<HGlobalStream*>(stream);
  if (!s) return E_INVALIDARG;
  *out = s->block()->mem;
  return S_OK;
}

HRESULT CreateILockBytesOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, ILockBytes** out) {
  return makeOnHGlobal<HGlobalLockBytes>(mem, deleteOnRelease, out);
}

// A later call replaces the earlier callback. False means the byte array is of another kind and
// the callback was not stored.
bool oleLockBytesOnRead(ILockBytes* bytes, std::function<void()> update) {
  auto* s = dynamic_cast<HGlobalLockBytes*>(bytes);
  if (!s) return false;
  s->onRead(std::move(update));
  return true;
}

HRESULT GetHGlobalFromILockBytes(ILockBytes* bytes, HGLOBAL* out) {
  if (!out) return E_INVALIDARG;
  *out = 0;
  auto* s = dynamic_cast<HGlobalLockBytes*>(bytes);
  if (!s) return E_INVALIDARG;
  *out = s->block()->mem;
  return S_OK;
}
