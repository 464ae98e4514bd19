// Internals shared by the record store's files.
#pragma once
#include "mxerror.h"
#include "natfile.h"

inline bool natErrorPending() { return errState.pending != 0; }
// A control block for checking a header image before it is used.
DM_FILE_T* natScratchFile();
// The compression operations in use: this engine's own unless replaced.
const NAT_VLD_OPS_T* natVldOps();
extern const NAT_VLD_OPS_T dmCompressionOps;
// Posts `number` with the engine's context text of the selected table.
void natPostWithContext(uint16_t number, const char* operation);
// Multi-user option of the runtime.
bool natMultiUser();
// "NT_SHARED": the file layer locks every transfer itself.
bool natNtShared();
