// The Windows data types the runtime's calls into the platform are written
// in. Handles are opaque 32-bit values handed out by the platform's typed
// tables, never addresses; only a fixed global memory block and a loaded
// resource are named by their address, as the callers expect.
#pragma once
#include <cstdint>

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef char CHAR;
typedef char16_t WCHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef uint64_t ULONGLONG;

typedef uint32_t HANDLE;     // kernel objects (process, thread, mapping, event)
typedef uint32_t HMODULE;    // loaded libraries and pseudo-modules
typedef uint32_t HINSTANCE;
typedef uint32_t HRSRC;      // a resource found in a module
typedef uint32_t HKEY;       // registry keys
typedef uint32_t HGLOBAL;    // global memory blocks
typedef uint32_t HLOCAL;
typedef LONG LSTATUS;        // registry results: an ERROR_* code
typedef int (*FARPROC)();     // an export; callers cast it to its real type

static_assert(sizeof(HANDLE) == 4 && sizeof(void*) == 4, "the platform is 32-bit");

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Results of the waits.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// A resource or module name given as a number: MAKEINTRESOURCE.
inline LPCSTR MAKEINTRESOURCEA(uint32_t id) { return reinterpret_cast<LPCSTR>(uintptr_t(uint16_t(id))); }
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// Security attributes are accepted and not used: there are no access control
// lists here.
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8, "FILETIME is 8 bytes");
