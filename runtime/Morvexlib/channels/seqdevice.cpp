// The device registry and the two default operation families (buffered and
// character) that device records start from.
#include <emmintrin.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "fiohost.h"
#include "mxerror.h"
#include "mxheap.h"
#include "seqdev.h"

// Keeps the list of channel devices in seqState and fills a device's function table with defaults.
// The buffered family moves bytes through seqbuf, calling the device's fill when bufPos reaches
// dataEnd and its flush when bufPos reaches seqbufsize; the character family breaks blocks and
// text into single readChar and writeChar calls. Shared code calls back through b->device, so a
// function the device replaces takes effect there too. An init function overwrites the table, so
// it has to run before the device sets its own functions.
SEQ_STATE_T seqState;

const char* const SEQ_OPTION_KEYWORDS[] = {"EOL",  "CR",   "TIMEOUT",  "WIDTH",   "BUFFER",   "EOF",       "POINTS",
                                           "NO_OEMTRANSLATE", "PC-TEXT", "BINARY", "FONT", "RESIDENT", "NO_FF",
                                           "PORTRAIT", "LANDSCAPE", nullptr};

namespace {
int noOpen(sfcbtype*, const char*) { return 0; }
void noClose(sfcbtype*) {}
int noOption(sfcbtype*, const char*) { return 0; }
int noKey(sfcbtype*) { return 0; }
int noReadChar(sfcbtype* b) {
  b->error = 1;
  return 0;
}
void noWriteChar(sfcbtype*, int) {}
void noFill(sfcbtype*) {}
void noFlush(sfcbtype*) {}
int consoleUnsupported(sfcbtype*, intptr_t, intptr_t) {
  error(ERR_SEQ_UNSUPPORTED);
  return 0;
}
int consoleNothing(sfcbtype*, intptr_t, intptr_t) { return 0; }

// An end-of-file mark is consumed and returned, but also sets error. When fill brings nothing the
// result is 0, and setting error is left to fill.
int bufReadChar(sfcbtype* b) {
  if (b->bufPos >= b->dataEnd) {
    b->device->fill(b);
    if (b->bufPos >= b->dataEnd) return 0;
  }
  int c = b->seqbuf[b->bufPos++];
  if (c == b->endOfFile) b->error = 1;
  return c;
}

void bufWriteChar(sfcbtype* b, int c) {
  if (b->bufPos >= b->seqbufsize) b->device->flush(b);
  if (b->bufPos >= b->seqbufsize) return;
  b->seqbuf[b->bufPos++] = static_cast<uint8_t>(c);
  // dataEnd only grows: with 10 bytes held, overwriting the one at 3 leaves it at 10, so the bytes
  // behind stay valid.
  if (b->bufPos > b->dataEnd) b->dataEnd = b->bufPos;
  b->is_dirty = 1;
}

// Copies raw bytes without looking for the end-of-file mark, unlike bufReadChar. The result is
// below count when fill brings no more data or error is set.
int32_t bufReadBlock(sfcbtype* b, char* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count && !b->error) {
    if (b->bufPos >= b->dataEnd) {
      b->device->fill(b);
      if (b->bufPos >= b->dataEnd) break;
    }
    int32_t run = b->dataEnd - b->bufPos;
    // With 100 bytes wanted and 30 in the buffer, this pass copies 30 and the next, after a fill,
    // at most 70.
    if (run > count - done) run = count - done;
    std::memcpy(buffer + done, b->seqbuf + b->bufPos, static_cast<size_t>(run));
    b->bufPos += run;
    done += run;
  }
  return done;
}

void bufWriteBlock(sfcbtype* b, const char* bytes, int32_t count) {
  int32_t done = 0;
  while (done < count && !b->error) {
    if (b->bufPos >= b->seqbufsize) {
      b->device->flush(b);
      if (b->bufPos >= b->seqbufsize) break;
    }
    int32_t run = b->seqbufsize - b->bufPos;
    if (run > count - done) run = count - done;
    std::memcpy(b->seqbuf + b->bufPos, bytes + done, static_cast<size_t>(run));
    b->bufPos += run;
    if (b->bufPos > b->dataEnd) b->dataEnd = b->bufPos;
    b->is_dirty = 1;
    done += run;
  }
}

void bufWriteText(sfcbtype* b, const char* text) {
  b->device->writeBlock(b, text, static_cast<int32_t>(std::strlen(text)));
}

void charWriteText(sfcbtype* b, const char* text) {
  // The cast keeps high bytes positive: 0xE4 reaches writeChar as 228, not as a negative number.
  for (; *text; ++text) b->device->writeChar(b, static_cast<uint8_t>(*text));
}

int32_t charReadBlock(sfcbtype* b, char* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    int c = b->device->readChar(b);
    // The character that came with the error, such as an end-of-file mark, is not stored or
    // counted.
    if (b->error) break;
    buffer[done++] = static_cast<char>(c);
  }
  return done;
}

void charWriteBlock(sfcbtype* b, const char* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) b->device->writeChar(b, static_cast<uint8_t>(bytes[i]));
}

// A line up to its end character; carriage returns dropped, tabs expanded in
// text mode. For the buffered family, runs of plain characters are copied
// straight from the buffer; every special character (line end, carriage
// return, tab, end-of-file mark) and every refill takes the one-character
// step, so the result is the same.
// The characters that end a run of plain ones, for the last line end,
// carriage return and end-of-file mark asked about: a table, and the same
// four as bytes (one repeated where a mark is outside the byte range).
struct SPECIALS_T {
  uint8_t table[256];
  uint8_t bytes[4];
  int key[3];
};

const SPECIALS_T* specialCharacters(int end, int cr, int eof) {
  static SPECIALS_T s = {{}, {}, {-1, -1, -1}};
  if (s.key[0] != end || s.key[1] != cr || s.key[2] != eof) {
    std::memset(s.table, 0, sizeof s.table);
    int i = 0;
    // A mark outside 0 to 255 can't match a byte and is left out; tab fills its place. With line
    // end 10, carriage return 13 and no usable end-of-file mark, bytes becomes 9, 10, 13, 9.
    for (int c : {static_cast<int>('\t'), end, cr, eof})
      if (c >= 0 && c <= 255) {
        s.table[c] = 1;
        s.bytes[i++] = static_cast<uint8_t>(c);
      }
    while (i < 4) s.bytes[i++] = '\t';
    s.key[0] = end;
    s.key[1] = cr;
    s.key[2] = eof;
  }
  return &s;
}

// The length of the run of plain characters at p, at most limit.
int32_t plainRun(const uint8_t* p, int32_t limit, const SPECIALS_T* s) {
  int32_t n = 0;
  while (n < limit && !s->table[p[n]]) ++n;
  return n;
}

// The same sixteen bytes at a time.
__attribute__((target("sse2"))) int32_t plainRunWide(const uint8_t* p, int32_t limit, const SPECIALS_T* s) {
  const __m128i k0 = _mm_set1_epi8(static_cast<char>(s->bytes[0])), k1 = _mm_set1_epi8(static_cast<char>(s->bytes[1])),
                k2 = _mm_set1_epi8(static_cast<char>(s->bytes[2])), k3 = _mm_set1_epi8(static_cast<char>(s->bytes[3]));
  int32_t n = 0;
  // Loads only whole blocks inside limit, so nothing behind the valid bytes is read. With limit 40
  // two blocks are compared and plainRun takes the last 8 bytes.
  for (; n + 16 <= limit; n += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, k0), _mm_cmpeq_epi8(v, k1)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, k2), _mm_cmpeq_epi8(v, k3)));
    int mask = _mm_movemask_epi8(hit);
    // The mask has one bit per byte, the lowest for the first: hits at bytes 3 and 7 give 0x88,
    // whose 3 trailing zeros are the length of the run.
    if (mask) return n + __builtin_ctz(static_cast<unsigned>(mask));
  }
  return n + plainRun(p + n, limit - n, s);
}

// Asked while the library's constructors run: the feature table is filled first.
const bool wideScan = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") != 0;
}();

// The buffer needs width + 1 bytes, for the closing zero. A line longer than width is returned in
// pieces, the rest staying for the next call. When error stops the reading, the characters
// collected so far are still returned.
int32_t readLine(sfcbtype* b, char* buffer) {
  int32_t len = 0;
  // A device with its own readChar may not keep its data in seqbuf, so only bufReadChar allows the
  // direct copy.
  const bool buffered = b->device->readChar == bufReadChar;
  while (len < b->width) {
    if (buffered && !b->error && b->bufPos < b->dataEnd) {
      const uint8_t* p = b->seqbuf + b->bufPos;
      int32_t avail = b->dataEnd - b->bufPos, room = b->width - len;
      int32_t limit = avail < room ? avail : room, n = 0;
      const int end = b->lineEnd, cr = b->carriageReturn, eof = b->endOfFile;
      const SPECIALS_T* special = specialCharacters(end, cr, eof);
      n = wideScan ? plainRunWide(p, limit, special) : plainRun(p, limit, special);
      std::memcpy(buffer + len, p, static_cast<size_t>(n));
      len += n;
      b->bufPos += n;
      // Either the buffer is used up or the line is full; the loop condition tells which, and
      // readChar refills on the next pass if there is room.
      if (n == limit) continue;
      int c = p[n];
      // The end-of-file mark is tested first: even if it equals the line end, it must go through
      // readChar, which sets error.
      if (c != eof && (c == end || c == cr)) {  // what the one-character step would do
        ++b->bufPos;
        if (c == end) break;
        continue;
      }
    }
    int c = b->device->readChar(b);
    if (b->error) break;
    if (c == b->lineEnd) break;
    if (c == b->carriageReturn) continue;
    if (c == '\t' && b->textMode != SEQ_TEXT_BINARY) {
      // At least one space, then up to the next multiple of 8 or to width: from column 3 five
      // spaces, from column 8 eight.
      do buffer[len++] = ' ';
      while (len % 8 && len < b->width);
      continue;
    }
    buffer[len++] = static_cast<char>(c);
  }
  buffer[len] = 0;
  return len;
}

void writeLineEnd(sfcbtype* b) {
  if (b->crlf && b->textMode != SEQ_TEXT_BINARY) b->device->writeChar(b, b->carriageReturn);
  b->device->writeChar(b, b->lineEnd);
}

int32_t tell(sfcbtype* b) { return b->bufStart + b->bufPos; }
void seekUnsupported(sfcbtype*, int32_t) { error(ERR_SEQ_UNSUPPORTED); }

void setTextMode(sfcbtype* b, int mode) {
  b->textMode = static_cast<uint16_t>(mode);
  b->endOfFile = mode != SEQ_TEXT_BINARY ? 26 : SEQ_CHAR_NONE;
}

void initCommon(SEQ_DEVICE_T* d) {
  d->open = noOpen;
  d->close = noClose;
  d->option = noOption;
  d->keyTest = noKey;
  d->readLine = readLine;
  d->writeLineEnd = writeLineEnd;
  d->fill = noFill;
  d->flush = noFlush;
  d->tell = tell;
  d->seek = seekUnsupported;
  d->setTextMode = setTextMode;
  for (uint32_t i = 0; i < SEQ_CONSOLE_SLOTS; ++i) {
    // Slots count from 17, so console[0] is slot 17 and console[6] is slot 23. The five listed
    // raise an error; the others quietly return 0.
    uint32_t slot = i + 17;
    bool unsupported = slot == 17 || slot == 18 || slot == 19 || slot == 23 || slot == 25;
    d->console[i] = unsupported ? consoleUnsupported : consoleNothing;
  }
}
}  // namespace

void seqInitBufferedOps(SEQ_DEVICE_T* d) {
  initCommon(d);
  d->readChar = bufReadChar;
  d->writeChar = bufWriteChar;
  d->writeText = bufWriteText;
  d->readBlock = bufReadBlock;
  d->writeBlock = bufWriteBlock;
}

void seqInitCharOps(SEQ_DEVICE_T* d) {
  initCommon(d);
  d->readChar = noReadChar;
  d->writeChar = noWriteChar;
  d->writeText = charWriteText;
  d->readBlock = charReadBlock;
  d->writeBlock = charWriteBlock;
}

SEQ_DEVICE_T* seqNewDevice(const char* name) {
  SEQ_DEVICE_T* d = nullptr;
  if (!mx_newzero(&d, sizeof *d)) fioFatalCheck("Seqdev", __LINE__, "no memory for a device");
  size_t i = 0;
  for (; name[i] && i < SEQ_NAME_MAX; ++i) d->name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  d->name[i] = 0;
  // New devices go in front, so of two with the same name seqFindDevice returns the later one.
  d->next = seqState.registry;
  seqState.registry = d;
  if (!seqState.defaultDevice) seqState.defaultDevice = d;
  if (!seqState.shutdownRegistered) {
    seqState.shutdownRegistered = true;
    fioAtShutdown(seqFreeDevices);
  }
  return d;
}

SEQ_DEVICE_T* seqFindDevice(const char* name) {
  for (SEQ_DEVICE_T* d = seqState.registry; d; d = d->next)
    if (strcasecmp(d->name, name) == 0) return d;
  return nullptr;
}

void seqFreeDevices() {
  while (seqState.registry) {
    // The link is read before its record is freed. A device's data is not freed here; it stays
    // with whoever set it.
    SEQ_DEVICE_T* next = seqState.registry->next;
    mx_free(&seqState.registry);
    seqState.registry = next;
  }
  seqState.defaultDevice = seqState.fileDevice = nullptr;
  seqState.builtinsRegistered = false;
  // Cleared so that a device created afterwards registers the shutdown call again.
  seqState.shutdownRegistered = false;
}

void seqSetError(sfcbtype* b) { b->error = 1; }

bool seqEnsureBuffer(sfcbtype* b, int32_t size) {
  if (!(size > 0)) fioFatalCheck("Seqopen", __LINE__, "sfcb->seqbufsize>0");
  // The size is taken exactly as given; a caller wanting a spare byte asks for one more and lowers
  // seqbufsize afterwards, as dbmsOpen does.
  b->seqbufsize = size;
  mx_new(&b->seqbuf, static_cast<size_t>(size));
  if (!b->seqbuf) fioFatalCheck("Seqopen", __LINE__, "sfcb->seqbuf != ((void *)0)");
  return true;
}

void seqFreeBuffer(sfcbtype* b) { mx_free(&b->seqbuf); }

void seqMemorySeek(sfcbtype* b, int32_t position) {
  if (position == SEQ_SEEK_END) position = b->dataEnd;
  // dataEnd itself is a valid position, where writing continues: with 10 bytes held, 10 is
  // accepted, while 11 raises the error and leaves bufPos alone.
  if (position < 0 || position > b->dataEnd) {
    error(ERR_SEQ_SEEK_OUTSIDE);
    return;
  }
  b->bufPos = position;
  // Clears an earlier end-of-file state, which would otherwise keep stopping block reads.
  b->error = 0;
}
