/*
 * Answers false from every function, without looking at any argument.
 */
#include "platform/nwtts/nwtts.h"

bool sysNwIsAvailable() { return false; }

bool sysNwIsTransactional(const FIO_FILE_T*) { return false; }

bool sysNwSetFileTransactional(void*, bool) { return false; }

bool sysNwLockFile(void*) { return false; }
