// The "DIR" device: a directory listing, one entry name per line, directory
// names in brackets.
#include <cstdio>
#include <cstring>
#include <string>

#include "mxerror.h"
#include "seqdev.h"
#include "sysfile.h"

namespace {
// Turns a directory search into lines for the buffered reader. dirOpen keeps the search in
// deviceHandle, dirFill puts one entry at a time into seqbuf, and dirClose ends the search. If the
// search can't start, the channel still opens and its first fill sets error.
int dirOpen(sfcbtype* b, const char* arg) {
  std::string pattern(arg ? arg : "");
  for (char& c : pattern)
    if (c == '/') c = '\\';
  SYS_DIR_T* search = nullptr;
  if (sysDirOpen(pattern.c_str(), &search) != 0) search = nullptr;
  b->deviceHandle = reinterpret_cast<intptr_t>(search);
  seqEnsureBuffer(b, b->seqbufsize < static_cast<int32_t>(SYS_FIND_NAME_MAX + 4) ? SYS_FIND_NAME_MAX + 4 : b->seqbufsize);
  return 0;
}

void dirFill(sfcbtype* b) {
  SYS_DIR_T* search = reinterpret_cast<SYS_DIR_T*>(b->deviceHandle);
  char name[SYS_FIND_NAME_MAX + 1];
  int type;
  // Adds the line just read before dataEnd is cleared, so tell keeps counting from the start of
  // the listing.
  b->bufStart += b->dataEnd;
  b->bufPos = b->dataEnd = 0;
  if (!search || sysDirNext(search, name, &type) != 0) {
    b->error = 1;
    return;
  }
  int n = std::snprintf(reinterpret_cast<char*>(b->seqbuf), static_cast<size_t>(b->seqbufsize) - 1,
                        type == SYS_FIND_DIR ? "[%s]" : "%s", name);
  if (n < 0) n = 0;
  // snprintf returns the uncut length, so it is limited to leave room for the line end: with
  // seqbufsize 20, at most 18 characters.
  if (n > b->seqbufsize - 2) n = b->seqbufsize - 2;
  b->seqbuf[n++] = static_cast<uint8_t>(b->lineEnd);
  b->dataEnd = n;
}

void dirFlush(sfcbtype*) { error(ERR_SEQ_UNSUPPORTED); }

void dirClose(sfcbtype* b) {
  sysDirClose(reinterpret_cast<SYS_DIR_T*>(b->deviceHandle));
  b->deviceHandle = 0;
  seqFreeBuffer(b);
}
}  // namespace

void seqRegisterDirDevice() {
  if (seqFindDevice("DIR")) return;
  SEQ_DEVICE_T* d = seqNewDevice("DIR");
  seqInitBufferedOps(d);
  d->open = dirOpen;
  d->fill = dirFill;
  d->flush = dirFlush;
  d->close = dirClose;
}
