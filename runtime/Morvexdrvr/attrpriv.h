// Private to the attribute modules: the database-level attributes (ids
// below 100) that the runtime answers itself, and shared helpers.
#pragma once
#include <cstdint>

// Posts 4285 when MX_REPORT_UNSUPPORTED_ATTRIBUTES is on.
void attrUnsupported();
// Copies text into buffer when it fits with its terminator; else 4101.
void attrPutText(char* buffer, int32_t size, const char* text);

int32_t attrDatabaseGet(int32_t file, int32_t id);
void attrDatabaseSet(int32_t id, int32_t value);
void attrDatabaseGetString(int32_t file, int32_t a, int32_t id, char* buffer, int32_t size);
void attrDatabaseSetString(int32_t id, const char* text);
