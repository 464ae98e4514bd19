// Open's links to the driver list, the file list and intermediate files.
#include "dbopen_links.h"
#include "drvmgr.h"
#include "filelist.h"
#include "intfile.h"

// Forwards each call unchanged to the driver manager, the file list or the intermediate-file
// reader. The intermediate-file calls share one read stream, so a file has to be opened before its
// keywords are read, and closed afterwards.
DRIVER_TABLE_T* dboGetOrLoadDriver(const char* name) { return drvGetOrLoad(name); }

DRIVER_TABLE_T* dboFindBySuffix(const char* extension) { return drvFindBySuffix(extension); }

int32_t dboFindLogicalName(const char* name, FILELIST_ENTRY_T* entry) { return flFindByName(name, entry); }

int16_t dboIntOpen(const char* name) { return apiIntFileOpen(name, INT_STREAM_READ); }

int16_t dboIntRead(char* keyword, char* value) { return apiIntFileRead(keyword, value); }

void dboIntClose() { apiIntFileClose(INT_STREAM_READ); }

const char* dboIntName() { return apiIntFileName(INT_STREAM_READ); }
