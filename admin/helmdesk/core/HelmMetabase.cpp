/*
 * Works on the web server's configuration store through two interface pointers kept in the shared
 * webAdmin() record. CreateMetabaseObjects must have filled them before the other operations can
 * do anything, and ReleaseMetabaseObjects empties them again. The listing opens each child key and
 * reads its type and directory with GetMetabaseString. The three share operations check the
 * pointers they need, build the site path where required and hand over to the global functions of
 * the same names.
 */
#include "admin/helmdesk/core/HelmMetabase.h"

#include <cstdio>

#include "admin/helmdesk/core/HelmText.h"
#include "admin/rootmaker/MetabaseOps.h"
#include "platform/com/comclass.h"
#include "platform/wintypes/lasterror.h"

namespace helm {
namespace {
const char16_t VIRTUAL_DIR_TYPE[] = u"IIsWebVirtualDir";
constexpr DWORD KEY_WAIT_MS = 60000, SUBKEY_WAIT_MS = 6000;

// Stops at the first NUL, so the stored terminator does not become part of the text; an empty
// buffer gives an empty text.
std::string narrow(const std::vector<char16_t>& w) {
  size_t n = 0;
  while (n < w.size() && w[n]) ++n;
  return helmNarrow(reinterpret_cast<const OLECHAR*>(w.data()), uint32_t(n));
}
// Widened with precomposed characters, as the web server's store keeps them.
std::u16string wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, s.data(), int(s.size()), nullptr, 0);
  std::u16string out(size_t(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, s.data(), int(s.size()), out.data(), n);
  return out;
}
void clearText(char* text, size_t size) {
  if (text && size) text[0] = '\0';
}
// Site 1 and name "shop" give "/LM/W3SVC/1/ROOT/shop"; a null name gives the site's root with its
// trailing slash.
std::string sitePath(const char* name, DWORD site) {
  char path[64];
  std::snprintf(path, sizeof path, "/LM/W3SVC/%u/ROOT/", unsigned(site));
  return std::string(path) + (name ? name : "");
}
}  // namespace

int CreateMetabaseObjects() {
  WEBADMIN_T& o = webAdmin();
  void* p = nullptr;
  if (!o.adminBase) {
    if (FAILED(CoCreateInstance(CLSID_MSAdminBase, nullptr, CLSCTX_ALL, IMSAdminBase::IID_, &p))) return -1;
    o.adminBase = static_cast<IMSAdminBase*>(p);
  }
  // When this creation fails the first object is kept, so a later call only has to create this
  // one.
  if (!o.wamAdmin) {
    p = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WamAdmin, nullptr, CLSCTX_ALL, IWamAdmin::IID_, &p))) return -1;
    o.wamAdmin = static_cast<IWamAdmin*>(p);
  }
  return 0;
}

int ReleaseMetabaseObjects() {
  WEBADMIN_T& o = webAdmin();
  if (IWamAdmin* w = o.wamAdmin) {
    // Cleared before the release, so the shared record never holds a pointer whose reference has
    // been given up.
    o.wamAdmin = nullptr;
    w->Release();
  }
  if (IMSAdminBase* b = o.adminBase) {
    o.adminBase = nullptr;
    b->Release();
  }
  return 0;
}

bool HaveMetabaseObjects() { return webAdmin().adminBase && webAdmin().wamAdmin; }

bool GetMetabaseString(METADATA_HANDLE key, DWORD id, DWORD attributes, DWORD userType, std::vector<char16_t>& buffer) {
  IMSAdminBase* base = webAdmin().adminBase;
  if (!base) return false;
  // Length 0 and no buffer: the first call serves to learn the size, whatever the caller's vector
  // already holds.
  METADATA_RECORD r{id, attributes, userType, STRING_METADATA, 0, nullptr, 0};
  DWORD required = 0;
  HRESULT hr = base->GetData(key, u"/", &r, &required);
  if (hr == HRESULT(MB_E_INSUFFICIENT_BUFFER)) {
    // A size of 0 would leave nothing to allocate for the second call, so it counts as a failure.
    if (required == 0) {
      SetLastError(DWORD(hr));
      return false;
    }
    // The size is in bytes and the buffer in 16-bit units: 10 bytes make 5 units. If the value has
    // grown by the second call, that call's error is returned and there is no third.
    buffer.assign(required / 2, u'\0');
    r.pbMDData = reinterpret_cast<BYTE*>(buffer.data());
    r.dwMDDataLen = DWORD(buffer.size() * 2);
    hr = base->GetData(key, u"/", &r, &required);
  }
  if (hr == HRESULT(MD_ERROR_DATA_NOT_FOUND)) {
    std::vector<char16_t>().swap(buffer);
    return true;
  }
  if (FAILED(hr)) {
    SetLastError(DWORD(hr));
    return false;
  }
  if (r.pbMDData == nullptr) buffer.clear();  // an empty answer to the first request
  return true;
}

bool EnumVirtualDirectories(const std::string& path, std::map<std::string, std::string>& map) {
  IMSAdminBase* base = webAdmin().adminBase;
  if (!base) return false;
  // "W3SVC/1/ROOT" becomes "/LM/W3SVC/1/ROOT"; a path with a leading slash is used as it is.
  std::u16string full = wide(!path.empty() && path[0] == '/' ? path : "/LM/" + path);
  METADATA_HANDLE key = 0;
  HRESULT hr = base->OpenKey(METADATA_MASTER_ROOT_HANDLE, full.c_str(), METADATA_PERMISSION_READ, KEY_WAIT_MS, &key);
  if (FAILED(hr)) {
    SetLastError(DWORD(hr));
    return false;
  }
  char16_t name[METADATA_MAX_NAME_LEN + 1] = {};
  for (DWORD index = 0;; ++index) {
    hr = base->EnumKeys(key, u"/", name, index);
    // Any other failure ends the listing too: the indexes past it would
    // answer the same, and the loop would never end.
    if (FAILED(hr)) break;
    METADATA_HANDLE sub = 0;
    // A child that cannot be opened is left out, and the listing still succeeds. There is no
    // handle to close on this path.
    if (FAILED(base->OpenKey(key, name, METADATA_PERMISSION_READ, SUBKEY_WAIT_MS, &sub))) continue;
    std::vector<char16_t> type, dir;
    // A missing type also returns true, with an empty buffer, so the size test must come before
    // data() is read as a string.
    if (GetMetabaseString(sub, MD_KEY_TYPE, 0, IIS_MD_UT_FILE, type) && type.size() > 0 &&
        std::u16string(type.data()) == VIRTUAL_DIR_TYPE && GetMetabaseString(sub, MD_VR_PATH, 0, IIS_MD_UT_FILE, dir) &&
        !narrow(dir).empty()) {
      std::vector<char16_t> n(name, name + std::char_traits<char16_t>::length(name));
      // Replaces an entry of the same name already in the map; other entries the caller put there
      // remain.
      map[narrow(n)] = narrow(dir);
    }
    base->CloseKey(sub);
  }
  base->CloseKey(key);
  return true;
}

BOOL CreateVirtualRoot(const char* name, const char* directory, DWORD permissions, DWORD site, char* text,
                       size_t size) {
  if (!webAdmin().adminBase) {
    clearText(text, size);
    return FALSE;
  }
  // The leading :: is essential: without it the call would find this very function, whose
  // parameters are the same, and recurse without end.
  return ::CreateVirtualRoot(name, directory, permissions, site, text, size);
}

BOOL CreateApplication(const char* name, BOOL inProcess, DWORD site, char* text, size_t size) {
  // Creating an application needs both objects, whereas the other two share operations check only
  // the administration object.
  if (!webAdmin().adminBase || !webAdmin().wamAdmin) {
    clearText(text, size);
    return FALSE;
  }
  return ::CreateApplication(sitePath(name, site).c_str(), inProcess, text, size);
}

BOOL CreateWebServiceMapping(const char* name, DWORD site, char* text, size_t size) {
  if (!webAdmin().adminBase) {
    clearText(text, size);
    return FALSE;
  }
  return ::CreateWebServiceMapping(sitePath(name, site).c_str(), text, size);
}
}  // namespace helm
