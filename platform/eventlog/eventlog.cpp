// The event log: sources, their message tables, the log files and their
// reader.
#include "platform/eventlog/eventlog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "platform/codepage/codepage.h"
#include "platform/handles/handles.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Writes each reported event as one line of tab-separated fields to a log file per source, and
// reads such a file back into records. A source handle holds the name and the file name;
// ReportEventW builds the text from the source's message table, escapes it and appends the line
// under a file lock. platEventLogRead goes the other way: split, parse, unescape. The message
// tables are shared by the whole process behind one mutex, and a table must be set before a report
// can use its texts.
struct EVENT_SOURCE_T {
  std::u16string name;
  std::string fileName;   // UTF-8 name + ".log"
};

// Points to the caller's array without copying it, so the array must live as long as its source
// can report.
struct MESSAGE_TABLE_T {
  const PLAT_EVENT_MESSAGE_T* table = nullptr;
  uint32_t count = 0;
};

std::mutex tablesLock;
// The map is built on first use, so a static initialiser elsewhere may register its table in any
// order. Callers hold tablesLock while they touch it.
std::map<std::u16string, MESSAGE_TABLE_T>& messageTables() {
  static std::map<std::u16string, MESSAGE_TABLE_T> tables;
  return tables;
}

std::string toUtf8(const std::u16string& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

struct FD_T {
  int fd;
  explicit FD_T(int f) : fd(f) {}
  ~FD_T() {
    if (fd >= 0) ::close(fd);
  }
  FD_T(const FD_T&) = delete;
  FD_T& operator=(const FD_T&) = delete;
};

// Made with mode 0700 when missing, with its parents; refused unless it is
// this user's directory and nobody else may write to it.
bool makePrivateDirectory(const std::string& path) {
  // Makes one level at a time: for /a/b the slash at 2 gives /a and the end at 4 gives /a/b. A
  // level that exists is passed over.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // lstat does not follow a link, so a link in the place of the last directory is refused; 022
  // tests the write bits of group and others.
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

const struct {
  WORD type;
  const char* name;
} TYPE_NAMES[] = {
    {EVENTLOG_SUCCESS, "Success"},          {EVENTLOG_ERROR_TYPE, "Error"},
    {EVENTLOG_WARNING_TYPE, "Warning"},     {EVENTLOG_INFORMATION_TYPE, "Information"},
    {EVENTLOG_AUDIT_SUCCESS, "AuditSuccess"}, {EVENTLOG_AUDIT_FAILURE, "AuditFailure"},
};

std::string typeName(WORD type) {
  for (const auto& t : TYPE_NAMES)
    if (t.type == type) return t.name;
  return std::to_string(type);
}

bool parseType(const std::string& s, WORD* type) {
  for (const auto& t : TYPE_NAMES)
    if (s == t.name) {
      *type = t.type;
      return true;
    }
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 10);
  if (s.empty() || *end || v > 0xFFFF) return false;
  *type = WORD(v);
  return true;
}

// Tab and line feed separate fields and entries in the file, so they may not appear inside a
// field. A tab becomes \t, byte 0x07 becomes \x07, and the backslash is doubled to keep the way
// back unique. UTF-8 bytes from 0x80 up pass unchanged.
std::string escapeField(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out.push_back(char(c));
        }
    }
  }
  return out;
}

bool unescapeField(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out->push_back(s[i]);
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': out->push_back('\\'); break;
      case 't': out->push_back('\t'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 'x': {
        if (i + 2 >= s.size() || !std::isxdigit((unsigned char)s[i + 1]) ||
            !std::isxdigit((unsigned char)s[i + 2]))
          return false;
        char hex[3] = {s[i + 1], s[i + 2], 0};
        out->push_back(char(std::strtoul(hex, nullptr, 16)));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Empty fields are kept, so positions stay fixed: a, tab, tab, b gives three fields, and an empty
// line gives one empty field.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The name becomes a file name, so separators, control characters and the two directory names are
// refused.
bool validSourceName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\') return false;
  return true;
}

// The lock covers just the lookup; the text is used after it, which relies on the table staying in
// place. When an id occurs twice the later entry wins. Without a message the inserts are joined
// with spaces, a null one as empty text.
std::u16string messageText(const std::u16string& source, DWORD id, const LPCWSTR* strings, WORD count) {
  const char16_t* text = nullptr;
  {
    std::lock_guard<std::mutex> hold(tablesLock);
    auto it = messageTables().find(source);
    if (it != messageTables().end())
      for (uint32_t i = 0; i < it->second.count; ++i)
        if (it->second.table[i].id == id) text = it->second.table[i].text;
  }
  if (!text) {
    std::u16string joined;
    for (WORD i = 0; i < count; ++i) {
      if (i) joined += u' ';
      joined += strings[i] ? strings[i] : u"";
    }
    return joined;
  }
  std::u16string formatted = platEventLogFormat(text, strings, count);
  // platEventLogFormat closes a text with a line break unless it ends early at %0; the log entry
  // goes without it.
  if (formatted.size() >= 2 && formatted.compare(formatted.size() - 2, 2, u"\r\n") == 0)
    formatted.resize(formatted.size() - 2);
  return formatted;
}

int syslogLevel(WORD type) {
  if (type == EVENTLOG_ERROR_TYPE || type == EVENTLOG_AUDIT_FAILURE) return LOG_ERR;
  if (type == EVENTLOG_WARNING_TYPE) return LOG_WARNING;
  return LOG_INFO;
}

bool writeAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= size_t(n);
  }
  return true;
}
}  // namespace

// Takes the first that applies: VX_EVENTLOG_DIR, the system directory for root, XDG_STATE_HOME,
// HOME. With none of them, or when the directory is refused or too long for out, the result is -1
// and out stays untouched.
int platEventLogDirectory(char* out, uint32_t size) {
  std::string dir;
  if (const char* d = std::getenv("VX_EVENTLOG_DIR"); d && *d) {
    dir = d;
  } else if (::geteuid() == 0) {
    dir = "/var/log/morvex";
  } else if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) {
    dir = std::string(x) + "/morvex/eventlog";
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    dir = std::string(h) + "/.local/state/morvex/eventlog";
  } else {
    return -1;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.size() + 1 > size || !makePrivateDirectory(dir)) return -1;
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return 0;
}

void platEventLogSetMessages(LPCWSTR sourceName, const PLAT_EVENT_MESSAGE_T* table, uint32_t count) {
  if (!sourceName) return;
  std::lock_guard<std::mutex> hold(tablesLock);
  messageTables()[sourceName] = MESSAGE_TABLE_T{table, count};
}

// Expands a message: with the strings A and B, "%1 of %2%n" gives "A of B" and two line breaks,
// one from %n and one from the end. A null text gives an empty result.
std::u16string platEventLogFormat(const char16_t* text, const LPCWSTR* strings, WORD count) {
  std::u16string out;
  if (!text) return out;
  for (const char16_t* p = text; *p; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    char16_t c = p[1];
    if (c == 0) {
      out.push_back(u'%');
      break;
    }
    if (c == u'0') return out;  // no closing line break
    if (c == u'n') {
      out += u"\r\n";
      ++p;
    } else if (c >= u'1' && c <= u'9') {
      unsigned index = c - u'0';
      const char16_t* q = p + 2;
      // An insert number has at most two digits: %12 is insert 12, and %123 is insert 12 followed
      // by a 3.
      if (*q >= u'0' && *q <= u'9') index = index * 10 + (*q++ - u'0');
      // "%1!s!": the printf format of the insert; strings are always text.
      if (*q == u'!') {
        const char16_t* close = q + 1;
        while (*close && *close != u'!') ++close;
        if (*close) q = close + 1;
      }
      // An insert with no string is copied as it was written, format part included, so the gap
      // shows in the text.
      if (index <= count && strings && strings[index - 1])
        out += strings[index - 1];
      else
        out.append(p, size_t(q - p));
      p = q - 1;
    } else {
      out.push_back(c);  // %% %. %! "% " and the like: the character itself
      ++p;
    }
  }
  out += u"\r\n";
  return out;
}

HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) {
  if (serverName && *serverName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!sourceName || !validSourceName(sourceName)) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  auto source = std::make_shared<EVENT_SOURCE_T>();
  source->name = sourceName;
  source->fileName = toUtf8(source->name) + ".log";
  return platHandleNew(PLAT_HK_EVENT_SOURCE, source);
}

BOOL DeregisterEventSource(HANDLE eventLog) {
  return platHandleClose(eventLog, PLAT_HK_EVENT_SOURCE) ? TRUE : FALSE;
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID, WORD numStrings, DWORD,
                  LPCWSTR* strings, LPVOID) {
  auto source = platHandleGet<EVENT_SOURCE_T>(eventLog, PLAT_HK_EVENT_SOURCE);
  if (!source) return FALSE;
  if (numStrings && !strings) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string text = toUtf8(messageText(source->name, eventId, strings, numStrings));

  char when[32];
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", unsigned(eventId));
  std::string line = std::string(when) + '\t' + typeName(type) + '\t' + id + '\t' + std::to_string(category) +
                     '\t' + escapeField(text);
  for (WORD i = 0; i < numStrings; ++i) line += '\t' + escapeField(toUtf8(strings[i] ? strings[i] : u""));
  line += '\n';

  // Syslog comes before the file, so with this setting an event is sent there even when the file
  // cannot be written.
  if (const char* s = std::getenv("VX_EVENTLOG_SYSLOG"); s && std::strcmp(s, "1") == 0) {
    std::string name = toUtf8(source->name);
    ::syslog(LOG_DAEMON | syslogLevel(type), "%s: %s", escapeField(name).c_str(), escapeField(text).c_str());
  }

  char dir[4096];
  if (platEventLogDirectory(dir, sizeof dir) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string path = std::string(dir) + "/" + source->fileName;
  // O_APPEND puts each write at the current end of the file, O_NOFOLLOW fails on a link, and fstat
  // then checks the very file that was opened.
  FD_T file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  struct stat st;
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    platSetLastErrorFromErrno(file.fd < 0 ? errno : EACCES);
    return FALSE;
  }
  // The lock spans the whole loop of writeAll, so a line written in pieces does not mix with
  // another reporter's line.
  if (::flock(file.fd, LOCK_EX) != 0) {
    platSetLastErrorFromErrno(errno);
    return FALSE;
  }
  bool written = writeAll(file.fd, line);
  if (!written) platSetLastErrorFromErrno(errno);
  ::flock(file.fd, LOCK_UN);
  return written ? TRUE : FALSE;
}

int platEventLogRead(const char* sourceName, std::vector<PLAT_EVENT_RECORD_T>* records) {
  records->clear();
  char dir[4096];
  if (!sourceName || !*sourceName || std::strchr(sourceName, '/') || platEventLogDirectory(dir, sizeof dir) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return -1;
  }
  std::ifstream in(std::string(dir) + "/" + sourceName + ".log", std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = splitTabs(line);
    // A line that does not fit is skipped and reading goes on. An id is 0x and eight digits, ten
    // characters: 0x0000002A gives 42.
    if (f.size() < 5 || f[2].size() != 10 || f[2].compare(0, 2, "0x") != 0) continue;
    PLAT_EVENT_RECORD_T r;
    char* end = nullptr;
    r.time = f[0];
    r.eventId = DWORD(std::strtoul(f[2].c_str() + 2, &end, 16));
    if (*end || !parseType(f[1], &r.type)) continue;
    unsigned long category = std::strtoul(f[3].c_str(), &end, 10);
    if (f[3].empty() || *end || category > 0xFFFF) continue;
    r.category = WORD(category);
    bool ok = unescapeField(f[4], &r.text);
    // Fields from the sixth on are the inserts; one bad escape drops the whole record.
    for (size_t i = 5; ok && i < f.size(); ++i) {
      std::string s;
      ok = unescapeField(f[i], &s);
      r.strings.push_back(s);
    }
    if (ok) records->push_back(std::move(r));
  }
  return 0;
}
