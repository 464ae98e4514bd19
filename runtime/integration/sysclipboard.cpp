// The "CLIPBOARD" device: a channel over the clipboard's text. Opening it
// takes a copy of the stored text; the channel reads the copy, and a channel
// opened for writing replaces the stored text with what it wrote when it
// closes. Nothing is kept on disk.
#include <new>
#include <string>

#include "platform/clipboard/clipboard.h"
#include "mxerror.h"
#include "seqdev.h"
#include "sysui.h"

namespace {
struct CLIP_CHANNEL_T {
  std::string text;
  size_t at = 0;
};
CLIP_CHANNEL_T* channelOf(sfcbtype* b) { return reinterpret_cast<CLIP_CHANNEL_T*>(b->deviceHandle); }

int clipOpen(sfcbtype* b, const char*) {
  CLIP_CHANNEL_T* c = new (std::nothrow) CLIP_CHANNEL_T;
  if (!c) return 1;
  if (b->mode == SEQ_INPUT) c->text = platClipboardGetText();
  if (b->mode == SEQ_APPEND) c->text = platClipboardGetText();
  b->deviceHandle = reinterpret_cast<intptr_t>(c);
  return 0;
}

void clipClose(sfcbtype* b) {
  CLIP_CHANNEL_T* c = channelOf(b);
  if (!c) return;
  if (b->mode != SEQ_INPUT) platClipboardSetText(c->text.data(), c->text.size());
  delete c;
  b->deviceHandle = 0;
}

int clipReadChar(sfcbtype* b) {
  CLIP_CHANNEL_T* c = channelOf(b);
  if (!c || b->mode != SEQ_INPUT || c->at >= c->text.size()) {
    b->error = 1;
    return 0;
  }
  ++b->bufPos;
  return static_cast<unsigned char>(c->text[c->at++]);
}

void clipWriteChar(sfcbtype* b, int ch) {
  CLIP_CHANNEL_T* c = channelOf(b);
  if (!c || b->mode == SEQ_INPUT) return;
  c->text.push_back(static_cast<char>(ch));
  ++b->bufPos;
}
}  // namespace

void sysRegisterClipboardDevice() {
  if (seqFindDevice("CLIPBOARD")) return;
  SEQ_DEVICE_T* d = seqNewDevice("CLIPBOARD");
  seqInitCharOps(d);
  d->open = clipOpen;
  d->close = clipClose;
  d->readChar = clipReadChar;
  d->writeChar = clipWriteChar;
}
