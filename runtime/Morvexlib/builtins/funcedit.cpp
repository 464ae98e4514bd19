// Built-in functions that put one text into another: REPLACE and REPLACES,
// INSERT and OVERSTRIKE.
#include <cstring>

#include "flow.h"
#include "funcprivate.h"
#include "mxheap.h"
#include "mxrun.h"

namespace {
// The replacement's two work buffers: the replacing text and the result.
// They grow when needed and stay for later calls; a shutdown handler frees
// them.
struct FN_REPLACE_BUFFERS_T {
  char* with;
  uint32_t withSize;
  char* result;
  uint32_t resultSize;
  bool handlerAdded;
};
FN_REPLACE_BUFFERS_T replaceBuffers;

void freeReplaceBuffers() {
  mx_free(&replaceBuffers.with);
  mx_free(&replaceBuffers.result);
  replaceBuffers.withSize = replaceBuffers.resultSize = 0;
  replaceBuffers.handlerAdded = false;
}

bool ensureBuffer(char** buffer, uint32_t* size, uint32_t need) {
  if (*buffer && *size >= need) return true;
  mx_free(buffer);
  *size = 0;
  if (!mx_new(buffer, need)) return false;
  *size = need;
  if (!replaceBuffers.handlerAdded) {
    shutAddHandler(freeReplaceBuffers);
    replaceBuffers.handlerAdded = true;
  }
  return true;
}

uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

// REPLACE (first occurrence) and REPLACES (every one): s, source, with.
void replaceText(bool all) {
  FN_REPLACE_BUFFERS_T& b = replaceBuffers;
  uint32_t withLength = fnTextLength();
  bool haveBuffers = ensureBuffer(&b.with, &b.withSize, withLength + 2) &&
                     ensureBuffer(&b.result, &b.resultSize, valReg.maxLength + 1);
  if (haveBuffers) std::memcpy(b.with, valReg.text, withLength);
  popString();                       // the register now holds the source
  char* s = popStringInPlace();
  uint32_t sLength = expEngine.poppedLength;
  if (!haveBuffers) return;          // out of memory: the source stays the result
  const char* source = valReg.text;
  uint32_t sourceLength = fnTextLength();
  uint32_t limit = valReg.maxLength, out = 0, p = 0;
  auto append = [&](const char* bytes, uint32_t n) {
    n = smaller(n, limit - out);
    std::memcpy(b.result + out, bytes, n);
    out += n;
  };
  while (p < sourceLength) {
    int32_t at = vmFindBytes(source + p, int32_t(sourceLength - p), s, int32_t(sLength));
    if (at < 0) break;
    append(source + p, uint32_t(at));
    append(b.with, withLength);
    p += uint32_t(at) + sLength;
    if (!all) break;
  }
  append(source + p, sourceLength - p);
  std::memcpy(valReg.text, b.result, out);
  fnSetTextLength(out);
}
}  // namespace

void fnReplace() { replaceText(false); }
void fnReplaces() { replaceText(true); }

// INSERT(s, source, position): s put into source before the position.
void fnInsert() {
  int32_t position = expPop32();
  char* ins = popStringInPlace();
  uint32_t insLength = expEngine.poppedLength;
  uint32_t limit = valReg.maxLength;
  uint32_t pos = position < 1 ? 1 : uint32_t(position);
  if (pos > limit) return;
  uint32_t length = fnTextLength();
  if (pos - 1 > length) {
    std::memset(valReg.text + length, ' ', pos - 1 - length);
    length = pos - 1;
  }
  if (length + insLength > limit) {
    if (pos + insLength > limit) {
      insLength = limit - pos;
      length = smaller(length, pos);
    } else {
      length = limit - insLength;
    }
  }
  std::memmove(valReg.text + pos - 1 + insLength, valReg.text + pos - 1, length - (pos - 1));
  std::memmove(valReg.text + pos - 1, ins, insLength);
  fnSetTextLength(length + insLength);
}

// OVERSTRIKE(s, destination, position): s written over the destination.
void fnOverstrike() {
  int32_t position = expPop32();
  char* ins = popStringInPlace();
  uint32_t insLength = expEngine.poppedLength;
  uint32_t limit = valReg.maxLength;
  uint32_t pos = position < 1 ? 1 : uint32_t(position);
  if (pos > limit) return;
  uint32_t length = fnTextLength();
  if (pos > length) {
    std::memset(valReg.text + length, ' ', pos - length);
    length = pos;
  }
  if (pos - 1 + insLength > limit) insLength = limit - pos;
  std::memmove(valReg.text + pos - 1, ins, insLength);
  uint32_t end = pos + insLength - 1;
  fnSetTextLength(smaller(end > length ? end : length, limit));
}
