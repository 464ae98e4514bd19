// The read cache of the engine's files: 4096-byte pages of the data, text
// and index files kept in memory while no other process may change them (no
// multi-user option, no "NT_SHARED"). A page is current while the file
// layer's write and open counts stay where they were when it was read, or
// move only by the cache's own writes, which change the cached pages as
// they go to the file; anything else (a write, an open, a close or a delete
// anywhere in the process) drops every page.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "btree.h"

namespace {
enum : uint32_t {
  PAGE = 4096,
  READ_AHEAD_PAGES = 16,                   // pages read at once when a file is read in order
  BUDGET_PAGES = (64u << 20) / PAGE,       // 64 MB of pages over all files
  MAX_PAGE_NUMBER = 1u << 20,              // pages from 4 GB on are read from the file
};

struct PAGE_T {
  uint32_t valid;                          // bytes of the file in the page (short at the file's end)
  uint32_t serial;                         // tells this page from an earlier one at its place
  uint8_t bytes[PAGE];
};

struct CACHED_FILE_T {
  const FIO_FILE_T* f;                     // the record last seen; compared, never followed
  uint64_t device, inode;                  // the file itself, whatever name opened it
  std::vector<std::unique_ptr<PAGE_T>> pages;  // by page number; null: not cached
  int64_t nextMiss = -1;                   // the page after the last read from the file

  PAGE_T* at(int64_t base) const {
    const int64_t n = base / PAGE;
    return n < int64_t(pages.size()) ? pages[size_t(n)].get() : nullptr;
  }
  bool erase(int64_t base) {
    const int64_t n = base / PAGE;
    if (n >= int64_t(pages.size()) || !pages[size_t(n)]) return false;
    pages[size_t(n)].reset();
    return true;
  }
  // Drops the page at base when it is still the one with that serial.
  bool erase(int64_t base, uint32_t serial) {
    const PAGE_T* p = at(base);
    return p && p->serial == serial && erase(base);
  }
  // Keeps p as the page at base; false when base lies beyond what is cached.
  PAGE_T* put(int64_t base, std::unique_ptr<PAGE_T> p) {
    const int64_t n = base / PAGE;
    if (n >= MAX_PAGE_NUMBER) return nullptr;
    if (n >= int64_t(pages.size())) pages.resize(size_t(n) + 1);
    pages[size_t(n)] = std::move(p);
    return pages[size_t(n)].get();
  }
};

// A page's place in the eviction order. A page dropped on its own leaves its
// entry behind; the serial keeps that entry from taking a later page kept at
// the same place.
struct ORDER_T {
  CACHED_FILE_T* file;
  int64_t at;
  uint32_t serial;
};

struct CACHE_T {
  std::vector<std::unique_ptr<CACHED_FILE_T>> files;
  std::deque<ORDER_T> order;               // pages in the order read, for eviction
  uint32_t pageCount = 0;
  uint32_t serial = 0;                     // of the page kept last
  uint32_t writes = 0, opens = 0;          // the file layer's counts the pages are current at
};
CACHE_T cache;

void dropAll() {
  cache.files.clear();
  cache.order.clear();
  cache.pageCount = 0;
}

// True when the pages are current; drops them when the file layer has moved.
bool current() {
  const uint32_t w = fioWriteCount(), o = fioOpenCount();
  if (w == cache.writes && o == cache.opens) return true;
  dropAll();
  cache.writes = w;
  cache.opens = o;
  return false;
}

bool cacheable(const FIO_FILE_T* f) {
  if (!f || f->shared || f->stream) return false;
  if (!isEnv.sharedUse || isEnv.sharedUse()) {
    if (cache.pageCount || !cache.files.empty()) dropAll();
    return false;
  }
  return true;
}

// The file's pages, found by the record or else by the file's identity (a
// file opened through two records, under one name or two, has one set of
// pages, so that a write through either changes them). Null when the record
// is not open at the moment (the open-file limit closed it).
CACHED_FILE_T* fileOf(const FIO_FILE_T* f, bool make) {
  for (auto& c : cache.files)
    if (c->f == f) return c.get();
  if (!make && cache.files.empty()) return nullptr;
  struct stat64 st;
  if (f->stamp == 0 || ::fstat64(f->handle, &st) != 0) return nullptr;
  for (auto& c : cache.files)
    if (c->device == uint64_t(st.st_dev) && c->inode == uint64_t(st.st_ino)) {
      c->f = f;
      return c.get();
    }
  if (!make) return nullptr;
  try {
    auto c = std::make_unique<CACHED_FILE_T>();
    c->f = f;
    c->device = uint64_t(st.st_dev);
    c->inode = uint64_t(st.st_ino);
    cache.files.push_back(std::move(c));
    return cache.files.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Makes room for `room` pages more within the budget.
void evict(uint32_t room) {
  while (cache.pageCount + room > BUDGET_PAGES && !cache.order.empty()) {
    const ORDER_T o = cache.order.front();
    cache.order.pop_front();
    if (o.file->erase(o.at, o.serial)) --cache.pageCount;
  }
  // Entries of pages dropped one by one stay in the order; it is made again
  // from the pages when they outnumber them.
  if (cache.order.size() > 4u * (cache.pageCount + 64)) {
    cache.order.clear();
    for (auto& c : cache.files)
      for (size_t n = 0; n < c->pages.size(); ++n)
        if (c->pages[n]) cache.order.push_back({c.get(), int64_t(n) * PAGE, c->pages[n]->serial});
  }
}

// Reads the pages from `base` on (more than one when the file is being read
// in order), keeping each; answers the one at base, null on a read error or
// when memory is short.
PAGE_T* fill(CACHED_FILE_T* c, FIO_FILE_T* f, int64_t base) {
  uint32_t want = 1;
  if (base == c->nextMiss)
    while (want < READ_AHEAD_PAGES && !c->at(base + int64_t(want) * PAGE)) ++want;
  std::unique_ptr<uint8_t[]> run(new (std::nothrow) uint8_t[size_t(want) * PAGE]);
  if (!run) return nullptr;
  uint8_t err = FIO_OK;
  const int32_t got = fioReadAt(f, run.get(), &err, want * PAGE, base);
  if (got <= 0) return nullptr;
  // The read itself moves no count; a reopen by the open-file limit did.
  if (!current()) return nullptr;
  c->nextMiss = base + int64_t(want) * PAGE;
  const uint32_t fresh = uint32_t((got + PAGE - 1) / PAGE);
  // Room first: no page kept here gives way to the next one.
  evict(fresh);
  try {
    for (uint32_t i = 0; i < fresh; ++i) {
      auto p = std::make_unique<PAGE_T>();
      p->valid = uint32_t(std::min<int64_t>(PAGE, got - int64_t(i) * PAGE));
      p->serial = ++cache.serial;
      std::memcpy(p->bytes, run.get() + size_t(i) * PAGE, p->valid);
      const int64_t at = base + int64_t(i) * PAGE;
      if (!c->put(at, std::move(p))) break;
      ++cache.pageCount;
      cache.order.push_back({c, at, cache.serial});
    }
  } catch (const std::bad_alloc&) {
    dropAll();
    return nullptr;
  }
  return c->at(base);
}

// Copies [offset, offset + count) from cached pages, reading missing ones;
// false when a page cannot hold the range (the file's end, an error).
bool readCached(CACHED_FILE_T* c, FIO_FILE_T* f, uint8_t* out, uint32_t count, int64_t offset) {
  for (uint32_t done = 0; done < count;) {
    const int64_t at = offset + done;
    const int64_t base = at - at % PAGE;
    const uint32_t in = uint32_t(at - base);
    const uint32_t n = std::min<uint32_t>(count - done, PAGE - in);
    PAGE_T* p = c->at(base);
    if (!p) p = fill(c, f, base);
    if (!p || p->valid < in + n) return false;
    std::memcpy(out + done, p->bytes + in, n);
    done += n;
  }
  return true;
}

// The bytes just written into the pages they fall in: a page the write
// covers whole is kept (written pages are read again soon), a cached page it
// covers in part is changed; one whose file bytes end before the write
// starts is dropped.
void patch(CACHED_FILE_T* c, const uint8_t* in, uint32_t count, int64_t offset) {
  for (uint32_t done = 0; done < count;) {
    const int64_t at = offset + done;
    const int64_t base = at - at % PAGE;
    const uint32_t from = uint32_t(at - base);
    const uint32_t n = std::min<uint32_t>(count - done, PAGE - from);
    PAGE_T* p = c->at(base);
    if (!p && n == PAGE && base / PAGE < MAX_PAGE_NUMBER) {
      evict(1);
      auto fresh = std::unique_ptr<PAGE_T>(new (std::nothrow) PAGE_T);
      if (fresh) {
        fresh->valid = PAGE;
        fresh->serial = ++cache.serial;
        std::memcpy(fresh->bytes, in + done, PAGE);
        try {
          c->put(base, std::move(fresh));
          ++cache.pageCount;
          cache.order.push_back({c, base, cache.serial});
        } catch (const std::bad_alloc&) {
          if (c->erase(base)) --cache.pageCount;
        }
      }
    } else if (p && from <= p->valid) {
      std::memcpy(p->bytes + from, in + done, n);
      p->valid = std::max(p->valid, from + n);
    } else if (p) {
      c->erase(base);
      --cache.pageCount;
    }
    done += n;
  }
}
}  // namespace

int32_t isCachedReadAt(FIO_FILE_T* f, void* buffer, uint8_t* err, uint32_t count, int64_t offset) {
  if (count == 0 || offset < 0 || !cacheable(f)) return fioReadAt(f, buffer, err, count, offset);
  current();
  CACHED_FILE_T* c = fileOf(f, true);
  if (c && readCached(c, f, static_cast<uint8_t*>(buffer), count, offset)) {
    *err = FIO_OK;
    fioState.lastResult = FIO_OK;  // as the file layer's read would leave it for the program
    return int32_t(count);
  }
  // Past the end, or no memory: the file answers, with its own result.
  return fioReadAt(f, buffer, err, count, offset);
}

int32_t isCachedWriteAt(FIO_FILE_T* f, const void* buffer, uint8_t* err, uint32_t count, int64_t offset) {
  const bool keep = cacheable(f) && current();
  const uint32_t before = fioWriteCount();
  const int32_t n = fioWriteAt(f, buffer, err, count, offset);
  if (!keep) return n;
  if (*err != FIO_OK || n != int32_t(count) || fioWriteCount() != before + 1 || fioOpenCount() != cache.opens) {
    current();  // the file is not what the pages say: they go
    return n;
  }
  cache.writes = fioWriteCount();
  if (CACHED_FILE_T* c = fileOf(f, count >= PAGE)) patch(c, static_cast<const uint8_t*>(buffer), count, offset);
  return n;
}

uint32_t isCachedPages() { return cache.pageCount; }

void isDropCache() {
  dropAll();
  cache.writes = fioWriteCount();
  cache.opens = fioOpenCount();
}
