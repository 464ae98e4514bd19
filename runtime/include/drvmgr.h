// Driver manager: the list of database drivers (the built-in driver first,
// then the driver libraries in load order), the loading and binding of
// driver libraries, the runtime's callback table handed to every driver,
// the start and end of the database layer, the start-up options, and the
// driver-wide operations Login, Logout and Call_Driver. Also the
// compatibility layer that gives drivers of conformance 0 row ids and the
// driver-level attributes.
//
// A driver name is a plain name: letters, digits and underscores, at most
// DRV_NAME_MAX characters, optionally followed by ".dll" (any case). The
// library is looked for only in the runtime's library directories (the
// setting VX_LIBRARY_PATH, else the directory of the runtime itself).
#pragma once
#include <cstddef>
#include <cstdint>

#include "dbapi.h"

enum : int32_t {
  DRV_NAME_MAX = API_DRIVER_NAME_SIZE - 1,
  DRV_PREFIX_SIZE = 32,         // export prefix buffer handed to mxDLLGetFuncTable
  DRV_BOUND_OPERATIONS = 38,    // slots 0..37 bound by export name
  DRV_COPIED_BYTES = 176,       // header and slots 0..37 of an old driver's table
  DRV_MODULE_DATABASE = 2,      // mxDLLGetModuleType of a database driver
  DRV_ENGINE_TEXTS = 16,        // start-up option slots of engine message texts
  DRV_OPTION_ENGINE_TEXT = 15,  // start-up option keys
  DRV_OPTION_DRIVER = 16,
  DRV_CONFORMANCE_CURRENT = 1,
};

enum DRV_ERROR : uint16_t {
  DRVERR_NOT_FOUND = 4103,
  DRVERR_IN_TRANSACTION = 4143,
  DRVERR_CANT_LOAD = 4255,
};

// Exports of a driver library.
using DLL_GET_MODULE_TYPE_T = uint16_t (*)();
using DLL_SET_LOADER_GLOBALS_T = int16_t (*)(LOADER_GLOBALS_T* globals);  // -1 refuses
using DLL_GET_FUNC_TABLE_T = void (*)(DRIVER_TABLE_T** table, char* prefix);

// Driver operations the manager calls.
using DRV_DEINITIALIZE_T = void (*)();
using DRV_LOGIN_T = void (*)(const char* server, const char* user, const char* password);
using DRV_LOGOUT_T = int32_t (*)(const char* server);
using DRV_DRIVER_T = int32_t (*)(int32_t file, const char* driver, char* text1, char* text2,
                                 int32_t number, void* progress, int32_t function);

// The name of driver operation 0..37 as exports spell it after the prefix.
const char* drvOperationName(int32_t slot);

// ---- The callback table ----------------------------------------------------

// The one callback table of the runtime, in slot order.
LOADER_GLOBALS_T* apiLoaderGlobals();
// The runtime name of callback slot 0..99 (null outside).
const char* cbSlotName(int32_t slot);

// ---- Loading and the list --------------------------------------------------

// Loads and binds the named driver library and appends it to the list.
// Already listed: nothing. No name: 4099. A library without
// mxDLLGetModuleType (or answering 0): no driver and no error. Everything
// else that fails: 4255 with the name as text.
void Load_Driver(const char* name);
// Logs the named library driver out, deinitialises and frees it and takes it
// off the list. Unknown names and the built-in driver are ignored.
void Unload_Driver(const char* name);

DRIVER_TABLE_T* drvFindBySuffix(const char* suffix);  // case does not count
// The named driver, loaded when it is not listed; null when there is none.
DRIVER_TABLE_T* drvGetOrLoad(const char* name);
// The driver at *position (from 1), advancing the position; null at the end.
DRIVER_TABLE_T* drvNext(int32_t* position);
// The position of the named driver (0 when absent) and its library (null
// for the built-in driver).
int32_t drvFindModule(const char* name, void** library);
void* drvLibraryAt(int32_t number);
// The built-in driver's table, put first in the list by apiInitialize.
void drvSetBuiltinTable(DRIVER_TABLE_T* table);
DRIVER_TABLE_T* drvBuiltinTable();

// ---- The database layer's start and end ------------------------------------

// Starts the layer once: a new error stack, the open path, the list with the
// built-in driver, the locale formats and the queued drivers. Answers 0, or
// the first error's number after tearing the layer down again (no error
// stays pending then). The first argument is not read.
uint16_t apiInitialize(const char* unused, const char* openPath);
// Ends the layer: restructures aborted, transaction aborted, files and
// intermediate streams closed, drivers logged out and unloaded.
void apiTerminate();
bool apiIsInitialized();
// Database items of the settings file: key 15 puts a copy of the text into
// engine text slot 0..15 (else 4099, -1); key 16 loads the named driver, or
// queues it before the layer starts (answering the queue length); any other
// key answers key - 16.
int32_t apiSetStartupOption(const char* text, int32_t key, int32_t slot);
// Engine text of a slot given at start-up; null for the default text.
const char* drvEngineText(int32_t slot);

// ---- Driver-wide operations --------------------------------------------------

// With a driver name that driver (loaded when needed; 4103 when none), else
// every driver in list order, logging all out again at the first error.
// 4143 inside a transaction.
void Login(const char* server, const char* user, const char* password, const char* driver);
// -1 while disabled. Every driver (answer 0) or the named one (its answer;
// 4103 when not listed). 4143 inside a transaction.
int32_t Logout(const char* server, const char* driver);
// The driver's Driver operation with the same seven arguments: the named
// driver (loaded when needed; 4103) or the driver of the open file (72).
// 0 while disabled or an error is pending.
int32_t Call_Driver(int32_t file, const char* driver, char* text1, char* text2, int32_t number,
                    void* progress, int32_t function);

// ---- Driver libraries (the runtime's operating-system services) -------------

enum : int32_t {
  SYS_LIBRARY_FAILED = -1,       // all ones in the low 16 bits
  SYS_LIBRARY_NAME_MAX = 255,
  SYS_PROC_NAME_SIZE = 256,
};

// Loads the library of a plain driver name; the 32-bit result has the module
// type in its low 16 bits and the high 16 bits of the library's acceptance of
// the callback table in its high ones; -1 for any other name or when it
// cannot be loaded. Without check answers 0. Otherwise a library without
// "mxDLLGetModuleType" answers 0 and stays loaded; when the module type is
// not 0 and a table is given, "mxDLLSetLoaderGlobals" must exist and not
// answer -1, else the library is freed and the answer is -1; otherwise the
// answer is the module type (with the acceptance's high half).
int32_t sysDriverLibraryLoad(const char* name, void** module, LOADER_GLOBALS_T* globals, uint16_t check);
// The library's file name: the name with ".dll" unless its upper-cased form
// holds ".DLL"; false when it does not fit.
bool sysLibraryFileName(const char* name, char* out, size_t size);
// Loads a library by file name through the module table (one handle for
// every spelling of a name): 0, or -1 (also for a name with a directory part).
int32_t sysLibraryLoad(const char* name, void** module);
// The export name to look up for `name` (a buffer the next call reuses).
const char* sysProcName(const char* name);
// 0 and the address, or -1 when the name is null or not exported.
int16_t sysLibraryProc(void* module, const char* name, void** address);
int16_t sysLibraryFree(void* module);  // 0 when freed, -1 otherwise
// A name the driver manager accepts: DRV_NAME_MAX letters, digits or
// underscores, optionally ending in ".dll".
bool sysIsPlainDriverName(const char* name);

// ---- Compatibility layer -----------------------------------------------------

enum COMPAT_ERROR : uint16_t {
  COMPAT_ERR_NO_ROW_ID = 25,
  COMPAT_ERR_ROW_ID_SIZE = 4503,
};
enum : int32_t { COMPAT_ROW_ID_SIZE = 4, COMPAT_NAME_SIZE = 16 };

// Wraps the table's attribute operations (slots 30..33) and gives it row-id
// operations over the record number (slots 38 and 39).
void compatInstall(const char* driverName, DRIVER_TABLE_T* table);
void compatRemoveDriver(const char* driverName);
bool compatKnowsDriver(const char* driverName);
// Row ids of 4 bytes holding the record number.
int32_t compatFindByRowID(int32_t file, BUFFER_T* rowId);
int32_t compatGetRowID(int32_t file, BUFFER_T* rowId);
// Empties the layer (tests and the end of the database layer).
void compatReset();
