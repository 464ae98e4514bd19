// Character devices of the standard streams: "CON" (standard input), "LST"
// (the program's output: standard output, or the file or printer named by
// MXPRINTER),
// "NUL" (the default device) and the spool devices, which this platform
// does not have.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "fileio.h"
#include "mxerror.h"
#include "mxini.h"
#include "seqdev.h"

namespace {
enum : intptr_t { LST_UNDECIDED = 0, LST_STDOUT = 1 };

int conReadChar(sfcbtype* b) {
  int c = std::fgetc(stdin);
  if (c == EOF) {
    b->error = 1;
    return 0;
  }
  if (c == b->endOfFile) b->error = 1;
  return c;
}

int conOpen(sfcbtype* b, const char*) {
  b->crlf = 0;
  return 0;
}

// Whether "LST:" keeps to the standard output under MXPRINTER `printer`:
// the printer list with no printer named (the start-up's default) is the
// program's own output here, and so is the printer list when no device for
// it is registered. A printer named after "WINLST:" takes the output.
bool stdoutPrinter(const char* printer) {
  const char* w = strcasestr(printer, "WINLST:");
  if (!w) return false;
  if (!seqFindDevice("WINLST")) return true;
  for (const char* p = w + 7; *p && *p != ':'; ++p)
    if (static_cast<unsigned char>(*p) > ' ') return false;
  return true;
}

void lstWriteChar(sfcbtype* b, int c) {
  if (b->deviceHandle == LST_UNDECIDED) {
    const char* printer = iniGetSetting("MXPRINTER");
    if (printer && *printer && !stdoutPrinter(printer)) {
      // Reopen on the printer device, keeping the block's line settings.
      sfcbtype keep = *b;
      fioPushOpenMode(FIO_O_BINARY | FIO_O_WRONLY);
      seqOpen(b, printer, SEQ_OUTPUT);
      fioPopOpenMode();
      b->lineEnd = keep.lineEnd;
      b->carriageReturn = keep.carriageReturn;
      b->endOfFile = keep.endOfFile;
      b->width = keep.width;
      b->crlf = keep.crlf;
      if (keep.textMode != SEQ_TEXT) b->textMode = keep.textMode;
      if (!b->error) b->device->writeChar(b, c);
      return;
    }
    b->deviceHandle = LST_STDOUT;
  }
  std::fputc(c, stdout);
}

void lstWriteLineEnd(sfcbtype* b) {
  if (b->crlf && b->textMode != SEQ_TEXT_BINARY) b->device->writeChar(b, b->carriageReturn);
  b->device->writeChar(b, b->lineEnd);
  if (b->device->writeChar == lstWriteChar) std::fflush(stdout);
}

void lstClose(sfcbtype*) { std::fflush(stdout); }

// bufStart 1: opened on purpose; 0: reset after a failed open or a close,
// which reports 33 on the first read and 32 on the first write.
int nulOpen(sfcbtype* b, const char*) {
  b->bufStart = 1;
  return 0;
}

int nulReadChar(sfcbtype* b) {
  if (b->bufStart == 0) {
    b->bufStart = 1;
    errorWithText(ERR_SEQ_INPUT, b->file.name);
  }
  b->error = 1;
  return b->endOfFile;
}

void nulWriteChar(sfcbtype* b, int) {
  if (b->bufStart == 0) {
    b->bufStart = 1;
    errorWithText(ERR_SEQ_OUTPUT, b->file.name);
  }
}

int32_t nulTell(sfcbtype*) { return 0; }

int spoolOpen(sfcbtype* b, const char*) {
  seqResetToDefault(b);
  b->error = 1;
  return 1;
}
}  // namespace

void seqRegisterFileDevices(SEQ_DEVICE_T* file, SEQ_DEVICE_T* direct);

void seqRegisterBuiltins() {
  if (seqState.builtinsRegistered) return;
  seqState.builtinsRegistered = true;
  SEQ_DEVICE_T* file = seqNewDevice("FILE");
  SEQ_DEVICE_T* con = seqNewDevice("CON");
  SEQ_DEVICE_T* spool = seqNewDevice("SPOOL");
  SEQ_DEVICE_T* lst = seqNewDevice("LST");
  SEQ_DEVICE_T* direct = seqNewDevice("DIRECT");
  SEQ_DEVICE_T* spoolDirect = seqNewDevice("SPOOLDIRECT");
  SEQ_DEVICE_T* nul = seqNewDevice("NUL");
  seqState.fileDevice = file;
  seqState.defaultDevice = nul;
  seqRegisterFileDevices(file, direct);
  seqInitCharOps(con);
  con->open = conOpen;
  con->readChar = conReadChar;
  seqInitCharOps(lst);
  lst->readChar = conReadChar;
  lst->writeChar = lstWriteChar;
  lst->writeLineEnd = lstWriteLineEnd;
  lst->close = lstClose;
  seqInitCharOps(nul);
  nul->open = nulOpen;
  nul->readChar = nulReadChar;
  nul->writeChar = nulWriteChar;
  nul->tell = nulTell;
  seqInitBufferedOps(spool);
  spool->open = spoolOpen;
  seqInitCharOps(spoolDirect);
  spoolDirect->open = spoolOpen;
}
