// The call layer: the gateway to the record manager, client ids, the
// lock-wait rule of every retry loop, engine statuses as runtime errors,
// allocation, the five work buffers, the text helpers and the progress
// callback.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "btrops.h"
#include "platform/clock/clock.h"
#include "platform/recmgr/recmgr.h"

namespace {
// Carries requests to the record manager and turns its outcomes into return values and posted
// errors. mxbtrCallRetry repeats a call while a lock status comes back and leaves the pause and
// the deadline to mxbtrLockWait. Allocation helpers post their own failure, so callers need only
// test the result. The work buffers belong to the configuration and are shared by all callers of
// the same kind, so a pointer to one holds only until a larger request replaces it.
const char LOCK_TEXT[] = "Btrieve";

const char* const BUFFER_NAMES[BTR_BUF_COUNT] = {
    "mxbtrTrashBuffer", "mxbtrValueBuffer", "mxbtrSortBuffer", "mxbtrRecordBuffer", "mxbtrKeyValBuffer",
};

// A larger request replaces the buffer (contents not kept); a smaller one
// answers it unchanged.
uint8_t* workBuffer(int32_t which, int32_t size) {
  BTR_CONFIG_T* c = mxbtrConfig();
  if (!c) {
    ldrPostError(BTRERR_OUT_OF_MEMORY, BUFFER_NAMES[which]);
    return nullptr;
  }
  BTR_WORK_BUFFER_T& w = c->work[which];
  if (size <= w.size && w.bytes) return w.bytes;
  std::free(w.bytes);
  w.bytes = static_cast<uint8_t*>(std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1));
  if (!w.bytes) {
    // A size of 0 beside the null pointer makes the next request allocate again.
    w.size = 0;
    ldrPostError(BTRERR_OUT_OF_MEMORY, BUFFER_NAMES[which]);
    return nullptr;
  }
  w.size = size;
  return w.bytes;
}

// Only the space counts, so mxbtrStrTrim leaves tabs in place.
bool isBlank(char c) { return c == ' '; }
}  // namespace

int16_t mxbtrCall(uint16_t operation, void* positionBlock, void* data, uint16_t* dataLength, void* key,
                  int8_t keyNumber, const uint8_t* clientId) {
  // The engine takes a 32-bit length while callers hold 16 bits, so the value goes through a local
  // and is copied back even when the status is an error.
  uint32_t length = dataLength ? *dataLength : 0;
  int16_t status = BTRCALLID(operation, positionBlock, data, &length, key, BTR_KEY_LENGTH, keyNumber,
                             const_cast<uint8_t*>(clientId));
  if (dataLength) *dataLength = static_cast<uint16_t>(length);
  return status;
}

void mxbtrClientIdMake(uint8_t* clientId, uint16_t serial) {
  std::memset(clientId, 0, BTR_CLIENT_ID);
  clientId[12] = 'M';
  clientId[13] = 'X';
  // The low byte comes first: serial 0x1234 is stored as 34 at 14 and 12 at 15.
  clientId[14] = static_cast<uint8_t>(serial & 0xFF);
  clientId[15] = static_cast<uint8_t>(serial >> 8);
}

int32_t mxbtrSeconds() { return static_cast<int32_t>(platClockNow() / 1000); }

// Call with again 0 before a loop and with 1 after each lock status. The deadline is set at the
// first lock, not at the reset: with a timeout of 10000 and a first lock at second 500 it is 510,
// and the error is posted from then on. A timeout of 0 waits without end.
uint16_t mxbtrLockWait(int32_t* deadline, uint8_t again) {
  if (!again) {
    *deadline = 0;
    return 0;
  }
  int32_t timeout = mxbtrLockTimeout();
  if (timeout != 0) {
    int32_t now = mxbtrSeconds();
    if (*deadline == 0) *deadline = timeout / 1000 + now;
    if (now >= *deadline) {
      ldrPostError(BTRERR_LOCK_TIMEOUT, LOCK_TEXT);
      return ldrLastError();
    }
  }
  int32_t delay = mxbtrLockDelay();
  if (delay > 0) Sleep(static_cast<DWORD>(delay));
  return 0;
}

int16_t mxbtrCallRetry(uint16_t operation, void* positionBlock, void* data, uint16_t* dataLength, void* key,
                       int8_t keyNumber, const uint8_t* clientId) {
  int32_t deadline = 0;
  uint16_t length = dataLength ? *dataLength : 0;
  mxbtrLockWait(&deadline, 0);
  for (;;) {
    // The call overwrites the length with its result, so each try must start from the caller's
    // value again.
    if (dataLength) *dataLength = length;
    int16_t status = mxbtrCall(operation, positionBlock, data, dataLength, key, keyNumber, clientId);
    if (status != BST_RECORD_LOCKED && status != BST_FILE_LOCKED) return status;
    // The timeout is already posted; -1 stands in for an engine status.
    if (mxbtrLockWait(&deadline, 1) != 0) return -1;
  }
}

void mxbtrStatusPost(int16_t status, const char* text, const char* name) {
  char detail[API_ERROR_TEXT_SIZE];
  if (name)
    std::snprintf(detail, sizeof detail, "%s (%s)", text ? text : "", name);
  else
    std::snprintf(detail, sizeof detail, "%s", text ? text : "");
  ldrPostError(static_cast<uint16_t>(BTR_STATUS_BASE + status), detail);
}

void* mxbtrAlloc(void* pointerAddress, size_t size) { return mxbtrAllocFor(pointerAddress, size, nullptr); }

// pointerAddress is the address of the pointer to set. The memory is zeroed, which the cache
// reader relies on, and a size of 0 still gives a valid pointer, so null always means failure.
void* mxbtrAllocFor(void* pointerAddress, size_t size, const char* what) {
  void** p = static_cast<void**>(pointerAddress);
  *p = std::calloc(size ? size : 1, 1);
  if (!*p) ldrPostError(BTRERR_OUT_OF_MEMORY, what);
  return *p;
}

// Setting the pointer to null makes a second call on it harmless.
void mxbtrFree(void* pointerAddress) {
  void** p = static_cast<void**>(pointerAddress);
  if (*p) std::free(*p);
  *p = nullptr;
}

bool mxbtrStrReplace(char** target, const char* text) { return mxbtrStrReplaceFor(target, text, nullptr); }

bool mxbtrStrReplaceFor(char** target, const char* text, const char* what) {
  size_t n = std::strlen(text);
  char* copy = nullptr;
  // The copy is made before the old text is freed, so text may point into the old value, and a
  // failure leaves the target unchanged.
  if (!mxbtrAllocFor(&copy, n + 1, what)) return false;
  std::memcpy(copy, text, n + 1);
  mxbtrFree(target);
  *target = copy;
  return true;
}

uint8_t* mxbtrTrashBuffer(int32_t size) { return workBuffer(BTR_BUF_TRASH, size); }
uint8_t* mxbtrValueBuffer(int32_t size) { return workBuffer(BTR_BUF_VALUE, size); }
uint8_t* mxbtrSortBuffer(int32_t size) { return workBuffer(BTR_BUF_SORT, size); }
uint8_t* mxbtrRecordBuffer(int32_t size) { return workBuffer(BTR_BUF_RECORD, size); }
uint8_t* mxbtrKeyValBuffer(int32_t size) { return workBuffer(BTR_BUF_KEYVAL, size); }

// The buffer must hold length + 1 bytes; text already that long is left as it is.
void mxbtrStrPad(char* text, char c, size_t length) {
  size_t n = std::strlen(text);
  while (n < length) text[n++] = c;
  text[n] = 0;
}

// Text of blanks only becomes empty, since start then reaches n.
void mxbtrStrTrim(char* text) {
  size_t n = std::strlen(text), start = 0;
  while (start < n && isBlank(text[start])) ++start;
  while (n > start && isBlank(text[n - 1])) --n;
  std::memmove(text, text + start, n - start);
  text[n - start] = 0;
}

void mxbtrStrUnquote(char* text) {
  size_t n = std::strlen(text);
  // Removes one pair, and only if both ends match; the length test keeps a single quote character
  // from counting as both ends.
  if (n >= 2 && (text[0] == '"' || text[0] == '\'') && text[n - 1] == text[0]) {
    std::memmove(text, text + 1, n - 2);
    text[n - 2] = 0;
  }
}

void mxbtrNameSanitize(char* name) {
  for (char* p = name; *p; ++p)
    if (std::strchr("?*<>", *p)) *p = '_';
}

void mxbtrStrUpper(char* text) {
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// Answers only 0 or -1, so it tests equality and cannot sort. Two nulls are equal, but null and an
// empty string are not.
int32_t mxbtrNameCompare(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : -1;
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return -1;
  return *a == *b ? 0 : -1;
}

int16_t mxbtrCallback(BTR_CALLBACK_T callback, const char* text, int16_t kind) {
  return callback ? callback(text, kind) : 0;
}
