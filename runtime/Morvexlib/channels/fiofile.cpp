// File records: opening along the search list, the open-file list with its
// use stamps, closing the least recently used file and reopening it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio.h"
#include "fiohost.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxini.h"
#include "mxlocale.h"
#include "seqdev.h"
#include "sysfile.h"

// Keeps each open file as a caller-owned record in a linked list behind an allocated head record,
// and reopens a closed one when it is next needed. A nonzero stamp marks a record as open;
// fioCloseHandle sets it to 0 but leaves the name, from which fioEnsureOpen can open the file
// again. fioOpenMode tries the names given by pathNextCandidate in turn and, when the system has
// no handles left, frees one through fioCloseOldestFile. All of this works on the shared fioState,
// so fioInit must allocate the head before the first open, or the record is not listed.
FIO_STATE_T fioState = {nullptr, 0, FIO_DEFAULT_MODE, 0, FIO_DEFAULT_MODE, FIO_DENY_NONE, 0, 0, false};

namespace {
// Skips leading text up to the first digit or minus sign, so "x=25ms" gives 25. A missing setting,
// or one with neither, gives the fallback.
int32_t readSettingNumber(const char* name, int32_t fallback) {
  const char* v = iniGetSetting(name);
  if (!v) return fallback;
  while (*v && !std::isdigit(static_cast<unsigned char>(*v)) && *v != '-') ++v;
  if (!*v) return fallback;
  long n = std::strtol(v, nullptr, 10);
  return static_cast<int32_t>(n);
}

uint32_t result(uint8_t* err, bool ok) {
  fioState.lastResult = ok ? FIO_OK : FIO_FAILED;
  if (err) *err = static_cast<uint8_t>(fioState.lastResult);
  return fioState.lastResult;
}

// The head holds no file itself, so the search begins with its successor. The walk is bounded, so
// a damaged list ends in ERR_FILE_LIST instead of an endless loop.
void unlinkRecord(FIO_FILE_T* f) {
  if (!fioState.head) return;
  FIO_FILE_T* p = fioState.head;
  for (uint32_t walked = 0; p->next && walked < FIO_UNLINK_WALK_MAX; ++walked) {
    if (p->next == f) {
      p->next = f->next;
      f->next = nullptr;
      return;
    }
    p = p->next;
  }
  errorWithText(ERR_FILE_LIST, f->name);
}

void closeAllHandler() { fioCloseAll(true); }

bool deniesAll(uint32_t share) { return (share & 0x70) == FIO_DENY_RW; }
}  // namespace

// Gives the record the next use stamp; renumbers every stamp when the counter is spent.
void fioTouch(FIO_FILE_T* f) {
  // On renumbering the listed records drop to 1 and f gets 2, so f stays the newest while the
  // order among the others is lost. 0 cannot be used, as it marks a closed record.
  if (fioState.useCounter >= static_cast<int32_t>(FIO_STAMP_LIMIT)) {
    if (fioState.head)
      for (FIO_FILE_T* p = fioState.head->next; p; p = p->next) p->stamp = 1;
    f->stamp = 2;
    fioState.useCounter = 2;
    return;
  }
  f->stamp = ++fioState.useCounter;
}

void fioInit() {
  if (fioState.initialised) return;
  fioState.initialised = true;
  fioState.shareMode |= FIO_DENY_NONE;
  mx_newzero(&fioState.head, sizeof(FIO_FILE_T));
  fioState.useCounter = 0;
  fioSetLockDelay(readSettingNumber("MXLOCKDELAY", localeFormats.lockDelay));
  fioSetLockTimeout(readSettingNumber("MXLOCKTIMEOUT", localeFormats.lockTimeout));
  // fioCloseAll reaches the records through the head that fioFreeList releases, so it can close
  // files only while that head exists.
  fioAtShutdown(fioFreeList);
  fioAtShutdown(closeAllHandler);
}

void fioStart() { fioInit(); }

void fioFreeList() {
  mx_free(&fioState.head);
  fioState.initialised = false;
}

void fioInitRecord(FIO_FILE_T* f, const char* name) {
  std::memset(f, 0, sizeof *f);
  std::strncpy(f->name, name ? name : "", FIO_NAME_SIZE - 1);
}

bool fioPrepareName(FIO_FILE_T* f, char* name) {
  std::memset(f, 0, sizeof *f);
  char* colon = std::strchr(name, ':');
  // A final colon is cut only after two or more characters: "LST:" becomes "LST", while the drive
  // "C:" keeps its colon.
  if (colon && colon - name >= 2 && colon[1] == 0) *colon = 0;
  if (!fioValidName(name)) return false;
  size_t n = std::strlen(name);
  for (size_t i = 0; i <= n; ++i) f->name[i] = name[i] == '/' ? '\\' : name[i];
  // The caller's buffer receives the same backslash form, so it must be writable.
  std::memcpy(name, f->name, n + 1);
  return true;
}

bool fioValidName(const char* name) {
  size_t n = std::strlen(name);
  while (n && std::isspace(static_cast<unsigned char>(name[n - 1]))) --n;
  if (n >= FIO_NAME_MAX) return false;
  char trimmed[FIO_NAME_MAX];
  std::memcpy(trimmed, name, n);
  trimmed[n] = 0;
  char drive[FIO_PART_SIZE], dir[FIO_PART_SIZE], base[FIO_PART_SIZE], ext[FIO_PART_SIZE];
  pathSplit(trimmed, drive, dir, base, ext);
  // The dot counts with the extension, so "data.txt" is measured as 4 + 4 characters.
  size_t extLen = ext[0] ? std::strlen(ext) + 1 : 0;
  return std::strlen(drive) <= FIO_DRIVE_MAX && std::strlen(dir) <= FIO_NAME_MAX &&
         std::strlen(base) <= FIO_NAME_MAX && extLen <= FIO_NAME_MAX &&
         std::strlen(base) + extLen <= FIO_NAME_MAX;
}

namespace {
uint32_t openCount;  // opens, closes and deletes of this process through the file layer
}  // namespace

uint32_t fioOpenCount() { return openCount; }

void fioNoteOutsideChange() { ++openCount; }

uint32_t fioOpen(FIO_FILE_T* f, const char* name, uint8_t* err) {
  return fioOpenMode(f, name, err, fioState.openMode);
}

uint32_t fioOpenMode(FIO_FILE_T* f, const char* name, uint8_t* err, uint32_t mode) {
  seqFlushPendingWrites();  // whatever opens a file finds every byte channels have passed on
  if (f->stamp != 0) fioCloseHandle(f);  // an open record must leave the list before it is cleared
  const char* cand = pathNextCandidate(name);
  while (cand) {
    // The candidate lies in a shared buffer that the next search step overwrites, and
    // fioPrepareName edits its argument, so a copy is used.
    char work[FIO_CANDIDATE_SIZE];
    std::strncpy(work, cand, sizeof work - 1);
    work[sizeof work - 1] = 0;
    if (!fioPrepareName(f, work)) return result(err, false);
    // Each candidate starts from the requested mode again, even if the one before was retried
    // without write access.
    uint32_t m = mode;
    for (;;) {
      uint32_t share = iniOptions.pinExclusive ? fioState.shareMode : FIO_DENY_NONE;
      fioState.lastOpenWrite = (m & 3) == FIO_O_RDWR;
      int fd = sysFileOpenShared(f->name, m, share);
      if (fd >= 0) {
        ++openCount;
        f->handle = fd;
        // Read once per open: the transfers of this handle lock by it.
        f->shared = std::getenv("NT_SHARED") != nullptr;
        f->stream = !sysFileCanSeek(fd);
        if (fioState.head) {
          f->next = fioState.head->next;
          fioState.head->next = f;
        }
        fioTouch(f);
        // Only an open that denies others both reading and writing is pinned, so
        // fioCloseOldestFile does not give up the exclusive hold.
        f->pinned = iniOptions.pinExclusive && deniesAll(share);
        return result(err, true);
      }
      int e = sysLastError();
      if (sysErrorIsTooManyFiles(e)) {
        // A freed handle allows another try with the same name. With nothing left to close the
        // whole search ends, since further names would meet the same limit.
        if (!fioCloseOldestFile()) return result(err, false);
        continue;
      }
      if ((sysErrorIsAccessDenied(e) || sysErrorIsReadOnlyMedium(e)) && (m & 3) == FIO_O_RDWR &&
          !(m & (FIO_O_CREAT | FIO_O_TRUNC))) {
        // Clearing the access bits asks for read-only and makes the test above fail, so this retry
        // happens at most once per candidate.
        m &= ~3u;
        continue;
      }
      break;
    }
    cand = pathNextCandidate(nullptr);
  }
  return result(err, false);
}

uint32_t fioCreate(FIO_FILE_T* f, const char* name, uint8_t* err) {
  // An existing file anywhere along the search list is emptied first; only when none opens does
  // the second call create a new one.
  if (fioOpenMode(f, name, err, FIO_O_BINARY | FIO_O_RDWR | FIO_O_TRUNC) == FIO_OK) return FIO_OK;
  return fioOpenMode(f, name, err, FIO_O_BINARY | FIO_O_RDWR | FIO_O_CREAT);
}

uint32_t fioClose(FIO_FILE_T* f, uint8_t* err) { return result(err, fioCloseHandle(f) == FIO_OK); }

uint32_t fioCloseHandle(FIO_FILE_T* f) {
  if (f->stamp == 0) return FIO_OK;
  f->stamp = 0;
  ++openCount;
  int rc = sysCloseFile(f->handle);
  // The record leaves the list even when the system close failed, so a later fioCloseAll does not
  // meet it again.
  unlinkRecord(f);
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s\n", f->name, std::strerror(sysLastError()));
    return FIO_FAILED;
  }
  return FIO_OK;
}

void fioCloseAll(bool all) {
  if (!fioState.head) return;
  FIO_FILE_T* p = fioState.head->next;
  while (p) {
    // Closing clears p->next, so the successor is fetched beforehand.
    FIO_FILE_T* next = p->next;
    if (all || !p->pinned) fioCloseHandle(p);
    p = next;
  }
}

void fioCloseOldest() { fioCloseOldestFile(); }

// The record holding the current counter value is passed over, as it was used last. With unpinned
// stamps 3, 5 and 7 and the counter at 7, the file stamped 3 is closed; with only 7 left the call
// fails.
bool fioCloseOldestFile() {
  FIO_FILE_T* oldest = nullptr;
  if (fioState.head)
    for (FIO_FILE_T* p = fioState.head->next; p; p = p->next)
      if (!p->pinned && p->stamp < fioState.useCounter && (!oldest || p->stamp < oldest->stamp)) oldest = p;
  if (!oldest) {
    error(ERR_TOO_MANY_FILES);
    return false;
  }
  fioCloseHandle(oldest);
  return true;
}

// Reopens a record that the open-file limit closed; stamps an open one.
bool fioEnsureOpen(FIO_FILE_T* f) {
  if (f->stamp != 0) {
    fioTouch(f);
    return true;
  }
  // The open clears the whole record, so the name and the pinned flag are saved outside it.
  uint8_t pinned = f->pinned, err;
  char name[FIO_NAME_SIZE];
  std::memcpy(name, f->name, sizeof name);
  name[FIO_NAME_SIZE - 1] = 0;
  // Uses the current default mode, not the mode of the first open, so a file emptied by fioCreate
  // is not emptied again unless that default asks for it.
  fioOpenMode(f, name, &err, fioState.openMode);
  f->pinned = pinned;
  if (err != FIO_OK) {
    // A failed search leaves its last candidate in the record; restoring the name lets a later
    // call try the same file.
    std::memcpy(f->name, name, sizeof name);
    if (errState.pending) {
      std::strncpy(errState.extra, name, ERR_EXTRA_SIZE);
      errState.extra[ERR_EXTRA_SIZE] = 0;
    }
    fioState.lastResult = FIO_FAILED;
    return false;
  }
  return true;
}

void fioSetPinned(FIO_FILE_T* f, uint8_t flag) {
  f->pinned = flag;
  if (flag && f->stamp == 0 && f->name[0]) fioEnsureOpen(f);
}

void fioPushOpenMode(uint32_t mode) {
  // Only the outermost push saves the mode. After pushing B and then C over A, the first pop
  // leaves C in force and the second restores A.
  if (fioState.openModeDepth++ == 0) fioState.savedOpenMode = fioState.openMode;
  fioState.openMode = mode;
}

void fioPopOpenMode() {
  if (fioState.openModeDepth <= 0) return;
  if (--fioState.openModeDepth == 0) fioState.openMode = fioState.savedOpenMode;
}

void fioCommit(FIO_FILE_T* f) {
  if (f->stamp != 0 && (localeFormats.formatByte & FORMAT_HIGH_INTEGRITY)) sysFileCommit(f);
}

void fioDelete(const char* name, uint8_t* err) {
  // Only the first candidate is deleted, without a search for an existing file further along the
  // list.
  const char* cand = pathNextCandidate(name);
  ++openCount;
  result(err, cand && sysDeleteFile(cand) == 0);
}

const char* fioFindFile(const char* name) {
  // The result stays valid until the next successful call, which overwrites this buffer.
  static char found[FIO_FOUND_SIZE];
  FIO_FILE_T f;
  uint8_t err;
  std::memset(&f, 0, sizeof f);
  if (fioOpen(&f, name, &err) != FIO_OK) return nullptr;
  std::strncpy(found, f.name, sizeof found - 1);
  fioClose(&f, &err);
  return found;
}

void fioSetShareMode(uint32_t share) { fioState.shareMode = share; }
