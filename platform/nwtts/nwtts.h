// Server transaction tracking of file servers (NetWare TTS). This platform
// has no such client library, so every service answers that tracking is not
// available: nothing is flagged transactional and no flag can be set.
#pragma once

struct FIO_FILE_T;

// True when the client library is present and answers.
bool sysNwIsAvailable();
// True when the file server marks the file transactional.
bool sysNwIsTransactional(const FIO_FILE_T* file);
// Sets or clears the transactional mark on the files of an open native
// table (its driver record); true on success.
bool sysNwSetFileTransactional(void* record, bool flag);
// Told when the built-in driver locks a file; true when tracking runs for it.
bool sysNwLockFile(void* record);
