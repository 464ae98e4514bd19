// The registry: the roots HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, and
// HKEY_CLASSES_ROOT as HKEY_LOCAL_MACHINE\SOFTWARE\Classes. Each root is one
// readable text file in the directory of the setting VX_REGISTRY_DIR (else
// "$HOME/.config/morvex/registry"): "hklm.reg" and "hkcu.reg".
//
// Key and value names compare without regard to case and keep the case they
// were created with; subkeys enumerate in name order, values in the order
// they were first set. An open key is a handle of the handle table with the
// access rights it was opened with, and every call checks them
// (ERROR_ACCESS_DENIED). A text (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) set
// through the narrow calls is stored terminated, and one found without its
// terminator reads back terminated through them.
//
// The UTF-16 calls (...W) work on the same keys and values: names and texts
// are kept in the ANSI code page (1252), so a character of a text that it
// cannot show is kept as "?". A key or value name holding such a character
// names nothing that can be kept: it is not found (ERROR_FILE_NOT_FOUND)
// and not created or set (ERROR_INVALID_PARAMETER), so it never reaches the
// key or value named with "?" in its place. A text reads back through them exactly as it was written: with
// its NUL when written with it, without when written without; REG_EXPAND_SZ
// comes back unexpanded. Text data of an odd byte length is refused
// (ERROR_INVALID_PARAMETER).
//
// Every call sees the file as it is: a writer takes an exclusive lock on the
// root's lock file, reads the file again, changes it and renames a new file
// over it, so writers in several processes lose nothing. A file that does not
// parse answers ERROR_REGISTRY_CORRUPT and is never written over.
#pragma once
#include "platform/wintypes/wintypes.h"

typedef DWORD REGSAM;

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;   // not kept here: ERROR_INVALID_HANDLE

enum : DWORD {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

enum : REGSAM {
  KEY_QUERY_VALUE = 0x1,
  KEY_SET_VALUE = 0x2,
  KEY_CREATE_SUB_KEY = 0x4,
  KEY_ENUMERATE_SUB_KEYS = 0x8,
  KEY_NOTIFY = 0x10,
  KEY_CREATE_LINK = 0x20,
  KEY_WOW64_64KEY = 0x100,
  KEY_WOW64_32KEY = 0x200,
  REG_DELETE = 0x10000,
  REG_READ_CONTROL = 0x20000,
  KEY_READ = 0x20019,
  KEY_WRITE = 0x20006,
  KEY_EXECUTE = 0x20019,
  KEY_ALL_ACCESS = 0xF003F,
  REG_MAXIMUM_ALLOWED = 0x02000000,
  REG_GENERIC_ALL = 0x10000000,
  REG_GENERIC_WRITE = 0x40000000,
  REG_GENERIC_READ = 0x80000000,
};

enum : DWORD {
  REG_OPTION_NON_VOLATILE = 0,
  REG_CREATED_NEW_KEY = 1,
  REG_OPENED_EXISTING_KEY = 2,
  REG_KEY_NAME_MAX = 255,        // characters of one key name
  REG_KEY_DEPTH_MAX = 512,       // levels of keys below a root
  REG_VALUE_NAME_MAX = 16383,
};

// Opens root\subKey (null or empty: the key itself) with `access`.
// ERROR_FILE_NOT_FOUND when it does not exist.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result);
// Opens or creates the key and the keys above it (creating needs
// KEY_CREATE_SUB_KEY on `key`); `disposition` tells which happened.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                        SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);
LSTATUS RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result);
LSTATUS RegCloseKey(HKEY key);
// Reads a value (null or empty name: the key's default value). With a null
// `data` answers the size; a short buffer gives ERROR_MORE_DATA and the size
// needed; ERROR_FILE_NOT_FOUND when there is no such value.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// Deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED otherwise).
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// The index-th subkey (name order) or value (first-set order); sizes count
// characters without the terminator on the way out and with it on the way
// in. ERROR_NO_MORE_ITEMS past the end, ERROR_MORE_DATA for a short buffer.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, LPSTR keyClass,
                      DWORD* classSize, FILETIME* lastWrite);
LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize);
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameSize, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);
LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, DWORD* classSize, DWORD* reserved, DWORD* subKeys,
                         DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                         DWORD* maxValueLength, DWORD* securityDescriptorSize, FILETIME* lastWrite);
// The UTF-16 forms of the calls above; sizes of names in characters, of
// data in bytes.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                        SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameSize, DWORD* reserved, LPWSTR keyClass,
                      DWORD* classSize, FILETIME* lastWrite);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameSize, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataSize);

enum : DWORD {
  REG_NOTIFY_CHANGE_NAME = 0x1,
  REG_NOTIFY_CHANGE_ATTRIBUTES = 0x2,
  REG_NOTIFY_CHANGE_LAST_SET = 0x4,
  REG_NOTIFY_CHANGE_SECURITY = 0x8,
  REG_NOTIFY_THREAD_AGNOSTIC = 0x10000000,
};
// Asks for one signal of `event` (asynchronous) or waits (not asynchronous)
// until the next committed write of the root file that holds the key, by
// this process or any other; closing the key signals a pending request too.
// The subtree flag and the filter are accepted, but any write of the root
// file counts: a signal may come for another key of the same root, so the
// caller reads again what it watches. Needs KEY_NOTIFY; an asynchronous
// request needs an event.
LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous);

// Writes are on disk when they return; nothing is left to flush.
LSTATUS RegFlushKey(HKEY key);
