// Rendering lighttpd.conf from the store (see lighttpdconf.h).
#include "platform/metabase/lighttpdconf.h"

#include <arpa/inet.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/codepage/codepage.h"
#include "platform/fileio/platfile.h"
#include "platform/metabase/mbstore.h"

namespace {
const char CONF_FILE[] = "lighttpd.conf";
const char16_t VIRTUAL_DIR_TYPE[] = u"IIsWebVirtualDir";
const char16_t WSO_EXTENSION[] = u".wso";
const char16_t ENDPOINT_MODULE[] = u"soapwell.dll";  // compared in lower case
// The host's settings passed on from the rendering program.
const char* const HOST_SETTINGS[] = {"VX_REGISTRY_DIR", "VX_LIBRARY_PATH", "MXPIPEDIR",  "VX_ENDPOINT_DIR",
                                     "VX_PROFILE_DIR",  "VX_EVENTLOG_DIR", "VX_HTTPEXT_THREADS",
                                     "VX_OEM_CODEPAGE"};

// Whether the text can stand in a lighttpd string as it is.
bool plainText(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return false;
  return true;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::u16string lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

// A stored text as the narrow (ANSI) bytes the file layer takes; false when
// a character has none.
bool narrow(const std::u16string& text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, &usedDefault);
  if (n <= 0) return false;
  out.resize(size_t(n));
  n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, &usedDefault);
  return n > 0 && !usedDefault;
}

// A Windows-form path of the store as a host directory; false when it does
// not map to an absolute path the configuration can hold.
bool hostPath(const std::u16string& stored, std::string& out) {
  std::string name;
  if (stored.empty() || !narrow(stored, name)) return false;
  char mapped[PLAT_PATH_MAX];
  if (platMapName(name.c_str(), mapped, sizeof mapped) != 0) return false;
  out = mapped;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return !out.empty() && out[0] == '/' && plainText(out);
}

// A URL path as a regular expression matching it exactly.
std::string pattern(const std::string& url) {
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : url) {
    if (std::isalnum(c) || c == '/' || c == '_' || c == '-') {
      out.push_back(char(c));
    } else {
      out += "\\x";
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0xF]);
    }
  }
  return out;
}

std::vector<std::u16string> fields(const std::u16string& entry) {
  std::vector<std::u16string> out(1);
  for (char16_t c : entry) {
    if (c == u',') out.emplace_back();
    else out.back().push_back(c);
  }
  return out;
}

std::u16string moduleName(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return lower(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

const MB_VALUE_T* ownValue(const MB_KEY_T& key, DWORD id, DWORD type) {
  const MB_VALUE_T* v = key.value(id);
  return v && v->dataType == type ? v : nullptr;
}

DWORD dwordOf(const MB_VALUE_T* v) {
  DWORD n = 0;
  if (v && v->dataType == DWORD_METADATA && v->data.size() == 4) std::memcpy(&n, v->data.data(), 4);
  return n;
}

// What one key below a site's ROOT makes of its URLs.
struct URL_RULE_T {
  std::string prefix;     // "/app/sub"; empty for the site's root
  std::string directory;  // the alias target of a virtual directory, else empty
  std::string aliasPrefix;  // the prefix of the nearest virtual directory at or above, else empty
  bool refused = false;   // every URL refused
  bool badName = false;   // its prefix holds a name the configuration cannot hold
  bool read = false;
  bool webService = false;
};

struct SITE_T {
  std::string socket;  // "127.0.0.1:8080", "[::1]:8080"
  std::string number;
  std::string documentRoot;
  std::vector<URL_RULE_T> rules;
};

class Renderer {
 public:
  Renderer(const MB_KEY_T& root, const MB_RENDER_ENV_T& env) : root_(root), env_(env) {
    // The modules the restriction list allows, by their path.
    const MB_KEY_T* w3svc = mbFind(root, {u"LM", u"W3SVC"});
    if (const MB_VALUE_T* list = w3svc ? ownValue(*w3svc, MD_WEB_SVC_EXT_RESTRICTION_LIST, MULTISZ_METADATA) : nullptr)
      for (const std::u16string& e : mbMultiEntries(list->data)) {
        std::vector<std::u16string> f = fields(e);
        if (f.size() >= 2 && f[0] == u"1") allowed_.push_back(lower(f[1]));
      }
  }

  std::vector<SITE_T> sites() {
    std::vector<SITE_T> out;
    const MB_KEY_T* lm = root_.child(u"LM");
    const MB_KEY_T* w3svc = lm ? lm->child(u"W3SVC") : nullptr;
    if (!w3svc) return out;
    std::set<std::string> sockets;
    for (const auto& site : w3svc->children) {
      SITE_T s;
      if (!siteSocket(*site, s) || !sockets.insert(s.socket).second) continue;
      narrow(site->name, s.number);
      const MB_KEY_T* siteRoot = site->child(u"ROOT");
      URL_RULE_T top;
      const MB_VALUE_T* path = siteRoot ? ownValue(*siteRoot, MD_VR_PATH, STRING_METADATA) : nullptr;
      if (!path || !hostPath(mbStringText(path->data), s.documentRoot)) {
        s.documentRoot = env_.storeDir + "/no-document-root";
        top.refused = true;
      }
      std::vector<const MB_KEY_T*> chain{&root_, lm, w3svc, site.get(), siteRoot};
      if (siteRoot) collect(chain, top, s.rules);
      else s.rules.push_back(top);
      out.push_back(std::move(s));
    }
    return out;
  }

 private:
  bool siteSocket(const MB_KEY_T& site, SITE_T& s) {
    if (site.name.empty() || site.name.size() > 10 ||
        !std::all_of(site.name.begin(), site.name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      return false;
    const MB_VALUE_T* address = ownValue(site, MB_SITE_ADDRESS, STRING_METADATA);
    DWORD port = dwordOf(ownValue(site, MB_SITE_PORT, DWORD_METADATA));
    std::string text;
    if (!address || port == 0 || port > 65535 || !narrow(mbStringText(address->data), text)) return false;
    unsigned char buf[16];
    if (inet_pton(AF_INET, text.c_str(), buf) == 1) s.socket = text + ":" + std::to_string(port);
    else if (inet_pton(AF_INET6, text.c_str(), buf) == 1) s.socket = "[" + text + "]:" + std::to_string(port);
    else return false;
    return true;
  }

  bool webService(const std::vector<const MB_KEY_T*>& chain, DWORD permissions) {
    if (!(permissions & (MD_ACCESS_SCRIPT | MD_ACCESS_EXECUTE))) return false;
    const MB_VALUE_T* maps = mbEffectiveValueOn(chain, MD_SCRIPT_MAPS, true);
    if (!maps || maps->dataType != MULTISZ_METADATA) return false;
    for (const std::u16string& e : mbMultiEntries(maps->data)) {
      std::vector<std::u16string> f = fields(e);
      if (f.size() < 2 || lower(f[0]) != WSO_EXTENSION || moduleName(f[1]) != ENDPOINT_MODULE) continue;
      if (std::find(allowed_.begin(), allowed_.end(), lower(f[1])) != allowed_.end()) return true;
    }
    return false;
  }

  // The rule of the key last in `chain` (the keys from the root down; its
  // prefix and whether it is refused set by the caller), then those of the
  // keys below it.
  void collect(std::vector<const MB_KEY_T*>& chain, URL_RULE_T rule, std::vector<URL_RULE_T>& out) {
    const MB_KEY_T& key = *chain.back();
    DWORD permissions = dwordOf(mbEffectiveValueOn(chain, MD_ACCESS_PERM, true));
    rule.read = permissions & MD_ACCESS_READ;
    rule.webService = webService(chain, permissions);
    out.push_back(rule);
    for (const auto& c : key.children) {
      URL_RULE_T child;
      std::string name;
      if (!narrow(c->name, name) || name == "." || name == "..") continue;  // no URL reaches it
      child.prefix = rule.prefix + "/" + name;
      child.refused = rule.refused;
      child.aliasPrefix = rule.aliasPrefix;
      const MB_VALUE_T* type = ownValue(*c, MD_KEY_TYPE, STRING_METADATA);
      const MB_VALUE_T* path = ownValue(*c, MD_VR_PATH, STRING_METADATA);
      if (type && lower(mbStringText(type->data)) == lower(VIRTUAL_DIR_TYPE)) {
        child.refused = !path || !hostPath(mbStringText(path->data), child.directory);
        if (child.refused) child.directory.clear();
        else child.aliasPrefix = child.prefix;
      }
      // A name that cannot be written refuses its key and every key below,
      // virtual directories included: their prefixes hold it too.
      child.badName = rule.badName || !plainText(name) || name.find_first_of("$%") != std::string::npos;
      if (child.badName) {
        child.refused = true;
        child.directory.clear();
      }
      chain.push_back(c.get());
      collect(chain, child, out);
      chain.pop_back();
    }
  }

  const MB_KEY_T& root_;
  const MB_RENDER_ENV_T& env_;
  std::vector<std::u16string> allowed_;
};

// The URL conditions of one rule, inside its $HTTP["url"] block.
void ruleBody(std::string& out, const URL_RULE_T& r) {
  const char* deny = "url.access-deny = ( \"\" )";
  const char* anyWso = "$HTTP[\"url\"] =~ \"(?i)\\.wso(/|$)\"";
  if (r.refused || (!r.read && !r.webService)) {
    out += std::string("    ") + deny + "\n";
    return;
  }
  // An alias matches its virtual directory's name only as it is spelt;
  // another spelling would reach the files of the directory above.
  if (!r.aliasPrefix.empty())
    out += "    $HTTP[\"url\"] !~ " + quoted("^" + pattern(r.aliasPrefix) + "(/|$)") + " { " + deny + " }\n";
  if (!r.webService) {
    out += std::string("    ") + anyWso + " { " + deny + " }\n";
  } else if (!r.read) {
    out += std::string("    $HTTP[\"url\"] !~ \"\\.wso(/|$)\" { ") + deny + " }\n";
  } else {
    // Only the lower-case extension reaches the host; other spellings
    // would be served as files.
    out += std::string("    ") + anyWso + " { $HTTP[\"url\"] !~ \"\\.wso(/|$)\" { " + deny + " } }\n";
  }
}

void siteBlock(std::string& out, const SITE_T& s, const MB_RENDER_ENV_T& env) {
  out += "\n# Site " + s.number + "\n$SERVER[\"socket\"] == " + quoted(s.socket) + " {\n";
  out += "  server.document-root = " + quoted(s.documentRoot) + "\n";
  if (std::any_of(s.rules.begin(), s.rules.end(), [](const URL_RULE_T& r) { return r.webService && !r.refused; })) {
    out += "  fastcgi.server = ( \".wso\" => ( (\n";
    out += "    \"bin-path\" => " + quoted(env.hostPath) + ",\n";
    out += "    \"socket\" => " + quoted(env.storeDir + "/soapwell-" + s.number + ".sock") + ",\n";
    out += "    \"max-procs\" => 1,\n    \"check-local\" => \"disable\",\n    \"bin-environment\" => (\n";
    for (size_t i = 0; i < env.hostEnvironment.size(); ++i)
      out += "      " + quoted(env.hostEnvironment[i].first) + " => " + quoted(env.hostEnvironment[i].second) +
             (i + 1 < env.hostEnvironment.size() ? ",\n" : "\n");
    out += "    )\n  ) ) )\n";
  }
  // Longest prefix first: the deepest key decides.
  std::vector<URL_RULE_T> rules = s.rules;
  std::stable_sort(rules.begin(), rules.end(),
                   [](const URL_RULE_T& a, const URL_RULE_T& b) { return a.prefix.size() > b.prefix.size(); });
  std::string aliases, redirects;
  for (const URL_RULE_T& r : rules) {
    if (r.directory.empty()) continue;
    aliases += std::string(aliases.empty() ? "" : ",\n") + "    " + quoted(r.prefix + "/") + " => " +
               quoted(r.directory + "/");
    redirects += std::string(redirects.empty() ? "" : ",\n") + "    " + quoted("^" + pattern(r.prefix) + "$") +
                 " => " + quoted(r.prefix + "/");
  }
  if (!aliases.empty()) out += "  alias.url = (\n" + aliases + "\n  )\n";
  if (!redirects.empty()) out += "  url.redirect = (\n" + redirects + "\n  )\n";
  // Key names are compared without regard to case, as the file layer
  // finds their directories: a URL spelt in another case is still the key's.
  bool first = true;
  for (const URL_RULE_T& r : rules) {
    out += first ? "  " : "  else ";
    out += "$HTTP[\"url\"] =~ " + quoted("(?i)^" + pattern(r.prefix) + (r.prefix.empty() ? "/" : "(/|$)")) + " {\n";
    ruleBody(out, r);
    out += "  }\n";
    first = false;
  }
  out += "}\n";
}
}  // namespace

MB_RENDER_ENV_T mbRenderEnvironment(const std::string& dir) {
  MB_RENDER_ENV_T env;
  env.storeDir = dir;
  if (const char* host = std::getenv("VX_SOAPWELL_HOST"); host && *host) {
    env.hostPath = host;
  } else {
    char exe[PLAT_PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string self = n > 0 ? std::string(exe, size_t(n)) : std::string();
    env.hostPath = self.substr(0, self.rfind('/') + 1) + "soapwell-fcgi";
  }
  if (const char* kib = std::getenv("VX_HTTP_MAX_BODY"); kib && *kib && std::strlen(kib) <= 7 &&
                                                          std::strspn(kib, "0123456789") == std::strlen(kib))
    env.maxBodyKiB = uint32_t(std::atoi(kib));
  for (const char* name : HOST_SETTINGS)
    if (const char* v = std::getenv(name)) env.hostEnvironment.emplace_back(name, v);
  env.hostEnvironment.emplace_back("VX_HTTP_MAX_BODY", std::to_string(env.maxBodyKiB));
  return env;
}

bool mbLighttpdText(const MB_KEY_T& root, const MB_RENDER_ENV_T& env, std::string& out) {
  out.clear();
  if (env.storeDir.empty() || env.storeDir[0] != '/' || !plainText(env.storeDir) || !plainText(env.hostPath))
    return false;
  // The sockets in the store's directory must fit a socket address.
  if (env.storeDir.size() + sizeof "/soapwell-4294967295.sock" > sizeof(sockaddr_un::sun_path)) return false;
  for (const auto& [name, value] : env.hostEnvironment)
    if (!plainText(name) || !plainText(value)) return false;
  const std::string& dir = env.storeDir;
  out += "# Rendered from metabase.txt by the web-server configuration store; changes made here are lost.\n";
  out += "server.modules = ( \"mod_access\", \"mod_alias\", \"mod_redirect\", \"mod_fastcgi\" )\n";
  // The server's own socket serves nothing: every site has a socket of its
  // own below.
  out += "server.bind = " + quoted(dir + "/lighttpd.sock") + "\n";
  out += "server.document-root = " + quoted(dir + "/no-document-root") + "\n";
  out += "server.errorlog = " + quoted(dir + "/error.log") + "\n";
  out += "server.upload-dirs = ( " + quoted(dir + "/upload") + " )\n";
  out += "server.max-request-size = " + std::to_string(env.maxBodyKiB) + "\n";
  out += "static-file.exclude-extensions = ( \".wso\" )\n";
  out += "$SERVER[\"socket\"] == " + quoted(dir + "/lighttpd.sock") + " {\n  url.access-deny = ( \"\" )\n}\n";
  Renderer renderer(root, env);
  for (const SITE_T& s : renderer.sites()) siteBlock(out, s, env);
  return true;
}

HRESULT mbRenderLighttpd(const MB_KEY_T& root, const std::string& dir) {
  MB_RENDER_ENV_T env = mbRenderEnvironment(dir);
  std::string text;
  if (!mbLighttpdText(root, env, text)) return MB_E_BAD_PATHNAME;
  if (!mbMakeDirectory(dir + "/upload")) return MB_E_CANT_WRITE;
  return mbWriteFileWhole(dir, CONF_FILE, text);
}
