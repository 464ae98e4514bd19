// The "IMAGE" device: a screen page of the loaded program as a read-only
// channel. The argument is the page number (1 to the program's page count).
// The channel reads a copy of the page's part of the screen-page buffer in
// which every window field shows its current value; with RESIDENT it reads
// the page buffer in place.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mxerror.h"
#include "progimage.h"
#include "seqdev.h"
#include "valhooks.h"
#include "value.h"
#include "vmstate.h"

namespace {
enum : uint32_t {
  PAGE_TEXT_LENGTH = 2, PAGE_FIRST_FIELD = 6, PAGE_LAST_FIELD = 8, PAGE_FLAGS = 10, PAGE_HAS_TEXT = 1,
  FIELD_BUFFER_OFFSET = 0, FIELD_LENGTH = 18,
  IMAGE_PAGE_MAX = 65535,
};
enum : intptr_t { IMAGE_COPY = 0, IMAGE_IN_PLACE = 1 };

// The buffered family's writers, kept for the copied pages.
void (*bufferedWriteChar)(sfcbtype*, int);
void (*bufferedWriteBlock)(sfcbtype*, const char*, int32_t);

uint32_t readLe16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}
const uint8_t* pageRecord(uint32_t page) { return prog.pages + page * PROG_PAGE_RECORD_SIZE; }
const uint8_t* fieldRecord(uint32_t field) { return prog.fields + field * PROG_FORM_FIELD_SIZE; }

// Bytes a page takes in the screen-page buffer: its text, else the room of its fields.
uint64_t pageSize(uint32_t page) {
  const uint8_t* p = pageRecord(page);
  if (p[PAGE_FLAGS] & PAGE_HAS_TEXT) return readLe16(p + PAGE_TEXT_LENGTH);
  uint64_t total = 0;
  uint32_t last = readLe16(p + PAGE_LAST_FIELD);
  for (uint32_t f = readLe16(p + PAGE_FIRST_FIELD); f <= last && f < prog.fieldCount; ++f)
    total += fieldRecord(f)[FIELD_LENGTH];
  return total;
}

// The page's place in the screen-page buffer: the pages lie there one after
// another from the buffer's start, as the loader lays them out.
bool pagePlace(uint32_t page, uint32_t* offset, uint32_t* length) {
  uint64_t at = 0;
  for (uint32_t p = 0; p < page; ++p) at += pageSize(p);
  uint64_t size = pageSize(page);
  if (!prog.formBuffer || at + size > prog.formBufferSize) return false;
  *offset = static_cast<uint32_t>(at);
  *length = static_cast<uint32_t>(size);
  return true;
}

// The page number of the argument; 0 when it is none.
uint32_t pageNumber(const char* arg) {
  const char* p = arg ? arg : "";
  while (*p == ' ') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  unsigned long n = std::strtoul(p, nullptr, 10);
  return n > IMAGE_PAGE_MAX ? 0 : static_cast<uint32_t>(n);
}

// The window field's current value as text, through the screen-form layer;
// the value register and the decoded operand are left as they were.
bool readWindow(uint32_t field, std::string* out) {
  if (!valReg.text) return false;
  VAL_OPERAND_T operand = valOperand;
  int32_t type = valReg.type, length = valReg.textLength;
  void* storage = valReg.storage;
  std::string text(valReg.text, static_cast<size_t>(length > 0 ? length : 0));
  valOperand.value = static_cast<int32_t>(field);
  valReg.type = TYPE_STRING;
  valHooks.formSelectField();
  if (!errState.pending) valHooks.formReadText();
  bool ok = !errState.pending;
  if (ok) {
    int32_t n = valReg.textLength;
    if (n < 0) n = 0;
    if (static_cast<uint32_t>(n) > valReg.maxLength) n = static_cast<int32_t>(valReg.maxLength);
    out->assign(valReg.text, static_cast<size_t>(n));
  }
  std::memcpy(valReg.text, text.data(), text.size());
  valReg.text[text.size()] = 0;
  valOperand = operand;
  valReg.type = type;
  valReg.textLength = length;
  valReg.storage = storage;
  return ok;
}

// Puts each window field of the page, at its place in the copy, as its
// current value: cut to the field's length, blanks behind a shorter one.
// The loader placed the fields in order; a field whose place is not behind
// the one before it inside this page was not placed on it.
bool fillWindows(sfcbtype* b, uint32_t page, uint32_t offset, uint32_t length) {
  const uint8_t* p = pageRecord(page);
  uint32_t last = readLe16(p + PAGE_LAST_FIELD), next = offset;
  // Record 0 of the form-field segment is scratch, never a window field: a
  // page without fields may name it as its range.
  uint32_t first = readLe16(p + PAGE_FIRST_FIELD);
  for (uint32_t f = first ? first : 1; f <= last && f < prog.fieldCount; ++f) {
    uint32_t at = readLe32(fieldRecord(f) + FIELD_BUFFER_OFFSET), n = fieldRecord(f)[FIELD_LENGTH];
    if (at < next || at >= offset + length) break;
    if (n > offset + length - at) n = offset + length - at;
    std::string value;
    if (!readWindow(f, &value)) return false;
    uint8_t* target = b->seqbuf + (at - offset);
    size_t copied = value.size() < n ? value.size() : n;
    std::memcpy(target, value.data(), copied);
    std::memset(target + copied, ' ', n - copied);
    next = at + (n ? n : 1);
  }
  return true;
}

int failOpen(sfcbtype* b) {
  if (b->deviceHandle == IMAGE_COPY && b->seqbuf) seqFreeBuffer(b);
  b->seqbuf = nullptr;
  b->deviceHandle = IMAGE_COPY;
  seqResetToDefault(b);
  b->error = 1;
  return 1;
}

int imageOpen(sfcbtype* b, const char* arg) {
  uint32_t page = pageNumber(arg), offset = 0, length = 0;
  if (page < 1 || !prog.pages || page >= prog.pageCount || !pagePlace(page, &offset, &length)) {
    error(ERR_SEQ_PAGE);
    return failOpen(b);
  }
  b->bufStart = b->bufPos = 0;
  b->dataEnd = static_cast<int32_t>(length);
  if (b->flags & SEQ_F_RESIDENT) {
    b->deviceHandle = IMAGE_IN_PLACE;
    b->seqbuf = prog.formBuffer + offset;
    b->seqbufsize = static_cast<int32_t>(length);
    return 0;
  }
  b->deviceHandle = IMAGE_COPY;
  seqEnsureBuffer(b, length ? static_cast<int32_t>(length) : 1);
  std::memcpy(b->seqbuf, prog.formBuffer + offset, length);
  if (!fillWindows(b, page, offset, length)) return failOpen(b);
  return 0;
}

void imageFill(sfcbtype* b) { b->error = 1; }

void imageFlush(sfcbtype*) { error(ERR_SEQ_READ_ONLY); }

// The page used in place belongs to the program: nothing is written into it.
void imageWriteChar(sfcbtype* b, int c) {
  if (b->deviceHandle == IMAGE_IN_PLACE) return error(ERR_SEQ_READ_ONLY);
  bufferedWriteChar(b, c);
}

void imageWriteBlock(sfcbtype* b, const char* bytes, int32_t count) {
  if (b->deviceHandle == IMAGE_IN_PLACE) return error(ERR_SEQ_READ_ONLY);
  bufferedWriteBlock(b, bytes, count);
}

void imageClose(sfcbtype* b) {
  if (b->deviceHandle == IMAGE_COPY) seqFreeBuffer(b);
  b->seqbuf = nullptr;
  b->deviceHandle = IMAGE_COPY;
}
}  // namespace

void seqRegisterImageDevice() {
  if (seqFindDevice("IMAGE")) return;
  SEQ_DEVICE_T* d = seqNewDevice("IMAGE");
  seqInitBufferedOps(d);
  bufferedWriteChar = d->writeChar;
  bufferedWriteBlock = d->writeBlock;
  d->open = imageOpen;
  d->close = imageClose;
  d->fill = imageFill;
  d->flush = imageFlush;
  d->seek = seqMemorySeek;
  d->writeChar = imageWriteChar;
  d->writeBlock = imageWriteBlock;
}
