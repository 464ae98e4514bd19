// Allocations, sessions over the registry's mail profiles, the address book
// and the entry points that need no transfer.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/mapi/mapiint.h"
#include "platform/msgsink/msgsink.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

// C linkage keeps the exported names unmangled for callers that look them up by name, and default
// visibility exports them even in a build that hides symbols.
#define MAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const char PROFILES_KEY[] = "Software\\Morvex\\Mail\\Profiles";

// One mutex guards both maps and the handle counter. A root stays in the map with an empty vector
// until a block is hung on it.
struct STATE_T {
  std::mutex lock;
  std::map<void*, std::vector<void*>> roots;   // root -> blocks hung on it
  std::map<MAPI_LHANDLE, MAPI_PROFILE_T> sessions;
  // Counting starts at 1, so the 0 that MAPILogon stores before it can fail is not the handle of
  // the first session.
  MAPI_LHANDLE nextSession = 1;
};
// Built on first use, which C++ makes thread-safe, so it does not depend on the order in which
// static objects are set up.
STATE_T& state() {
  static STATE_T s;
  return s;
}

// Asks for the type and size first, then for the data. On failure *out keeps its old value, so
// loadProfile can ignore the result for optional settings.
bool readValue(HKEY key, const char* name, std::string* out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // The spare zero byte ends the text even if the stored value has no terminator. "abc" stored in
  // 4 bytes gives a 5-byte string, which strlen then cuts to 3.
  std::string v(size + 1, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(v.data()), &size) != ERROR_SUCCESS)
    return false;
  v.resize(std::strlen(v.c_str()));
  *out = v;
  return true;
}

// The profile of that name, or of the Default value when it is empty.
bool loadProfile(const std::string& wanted, MAPI_PROFILE_T* p) {
  HKEY root = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, PROFILES_KEY, 0, KEY_READ, &root) != ERROR_SUCCESS) return false;
  std::string name = wanted;
  if (name.empty() && !readValue(root, "Default", &name)) name.clear();
  HKEY key = 0;
  // A backslash would make the name a path to a deeper key, so only direct children of the
  // profiles key are accepted.
  bool found = !name.empty() && name.find('\\') == std::string::npos &&
               RegOpenKeyExA(root, name.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
  RegCloseKey(root);
  if (!found) return false;
  std::string tls;
  readValue(key, "SmtpUrl", &p->smtpUrl);
  readValue(key, "From", &p->from);
  readValue(key, "User", &p->user);
  readValue(key, "Maildir", &p->maildir);
  readValue(key, "AddressBook", &p->addressBook);
  // Only a string value of exactly "0" turns the requirement off; a missing value, another type or
  // any other text leaves it on.
  p->requireTls = !(readValue(key, "RequireTls", &tls) && tls == "0");
  RegCloseKey(key);
  return true;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 0x7F can have, hence the
  // cast.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A recipient record of its own allocation.
MapiRecipDesc* newRecipient(const std::string& name, const std::string& address) {
  // The record is the root and its three strings hang on it, so one MAPIFreeBuffer on the record
  // releases all four blocks.
  MapiRecipDesc* r = static_cast<MapiRecipDesc*>(mapiAlloc(sizeof(MapiRecipDesc), nullptr));
  if (!r) return nullptr;
  std::string entry = "SMTP:" + address;
  r->ulRecipClass = MAPI_TO;
  r->lpszName = mapiCopy(name, r);
  r->lpszAddress = mapiCopy(address, r);
  r->lpEntryID = mapiCopy(entry, r);
  // The size counts the terminating zero: "SMTP:a@b" is 8 characters, so 9.
  r->ulEIDSize = MAPI_ULONG(entry.size() + 1);
  if (!r->lpszName || !r->lpszAddress || !r->lpEntryID) {
    mapiFree(r);
    return nullptr;
  }
  return r;
}
}  // namespace

// Returns zeroed memory. A null root makes the block a root of its own; otherwise it is freed
// together with the root given, and an unknown root yields null.
void* mapiAlloc(size_t size, void* root) {
  // calloc may answer null for a size of zero, which callers would take for lack of memory, so at
  // least one byte is requested.
  void* p = std::calloc(1, size ? size : 1);
  if (!p) return nullptr;
  STATE_T& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!root) {
    s.roots[p];
    return p;
  }
  // Only roots are keys here. A block that hangs on a root cannot itself be a root, so the
  // ownership is one level deep.
  auto it = s.roots.find(root);
  if (it == s.roots.end()) {
    std::free(p);
    return nullptr;
  }
  it->second.push_back(p);
  return p;
}

// The block is one byte longer than the text and already zeroed, so the copy needs no terminator
// written.
char* mapiCopy(const std::string& text, void* root) {
  char* p = static_cast<char*>(mapiAlloc(text.size() + 1, root));
  if (p) std::memcpy(p, text.data(), text.size());
  return p;
}

// Answers false, and frees nothing, for a pointer that is not a registered root: null, a block
// hung on a root, or a root already freed.
bool mapiFree(void* root) {
  std::vector<void*> blocks;
  {
    STATE_T& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.roots.find(root);
    if (it == s.roots.end()) return false;
    // The entry goes before the memory does. Once freed, the address can be handed to another
    // thread's mapiAlloc, which must not find the old entry under it.
    blocks.swap(it->second);
    s.roots.erase(it);
  }
  for (void* b : blocks) std::free(b);
  std::free(root);
  return true;
}

// The pointer leads into the map. Map nodes do not move when other sessions come and go, so it
// holds until this session's MAPILogoff, and must not be used after that.
const MAPI_PROFILE_T* mapiSession(MAPI_LHANDLE session) {
  STATE_T& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.sessions.find(session);
  return it == s.sessions.end() ? nullptr : &it->second;
}

std::string mapiOemToUtf8(const std::string& oem) {
  if (oem.empty()) return oem;
  std::vector<char16_t> wide(oem.size() + 1);
  int n = MultiByteToWideChar(CP_OEMCP, 0, oem.data(), int(oem.size()), wide.data(), int(wide.size()));
  if (n <= 0) return std::string();
  // Three bytes for each UTF-16 unit are enough: a single unit needs at most 3 in UTF-8, and a
  // surrogate pair needs 4 for its two units.
  std::string out(size_t(n) * 3 + 1, '\0');
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, out.data(), int(out.size()), nullptr, nullptr);
  out.resize(m > 0 ? size_t(m) : 0);
  return out;
}

std::string mapiUtf8ToOem(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  std::vector<char16_t> wide(utf8.size() + 1);
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), int(wide.size()));
  if (n <= 0) return std::string();
  std::string out(size_t(n) * 2 + 1, '\0');
  int m = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), n, out.data(), int(out.size()), nullptr, nullptr);
  out.resize(m > 0 ? size_t(m) : 0);
  return out;
}

// "SMTP:Name < user@host >" loses its prefix, then all outside the last angle brackets, then the
// blanks, leaving "user@host". Text without brackets is only stripped of prefix and blanks.
std::string mapiBareAddress(const std::string& text) {
  std::string a = text;
  if (a.size() >= 5 && lower(a.substr(0, 5)) == "smtp:") a = a.substr(5);
  size_t open = a.rfind('<'), close = a.rfind('>');
  if (open != std::string::npos && close != std::string::npos && close > open) a = a.substr(open + 1, close - open - 1);
  size_t b = a.find_first_not_of(" \t"), e = a.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : a.substr(b, e - b + 1);
}

MAPI_EXPORT MAPI_ULONG MAPILogon(MAPI_ULONG, const char* profile, const char* password, MAPI_ULONG, MAPI_ULONG,
                                 MAPI_LHANDLE* session) {
  if (!session) return MAPI_E_FAILURE;
  *session = 0;
  MAPI_PROFILE_T p;
  if (!loadProfile(profile ? profile : "", &p)) return MAPI_E_LOGIN_FAILURE;
  p.password = password ? password : "";
  STATE_T& s = state();
  // Taken only after the profile is read, so registry access does not hold up allocations, which
  // share this lock.
  std::lock_guard<std::mutex> guard(s.lock);
  MAPI_LHANDLE id = s.nextSession++;
  s.sessions[id] = std::move(p);
  *session = id;
  return SUCCESS_SUCCESS;
}

MAPI_EXPORT MAPI_ULONG MAPILogoff(MAPI_LHANDLE session, MAPI_ULONG, MAPI_ULONG, MAPI_ULONG) {
  STATE_T& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.sessions.find(session);
  if (it == s.sessions.end()) return MAPI_E_INVALID_SESSION;
  // The password does not outlive the session.
  std::fill(it->second.password.begin(), it->second.password.end(), '\0');
  s.sessions.erase(it);
  return SUCCESS_SUCCESS;
}

MAPI_EXPORT MAPI_ULONG MAPIFreeBuffer(void* buffer) {
  // Freeing null counts as success, while any other pointer that is not a root is reported as a
  // failure.
  if (!buffer) return SUCCESS_SUCCESS;
  return mapiFree(buffer) ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

// The address book is a text file of "name=address" lines; a name matches
// without regard to case, the whole name first, else as a part of a name.
MAPI_EXPORT MAPI_ULONG MAPIResolveName(MAPI_LHANDLE session, MAPI_ULONG, const char* name, MAPI_ULONG, MAPI_ULONG,
                                       MapiRecipDesc** recip) {
  if (!recip) return MAPI_E_FAILURE;
  *recip = nullptr;
  const MAPI_PROFILE_T* p = mapiSession(session);
  if (!p) return MAPI_E_INVALID_SESSION;
  std::string wanted = lower(name ? name : "");
  // An empty string is found inside every name, so without this check it would match the whole
  // book.
  if (wanted.empty()) return MAPI_E_UNKNOWN_RECIPIENT;
  // A book that cannot be opened yields no lines, and the call ends in MAPI_E_UNKNOWN_RECIPIENT.
  std::ifstream in(p->addressBook);
  std::vector<std::pair<std::string, std::string>> exact, partial;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first '=' divides the line, so an address may contain further ones but a name may not.
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string entryName = line.substr(0, eq), address = line.substr(eq + 1);
    std::string key = lower(entryName);
    if (key == wanted) exact.emplace_back(entryName, address);
    else if (key.find(wanted) != std::string::npos) partial.emplace_back(entryName, address);
  }
  // With "Sales" and "Sales East" in the book, "sales" finds the first alone, while "sale" is part
  // of both and is ambiguous. Two lines with the same full name are ambiguous too.
  const auto& found = exact.empty() ? partial : exact;
  if (found.empty()) return MAPI_E_UNKNOWN_RECIPIENT;
  if (found.size() > 1) return MAPI_E_AMBIGUOUS_RECIPIENT;
  // Book entries are kept in the book's text, UTF-8; the caller's are OEM.
  *recip = newRecipient(mapiUtf8ToOem(found[0].first), mapiUtf8ToOem(found[0].second));
  return *recip ? SUCCESS_SUCCESS : MAPI_E_INSUFFICIENT_MEMORY;
}

// The dialogs nobody can confirm here: recorded, and answered as cancelled.
MAPI_EXPORT MAPI_ULONG MAPIAddress(MAPI_LHANDLE session, MAPI_ULONG, const char* caption, MAPI_ULONG, const char*,
                                   MAPI_ULONG, MapiRecipDesc*, MAPI_ULONG, MAPI_ULONG, MAPI_ULONG* newCount,
                                   MapiRecipDesc** newRecips) {
  // Both outputs are cleared before the session is checked, so the caller finds no recipients
  // whichever code comes back.
  if (newCount) *newCount = 0;
  if (newRecips) *newRecips = nullptr;
  if (!mapiSession(session)) return MAPI_E_INVALID_SESSION;
  platMessageRecord("Address Book", caption ? caption : "", MB_OKCANCEL);
  return MAPI_USER_ABORT;
}

MAPI_EXPORT MAPI_ULONG MAPISendDocuments(MAPI_ULONG, const char* delimiters, const char* paths, const char* names,
                                         MAPI_ULONG) {
  // Null arguments become empty text, since building a std::string from null is undefined; two
  // nulls give " ()".
  std::string text = std::string(paths ? paths : "") + " (" + (names ? names : "") + ")";
  (void)delimiters;
  platMessageRecord("Send Documents", text.c_str(), MB_OKCANCEL);
  return MAPI_USER_ABORT;
}

// Answers without looking at its arguments, so even an invalid session gets MAPI_E_NOT_SUPPORTED.
MAPI_EXPORT MAPI_ULONG MAPISaveMail(MAPI_LHANDLE, MAPI_ULONG, MapiMessage*, MAPI_ULONG, MAPI_ULONG, char*) {
  return MAPI_E_NOT_SUPPORTED;
}
MAPI_EXPORT MAPI_ULONG MAPIDeleteMail(MAPI_LHANDLE, MAPI_ULONG, const char*, MAPI_ULONG, MAPI_ULONG) {
  return MAPI_E_NOT_SUPPORTED;
}
MAPI_EXPORT MAPI_ULONG MAPIDetails(MAPI_LHANDLE, MAPI_ULONG, MapiRecipDesc*, MAPI_ULONG, MAPI_ULONG) {
  return MAPI_E_NOT_SUPPORTED;
}
