// The undo log: a stack of bytes in chunks of TX_CHUNK_SIZE. Each chunk
// fills from its end towards its start, so the top of the stack is the
// first used byte of the top chunk. Bytes are pushed last byte first: a
// read from the top then delivers them in the order they were written.
#include <cstring>

#include "dbtrans.h"
#include "mxheap.h"

namespace {
struct UNDO_CHUNK_T {
  UNDO_CHUNK_T* below;
  uint32_t free;  // unused bytes at the start of data
  uint8_t data[TX_CHUNK_SIZE];
};

struct UNDO_LOG_T {
  UNDO_CHUNK_T* top;
  uint32_t bytes;
  int32_t chunks;
};
UNDO_LOG_T undoLog;

bool pushChunk() {
  UNDO_CHUNK_T* chunk = nullptr;
  if (!mx_new(&chunk, sizeof(UNDO_CHUNK_T))) return false;
  chunk->below = undoLog.top;
  chunk->free = TX_CHUNK_SIZE;
  undoLog.top = chunk;
  ++undoLog.chunks;
  return true;
}
}  // namespace

int16_t txUndoWrite(const void* data, uint32_t n) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t left = n;  // bytes[0 .. left-1] still to push, the tail goes first
  while (left > 0) {
    if (!undoLog.top || undoLog.top->free == 0) {
      if (!pushChunk()) {
        txUndoReset();
        return -1;
      }
    }
    UNDO_CHUNK_T* chunk = undoLog.top;
    uint32_t part = left < chunk->free ? left : chunk->free;
    chunk->free -= part;
    std::memcpy(chunk->data + chunk->free, bytes + left - part, part);
    left -= part;
    undoLog.bytes += part;
  }
  return 0;
}

int16_t txUndoRead(void* buffer, uint32_t n) {
  if (n > undoLog.bytes) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    UNDO_CHUNK_T* chunk = undoLog.top;
    uint32_t held = TX_CHUNK_SIZE - chunk->free;
    if (held == 0) {
      // An empty top chunk with another below it is dropped.
      undoLog.top = chunk->below;
      mx_free(&chunk);
      --undoLog.chunks;
      continue;
    }
    uint32_t part = n - done < held ? n - done : held;
    std::memcpy(out + done, chunk->data + chunk->free, part);
    chunk->free += part;
    done += part;
    undoLog.bytes -= part;
    if (chunk->free == TX_CHUNK_SIZE && chunk->below) {
      undoLog.top = chunk->below;
      mx_free(&chunk);
      --undoLog.chunks;
    }
  }
  return 0;
}

void txUndoReset() {
  while (undoLog.top && undoLog.top->below) {
    UNDO_CHUNK_T* chunk = undoLog.top;
    undoLog.top = chunk->below;
    mx_free(&chunk);
    --undoLog.chunks;
  }
  if (undoLog.top) undoLog.top->free = TX_CHUNK_SIZE;
  undoLog.bytes = 0;
}

uint32_t txUndoBytes() { return undoLog.bytes; }
int32_t txUndoChunks() { return undoLog.chunks; }
