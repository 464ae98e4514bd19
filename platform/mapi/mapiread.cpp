// The Maildir side: message ids are the file names of new/ and cur/ in
// delivery order; a message is parsed as RFC 5322 with MIME parts, its
// attachments written to files of a new temporary directory.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <tuple>

#include "platform/mapi/mapiint.h"

// Lets a caller step through a Maildir and open one message at a time. Each exported call builds a
// fresh sorted listing from disk, so besides the session the only thing carried between calls is
// the file name used as id. Message text goes through mapiParseMessage, which evens out the line
// ends, splits off the headers and has walk descend the MIME tree into a MAPI_PARSED_T in UTF-8.
// MAPIFindNext parses only to pass over files it cannot read, while MAPIReadMail copies the result
// into one allocation tree rooted at the message, with its texts in the OEM code page.
#define MAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The message limit is 67108864 bytes. Depth counts from 0 for the whole message, so a part at
// depth 8 is still read and one at depth 9 fails the parse. SHORT_ID_SIZE includes the closing
// NUL, so a short id has at most 63 characters.
enum : size_t { MAX_MESSAGE_BYTES = 64u << 20, MAX_DEPTH = 8, SHORT_ID_SIZE = 64 };

struct ENTRY_T {
  // The sort key of the listing. MAPIReadMail divides it by 1000000000 to get back to seconds for
  // the received date.
  int64_t when;                      // modification time, nanoseconds
  std::string name, path;
  // Set from the directory the file was found in, new/ or cur/, and not from any flags in its
  // name.
  bool unread;
};

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string trim(const std::string& s) {
  // Both searches fail together on an all-blank text, so testing b covers e as well. With two
  // blanks before "a b" and one after, b is 2 and e is 4, which keeps 3 characters.
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Keeps out "." and "..", hidden files and anything with a slash. MAPIReadMail puts the caller's
// id through the same test, so an id can only be a bare file name.
bool plainName(const std::string& n) {
  return !n.empty() && n[0] != '.' && n.find('/') == std::string::npos;
}

std::vector<ENTRY_T> listMaildir(const std::string& root) {
  std::vector<ENTRY_T> v;
  for (const char* sub : {"new", "cur"}) {
    std::string dir = root + "/" + sub;
    DIR* d = opendir(dir.c_str());
    // A missing or unreadable directory adds nothing; when both are, the list is empty and no
    // error is raised.
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (!plainName(name)) continue;
      std::string path = dir + "/" + name;
      struct stat st;
      // The file may have been moved or deleted since readdir returned its name; it is then left
      // out of the list.
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      v.push_back({int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, name, path, sub[0] == 'n'});
    }
    closedir(d);
  }
  // The name breaks ties between equal times. Without it two listings could order such files
  // differently, and a search resumed after a seed could skip or repeat one.
  std::sort(v.begin(), v.end(),
            [](const ENTRY_T& a, const ENTRY_T& b) { return std::tie(a.when, a.name) < std::tie(b.when, b.name); });
  return v;
}

bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file sets the fail bit of s here, which is not tested: the result is an empty text,
  // and splitHeaders refuses that later for want of headers.
  s << in.rdbuf();
  // A file over the limit fails like an unreadable one, and *out keeps its old value.
  if (s.str().size() > MAX_MESSAGE_BYTES) return false;
  *out = s.str();
  return true;
}

int b64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Padding and line breaks end up here too; unBase64 skips whatever gives -1.
  return -1;
}
// Collects six bits per character and emits a byte once eight are there. For "TWE=" the values 19
// and 22 give 12 bits, so 77 ('M') goes out and 4 bits stay; 4 makes it 10 bits, 97 ('a') goes
// out, and the last 2 bits are dropped.
std::string unBase64(const std::string& s) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = b64Value(c);
    if (v < 0) continue;
    // Old bits may run off the top of acc without harm, since no more than the low 12 are still
    // wanted.
    acc = (acc << 6) | uint32_t(v);
    if ((bits += 6) >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::toupper(static_cast<unsigned char>(c)));
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
// Decodes quoted-printable: "=3D" becomes 3 * 16 + 13 = 61, an equals sign. The soft break is
// matched as "=" plus LF alone, which relies on mapiParseMessage having reduced CRLF first. An "="
// without two hex digits is copied as it stands. With header set, "_" stands for a space, as in
// encoded words.
std::string unQuoted(const std::string& s, bool header) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (header && s[i] == '_') {
      out += ' ';
    } else if (s[i] == '=' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;                           // soft line break
    } else if (s[i] == '=' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Bytes of a charset into UTF-8: Latin-1 widened, UTF-8 and ASCII kept.
std::string toUtf8(const std::string& bytes, const std::string& charset) {
  std::string cs = lower(charset);
  // Any other charset name, an empty one included, passes the bytes through unchanged.
  if (cs != "iso-8859-1" && cs != "latin1" && cs != "iso-8859-15" && cs != "windows-1252") return bytes;
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += char(c);
    } else {
      // Two bytes carry the eight bits: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Encoded words decoded; the space between two of them dropped.
std::string decodeHeader(const std::string& v) {
  // Blanks wait in pendingSpace until the next thing is known: plain text or a first encoded word
  // gets them back, an encoded word right after another drops them.
  std::string out, pendingSpace;
  bool lastEncoded = false;
  size_t i = 0;
  while (i < v.size()) {
    if (v.compare(i, 2, "=?") == 0) {
      size_t q1 = v.find('?', i + 2);
      // A failed search hands npos on to the next step, so one test of end covers all three.
      size_t q2 = q1 == std::string::npos ? q1 : v.find('?', q1 + 1);
      size_t end = q2 == std::string::npos ? q2 : v.find("?=", q2 + 1);
      // Exactly one letter must stand between the two question marks. Whatever does not fit the
      // pattern is copied below as ordinary text.
      if (end != std::string::npos && q2 == q1 + 2) {
        std::string charset = v.substr(i + 2, q1 - i - 2);
        char kind = char(std::toupper(static_cast<unsigned char>(v[q1 + 1])));
        std::string payload = v.substr(q2 + 1, end - q2 - 1);
        if (kind == 'B' || kind == 'Q') {
          if (!lastEncoded) out += pendingSpace;
          pendingSpace.clear();
          out += toUtf8(kind == 'B' ? unBase64(payload) : unQuoted(payload, true), charset);
          lastEncoded = true;
          i = end + 2;
          continue;
        }
      }
    }
    // lastEncoded is left alone here on purpose: only a visible plain character ends a run of
    // encoded words.
    if (v[i] == ' ' || v[i] == '\t') {
      pendingSpace += v[i++];
      continue;
    }
    out += pendingSpace;
    pendingSpace.clear();
    out += v[i++];
    lastEncoded = false;
  }
  return out + pendingSpace;
}

typedef std::vector<std::pair<std::string, std::string>> HEADERS_T;   // lower-case name, raw value

// Splits the header block from the body; false when a line of the block is
// not a header.
bool splitHeaders(const std::string& text, HEADERS_T* headers, std::string* body) {
  // Expects LF line ends. Without an empty line the whole text is taken as headers and the body is
  // empty.
  size_t end = text.find("\n\n");
  std::string block = end == std::string::npos ? text : text.substr(0, end);
  *body = end == std::string::npos ? std::string() : text.substr(end + 2);
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    // A folded line joins the value before it, keeping its leading blank as the separator. On the
    // very first line there is nothing to join, and the blank in its name makes the block fail
    // below.
    if ((line[0] == ' ' || line[0] == '\t') && !headers->empty()) {
      headers->back().second += line;
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string name = line.substr(0, colon);
    // A blank before the colon marks prose rather than a header.
    if (name.find_first_of(" \t") != std::string::npos) return false;
    headers->emplace_back(lower(name), trim(line.substr(colon + 1)));
  }
  return !headers->empty();
}

// The first header of that name wins when it is repeated. Names are stored in lower case, so
// callers must ask in lower case; a missing header and an empty one look the same.
std::string header(const HEADERS_T& h, const char* name) {
  for (const auto& [n, v] : h)
    if (n == name) return v;
  return std::string();
}

// A parameter of a structured header (boundary, charset, name, filename).
std::string parameter(const std::string& value, const char* name) {
  std::string v = value;
  std::string key = std::string(name) + "=";
  size_t at = 0;
  // A hit counts only at the start or after a semicolon or blank, so that "name=" is not found
  // inside "filename=". Lowering changes no lengths, so the offset is valid in v, whose own case
  // is kept for the value.
  while ((at = lower(v).find(key, at)) != std::string::npos) {
    if (at == 0 || v[at - 1] == ';' || v[at - 1] == ' ' || v[at - 1] == '\t') break;
    ++at;
  }
  if (at == std::string::npos) return std::string();
  size_t from = at + key.size();
  // A quoted value may hold semicolons and runs to the next quote, or to the end when none
  // follows.
  if (from < v.size() && v[from] == '"') {
    size_t close = v.find('"', from + 1);
    return v.substr(from + 1, close == std::string::npos ? std::string::npos : close - from - 1);
  }
  size_t stop = v.find(';', from);
  return trim(v.substr(from, stop == std::string::npos ? std::string::npos : stop - from));
}

std::string decodeBody(const std::string& body, const HEADERS_T& h) {
  std::string encoding = lower(header(h, "content-transfer-encoding"));
  if (encoding == "base64") return unBase64(body);
  if (encoding == "quoted-printable") return unQuoted(body, false);
  // Any other encoding, or none named, leaves the bytes as they are.
  return body;
}

// Handles one node of the MIME tree: a multipart is cut up and each chosen part is walked one
// level deeper, a leaf becomes the body or an attachment. haveBody is shared by the whole
// recursion so that only one leaf fills the body. A false from any level fails the whole message.
bool walk(const HEADERS_T& h, const std::string& body, size_t depth, MAPI_PARSED_T* out, bool* haveBody) {
  if (depth > MAX_DEPTH) return false;
  std::string type = header(h, "content-type");
  std::string mediaType = lower(trim(type.substr(0, type.find(';'))));
  if (mediaType.compare(0, 10, "multipart/") == 0) {
    std::string boundary = parameter(type, "boundary");
    if (boundary.empty()) return false;
    std::string dash = "--" + boundary;
    // Text before the first delimiter is skipped.
    size_t at = body.find(dash);
    if (at == std::string::npos) return false;
    std::vector<std::pair<HEADERS_T, std::string>> parts;
    while (true) {
      at += dash.size();
      // Right after the delimiter, "--" marks the closing one; otherwise the rest of that line is
      // passed over and a part begins.
      if (body.compare(at, 2, "--") == 0) break;
      size_t start = body.find('\n', at);
      if (start == std::string::npos) return false;
      size_t next = body.find("\n" + dash, start);
      // Every part must be ended by a further delimiter, so a multipart cut off before its closing
      // one is refused.
      if (next == std::string::npos) return false;
      // The line break before a delimiter belongs to the delimiter.
      std::string part = body.substr(start + 1, next - start - 1);
      HEADERS_T ph;
      std::string pbody;
      if (part == "\n" || part.empty()) {
        pbody.clear();
      } else if (part[0] == '\n') {
        // The leading LF is the empty line that ends an absent header block. splitHeaders would
        // not see it as such.
        pbody = part.substr(1);       // a part without headers
      } else if (!splitHeaders(part, &ph, &pbody)) {
        return false;
      }
      parts.emplace_back(std::move(ph), std::move(pbody));
      // Steps over the LF onto the dashes, where the top of the loop expects to be.
      at = next + 1;
    }
    // Alternatives are one content in several forms: the plain text one is
    // read when there is one, else all of them.
    if (mediaType == "multipart/alternative") {
      // The first part that is plain text or has no type is walked alone; the other forms are
      // dropped, not kept as attachments.
      for (const auto& [ph, pbody] : parts) {
        std::string t = header(ph, "content-type");
        std::string m = lower(trim(t.substr(0, t.find(';'))));
        if (m.empty() || m == "text/plain") return walk(ph, pbody, depth + 1, out, haveBody);
      }
    }
    // Order matters: the first plain text leaf becomes the body and later ones go to the
    // attachments.
    for (const auto& [ph, pbody] : parts)
      if (!walk(ph, pbody, depth + 1, out, haveBody)) return false;
    return true;
  }
  std::string disposition = header(h, "content-disposition");
  std::string name = decodeHeader(parameter(disposition, "filename"));
  // The disposition's file name wins over the name in the content type.
  if (name.empty()) name = decodeHeader(parameter(type, "name"));
  bool attachment = !name.empty() || lower(disposition).compare(0, 10, "attachment") == 0;
  // A nameless text/html leaf fails this test, so a message with nothing else has an empty body
  // and one attachment.
  if (!attachment && (mediaType.empty() || mediaType == "text/plain") && !*haveBody) {
    std::string text = decodeBody(body, h);
    // A single-part message's last line break ends the message, not the note.
    if (depth == 0 && !text.empty() && text.back() == '\n' &&
        lower(header(h, "content-transfer-encoding")) != "base64")
      text.pop_back();
    // The charset is applied after the transfer decoding, because it describes the decoded bytes.
    out->body = toUtf8(text, parameter(type, "charset"));
    *haveBody = true;
  } else {
    // Every other part is kept, named by the sender or not.
    out->attachments.push_back({name.empty() ? "attachment" : name, decodeBody(body, h)});
  }
  return true;
}

// A file name of the attachment directory: no path, no hidden name.
std::string safeFileName(const std::string& name, size_t index) {
  // "../x" turns into ".._x" and then "_x"; ".." loses both dots and becomes "attachment1" at
  // index 0.
  std::string n;
  for (char c : name) n += (c == '/' || c == '\\' || uint8_t(c) < 32) ? '_' : c;
  while (!n.empty() && n[0] == '.') n.erase(0, 1);
  if (n.empty()) n = "attachment" + std::to_string(index + 1);
  return n;
}

// The result points into the list, so it is good only while that list lives unchanged.
const ENTRY_T* findEntry(const std::vector<ENTRY_T>& list, const std::string& id) {
  for (const ENTRY_T& e : list)
    if (e.name == id) return &e;
  return nullptr;
}

bool parseFile(const std::string& path, MAPI_PARSED_T* out) {
  std::string text;
  return readFile(path, &text) && mapiParseMessage(text, out);
}

char* oemCopy(const std::string& utf8, void* root) { return mapiCopy(mapiUtf8ToOem(utf8), root); }
}  // namespace

bool mapiParseMessage(const std::string& raw, MAPI_PARSED_T* out) {
  std::string text;
  text.reserve(raw.size());
  // Only a CR directly before an LF is dropped, a lone CR stays. The header and delimiter searches
  // all look for bare LF.
  for (size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
  // With no LF at all, npos + 1 wraps to 0 and nothing is erased; splitHeaders then refuses the
  // line.
  if (text.compare(0, 5, "From ") == 0) text.erase(0, text.find('\n') + 1);   // an mbox separator line
  HEADERS_T h;
  std::string body;
  // Failing here leaves *out untouched, whereas a failure in walk leaves it partly filled.
  if (!splitHeaders(text, &h, &body)) return false;
  *out = MAPI_PARSED_T();
  out->subject = decodeHeader(header(h, "subject"));
  // Address lists are split before their names are decoded (a decoded
  // name may hold a comma or angle brackets).
  out->from = header(h, "from");
  out->to = header(h, "to");
  out->cc = header(h, "cc");
  out->date = header(h, "date");
  bool haveBody = false;
  return walk(h, body, 0, out, &haveBody);
}

std::vector<std::pair<std::string, std::string>> mapiSplitAddresses(const std::string& list) {
  std::vector<std::pair<std::string, std::string>> v;
  std::string item;
  bool quoted = false;
  int angle = 0;
  auto flush = [&]() {
    std::string t = trim(item);
    item.clear();
    // Stray commas and an empty list produce no pairs.
    if (t.empty()) return;
    std::string address = mapiBareAddress(t), name;
    size_t open = t.rfind('<');
    if (open != std::string::npos) name = trim(t.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      std::string unq;
      for (size_t i = 1; i + 1 < name.size(); ++i) {
        // The bound keeps a backslash just before the closing quote from swallowing that quote.
        if (name[i] == '\\' && i + 2 < name.size()) ++i;
        unq += name[i];
      }
      name = unq;
    }
    name = decodeHeader(name);
    v.emplace_back(name.empty() ? address : name, address);
  };
  for (char c : list) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<') ++angle;
    if (!quoted && c == '>' && angle) --angle;
    if (c == ',' && !quoted && !angle) {
      flush();
      continue;
    }
    item += c;
  }
  // The last address has no comma after it to trigger this.
  flush();
  return v;
}

MAPI_EXPORT MAPI_ULONG MAPIFindNext(MAPI_LHANDLE session, MAPI_ULONG, const char*, const char* seed, MAPI_ULONG flags,
                                    MAPI_ULONG, char* id) {
  const MAPI_PROFILE_T* p = mapiSession(session);
  if (!p) return MAPI_E_INVALID_SESSION;
  if (!id) return MAPI_E_FAILURE;
  std::vector<ENTRY_T> list = listMaildir(p->maildir);
  size_t at = 0;
  if (seed && *seed) {
    // A seed whose file has gone, or has been renamed since, is an error and not a restart from
    // the oldest message.
    const ENTRY_T* e = findEntry(list, seed);
    if (!e) return MAPI_E_INVALID_MESSAGE;
    at = size_t(e - list.data()) + 1;
  }
  const MAPI_ULONG UNREAD_ONLY = 0x20;
  size_t room = (flags & MAPI_LONG_MSGID) ? size_t(MAPI_MESSAGE_ID_SIZE) : size_t(SHORT_ID_SIZE);
  for (; at < list.size(); ++at) {
    const ENTRY_T& e = list[at];
    if ((flags & UNREAD_ONLY) && !e.unread) continue;
    MAPI_PARSED_T parsed;
    // Uses >= because the NUL needs a place too: 63 characters fit a room of 64, 64 do not. Such
    // names and unparsable files are passed over, so one bad file does not stop the search.
    if (e.name.size() >= room || !parseFile(e.path, &parsed)) continue;
    std::memcpy(id, e.name.c_str(), e.name.size() + 1);
    return SUCCESS_SUCCESS;
  }
  return MAPI_E_NO_MESSAGES;
}

MAPI_EXPORT MAPI_ULONG MAPIReadMail(MAPI_LHANDLE session, MAPI_ULONG, const char* id, MAPI_ULONG flags, MAPI_ULONG,
                                    MapiMessage** message) {
  if (!message) return MAPI_E_FAILURE;
  *message = nullptr;
  const MAPI_PROFILE_T* p = mapiSession(session);
  if (!p) return MAPI_E_INVALID_SESSION;
  if (!id || !plainName(id)) return MAPI_E_INVALID_MESSAGE;
  std::vector<ENTRY_T> list = listMaildir(p->maildir);
  const ENTRY_T* e = findEntry(list, id);
  MAPI_PARSED_T parsed;
  if (!e || !parseFile(e->path, &parsed)) return MAPI_E_INVALID_MESSAGE;

  // Every later block hangs on m, so freeing m frees them all. The block starts zeroed: counts are
  // 0 and pointers null until their arrays are complete.
  MapiMessage* m = static_cast<MapiMessage*>(mapiAlloc(sizeof(MapiMessage), nullptr));
  if (!m) return MAPI_E_INSUFFICIENT_MEMORY;
  bool ok = true;
  // Records a failed copy in ok, so the assignments below need no test of their own.
  auto text = [&](const std::string& utf8) {
    char* c = oemCopy(utf8, m);
    ok = ok && c;
    return c;
  };
  m->lpszSubject = text(parsed.subject);
  m->lpszNoteText = (flags & MAPI_ENVELOPE_ONLY) ? text("") : text(parsed.body);
  m->lpszMessageType = text("");
  m->lpszConversationID = text("");
  char date[32];
  // The received date comes from the file's modification time, not from the message's Date header.
  time_t when = time_t(e->when / 1000000000);
  struct tm tmv;
  localtime_r(&when, &tmv);
  strftime(date, sizeof date, "%Y/%m/%d %H:%M", &tmv);
  m->lpszDateReceived = text(date);
  m->flFlags = e->unread ? MAPI_ULONG(MAPI_UNREAD) : 0u;

  auto from = mapiSplitAddresses(parsed.from);
  m->lpOriginator = static_cast<MapiRecipDesc*>(mapiAlloc(sizeof(MapiRecipDesc), m));
  ok = ok && m->lpOriginator;
  if (ok) {
    m->lpOriginator->ulRecipClass = MAPI_ORIG;
    m->lpOriginator->lpszName = text(from.empty() ? "" : from[0].first);
    m->lpOriginator->lpszAddress = text(from.empty() ? "" : from[0].second);
  }
  auto to = mapiSplitAddresses(parsed.to), cc = mapiSplitAddresses(parsed.cc);
  size_t count = to.size() + cc.size();
  if (ok && count) {
    m->lpRecips = static_cast<MapiRecipDesc*>(mapiAlloc(count * sizeof(MapiRecipDesc), m));
    ok = m->lpRecips;
    for (size_t i = 0; ok && i < count; ++i) {
      // One index runs over both lists: with two To addresses and one Cc, i = 2 reads cc[0].
      const auto& r = i < to.size() ? to[i] : cc[i - to.size()];
      m->lpRecips[i].ulRecipClass = i < to.size() ? MAPI_TO : MAPI_CC;
      m->lpRecips[i].lpszName = text(r.first);
      m->lpRecips[i].lpszAddress = text(r.second);
    }
    if (ok) m->nRecipCount = MAPI_ULONG(count);
  }

  bool withFiles = !(flags & (MAPI_ENVELOPE_ONLY | MAPI_SUPPRESS_ATTACH)) && !parsed.attachments.empty();
  if (ok && withFiles) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mapiXXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, NUL-ended buffer.
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    m->lpFiles = static_cast<MapiFileDesc*>(mapiAlloc(parsed.attachments.size() * sizeof(MapiFileDesc), m));
    // The allocation is tested first, so no directory is created when it failed.
    ok = m->lpFiles && mkdtemp(dir.data());
    for (size_t i = 0; ok && i < parsed.attachments.size(); ++i) {
      const MAPI_PART_T& a = parsed.attachments[i];
      std::string name = safeFileName(a.fileName, i);
      // The number keeps equal names apart: two files called a.txt become 1_a.txt and 2_a.txt.
      std::string path = std::string(dir.data()) + "/" + std::to_string(i + 1) + "_" + name;
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f.write(a.bytes.data(), std::streamsize(a.bytes.size()));
      f.close();
      // Tested after close, since buffered bytes may only fail to reach the disk then.
      if (!f) {
        ok = false;
        break;
      }
      m->lpFiles[i].nPosition = 0xFFFFFFFFu;
      // The path is copied without OEM conversion, because it must match the bytes the file was
      // created under.
      m->lpFiles[i].lpszPathName = mapiCopy(path, m);
      m->lpFiles[i].lpszFileName = text(a.fileName);
      ok = ok && m->lpFiles[i].lpszPathName;
    }
    if (ok) m->nFileCount = MAPI_ULONG(parsed.attachments.size());
  }
  if (!ok) {
    mapiFree(m);
    return MAPI_E_INSUFFICIENT_MEMORY;
  }
  *message = m;
  return SUCCESS_SUCCESS;
}
