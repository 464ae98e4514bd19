// Disk-file devices: "FILE" (buffered, the default for plain names) and
// "DIRECT" (every read and write goes to the file at once).
#include <cstring>

#include "fiohost.h"
#include "mxheap.h"
#include "mxerror.h"
#include "seqdev.h"
#include "sysfile.h"

namespace {
// The blocks behind a disk-file channel's buffer. Read ahead: a copy of the
// file from `aheadStart`, current while the file layer's write count is
// `aheadCount`; a fill served from it lies wholly inside, and one reaching
// past a short copy (the end of the file then) reads the file again, so
// what another process appends is found. Written behind: what left the
// channel's buffer in order, not yet in the file. At most one channel of a
// file has bytes written behind (the others' go out first), so the file
// gets every write in the order the channels passed them on. Channels of
// pipes, of shared files (range locks) and of files opened to append at
// their end have no blocks.
enum : int32_t { BLOCK_BYTES = 65536 };

struct BLOCKS_T {
  sfcbtype* owner;
  BLOCKS_T* next;
  uint8_t* ahead;
  int64_t aheadStart;
  int32_t aheadLength;
  uint32_t aheadCount;
  bool aheadValid;
  bool wantAhead;        // a fill took the whole buffer: the file is longer than it
  bool failed;           // a write behind failed where the channel could not post it
  uint8_t* behind;
  int64_t behindStart;
  int32_t behindLength;
};

BLOCKS_T* allBlocks;
int32_t pendingBlocks;   // blocks holding bytes written behind
bool flushing;

BLOCKS_T* blocksOf(sfcbtype* b) { return reinterpret_cast<BLOCKS_T*>(b->deviceHandle); }

bool sameFile(const sfcbtype* a, const sfcbtype* b) { return std::strcmp(a->file.name, b->file.name) == 0; }

// Writes of other parts of this process: channels tell their own apart.
uint32_t channelWrites;
uint32_t foreignWrites() { return fioWriteCount() - channelWrites; }

// Every write of a channel to its file ends here: the copies read ahead by
// the other channels of the file are given up, and the channel's own takes
// the bytes written.
void channelWrote(sfcbtype* b, const uint8_t* bytes, int32_t n, int64_t at) {
  ++channelWrites;
  for (BLOCKS_T* k = allBlocks; k; k = k->next) {
    if (!k->aheadValid) continue;
    if (k->owner != b) {
      if (sameFile(k->owner, b)) k->aheadValid = false;
      continue;
    }
    int64_t from = at > k->aheadStart ? at : k->aheadStart;
    int64_t to = at + n < k->aheadStart + k->aheadLength ? at + n : k->aheadStart + k->aheadLength;
    if (from < to)
      std::memcpy(k->ahead + (from - k->aheadStart), bytes + (from - at), static_cast<size_t>(to - from));
  }
}

void postWriteFailure(int failure, int32_t n, int32_t count);

// Writes the bytes written behind to the file; `post`: the owner's own
// operation, which posts a failure at once.
void writeBehindOut(BLOCKS_T* k, bool post) {
  if (!k || k->behindLength == 0) return;
  int32_t count = k->behindLength;
  k->behindLength = 0;
  --pendingBlocks;
  uint8_t err;
  int32_t n = fioWriteAt(&k->owner->file, k->behind, &err, static_cast<uint32_t>(count), k->behindStart);
  channelWrote(k->owner, k->behind, n, k->behindStart);
  if (n == count) return;
  if (post) postWriteFailure(ERR_SEQ_WRITE, n, count);
  else k->failed = true;
}

void postDeferredFailure(BLOCKS_T* k) {
  if (!k || !k->failed) return;
  k->failed = false;
  error(ERR_SEQ_WRITE);
}

// Before a transfer of channel `b`: the other channels' bytes of its file
// written behind go out first (and its own too when `own`).
void flushFileOf(sfcbtype* b, bool own) {
  if (pendingBlocks == 0) return;
  for (BLOCKS_T* k = allBlocks; k; k = k->next) {
    if (k->behindLength == 0) continue;
    if (k->owner == b) {
      if (own) writeBehindOut(k, true);
    } else if (sameFile(k->owner, b)) {
      writeBehindOut(k, false);
    }
  }
}

void attachBlocks(sfcbtype* b) {
  BLOCKS_T* k = nullptr;
  if (!mx_newzero(&k, sizeof *k)) return;
  k->owner = b;
  k->next = allBlocks;
  allBlocks = k;
  b->deviceHandle = reinterpret_cast<intptr_t>(k);
}

void releaseBlocks(sfcbtype* b) {
  BLOCKS_T* k = blocksOf(b);
  if (!k) return;
  writeBehindOut(k, false);
  for (BLOCKS_T** p = &allBlocks; *p; p = &(*p)->next)
    if (*p == k) {
      *p = k->next;
      break;
    }
  b->deviceHandle = 0;
  mx_free(&k->ahead);
  mx_free(&k->behind);
  bool failed = k->failed;
  mx_free(&k);
  if (failed) error(ERR_SEQ_WRITE);
}

// Output and append channels ask for write access only: a disk file still
// opens read-write (the buffer reads back), a FIFO opens as its writer.
bool openFile(sfcbtype* b, const char* arg) {
  uint8_t err = FIO_FAILED;
  if (b->mode == SEQ_OUTPUT) {
    if (fioOpenMode(&b->file, arg, &err, FIO_O_BINARY | FIO_O_WRONLY | FIO_O_TRUNC) != FIO_OK)
      fioOpenMode(&b->file, arg, &err, FIO_O_BINARY | FIO_O_WRONLY | FIO_O_CREAT);
  } else if (b->mode == SEQ_APPEND) {
    uint32_t mode = (fioState.openMode & ~3u) | FIO_O_WRONLY;
    if (fioOpenMode(&b->file, arg, &err, mode) != FIO_OK) fioOpenMode(&b->file, arg, &err, mode | FIO_O_CREAT);
    // The end of a disk file is read back (an end-of-file character is
    // written over): it opens again with the default open mode, so a file
    // that may be written but not read does not open.
    if (err == FIO_OK && !b->file.stream) fioOpen(&b->file, arg, &err);
  } else {
    fioOpen(&b->file, arg, &err);
  }
  if (err != FIO_OK) {
    seqResetToDefault(b);
    b->error = 1;
    return false;
  }
  fioSetPinned(&b->file, 1);
  // Other programs may append to the same file: an append channel never
  // writes at an end it remembers, only at the end the file has then.
  if (b->mode == SEQ_APPEND && !b->file.stream) b->flags |= SEQ_F_WRITE_AT_END;
  return true;
}

bool writesAtEnd(const sfcbtype* b) { return (b->flags & SEQ_F_WRITE_AT_END) != 0; }

// Writes `count` bytes of the buffer where the channel writes: at its
// position, or for an append channel at the file's end, which then becomes
// the buffer's start.
int32_t writeOut(sfcbtype* b, int32_t count, uint8_t* err) {
  BLOCKS_T* k = blocksOf(b);
  if (!writesAtEnd(b)) {
    flushFileOf(b, false);
    postDeferredFailure(k);
    // A whole buffer is a stream of writes: it goes behind, in blocks.
    if (k && count > 0 && (k->behind || count == b->seqbufsize)) {
      if (!k->behind) mx_new(&k->behind, BLOCK_BYTES);
      if (k->behind) {
        if (k->behindLength > 0 &&
            (b->bufStart != k->behindStart + k->behindLength || k->behindLength + count > BLOCK_BYTES))
          writeBehindOut(k, true);
        if (count <= BLOCK_BYTES) {
          if (k->behindLength == 0) {
            k->behindStart = b->bufStart;
            ++pendingBlocks;
          }
          std::memcpy(k->behind + k->behindLength, b->seqbuf, static_cast<size_t>(count));
          k->behindLength += count;
          *err = FIO_OK;
          return count;
        }
      }
    }
    int32_t n = fioWriteAt(&b->file, b->seqbuf, err, static_cast<uint32_t>(count), b->bufStart);
    channelWrote(b, b->seqbuf, n, b->bufStart);
    return n;
  }
  int64_t at = 0;
  flushFileOf(b, false);
  int32_t n = fioAppend(&b->file, b->seqbuf, err, static_cast<uint32_t>(count), b->endOfFile, &at);
  channelWrote(b, b->seqbuf, n, at);
  b->bufStart = static_cast<int32_t>(at);
  return n;
}

void postWriteFailure(int failure, int32_t n, int32_t count) {
  if (n <= 0) error(failure == ERR_SEQ_BROKEN_PIPE && sysErrorIsBrokenPipe(sysLastError()) ? ERR_SEQ_BROKEN_PIPE : ERR_SEQ_WRITE);
  else if (n < count) error(ERR_SEQ_SHORT_WRITE);
}

// The end of the file, in front of a final end-of-file character.
int32_t endPosition(sfcbtype* b) {
  flushFileOf(b, true);
  int64_t size = fioFileSize(&b->file);
  if (size < 0) return 0;
  if (size > 0 && b->endOfFile >= 0 && b->endOfFile <= 255) {
    uint8_t last = 0, err;
    int32_t got = fioReadAt(&b->file, &last, &err, 1, size - 1);
    if (!(got == 1)) fioFatalCheck("Seqfile", __LINE__, "size == 1");
    if (last == b->endOfFile) --size;
  }
  return static_cast<int32_t>(size);
}

void writeBack(sfcbtype* b, int failure) {
  if (!b->is_dirty) return;
  b->is_dirty = 0;
  if (b->dataEnd <= 0) return;
  uint8_t err;
  postWriteFailure(failure, writeOut(b, b->dataEnd, &err), b->dataEnd);
}

// A full buffer of an append channel: the lines it completes go out, the
// unfinished last line moves to the front and goes out with its end, so
// that lines of several appenders never mix. A buffer without a line end
// goes out whole.
void flushWholeLines(sfcbtype* b) {
  int32_t cut = b->dataEnd;
  while (cut > 0 && b->seqbuf[cut - 1] != b->lineEnd) --cut;
  if (cut == 0) cut = b->dataEnd;
  uint8_t err;
  int32_t n = writeOut(b, cut, &err);
  postWriteFailure(ERR_SEQ_BROKEN_PIPE, n, cut);
  int32_t rest = b->dataEnd - cut;
  std::memmove(b->seqbuf, b->seqbuf + cut, static_cast<size_t>(rest));
  b->bufStart += cut;
  b->bufPos = b->dataEnd = rest;
  b->is_dirty = rest > 0;
}

void readBuffer(sfcbtype* b) {
  uint8_t err;
  b->bufPos = 0;
  flushFileOf(b, true);
  BLOCKS_T* k = blocksOf(b);
  const int32_t size = b->seqbufsize;
  if (k && k->wantAhead && !k->ahead) mx_new(&k->ahead, BLOCK_BYTES);
  if (!k || !k->ahead) {
    b->dataEnd = fioReadAt(&b->file, b->seqbuf, &err, static_cast<uint32_t>(size), b->bufStart);
    if (k && b->dataEnd == size) k->wantAhead = true;
    return;
  }
  const int64_t at = b->bufStart;
  bool inside = k->aheadValid && k->aheadCount == foreignWrites() && at >= k->aheadStart &&
                at + size <= k->aheadStart + k->aheadLength;
  if (!inside) {
    int32_t n = fioReadAt(&b->file, k->ahead, &err, BLOCK_BYTES, at);
    k->aheadStart = at;
    k->aheadLength = n;
    k->aheadCount = foreignWrites();
    k->aheadValid = true;
  }
  int32_t n = static_cast<int32_t>(k->aheadStart + k->aheadLength - at);
  if (n > size) n = size;
  if (n < 0) n = 0;
  std::memcpy(b->seqbuf, k->ahead + (at - k->aheadStart), static_cast<size_t>(n));
  b->dataEnd = n;
}

int fileOpen(sfcbtype* b, const char* arg) {
  if (!openFile(b, arg)) return 1;
  int32_t size = b->seqbufsize;
  if (b->flags & SEQ_F_RESIDENT) {
    int64_t fs = fioFileSize(&b->file);
    if (fs >= 0 && fs < SEQ_RESIDENT_LIMIT) size = static_cast<int32_t>(fs) + 16;
  }
  seqEnsureBuffer(b, size);
  if (!b->file.stream && !b->file.shared && !writesAtEnd(b) && size < BLOCK_BYTES) attachBlocks(b);
  return 0;
}

void fileFill(sfcbtype* b) {
  writeBack(b, ERR_SEQ_WRITE);
  b->bufStart += b->dataEnd;
  readBuffer(b);
  if (b->dataEnd == 0) b->error = 1;
}

void fileFlush(sfcbtype* b) {
  if (writesAtEnd(b) && b->is_dirty && b->bufPos >= b->dataEnd) {
    flushWholeLines(b);
    return;
  }
  writeBack(b, ERR_SEQ_BROKEN_PIPE);
  b->bufStart += b->dataEnd;
  if (b->mode == SEQ_OUTPUT) {
    b->bufPos = b->dataEnd = 0;
    return;
  }
  readBuffer(b);
  if (b->dataEnd == 0) b->mode = SEQ_OUTPUT;
}

// A pipe or FIFO has no positions: the end is where it writes anyway, and
// only the bytes still in the buffer can be gone back to.
void streamSeek(sfcbtype* b, int32_t position) {
  if (position == SEQ_SEEK_END) {
    writeBack(b, ERR_SEQ_WRITE);
    b->bufStart += b->dataEnd;
    b->bufPos = b->dataEnd = 0;
    b->mode = SEQ_OUTPUT;
  } else if (b->seqbuf && position >= b->bufStart && position <= b->bufStart + b->dataEnd) {
    b->bufPos = position - b->bufStart;
  } else {
    error(ERR_SEQ_UNSUPPORTED);
  }
}

void fileSeek(sfcbtype* b, int32_t position) {
  b->error = 0;
  if (b->file.stream) {
    streamSeek(b, position);
    return;
  }
  if (position == SEQ_SEEK_END) {
    writeBack(b, ERR_SEQ_WRITE);
    b->bufStart = endPosition(b);
    b->bufPos = b->dataEnd = 0;
    b->mode = SEQ_OUTPUT;
    return;
  }
  if (writesAtEnd(b)) {
    // Positioned by the program: from here on it writes where it says.
    writeBack(b, ERR_SEQ_WRITE);
    b->flags &= ~SEQ_F_WRITE_AT_END;
  }
  if (position >= b->bufStart && position <= b->bufStart + b->dataEnd) {
    b->bufPos = position - b->bufStart;
    return;
  }
  writeBack(b, ERR_SEQ_WRITE);
  b->bufStart = position < 0 ? 0 : position;
  readBuffer(b);
}

void fileClose(sfcbtype* b) {
  if (b->textMode == SEQ_TEXT_PC && b->mode != SEQ_INPUT && b->seqbuf) b->device->writeChar(b, b->endOfFile);
  if (b->seqbuf) writeBack(b, ERR_SEQ_WRITE);
  if (BLOCKS_T* k = blocksOf(b)) {
    writeBehindOut(k, true);
    releaseBlocks(b);
  }
  uint8_t err;
  fioClose(&b->file, &err);
  seqFreeBuffer(b);
}

int directOpen(sfcbtype* b, const char* arg) { return openFile(b, arg) ? 0 : 1; }

int directReadChar(sfcbtype* b) {
  flushFileOf(b, false);
  uint8_t c = 0, err;
  if (fioReadAt(&b->file, &c, &err, 1, b->bufStart) != 1) {
    b->error = 1;
    return 0;
  }
  ++b->bufStart;
  if (c == b->endOfFile) b->error = 1;
  return c;
}

void directWriteChar(sfcbtype* b, int c) {
  flushFileOf(b, false);
  uint8_t byte = static_cast<uint8_t>(c), err;
  int64_t at = b->bufStart;
  int32_t n = writesAtEnd(b) ? fioAppend(&b->file, &byte, &err, 1, b->endOfFile, &at)
                             : fioWriteAt(&b->file, &byte, &err, 1, b->bufStart);
  channelWrote(b, &byte, n, at);
  if (n != 1) {
    error(ERR_SEQ_WRITE);
    return;
  }
  b->bufStart = static_cast<int32_t>(at) + 1;
}

void directSeek(sfcbtype* b, int32_t position) {
  b->error = 0;
  if (b->file.stream) {
    if (position == SEQ_SEEK_END) b->mode = SEQ_OUTPUT;
    else if (position != b->bufStart) error(ERR_SEQ_UNSUPPORTED);
    return;
  }
  if (position == SEQ_SEEK_END) {
    b->bufStart = endPosition(b);
    b->mode = SEQ_OUTPUT;
  } else {
    b->flags &= ~SEQ_F_WRITE_AT_END;
    b->bufStart = position < 0 ? 0 : position;
  }
}

void directClose(sfcbtype* b) {
  if (b->textMode == SEQ_TEXT_PC && b->mode != SEQ_INPUT) directWriteChar(b, b->endOfFile);
  uint8_t err;
  fioClose(&b->file, &err);
  errClear();
}
}  // namespace

void seqFlushPendingWrites() {
  if (pendingBlocks == 0 || flushing) return;
  flushing = true;
  for (BLOCKS_T* k = allBlocks; k; k = k->next) writeBehindOut(k, false);
  flushing = false;
}

void seqFileRelease(sfcbtype* b) {
  if (b->device && b->device->close == fileClose) releaseBlocks(b);
}

void seqRegisterFileDevices(SEQ_DEVICE_T* file, SEQ_DEVICE_T* direct) {
  seqInitBufferedOps(file);
  file->open = fileOpen;
  file->close = fileClose;
  file->fill = fileFill;
  file->flush = fileFlush;
  file->seek = fileSeek;
  seqInitCharOps(direct);
  direct->open = directOpen;
  direct->close = directClose;
  direct->readChar = directReadChar;
  direct->writeChar = directWriteChar;
  direct->seek = directSeek;
}
