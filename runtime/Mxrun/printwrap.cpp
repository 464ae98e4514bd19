// Word-wrap windows: a long text printed over several lines of a window,
// a line at a time, from a channel of its own over an in-memory copy of the
// text. The text is never taken as a channel or device name.
#include <cstring>

#include "entrypriv.h"
#include "mxerror.h"
#include "mxheap.h"
#include "print.h"
#include "printpriv.h"
#include "seqdev.h"
#include "sysstubs.h"
#include "uistubs.h"

struct PRT_WRAP_T {
  int32_t window;       // window number the lines go to
  int32_t page;         // page of the window
  bool exhausted;
  sfcbtype* channel;
  PRT_WRAP_T* next;
};

namespace {
enum : int32_t { WRAP_WIDTH_MAX = 255 };
const char PRINT_SOURCE[] = "Printgrp";

// The text device: buffered reads over the copy, which is the whole buffer.
SEQ_DEVICE_T wrapDevice;
bool wrapDeviceReady;

void wrapFill(sfcbtype* b) { b->error = 1; }  // nothing after the copy
void wrapClose(sfcbtype* b) { seqFreeBuffer(b); }

void wrapOpen(sfcbtype* b, const char* text, int32_t length, int32_t width) {
  if (!wrapDeviceReady) {
    seqInitBufferedOps(&wrapDevice);
    std::strcpy(wrapDevice.name, "WRAPTEXT");
    wrapDevice.fill = wrapFill;
    wrapDevice.close = wrapClose;
    wrapDevice.seek = seqMemorySeek;
    wrapDeviceReady = true;
  }
  std::memset(b, 0, sizeof *b);
  b->device = &wrapDevice;
  b->mode = SEQ_INPUT;
  b->lineEnd = '\n';
  b->carriageReturn = '\r';
  b->endOfFile = SEQ_CHAR_NONE;
  b->textMode = SEQ_TEXT;
  b->width = width < 1 ? 1 : width > WRAP_WIDTH_MAX ? WRAP_WIDTH_MAX : width;
  seqEnsureBuffer(b, length + 1);
  if (length > 0) std::memcpy(b->seqbuf, text, static_cast<size_t>(length));
  b->dataEnd = length;
}

void freeWindow(PRT_WRAP_T* w) {
  seqClose(w->channel);
  mx_free(&w->channel);
  mx_free(&w);
}
}  // namespace

void prtOpenWrapWindow() {
  FORM_WINDOW_T w;
  entrySelectOperandWindow(&vm.op2);
  if (errState.pending || !formCurrentWindow(&w)) return;
  valFetchAs(&vm.op1, TYPE_STRING);
  if (errState.pending) return;
  PRT_WRAP_T* record = nullptr;
  if (!mx_newzero(&record, sizeof *record) || !mx_newzero(&record->channel, seqBlockSize())) {
    sysFatalError(PRINT_SOURCE, __LINE__, "wrapwindow != ((void *)0)");
    return;
  }
  record->window = w.number;
  record->page = w.page;
  wrapOpen(record->channel, valReg.text ? valReg.text : "", valReg.text ? valReg.textLength : 0, w.width);
  record->exhausted = record->channel->error != 0;
  PRT_WRAP_T** tail = &vm.wrapWindows;
  while (*tail) tail = &(*tail)->next;
  *tail = record;
}

void prtNextWrapLines() {
  int32_t page = valGetInt(&vm.op1);
  if (errState.pending || !vm.wrapWindows) return;
  const uint8_t keptEof = seqState.eof;
  bool printed = false;
  for (PRT_WRAP_T* r = vm.wrapWindows; r && !errState.pending; r = r->next) {
    if (r->page != page) continue;
    char line[WRAP_WIDTH_MAX + 1] = "";
    int32_t length = 0;
    if (!r->exhausted) {
      length = seqReadWrappedLine(r->channel, line);
      r->exhausted = r->channel->error != 0;
      if (!r->exhausted || length > 0) {
        printed = true;
        if (r->exhausted) seqState.eof = 0;
      }
    }
    entrySelectWindow(r->window);
    if (errState.pending) break;
    valSetText(line, static_cast<uint32_t>(length));
    prtFitText();
    prtPutIntoWindow();
  }
  vm.indicators[IND_WRAP_DONE] = printed ? 0 : 1;
  if (!printed) {
    for (PRT_WRAP_T** link = &vm.wrapWindows; *link;) {
      PRT_WRAP_T* r = *link;
      if (r->page != page) {
        link = &r->next;
        continue;
      }
      *link = r->next;
      freeWindow(r);
    }
  }
  seqState.eof = keptEof;
}

void prtFreeWrapWindows() {
  while (PRT_WRAP_T* r = vm.wrapWindows) {
    vm.wrapWindows = r->next;
    freeWindow(r);
  }
}
