// The administrator's access to the web server's configuration store: the
// two process-wide administration objects, reading a string value, listing
// virtual directories, and the web-share operations on a web site.
//
// The objects are created once (CreateMetabaseObjects) and released once
// (ReleaseMetabaseObjects); nothing here creates them on demand. Without
// them every function fails at once and leaves its output unchanged.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/metabase/metabase.h"

namespace helm {
// The web server's share operations return FALSE with the last error set;
// HRESULT 0x800700B7: the object already exists.
enum : DWORD { HELM_ALREADY_EXISTS = 0x800700B7u };

// 0 when both objects exist (each created only when missing), -1 at the
// first creation that fails.
int CreateMetabaseObjects();
// Releases the application object, then the administration object.
int ReleaseMetabaseObjects();
bool HaveMetabaseObjects();

// The string value at "/" of an open key, UTF-16 with its terminator, read
// with one retry of the required size. A missing value gives true and an
// empty buffer; other failures false with the last error set.
bool GetMetabaseString(METADATA_HANDLE key, DWORD id, DWORD attributes, DWORD userType, std::vector<char16_t>& buffer);
inline bool IsMetabaseValueEmpty(const std::vector<char16_t>& buffer) { return buffer.empty(); }

// Adds every virtual directory directly below the key (a path not starting
// with "/" is taken below "/LM/") with a non-empty path to `map`, name to
// directory. False with the last error when the key does not open.
bool EnumVirtualDirectories(const std::string& path, std::map<std::string, std::string>& map);

// The share operations on web site `site`, their paths
// "/LM/W3SVC/<site>/ROOT/<name>"; the outcome text in `text`. Without the
// objects: FALSE and an empty text.
BOOL CreateVirtualRoot(const char* name, const char* directory, DWORD permissions, DWORD site, char* text,
                       size_t size);
BOOL CreateApplication(const char* name, BOOL inProcess, DWORD site, char* text, size_t size);
BOOL CreateWebServiceMapping(const char* name, DWORD site, char* text, size_t size);
}  // namespace helm
