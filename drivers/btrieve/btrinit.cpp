// The configuration block: its creation with every default at the first
// operation that needs the driver, the environment and the configuration
// file over the defaults, and its release by Deinitialize.
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "btrops.h"

// The configured dictionary owner name is a well-known default, not a
// secret; the two after it are the driver's own fallbacks, tried only when
// the configured one is refused.
const char BTR_DEFAULT_DDF_OWNER[] = "Kv2:mQ8r";
const char BTR_SECOND_DDF_OWNER[] = "Tg7#wN3d";
const char BTR_THIRD_DDF_OWNER[] = "Tg4$hR9x";

namespace {
const char DEFAULT_EXTENSION[] = "BTR";
const char DEFAULT_RECID_NAME[] = "RECID";
const char REREAD_VARIABLE[] = "MXREREADOPT";

// Every default of the block after the transaction type and explicit
// locking; false without memory.
bool setDefaults(BTR_CONFIG_T* c) {
  c->transactionsEnabled = 1;
  c->lockReadonly = 0;
  c->lockTimeout = -1;
  c->lockDelay = -1;
  c->lastIndexMethod = BTR_LAST_INDEX_REAL;
  c->useCache = 1;
  c->useCacheExpiration = 1;
  c->convertLongFilenames = 1;
  c->runtimeServerSupport = 0;
  c->useIntFile = 1;
  c->characterSet = BTR_CHARSET_OEM;
  c->reportCacheErrors = 1;
  c->transactionDepth = 0;
  c->pageSize = BTR_DEFAULT_PAGE_SIZE;
  c->renameRetryCount = BTR_DEFAULT_RENAME_RETRIES;
  c->nameBlankReplacement = '_';
  c->comp3SignPos = BTR_COMP3_SIGN_POS;
  c->comp3SignNeg = BTR_COMP3_SIGN_NEG;
  c->signCheck = 1;
  c->recnumMethod = BTR_RECNUM_AUTO_CONFIG;
  c->zerofileMethod = BTR_ZEROFILE_FALLBACK;
  c->autoMarkSysfile = 1;
  c->allowUnlockedUpdates = 0;
  c->padString = 0;
  c->autoLogout = 1;
  c->logHandle = -1;
  c->longMax = BTR_DEFAULT_LONG_MAX;
  c->textType = BTR_TEXT_LONGVAR;
  c->databaseMode = 0;
  c->connectionSerial = 1;
  return mxbtrStrReplace(&c->defaultExtension, DEFAULT_EXTENSION) &&
         mxbtrStrReplace(&c->recidName, DEFAULT_RECID_NAME);
}

bool setDictionaryOwners(BTR_CONFIG_T* c) {
  return mxbtrStrReplace(&c->ddfOwners[0], BTR_DEFAULT_DDF_OWNER) &&
         mxbtrStrReplace(&c->ddfOwners[1], BTR_SECOND_DDF_OWNER) &&
         mxbtrStrReplace(&c->ddfOwners[2], BTR_THIRD_DDF_OWNER);
}
}  // namespace

int16_t mxbtrInitialize() {
  if (mxbtrIsInitialized()) return 0;
  BTR_CONFIG_T* config = nullptr;
  if (!mxbtrAlloc(&config, sizeof(BTR_CONFIG_T))) return -1;
  mxbtrDriverTable()->driverData = config;
  mxbtrTransactionTypeSet(BTR_TXN_EXCLUSIVE);
  mxbtrExplicitLockingSet(1);
  if (!setDefaults(config)) {
    mxbtrConfigFree(config);
    return -1;
  }
  if (std::getenv(REREAD_VARIABLE)) config->allowUnlockedUpdates = 1;
  if (!setDictionaryOwners(config)) {
    mxbtrConfigFree(config);
    return -1;
  }
  int16_t result = mxbtrConfigRead(config);
  if (result == -1) mxbtrConfigFree(config);
  return result;
}

void mxbtrConfigFree(BTR_CONFIG_T* c) {
  if (!c) return;
  for (char** path : {&c->cachePath, &c->uriCachePath, &c->ddfPath, &c->btrPath, &c->intPath}) mxbtrFree(path);
  mxbtrFree(&c->defaultExtension);
  mxbtrFree(&c->recidName);
  mxbtrFree(&c->logPath);
  mxbtrFree(&c->lockedFiles);
  c->lockedCount = c->lockedCapacity = 0;
  while (BTR_OWNER_T* owner = c->owners) {
    c->owners = owner->next;
    mxbtrFree(&owner->name);
    mxbtrFree(&owner);
  }
  mxbtrFree(&c->acs);
  mxbtrFree(&c->acsUpper);
  for (BTR_WORK_BUFFER_T& w : c->work) {
    mxbtrFree(&w.bytes);
    w.size = 0;
  }
  mxbtrFree(&c->cacheBuffer);
  for (char*& owner : c->ddfOwners) mxbtrFree(&owner);
  if (mxbtrDriverTable()->driverData == c) mxbtrDriverTable()->driverData = nullptr;
  mxbtrFree(&c);
}

extern "C" int16_t btrDeinitialize() {
  if (!mxbtrIsInitialized()) return 0;
  // The runtime logs out before it unloads the driver; what a refused logout
  // left is let go here, so that no client keeps its logins at the engine.
  mxbtrConnectionsRelease();
  mxbtrConfigFree(mxbtrConfig());
  return 0;
}
