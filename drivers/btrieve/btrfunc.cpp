// The driver's own functions, reached through the runtime's Call_Driver: file
// conversion, owner names, the transaction and locking settings, the driver
// and engine versions, and a test of the progress callback.
#include <cstdio>
#include <cstring>

#include "btrops.h"

namespace {
// Callers pass these values as plain numbers, so a value must keep its meaning once in use. 29 has
// no name here but is handled, as FN_ENGINE_VERSION_1 + 1.
enum DRIVER_FUNCTION : int32_t {
  FN_CONVERT = 1, FN_OWNER_ADD = 10, FN_OWNER_SET = 11, FN_OWNER_CLEAR = 12, FN_OWNERS_EMPTY = 13,
  FN_DDF_OWNER = 14, FN_TXN_TYPE_SET = 20, FN_TXN_TYPE_GET = 21, FN_LOCKING_SET = 22, FN_LOCKING_GET = 23,
  FN_SIGN_CHECK_SET = 24, FN_SIGN_CHECK_GET = 25, FN_DRIVER_VERSION = 26, FN_DATABASE_MODE = 27,
  FN_ENGINE_VERSION_1 = 28, FN_ENGINE_VERSION_3 = 30, FN_TEST_CALLBACK = 999,
};
// One version block is five bytes: two for the version, two for the revision, one for the type
// character. VERSION_TEXT is the room, terminator included, that a caller's text buffer must have.
enum : int32_t { VERSION_BLOCK = 5, VERSION_TEXT = 16 };
const char NO_VERSION[] = "0.0.0";

// A type of zero marks a block that was never filled and gives "0.0.0"; a null buffer is left
// alone.
void putVersion(char* out, const BTR_VERSION_T& v) {
  if (!out) return;
  if (v.type == 0) std::snprintf(out, VERSION_TEXT, "%s", NO_VERSION);
  else std::snprintf(out, VERSION_TEXT, "%d.%d.%c", v.version, v.revision, v.type);
}

// The engine's answer to Version without a table, through a client of its
// own (serial: the low 16 bits of the time).
void engineVersion(int32_t block, char* out) {
  uint8_t client[BTR_CLIENT_ID];
  mxbtrClientIdMake(client, static_cast<uint16_t>(mxbtrSeconds() & 0xFFFF));
  // Zeroed so that a block the engine leaves out of its answer keeps type zero and reads as
  // "0.0.0".
  uint8_t data[BTR_VERSION_SIZE] = {};
  uint8_t key[BTR_KEY_BUFFER] = {};
  uint16_t length = sizeof data;
  BTR_VERSION_T v{};
  if (mxbtrCall(BOP_VERSION, nullptr, data, &length, key, 0, client) == 0) {
    // Block 1 starts at byte 5. The numbers are stored low byte first: bytes 0x0C 0x01 make 12 +
    // 256 = 268.
    const uint8_t* b = data + VERSION_BLOCK * block;
    v.version = b[0] | b[1] << 8;
    v.revision = b[2] | b[3] << 8;
    v.type = static_cast<char>(b[4]);
  }
  putVersion(out, v);
}

void ownersEmpty() {
  BTR_CONFIG_T* c = mxbtrConfig();
  // The head moves on before its entry is freed, so the list never points at released memory; the
  // name is overwritten while its length can still be read.
  while (BTR_OWNER_T* owner = c->owners) {
    c->owners = owner->next;
    if (owner->name) std::memset(owner->name, 0, std::strlen(owner->name));
    mxbtrFree(&owner->name);
    mxbtrFree(&owner);
  }
}

int32_t result() { return static_cast<int32_t>(ldrLastError()); }
}  // namespace

extern "C" int32_t btrDriver(int32_t file, const char*, char* text1, char* text2, int32_t number, void* progress,
                             int32_t function) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return -1;
  BTR_CONFIG_T* c = mxbtrConfig();
  auto callback = reinterpret_cast<BTR_CALLBACK_T>(progress);
  switch (function) {
    case FN_CONVERT: return static_cast<int16_t>(mxbtrFileConvert(file, number, text1, text2, callback));
    case FN_OWNER_ADD: mxbtrOwnerAdd(text1 ? text1 : ""); return result();
    case FN_OWNER_SET:
    case FN_OWNER_CLEAR:
      // Clearing is setting an empty name, so FN_OWNER_SET with a null or empty text1 clears the
      // owner too. The mode in number must be 0 to 3 in either case.
      return mxbtrFileOwnerSet(file, function == FN_OWNER_SET ? (text1 ? text1 : "") : "", number);
    case FN_OWNERS_EMPTY: ownersEmpty(); return 0;
    case FN_DDF_OWNER: mxbtrDdfOwnerSet(text1 ? text1 : ""); return result();
    case FN_TXN_TYPE_SET: mxbtrTransactionTypeSet(number); return result();
    case FN_TXN_TYPE_GET: return mxbtrTransactionTypeGet();
    case FN_LOCKING_SET: mxbtrExplicitLockingSet(number); return result();
    case FN_LOCKING_GET: return mxbtrExplicitLockingGet();
    case FN_SIGN_CHECK_SET: mxbtrSignCheckSet(number); return result();
    case FN_SIGN_CHECK_GET: return mxbtrSignCheckGet();
    case FN_DRIVER_VERSION:
      if (text1) mxbtrDriverVersionText(text1, VERSION_TEXT);
      return 0;
    case FN_DATABASE_MODE: return c->databaseMode;
    case FN_ENGINE_VERSION_1:
    case FN_ENGINE_VERSION_1 + 1:
    case FN_ENGINE_VERSION_3: {
      // Functions 28, 29 and 30 become blocks 0, 1 and 2.
      const int32_t block = function - FN_ENGINE_VERSION_1;
      // Without a table only the first two blocks are asked of the engine; the third is answered
      // "0.0.0".
      if (file == 0) {
        if (block < 2) engineVersion(block, text1);
        else putVersion(text1, BTR_VERSION_T{});
        return 0;
      }
      BTR_TABLE_T* t = mxbtrTableOf(file);
      // An unknown table or one without a connection also returns 0, so "0.0.0" in the text is the
      // only sign.
      putVersion(text1, t && t->connection ? t->connection->versions[block] : BTR_VERSION_T{});
      return 0;
    }
    case FN_TEST_CALLBACK: return mxbtrCallback(callback, "Test Callback", BTR_PROGRESS_STEP);
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "Function: %d", function);
      ldrPostError(BTRERR_BAD_FUNCTION, text);
      return BTRERR_BAD_FUNCTION;
    }
  }
}
