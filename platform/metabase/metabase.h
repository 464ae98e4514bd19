// The web server's configuration store (its metabase) and the two
// administration classes over it, as the set-up tools reach them.
//
// The store is one text file per installation, "metabase.txt" in the
// directory of the setting VX_WEBSERVER_DIR (default
// $XDG_CONFIG_HOME/morvex/webserver, else ~/.config/morvex/webserver). It is
// a tree of keys named by paths ("/LM/W3SVC/1/ROOT/app"; names compared
// without regard to ASCII case), each holding typed values. Every change is
// written at once, whole, to a temporary file that is then renamed over the
// store, under an exclusive lock of "metabase.lock" beside it; readers take
// the lock shared. A file that does not parse fails every call with
// MB_E_INVALID_DATA and is never rewritten. SaveData writes the store and
// renders the web server's configuration "lighttpd.conf" beside it (see
// mbRenderLighttpd in lighttpdconf.h); lighttpd reads it when it starts.
//
// libmetabase.so ("METABASE.DLL") serves the classes
// CLSID_MSAdminBase (IMSAdminBase) and CLSID_WamAdmin (IWamAdmin) in process;
// its DllRegisterServer writes them into the registry's class keys.
#pragma once
#include <cstdint>

#include "platform/com/interfaces.h"
#include "platform/wintypes/wintypes.h"

typedef DWORD METADATA_HANDLE;

enum : METADATA_HANDLE { METADATA_MASTER_ROOT_HANDLE = 0 };

// Rights of an open key.
enum : DWORD { METADATA_PERMISSION_READ = 1, METADATA_PERMISSION_WRITE = 2 };

// Value attributes. METADATA_INHERIT on a stored value lets the keys below
// inherit it; on a GetData request it asks for inherited values too, which
// come back with METADATA_ISINHERITED added.
enum : DWORD {
  METADATA_NO_ATTRIBUTES = 0,
  METADATA_INHERIT = 0x1,
  METADATA_ISINHERITED = 0x20,
};

// Data types (ALL_METADATA matches any type in a GetData request).
enum : DWORD {
  ALL_METADATA = 0,
  DWORD_METADATA = 1,
  STRING_METADATA = 2,
  BINARY_METADATA = 3,
  EXPANDSZ_METADATA = 4,
  MULTISZ_METADATA = 5,
};

// User types (ALL_METADATA matches any in a GetData request).
enum : DWORD { IIS_MD_UT_SERVER = 1, IIS_MD_UT_FILE = 2, IIS_MD_UT_WAM = 100 };

// Identifiers the web server knows.
enum : DWORD {
  MD_KEY_TYPE = 1002,
  MD_WEB_SVC_EXT_RESTRICTION_LIST = 2168,
  MD_VR_PATH = 3001,
  MD_SCRIPT_MAPS = 6014,
  MD_ACCESS_PERM = 6016,
};

// Identifiers of the store's own (above the web server's range):
// a site key's listening address (string, "127.0.0.1" or "::1") and port
// (DWORD); an application's process mode (DWORD, MB_APP_*) and, after a
// recoverable delete, the mode it had.
enum : DWORD {
  MB_SITE_ADDRESS = 0x10001,
  MB_SITE_PORT = 0x10002,
  MB_APP_MODE = 0x10011,
  MB_APP_RECOVERABLE_MODE = 0x10012,
};
enum : DWORD { MB_APP_INPROC = 0, MB_APP_OUTPROC = 1 };

// Access permission bits of MD_ACCESS_PERM.
enum : DWORD { MD_ACCESS_READ = 1, MD_ACCESS_WRITE = 2, MD_ACCESS_EXECUTE = 4, MD_ACCESS_SCRIPT = 512 };

// The longest key name, in characters with the terminator (EnumKeys'
// buffer), and the deepest key.
enum : DWORD { METADATA_MAX_NAME_LEN = 256, MB_MAX_DEPTH = 64 };
// The largest value, in bytes.
enum : DWORD { MB_MAX_VALUE_BYTES = 131072 };

#define MB_HR(x) HRESULT(int32_t(uint32_t(x)))
enum : HRESULT {
  MB_E_PATH_NOT_FOUND = MB_HR(0x80070003u),       // no such key
  MB_E_ACCESS_DENIED = MB_HR(0x80070005u),        // the handle lacks the right
  MB_E_INVALID_HANDLE = MB_HR(0x80070006u),
  MB_E_INVALID_DATA = MB_HR(0x8007000Du),         // the store does not parse
  MB_E_NOT_SUPPORTED = MB_HR(0x80070032u),
  MB_E_INVALID_PARAMETER = MB_HR(0x80070057u),
  MB_E_INSUFFICIENT_BUFFER = MB_HR(0x8007007Au),  // the required size is given back
  MB_E_INVALID_NAME = MB_HR(0x8007007Bu),
  MB_E_PATH_BUSY = MB_HR(0x80070094u),            // another handle holds the key for writing
  MB_E_BAD_PATHNAME = MB_HR(0x800700A1u),         // a path the web server's configuration cannot hold
  MB_E_ALREADY_EXISTS = MB_HR(0x800700B7u),
  MB_E_NO_MORE_ITEMS = MB_HR(0x80070103u),
  MB_E_CANT_WRITE = MB_HR(0x800703EDu),           // the store or configuration cannot be written
  MD_ERROR_DATA_NOT_FOUND = MB_HR(0x800CC801u),
};
#undef MB_HR

// One value, as SetData takes it and GetData fills it. Strings are UTF-16
// with their terminator; a multi-string is a sequence of terminated strings
// ended by one more terminator.
struct METADATA_RECORD {
  DWORD dwMDIdentifier;
  DWORD dwMDAttributes;
  DWORD dwMDUserType;
  DWORD dwMDDataType;
  DWORD dwMDDataLen;
  BYTE* pbMDData;
  DWORD dwMDDataTag;
};

constexpr CLSID CLSID_MSAdminBase = {0xA9E69610, 0xB80D, 0x11D0, {0xB9, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0xE7, 0x50}};
constexpr CLSID CLSID_WamAdmin = {0x61738644, 0xF196, 0x11D0, {0x99, 0x53, 0x00, 0xC0, 0x4F, 0xD9, 0x19, 0xC1}};

// Keys and values. Paths are relative to the key of `handle` (the master
// root handle: the tree's root), "/"-separated; empty segments are skipped.
// Changes need a handle opened for writing; the master root handle reads
// only.
struct IMSAdminBase : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x70B51430, 0xB6CA, 0x11D0, {0xB9, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0xE7, 0x50}};
  // Adds the key and any missing keys above it; MB_E_ALREADY_EXISTS when
  // the key exists.
  virtual HRESULT AddKey(METADATA_HANDLE handle, LPCWSTR path) = 0;
  // Removes the key with everything below it.
  virtual HRESULT DeleteKey(METADATA_HANDLE handle, LPCWSTR path) = 0;
  // The name of the index-th key below the path (in the order they were
  // added) into `name` (METADATA_MAX_NAME_LEN characters);
  // MB_E_NO_MORE_ITEMS past the last.
  virtual HRESULT EnumKeys(METADATA_HANDLE handle, LPCWSTR path, LPWSTR name, DWORD index) = 0;
  // Writes one value, replacing the key's value of that identifier. DWORD
  // data is 4 bytes; string data (dwMDDataLen 0: up to its terminator)
  // and multi-string data (dwMDDataLen bytes, ending in two terminators)
  // are checked; MB_E_INVALID_PARAMETER for a type above 5, for type 0 or
  // for malformed or oversized data.
  virtual HRESULT SetData(METADATA_HANDLE handle, LPCWSTR path, METADATA_RECORD* record) = 0;
  // Reads the value of record->dwMDIdentifier whose user and data type
  // match the record's (ALL_METADATA: any); with METADATA_INHERIT in
  // record->dwMDAttributes also an inheritable value of a key above.
  // MD_ERROR_DATA_NOT_FOUND when there is none; MB_E_INSUFFICIENT_BUFFER
  // with *required set when dwMDDataLen is too small.
  virtual HRESULT GetData(METADATA_HANDLE handle, LPCWSTR path, METADATA_RECORD* record, DWORD* required) = 0;
  // Opens an existing key. A key open for writing excludes every other
  // handle on it and on the keys below it, in this and other processes; an
  // open waits up to `timeoutMs` for such a handle to close, then answers
  // MB_E_PATH_BUSY.
  virtual HRESULT OpenKey(METADATA_HANDLE handle, LPCWSTR path, DWORD permissions, DWORD timeoutMs,
                          METADATA_HANDLE* opened) = 0;
  virtual HRESULT CloseKey(METADATA_HANDLE handle) = 0;
  // Writes the store and renders lighttpd.conf beside it.
  virtual HRESULT SaveData() = 0;
};

// Applications on keys of the store. Each call takes the key for writing
// (waiting up to 60 s for another handle) and writes the change at once.
struct IWamAdmin : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x29822AB7, 0xF302, 0x11D0, {0x99, 0x53, 0x00, 0xC0, 0x4F, 0xD9, 0x19, 0xC1}};
  // Makes the existing key an application of the mode (nonzero: in
  // process, MB_APP_INPROC; else MB_APP_OUTPROC), replacing an earlier one.
  virtual HRESULT AppCreate(LPCWSTR path, BOOL inProcess) = 0;
  // Removes the key's application (and those below it when recursive); a
  // key without one is left as it is.
  virtual HRESULT AppDelete(LPCWSTR path, BOOL recursive) = 0;
  // The same, keeping each removed application's mode in
  // MB_APP_RECOVERABLE_MODE.
  virtual HRESULT AppDeleteRecoverable(LPCWSTR path, BOOL recursive) = 0;
};
