// The registry as the runtime uses it: a process-wide location (root key,
// base path, product subkey and section) under which values are read and
// written, keys opened by path, and the walk of a key's values and sub-keys.
#pragma once
#include <cstdint>

enum : uint32_t {
  SYS_REG_ROOT_USER = 0x80000001u,
  SYS_REG_ROOT_MACHINE = 0x80000002u,
  SYS_REG_TEXT_MAX = 4096,
  SYS_REG_FIRST_MAX = 255,   // characters of the first path element
};

void sysRegSetRoot(uint32_t root, const char* base);
void sysRegGetRoot(uint32_t* root, char* base, uint32_t size);
// An empty or null text restores that part's default.
void sysRegSetLocation(const char* product, const char* section);
void sysRegResetLocation();
void sysRegSetOemConversion(int32_t flag);
void sysSetRegistryAccess(int32_t access);
int32_t sysGetRegistryAccess();

// Values of root\base\product\section (a null section: the current one).
// The buffer or target is left unchanged when the key or value is missing;
// the readers answer true when the value was found.
bool sysRegReadString(const char* section, const char* name, char* buffer, uint32_t size);
bool sysRegWriteString(const char* name, const char* text);
bool sysRegReadNumber(const char* section, const char* name, int32_t* value);
bool sysRegWriteNumber(const char* section, const char* name, int32_t value);

// Keys below root\base: a handle, or 0 on failure.
uint32_t sysRegCreateKey(const char* path);
uint32_t sysRegOpenKey(const char* path);
void sysRegCloseKey(uint32_t key);

// The walk of a key. Each item is offered to the sink: message 915 for a
// sub-key (its handle, its name), 916 for a 32-bit value (name, number), 917
// for a text value (name, text); an answer of 0 stops that part of the walk.
// Answers the number of sub-keys visited.
enum : int32_t { SYS_REG_MSG_KEY = 915, SYS_REG_MSG_NUMBER = 916, SYS_REG_MSG_TEXT = 917 };
typedef int32_t (*SYS_REG_SINK_T)(int32_t message, const char* name, uint32_t handle, int32_t number,
                                  const char* text);
int32_t sysRegEnumKey(uint32_t key, int32_t withValues, int32_t recursive, SYS_REG_SINK_T sink);
