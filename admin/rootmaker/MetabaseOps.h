// The operations with which the set-up tools prepare the web server for a
// web application: virtual directories, applications, the ".wso" script
// mapping of the web-service endpoint and its entry in the web server's list
// of allowed web-service extensions.
//
// Each operation returns TRUE on success and FALSE on failure, writes a
// one-line outcome text into `text` (at most `size` bytes with the NUL) and
// on failure leaves the failing HRESULT or Windows error as the thread's
// last error. Nothing is rolled back: values written before a failing step
// stay. Metabase paths are narrow (ANSI) texts of at most
// WEBADMIN_MAX_PATH characters; a longer one fails with
// ERROR_FILENAME_EXCED_RANGE and the operation's first failure text.
//
// The operations use the two administration objects of WEBADMIN_T, which
// the calling program creates (CoCreateInstance of CLSID_MSAdminBase and
// CLSID_WamAdmin) and releases.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/metabase/metabase.h"

struct WEBADMIN_T {
  IMSAdminBase* adminBase = nullptr;
  IWamAdmin* wamAdmin = nullptr;
};
// The process's administration objects.
WEBADMIN_T& webAdmin();

enum : size_t { WEBADMIN_MAX_PATH = 259, WEBADMIN_TEXT_MAX = 1024 };
// How long every key open waits for another handle.
enum : DWORD { WEBADMIN_KEY_TIMEOUT_MS = 60000 };

// A multi-string: NUL-terminated UTF-16 strings followed by one more NUL.
typedef std::vector<char16_t> MULTISZ_T;

// Primitives: each opens its key below the master root handle for reading
// and writing, and closes it again. FALSE with the last error set.
// Adds the key after the path's last "/" below the part before it
// (ERROR_INVALID_PARAMETER for a path without "/" or ending in it).
BOOL AddMetabaseKey(const char* path);
// Writes one value on the key itself: DWORD data is 4 bytes, string data
// a narrow text converted to UTF-16, binary data `length` bytes; type 0
// and multi-strings fail with ERROR_NOT_SUPPORTED, a type above 5 with
// ERROR_INVALID_PARAMETER.
BOOL SetMetabaseData(const char* path, DWORD id, DWORD attributes, DWORD userType, DWORD dataType, DWORD length,
                     const void* data);
// The multi-string value (with METADATA_INHERIT also an inherited one); a
// missing value gives an empty array.
BOOL GetMetabaseMultiSz(const char* path, DWORD id, DWORD attributes, DWORD userType, MULTISZ_T& list);
BOOL SetMetabaseMultiSz(const char* path, DWORD id, DWORD attributes, DWORD userType, const MULTISZ_T& list);
// The product directory: the "VMXRootDir" value of HKLM\SOFTWARE\Tellmarch
// Worldwide\Visual Morvex\12.0\Defaults (with its trailing backslash);
// empty when it is not registered.
std::string GetProductRootDir();

// The metabase path of an application operation: a path that starts with
// "/" as it is, any other with "/LM/" in front.
std::string waMetabasePath(const char* path);
// The ".wso" script mapping and the web-service extension entry for a
// product directory.
std::string waScriptMapping(const std::string& productDir);
std::string waExtensionEntry(const std::string& productDir);
// The list editing of CreateWebServiceMapping (drop the ".wso" entries,
// cut at the first empty entry, append `mapping`) and of EnableWebServices
// (drop the "VMX120" entries, cut, append `entry` when enabling).
void waEditScriptMaps(MULTISZ_T& list, const std::u16string& mapping);
void waEditRestrictionList(MULTISZ_T& list, const std::u16string& entry, bool enable);

BOOL CreateVirtualRoot(const char* name, const char* physicalPath, DWORD permissions, DWORD site, char* text,
                       size_t size);
// A name that is empty or ends in "/" fails with ERROR_INVALID_PARAMETER
// and the first failure text, nothing deleted.
BOOL DeleteVirtualRoot(const char* name, DWORD site, char* text, size_t size);
BOOL CreateApplication(const char* path, BOOL inProcess, char* text, size_t size);
BOOL DeleteApplication(const char* path, BOOL recoverable, BOOL recursive, char* text, size_t size);
BOOL CreateWebServiceMapping(const char* path, char* text, size_t size);
BOOL EnableWebServices(char* text, size_t size, BOOL enable);
