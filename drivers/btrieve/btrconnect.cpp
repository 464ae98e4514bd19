// Connections: login and logout (file mode: the default connection with the
// empty name; database mode: a login to the engine by "btrv://" address),
// the engine versions of a login, the list of server names and automatic
// logout when the last table closes.
#include <cstdio>
#include <cstring>
#include <string>

#include "btrops.h"

BTR_DICTIONARY_HOOKS_T mxbtrDictionaryHooks = {mxbtrDictionaryOpenHook, mxbtrDictionaryClose};

namespace {
const char* orEmpty(const char* text) { return text ? text : ""; }

// The login address: "btrv://", the user and "@" when given, the name, "?"
// and "pwd=" with the password when one is given.
std::string loginUri(const char* name, const char* user, const char* password) {
  std::string uri = "btrv://";
  if (user && *user) uri += std::string(user) + "@";
  uri += std::string(name) + "?";
  if (password && *password) uri += std::string("pwd=") + password;
  return uri;
}

// Whether the login's texts stay the parts they are meant to be: the
// address is read by separators, so a user, server name or password holding
// one would name another database or other parameters.
bool loginPartsStay(const char* name, const char* user, const char* password) {
  if (std::strpbrk(name, "@?&")) return false;
  if (user && std::strpbrk(user, "@/?&=")) return false;
  if (password && std::strchr(password, '&')) return false;
  // Without a user the first "@" or "/" of the whole address is a separator.
  if (password && !(user && *user) && std::strpbrk(password, "@/")) return false;
  // Without a "/" in the name the first "/" of the password would end the host.
  if (password && !std::strchr(name, '/') && std::strchr(password, '/')) return false;
  return true;
}

void readVersions(BTR_CONNECTION_T* c) {
  uint8_t answer[BTR_VERSION_SIZE] = {};
  uint16_t length = sizeof answer;
  BTR_TABLE_T* file = c->dictionary[0];
  // The answer is taken as it comes; a refusal leaves the blocks empty.
  mxbtrCall(BOP_VERSION, file ? file->positionBlock : nullptr, answer, &length, nullptr, 0, c->client);
  for (int i = 0; i < 3; ++i) {
    const uint8_t* b = answer + 5 * i;
    c->versions[i].version = b[0] | b[1] << 8;
    c->versions[i].revision = b[2] | b[3] << 8;
    c->versions[i].type = static_cast<char>(b[4]);
  }
}

void freeDictionaries(BTR_CONNECTION_T* c) {
  bool any = false;
  for (BTR_TABLE_T* t : c->dictionary) any = any || t;
  if (any && mxbtrDictionaryHooks.close) mxbtrDictionaryHooks.close(c);
  for (BTR_TABLE_T*& t : c->dictionary) {
    mxbtrTableFree(t);
    t = nullptr;
  }
}

void listRemove(BTR_CONNECTION_T* c) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (c->previous) c->previous->next = c->next;
  else if (config->firstConnection == c) config->firstConnection = c->next;
  if (c->next) c->next->previous = c->previous;
  c->next = c->previous = nullptr;
}

// Login steps after the record is in the list; false when an error is pending.
bool loginSteps(BTR_CONNECTION_T* c, const char* user, const char* password) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (config->databaseMode && mxbtrUriLogin(c, user, password) != 0) return false;
  for (BTR_TABLE_T*& t : c->dictionary) {
    if (!mxbtrAllocFor(&t, sizeof(BTR_TABLE_T), "btrLogin (fileblocks)")) return false;
    t->connection = c;
  }
  if (mxbtrDictionaryHooks.open && mxbtrDictionaryHooks.open(c, user, password) != 0) return false;
  if (ldrLastError() != 0) return false;
  readVersions(c);
  return ldrLastError() == 0;
}
}  // namespace

BTR_CONNECTION_T* mxbtrConnectionFind(const char* name) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (!config) return nullptr;
  for (BTR_CONNECTION_T* c = config->firstConnection; c; c = c->next)
    if (mxbtrNameCompare(c->name, orEmpty(name)) == 0) return c;
  return nullptr;
}

bool mxbtrTableRegistered(const BTR_TABLE_T* table) {
  return table->fileNumber != 0 &&
         ldrGetFileRecord(table->fileNumber) == reinterpret_cast<const FILE_RECORD_T*>(table);
}

int16_t mxbtrUriLogin(BTR_CONNECTION_T* c, const char* user, const char* password) {
  std::string uri = loginUri(c->name, user, password);
  // Shown with every character of the password masked, also those after an
  // "&" that the address's own masking would take for the next parameter.
  const std::string stars(password ? std::strlen(password) : 0, '*');
  const std::string shown = loginUri(c->name, user, password ? stars.c_str() : nullptr);
  char masked[BTR_PATH_SIZE];
  std::snprintf(masked, sizeof masked, "%s", shown.c_str());
  if (uri.size() >= BTR_KEY_BUFFER || !loginPartsStay(c->name, user, password)) {
    ldrPostError(BTRERR_BAD_URI, masked);
    return BTRERR_BAD_URI;
  }
  char key[BTR_KEY_BUFFER] = {};
  std::memcpy(key, uri.data(), uri.size());
  int16_t status = mxbtrCall(BOP_LOGIN, nullptr, nullptr, nullptr, key, BKEY_LOGIN, c->client);
  std::memset(key, 0, sizeof key);
  std::fill(uri.begin(), uri.end(), '\0');
  if (status != 0) {
    mxbtrStatusPost(status, "Login failed with URI:", masked);
    return static_cast<int16_t>(ldrLastError());
  }
  // Kept without the password: the engine's logout names the database only.
  std::string kept = loginUri(c->name, user, nullptr);
  return mxbtrStrReplace(&c->loginUri, kept.c_str()) ? 0 : static_cast<int16_t>(BTRERR_OUT_OF_MEMORY);
}

void mxbtrUriLogout(BTR_CONNECTION_T* c) {
  if (!c->loginUri) return;
  char key[BTR_KEY_BUFFER] = {};
  std::snprintf(key, sizeof key, "%s", c->loginUri);
  int16_t status = mxbtrCall(BOP_LOGIN, nullptr, nullptr, nullptr, key, BKEY_LOGOUT, c->client);
  if (status != 0) {
    char masked[BTR_PATH_SIZE], text[BTR_PATH_SIZE + 32];
    mxbtrUriMask(masked, sizeof masked, c->loginUri);
    std::snprintf(text, sizeof text, "Can't logout with URI %s", masked);
    mxbtrStatusPost(status, text, nullptr);
  }
  mxbtrFree(&c->loginUri);
}

void mxbtrLogoutOne(BTR_CONNECTION_T* c) {
  BTR_CONFIG_T* config = mxbtrConfig();
  for (BTR_TABLE_T* t = c->firstTable; t; t = t->next)
    if (!mxbtrTableRegistered(t)) ldrPostError(BTRERR_TABLE_NOT_REGISTERED, nullptr);
  // A table whose close leaves it in the list keeps the connection.
  while (BTR_TABLE_T* t = c->firstTable) {
    btrFileClose(t->fileNumber, 0);
    if (c->firstTable == t) return;
  }
  mxbtrFree(&c->name);
  listRemove(c);
  freeDictionaries(c);
  mxbtrUriLogout(c);
  mxbtrFree(&c->ddfOwner);
  // The log is shared by all connections: closed with the last of them.
  if (!config->firstConnection) mxbtrLogClose(&config->logHandle);
  mxbtrCall(BOP_RESET, nullptr, nullptr, nullptr, nullptr, 0, c->client);
  mxbtrFree(&c);
}

void mxbtrConnectionsRelease() {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (!config) return;
  while (BTR_CONNECTION_T* c = config->firstConnection) {
    listRemove(c);
    freeDictionaries(c);
    mxbtrFree(&c->name);
    mxbtrFree(&c->loginUri);
    mxbtrFree(&c->ddfOwner);
    // The engine forgets the client's logins and files: a later start
    // numbers its logins from the first serial again.
    mxbtrCall(BOP_RESET, nullptr, nullptr, nullptr, nullptr, 0, c->client);
    mxbtrFree(&c);
  }
  mxbtrLogClose(&config->logHandle);
}

void mxbtrOpenTablesChanged() {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (config && config->openTables == 0 && config->autoLogout) btrLogout("");
}

extern "C" int16_t btrLogin(const char* server, const char* user, const char* password) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return static_cast<int16_t>(ldrLastError());
  const char* name = orEmpty(server);
  if (mxbtrConnectionFind(name)) {
    btrLogout(name);
    if (ldrLastError() != 0) return static_cast<int16_t>(ldrLastError());
  }
  BTR_CONFIG_T* config = mxbtrConfig();
  BTR_CONNECTION_T* c = nullptr;
  if (!mxbtrAllocFor(&c, sizeof(BTR_CONNECTION_T), "btrLogin")) return BTRERR_OUT_OF_MEMORY;
  if (!mxbtrStrReplaceFor(&c->name, name, "btrLogin (servername)")) {
    mxbtrFree(&c);
    return BTRERR_OUT_OF_MEMORY;
  }
  c->next = config->firstConnection;
  if (c->next) c->next->previous = c;
  config->firstConnection = c;
  mxbtrClientIdMake(c->clientId, ++config->connectionSerial);
  c->client = c->clientId;
  if (!loginSteps(c, user, password)) {
    // The half-built connection goes under an error stack of its own, so
    // that its clean-up runs and the login's first error stays pending.
    uint16_t first = ldrLastError();
    ERROR_STACK_T* saved = ldrPushErrorStack();
    btrLogout(name);
    if (saved) {
      ldrRestoreErrorStack(saved);
    } else {
      // No stack was current (the database layer keeps one while it runs).
      ldrClearErrors();
      ldrPostError(first, nullptr);
    }
    return static_cast<int16_t>(ldrLastError());
  }
  // A log that cannot be opened is reported once; the driver goes on without it.
  if (config->logPath && config->logHandle < 0 && !config->logFailed &&
      mxbtrLogOpen(&config->logHandle, config->logPath) != 0)
    config->logFailed = 1;
  return static_cast<int16_t>(ldrLastError());
}

extern "C" int32_t btrLogout(const char* server) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (!config) return 0;
  const char* name = orEmpty(server);
  for (BTR_CONNECTION_T* c = config->firstConnection; c && ldrLastError() == 0;) {
    BTR_CONNECTION_T* next = c->next;
    if (!*name || mxbtrNameCompare(c->name, name) == 0) mxbtrLogoutOne(c);
    c = next;
  }
  return ldrLastError();
}

extern "C" int32_t btrGetServerName(int32_t index, char* buffer, int32_t size) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (!config) {
    if (index > 0) ldrPostError(BTRERR_BAD_ARGUMENT, "GetServerName");
    return 0;
  }
  int32_t count = 0;
  for (BTR_CONNECTION_T* c = config->firstConnection; c; c = c->next) {
    ++count;
    if (count != index || !buffer) continue;
    if (static_cast<int32_t>(std::strlen(c->name)) < size)
      std::memcpy(buffer, c->name, std::strlen(c->name) + 1);
    else
      ldrPostError(BTRERR_BUFFER_TOO_SMALL, "GetServerName");
  }
  if (index < 0 || index > count) ldrPostError(BTRERR_BAD_ARGUMENT, "GetServerName");
  return count;
}
