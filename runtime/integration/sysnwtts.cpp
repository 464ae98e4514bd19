// NetWare transaction tracking: the client library's functions, the
// connection table, server transactions and the transactional attribute.
#include "sysnwtts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "btree.h"
#include "builtin.h"
#include "fileio.h"
#include "mxerror.h"
#include "mxlocale.h"
#include "natfile.h"
#include "platform/module/winmodule.h"

namespace {
const char NW_LIBRARY[] = "calwin32.dll";
enum : uint8_t { TX_KIND_SERVER = 2, INDEX_EXISTS_MASK = 0x7F, INDEX_NOT_COUNTED = 0x80 };
enum : int32_t { NW_FAILED = -1, NW_PATH_SIZE = 256, THRESHOLD_MAX = 255 };

// The client's functions, in the order they are looked up.
using NW_CALLS_INIT_T = int32_t (*)(void*, void*);
using NW_CONN_T = int32_t (*)(uint32_t connection);
using NW_GET_FLAGS_T = int32_t (*)(uint32_t connection, uint8_t* flags);
using NW_SET_FLAGS_T = int32_t (*)(uint32_t connection, uint8_t flags);
using NW_THRESHOLDS_T = int32_t (*)(uint32_t connection, uint8_t logical, uint8_t physical);
using NW_CONN_LIST_T = int32_t (*)(uint32_t mode, uint32_t* connections, uint32_t size, uint32_t* count);
using NW_END_T = int32_t (*)(uint32_t connection, uint32_t* transaction);
using NW_STATUS_T = int32_t (*)(uint32_t connection, uint32_t transaction);
using NW_PARSE_PATH_T = int32_t (*)(const char* path, char* server, uint32_t* connection, char* volume, char* dir);
using NW_PARSE_NW_PATH_T = int32_t (*)(const char* path, uint32_t* connection, uint32_t* dirHandle, char* nwPath);
using NW_GET_ATTR_T = int32_t (*)(uint32_t connection, uint32_t dirHandle, const char* path, uint8_t* attributes);
using NW_SET_ATTR_T = int32_t (*)(uint32_t connection, uint32_t dirHandle, const char* path, uint8_t attributes);

// The members must stay in the order of NW_FUNCTION_NAMES, because loadLibrary copies the
// looked-up addresses over this struct as one block.
struct NW_FUNCS_T {
  NW_CALLS_INIT_T callsInit;
  NW_CONN_T ttsIsAvailable;
  NW_GET_FLAGS_T ttsGetControlFlags;
  NW_SET_FLAGS_T ttsSetControlFlags;
  NW_THRESHOLDS_T ttsSetProcessThresholds;
  NW_CONN_LIST_T getConnectionList;
  NW_CONN_T ttsAbortTransaction;
  NW_CONN_T ttsBeginTransaction;
  NW_END_T ttsEndTransaction;
  NW_STATUS_T ttsTransactionStatus;
  NW_PARSE_PATH_T parsePath;
  NW_PARSE_NW_PATH_T parseNetWarePath;
  NW_GET_ATTR_T getExtendedFileAttributes2;
  NW_SET_ATTR_T setExtendedFileAttributes2;
};
const char* const NW_FUNCTION_NAMES[] = {
    "NWCallsInit", "NWTTSIsAvailable", "NWTTSGetControlFlags", "NWTTSSetControlFlags",
    "NWTTSSetProcessThresholds", "NWGetConnectionList", "NWTTSAbortTransaction", "NWTTSBeginTransaction",
    "NWTTSEndTransaction", "NWTTSTransactionStatus", "NWParsePath", "NWParseNetWarePath",
    "NWGetExtendedFileAttributes2", "NWSetExtendedFileAttributes2",
};
// This catches a missing or extra slot, but not two slots in the wrong order.
static_assert(sizeof(NW_FUNCS_T) == sizeof NW_FUNCTION_NAMES, "one slot per client function");

// Every slot's stand-in while the library is missing.
template <class... A>
int32_t sysNwUnavailable(A...) {
  error(NW_ERR_UNAVAILABLE);
  return NW_FAILED;
}
constexpr NW_FUNCS_T UNAVAILABLE = {
    sysNwUnavailable<void*, void*>, sysNwUnavailable<uint32_t>, sysNwUnavailable<uint32_t, uint8_t*>,
    sysNwUnavailable<uint32_t, uint8_t>, sysNwUnavailable<uint32_t, uint8_t, uint8_t>,
    sysNwUnavailable<uint32_t, uint32_t*, uint32_t, uint32_t*>, sysNwUnavailable<uint32_t>,
    sysNwUnavailable<uint32_t>, sysNwUnavailable<uint32_t, uint32_t*>, sysNwUnavailable<uint32_t, uint32_t>,
    sysNwUnavailable<const char*, char*, uint32_t*, char*, char*>,
    sysNwUnavailable<const char*, uint32_t*, uint32_t*, char*>,
    sysNwUnavailable<uint32_t, uint32_t, const char*, uint8_t*>,
    sysNwUnavailable<uint32_t, uint32_t, const char*, uint8_t>,
};

// One server connection and its transaction state. Files refer to it by its index in the table, so
// entries are appended and not moved.
struct NW_ENTRY_T {
  uint32_t connection;
  int32_t state;
};

struct NW_STATE_T {
  bool initialised;
  bool available;
  HMODULE library;
  NW_FUNCS_T fn;
  NW_ENTRY_T entries[NW_CONNECTIONS_MAX];
  int32_t count;
};
NW_STATE_T nw = {false, false, 0, UNAVAILABLE, {}, 0};

bool loadLibrary() {
  nw.library = LoadLibraryA(NW_LIBRARY);
  if (!nw.library) return false;
  void* slots[sizeof NW_FUNCTION_NAMES / sizeof NW_FUNCTION_NAMES[0]];
  for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) {
    slots[i] = reinterpret_cast<void*>(GetProcAddress(nw.library, NW_FUNCTION_NAMES[i]));
    // One missing function rejects the whole library. nw.fn is still untouched here, and sysNwInit
    // releases the library.
    if (!slots[i]) return false;
  }
  std::memcpy(&nw.fn, slots, sizeof nw.fn);
  return true;
}

// The entry of a connection, appended (with the server's tracking set up)
// when it is new; entry 0 once the table is full.
int32_t connectionEntry(uint32_t connection) {
  // The search starts at 1 because entry 0 stands for "no connection".
  for (int32_t i = 1; i < nw.count; ++i)
    if (nw.entries[i].connection == connection) return i;
  if (nw.count >= NW_CONNECTIONS_MAX) return 0;
  NW_ENTRY_T& e = nw.entries[nw.count];
  e.connection = connection;
  e.state = NW_STATE_UNTRACKED;
  if (nw.fn.ttsIsAvailable(connection) == NW_TTS_AVAILABLE) {
    e.state = NW_STATE_TRACKED;
    nw.fn.ttsSetControlFlags(connection, 0);   // no implicit transactions
    nw.fn.ttsSetProcessThresholds(connection, THRESHOLD_MAX, THRESHOLD_MAX);
  }
  // The count grows only after the entry is filled in, and its old value is the new entry's index.
  return nw.count++;
}

struct NW_PATH_T {
  uint32_t connection = 0, dirHandle = 0;
  char path[NW_PATH_SIZE] = {};
};

bool parse(const char* name, NW_PATH_T* out) {
  return nw.fn.parseNetWarePath(name, &out->connection, &out->dirHandle, out->path) == 0;
}

// The transactional bit of one full name: 1 or 0, -1 when the server does not answer.
int32_t attributeOf(const char* name) {
  NW_PATH_T p;
  uint8_t attributes = 0;
  if (!parse(name, &p) || nw.fn.getExtendedFileAttributes2(p.connection, p.dirHandle, p.path, &attributes) != 0)
    return -1;
  return (attributes & NW_ATTR_TRANSACTIONAL) ? 1 : 0;
}

int32_t setAttribute(const char* name, int32_t set) {
  if (!sysNwInit()) return 0;
  NW_PATH_T p;
  uint8_t attributes = 0;
  if (!parse(name, &p) || nw.fn.getExtendedFileAttributes2(p.connection, p.dirHandle, p.path, &attributes) != 0)
    return 0;
  // Only the transactional bit changes; the file's other extended attributes are written back as
  // they were read.
  uint8_t wanted = set ? uint8_t(attributes | NW_ATTR_TRANSACTIONAL) : uint8_t(attributes & ~NW_ATTR_TRANSACTIONAL);
  // A file that already has the wanted attribute counts as success without a write to the server.
  if (wanted == attributes) return 1;
  return nw.fn.setExtendedFileAttributes2(p.connection, p.dirHandle, p.path, wanted) == 0;
}

// The root of a table: its data file's name without the extension.
std::string rootOf(const DM_FILE_T* cf) {
  std::string name = cf->dataFile.name[0] ? cf->dataFile.name : cf->tableName;
  size_t dot = name.rfind('.');
  size_t sep = name.find_last_of("\\/:");
  // A dot counts as the start of an extension only after the last separator: "data\orders.dat"
  // gives "data\orders", while "data.v1\orders" stays whole.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) name.erase(dot);
  return name;
}

// Gives one file of an open table the wanted attribute; an open file's
// handle is closed first (the file layer opens it again on its next use).
bool setOpenFile(FIO_FILE_T* file, int32_t set) {
  // The pin is lifted while the handle may have to be closed, and put back to its former value
  // whether or not the change succeeded.
  uint8_t pinned = file->pinned;
  fioSetPinned(file, 0);
  bool ok = true;
  // An unanswered query gives -1, which matches neither wanted value, so the change is still
  // attempted.
  if (attributeOf(file->name) != (set ? 1 : 0)) {
    if (file->stamp != 0) fioCloseHandle(file);
    ok = sysNwSetByName(file->name, set) != 0;
  }
  fioSetPinned(file, pinned);
  return ok;
}

// Each candidate of the name in turn until `accept` answers true.
template <class F>
bool anyCandidate(const char* name, F accept) {
  // A null argument continues the search begun with the name, so `accept` must not start another
  // candidate search of its own.
  for (const char* c = pathNextCandidate(name); c; c = pathNextCandidate(nullptr)) {
    std::string candidate(c);
    if (accept(candidate.c_str())) return true;
  }
  return false;
}
}  // namespace

int32_t sysNwInit() {
  // With this setting off, nothing is loaded and nothing is remembered, so a later call can still
  // initialise once it is on.
  if (!localeFormats.rereadRequired) return 0;
  // The first outcome is kept, failure included: the library is not tried again until sysNwReset.
  if (nw.initialised) return nw.available;
  nw.initialised = true;
  nw.entries[0] = NW_ENTRY_T{0, NW_STATE_UNTRACKED};
  nw.count = 1;
  if (!loadLibrary()) {
    sysNwUnload();
    return 0;
  }
  nw.available = nw.fn.callsInit(nullptr, nullptr) == 0;
  return nw.available;
}

int32_t sysNwBegin() { return sysNwInit(); }

int32_t sysNwBeginFile(NATIVE_FILE_RECORD_T* file) {
  if (!file || !file->cfile) return 0;
  // Files below the server kind need no server transaction, so they succeed without the client
  // library.
  if (file->cfile->header[HDR_TRANSACTION] < TX_KIND_SERVER) return 1;
  if (!sysNwInit()) return 0;
  // The lookup is done once per file. A result of 0 is remembered as well, and the range check
  // below then turns it into a failure.
  if (!file->nwState) {
    file->nwHandle = static_cast<uint32_t>(sysNwFileConnection(file->cfile->dataFile.name));
    file->nwState = 1;   // the entry is known
  }
  int32_t entry = static_cast<int32_t>(file->nwHandle);
  if (entry <= 0 || entry >= nw.count) return 0;
  NW_ENTRY_T& e = nw.entries[entry];
  // A connection already in a transaction is not begun again, so a second file on the same server
  // joins the open one.
  if (e.state == NW_STATE_TRACKED && nw.fn.ttsBeginTransaction(e.connection) == 0) e.state = NW_STATE_IN_TRANSACTION;
  return e.state == NW_STATE_IN_TRANSACTION;
}

void sysNwCommit() {
  for (int32_t i = 1; i < nw.count; ++i) {
    if (nw.entries[i].state != NW_STATE_IN_TRANSACTION) continue;
    // The entry returns to tracked before the call and whatever its result, so a failed end does
    // not leave it marked as in a transaction.
    nw.entries[i].state = NW_STATE_TRACKED;
    uint32_t transaction = 0;
    nw.fn.ttsEndTransaction(nw.entries[i].connection, &transaction);
  }
}

void sysNwAbort() {
  for (int32_t i = 1; i < nw.count; ++i) {
    if (nw.entries[i].state != NW_STATE_IN_TRANSACTION) continue;
    nw.entries[i].state = NW_STATE_TRACKED;
    nw.fn.ttsAbortTransaction(nw.entries[i].connection);
  }
}

int32_t sysNwIsTransactional(const char* name) {
  if (!name || !sysNwInit()) return 0;
  int32_t bit = 0;
  anyCandidate(name, [&bit](const char* c) {
    int32_t a = attributeOf(c);
    // A candidate the server does not answer for is passed over. The result is therefore 0 both
    // for a clear bit and when no candidate gave an answer.
    if (a < 0) return false;
    bit = a;
    return true;
  });
  return bit;
}

int32_t sysNwSetByName(const char* name, int32_t set) {
  if (!name || !sysNwInit()) return 0;
  return anyCandidate(name, [set](const char* c) { return setAttribute(c, set) != 0; });
}

int32_t sysNwSetTableTransactional(const char* root, int32_t set) {
  if (!root) return 0;
  std::string base(root);
  // The data file alone decides the result; the outcomes for the ".vld" and ".k" files after it
  // are ignored.
  int32_t result = sysNwSetByName((base + ".dat").c_str(), set);
  if (!result) return result;
  sysNwSetByName((base + ".vld").c_str(), set);
  for (int k = 1; k <= int(NAT_MAX_INDEXES); ++k) sysNwSetByName((base + ".k" + std::to_string(k)).c_str(), set);
  return result;
}

int32_t sysNwSetFileTransactional(NATIVE_FILE_RECORD_T* table, int32_t set) {
  if (!table || !table->cfile || !sysNwInit()) return 0;
  DM_FILE_T* cf = table->cfile;
  if (!sysNwServerHasTts(cf->dataFile.name)) return 0;
  std::string root = rootOf(cf);
  bool all = setOpenFile(&cf->dataFile, set);
  // The call stands before `&& all` so that this file is still processed after an earlier failure.
  if (cf->vldOpen) all = setOpenFile(&cf->vldFile, set) && all;
  for (int i = 0; i < int(NAT_MAX_INDEXES); ++i) {
    uint8_t definition = cf->header[HDR_INDEXES + NAT_INDEX_DESC_SIZE * i];
    // The low seven bits tell whether the index exists, and the top bit whether its failure
    // counts. 0x85 is processed but cannot spoil the result, 0x05 can, and 0x80 is skipped.
    if (!(definition & INDEX_EXISTS_MASK)) continue;
    bool ok;
    // An open index goes through its file record so that its handle can be closed first; a closed
    // one is reached by name, with slot 0 being ".k1".
    if (cf->isfiles[i]) ok = setOpenFile(&static_cast<IS_FILE_T*>(cf->isfiles[i])->file.fio, set);
    else ok = sysNwSetByName((root + ".k" + std::to_string(i + 1)).c_str(), set) != 0;
    if (!(definition & INDEX_NOT_COUNTED)) all = ok && all;
  }
  return all;
}

int32_t sysNwServerHasTts(const char* name) {
  if (!name || !sysNwInit()) return 0;
  const char* first = pathNextCandidate(name);
  if (!first) return 0;
  std::string candidate(first);
  int32_t entry = sysNwFileConnection(candidate.c_str());
  // Only the first candidate is asked. The comparison also accepts a connection that is in a
  // transaction, and entry 0 is excluded before the table is read.
  return entry > 0 && nw.entries[entry].state >= NW_STATE_TRACKED;
}

// Looking up a path can add its connection to the table and set up tracking there. The result 0
// covers a null path, an unavailable client, an unparsed path and a full table.
int32_t sysNwFileConnection(const char* path) {
  if (!path || !sysNwInit()) return 0;
  NW_PATH_T p;
  if (!parse(path, &p)) return 0;
  return connectionEntry(p.connection);
}

int32_t sysNwEntryState(int32_t entry) { return entry >= 0 && entry < nw.count ? nw.entries[entry].state : 0; }

void sysNwUnload() {
  if (nw.library) FreeLibrary(nw.library);
  nw.library = 0;
  nw.fn = UNAVAILABLE;
  nw.available = false;
}

// Also clears the connection table and the initialised mark, which lets the next sysNwInit load
// the library afresh.
void sysNwReset() {
  sysNwUnload();
  nw = NW_STATE_T{false, false, 0, UNAVAILABLE, {}, 0};
}
