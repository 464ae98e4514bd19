// Sorting the leaf entries of a bulk build in place. Runs of leaf blocks that
// fit the cache are sorted in memory and written back; when there is more
// than one run they are merged into a scratch file that is then copied back
// over the leaves. Every block keeps the number of entries it had.
#include <algorithm>
#include <cstring>
#include <queue>
#include <vector>

#include "isprivate.h"
#include "mxerror.h"

namespace {

enum : int32_t { MERGE_RUN_BLOCKS = 16 };

struct SortJob {
  IS_FILE_T* h;
  int size;                    // entry size
  int32_t start, blocks;       // the leaves
  std::vector<uint8_t> counts; // entries of each leaf block
  IS_SORT_STEP_FN step;
  void* context;
};

int readBlocks(SortJob* j, uint8_t* into, int32_t from, int32_t count) {
  if (!isIo->readAt(&j->h->file, into, uint32_t(count) * IS_BLOCK_SIZE, int64_t(from) * IS_BLOCK_SIZE))
    return isFail(j->h, IS_ERR_BULK_READ, "dmSortIndex");
  return 0;
}

int writeBlocks(IS_FILE_T* h, IS_IO_T* io, const uint8_t* from, int32_t block, int32_t count) {
  if (!isIo->writeAt(io, from, uint32_t(count) * IS_BLOCK_SIZE, int64_t(block) * IS_BLOCK_SIZE))
    return isFail(h, IS_ERR_BULK_WRITE, "dmSortIndex");
  return 0;
}

// Writes sorted entries into blocks laid out with the leaves' counts.
struct BlockWriter {
  SortJob* j;
  IS_IO_T* io;                 // where the blocks go
  int32_t ioBase;              // file block of leaf 0 in io
  std::vector<uint8_t> buffer;
  int32_t first = 0, filled = 0; // leaf index of buffer block 0, blocks in buffer
  int entries = 0;             // of the block being filled
  std::vector<uint8_t> previous;

  int flush() {
    if (filled == 0) return 0;
    int rc = writeBlocks(j->h, io, buffer.data(), ioBase + first, filled);
    first += filled;
    filled = 0;
    return rc;
  }
  void start() {
    uint8_t* b = buffer.data() + size_t(filled) * IS_BLOCK_SIZE;
    const int32_t leaf = first + filled;
    if (leaf >= j->blocks) errAbortMessage("Internal Error: Mid Error!!", 1);
    const int n = j->counts[size_t(leaf)];
    std::memset(b, 0, IS_BLOCK_SIZE);
    isPut16(b, uint16_t(isCapacity(j->start + leaf) - n * j->size));
    b[2] = uint8_t(n);
    b[3] = 1;
    entries = 0;
  }
  int put(const uint8_t* e) {
    const int size = j->size;
    if (!previous.empty()) {
      int c = std::memcmp(previous.data(), e, size_t(size));
      if (c == 0) errAbortMessage("Internal error: Duplicate records detected in sort file!", 1);
      if (c > 0) errAbortMessage("Internal error: File not sorted!!!", 1);
    } else {
      previous.resize(size_t(size));
      start();
    }
    std::memcpy(previous.data(), e, size_t(size));
    if (entries == j->counts[size_t(first + filled)]) {
      if (++filled == MERGE_RUN_BLOCKS)
        if (int rc = flush()) return rc;
      start();
    }
    uint8_t* b = buffer.data() + size_t(filled) * IS_BLOCK_SIZE;
    std::memcpy(isEntryAt(b, ++entries, size), e, size_t(size));
    return 0;
  }
  int finish() {
    if (entries > 0) ++filled;
    return flush();
  }
};

// Sorts leaves [from, from + count) in memory and writes them back.
int sortRun(SortJob* j, int32_t from, int32_t count) {
  std::vector<uint8_t> blocks(size_t(count) * IS_BLOCK_SIZE);
  if (int rc = readBlocks(j, blocks.data(), j->start + from, count)) return rc;
  std::vector<const uint8_t*> entries;
  for (int32_t k = 0; k < count; ++k) {
    uint8_t* b = blocks.data() + size_t(k) * IS_BLOCK_SIZE;
    for (int e = 1; e <= j->counts[size_t(from + k)]; ++e) entries.push_back(isEntryAt(b, e, j->size));
  }
  const size_t size = size_t(j->size);
  std::sort(entries.begin(), entries.end(),
            [size](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, size) < 0; });
  for (size_t k = 1; k < entries.size(); ++k)
    if (std::memcmp(entries[k - 1], entries[k], size) == 0)
      errAbortMessage("Internal error: Duplicate records detected in sort file!", 1);
  std::vector<uint8_t> out(size_t(count) * IS_BLOCK_SIZE);
  const uint8_t* const* next = entries.data();
  for (int32_t k = 0; k < count; ++k) {
    uint8_t* b = out.data() + size_t(k) * IS_BLOCK_SIZE;
    const int n = j->counts[size_t(from + k)];
    isPut16(b, uint16_t(isCapacity(j->start + from + k) - n * j->size));
    b[2] = uint8_t(n);
    b[3] = 1;
    for (int e = 1; e <= n; ++e) std::memcpy(isEntryAt(b, e, j->size), *next++, size);
  }
  return writeBlocks(j->h, &j->h->file, out.data(), j->start + from, count);
}

// One run being merged: a window of its blocks and the entry it stands at.
struct RunCursor {
  int32_t next, end;           // leaf indexes still to read
  std::vector<uint8_t> window;
  int32_t windowBlocks = 0, block = 0;
  int entry = 0;
  const uint8_t* current = nullptr;
};

int advance(SortJob* j, RunCursor* c) {
  for (;;) {
    if (c->block < c->windowBlocks) {
      uint8_t* b = c->window.data() + size_t(c->block) * IS_BLOCK_SIZE;
      if (c->entry < isNodeCount(b)) {
        c->current = isEntryAt(b, ++c->entry, j->size);
        return 0;
      }
      ++c->block;
      c->entry = 0;
      continue;
    }
    if (c->next >= c->end) {
      c->current = nullptr;
      return 0;
    }
    c->windowBlocks = std::min<int32_t>(MERGE_RUN_BLOCKS, c->end - c->next);
    c->window.resize(size_t(c->windowBlocks) * IS_BLOCK_SIZE);
    if (int rc = readBlocks(j, c->window.data(), j->start + c->next, c->windowBlocks)) return rc;
    c->next += c->windowBlocks;
    c->block = 0;
    c->entry = 0;
  }
}

int mergeRuns(SortJob* j, int32_t runBlocks, const char* scratch) {
  IS_IO_T io;
  std::memset(&io, 0, sizeof io);
  io.handle = -1;
  if (!scratch || !isIo->open(&io, scratch, true)) return isFail(j->h, IS_ERR_BULK_WRITE, "dmSortIndex");
  std::vector<RunCursor> runs;
  for (int32_t from = 0; from < j->blocks; from += runBlocks) {
    RunCursor c;
    c.next = from;
    c.end = std::min(j->blocks, from + runBlocks);
    runs.push_back(std::move(c));
  }
  int rc = 0;
  for (auto& c : runs)
    if (!rc) rc = advance(j, &c);
  const size_t size = size_t(j->size);
  auto later = [&runs, size](size_t a, size_t b) { return std::memcmp(runs[a].current, runs[b].current, size) > 0; };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
  for (size_t k = 0; k < runs.size() && !rc; ++k)
    if (runs[k].current) heap.push(k);
  BlockWriter w{j, &io, 0, std::vector<uint8_t>(size_t(MERGE_RUN_BLOCKS) * IS_BLOCK_SIZE), 0, 0, 0, {}};
  uint64_t done = 0, total = 0;
  for (uint8_t n : j->counts) total += n;
  while (!rc && !heap.empty()) {
    size_t k = heap.top();
    heap.pop();
    rc = w.put(runs[k].current);
    if (!rc) rc = advance(j, &runs[k]);
    if (!rc && runs[k].current) heap.push(k);
    if (!rc && j->step && ++done % 65536 == 0 && j->step(j->context, int32_t(50 + 50 * done / total))) rc = 1;
  }
  if (!rc) rc = w.finish();
  // Copies the merged leaves back in place.
  std::vector<uint8_t> chunk(size_t(MERGE_RUN_BLOCKS) * IS_BLOCK_SIZE);
  for (int32_t from = 0; from < j->blocks && !rc; from += MERGE_RUN_BLOCKS) {
    const int32_t n = std::min<int32_t>(MERGE_RUN_BLOCKS, j->blocks - from);
    if (!isIo->readAt(&io, chunk.data(), uint32_t(n) * IS_BLOCK_SIZE, int64_t(from) * IS_BLOCK_SIZE))
      rc = isFail(j->h, IS_ERR_BULK_READ, "dmSortIndex");
    else
      rc = writeBlocks(j->h, &j->h->file, chunk.data(), j->start + from, n);
  }
  isIo->close(&io);
  return rc;
}

}  // namespace

int isBulkSortLeaves(IS_FILE_T* h, uint32_t pages, const char* scratch, IS_SORT_STEP_FN step, void* context) {
  SortJob j{h, h->bulkEntrySize, isBulkLeafStart(h), isBulkLeafBlocks(h), {}, step, context};
  if (j.size <= IS_NUMBER_SIZE || j.blocks < 1) {
    error(IS_ERR_BAD_ARGUMENT);
    return IS_ERR_BAD_ARGUMENT;
  }
  // The count of every leaf block, from its header.
  j.counts.resize(size_t(j.blocks));
  std::vector<uint8_t> chunk(size_t(MERGE_RUN_BLOCKS) * IS_BLOCK_SIZE);
  for (int32_t from = 0; from < j.blocks; from += MERGE_RUN_BLOCKS) {
    const int32_t n = std::min<int32_t>(MERGE_RUN_BLOCKS, j.blocks - from);
    if (int rc = readBlocks(&j, chunk.data(), j.start + from, n)) return rc;
    for (int32_t k = 0; k < n; ++k) j.counts[size_t(from + k)] = chunk[size_t(k) * IS_BLOCK_SIZE + 2];
  }
  // Leaves past the last one holding entries were never filled.
  while (j.blocks > 1 && j.counts[size_t(j.blocks - 1)] == 0) --j.blocks;
  j.counts.resize(size_t(j.blocks));
  const int32_t runBlocks = int32_t(std::max<uint32_t>(pages, MERGE_RUN_BLOCKS));
  const int32_t runs = (j.blocks + runBlocks - 1) / runBlocks;
  for (int32_t r = 0; r < runs; ++r) {
    const int32_t from = r * runBlocks;
    if (int rc = sortRun(&j, from, std::min(runBlocks, j.blocks - from))) return rc;
    if (step && step(context, int32_t((runs > 1 ? 50 : 100) * (r + 1) / runs))) return 1;
  }
  if (runs > 1) return mergeRuns(&j, runBlocks, scratch);
  return 0;
}
