// The build descriptor of the SQL driver framework. One source is built as
// each SQL driver library; what differs between the builds is fixed here at
// compile time: the export prefix (DRV_BUILD_PREFIX, a token given by the
// build), the driver name and suffix of the operation table, the texts the
// driver shows, and the hooks through which a build changes single steps.
#pragma once
#include <cstdint>

#ifndef DRV_BUILD_PREFIX
#define DRV_BUILD_PREFIX ODBC
#endif
#define DRV_PASTE_(a, b) a##b
#define DRV_PASTE(a, b) DRV_PASTE_(a, b)
#define DRV_STRING_(a) #a
#define DRV_STRING(a) DRV_STRING_(a)
// The export name of an operation: the prefix followed by the operation.
#define DRV_OP(name) DRV_PASTE(DRV_BUILD_PREFIX, name)
#define DRV_PREFIX_TEXT DRV_STRING(DRV_BUILD_PREFIX)
// An operation export of the library.
#define DRV_EXPORT extern "C" __attribute__((visibility("default")))

struct DRV_BUILD_T {
  const char* driverName;     // operation-table name, box caption, config file stem
  const char* suffix;         // data-file suffix of the operation table
  const char* versionText;    // shown by the diagnostic dump
  const char* platformText;   // "running on ..." in the dump
  // Turns a statement diagnostic into a runtime error number of the build's
  // own (0 keeps the caller's number, -1 ignores the diagnostic); null: none.
  int32_t (*statementStateRule)(const char* state, int32_t nativeError, int32_t number);
  // The statement that empties a table ("DELETE FROM" or "TRUNCATE TABLE")
  // on a data source of this DBMS name; null: the framework's choice.
  const char* (*deleteAllVerb)(const char* dbmsName);
};

// The descriptor of this build (defined by the library, e.g. rillgate/).
extern const DRV_BUILD_T drvBuild;
