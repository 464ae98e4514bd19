// Channel operations: each calls the block's device and copies the error
// byte into the global end-of-file flag.
#include <cstring>

#include "seqdev.h"

namespace {
void sync(sfcbtype* b) { seqState.eof = b->error; }
}  // namespace

// A block never opened has no device to close. Afterwards the default device stands in, so later
// calls through b->device still find one.
void seqClose(sfcbtype* b) {
  if (b->device) b->device->close(b);
  b->device = seqState.defaultDevice;
  b->bufStart = 0;
}

// Does not call the old device's close: whoever fails an open must first free what it took, and
// sets the error byte itself.
void seqResetToDefault(sfcbtype* b) {
  b->device = seqState.defaultDevice;
  b->bufStart = 0;
}

void seqReadChar(sfcbtype* b, int* out) {
  *out = b->device->readChar(b);
  sync(b);
}

void seqWriteChar(sfcbtype* b, int c) {
  b->device->writeChar(b, c);
  // Unlike the other writers, a good write leaves an end-of-file flag that is already set.
  if (b->error) seqState.eof = b->error;
}

int32_t seqReadLine(sfcbtype* b, char* buffer) {
  int32_t n = b->device->readLine(b, buffer);
  // A last line without a line end is still returned with the flag clear; only an empty read at
  // the end sets it.
  seqState.eof = b->error && n == 0;
  return n;
}

int32_t seqReadLineMax(sfcbtype* b, char* buffer, int32_t capacity) {
  if (capacity < 1) return 0;
  int32_t width = b->width;
  // One byte stays free for the closing zero: a capacity of 81 reads at most 80 characters.
  if (b->width > capacity - 1) b->width = capacity - 1;
  int32_t n = seqReadLine(b, buffer);
  b->width = width;
  return n;
}

void seqWriteLine(sfcbtype* b, const char* text) {
  b->device->writeText(b, text);
  b->device->writeLineEnd(b);
  sync(b);
}

int32_t seqRead(sfcbtype* b, char* buffer, int32_t count) {
  int32_t n = b->device->readBlock(b, buffer, count);
  sync(b);
  return n;
}

void seqWrite(sfcbtype* b, const char* bytes, int32_t count) {
  b->device->writeBlock(b, bytes, count);
  sync(b);
}

// Zero bytes are left out: "ab", 0, "cd" with count 5 goes out as two blocks, "ab" and "cd".
void seqWriteText(sfcbtype* b, const char* bytes, int32_t count) {
  int32_t start = 0;
  for (int32_t i = 0; i <= count; ++i) {
    if (i == count || bytes[i] == 0) {
      if (i > start) b->device->writeBlock(b, bytes + start, i - start);
      start = i + 1;
    }
  }
  sync(b);
}

void seqWriteString(sfcbtype* b, const char* text) {
  seqWriteText(b, text, static_cast<int32_t>(std::strlen(text)));
}

void seqWriteNewline(sfcbtype* b) {
  if (b->crlf) b->device->writeChar(b, b->carriageReturn);
  b->device->writeChar(b, b->lineEnd);
  sync(b);
}

void seqSeek(sfcbtype* b, int32_t position) {
  b->device->seek(b, position);
  sync(b);
}

int32_t seqTell(sfcbtype* b) {
  int32_t p = b->device->tell(b);
  sync(b);
  return p;
}

uint8_t seqGetError(sfcbtype* b) { return b->error; }
uint8_t seqGetSavedEnd(sfcbtype* b) { return b->savedEnd; }
void seqSetSavedEnd(sfcbtype* b, uint8_t flag) { b->savedEnd = flag; }

void seqSetTextMode(sfcbtype* b, int mode) { b->device->setTextMode(b, mode); }

int32_t seqReadWrappedLine(sfcbtype* b, char* buffer) {
  // Holds the channel position of each buffered character. It is shared by all calls, and b->width
  // must not exceed SEQ_LINE_MAX.
  static int32_t positions[SEQ_LINE_MAX + 1];
  int32_t len = 0;
  bool full = false;
  for (;;) {
    if (len >= b->width) {
      full = true;
      break;
    }
    int32_t at = b->device->tell(b);
    int c = b->device->readChar(b);
    if (b->error || c == b->lineEnd) break;
    if (c == b->carriageReturn) continue;
    if (c == '\t') {
      // Fills to the next multiple of 8: a tab at column 3 becomes five blanks, all with the tab's
      // position.
      do {
        positions[len] = at;
        buffer[len++] = ' ';
      } while (len % 8 && len < b->width);
      continue;
    }
    positions[len] = at;
    buffer[len++] = static_cast<char>(c);
  }
  if (full) {
    // With width 8, "one two three" fills as "one two "; with width 10, "one two th" breaks at 8
    // and "th" is read again. A line without a blank is cut at the width.
    int32_t k = len;
    while (k > 0 && buffer[k - 1] != ' ') --k;
    if (k > 0 && k < len) {
      // Break after the last blank; the rest is read again as the next line.
      b->device->seek(b, positions[k]);
      len = k;
    }
  }
  while (len > 0 && buffer[len - 1] == ' ') --len;
  buffer[len] = 0;
  seqState.eof = b->error && len == 0;
  return len;
}
