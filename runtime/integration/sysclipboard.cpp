// The "CLIPBOARD" device: a channel over the clipboard's text. The channel's
// buffer is a global memory block: opening for input or append fills it with
// the clipboard's text, writing grows it in steps of 4096 bytes, and closing
// a channel that wrote hands the block to the clipboard. A channel opened for
// output and closed without writing leaves the clipboard as it was. The text
// is OEM inside the channel and ANSI on the clipboard, unless the clipboard
// object keeps texts as stored (message 244).
#include <cstring>

#include "objects.h"
#include "platform/clipboard/clipboard.h"
#include "platform/codepage/codepage.h"
#include "platform/globalmem/globalmem.h"
#include "seqdev.h"
#include "sysui.h"

namespace {
enum : uint32_t {
  CLIP_BLOCK_FLAGS = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE,
  CLIP_GROWTH = 4096,
  CLIP_EMPTY_SIZE = 2,
};
enum : int32_t { MSG_TEXT_AS_STORED = 244 };

HGLOBAL blockOf(sfcbtype* b) { return HGLOBAL(b->deviceHandle); }

// Whether texts move without OEM/ANSI conversion.
bool asStored() {
  OBJECT_T* clip = objFromId(OBJ_ID_CLIPBOARD);
  return clip && objSend(clip, MSG_TEXT_AS_STORED, 0, 0) != 0;
}

// Makes room for `count` more bytes at the position; false when the block
// cannot grow (it keeps its size).
bool grow(sfcbtype* b, uint32_t count) {
  uint64_t end = uint64_t(uint32_t(b->bufPos)) + count;
  if (end <= uint32_t(b->seqbufsize)) return true;
  uint64_t size = (end / CLIP_GROWTH + 1) * CLIP_GROWTH;
  if (size > INT32_MAX) return false;
  HGLOBAL h = blockOf(b);
  if (h) {
    GlobalUnlock(h);
    HGLOBAL moved = GlobalReAlloc(h, DWORD(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
    b->seqbuf = static_cast<uint8_t*>(GlobalLock(h));
    if (!moved || !b->seqbuf) return false;
  } else {
    h = GlobalAlloc(CLIP_BLOCK_FLAGS, DWORD(size));
    if (!h) return false;
    b->seqbuf = static_cast<uint8_t*>(GlobalLock(h));
    b->deviceHandle = intptr_t(h);
  }
  b->seqbufsize = int32_t(GlobalSize(h));
  return true;
}

// Copies bytes in at the position; what does not fit when the block cannot
// grow is left out and sets the error flag.
void clipAppend(sfcbtype* b, const void* bytes, uint32_t count) {
  if (count == 0) return;
  if (!grow(b, count)) {
    b->error = 1;
    uint32_t room = b->seqbuf && b->seqbufsize > b->bufPos ? uint32_t(b->seqbufsize - b->bufPos) : 0;
    if (count > room) count = room;
    if (count == 0) return;
  }
  std::memcpy(b->seqbuf + b->bufPos, bytes, count);
  b->is_dirty = 1;
  b->bufPos += int32_t(count);
  if (b->bufPos > b->dataEnd) b->dataEnd = b->bufPos;
}

void freeBlock(sfcbtype* b) {
  if (HGLOBAL h = blockOf(b)) {
    GlobalUnlock(h);
    GlobalFree(h);
  }
  b->deviceHandle = 0;
  b->seqbuf = nullptr;
  b->seqbufsize = 0;
}

int clipOpen(sfcbtype* b, const char*) {
  b->seqbuf = nullptr;
  b->seqbufsize = 0;
  b->deviceHandle = 0;
  b->bufPos = 0;
  if (b->mode != SEQ_OUTPUT) {
    if (OpenClipboard(0)) {
      if (HGLOBAL text = GetClipboardData(CF_TEXT)) {
        if (const void* p = GlobalLock(text)) {
          clipAppend(b, p, GlobalSize(text));
          GlobalUnlock(text);
        }
      }
      CloseClipboard();
    }
    if (!blockOf(b)) {
      if (HGLOBAL h = GlobalAlloc(CLIP_BLOCK_FLAGS, CLIP_EMPTY_SIZE)) {
        b->deviceHandle = intptr_t(h);
        b->seqbuf = static_cast<uint8_t*>(GlobalLock(h));
        b->seqbufsize = b->seqbuf ? CLIP_EMPTY_SIZE : 0;
      }
    }
    if (b->seqbuf && !asStored()) {
      char* text = reinterpret_cast<char*>(b->seqbuf);
      CharToOemBuffA(text, text, DWORD(strnlen(text, size_t(b->seqbufsize))));
    }
  }
  b->bufPos = 0;
  b->endOfFile = 0;
  b->dataEnd = b->seqbuf ? int32_t(strnlen(reinterpret_cast<const char*>(b->seqbuf), size_t(b->seqbufsize))) : 0;
  b->is_dirty = 0;   // reading the clipboard is no write
  return 0;
}

// The text written goes to the clipboard (with its NUL) when the channel was
// opened to write and wrote something; otherwise the block is let go.
void clipClose(sfcbtype* b) {
  HGLOBAL h = blockOf(b);
  if (!h) return;
  if (b->mode == SEQ_INPUT || !b->is_dirty || !b->seqbuf) {
    freeBlock(b);
    return;
  }
  int32_t length = b->dataEnd;
  if (!asStored()) {
    char* text = reinterpret_cast<char*>(b->seqbuf);
    OemToCharBuffA(text, text, DWORD(length));
  }
  if (!OpenClipboard(0)) {
    freeBlock(b);
    return;
  }
  b->bufPos = length;
  clipAppend(b, "", 1);
  GlobalUnlock(h);
  GlobalReAlloc(h, DWORD(b->bufPos), GMEM_MOVEABLE);
  EmptyClipboard();
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
  b->deviceHandle = 0;
  b->seqbuf = nullptr;
  b->seqbufsize = 0;
}

void clipWriteChar(sfcbtype* b, int c) {
  uint8_t byte = uint8_t(c);
  clipAppend(b, &byte, 1);
}
void clipWriteText(sfcbtype* b, const char* text) { clipAppend(b, text, uint32_t(std::strlen(text))); }
void clipWriteBlock(sfcbtype* b, const char* bytes, int32_t count) {
  if (count > 0) clipAppend(b, bytes, uint32_t(count));
}

// Blocks cannot be read from the clipboard.
int32_t clipReadBlock(sfcbtype* b, char*, int32_t) {
  b->error = 1;
  b->bufPos = 0;
  return 0;
}

// The text ends the input: nothing follows it.
void clipFill(sfcbtype* b) { b->error = 1; }
void clipFlush(sfcbtype*) {}
}  // namespace

void sysRegisterClipboardDevice() {
  if (seqFindDevice("CLIPBOARD")) return;
  SEQ_DEVICE_T* d = seqNewDevice("CLIPBOARD");
  seqInitBufferedOps(d);
  d->open = clipOpen;
  d->close = clipClose;
  d->writeChar = clipWriteChar;
  d->writeText = clipWriteText;
  d->writeBlock = clipWriteBlock;
  d->readBlock = clipReadBlock;
  d->fill = clipFill;
  d->flush = clipFlush;
  d->seek = seqMemorySeek;
}
