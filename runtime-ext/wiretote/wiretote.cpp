// Wiretote's transfer objects and the slot table (see wiretote.h).
#include "runtime-ext/wiretote/wiretote.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <dirent.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/fileio/platfile.h"
#include "platform/msgsink/msgsink.h"

namespace {
// One set of callbacks serves every object of the process; a later MXInetTransfInit replaces it
// for existing objects as well. Each pointer is tested before its call, so a program may leave
// some out.
INET_CALLBACKS_T wireCallbacks{};

// A copy of a caller's text; null stays null.
char* dupText(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s);
  // The extra byte takes the terminating zero, which the copy below includes. Without memory the
  // result is null, just as for a null text.
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p) std::memcpy(p, s, n + 1);
  return p;
}
void setText(char** slot, const char* s) {
  // The copy is made before the old text is freed, so a caller may pass back the very pointer that
  // a getter gave it.
  char* copy = dupText(s);
  std::free(*slot);
  *slot = copy;
}

// Texts between the runtime's OEM code page and the UTF-8 of names and URLs
// on the wire; plain ASCII passes as it is.
std::string recode(const std::string& text, UINT from, UINT to) {
  bool ascii = true;
  // The loop variable is unsigned because bytes from 0x80 on would be negative in a signed char
  // and pass for ASCII.
  for (unsigned char ch : text) ascii = ascii && ch < 0x80;
  if (ascii || text.empty()) return text;
  // A byte is at most one UTF-16 unit, a unit at most three UTF-8 bytes.
  std::u16string wide(text.size(), u'\0');
  int n = MultiByteToWideChar(from, 0, text.data(), int(text.size()), reinterpret_cast<LPWSTR>(wide.data()),
                              int(wide.size()));
  // When a conversion fails, the text goes on unconverted instead of becoming empty.
  if (n <= 0) return text;
  // Three bytes per unit is the upper bound for UTF-8, cut to the real length below. The OEM byte
  // 0x81 becomes one unit and then the two bytes C3 BC.
  std::string out(size_t(n) * 3, '\0');
  int m = WideCharToMultiByte(to, 0, reinterpret_cast<LPCWSTR>(wide.data()), n, out.data(), int(out.size()), nullptr,
                              nullptr);
  if (m <= 0) return text;
  out.resize(size_t(m));
  return out;
}
std::string toWire(const std::string& oem) { return recode(oem, CP_OEMCP, CP_UTF8); }
std::string fromWire(const std::string& utf8) { return recode(utf8, CP_UTF8, CP_OEMCP); }

// A Windows error number for the errno of a failed local file operation.
uint32_t winErrorOf(int e) {
  switch (e) {
    case ENOENT: case ENOTDIR: return INET_ERR_FILE_NOT_FOUND;
    case ENOMEM: return INET_ERR_NO_MEMORY;
    case ENAMETOOLONG: return INET_ERR_INVALID_NAME;
    // Errors without an entry of their own are reported as a refused access.
    default: return INET_ERR_ACCESS_DENIED;
  }
}

// One entry of a directory listing, with its name already in the OEM code page, so it can be
// compared with a caller's text directly.
struct FIND_ENTRY_T {
  std::string name;
  uint32_t size;
  uint32_t attributes;
};

// What both kinds of object share. The slots pass objects around as pointers to this base; its
// virtual destructor lets one destroy slot serve both kinds, and it is also what makes the
// dynamic_cast in ftp() and http() possible.
struct INET_OBJECT_T {
  virtual ~INET_OBJECT_T() {
    // The texts come from malloc through dupText, hence free and not delete.
    std::free(password);
    std::free(user);
    std::free(server);
    std::free(proxy);
    std::free(agent);
    // Cleaning up the handle also closes the connections it keeps open.
    if (session) curl_easy_cleanup(session);
  }
  // Stays positive: the setter ignores zero and negative sizes, and the transfer code divides its
  // data into blocks of this size without checking again.
  int32_t bufferSize = 1024;
  uint32_t flags = 0;
  int32_t handle = 0;
  char* password = nullptr;
  char* user = nullptr;
  uint16_t port = 0;
  // Starts as an empty text and not as null, and the setter turns a null into "" as well, because
  // the URL code builds a std::string from it.
  char* server = dupText("");
  char* proxy = nullptr;
  char* agent = dupText("Visual Morvex");
  CURL* session = nullptr;            // the object's one easy handle, made at the first connect
  // libcurl writes its message here during a transfer. It has to live as long as the session, and
  // wireError searches it where the result code alone is too coarse.
  char errorText[CURL_ERROR_SIZE] = {};
  std::string lastReply;              // the server's last reply lines (FTP)
};

// Opens the session when the object has none yet.
uint32_t wireOpenSession(INET_OBJECT_T* o) {
  // The handle is kept between transfers, because libcurl stores its open connections in it; a new
  // handle per transfer would mean a new login each time.
  if (o->session) return 0;
  o->session = curl_easy_init();
  return o->session ? 0u : uint32_t(INET_ERR_NO_MEMORY);
}

// A text that goes into a protocol line ends at its first line break:
// nothing more can ride along as a further header or command.
std::string oneLine(const char* s) {
  std::string t = s ? s : "";
  // Without a line break the search gives npos, and substr then returns the whole text.
  // "text/html\r\nX: 1" gives "text/html", and null gives an empty text.
  return t.substr(0, t.find_first_of("\r\n"));
}

// Options every transfer of the object shares; the easy handle is reset first
// so that nothing of the previous transfer stays.
void wireBaseOptions(INET_OBJECT_T* o) {
  CURL* c = o->session;
  // The reset clears options but keeps the handle's live connections, so an FTP login survives
  // from one command to the next. Callers must therefore set their own options after this
  // function, not before.
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, o->errorText);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program that has
  // threads or handlers of its own.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Sixty seconds limit the connecting phase alone; a long transfer is not cut off by this.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 60L);
  // libcurl copies string options, so the cut texts may go at once.
  if (o->agent) curl_easy_setopt(c, CURLOPT_USERAGENT, oneLine(o->agent).c_str());
  // Without a proxy of its own the transfer takes the system's settings:
  // the proxy environment (http_proxy, https_proxy, ftp_proxy, no_proxy).
  if (o->proxy && *o->proxy) curl_easy_setopt(c, CURLOPT_PROXY, o->proxy);
  // The password travels as its own option, never inside the URL; without
  // a user name or password no credentials go at all.
  if ((o->user && *o->user) || (o->password && *o->password)) {
    curl_easy_setopt(c, CURLOPT_USERNAME, oneLine(o->user).c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, oneLine(o->password).c_str());
  }
  // Empties the message of the previous transfer, so that wireError does not judge a new failure
  // by old words.
  o->errorText[0] = 0;
}

// The Windows internet error of a transfer result.
uint32_t wireError(INET_OBJECT_T* o, CURLcode rc) {
  // Has to be called before the next transfer on the object, since it reads the verify result from
  // the session and the message from errorText.
  switch (rc) {
    case CURLE_OK: return 0;
    case CURLE_OPERATION_TIMEDOUT: return INET_ERR_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST: case CURLE_COULDNT_RESOLVE_PROXY: return INET_ERR_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return INET_ERR_CANNOT_CONNECT;
    case CURLE_OUT_OF_MEMORY: return INET_ERR_NO_MEMORY;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long result = 0;
      // libcurl reports the failed checks of a certificate with one code. OpenSSL's verify result
      // tells a wrong date from the rest, and a wrong name may show up merely in the message text.
      curl_easy_getinfo(o->session, CURLINFO_SSL_VERIFYRESULT, &result);
      if (result == X509_V_ERR_CERT_HAS_EXPIRED || result == X509_V_ERR_CERT_NOT_YET_VALID) return INET_ERR_CERT_DATE;
      if (result == X509_V_ERR_HOSTNAME_MISMATCH || std::strstr(o->errorText, "subject name") ||
          std::strstr(o->errorText, "does not match"))
        return INET_ERR_CERT_NAME;
      // Whatever is neither a date nor a name problem counts as an unknown issuer, as with a
      // self-signed certificate.
      return INET_ERR_CERT_AUTHORITY;
    }
    case CURLE_SSL_CERTPROBLEM: return INET_ERR_CLIENT_CERT_NEEDED;
    case CURLE_SSL_CONNECT_ERROR: case CURLE_RECV_ERROR: case CURLE_SEND_ERROR: case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      // A server that wants a client certificate ends the handshake with an alert.
      if (std::strstr(o->errorText, "certificate required") || std::strstr(o->errorText, "handshake failure") ||
          std::strstr(o->errorText, "alert bad certificate"))
        return INET_ERR_CLIENT_CERT_NEEDED;
      // Without such an alert, a failed handshake is put down to the certificate's issuer and a
      // broken stream to the connection.
      return rc == CURLE_SSL_CONNECT_ERROR ? INET_ERR_CERT_AUTHORITY : INET_ERR_CONNECTION_ABORTED;
    case CURLE_LOGIN_DENIED: case CURLE_QUOTE_ERROR: case CURLE_REMOTE_FILE_NOT_FOUND: case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED: case CURLE_FTP_COULDNT_RETR_FILE: case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT: case CURLE_FTP_PORT_FAILED: case CURLE_FTP_COULDNT_USE_REST:
      // The server understood and refused, or answered with something unusable. Its own words are
      // in lastReply for FTP.
      return INET_ERR_EXTENDED;
    // These codes come from the local side of a transfer. The FTP transfers look at their own
    // record of the error first and reach this only when that is empty.
    case CURLE_WRITE_ERROR: case CURLE_READ_ERROR: return INET_ERR_ACCESS_DENIED;
    default: return INET_ERR_CONNECTION_ABORTED;
  }
}

// ---- FTP ----------------------------------------------------------------------
struct FTP_OBJECT_T : INET_OBJECT_T {
  // Replaces the base's port 0 and block size 1024 by the FTP defaults.
  FTP_OBJECT_T() {
    port = 21;
    bufferSize = 8192;
  }
  // While a search is open, remoteInfo answers from this entry and does not ask the server.
  FIND_ENTRY_T find{};               // the current entry of the open search
  bool searchOpen = false;
  std::vector<FIND_ENTRY_T> entries;  // the open search's entries after `find`
  // Index into `entries` of the entry that nextEntry hands out next. Entry 0 is copied to `find`
  // when a search opens, so this starts at 1.
  size_t next = 0;
  // Raised by the cancel slot, typically from inside the progress callback, and cleared when a
  // transfer starts. The transfer's own callbacks poll it, so a cancel takes effect between
  // blocks.
  volatile int32_t cancel = 0;
  uint32_t transferType = INET_TYPE_BINARY;
  // The passive setter changes one bit of this. Zero, the initial value, means active mode.
  uint32_t connectFlags = 0;
  // Set after a successful login and cleared by ftpClose. It records the state this object knows
  // of; it is not a test of the line.
  bool connected = false;
  // Kept without a trailing slash and empty for the root, so that cwd + "/" + name gives exactly
  // one slash between them in both cases.
  std::string cwd;                    // the current directory, absolute
};

// A name that could end an FTP command early is refused.
bool safeName(const char* s) { return s && !std::strpbrk(s, "\r\n"); }

size_t replyLine(char* data, size_t size, size_t n, void* user) {
  // The pointer has to be an INET_OBJECT_T*, which is why ftpOptions converts it before handing it
  // over as void*. Answering less than size * n would make libcurl abort the transfer.
  static_cast<INET_OBJECT_T*>(user)->lastReply.append(data, size * n);
  return size * n;
}

// The URL of `name` (relative to the current directory, or absolute), with
// each path component escaped; a trailing "/" names a directory.
std::string ftpUrl(FTP_OBJECT_T* o, const std::string& name, bool directory) {
  // With cwd "/new dir" the name "one" gives the path "/new dir/one"; an empty name gives the
  // current directory.
  std::string path = name.empty() || name[0] != '/' ? o->cwd + "/" + name : name;
  // A plain path in an FTP URL starts at the login directory. The leading %2F is an escaped slash
  // and makes the path start at the server's root. The example goes on as "/%2Fnew%20dir/one".
  std::string url = "ftp://" + toWire(o->server) + ":" + std::to_string(o->port) + "/%2F";
  std::string part;
  bool first = true;
  auto flush = [&]() {
    // Doubled slashes leave empty components, which are skipped.
    if (part.empty()) return;
    std::string wire = toWire(part);
    // Escaping goes component by component, so the separating slashes stay slashes while blanks,
    // '?' or '#' inside a name cannot change the meaning of the URL.
    char* e = curl_easy_escape(o->session, wire.c_str(), int(wire.size()));
    if (!first) url += "/";
    url += e ? e : "";
    curl_free(e);
    first = false;
    part.clear();
  };
  for (char ch : path) {
    if (ch == '/') flush();
    else part.push_back(ch);
  }
  // The last component has no slash after it and is still waiting.
  flush();
  // For the root no component was written; the URL then ends in "/%2F", which already names a
  // directory.
  if (directory && !first) url += "/";
  return url;
}

// Sets up the session for an FTP transfer to `url`. Callers add what is special to theirs
// afterwards, as the reset inside wireBaseOptions would wipe anything set earlier.
void ftpOptions(FTP_OBJECT_T* o, const std::string& url) {
  wireBaseOptions(o);
  CURL* c = o->session;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Passive mode unless the program asked for active mode by clearing it.
  if (!(o->connectFlags & INET_FLAG_PASSIVE)) curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, o->transferType == INET_TYPE_ASCII ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, replyLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, static_cast<INET_OBJECT_T*>(o));
  // From here on lastReply collects the replies of this transfer alone.
  o->lastReply.clear();
}

// Runs the commands `quote` in the directory `dir` without a data transfer.
uint32_t ftpCommand(FTP_OBJECT_T* o, const std::string& dir, const std::vector<std::string>& quote) {
  // The session visits the directory as part of the URL, which is how an empty command list serves
  // to test whether a directory exists.
  ftpOptions(o, ftpUrl(o, dir, true));
  curl_slist* list = nullptr;
  // libcurl copies the text into the list, so the temporary may go.
  for (const std::string& q : quote) list = curl_slist_append(list, toWire(q).c_str());
  curl_easy_setopt(o->session, CURLOPT_NOBODY, 1L);
  // The commands are sent before libcurl changes to the URL's directory, in list order. A refused
  // one ends the run with an error.
  if (list) curl_easy_setopt(o->session, CURLOPT_QUOTE, list);
  CURLcode rc = curl_easy_perform(o->session);
  // The list is not copied by libcurl, so it may go only after the transfer.
  curl_slist_free_all(list);
  return wireError(o, rc);
}

// Forgets the entries but leaves `find` as it is; callers that want no old entry to stay reset it
// themselves.
void closeSearch(FTP_OBJECT_T* o) {
  o->searchOpen = false;
  o->entries.clear();
  o->next = 0;
}

// One line of a Unix-style listing: permissions, links, owner, group, size,
// three date words, the name. False for a line that does not parse.
bool parseListLine(const std::string& line, FIND_ENTRY_T* e) {
  // The first character is the type: '-' a file, 'd' a directory, 'l' a link. Other lines, such as
  // a "total" line, are not entries.
  if (line.size() < 10 || !std::strchr("-dl", line[0])) return false;
  size_t pos = 0;
  std::string word[8];
  for (int i = 0; i < 8; ++i) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    // Fewer than eight words before the name: not a line of this form.
    if (start == pos) return false;
    word[i] = line.substr(start, pos - start);
  }
  if (pos >= line.size()) return false;
  // Only the one blank after the eighth word is skipped, so blanks at the start of a name or
  // inside it are kept. In "-rw-r--r-- 1 vx vx 1234 Jan 01 12:00 b.dat" word[4] is "1234" and the
  // name "b.dat".
  std::string name = line.substr(pos + 1);
  // A link is listed as "name -> target"; the target is cut off. Without an arrow the whole name
  // stays.
  if (line[0] == 'l') name = name.substr(0, name.find(" -> "));
  if (name.empty() || name == "." || name == "..") return false;
  char* end = nullptr;
  unsigned long long size = std::strtoull(word[4].c_str(), &end, 10);
  // The size has to be digits to its end; a column that is not a number means that the line has
  // another layout.
  if (!end || *end) return false;
  e->name = fromWire(name);
  e->size = uint32_t(size);
  e->attributes = line[0] == 'd' ? INET_ATTR_DIRECTORY : INET_ATTR_NORMAL;
  return true;
}

// Wildcard match with '*' and '?' (case-sensitive, as the server's names are).
bool wildMatch(const char* p, const char* s) {
  // An exhausted pattern matches only an exhausted name.
  if (!*p) return !*s;
  // A '*' either stands for nothing more, or takes one character and stays in force. With "a.*"
  // and "a.txt" it takes "txt" one by one until both sides are at their end.
  if (*p == '*') return wildMatch(p + 1, s) || (*s && wildMatch(p, s + 1));
  return *s && (*p == '?' || *p == *s) && wildMatch(p + 1, s + 1);
}

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  // Accepting the full count tells libcurl to go on; the listing is parsed when it is complete.
  return size * n;
}

// Starts a search for `pattern` (a directory part and a name pattern).
uint32_t startSearch(FTP_OBJECT_T* o, const char* pattern) {
  closeSearch(o);
  // Cleared before the first possible failure, so a failed search leaves no entry of an older one.
  o->find = FIND_ENTRY_T{};
  if (!o->connected) return INET_ERR_NOT_CONNECTED;
  std::string p = pattern && *pattern ? pattern : "*";
  size_t slash = p.rfind('/');
  // "sub/a.*" gives the directory "sub/" and the mask "a.*"; "a.*" gives an empty directory, which
  // ftpUrl takes as the current one; "sub/" alone lists everything in it.
  std::string dir = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  if (mask.empty()) mask = "*";
  std::string listing;
  ftpOptions(o, ftpUrl(o, dir, true));
  // The server lists the whole directory. The mask is not sent but applied below, so the result
  // does not depend on how a server treats wildcards.
  curl_easy_setopt(o->session, CURLOPT_CUSTOMREQUEST, "LIST");
  curl_easy_setopt(o->session, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(o->session, CURLOPT_WRITEDATA, &listing);
  CURLcode rc = curl_easy_perform(o->session);
  if (rc != CURLE_OK) return wireError(o, rc);
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    // The last line may lack its line break.
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    // FTP ends its lines with CR LF; a CR left here would become part of the name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    FIND_ENTRY_T e;
    if (parseListLine(line, &e) && wildMatch(mask.c_str(), e.name.c_str())) o->entries.push_back(e);
    start = end + 1;
  }
  // An empty directory and a mask without a match give the same answer, and the search stays
  // closed.
  if (o->entries.empty()) return INET_ERR_NO_MORE_FILES;
  o->searchOpen = true;
  o->find = o->entries[0];
  // Entry 0 is already the current one.
  o->next = 1;
  return 0;
}

uint32_t nextEntry(FTP_OBJECT_T* o) {
  // At the end the search stays open and `find` unchanged; closing is left to the caller.
  if (o->next >= o->entries.size()) return INET_ERR_NO_MORE_FILES;
  o->find = o->entries[o->next++];
  return 0;
}

void copyName(char* buffer, int32_t length, const std::string& name) {
  if (!buffer || length <= 0) return;
  // One byte is kept for the zero, so a longer name is cut: length 4 turns "a.txt" into "a.t".
  size_t n = std::min(size_t(length - 1), name.size());
  std::memcpy(buffer, name.data(), n);
  buffer[n] = 0;
}

// The entry named exactly `name` (in the current directory, or in the
// directory that the name's path gives).
bool wireExactFind(FTP_OBJECT_T* o, const char* name, FIND_ENTRY_T* found) {
  // Searches with a pattern close to the name and then compares whole names. It runs on the
  // object's one search, so a search the program had open is ended by it.
  std::string pattern = name;
  if (pattern.empty() || pattern.back() == '/') return false;
  // "sub/a.txt" becomes "sub/a.tx?", which lists the directory "sub/" and keeps the names that
  // differ at most in their last character.
  pattern.back() = '?';
  // Listing entries carry the bare name.
  std::string wanted = name;
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is taken.
  wanted = wanted.substr(wanted.rfind('/') + 1);
  bool ok = false;
  if (startSearch(o, pattern.c_str()) == 0) {
    do {
      if (o->find.name == wanted) {
        *found = o->find;
        ok = true;
        break;
      }
    } while (nextEntry(o) == 0);
  }
  closeSearch(o);
  // Also after a hit nothing of this search may stay, since the caller has its copy in `found`.
  o->find = FIND_ENTRY_T{};
  return ok;
}

// Size or attributes of a remote file (slots 21 and 22).
uint32_t remoteInfo(FTP_OBJECT_T* o, const char* name, bool size) {
  if (!o || !name) return 0;
  // The name has to be that of the current entry, exactly and without a path; another name gives 0
  // even if the file exists.
  if (o->searchOpen) return o->find.name == name ? (size ? o->find.size : o->find.attributes) : 0;
  // The error number travels in the same value as a size, so ftpGet checks the connection before
  // it asks for one.
  if (!o->connected) return INET_ERR_NOT_CONNECTED;
  FIND_ENTRY_T e;
  if (!wireExactFind(o, name, &e)) return 0;
  return size ? e.size : e.attributes;
}

// Shared between ftpPut and its read callback. The callback can merely abort, so `error` and
// `cancelled` carry the reason back.
struct FTP_PUT_T {
  FTP_OBJECT_T* o;
  int fd;
  uint32_t done, total, error;
  bool cancelled;
};

void progress(FTP_OBJECT_T* o, uint32_t done, uint32_t total) {
  if (wireCallbacks.progress) wireCallbacks.progress(o->handle, done, total);
}

size_t putRead(char* buffer, size_t size, size_t n, void* user) {
  FTP_PUT_T* t = static_cast<FTP_PUT_T*>(user);
  // Checked before reading, so a cancel raised in the progress call for one block stops the next
  // block from being sent.
  if (t->o->cancel) {
    t->cancelled = true;
    return CURL_READFUNC_ABORT;
  }
  // libcurl may offer more room than one block. Taking no more than the block size makes a
  // progress call stand for at most one block.
  size_t want = std::min(size * n, size_t(t->o->bufferSize));
  int32_t got = platReadFile(t->fd, buffer, uint32_t(want));
  if (got < 0) {
    t->error = winErrorOf(errno);
    return CURL_READFUNC_ABORT;
  }
  // A read of zero bytes is the end of the file: it ends the upload and is not reported as
  // progress.
  if (got > 0) {
    t->done += uint32_t(got);
    progress(t->o, t->done, t->total);
  }
  return size_t(got);
}

uint32_t ftpPut(FTP_OBJECT_T* o, const char* local, const char* remote) {
  if (!o) return INET_ERR_INVALID_HANDLE;
  // Connection, names, local file: the first problem in this order is the one reported, and up to
  // here nothing has been sent.
  if (!o->connected) return INET_ERR_NOT_CONNECTED;
  if (!safeName(remote) || !local) return INET_ERR_INVALID_NAME;
  int fd = platOpenFile(local, PLAT_READ | PLAT_FILE_ONLY, PLAT_SHARE_READ);
  if (fd < 0) return winErrorOf(errno);
  int64_t size = platFileSize(fd);
  // The order of the values is that of the fields: object, file, done, total, error, cancelled.
  FTP_PUT_T t{o, fd, 0, uint32_t(size < 0 ? 0 : size), 0, false};
  closeSearch(o);
  ftpOptions(o, ftpUrl(o, remote, false));
  CURL* c = o->session;
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(size < 0 ? 0 : size));
  // libcurl accepts no upload buffer below 16384 bytes. A larger block raises it, so that the read
  // callback can be offered a whole block, up to libcurl's own limit.
  curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, long(std::max<int32_t>(o->bufferSize, 16384)));
  curl_easy_setopt(c, CURLOPT_READFUNCTION, putRead);
  curl_easy_setopt(c, CURLOPT_READDATA, &t);
  // Cleared right before the start, so a cancel given while nothing was running has no effect on
  // this transfer.
  o->cancel = 0;
  CURLcode rc = curl_easy_perform(c);
  platCloseFile(fd);
  // A cancel and a failed local read both reach libcurl as an aborted callback, so the recorded
  // reasons come before its result code.
  if (t.cancelled) return INET_ERR_CANCELLED;
  if (t.error) return t.error;
  return wireError(o, rc);
}

// Shared between ftpGet and its write callback. The size of `block` is the object's block size;
// `used` counts the bytes gathered in it and is below that size between two calls.
struct FTP_GET_T {
  FTP_OBJECT_T* o;
  int fd;
  uint32_t done, total, error;
  bool cancelled;
  std::vector<char> block;
  size_t used;
};

// Writes the gathered block to the local file and reports it.
bool flushBlock(FTP_GET_T* t) {
  if (!t->used) return true;
  // Writing fewer bytes than asked counts as a failure as well.
  if (platWriteFile(t->fd, t->block.data(), uint32_t(t->used)) != int32_t(t->used)) {
    t->error = winErrorOf(errno);
    return false;
  }
  t->done += uint32_t(t->used);
  t->used = 0;
  progress(t->o, t->done, t->total);
  // Tested after the progress callback, the likely source of a cancel. The block just reported is
  // already in the file.
  if (t->o->cancel) {
    t->cancelled = true;
    return false;
  }
  return true;
}

size_t getWrite(char* data, size_t size, size_t n, void* user) {
  FTP_GET_T* t = static_cast<FTP_GET_T*>(user);
  size_t total = size * n, taken = 0;
  // libcurl hands over pieces of its own size. With a block of 8192, a piece of 10000 bytes fills
  // and flushes one block and leaves 1808 in the next.
  while (taken < total) {
    size_t room = t->block.size() - t->used;
    size_t k = std::min(room, total - taken);
    std::memcpy(t->block.data() + t->used, data + taken, k);
    t->used += k;
    taken += k;
    // A count other than `total` makes libcurl end the transfer; the reason is in `t`.
    if (t->used == t->block.size() && !flushBlock(t)) return 0;
  }
  return total;
}

uint32_t ftpGet(FTP_OBJECT_T* o, const char* remote, const char* local) {
  if (!o) return INET_ERR_INVALID_HANDLE;
  if (!o->connected) return INET_ERR_NOT_CONNECTED;
  if (!safeName(remote) || !local) return INET_ERR_INVALID_NAME;
  // The total is for the progress calls alone. Without an open search this lists the directory
  // first; with one, it is the current entry's size or 0 for another name.
  uint32_t total = remoteInfo(o, remote, true);
  // The block comes first: without room for it nothing is touched.
  std::vector<char> block;
  try {
    block.resize(size_t(o->bufferSize));
  } catch (const std::bad_alloc&) {
    return INET_ERR_NO_MEMORY;
  }
  int fd = platOpenFile(local, PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_SHARE_READ);
  if (fd < 0) return winErrorOf(errno);
  // The block is moved in, so its memory is reserved once.
  FTP_GET_T t{o, fd, 0, total, 0, false, std::move(block), 0};
  ftpOptions(o, ftpUrl(o, remote, false));
  curl_easy_setopt(o->session, CURLOPT_WRITEFUNCTION, getWrite);
  curl_easy_setopt(o->session, CURLOPT_WRITEDATA, &t);
  o->cancel = 0;
  CURLcode rc = curl_easy_perform(o->session);
  // The rest that does not fill a block is written only after a complete transfer. This flush
  // reports progress and honours a cancel like the others.
  if (rc == CURLE_OK) flushBlock(&t);
  platCloseFile(fd);
  if (t.cancelled) return INET_ERR_CANCELLED;
  if (t.error) return t.error;
  return wireError(o, rc);
}

// Closes the control connection (libcurl sends QUIT): the easy handle goes
// with the connections it keeps, and a fresh one stands for the session.
void ftpClose(FTP_OBJECT_T* o) {
  closeSearch(o);
  // Cleared before the handle goes, so the object does not count as connected whatever happens
  // next.
  o->connected = false;
  if (o->session) curl_easy_cleanup(o->session);
  // If this yields no handle, the next connect tries again through wireOpenSession.
  o->session = curl_easy_init();
}

uint32_t ftpConnect(FTP_OBJECT_T* o) {
  if (!o) return INET_ERR_INVALID_HANDLE;
  // A connect on a connected object starts over, so changed server or login settings take effect.
  if (o->connected) ftpClose(o);
  if (uint32_t e = wireOpenSession(o)) return e;
  // Here the URL has no %2F: it stays in the login directory, whose path is wanted below.
  ftpOptions(o, "ftp://" + toWire(o->server) + ":" + std::to_string(o->port) + "/");
  // Without a body the transfer is just the login; the connection stays in the handle for the
  // commands that follow.
  curl_easy_setopt(o->session, CURLOPT_NOBODY, 1L);
  CURLcode rc = curl_easy_perform(o->session);
  if (rc != CURLE_OK) return wireError(o, rc);
  const char* entry = nullptr;
  curl_easy_getinfo(o->session, CURLINFO_FTP_ENTRY_PATH, &entry);
  // The path belongs to the handle and is copied. "/home/vx/" is kept as "/home/vx", and "/" as
  // the empty text that ftpUrl expects.
  o->cwd = entry && *entry ? entry : "/";
  while (o->cwd.size() > 1 && o->cwd.back() == '/') o->cwd.pop_back();
  if (o->cwd == "/") o->cwd.clear();
  o->connected = true;
  return 0;
}

// The new current directory for `dir` (absolute or relative, ".." allowed).
std::string joinDir(const std::string& cwd, const std::string& dir) {
  // Works on the text alone, without the server. "/a/b" with "../c" gives "/a/c"; "/new dir" with
  // ".." gives the empty text, which stands for the root.
  std::vector<std::string> parts;
  std::string path = !dir.empty() && dir[0] == '/' ? dir : cwd + "/" + dir;
  std::string part;
  // Runs one step past the end so that the last component is handled like those followed by a
  // slash.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (part == "..") {
        // A ".." at the root has nothing to remove and stays at the root.
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else part.push_back(path[i]);
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out;
}

// ---- HTTP ---------------------------------------------------------------------
struct HTTP_OBJECT_T : INET_OBJECT_T {
  // The block size stays at the base's 1024.
  HTTP_OBJECT_T() { port = 80; }
  ~HTTP_OBJECT_T() override {
    std::free(responseName);
    std::free(accept);
    std::free(version);
  }
  // Open for the duration of httpRequest and -1 otherwise; deliverPiece chooses between file and
  // callback by it.
  int responseFd = -1;
  char* responseName = nullptr;
  char* accept = dupText("text/*");
  // Null means that the program chose none: the getter then answers "HTTP/1.0" and the request
  // uses that version.
  char* version = nullptr;
  // The headers the program added, in its order. They go with each later request until the clear
  // slot empties them.
  std::vector<std::pair<std::string, std::string>> headers;
  bool requested = false;             // a request was made: status and headers are readable
  long status = 0;
  // Name and value of the last response's headers, with repeated names kept apart for the index of
  // queryHeader.
  std::vector<std::pair<std::string, std::string>> responseHeaders;
  std::string contentType;
  std::string certFile;               // the selected client certificate (PEM with its key)
  // Nonzero lets certificate errors and login refusals ask the user before the request gives up.
  int32_t showDialogs = 0;
  // Response delivery in pieces of the block size.
  std::vector<char> piece;
  // Bytes gathered in `piece`; deliverPiece sets it back to zero.
  size_t used = 0;
  // Notes a failed write to the response file. The transfer runs on, and httpRequest turns this
  // into an error at the end.
  bool writeFailed = false;
  bool holdRefusal = false;           // a 401/407 body waits for its dialog's answer
  std::string held;
};

// The accept types split at commas and trimmed; at most 254.
std::vector<std::string> wireSplitAcceptTypes(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string s = text;
  size_t start = 0;
  // The condition includes s.size() for a last, empty piece; after it `start` is one past the size
  // and the loop ends.
  while (start <= s.size() && out.size() < 254) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    std::string piece = s.substr(start, end - start);
    size_t a = piece.find_first_not_of(" \t\r\n"), b = piece.find_last_not_of(" \t\r\n");
    // A piece of blanks alone is dropped, so "text/html, ,text/plain" gives two types.
    if (a != std::string::npos) out.push_back(piece.substr(a, b - a + 1));
    start = end + 1;
  }
  return out;
}

void deliverPiece(HTTP_OBJECT_T* o) {
  if (!o->used) return;
  // An open response file takes the data away from the callback. With neither, the piece is
  // dropped and the request still completes.
  if (o->responseFd >= 0) {
    if (platWriteFile(o->responseFd, o->piece.data(), uint32_t(o->used)) != int32_t(o->used)) o->writeFailed = true;
  } else if (wireCallbacks.data) {
    wireCallbacks.data(o->handle, o->contentType.c_str(), o->piece.data(), uint32_t(o->used));
  }
  o->used = 0;
}

// Hands `total` bytes to the response in pieces of the block size.
void deliverBytes(HTTP_OBJECT_T* o, const char* data, size_t total) {
  size_t taken = 0;
  while (taken < total) {
    // Takes what fits into the current piece. For a body of 3000 bytes and a size of 1024 the
    // pieces are 1024, 1024 and 952, the last one sent by the caller's final deliverPiece.
    size_t k = std::min(o->piece.size() - o->used, total - taken);
    std::memcpy(o->piece.data() + o->used, data + taken, k);
    o->used += k;
    taken += k;
    if (o->used == o->piece.size()) deliverPiece(o);
  }
}

size_t bodyWrite(char* data, size_t size, size_t n, void* user) {
  HTTP_OBJECT_T* o = static_cast<HTTP_OBJECT_T*>(user);
  // The type is fetched with the first bytes of a body, as the headers are complete by then, and
  // is cut at 1024 characters.
  if (o->contentType.empty()) {
    const char* type = nullptr;
    curl_easy_getinfo(o->session, CURLINFO_CONTENT_TYPE, &type);
    if (type) o->contentType.assign(type, std::min<size_t>(std::strlen(type), 1024));
  }
  // The body of a login refusal that a dialog may send again waits until
  // the dialog has answered: a repeated request delivers only its own body.
  long status = 0;
  // The status is looked up just while refusals are held back; otherwise it stays 0 here and the
  // body goes straight on.
  if (o->holdRefusal) curl_easy_getinfo(o->session, CURLINFO_RESPONSE_CODE, &status);
  if (status == 401 || status == 407) o->held.append(data, size * n);
  else deliverBytes(o, data, size * n);
  // The full count is returned even after a failed write, which is kept in writeFailed.
  return size * n;
}

size_t headerLine(char* data, size_t size, size_t n, void* user) {
  HTTP_OBJECT_T* o = static_cast<HTTP_OBJECT_T*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) o->responseHeaders.clear();  // a new response (after 100, a redirect)
  // The first colon separates, so a value such as a URL keeps its own. Status lines and the empty
  // line at the end normally have none and are not stored.
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    // Blanks before the value are dropped; a header with nothing after its colon is stored with an
    // empty value.
    size_t a = value.find_first_not_of(" \t");
    o->responseHeaders.emplace_back(line.substr(0, colon), a == std::string::npos ? "" : value.substr(a));
  }
  return size * n;
}

// Reads a whole local file for POST and PUT.
uint32_t readWholeFile(const char* name, std::string* out) {
  int fd = platOpenFile(name ? name : "", PLAT_READ | PLAT_FILE_ONLY, PLAT_SHARE_READ);
  if (fd < 0) return winErrorOf(errno);
  char buffer[65536];
  int32_t got;
  while ((got = platReadFile(fd, buffer, sizeof buffer)) > 0) out->append(buffer, size_t(got));
  // Saved at once, because closing the file may change errno.
  int e = errno;
  platCloseFile(fd);
  return got < 0 ? winErrorOf(e) : 0;
}

// Shows the internet error dialog: headless, it is recorded in the message
// sink and answers the queued button (OK: retry, Cancel: give up).
uint32_t errorDialog(uint32_t error);
// Dialogs one request may show: a peer that keeps failing cannot hold the
// program in a loop of retries.
constexpr int WIRE_DIALOG_LIMIT = 3;

// Builds URL and headers once and then repeats the attempt until it succeeds, fails for good or
// the user gives up. Zero means that the server answered, whatever its status; 404 is read through
// `status`.
uint32_t wireSendRequest(HTTP_OBJECT_T* o, const char* verb, const char* path, const char* data, uint32_t length,
                         bool fromFile) {
  std::string fileData;
  if (fromFile && std::strcmp(verb, "GET") != 0) {
    if (uint32_t e = readWholeFile(data, &fileData)) return e;
    // libcurl does not copy the body but reads it from here, so fileData has to outlive the loop
    // below, including its repeated attempts.
    data = fileData.data();
    length = uint32_t(fileData.size());
  }
  if (uint32_t e = wireOpenSession(o)) return e;
  // Cleared before the attempt, so after a failure status and headers do not show those of an
  // older response.
  o->requested = false;
  o->status = 0;
  o->responseHeaders.clear();
  o->contentType.clear();
  bool secure = (o->flags & INET_FLAG_SECURE) != 0;
  std::string url = std::string(secure ? "https://" : "http://") + toWire(o->server) + ":" + std::to_string(o->port);
  std::string p = toWire(path ? path : "");
  // A path without a leading slash gets one; an empty path asks for "/".
  if (p.empty() || p[0] != '/') url += "/";
  url += p;
  curl_slist* headers = nullptr;
  std::vector<std::string> types = wireSplitAcceptTypes(o->accept);
  std::string accept = "Accept:";
  // Types are cut at a line break before they are joined: " text/html , text/plain " gives
  // "Accept: text/html, text/plain".
  for (size_t i = 0; i < types.size(); ++i) accept += (i ? ", " : " ") + oneLine(types[i].c_str());
  // With an empty list no line is added, and libcurl then sends its own default Accept header.
  if (!types.empty()) headers = curl_slist_append(headers, accept.c_str());
  // Queued headers of one name travel coalesced into one line.
  std::vector<std::pair<std::string, std::string>> merged;
  for (const auto& [name, value] : o->headers) {
    // A search from the front keeps the order and the spelling of the first header of a name.
    // X-One with a and x-one with b become "X-One: a, b".
    auto it = merged.begin();
    for (; it != merged.end(); ++it)
      if (strcasecmp(it->first.c_str(), name.c_str()) == 0) break;
    if (it == merged.end()) merged.emplace_back(name, value);
    else it->second += ", " + value;
  }
  for (const auto& [name, value] : merged) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // A header without a value removes the one libcurl would add, so a larger body is sent at once
  // and does not wait for a 100 answer.
  if (std::strcmp(verb, "GET") != 0) headers = curl_slist_append(headers, "Expect:");
  // A selected client certificate is offered from the first attempt (it goes
  // only to a server that asks for one): a TLS 1.3 server's refusal can
  // arrive as a reset connection, which a second attempt could not tell
  // from a real failure.
  bool withCert = !o->certFile.empty();
  // Checks the error dialogs let pass: for this request only, never into
  // the program's flags or a later request.
  uint32_t relaxed = 0;
  uint32_t error = 0;
  // Certificate dialogs and login dialogs count together against WIRE_DIALOG_LIMIT.
  int dialogs = 0;
  for (;;) {
    // This resets the handle, so each attempt sets its options again, with whatever the last
    // dialog relaxed.
    wireBaseOptions(o);
    CURL* c = o->session;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION,
                     o->version && std::strcmp(o->version, "HTTP/1.0") != 0 ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_1_0);
    // The list is used by reference and must not be freed before the loop is left.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, bodyWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, o);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, headerLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, o);
    // This is libcurl's receive buffer, kept between 1024 bytes and its maximum. The pieces the
    // program sees are cut separately to the exact block size.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(std::min<int32_t>(std::max<int32_t>(o->bufferSize, 1024), CURL_MAX_READ_SIZE)));
    // Servers' certificates are checked unless the program relaxes a check.
    uint32_t flags = o->flags | relaxed;
    // The issuer and the name are checked independently: ignoring an unknown issuer still demands
    // the right name. The value 2 is libcurl's full name check.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, (flags & INET_FLAG_IGNORE_UNKNOWN_CA) ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, (flags & INET_FLAG_IGNORE_CERT_NAME) ? 0L : 2L);
    if (withCert) {
      curl_easy_setopt(c, CURLOPT_SSLCERT, o->certFile.c_str());
      // The file holds both the certificate and its key.
      curl_easy_setopt(c, CURLOPT_SSLKEY, o->certFile.c_str());
    }
    if (std::strcmp(verb, "POST") == 0) {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, data ? data : "");
      // The explicit size lets the body contain zero bytes; without data it is 0, whatever length
      // was passed.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(data ? length : 0));
    } else if (std::strcmp(verb, "PUT") == 0) {
      // Setting post fields makes a request with a body from memory; the custom verb then replaces
      // POST.
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, data ? data : "");
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(data ? length : 0));
    }
    try {
      // Sized anew for each attempt. A block too large for memory ends the request before anything
      // is sent.
      o->piece.assign(size_t(o->bufferSize), 0);
    } catch (const std::bad_alloc&) {
      error = INET_ERR_NO_MEMORY;
      break;
    }
    o->used = 0;
    // A repeated attempt starts with no bytes of the refused one, neither gathered nor held.
    o->held.clear();
    // Once the dialogs are used up, a refusal will not be repeated, so its body need not wait.
    o->holdRefusal = o->showDialogs && dialogs < WIRE_DIALOG_LIMIT;
    CURLcode rc = curl_easy_perform(c);
    error = wireError(o, rc);
    bool certError = error == INET_ERR_CERT_DATE || error == INET_ERR_CERT_NAME || error == INET_ERR_CERT_REDIRECT ||
                     error == INET_ERR_CERT_WRONG_USAGE || error == INET_ERR_CLIENT_CERT_NEEDED ||
                     error == INET_ERR_CERT_AUTHORITY;
    // OK relaxes just the check that failed, and another attempt may fail the next one and ask
    // again. A wrong date also lifts the issuer check, because the options set above have no
    // switch for dates alone.
    if (certError && o->showDialogs && dialogs < WIRE_DIALOG_LIMIT) {
      ++dialogs;
      uint32_t answer = errorDialog(error);
      // The certificate's error stays in `error` and is what the caller gets after Cancel.
      if (answer != 0 && answer != INET_ERR_FORCE_RETRY) break;
      // Going on accepts the certificate for this request (as the dialog's
      // "change options" does on the request alone).
      if (error == INET_ERR_CERT_AUTHORITY) relaxed |= INET_FLAG_IGNORE_UNKNOWN_CA;
      else if (error == INET_ERR_CERT_NAME) relaxed |= INET_FLAG_IGNORE_CERT_NAME;
      else if (error == INET_ERR_CERT_DATE) relaxed |= INET_FLAG_IGNORE_CERT_DATE | INET_FLAG_IGNORE_UNKNOWN_CA;
      else if (error == INET_ERR_CLIENT_CERT_NEEDED && !o->certFile.empty()) withCert = true;
      else break;
      continue;
    }
    if (error == INET_ERR_CLIENT_CERT_NEEDED && !withCert && !o->certFile.empty()) {
      withCert = true;
      continue;
    }
    if (error) break;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &o->status);
    o->requested = true;
    // A refused login is asked about like an error, but after Cancel it counts as a normal answer
    // with its status and body.
    if (o->showDialogs && (o->status == 401 || o->status == 407) && dialogs < WIRE_DIALOG_LIMIT) {
      ++dialogs;
      if (errorDialog(INET_ERR_INCORRECT_PASSWORD) == INET_ERR_FORCE_RETRY) continue;
    }
    // A refusal held back that is not repeated is delivered now; for other answers `held` is
    // empty. The final deliverPiece then sends the rest that did not fill a piece.
    deliverBytes(o, o->held.data(), o->held.size());
    o->held.clear();
    deliverPiece(o);
    break;
  }
  curl_slist_free_all(headers);
  return error;
}

uint32_t httpRequest(HTTP_OBJECT_T* o, const char* verb, const char* path, const char* data, uint32_t length,
                     int32_t fromFile) {
  if (!o) return INET_ERR_INVALID_HANDLE;
  if (o->responseName && *o->responseName) {
    // The file is emptied before the request, so it holds nothing of an older response even when
    // the request fails.
    o->responseFd = platOpenFile(o->responseName, PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_SHARE_READ);
    if (o->responseFd < 0) return winErrorOf(errno);
  }
  uint32_t e = wireSendRequest(o, verb, path, data, length, fromFile != 0);
  if (o->responseFd >= 0) {
    platCloseFile(o->responseFd);
    o->responseFd = -1;
  }
  // An error of the transfer itself comes before that of the local file.
  if (!e && o->writeFailed) e = INET_ERR_ACCESS_DENIED;
  // Cleared for the next request on this object.
  o->writeFailed = false;
  return e;
}

uint32_t queryHeader(HTTP_OBJECT_T* o, const char* name, int32_t index, char* buffer, int32_t length) {
  if (!o || !o->requested) return INET_ERR_INVALID_HANDLE;
  const char* n = name ? name : "";
  // The buffer has to hold at least the header's name with its end: "X-Twice" needs 8 bytes, so a
  // length of 4 is refused before any search, and the buffer is not touched.
  if (!buffer || length < int32_t(std::strlen(n) + 1)) return INET_ERR_INSUFFICIENT_BUFFER;
  int32_t seen = 0;
  for (const auto& [key, value] : o->responseHeaders) {
    if (strcasecmp(key.c_str(), n) != 0) continue;
    // Counts the headers of this name: index 0 is the first, index 1 the second, as for a header
    // sent twice.
    if (seen++ != index) continue;
    // A value that does not fit is not cut; the buffer gets an empty text and the caller can try
    // again with a larger one.
    if (int32_t(value.size()) + 1 > length) {
      buffer[0] = 0;
      return INET_ERR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 0;
  }
  buffer[0] = 0;
  return 12150;  // the header was not found
}

// Client certificates: the store is the directory VX_CERT_DIR/<store>/ of PEM
// files, each a certificate with its key; the first whose one-line subject
// holds `subject` is taken.
uint32_t setClientCertificate(HTTP_OBJECT_T* o, const char* store, const char* subject) {
  if (!o) return INET_ERR_INVALID_HANDLE;
  // An earlier selection is dropped first, so a failed call leaves the object without a
  // certificate.
  o->certFile.clear();
  const char* root = std::getenv("VX_CERT_DIR");
  // The store has to be one plain directory name below the root; slashes and ".." are refused.
  if (!root || !store || !*store || std::strchr(store, '/') || std::strstr(store, "..")) return INET_ERR_FILE_NOT_FOUND;
  std::string dir = std::string(root) + "/" + store;
  DIR* d = opendir(dir.c_str());
  if (!d) return INET_ERR_FILE_NOT_FOUND;
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // The comparison with 4 requires a name before the extension.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pem") == 0) files.push_back(dir + "/" + name);
  }
  closedir(d);
  // readdir gives no fixed order. Sorting makes the choice repeatable when several subjects match.
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    FILE* fp = std::fopen(f.c_str(), "r");
    if (!fp) continue;
    X509* cert = PEM_read_X509(fp, nullptr, nullptr, nullptr);
    std::fclose(fp);
    // A file without a readable certificate is skipped and does not end the search.
    if (!cert) continue;
    char text[1024];
    X509_NAME_oneline(X509_get_subject_name(cert), text, sizeof text);
    X509_free(cert);
    // The line looks like "/O=Morvex Tests/CN=program client", and a part of it is enough. An
    // empty or null subject matches the first readable certificate.
    if (std::strstr(text, subject ? subject : "")) {
      o->certFile = f;
      return 0;
    }
  }
  return INET_ERR_CERT_NOT_FOUND;
}
}  // namespace

namespace {
uint32_t errorDialog(uint32_t error) {
  char text[96];
  std::snprintf(text, sizeof text, "The transfer reported error %u. Go on?", error);
  int answer = platMessageBox(text, "Internet transfer", MB_OKCANCEL);
  // OK becomes the retry answer that wireSendRequest looks for; another button ends the attempts.
  return answer == IDOK ? INET_ERR_FORCE_RETRY : INET_ERR_CANCELLED;
}

// ---- The slots -----------------------------------------------------------------
typedef intptr_t A;
// Slots get the pointer that a create slot gave out, which is one to the base; that is why both
// create slots convert to the base first.
INET_OBJECT_T* obj(void* o) { return static_cast<INET_OBJECT_T*>(o); }
// Gives null for a null pointer and for an object of the other kind, so an FTP slot called on an
// HTTP object takes its "no object" path.
FTP_OBJECT_T* ftp(void* o) { return dynamic_cast<FTP_OBJECT_T*>(obj(o)); }
HTTP_OBJECT_T* http(void* o) { return dynamic_cast<HTTP_OBJECT_T*>(obj(o)); }
const char* txt(A a) { return reinterpret_cast<const char*>(a); }
A ans(const char* s) { return reinterpret_cast<A>(s); }
// Going through int32_t keeps the sign: 0x80092004 arrives as the same negative number in 32-bit
// and 64-bit processes.
A err(uint32_t e) { return A(int32_t(e)); }

A sFtpCreate(void* h, A, A, A, A) {
  // Without memory for the object the slot answers 0 and throws nothing across the table.
  FTP_OBJECT_T* o = new (std::nothrow) FTP_OBJECT_T;
  if (o) o->handle = int32_t(reinterpret_cast<intptr_t>(h));
  return reinterpret_cast<A>(static_cast<INET_OBJECT_T*>(o));
}
A sHttpCreate(void* h, A, A, A, A) {
  HTTP_OBJECT_T* o = new (std::nothrow) HTTP_OBJECT_T;
  if (o) o->handle = int32_t(reinterpret_cast<intptr_t>(h));
  return reinterpret_cast<A>(static_cast<INET_OBJECT_T*>(o));
}
A sDestroy(void* o, A, A, A, A) {
  // The virtual destructor picks the right kind, so two entries of the table share this function;
  // deleting null does nothing.
  delete obj(o);
  return 0;
}
// The text getters hand out the object's own memory. It is valid until the same text is set again
// or the object is destroyed, and the caller must not free it.
A sGetUser(void* o, A, A, A, A) { return o ? ans(obj(o)->user) : 0; }
A sGetPassword(void* o, A, A, A, A) { return o ? ans(obj(o)->password) : 0; }
A sGetPort(void* o, A, A, A, A) { return o ? obj(o)->port : 0; }
A sGetServer(void* o, A, A, A, A) { return o ? ans(obj(o)->server) : 0; }
A sGetAgent(void* o, A, A, A, A) { return o ? ans(obj(o)->agent) : 0; }
A sGetProxy(void* o, A, A, A, A) { return o ? ans(obj(o)->proxy) : 0; }
A sGetBufferSize(void* o, A, A, A, A) { return o ? obj(o)->bufferSize : 0; }
A sGetFlags(void* o, A, A, A, A) { return o ? A(obj(o)->flags) : 0; }
// Answers with the stored copy, not with the caller's pointer.
A sSetUser(void* o, A t, A, A, A) { return o ? (setText(&obj(o)->user, txt(t)), ans(obj(o)->user)) : 0; }
A sSetPassword(void* o, A t, A, A, A) { return o ? (setText(&obj(o)->password, txt(t)), ans(obj(o)->password)) : 0; }
A sSetPort(void* o, A p, A, A, A) {
  // The port is cut to its low 16 bits.
  if (o) obj(o)->port = uint16_t(p);
  return 0;
}
A sSetServer(void* o, A t, A, A, A) {
  if (!o) return 0;
  setText(&obj(o)->server, txt(t) ? txt(t) : "");
  return ans(obj(o)->server);
}
A sSetAgent(void* o, A t, A, A, A) { return o ? (setText(&obj(o)->agent, txt(t)), ans(obj(o)->agent)) : 0; }
A sSetProxy(void* o, A t, A, A, A) {
  if (!o) return 0;
  // Null and empty both mean no proxy of its own, which leaves the choice to the environment.
  setText(&obj(o)->proxy, txt(t) && *txt(t) ? txt(t) : nullptr);
  return ans(obj(o)->proxy);
}
A sSetBufferSize(void* o, A size, A, A, A) {
  // Other sizes are ignored without an error, so the old size stays in force.
  if (o && int32_t(size) > 0) obj(o)->bufferSize = int32_t(size);
  return 0;
}
A sSetFlags(void* o, A f, A, A, A) { return o ? A(obj(o)->flags = uint32_t(f)) : 0; }
// Null until the first connect or request, which opens the session.
A sGetSession(void* o, A, A, A, A) { return o ? reinterpret_cast<A>(obj(o)->session) : 0; }
A sFtpFileSize(void* o, A n, A, A, A) { return ftp(o) ? err(remoteInfo(ftp(o), txt(n), true)) : 0; }
A sFtpFileAttributes(void* o, A n, A, A, A) { return ftp(o) ? err(remoteInfo(ftp(o), txt(n), false)) : 0; }
A sFtpGetType(void* o, A, A, A, A) { return ftp(o) ? A(ftp(o)->transferType) : 0; }
A sFtpGetPassive(void* o, A, A, A, A) { return ftp(o) ? ((ftp(o)->connectFlags & INET_FLAG_PASSIVE) ? 1 : 0) : 0; }
A sFtpSetType(void* o, A t, A, A, A) {
  if (!ftp(o)) return 0;
  // Two values are possible: the ASCII type if exactly that was asked for, binary in every other
  // case.
  return A(ftp(o)->transferType = t == INET_TYPE_ASCII ? INET_TYPE_ASCII : INET_TYPE_BINARY);
}
A sFtpSetPassive(void* o, A f, A, A, A) {
  if (!ftp(o)) return 0;
  FTP_OBJECT_T* x = ftp(o);
  // Changes the one bit and keeps the rest of the flags.
  x->connectFlags = f ? (x->connectFlags | INET_FLAG_PASSIVE) : (x->connectFlags & ~uint32_t(INET_FLAG_PASSIVE));
  return A(x->connectFlags);
}
A sFtpConnect(void* o, A, A, A, A) { return ftp(o) ? err(ftpConnect(ftp(o))) : err(INET_ERR_INVALID_HANDLE); }
A sFtpDisconnect(void* o, A, A, A, A) {
  FTP_OBJECT_T* x = ftp(o);
  if (!x || !x->connected) return 0;
  ftpClose(x);
  return 1;
}
A sFtpGetDir(void* o, A buffer, A length, A, A) {
  FTP_OBJECT_T* x = ftp(o);
  char* b = reinterpret_cast<char*>(buffer);
  // Emptied first, so a caller that overlooks the error finds an empty text.
  if (b && int32_t(length) > 0) b[0] = 0;
  if (!x || !x->connected) return err(INET_ERR_NOT_CONNECTED);
  std::string dir = x->cwd.empty() ? "/" : x->cwd;
  // Unlike a name from a search, a path is not cut to fit; one byte more than its length is
  // needed.
  if (!b || int32_t(length) < int32_t(dir.size() + 1)) return err(INET_ERR_INSUFFICIENT_BUFFER);
  copyName(b, int32_t(length), dir);
  return 0;
}
A sFtpSetDir(void* o, A d, A, A, A) {
  FTP_OBJECT_T* x = ftp(o);
  if (!x || !x->connected) return err(INET_ERR_NOT_CONNECTED);
  if (!safeName(txt(d))) return err(INET_ERR_INVALID_NAME);
  std::string target = joinDir(x->cwd, txt(d));
  // The root is passed as "/", because ftpUrl would take an empty name as the current directory.
  // With no commands this just lets the server try the change.
  uint32_t e = ftpCommand(x, target.empty() ? "/" : target, {});
  // Changed only after the server agreed, so a refused directory leaves the old one in force.
  if (!e) x->cwd = target;
  return err(e);
}
A sFtpPut(void* o, A l, A r, A, A) { return err(ftpPut(ftp(o), txt(l), txt(r))); }
A sFtpGet(void* o, A r, A l, A, A) { return err(ftpGet(ftp(o), txt(r), txt(l))); }
// A command on one or two names, run in the current directory.
A ftpNamed(void* o, const char* verb, A name, const char* verb2 = nullptr, A name2 = 0) {
  FTP_OBJECT_T* x = ftp(o);
  if (!x || !x->connected) return err(INET_ERR_NOT_CONNECTED);
  // A name must be present and free of line breaks, the second one as well if the command has two.
  if (!safeName(txt(name)) || !*txt(name) || (verb2 && (!safeName(txt(name2)) || !*txt(name2))))
    return err(INET_ERR_INVALID_NAME);
  closeSearch(x);
  // The commands go before libcurl changes directory, where the previous
  // transfer left the server: the names go as absolute paths.
  auto path = [&](const char* n) { return n[0] == '/' ? std::string(n) : x->cwd + "/" + n; };
  std::vector<std::string> q{std::string(verb) + " " + path(txt(name))};
  // The second command follows the first in the same run; renaming needs that order, RNFR and then
  // RNTO.
  if (verb2) q.push_back(std::string(verb2) + " " + path(txt(name2)));
  return err(ftpCommand(x, x->cwd.empty() ? "/" : x->cwd, q));
}
A sFtpMkdir(void* o, A d, A, A, A) { return ftpNamed(o, "MKD", d); }
A sFtpRmdir(void* o, A d, A, A, A) { return ftpNamed(o, "RMD", d); }
A sFtpRename(void* o, A a, A b, A, A) { return ftpNamed(o, "RNFR", a, "RNTO", b); }
A sFtpDelete(void* o, A n, A, A, A) { return ftpNamed(o, "DELE", n); }
A sFtpCancel(void* o, A, A, A, A) {
  // Raises the flag and returns; the running transfer ends itself at its next check and reports
  // the cancel.
  if (ftp(o)) ftp(o)->cancel = 1;
  return 0;
}
A sFtpFindFirst(void* o, A buffer, A length, A pattern, A) {
  FTP_OBJECT_T* x = ftp(o);
  char* b = reinterpret_cast<char*>(buffer);
  if (b && int32_t(length) > 0) b[0] = 0;
  if (!x) return err(INET_ERR_INVALID_HANDLE);
  uint32_t e = startSearch(x, txt(pattern));
  // The buffer gets the name cut to its length, while the full one stays in `find`.
  if (!e) copyName(b, int32_t(length), x->find.name);
  return err(e);
}
A sFtpFindNext(void* o, A buffer, A length, A, A) {
  FTP_OBJECT_T* x = ftp(o);
  char* b = reinterpret_cast<char*>(buffer);
  if (b && int32_t(length) > 0) b[0] = 0;
  if (!x || !x->searchOpen) return err(INET_ERR_NO_MORE_FILES);
  // Emptied before moving on, so past the last entry a size or attribute question no longer gets
  // the old entry's answer.
  x->find = FIND_ENTRY_T{};
  uint32_t e = nextEntry(x);
  if (!e) copyName(b, int32_t(length), x->find.name);
  return err(e);
}
A sFtpFindClose(void* o, A, A, A, A) {
  FTP_OBJECT_T* x = ftp(o);
  // A search that has run out of entries is still open and answers 1 here once.
  if (!x || !x->searchOpen) return 0;
  closeSearch(x);
  return 1;
}
A sFtpExists(void* o, A n, A, A, A) {
  FTP_OBJECT_T* x = ftp(o);
  FIND_ENTRY_T e;
  // The checks run from left to right, so the server is not asked without a name and a connection.
  // Finding ends a search that was open.
  return x && txt(n) && *txt(n) && x->connected && wireExactFind(x, txt(n), &e) ? 1 : 0;
}
A sFtpList(void* o, A pattern, A, A, A) {
  FTP_OBJECT_T* x = ftp(o);
  if (!x) return 0;
  char name[260];
  if (sFtpFindFirst(o, reinterpret_cast<A>(name), sizeof name, pattern, 0) == 0) {
    do {
      // The callback gets the full name from `find`; the local buffer is there because the search
      // slots fill one.
      if (wireCallbacks.entry) wireCallbacks.entry(x->handle, x->find.name.c_str(), x->find.size, x->find.attributes);
    } while (x->searchOpen && sFtpFindNext(o, reinterpret_cast<A>(name), sizeof name, 0, 0) == 0);
  }
  closeSearch(x);
  return 0;
}
A sFtpGetConnection(void* o, A, A, A, A) {
  FTP_OBJECT_T* x = ftp(o);
  return x && x->connected ? reinterpret_cast<A>(x->session) : 0;
}
A sHttpSetVersion(void* o, A t, A, A, A) { return http(o) ? (setText(&http(o)->version, txt(t)), ans(http(o)->version)) : 0; }
A sHttpSetAccept(void* o, A t, A, A, A) {
  if (!http(o)) return 0;
  // A null becomes an empty text, which means no types; sending then leaves the Accept header to
  // libcurl.
  setText(&http(o)->accept, txt(t) ? txt(t) : "");
  return ans(http(o)->accept);
}
A sHttpSetResponseFile(void* o, A t, A, A, A) {
  if (!http(o)) return 0;
  // Null or empty turns the file off, and later bodies go to the data callback again.
  setText(&http(o)->responseName, txt(t) && *txt(t) ? txt(t) : nullptr);
  return ans(http(o)->responseName);
}
A sHttpGetVersion(void* o, A, A, A, A) {
  return http(o) ? ans(http(o)->version ? http(o)->version : "HTTP/1.0") : 0;
}
A sHttpGetAccept(void* o, A, A, A, A) { return http(o) ? ans(http(o)->accept) : 0; }
A sHttpGetResponseFile(void* o, A, A, A, A) {
  return http(o) ? ans(http(o)->responseName ? http(o)->responseName : "") : 0;
}
A sHttpAddHeader(void* o, A n, A v, A, A) {
  if (!http(o)) return 0;
  // A header line ends at the first line break: nothing more can ride along.
  std::string name = txt(n) ? txt(n) : "", value = txt(v) ? txt(v) : "";
  // The name may not contain a colon either, since that is where the peer would end it.
  if (name.empty() || name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
    return err(87);
  http(o)->headers.emplace_back(name, value);
  return 0;
}
A sHttpClearHeaders(void* o, A, A, A, A) {
  if (http(o)) http(o)->headers.clear();
  return 0;
}
// A GET has no body, so the data, its length and the file switch are all zero.
A sHttpGet(void* o, A path, A, A, A) { return err(httpRequest(http(o), "GET", txt(path), nullptr, 0, 0)); }
A sHttpPost(void* o, A path, A data, A length, A fromFile) {
  return err(httpRequest(http(o), "POST", txt(path), txt(data), uint32_t(length), int32_t(fromFile)));
}
A sHttpPut(void* o, A path, A data, A length, A fromFile) {
  return err(httpRequest(http(o), "PUT", txt(path), txt(data), uint32_t(length), int32_t(fromFile)));
}
A sHttpQueryHeader(void* o, A name, A index, A buffer, A length) {
  return err(queryHeader(http(o), txt(name), int32_t(index), reinterpret_cast<char*>(buffer), int32_t(length)));
}
// Zero stands for no answered request, also after one that failed.
A sHttpStatus(void* o, A, A, A, A) { return http(o) && http(o)->requested ? A(http(o)->status) : 0; }
A sHttpClientCert(void* o, A store, A subject, A, A) {
  return err(setClientCertificate(http(o), txt(store), txt(subject)));
}
A sHttpGetDialogs(void* o, A, A, A, A) { return http(o) ? http(o)->showDialogs : 0; }
A sHttpSetDialogs(void* o, A f, A, A, A) { return http(o) ? (http(o)->showDialogs = int32_t(f)) : 0; }

// The positions are the slot numbers of wiretote.h, so entries must stay in that order and a new
// one needs its number there. The shared signature of one object and four integers lets one array
// hold them.
const INET_SLOT_FN wireSlots[INET_SLOT_COUNT] = {
    sFtpCreate, sHttpCreate, sDestroy, sDestroy, sGetUser, sGetPassword, sGetPort, sGetServer, sGetAgent,
    sGetProxy, sGetBufferSize, sGetFlags, sSetUser, sSetPassword, sSetPort, sSetServer, sSetAgent, sSetProxy,
    sSetBufferSize, sSetFlags, sGetSession, sFtpFileSize, sFtpFileAttributes, sFtpGetType, sFtpGetPassive,
    sFtpSetType, sFtpSetPassive, sFtpConnect, sFtpDisconnect, sFtpGetDir, sFtpSetDir, sFtpPut, sFtpGet,
    sFtpMkdir, sFtpRmdir, sFtpRename, sFtpDelete, sFtpCancel, sFtpFindFirst, sFtpFindNext, sFtpFindClose,
    sFtpExists, sFtpList, sFtpGetConnection, sHttpSetVersion, sHttpSetAccept, sHttpSetResponseFile,
    sHttpGetVersion, sHttpGetAccept, sHttpGetResponseFile, sHttpAddHeader, sHttpClearHeaders, sHttpGet,
    sHttpPost, sHttpPut, sHttpQueryHeader, sHttpStatus, sHttpClientCert, sHttpGetDialogs, sHttpSetDialogs,
};
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t MXInetTransfInit(INET_SLOT_FN* table,
                                                                          const INET_CALLBACKS_T* callbacks) {
  // libcurl's global setup has to happen once and before its first use. The flag is a plain bool,
  // so the first call should not run on two threads at once.
  static bool started = false;
  if (!started) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    started = true;
  }
  // The caller's table needs room for INET_SLOT_COUNT entries. With null only the callbacks are
  // changed.
  if (table) std::memcpy(table, wireSlots, sizeof wireSlots);
  // The structure is copied and may go after the call; passing null takes away all callbacks.
  wireCallbacks = callbacks ? *callbacks : INET_CALLBACKS_T{};
  return 0;
}
