// The driver side of the runtime's callback table: what every database
// driver library (the SQL drivers and the Btrieve driver) shares. The
// records and numbers are the database interface's own (dbapi.h); a driver
// reaches the runtime only through the 100 stubs below, each of which calls
// the function in its slot of the table handed to mxDLLSetLoaderGlobals with
// the same arguments and answers its result unchanged. No stub checks that
// the table is set, and none adds behaviour.
#pragma once
#include <cstdint>

#include "dbapi.h"

// Links a driver library and the runtime in both directions: the exported functions let the
// runtime hand over its callback table and fetch the driver's operations, and the stubs let the
// driver call back. The table has to be set before the first stub call. All stubs come from one
// list, which a macro turns into declarations here and which other code can expand with a macro of
// its own. LDR_EXPORT gives C linkage, so the names stay unmangled for a lookup by name, and
// default visibility, so they remain exported when the library is built with hidden symbols.
#define LDR_EXPORT extern "C" __attribute__((visibility("default")))

// Module type of a database driver (mxDLLGetModuleType).
enum : uint16_t { LDR_MODULE_DATABASE = 2 };

// The binding exports of every driver library.
LDR_EXPORT uint16_t mxDLLGetModuleType();
// Keeps the table for every later stub call and answers 0; a null table is
// refused with -1 and the table stored before stays in force.
LDR_EXPORT int16_t mxDLLSetLoaderGlobals(LOADER_GLOBALS_T* globals);
// Stores the address of the driver's operation table and copies its export
// prefix with the terminating NUL into the buffer.
LDR_EXPORT void mxDLLGetFuncTable(DRIVER_TABLE_T** table, char* prefix);

// The table in force (null before the first valid mxDLLSetLoaderGlobals).
LOADER_GLOBALS_T* ldrGlobals();

// One line per slot: slot, result, stub name, parameters, arguments.
#define LDR_SLOTS(X)                                                                               \
  X(0, uint16_t, ldrInitialize, (const char* unused, const char* path), (unused, path))            \
  X(1, void, ldrTerminate, (), ())                                                                 \
  X(2, void, ldrClearAllFiles, (), ())                                                             \
  X(3, void, ldrCloseAllFiles, (int32_t mode), (mode))                                             \
  X(4, int32_t, ldrRelate, (int32_t file), (file))                                                 \
  X(5, int32_t, ldrAttach, (int32_t file), (file))                                                 \
  X(6, int32_t, ldrReread, (), ())                                                                 \
  X(7, int32_t, ldrCopyRecords, (int32_t from, int32_t to, int32_t most, int32_t index,            \
                                 void* progress), (from, to, most, index, progress))              \
  X(8, void, ldrOpen, (const char* name, int32_t mode, int32_t* file), (name, mode, file))         \
  X(9, void, ldrClear, (int32_t file), (file))                                                     \
  X(10, void, ldrClose, (int32_t file), (file))                                                    \
  X(11, void, ldrZeroFile, (int32_t file), (file))                                                 \
  X(12, int32_t, ldrDeleteDB, (int32_t file), (file))                                              \
  X(13, int32_t, ldrSort, (int32_t file, int32_t a, int32_t b, int32_t c), (file, a, b, c))        \
  X(14, void, ldrDelete, (int32_t file), (file))                                                   \
  X(15, void, ldrSave, (int32_t file), (file))                                                     \
  X(16, void, ldrFind, (int32_t file, int32_t index, int32_t mode), (file, index, mode))           \
  X(17, int32_t, ldrGetFieldValue, (int32_t file, int32_t field, char* buffer, int32_t offset,     \
                                    int32_t length), (file, field, buffer, offset, length))        \
  X(18, void, ldrSetFieldValue, (int32_t file, int32_t field, const char* text, int32_t offset,    \
                                 int32_t length, int32_t keep), (file, field, text, offset, length, keep)) \
  X(19, void, ldrGetFieldBCD, (int32_t file, int32_t field, NUMBER_T* value), (file, field, value)) \
  X(20, void, ldrSetFieldBCD, (int32_t file, int32_t field, const NUMBER_T* value),                \
    (file, field, value))                                                                          \
  X(21, void, ldrFillField, (int32_t file, int32_t field, int32_t which), (file, field, which))    \
  X(22, int32_t, ldrFieldMap, (int32_t file, const char* name), (file, name))                      \
  X(23, int32_t, ldrCreateField, (int32_t handle, int32_t position), (handle, position))           \
  X(24, int32_t, ldrDeleteField, (int32_t handle, int32_t field), (handle, field))                 \
  X(25, int32_t, ldrCreateIndex, (int32_t handle), (handle))                                       \
  X(26, int32_t, ldrDeleteIndex, (int32_t handle, int32_t index), (handle, index))                 \
  X(27, void, ldrBeginTransaction, (), ())                                                         \
  X(28, void, ldrEndTransaction, (), ())                                                           \
  X(29, void, ldrAbortTransaction, (), ())                                                         \
  X(30, uint16_t, ldrPopError, (uint16_t* number, char* text), (number, text))                     \
  X(31, int16_t, ldrPostError, (uint16_t number, const char* text), (number, text))                \
  X(32, uint16_t, ldrLastError, (), ())                                                            \
  X(33, int16_t, ldrClearErrors, (), ())                                                           \
  X(34, int16_t, ldrFreeErrorStack, (ERROR_STACK_T* stack), (stack))                               \
  X(35, ERROR_STACK_T*, ldrPushErrorStack, (), ())                                                 \
  X(36, int16_t, ldrRestoreErrorStack, (ERROR_STACK_T* stack), (stack))                            \
  X(37, int32_t, ldrStructureStart, (int32_t file, const char* name), (file, name))                \
  X(38, int32_t, ldrStructureEnd, (int32_t handle, int32_t a, int32_t b, void* progress),          \
    (handle, a, b, progress))                                                                      \
  X(39, int32_t, ldrStructureAbort, (int32_t handle), (handle))                                    \
  X(40, int32_t, ldrStructureCopy, (int32_t from, int32_t to), (from, to))                         \
  X(41, int32_t, ldrGetAttribute, (int32_t file, int32_t a, int32_t b, int32_t id), (file, a, b, id)) \
  X(42, void, ldrGetAttributeString, (int32_t file, int32_t a, int32_t b, int32_t id, char* buffer, \
                                      int32_t size), (file, a, b, id, buffer, size))               \
  X(43, void, ldrSetAttribute, (int32_t file, int32_t a, int32_t b, int32_t id, int32_t value),    \
    (file, a, b, id, value))                                                                       \
  X(44, void, ldrSetAttributeString, (int32_t file, int32_t a, int32_t b, int32_t id,              \
                                      const char* text), (file, a, b, id, text))                   \
  X(45, void, ldrLogin, (const char* server, const char* user, const char* password,               \
                         const char* driver), (server, user, password, driver))                    \
  X(46, int32_t, ldrLogout, (const char* server, const char* driver), (server, driver))            \
  X(47, int32_t, ldrCallDriver, (int32_t file, const char* driver, char* text1, char* text2,       \
                                 int32_t number, void* progress, int32_t function),                \
    (file, driver, text1, text2, number, progress, function))                                      \
  X(48, int32_t, ldrOutputAuxFile, (int32_t file, int32_t nameFile, int32_t kind, const char* name), \
    (file, nameFile, kind, name))                                                                  \
  X(49, int32_t, ldrTextToDate, (const char* text), (text))                                        \
  X(50, void, ldrDateToText, (int32_t day, char* text), (day, text))                               \
  X(51, int32_t, ldrNumberToLong, (const NUMBER_T* number), (number))                              \
  X(52, void, ldrLongToNumber, (int32_t value, NUMBER_T* number), (value, number))                 \
  X(53, double, ldrNumberToDouble, (const NUMBER_T* number), (number))                             \
  X(54, void, ldrDoubleToNumber, (double value, NUMBER_T* number), (value, number))                \
  X(55, void, ldrTextToNumber, (const char* text, NUMBER_T* number), (text, number))               \
  X(56, void, ldrNumberToText, (const NUMBER_T* number, char* text, int32_t width,                 \
                                int32_t decimals), (number, text, width, decimals))                \
  X(57, void, ldrUpperString, (int32_t file, char* text), (file, text))                            \
  X(58, void, ldrLowerString, (int32_t file, char* text), (file, text))                            \
  X(59, uint8_t, ldrUpperChar, (int32_t file, uint8_t c), (file, c))                               \
  X(60, uint8_t, ldrLowerChar, (int32_t file, uint8_t c), (file, c))                               \
  X(61, int16_t, ldrCollateCompare, (int32_t file, const char* a, const char* b, int32_t exact),   \
    (file, a, b, exact))                                                                           \
  X(62, bool, ldrIsAlpha, (int32_t file, uint8_t c), (file, c))                                    \
  X(63, bool, ldrIsDigit, (int32_t file, uint8_t c), (file, c))                                    \
  X(64, bool, ldrIsAlnum, (int32_t file, uint8_t c), (file, c))                                    \
  X(65, bool, ldrIsUpper, (int32_t file, uint8_t c), (file, c))                                    \
  X(66, bool, ldrIsLower, (int32_t file, uint8_t c), (file, c))                                    \
  X(67, bool, ldrIsPrint, (int32_t file, uint8_t c), (file, c))                                    \
  X(68, bool, ldrIsPunct, (int32_t file, uint8_t c), (file, c))                                    \
  X(69, bool, ldrIsSpace, (int32_t file, uint8_t c), (file, c))                                    \
  X(70, bool, ldrIsXDigit, (int32_t file, uint8_t c), (file, c))                                   \
  X(71, bool, ldrIsGraph, (int32_t file, uint8_t c), (file, c))                                    \
  X(72, void, ldrNumberAdd, (const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r), (a, b, r))        \
  X(73, void, ldrNumberSubtract, (const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r), (a, b, r))   \
  X(74, void, ldrNumberDivide, (const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r), (a, b, r))     \
  X(75, void, ldrNumberMultiply, (const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r), (a, b, r))   \
  X(76, int16_t, ldrIntFileOpen, (const char* name, int32_t stream), (name, stream))               \
  X(77, int16_t, ldrIntFileClose, (int32_t stream), (stream))                                      \
  X(78, int16_t, ldrIntFileRead, (char* keyword, char* value), (keyword, value))                   \
  X(79, int16_t, ldrIntFileWrite, (const char* keyword, const char* value, int16_t id),            \
    (keyword, value, id))                                                                          \
  X(80, FILE_RECORD_T*, ldrGetFileRecord, (int32_t handle), (handle))                              \
  X(81, void, ldrRegisterFile, (int32_t handle, FILE_RECORD_T* record), (handle, record))          \
  X(82, void, ldrUnregisterFile, (int32_t handle), (handle))                                       \
  X(83, int16_t, ldrCheckNumberText, (const char* text), (text))                                   \
  X(84, void, ldrPushUndo, (void* function, uint16_t code, uint32_t size, uint32_t v1, uint32_t v2, \
                            uint32_t v3, const void* data), (function, code, size, v1, v2, v3, data)) \
  X(85, int16_t, ldrPopUndo, (void* buffer, int32_t size), (buffer, size))                         \
  X(86, void, ldrLoadDriver, (const char* name), (name))                                           \
  X(87, void, ldrUnloadDriver, (const char* name), (name))                                         \
  X(88, const char*, ldrPathNextCandidate, (const char* name), (name))                             \
  X(89, int32_t, ldrFindByRowID, (int32_t file, BUFFER_T* rowId), (file, rowId))                   \
  X(90, int32_t, ldrGetRowID, (int32_t file, BUFFER_T* rowId), (file, rowId))                      \
  X(91, void, ldrBufAlloc, (BUFFER_T* buffer, uint32_t size), (buffer, size))                      \
  X(92, uint32_t, ldrBufResize, (BUFFER_T* buffer, uint32_t size), (buffer, size))                 \
  X(93, void, ldrBufFree, (BUFFER_T* buffer), (buffer))                                            \
  X(94, bool, ldrBufIsEmpty, (const BUFFER_T* buffer), (buffer))                                   \
  X(95, bool, ldrBufEqual, (const BUFFER_T* a, const BUFFER_T* b), (a, b))                         \
  X(96, void, ldrBufCopy, (BUFFER_T* to, const BUFFER_T* from), (to, from))                        \
  X(97, void, ldrBufSwap, (BUFFER_T* a, BUFFER_T* b), (a, b))                                      \
  X(98, int32_t, ldrBufToHex, (const BUFFER_T* buffer, char* text), (buffer, text))                \
  X(99, int32_t, ldrBufFromHex, (BUFFER_T* buffer, const char* text), (buffer, text))

// Uses three of the five columns and drops the slot number and the argument list, which only a
// definition of the stub needs. Row 10, for example, becomes void ldrClose(int32_t file); with its
// parentheses taken from the list. Those parentheses also hold a parameter list together as one
// macro argument despite its commas; a result type has no such cover and so must not contain a
// bare comma. The stubs are declared without LDR_EXPORT, so they have ordinary C++ linkage, unlike
// the binding functions above.
#define LDR_DECLARE(number, result, name, params, args) result name params;
// Declares the 100 stubs, slots 0 to 99. The number in a row is its place in the runtime's table,
// so a row cannot be renumbered or given another signature on this side alone. Parameters and
// arguments are separate columns and must name the same values in the same order: in row 7 the
// parameters from, to, most, index and progress return as the five arguments. Two swapped
// arguments of the same type would still compile. The record types in the signatures must be known
// by this point, hence the include above. The macro is undefined afterwards so its name is free
// again.
LDR_SLOTS(LDR_DECLARE)
#undef LDR_DECLARE
