// Server transaction tracking of native database files on NetWare servers,
// through the NetWare client library "calwin32.dll" (loaded at the first use
// while MX_REREAD_REQUIRED is on, from the runtime's library directories).
// Without the library, or in single-user operation, every call answers "not
// available" (0) and the engine works without server transactions.
#pragma once
#include <cstdint>

struct NATIVE_FILE_RECORD_T;

enum : int32_t {
  NW_CONNECTIONS_MAX = 52,        // entry 0 stands for local files
  NW_STATE_UNTRACKED = 1,         // the connection has no transaction tracking
  NW_STATE_TRACKED = 2,           // tracking available, no transaction open
  NW_STATE_IN_TRANSACTION = 3,    // a server transaction is open
  NW_ATTR_TRANSACTIONAL = 0x10,   // bit of a file's extended attributes
  NW_TTS_AVAILABLE = 0x89FF,      // NWTTSIsAvailable: tracking on that server
  NW_ERR_UNAVAILABLE = 4288,      // a NetWare function called while the library is missing
};

// Nonzero when tracking is available; the first call with MX_REREAD_REQUIRED
// on loads the library and its 14 functions.
int32_t sysNwInit();
int32_t sysNwBegin();                                  // as sysNwInit
// 1 when the file's stored transaction kind is below 2; otherwise whether a
// server transaction is open on its connection (begun here when the
// connection has tracking). The entry is found once and kept in the record.
int32_t sysNwBeginFile(NATIVE_FILE_RECORD_T* file);
void sysNwCommit();                                    // ends every open server transaction
void sysNwAbort();                                     // aborts them
// Nonzero when the first candidate of the name that the server answers for
// has the transactional attribute.
int32_t sysNwIsTransactional(const char* name);
// Nonzero when a candidate of the name accepted the change.
int32_t sysNwSetByName(const char* name, int32_t set);
// Sets ".dat" (its answer), then ".vld" and ".k1" to ".k16" (failures ignored).
int32_t sysNwSetTableTransactional(const char* root, int32_t set);
// The data file, the variable-length file and every index of an open table;
// nonzero when every file that counts accepted (an index whose definition's
// top bit is set does not count, nor the variable-length file of a table
// without one). Needs the data file's server to offer tracking.
int32_t sysNwSetFileTransactional(NATIVE_FILE_RECORD_T* table, int32_t set);
// Nonzero when the server of the name's first candidate offers tracking.
int32_t sysNwServerHasTts(const char* name);

// The connection entry of a path (0 for local files, when tracking is not
// available or when the table is full) and an entry's state (0 outside).
int32_t sysNwFileConnection(const char* path);
int32_t sysNwEntryState(int32_t entry);
// Frees the library; every function answers "not available" and posts 4288.
void sysNwUnload();
// Forgets everything (the end of the run; tests): the next use starts anew.
void sysNwReset();
