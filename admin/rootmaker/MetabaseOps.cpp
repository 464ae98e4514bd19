// The web-server operations over the metabase and application objects.
#include "admin/rootmaker/MetabaseOps.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// The version is part of the key path, so a product directory registered under another version is
// not found here.
const char16_t DEFAULTS_KEY[] = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults";
const char16_t ROOT_DIR_VALUE[] = u"VMXRootDir";
// Counted in UTF-16 units, without the extra unit that the buffer keeps for a NUL. A longer value
// makes the query fail, and the directory then reads as empty.
constexpr DWORD ROOT_DIR_CHARS = 260;
const char RESTRICTION_KEY[] = "/LM/W3SVC";
const char VIRTUAL_DIR_TYPE[] = "IIsWebVirtualDir";

// A narrow text in UTF-16 (the ANSI code page, precomposed); false with
// ERROR_NOT_ENOUGH_MEMORY as last error when it cannot be converted.
bool wide(const char* text, std::u16string& out) {
  // The length -1 makes the call count the closing NUL too, so an empty text gives 1 and only a
  // failed conversion gives 0. For "abc" the count is 4, and the pop_back below brings the string
  // back to 3.
  int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0);
  if (n <= 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  out.assign(size_t(n), u'\0');
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, out.data(), n) != n) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  out.pop_back();
  return true;
}

// Keeps the full 32 bits as the last error and returns false, so that callers can end in
// "SUCCEEDED(hr) || fail(hr)". A plain Windows code passed through the cast stays what it was:
// ERROR_INVALID_PARAMETER is reported as 87.
bool fail(HRESULT hr) {
  SetLastError(DWORD(hr));
  return false;
}

// A key of the metabase held open for one call.
struct OPEN_KEY_T {
  METADATA_HANDLE handle = 0;
  // Runs on early returns too, so callers need no close of their own. A handle of 0 means that no
  // open succeeded and there is nothing to close.
  ~OPEN_KEY_T() {
    if (handle) webAdmin().adminBase->CloseKey(handle);
  }
  bool open(const char* path) {
    std::u16string w;
    if (!wide(path, w)) return false;
    return open(w);
  }
  bool open(const std::u16string& path) {
    // Checked here so that an operation begun without the administration object ends in E_POINTER.
    // Code after a successful open uses the pointer without another check, and so does saved(),
    // which the operations reach only after such an open.
    IMSAdminBase* base = webAdmin().adminBase;
    if (!base) return fail(E_POINTER);
    // An empty path stands for the root. AddMetabaseKey passes one for a key directly below it:
    // "/LM" splits into the parent "" and the child "LM".
    HRESULT hr = base->OpenKey(METADATA_MASTER_ROOT_HANDLE, path.empty() ? u"/" : path.c_str(),
                               METADATA_PERMISSION_READ | METADATA_PERMISSION_WRITE, WEBADMIN_KEY_TIMEOUT_MS, &handle);
    return SUCCEEDED(hr) || fail(hr);
  }
};

// A null or zero-sized buffer means that no text is wanted. A text that is too long is cut and
// still ends in a NUL.
void put(char* text, size_t size, const char* format, ...) {
  if (!text || size == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, size, format, args);
  va_end(args);
}

// The last error formatted into a failure text ("%d (0x%08x)" twice, or
// "%d" once), and FALSE.
BOOL failText(char* text, size_t size, const char* format) {
  // Must run straight after the failing step, since a call in between could replace the last
  // error. The value is passed twice, signed and as hex: 0x80070005 becomes "-2147024891
  // (0x80070005)". A format with a single %d ignores the second argument.
  DWORD e = GetLastError();
  put(text, size, format, int(e), unsigned(e));
  return FALSE;
}

// Counts the finished path without its NUL: 259 characters pass, 260 fail. The operations ask this
// before their first change, so a path that is too long leaves the metabase untouched.
bool tooLong(const std::string& path) {
  if (path.size() <= WEBADMIN_MAX_PATH) return false;
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return true;
}

// Called once, after an operation's last change. When it fails, the changes have been made but not
// confirmed as saved.
bool saved() {
  HRESULT hr = webAdmin().adminBase->SaveData();
  return SUCCEEDED(hr) || fail(hr);
}

// Only the pattern and the site number pass through the fixed buffer; the name is appended as a
// string, so a long one is not cut. Site 1 and "shop" give "/LM/W3SVC/1/ROOT/shop". A null name
// counts as empty and leaves the trailing "/", which AddMetabaseKey and DeleteVirtualRoot refuse.
std::string format(const char* pattern, DWORD site, const char* name) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, int(site));
  return buf + std::string(name ? name : "");
}
}  // namespace

// Built on the first call with both pointers null. It returns a reference, so what the caller
// stores here is what the operations use.
WEBADMIN_T& webAdmin() {
  static WEBADMIN_T objects;
  return objects;
}

BOOL AddMetabaseKey(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // Without a child name the path would name its parent.
  if (!slash || !slash[1]) return fail(HRESULT(ERROR_INVALID_PARAMETER));
  std::u16string child;
  if (!wide(slash + 1, child)) return FALSE;
  OPEN_KEY_T parent;
  // Only the last part is added, so the parent must exist already: "/LM/W3SVC/1/ROOT/shop" opens
  // "/LM/W3SVC/1/ROOT" and adds "shop".
  if (!parent.open(std::string(path, slash).c_str())) return FALSE;
  HRESULT hr = webAdmin().adminBase->AddKey(parent.handle, child.c_str());
  return SUCCEEDED(hr) || fail(hr);
}

BOOL SetMetabaseData(const char* path, DWORD id, DWORD attributes, DWORD userType, DWORD dataType, DWORD length,
                     const void* data) {
  if (dataType == ALL_METADATA || dataType == MULTISZ_METADATA) return fail(HRESULT(ERROR_NOT_SUPPORTED));
  if (dataType > MULTISZ_METADATA) return fail(HRESULT(ERROR_INVALID_PARAMETER));
  METADATA_RECORD r{id, attributes, userType, dataType, 0, nullptr, 0};
  // The record holds a pointer, not the data itself, so the converted text and the number must
  // live until SetData returns. Declared inside the branches below, they would be gone by then.
  std::u16string text;
  DWORD number = 0;
  if (dataType == DWORD_METADATA) {
    // Copied as bytes, so `data` need not be aligned for a DWORD. `length` is not looked at here;
    // it counts for binary data only.
    std::memcpy(&number, data, 4);
    r.dwMDDataLen = 4;
    r.pbMDData = reinterpret_cast<BYTE*>(&number);
  } else if (dataType == BINARY_METADATA) {
    r.dwMDDataLen = length;
    r.pbMDData = static_cast<BYTE*>(const_cast<void*>(data));
  } else {
    if (!wide(static_cast<const char*>(data), text)) return FALSE;
    // In bytes and with the NUL: the 16 characters of "IIsWebVirtualDir" give 34. Expandable
    // strings take this branch as well as plain ones.
    r.dwMDDataLen = DWORD(2 * (text.size() + 1));
    r.pbMDData = reinterpret_cast<BYTE*>(text.data());
  }
  OPEN_KEY_T key;
  if (!key.open(path)) return FALSE;
  // The path is relative to the open handle, so "/" means the key itself.
  HRESULT hr = webAdmin().adminBase->SetData(key.handle, u"/", &r);
  return SUCCEEDED(hr) || fail(hr);
}

BOOL GetMetabaseMultiSz(const char* path, DWORD id, DWORD attributes, DWORD userType, MULTISZ_T& list) {
  list.clear();
  OPEN_KEY_T key;
  if (!key.open(path)) return FALSE;
  // Asked with an empty buffer first, then with one of the size the answer
  // names (again, should the value have grown meanwhile).
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The metabase counts bytes and the list counts UTF-16 units, hence the factor 2 here and the
    // halving below.
    METADATA_RECORD r{id, attributes, userType, MULTISZ_METADATA, DWORD(list.size() * 2),
                      list.empty() ? nullptr : reinterpret_cast<BYTE*>(list.data()), 0};
    DWORD required = 0;
    HRESULT hr = webAdmin().adminBase->GetData(key.handle, u"/", &r, &required);
    if (SUCCEEDED(hr)) {
      // The value may have shrunk since its size was asked for. Without this cut, zeros from the
      // assign below would trail it.
      list.resize(r.dwMDDataLen / 2);
      return TRUE;
    }
    // A missing value is a success with an empty list, so that the editing functions can start a
    // new one.
    if (hr == MD_ERROR_DATA_NOT_FOUND) {
      list.clear();
      return TRUE;
    }
    // Only a short buffer is worth another round. A required size of 0 would lead to the same
    // empty request again, so it counts as a failure.
    if (hr != MB_E_INSUFFICIENT_BUFFER || required == 0) return fail(hr);
    // Rounded up so that an odd byte count still fits: 11 bytes reserve 6 units.
    list.assign((required + 1) / 2, u'\0');
  }
  return fail(MB_E_INSUFFICIENT_BUFFER);
}

// Writes the list exactly as it stands, so its closing NUL must be there already; the two editing
// functions append it last.
BOOL SetMetabaseMultiSz(const char* path, DWORD id, DWORD attributes, DWORD userType, const MULTISZ_T& list) {
  OPEN_KEY_T key;
  if (!key.open(path)) return FALSE;
  METADATA_RECORD r{id, attributes, userType, MULTISZ_METADATA, DWORD(list.size() * 2),
                    reinterpret_cast<BYTE*>(const_cast<char16_t*>(list.data())), 0};
  HRESULT hr = webAdmin().adminBase->SetData(key.handle, u"/", &r);
  return SUCCEEDED(hr) || fail(hr);
}

std::string GetProductRootDir() {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, DEFAULTS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  WCHAR value[ROOT_DIR_CHARS + 1] = {};
  DWORD bytes = ROOT_DIR_CHARS * sizeof(WCHAR);
  DWORD type = REG_NONE;
  LSTATUS s = RegQueryValueExW(key, ROOT_DIR_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  if (s != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return "";
  // A registry string may be stored without its NUL, so one is set at the returned length. A value
  // of 20 bytes gets it at index 10, and a full one of 520 bytes at 260, the array's last element.
  value[std::min<DWORD>(bytes / sizeof(WCHAR), ROOT_DIR_CHARS)] = 0;
  // The short (8.3) form of a directory is the directory itself here.
  int n = WideCharToMultiByte(CP_ACP, 0, value, -1, nullptr, 0, nullptr, nullptr);
  // A count of 1 is the NUL of an empty value, and 0 a failed conversion.
  if (n <= 1) return "";
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, value, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return out;
}

// The form shown in the usage text, "w3svc/1/root/myvr", becomes "/LM/w3svc/1/root/myvr", while
// "/LM/W3SVC" stays as it is. A null path is treated as empty and gives "/LM/".
std::string waMetabasePath(const char* path) {
  std::string p = path ? path : "";
  return !p.empty() && p[0] == '/' ? p : "/LM/" + p;
}

// Nothing is put between the directory and "Bin", so the directory must bring its own backslash:
// "C:\Morvex\" gives ".wso,C:\Morvex\Bin\Soapwell.dll,1". The leading ".wso" is what
// waEditScriptMaps matches when it drops earlier entries.
std::string waScriptMapping(const std::string& productDir) { return ".wso," + productDir + "Bin\\Soapwell.dll,1"; }

// VMX120 must stay the fourth field with a comma after it, because waEditRestrictionList
// recognises the entry by exactly that.
std::string waExtensionEntry(const std::string& productDir) {
  return "1," + productDir + "Bin\\Soapwell.dll,1,VMX120,Visual Morvex 12.0 Web Services";
}

BOOL CreateVirtualRoot(const char* name, const char* physicalPath, DWORD permissions, DWORD site, char* text,
                       size_t size) {
  // The key is created first because the three values are each set by opening that same key.
  std::string key = format("/LM/W3SVC/%d/ROOT/", site, name);
  if (tooLong(key) || !AddMetabaseKey(key.c_str()))
    return failText(text, size, "CreateVirtualRoot: Error %d (0x%08x) creating key for virtual root");
  if (!SetMetabaseData(key.c_str(), MD_KEY_TYPE, METADATA_INHERIT, IIS_MD_UT_FILE, STRING_METADATA, 0,
                       VIRTUAL_DIR_TYPE))
    return failText(text, size, "CreateVirtualRoot: Error %d (0x%08x)setting key type for virtual root");
  if (!SetMetabaseData(key.c_str(), MD_VR_PATH, METADATA_INHERIT, IIS_MD_UT_FILE, STRING_METADATA, 0, physicalPath))
    return failText(text, size, "CreateVirtualRoot: Error %d (0x%08x) setting vrpath for virtual root");
  if (!SetMetabaseData(key.c_str(), MD_ACCESS_PERM, METADATA_INHERIT, IIS_MD_UT_FILE, DWORD_METADATA, 4, &permissions))
    return failText(text, size, "CreateVirtualRoot: Error %d (0x%08x) setting permissions for virtual root");
  if (!saved()) return failText(text, size, "CreateVirtualRoot: Error %d (0x%08x) saving the metabase");
  put(text, size, "CreateVirtualRoot completed successfully.");
  return TRUE;
}

BOOL DeleteVirtualRoot(const char* name, DWORD site, char* text, size_t size) {
  std::string key = format("/LM/W3SVC/%d/ROOT/", site, name);
  if (tooLong(key)) return failText(text, size, "DeleteVirtualDirectory failed: %d");
  // A name that is empty or ends in "/" would name the site's root (or the
  // key above), whose applications and keys would all go.
  if (key.back() == '/') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return failText(text, size, "DeleteVirtualDirectory failed: %d");
  }
  // The application goes first, while its key still exists. On failure DeleteApplication has
  // already written its own text, which is passed on unchanged.
  if (!DeleteApplication(key.c_str(), FALSE, TRUE, text, size)) return FALSE;
  size_t slash = key.rfind('/');
  std::u16string child;
  if (!wide(key.c_str() + slash + 1, child)) return failText(text, size, "DeleteVirtualDirectory failed: %d");
  OPEN_KEY_T parent;
  if (!parent.open(key.substr(0, slash).c_str())) {
    // The last error tells a path that could not be converted, which gets the general text, from a
    // failure to open the key.
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) return failText(text, size, "DeleteVirtualDirectory failed: %d");
    return failText(text, size, "DeleteVirtualRoot: Error %d (0x%08x) getting handle to metabase");
  }
  HRESULT hr = webAdmin().adminBase->DeleteKey(parent.handle, child.c_str());
  if (FAILED(hr)) {
    SetLastError(DWORD(hr));
    return failText(text, size, "DeleteVirtualRoot: IMSAdminBase->DeleteKey returned %d (0x%08x)");
  }
  if (!saved()) return failText(text, size, "DeleteVirtualRoot: Error %d (0x%08x) saving the metabase");
  put(text, size, "DeleteVirtualRoot completed successfully.");
  return TRUE;
}

BOOL CreateApplication(const char* path, BOOL inProcess, char* text, size_t size) {
  std::string full = waMetabasePath(path);
  std::u16string w;
  if (tooLong(full) || !wide(full.c_str(), w)) return failText(text, size, "CreateApplication failed: %d");
  // The pointer is used directly, so the caller must have set wamAdmin before this runs.
  HRESULT hr = webAdmin().wamAdmin->AppCreate(w.c_str(), inProcess);
  if (FAILED(hr)) {
    SetLastError(DWORD(hr));
    return failText(text, size, "CreateApplication: IWamAdmin->AppCreate failed: %d (0x%08x)");
  }
  put(text, size, "CreateApplication completed successfully.");
  return TRUE;
}

BOOL DeleteApplication(const char* path, BOOL recoverable, BOOL recursive, char* text, size_t size) {
  std::string full = waMetabasePath(path);
  std::u16string w;
  if (tooLong(full) || !wide(full.c_str(), w)) return failText(text, size, "DeleteApplication failed: %d");
  IWamAdmin* wam = webAdmin().wamAdmin;
  HRESULT hr = recoverable ? wam->AppDeleteRecoverable(w.c_str(), recursive) : wam->AppDelete(w.c_str(), recursive);
  if (FAILED(hr)) {
    SetLastError(DWORD(hr));
    return failText(text, size,
                    recoverable ? "DeleteApplication: IWamAdmin->AppDeleteRecoverable failed: %d (0x%08x)"
                                : "DeleteApplication: IWamAdmin->AppDelete failed: %d (0x%08x)");
  }
  put(text, size, "DeleteApplication completed successfully.");
  return TRUE;
}

BOOL CreateWebServiceMapping(const char* path, char* text, size_t size) {
  std::string full = waMetabasePath(path);
  std::u16string mapping;
  MULTISZ_T list;
  if (tooLong(full) || !wide(waScriptMapping(GetProductRootDir()).c_str(), mapping) ||
      !GetMetabaseMultiSz(full.c_str(), MD_SCRIPT_MAPS, METADATA_INHERIT, IIS_MD_UT_FILE, list))
    return failText(text, size,
                    "CreateWebServiceMapping: Error %d (0x%08x) retrieving script mappings for virtual root");
  // The list may be one inherited from a parent key. It is written back whole on this key, so the
  // parent's mappings are carried along with the new one instead of being replaced by it alone.
  waEditScriptMaps(list, mapping);
  if (!SetMetabaseMultiSz(full.c_str(), MD_SCRIPT_MAPS, METADATA_INHERIT, IIS_MD_UT_FILE, list))
    return failText(text, size,
                    "CreateWebServiceMapping: Error %d (0x%08x) setting web service script mappings for virtual root");
  if (!saved()) return failText(text, size, "CreateWebServiceMapping: Error %d (0x%08x) saving the metabase");
  put(text, size, "CreateWebServiceMapping completed successfully.");
  return TRUE;
}

BOOL EnableWebServices(char* text, size_t size, BOOL enable) {
  const char* keyPath = RESTRICTION_KEY;
  std::u16string entry;
  MULTISZ_T list;
  if (!wide(waExtensionEntry(GetProductRootDir()).c_str(), entry) ||
      !GetMetabaseMultiSz(keyPath, MD_WEB_SVC_EXT_RESTRICTION_LIST, METADATA_NO_ATTRIBUTES, IIS_MD_UT_SERVER,
                          list))
    return failText(text, size, "EnableWebServices: Error %d (0x%08x) retrieving web service restriction list");
  // When disabling, `entry` goes unused, but the list is still edited and written back. Old VMX120
  // entries are taken out before the append, so enabling twice leaves one entry, not two.
  waEditRestrictionList(list, entry, enable);
  if (!SetMetabaseMultiSz(keyPath, MD_WEB_SVC_EXT_RESTRICTION_LIST, METADATA_NO_ATTRIBUTES, IIS_MD_UT_SERVER,
                          list))
    return failText(text, size, "EnableWebServices: Error %d (0x%08x) setting web service restriction list");
  if (!saved()) return failText(text, size, "EnableWebServices: Error %d (0x%08x) saving the metabase");
  put(text, size, "EnableWebServices completed successfully.");
  return TRUE;
}
