// The runtime's transactions over every connection: only the outermost
// start of a connection begins an engine transaction and only the matching
// commit or abort ends it. Each table keeps a copy of its record state from
// the start, which an abort puts back.
#include "btrops.h"

namespace {
bool transactionsOff() {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return true;
  return !mxbtrConfig()->transactionsEnabled;
}

int16_t connectionCall(BTR_CONNECTION_T* c, uint16_t operation) {
  uint8_t block[BTR_POSITION_BLOCK] = {};
  uint8_t key[BTR_KEY_BUFFER] = {};
  uint16_t length = 0;
  return mxbtrCall(operation, block, nullptr, &length, key, 0, c->client);
}

// One level less on the connection; at 0 its tables leave the transaction.
void connectionLeave(BTR_CONNECTION_T* c, bool restore, bool committed) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (config->transactionDepth > 0) --config->transactionDepth;
  if (c->transactionNesting > 0) --c->transactionNesting;
  if (c->transactionNesting != 0) return;
  for (BTR_TABLE_T* t = c->firstTable; t; t = t->next) {
    if (restore) mxbtrFileStatusRestore(t);
    t->inTransaction = 0;
    t->committed = committed;
  }
}
}  // namespace

extern "C" {
void btrTransactionStart() {
  if (transactionsOff()) return;
  BTR_CONFIG_T* config = mxbtrConfig();
  if (config->openTables <= 0) return;
  bool began = false;
  for (BTR_CONNECTION_T* c = config->firstConnection; c && !ldrLastError(); c = c->next) {
    if (c->transactionNesting == 0 && config->beginOperation != 0) {
      int16_t status = connectionCall(c, config->beginOperation);
      if (status != 0) {
        mxbtrStatusPost(status, "TransactionStart", nullptr);
        break;
      }
      began = true;
    }
    ++config->transactionDepth;
    ++c->transactionNesting;
    for (BTR_TABLE_T* t = c->firstTable; t; t = t->next) {
      if (mxbtrFileStatusStore(t) != 0) break;
      t->inTransaction = 1;
      t->committed = 0;
    }
  }
  if (!ldrLastError() && config->explicitLocking) {
    for (int32_t i = 0; i < config->lockedCount && !ldrLastError(); ++i) {
      BTR_TABLE_T* t = mxbtrTableOf(config->lockedFiles[i]);
      if (!t) continue;
      // An empty file has nothing to lock; a refused lock has posted 4106.
      int16_t status = mxbtrRecordRereadLocked(t);
      if (status > 0 && status != BST_END_OF_FILE) mxbtrStatusPost(status, "TransactionStart", mxbtrTableName(t));
    }
  }
  if (ldrLastError() && began) btrTransactionAbort();
}

int32_t btrTransactionCommit() {
  if (transactionsOff()) return ldrLastError();
  BTR_CONFIG_T* config = mxbtrConfig();
  if (config->transactionDepth <= 0) return ldrLastError();
  for (BTR_CONNECTION_T* c = config->firstConnection; c && !ldrLastError(); c = c->next) {
    if (c->transactionNesting <= 0) continue;
    if (c->transactionNesting == 1 && config->beginOperation != 0) {
      int16_t status = connectionCall(c, BOP_END_TRANSACTION);
      if (status != 0) mxbtrStatusPost(status, "TransactionCommit", nullptr);
    }
    connectionLeave(c, false, ldrLastError() == 0);
  }
  return ldrLastError();
}

void btrTransactionAbort() {
  if (transactionsOff()) return;
  BTR_CONFIG_T* config = mxbtrConfig();
  if (config->transactionDepth <= 0) return;
  for (BTR_CONNECTION_T* c = config->firstConnection; c; c = c->next) {
    if (c->transactionNesting <= 0) continue;
    if (c->transactionNesting == 1 && config->beginOperation != 0) {
      int16_t status = connectionCall(c, BOP_ABORT_TRANSACTION);
      if (status != 0) mxbtrStatusPost(status, "TransactionAbort", nullptr);
    }
    connectionLeave(c, true, false);
  }
}
}
