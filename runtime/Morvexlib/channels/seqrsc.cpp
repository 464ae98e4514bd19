// The "RESOURCE" device: a resource of the program image as a read-only
// channel. The argument is a resource number (it starts with a digit) or a
// resource name; the resource's header gives the channel its line-end,
// carriage-return and end-of-file characters, text mode and CR-LF flag, and
// the data is read in place in the image.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mxerror.h"
#include "mxheap.h"
#include "rsc.h"
#include "seqdev.h"

namespace {
// The channel's device data: the resource's header copy and the library
// generation it was read from. A channel whose library has gone (the program
// ended or the library was closed) reads as at its end.
struct RSC_CHANNEL_T {
  RSC_HEADER_T* copy;
  uint32_t generation;
};

int (*bufferedReadChar)(sfcbtype*);
int32_t (*bufferedReadBlock)(sfcbtype*, char*, int32_t);

RSC_CHANNEL_T* channelOf(sfcbtype* b) { return reinterpret_cast<RSC_CHANNEL_T*>(b->deviceHandle); }

// Finds the resource the argument names; error 33 with the argument's text
// when there is none.
RSC_HEADER_T* lookup(const char* arg) {
  const char* p = arg ? arg : "";
  while (*p == ' ') ++p;
  bool byNumber = std::isdigit(static_cast<unsigned char>(*p)) != 0;
  RSC_HEADER_T* copy = nullptr;
  if (byNumber) {
    long n = std::strtol(p, nullptr, 10);
    if (n <= INT16_MAX) copy = rscFindByNumber(RSC_IMAGE, static_cast<int32_t>(n));
  } else {
    copy = rscFindByName(RSC_IMAGE, p);
  }
  if (!copy) errorWithText(ERR_RSC_NOT_FOUND, byNumber || !*p ? (std::string("RESOURCE:") + p).c_str() : p);
  return copy;
}

int refuse(sfcbtype* b) {
  seqResetToDefault(b);
  b->error = 1;
  return 1;
}

// Before the options of the name are read: the channel takes the header's
// text settings, so options of the name still override them.
int rscOption(sfcbtype* b, const char* word) {
  if (b->mode != SEQ_INPUT) {
    error(ERR_SEQ_UNSUPPORTED);
    return refuse(b);
  }
  RSC_HEADER_T* copy = lookup(word);
  if (!copy) return refuse(b);
  b->lineEnd = copy->lineEnd;
  b->carriageReturn = copy->carriageReturn;
  b->endOfFile = copy->endOfFile;
  b->textMode = static_cast<uint16_t>(copy->textMode);
  b->crlf = copy->crlf;
  rscFree(&copy);
  return 0;
}

int rscOpenChannel(sfcbtype* b, const char* arg) {
  RSC_HEADER_T* copy = lookup(arg);
  if (!copy) return refuse(b);
  RSC_CHANNEL_T* channel = nullptr;
  if (!mx_new(&channel, sizeof *channel)) {
    rscFree(&copy);
    return refuse(b);
  }
  channel->copy = copy;
  channel->generation = rscState.generation;
  b->deviceHandle = reinterpret_cast<intptr_t>(channel);
  b->seqbuf = const_cast<uint8_t*>(rscState.library) + copy->dataStart;
  b->seqbufsize = b->dataEnd = static_cast<int32_t>(copy->dataLength);
  b->bufStart = b->bufPos = 0;
  return 0;
}

void detachIfGone(sfcbtype* b) {
  RSC_CHANNEL_T* channel = channelOf(b);
  if (channel && channel->generation == rscState.generation) return;
  b->seqbuf = nullptr;
  b->dataEnd = b->bufPos = 0;
}

int rscReadChar(sfcbtype* b) {
  detachIfGone(b);
  return bufferedReadChar(b);
}

int32_t rscReadBlock(sfcbtype* b, char* buffer, int32_t count) {
  detachIfGone(b);
  return bufferedReadBlock(b, buffer, count);
}

// The whole resource is in the buffer from the start.
void rscFill(sfcbtype* b) { b->error = 1; }

void rscUnsupported(sfcbtype*) { error(ERR_SEQ_UNSUPPORTED); }
void rscWriteChar(sfcbtype*, int) { error(ERR_SEQ_UNSUPPORTED); }
void rscWriteBlock(sfcbtype*, const char*, int32_t) { error(ERR_SEQ_UNSUPPORTED); }

void rscCloseChannel(sfcbtype* b) {
  if (RSC_CHANNEL_T* channel = channelOf(b)) {
    rscFree(&channel->copy);
    mx_free(&channel);
  }
  b->deviceHandle = 0;
  b->seqbuf = nullptr;
  b->dataEnd = b->bufPos = 0;
}
}  // namespace

void seqRegisterResourceDevice() {
  if (seqFindDevice("RESOURCE")) return;
  SEQ_DEVICE_T* d = seqNewDevice("RESOURCE");
  seqInitBufferedOps(d);
  bufferedReadChar = d->readChar;
  bufferedReadBlock = d->readBlock;
  d->option = rscOption;
  d->open = rscOpenChannel;
  d->close = rscCloseChannel;
  d->readChar = rscReadChar;
  d->readBlock = rscReadBlock;
  d->fill = rscFill;
  d->flush = rscUnsupported;
  d->writeChar = rscWriteChar;
  d->writeBlock = rscWriteBlock;
}
