// The web server's configuration rendered from the store: lighttpd.conf in
// the store's directory (private to the metabase library and its tests).
//
// Every site key "/LM/W3SVC/<number>" holding an address (MB_SITE_ADDRESS)
// and a port (MB_SITE_PORT) is served on that socket with its ROOT key's
// path as document root and every virtual directory below (key type
// "IIsWebVirtualDir" with a path of its own) as an alias; Windows-form
// paths go through the file layer's name mapping. Each key below ROOT
// governs its URLs by its inherited values: without read permission its
// static files are refused (403); ".wso" URLs reach the FastCGI host only
// where the script maps hold ".wso" with a module named "Soapwell.dll", the
// permissions hold script or execute, and the restriction list of
// "/LM/W3SVC" allows that module ("1"); elsewhere they are refused. ".wso"
// files are never served as files. A key whose name or path cannot be put
// into the configuration refuses its URLs, and a bad name those of every key
// below it. URLs find their keys without regard to ASCII case, as key names
// are compared; an alias matches only as its virtual directory is spelt, so
// other spellings of it are refused.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/metabase/mbtree.h"

struct MB_RENDER_ENV_T {
  std::string storeDir;   // where the configuration and the host's sockets go
  std::string hostPath;   // the FastCGI host program
  std::vector<std::pair<std::string, std::string>> hostEnvironment;  // passed on to the host
  uint32_t maxBodyKiB = 4096;
};

// This process's rendering environment for the store in `dir`: the host
// VX_SOAPWELL_HOST, else soapwell-fcgi beside the running program; the
// settings of the host that are set here; VX_HTTP_MAX_BODY (KiB, default
// 4096).
MB_RENDER_ENV_T mbRenderEnvironment(const std::string& dir);

// The configuration's text; false when a path of the environment cannot be
// written in lighttpd's syntax, or the store's directory is too long for
// the sockets in it.
bool mbLighttpdText(const MB_KEY_T& root, const MB_RENDER_ENV_T& env, std::string& out);

// Writes dir/lighttpd.conf (and the upload directory beside it);
// MB_E_BAD_PATHNAME when the environment's paths cannot be written.
HRESULT mbRenderLighttpd(const MB_KEY_T& root, const std::string& dir);
