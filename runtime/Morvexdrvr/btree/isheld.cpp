// Held writes: pages of the engine's files kept in memory until the release.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "btree.h"

namespace {
enum : uint32_t { PAGE = 4096 };

struct HELD_FILE_T {
  FIO_FILE_T* f;
  int64_t onDisk;  // the file's size when holding began
  int64_t end;     // its size with the held bytes
  std::map<int64_t, std::unique_ptr<uint8_t[]>> pages;  // by page offset
};

struct HELD_T {
  bool on = false;
  std::vector<std::unique_ptr<HELD_FILE_T>> files;
};
HELD_T held;

bool holdable(const FIO_FILE_T* f) { return held.on && f && !f->shared && !f->stream; }

// A file opened twice in this process has one set of held pages, found
// through either handle, so that each reads what the other wrote.
bool sameFile(const FIO_FILE_T* a, const FIO_FILE_T* b) { return a == b || std::strcmp(a->name, b->name) == 0; }

HELD_FILE_T* find(const FIO_FILE_T* f) {
  for (auto& h : held.files)
    if (sameFile(h->f, f)) return h.get();
  return nullptr;
}

HELD_FILE_T* holdFile(FIO_FILE_T* f) {
  if (HELD_FILE_T* h = find(f)) return h;
  int64_t size = fioFileSize(f);
  if (size < 0) return nullptr;
  try {
    auto h = std::make_unique<HELD_FILE_T>();
    h->f = f;
    h->onDisk = h->end = size;
    held.files.push_back(std::move(h));
    return held.files.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;  // the file is written directly
  }
}

// Reads the file's bytes of [at, at + n) that lie before its size at the
// start; the rest is zeros. False on a read error.
bool readDisk(HELD_FILE_T* h, uint8_t* out, uint32_t n, int64_t at) {
  std::memset(out, 0, n);
  if (at >= h->onDisk) return true;
  uint32_t want = uint32_t(std::min<int64_t>(n, h->onDisk - at));
  uint8_t err = FIO_OK;
  return isCachedReadAt(h->f, out, &err, want, at) == int32_t(want) && err == FIO_OK;
}

uint8_t* page(HELD_FILE_T* h, int64_t at, bool* failed) {
  auto it = h->pages.find(at);
  if (it != h->pages.end()) return it->second.get();
  // Out of memory, the write fails like a failed transfer.
  std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[PAGE]);
  if (!p || !readDisk(h, p.get(), PAGE, at)) {
    *failed = true;
    return nullptr;
  }
  try {
    return h->pages.emplace(at, std::move(p)).first->second.get();
  } catch (const std::bad_alloc&) {
    *failed = true;
    return nullptr;
  }
}

bool writeOut(HELD_FILE_T* h) {
  bool ok = true;
  std::vector<uint8_t> run;
  int64_t runAt = 0;
  auto flush = [&] {
    if (run.empty()) return;
    uint8_t err = FIO_OK;
    if (isCachedWriteAt(h->f, run.data(), &err, uint32_t(run.size()), runAt) != int32_t(run.size()) || err != FIO_OK)
      ok = false;
    run.clear();
  };
  for (auto& [at, bytes] : h->pages) {
    if (at >= h->end) continue;
    if (!run.empty() && (runAt + int64_t(run.size()) != at || run.size() >= (1u << 20))) flush();
    if (run.empty()) runAt = at;
    uint32_t n = uint32_t(std::min<int64_t>(PAGE, h->end - at));
    try {
      run.insert(run.end(), bytes.get(), bytes.get() + n);
    } catch (const std::bad_alloc&) {  // the page goes alone
      flush();
      uint8_t err = FIO_OK;
      if (isCachedWriteAt(h->f, bytes.get(), &err, n, at) != int32_t(n) || err != FIO_OK) ok = false;
    }
  }
  flush();
  h->pages.clear();
  return ok;
}
}  // namespace

void isHoldWrites() { held.on = true; }

bool isWritesHeld() { return held.on; }

bool isReleaseWrites() {
  bool ok = true;
  for (auto& h : held.files) ok = writeOut(h.get()) && ok;
  held.files.clear();
  held.on = false;
  return ok;
}

bool isReleaseFile(FIO_FILE_T* f) {
  bool ok = true;
  for (auto it = held.files.begin(); it != held.files.end(); ++it)
    if (sameFile((*it)->f, f)) {
      (*it)->f = f;  // written through the handle still open
      ok = writeOut(it->get());
      held.files.erase(it);
      break;
    }
  isDropCache();
  return ok;
}

int32_t isHeldReadAt(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, int64_t offset) {
  HELD_FILE_T* h = holdable(f) ? find(f) : nullptr;
  if (!h) return isCachedReadAt(f, buffer, err, count, offset);
  if (offset < 0) {
    *err = FIO_FAILED;
    return 0;
  }
  const uint32_t avail = uint32_t(std::clamp<int64_t>(h->end - offset, 0, count));
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint32_t done = 0; done < avail;) {
    const int64_t at = offset + done;
    const int64_t base = at - at % PAGE;
    const uint32_t n = uint32_t(std::min<int64_t>(avail - done, base + PAGE - at));
    auto it = h->pages.find(base);
    if (it != h->pages.end()) std::memcpy(out + done, it->second.get() + (at - base), n);
    else if (!readDisk(h, out + done, n, at)) {
      *err = FIO_FAILED;
      return int32_t(done);
    }
    done += n;
  }
  *err = avail == count ? FIO_OK : FIO_FAILED;
  return int32_t(avail);
}

int32_t isHeldWriteAt(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, int64_t offset) {
  HELD_FILE_T* h = holdable(f) && offset >= 0 ? holdFile(f) : nullptr;
  if (!h) return isCachedWriteAt(f, buffer, err, count, offset);
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (uint32_t done = 0; done < count;) {
    const int64_t at = offset + done;
    const int64_t base = at - at % PAGE;
    const uint32_t n = uint32_t(std::min<int64_t>(count - done, base + PAGE - at));
    bool failed = false;
    uint8_t* p = page(h, base, &failed);
    if (!p) {
      *err = FIO_FAILED;
      return int32_t(done);
    }
    std::memcpy(p + (at - base), in + done, n);
    done += n;
  }
  h->end = std::max(h->end, offset + int64_t(count));
  *err = FIO_OK;
  return int32_t(count);
}

int64_t isHeldFileSize(FIO_FILE_T* f) {
  HELD_FILE_T* h = holdable(f) ? find(f) : nullptr;
  return h ? h->end : fioFileSize(f);
}
