// Whole tables: closing one, emptying it (re-created in place, re-created
// under a temporary name and swapped in, or deleted record by record),
// deleting its files and dictionary rows, its owner name, and the name of a
// table under restructure.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

#include "btrops.h"
#include "platform/clock/clock.h"
#include "platform/fileio/platfile.h"

namespace {
std::string dirOf(const std::string& path) { return path.substr(0, platPatternDirLength(path.c_str())); }
std::string nameOf(const std::string& path) { return path.substr(platPatternDirLength(path.c_str())); }
std::string stemOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}
std::string extensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}
std::string upper(std::string s) {
  mxbtrStrUpper(s.data());
  return s;
}

const uint8_t* clientOf(const BTR_TABLE_T* t) { return t->connection ? t->connection->client : nullptr; }

void dropError() {
  uint16_t n = 0;
  char text[API_ERROR_TEXT_SIZE];
  ldrPopError(&n, text);
}

uint16_t pending() { return static_cast<uint16_t>(ldrLastError()); }

// Closes the table's engine file; a refusal is posted with the text.
uint16_t engineClose(BTR_TABLE_T* t, const char* text) {
  if (!t->fileOpen) return 0;
  uint16_t length = 0;
  int16_t status = mxbtrCall(BOP_CLOSE, t->positionBlock, nullptr, &length, nullptr, 0, clientOf(t));
  if (status != 0) {
    mxbtrStatusPost(status, text, mxbtrTableName(t));
    return pending();
  }
  t->fileOpen = 0;
  return 0;
}

// What the table's open file says of its owner name: the mode (-1 for
// none) and whether this open may only read. The name the table was opened
// under may be one a file without an owner admits (the first of the
// configured names), which the file made new must not be given.
struct OWNER_STATE_T {
  int32_t mode = -1;
  bool readOnly = false;
};
OWNER_STATE_T fileOwner(BTR_TABLE_T* t) {
  OWNER_STATE_T state;
  if (!t->fileOpen) return state;
  uint8_t answer[BTR_EXTENDED_STAT_ANSWER];
  ERROR_STACK_T* saved = ldrPushErrorStack();
  const bool asked = mxbtrFileExtendedStatSub4(t, answer) == 0;
  // The refusal is no error of the emptying.
  if (saved) ldrRestoreErrorStack(saved);
  else if (!asked) dropError();
  if (!asked) {
    // Unknown: a name is kept under the strictest mode, so that emptying
    // drops no protection.
    if (t->owner && *t->owner) state.mode = 0;
    return state;
  }
  state.readOnly = (answer[4] & 0x80) != 0;
  if ((answer[4] & 0x01) && t->owner && *t->owner) state.mode = answer[5] <= 3 ? answer[5] : 0;
  return state;
}

// A file this open may only read is not replaced by an empty one.
uint16_t refuseReadOnly(BTR_TABLE_T* t, const OWNER_STATE_T& owner) {
  if (!owner.readOnly) return 0;
  mxbtrTablePostError(t, BTRERR_FILE_ACCESS_DENIED, nullptr);
  return BTRERR_FILE_ACCESS_DENIED;
}

// Opens the table's file again under its owner name and open mode; a file
// made new gets the old file's owner name and mode back (ownerMode; -1 for
// none), so that emptying changes no protection.
uint16_t engineReopen(BTR_TABLE_T* t, int32_t ownerMode) {
  int16_t status = mxbtrTableReopen(t);
  if (status > 0) mxbtrStatusPost(status, "Error during reopen (zerofile)", mxbtrTableName(t));
  if (status != 0) return pending() ? pending() : static_cast<uint16_t>(BTRERR_CANT_OPEN);
  if (ownerMode >= 0 && t->owner && *t->owner) {
    char owner[BTR_OWNER_MAX + 1] = {};
    char key[BTR_KEY_BUFFER] = {};
    std::snprintf(owner, sizeof owner, "%s", t->owner);
    std::snprintf(key, sizeof key, "%s", t->owner);
    uint16_t length = static_cast<uint16_t>(std::strlen(owner) + 1);
    status = mxbtrCallRetry(BOP_SET_OWNER, t->positionBlock, owner, &length, key, static_cast<int8_t>(ownerMode),
                            clientOf(t));
    std::memset(owner, 0, sizeof owner);
    std::memset(key, 0, sizeof key);
    if (status > 0) mxbtrStatusPost(status, "Error during reopen (zerofile)", mxbtrTableName(t));
  }
  // The records are gone: nothing is current.
  mxbtrRecordUnposition(t);
  t->recordPosition = 0;
  t->recordCount = 0;
  return pending();
}

// A temporary name beside the path: the tag and a hexadecimal number with
// the path's extension, one no file holds.
uint16_t tempPath(const std::string& path, const char* tag, std::string* out) {
  static uint32_t calls = 0;
  const uint32_t seed = static_cast<uint32_t>(platClockNow()) ^ (++calls * 2654435761u) ^ static_cast<uint32_t>(getpid());
  std::minstd_rand generator(seed ? seed : 1);
  const std::string dir = dirOf(path), extension = extensionOf(nameOf(path));
  for (int32_t attempt = 0; attempt < BTR_TEMP_NAME_TRIES; ++attempt) {
    uint32_t number = mxbtrTempNumberHook ? mxbtrTempNumberHook(seed, attempt) : static_cast<uint32_t>(generator());
    char name[64];
    std::snprintf(name, sizeof name, "%s%lX", tag, static_cast<unsigned long>(number));
    std::string candidate = dir + name + extension;
    if (platFileKind(candidate.c_str()) == PLAT_KIND_NONE) {
      *out = candidate;
      return 0;
    }
  }
  ldrPostError(BTRERR_NO_TEMP_NAME, path.c_str());
  return BTRERR_NO_TEMP_NAME;
}

// A rename tried RENAME_RETRY_COUNT times a second apart; the last refusal
// stays posted.
uint16_t renameRetried(BTR_TABLE_T* t, const std::string& from, const std::string& to, bool byUri) {
  int32_t tries = mxbtrConfig()->renameRetryCount;
  if (tries < 1) tries = 1;
  for (int32_t i = 0;; ++i) {
    int16_t result = byUri ? UriRename(t, from.c_str(), to.c_str()) : mxbtrFileRename(from.c_str(), to.c_str());
    if (result == 0) return 0;
    if (i + 1 >= tries) return pending();
    dropError();
    sleep(1);
  }
}

uint16_t removeFile(BTR_TABLE_T* t, const std::string& which, bool byUri) {
  return static_cast<uint16_t>(byUri ? mxbtrUriRemove(t, which.c_str()) : mxbtrFileRemove(which.c_str(), 1));
}

// Whether the engine of the table's connection can rename by address: the
// third version block at version 8 with a revision above 60, or later.
bool engineRenames(const BTR_TABLE_T* t) {
  if (!t->connection) return false;
  const BTR_VERSION_T& v = t->connection->versions[2];
  return v.version > 8 || (v.version == 8 && v.revision > 60);
}

// A file name a pattern search would read as more than itself.
bool holdsWildcards(const std::string& path) { return nameOf(path).find_first_of("*?") != std::string::npos; }
}  // namespace

// ---- Close -----------------------------------------------------------------------

extern "C" int16_t btrFileClose(int32_t file, int32_t mode) {
  if (mode != 0) return 0;
  BTR_TABLE_T* t = mxbtrTableOf(file);
  if (!t) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, "FileClose");
    return BTRERR_FILE_NOT_OPEN;
  }
  BTR_CONFIG_T* config = mxbtrConfig();
  if (t->fileOpen) {
    uint16_t length = 0;
    int16_t status = mxbtrCall(BOP_CLOSE, t->positionBlock, nullptr, &length, nullptr, 0, clientOf(t));
    if (status != 0) {
      char text[32];
      std::snprintf(text, sizeof text, "BTR:%d", status);
      ldrPostError(BTRERR_CANT_CLOSE, text);
    }
    t->fileOpen = 0;
  }
  if (BTR_CONNECTION_T* c = t->connection) {
    if (t->previous) t->previous->next = t->next;
    else if (c->firstTable == t) c->firstTable = t->next;
    if (t->next) t->next->previous = t->previous;
  }
  t->next = t->previous = nullptr;
  // The number leaves the locked files: a table opened under it later is
  // not locked.
  btrFileUnlock(file);
  if (mxbtrTableRegistered(t)) ldrUnregisterFile(file);
  mxbtrTableFree(t);
  if (config->openTables > 0) --config->openTables;
  mxbtrOpenTablesChanged();
  return static_cast<int16_t>(pending());
}

// ---- Emptying ------------------------------------------------------------------

uint16_t mxbtrZeroFileRecreate(BTR_TABLE_T* t) {
  const OWNER_STATE_T owner = fileOwner(t);
  if (uint16_t e = refuseReadOnly(t, owner)) return e;
  if (uint16_t e = engineClose(t, "Closing original (zerofile)")) return e;
  uint16_t created = mxbtrFileCreate(t, BTR_CREATE_OVERWRITE | BTR_CREATE_INDEXES, nullptr);
  if (created) {
    // The old file is opened again; the creation's error stays the answer.
    ERROR_STACK_T* saved = ldrPushErrorStack();
    engineReopen(t, -1);
    if (saved) ldrRestoreErrorStack(saved);
    return created;
  }
  return engineReopen(t, owner.mode);
}

uint16_t mxbtrZeroFileRename(BTR_TABLE_T* t) {
  BTR_CONFIG_T* config = mxbtrConfig();
  const bool byUri = config->databaseMode != 0;
  std::string current, fresh, old;
  char form[BTR_KEY_BUFFER] = {};
  if (byUri) {
    if (uint16_t e = mxbtrTableUriDataForm(t, form, sizeof form)) return e;
    current = form;
  } else {
    current = t->path ? t->path : "";
    if (current.empty() || holdsWildcards(current)) {
      ldrPostError(BTRERR_CANNOT_RENAME, current.c_str());
      return BTRERR_CANNOT_RENAME;
    }
  }
  auto temp = [&](const char* tag, std::string* out) -> uint16_t {
    if (!byUri) return tempPath(current, tag, out);
    uint16_t e = static_cast<uint16_t>(mxbtrUriMakeTemp(t, form, sizeof form, current.c_str(), tag));
    if (e == 0) *out = form;
    return e;
  };
  const OWNER_STATE_T owner = fileOwner(t);
  if (uint16_t e = refuseReadOnly(t, owner)) return e;
  if (uint16_t e = engineClose(t, "Closing original (zerofile)")) return e;
  enum { NOTHING, CREATED, MOVED } stage = NOTHING;
  uint16_t error = temp("BNEW", &fresh);
  if (!error) error = mxbtrFileCreateAt(t, BTR_CREATE_INDEXES, nullptr, fresh.c_str());
  if (!error) stage = CREATED;
  if (!error) error = temp("BOLD", &old);
  if (!error) error = renameRetried(t, current, old, byUri);
  if (!error) {
    stage = MOVED;
    error = renameRetried(t, fresh, current, byUri);
    if (error) {
      char a[BTR_PATH_SIZE], b[BTR_PATH_SIZE], text[2 * BTR_PATH_SIZE + 32];
      mxbtrUriMask(a, sizeof a, fresh.c_str());
      mxbtrUriMask(b, sizeof b, current.c_str());
      std::snprintf(text, sizeof text, "\"%s\" to \"%s\" (zerofile)", a, b);
      ldrPostError(BTRERR_RENAME_FAILED, text);
      error = BTRERR_RENAME_FAILED;
    }
  }
  if (!error) {
    error = engineReopen(t, owner.mode);
    if (!error) {
      // The old file is no longer the table's; a refused delete leaves it
      // under its temporary name.
      ERROR_STACK_T* saved = ldrPushErrorStack();
      removeFile(t, old, byUri);
      if (saved) ldrRestoreErrorStack(saved);
    }
  } else {
    // Back as it was: the new file gone, the table's file under its name.
    ERROR_STACK_T* saved = ldrPushErrorStack();
    if (stage != NOTHING) removeFile(t, fresh, byUri);
    if (stage == MOVED) renameRetried(t, old, current, byUri);
    engineReopen(t, -1);
    if (saved) ldrRestoreErrorStack(saved);
  }
  std::memset(form, 0, sizeof form);
  std::fill(current.begin(), current.end(), '\0');
  std::fill(fresh.begin(), fresh.end(), '\0');
  std::fill(old.begin(), old.end(), '\0');
  return error;
}

uint16_t mxbtrZeroFileDelete(BTR_TABLE_T* t) {
  const uint8_t* client = clientOf(t);
  uint16_t none = 0;
  int16_t status = mxbtrCall(static_cast<uint16_t>(BOP_BEGIN_EXCLUSIVE) + BTR_LOCK_BIAS, nullptr, nullptr, &none, nullptr, 0, client);
  if (status != 0) {
    mxbtrStatusPost(status, "FileDeleteAllRecords", mxbtrTableName(t));
    return pending();
  }
  // Room for the longest record the engine keeps: a stored record may be
  // longer than the table's buffer (its variable part), and one the loop
  // cannot read would end the emptying.
  const int32_t size = 0xFFFF;
  uint8_t* data = mxbtrTrashBuffer(size);
  if (!data) {
    mxbtrCall(BOP_ABORT_TRANSACTION, nullptr, nullptr, &none, nullptr, 0, client);
    return pending();
  }
  uint8_t key[BTR_KEY_BUFFER] = {};
  auto call = [&](uint16_t operation) {
    uint16_t length = static_cast<uint16_t>(size);
    return mxbtrCall(operation, t->positionBlock, data, &length, key, 0, client);
  };
  status = call(BOP_STEP_FIRST);
  while (status == 0) {
    status = call(BOP_DELETE);
    if (status == 0) status = call(BOP_STEP_NEXT);
  }
  if (status == BST_END_OF_FILE) {
    status = mxbtrCall(BOP_END_TRANSACTION, nullptr, nullptr, &none, nullptr, 0, client);
    if (status != 0) mxbtrStatusPost(status, "FileDeleteAllRecords", mxbtrTableName(t));
  } else {
    mxbtrStatusPost(status, "FileDeleteAllRecords", mxbtrTableName(t));
    mxbtrCall(BOP_ABORT_TRANSACTION, nullptr, nullptr, &none, nullptr, 0, client);
  }
  mxbtrRecordUnposition(t);
  if (!pending()) t->recordCount = 0;
  return pending();
}

extern "C" int32_t btrFileDeleteAllRecords(int32_t file) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return -1;
  BTR_TABLE_T* t = mxbtrTableOf(file);
  if (!t) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, "FileDeleteAllRecords");
    return BTRERR_FILE_NOT_OPEN;
  }
  BTR_CONFIG_T* config = mxbtrConfig();
  const uint8_t method = config->zerofileMethod;
  if (method != BTR_ZEROFILE_DELETE) {
    dropError();
    uint16_t error = mxbtrZeroFileRecreate(t);
    if (error && (!config->databaseMode || engineRenames(t))) {
      dropError();
      error = mxbtrZeroFileRename(t);
    }
    if (!error) return 0;
    if (method == BTR_ZEROFILE_CREATE) return error;
    if (error != BTRERR_CANNOT_DELETE && error != BTRERR_CANNOT_RENAME && error != BTRERR_FILE_ACCESS_DENIED &&
        error != BTRERR_FILE_NOT_FOUND)
      return error;
  }
  dropError();
  return mxbtrZeroFileDelete(t);
}

// ---- Deleting ------------------------------------------------------------------

uint16_t mxbtrFileDeleteFiles(BTR_TABLE_T* t) {
  BTR_CONFIG_T* config = mxbtrConfig();
  // The engine file first: a table whose data cannot go keeps its
  // definition, so that no data file is left that no dictionary describes.
  if (t->fileOpen) {
    uint16_t length = 0;
    int16_t status = mxbtrCall(BOP_CLOSE, t->positionBlock, nullptr, &length, nullptr, 0, clientOf(t));
    if (status != 0) {
      char text[32];
      std::snprintf(text, sizeof text, "BTR:%d", status);
      ldrPostError(BTRERR_CANT_CLOSE, text);
      return BTRERR_CANT_CLOSE;
    }
    t->fileOpen = 0;
  }
  if (config->databaseMode) {
    char form[BTR_KEY_BUFFER] = {};
    uint16_t e = mxbtrTableUriDataForm(t, form, sizeof form);
    if (!e) e = static_cast<uint16_t>(mxbtrUriRemove(t, form));
    std::memset(form, 0, sizeof form);
    if (e) return e;
  } else {
    std::string path = t->path ? t->path : "";
    if (path.empty() || holdsWildcards(path)) {
      ldrPostError(BTRERR_CANNOT_DELETE, path.c_str());
      return BTRERR_CANNOT_DELETE;
    }
    if (uint16_t e = static_cast<uint16_t>(mxbtrFileRemove(path.c_str(), 1))) return e;
  }
  // The definition: dictionary rows, the table .int file and the runtime's
  // field-definition file.
  if (uint16_t e = ddfFileDelete(t, t->ddfName)) return e;
  char list[BTR_OPEN_PATH_SIZE], found[BTR_PATH_SIZE];
  mxbtrOpenPath(list, sizeof list);
  std::string stem;
  if (t->intPath && *t->intPath) {
    std::string intPath = t->intPath;
    if (platPatternDirLength(intPath.c_str()) == 0 &&
        mxbtrPathSearch(list, intPath.c_str(), "", sizeof found, found, nullptr) > 0)
      intPath = found;
    if (platFileKind(intPath.c_str()) == PLAT_KIND_FILE && mxbtrFileRemove(intPath.c_str(), 0) != 0) return pending();
    stem = stemOf(nameOf(t->intPath));
  } else {
    stem = stemOf(nameOf(t->dataFile && *t->dataFile ? t->dataFile : (t->path ? t->path : "")));
  }
  if (!stem.empty() && stem.find_first_of("*?") == std::string::npos &&
      mxbtrPathSearch(list, stem.c_str(), ".FD", sizeof found, found, nullptr) > 0 &&
      mxbtrFileRemove(found, 0) != 0)
    return pending();
  return 0;
}

extern "C" int32_t btrFileDelete(int32_t file) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return -1;
  BTR_TABLE_T* t = mxbtrTableOf(file);
  if (!t) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, "FileDelete");
    return BTRERR_FILE_NOT_OPEN;
  }
  uint16_t error = mxbtrFileDeleteFiles(t);
  // The table is closed either way; the first error stays the answer.
  ERROR_STACK_T* saved = error ? ldrPushErrorStack() : nullptr;
  btrFileClose(file, 0);
  if (saved) ldrRestoreErrorStack(saved);
  return error ? error : pending();
}

// ---- Owner names -----------------------------------------------------------------

int32_t mxbtrFileOwnerSet(int32_t file, const char* ownerIn, int32_t mode) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return -1;
  BTR_TABLE_T* t = mxbtrTableOf(file);
  if (!t) {
    ldrPostError(BTRERR_FILE_NOT_OPEN, "SetOwner");
    return BTRERR_FILE_NOT_OPEN;
  }
  if (t->def.restructureCopy || t->underRestructure) {
    ldrPostError(BTRERR_OWNER_RESTRUCTURE, "SetOwner");
    return BTRERR_OWNER_RESTRUCTURE;
  }
  std::string owner = ownerIn ? ownerIn : "";
  // Owner names are secrets of their files: never part of a message.
  if (owner.size() > BTR_OWNER_MAX) {
    ldrPostError(BTRERR_OWNER_TOO_LONG, "SetOwner");
    return BTRERR_OWNER_TOO_LONG;
  }
  if (mode < 0 || mode > 3) {
    ldrPostError(BTRERR_OWNER_MODE, "SetOwner");
    return BTRERR_OWNER_MODE;
  }
  char data[BTR_OWNER_MAX + 1] = {};
  char key[BTR_KEY_BUFFER] = {};
  std::snprintf(data, sizeof data, "%s", owner.c_str());
  std::snprintf(key, sizeof key, "%s", owner.c_str());
  uint16_t length = static_cast<uint16_t>(owner.size() + 1);
  // A file held by another client is waited for as records are.
  int16_t status = owner.empty()
                       ? mxbtrCallRetry(BOP_CLEAR_OWNER, t->positionBlock, nullptr, &length, key, 0, clientOf(t))
                       : mxbtrCallRetry(BOP_SET_OWNER, t->positionBlock, data, &length, key,
                                        static_cast<int8_t>(mode), clientOf(t));
  std::memset(data, 0, sizeof data);
  std::memset(key, 0, sizeof key);
  if (status > 0) {
    mxbtrStatusPost(status, "mxbtrFileOwnerSet", mxbtrTableName(t));
  } else if (!mxbtrStrReplaceFor(&t->owner, owner.c_str(), "mxbtrFileOwnerSet")) {
    // The file's owner is set; only the table's copy of it is missing.
  }
  std::fill(owner.begin(), owner.end(), '\0');
  return static_cast<int32_t>(pending());
}

// ---- Physical name of a restructure copy -----------------------------------------

uint16_t mxbtrPhysicalNameSet(BTR_TABLE_T* copy, const char* nameIn) {
  std::string name = nameIn ? nameIn : "";
  if (upper(name.substr(0, 9)) == "TARNGATE:") name = name.substr(9);
  std::string base = stemOf(nameOf(name)), extension = extensionOf(nameOf(name));
  std::string location = dirOf(name);
  if (upper(extension) == ".INT") extension.clear();
  if (extension.empty()) {
    BTR_CONFIG_T* config = mxbtrConfig();
    const char* ext = config && config->defaultExtension && *config->defaultExtension ? config->defaultExtension : "BTR";
    extension = std::string(".") + (ext[0] == '.' ? ext + 1 : ext);
  }
  const std::string file = base + extension;
  const std::string full = location + file;
  const char* what = "mxbtrPhysicalNameSet";
  if (!mxbtrStrReplaceFor(&copy->def.name, base.c_str(), what) || !mxbtrStrReplaceFor(&copy->dataFile, file.c_str(), what) ||
      !mxbtrStrReplaceFor(&copy->path, full.c_str(), what))
    return BTRERR_OUT_OF_MEMORY;
  std::snprintf(copy->ddfName, sizeof copy->ddfName, "%s", base.c_str());
  return 0;
}

// ---- Helpers restructure and conversion share -----------------------------------

uint16_t mxbtrEngineClose(BTR_TABLE_T* t, const char* text) { return engineClose(t, text); }

uint16_t mxbtrTempPath(const char* path, const char* tag, char* out, size_t size) {
  std::string made;
  if (uint16_t e = tempPath(path ? path : "", tag, &made)) return e;
  std::snprintf(out, size, "%s", made.c_str());
  return 0;
}

uint16_t mxbtrRenameRetried(BTR_TABLE_T* t, const char* from, const char* to, bool byUri) {
  return renameRetried(t, from, to, byUri);
}

uint16_t mxbtrRemoveFile(BTR_TABLE_T* t, const char* which, bool byUri) { return removeFile(t, which, byUri); }
