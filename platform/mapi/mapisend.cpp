// MAPISendMail: the message record as an RFC 5322 message with MIME parts,
// sent through libcurl's SMTP with the profile's sender as the envelope.
#include <curl/curl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>
#include <sstream>

#include "platform/mapi/mapiint.h"

// Builds a complete mail text in memory from the caller's message record and hands it to an SMTP
// server. The exported call wraps sendMail, which checks session, recipients and attachments, then
// composes the headers and base64 bodies, and only then creates a curl handle, so a refused
// argument opens no connection. During the transfer libcurl pulls the text through readBody, whose
// position lives in an UPLOAD_T on sendMail's stack; text and position must therefore last until
// the transfer returns.
#define MAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Line breaks count as not ASCII, so a text holding one is encoded and never written raw into a
// header.
bool ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80 || c == '\r' || c == '\n') return false;
  return true;
}

// A header or address must not carry a line break into the message.
bool oneLine(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

// A coarse test, not the full address grammar: it bars what would end the angle brackets or split
// a list, and wants an "@" somewhere.
bool validAddress(const std::string& a) {
  return !a.empty() && oneLine(a) && a.find_first_of("<> ,") == std::string::npos && a.find('@') != std::string::npos;
}

std::string mailbox(const std::string& nameUtf8, const std::string& address) {
  if (nameUtf8.empty() || nameUtf8 == address) return "<" + address + ">";
  std::string shown;
  if (ascii(nameUtf8)) {
    shown = "\"";
    for (char c : nameUtf8) {
      if (c == '"' || c == '\\') shown += '\\';
      shown += c;
    }
    shown += "\"";
  } else {
    // An encoded word must stay outside quotes, where mail readers would not decode it.
    shown = mapiEncodeHeader(nameUtf8);
  }
  return shown + " <" + address + ">";
}

std::string dateHeader() {
  char buf[64];
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %z", &tmv);
  return buf;
}

// Body lines end in CRLF; a bare LF or CR becomes one.
std::string crlf(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += "\r\n";
      // Takes the LF of a CRLF pair along with its CR, so the pair gives one line break and not
      // two.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (s[i] == '\n') {
      out += "\r\n";
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string fileNameOf(const MapiFileDesc& f) {
  std::string n = f.lpszFileName && *f.lpszFileName ? f.lpszFileName : "";
  if (n.empty() && f.lpszPathName) {
    std::string p = f.lpszPathName;
    // Both slash kinds count, so a path written with backslashes also loses its directories.
    size_t slash = p.find_last_of("/\\");
    n = slash == std::string::npos ? p : p.substr(slash + 1);
  }
  return n;
}

struct UPLOAD_T {
  // Borrowed from sendMail, not copied.
  const std::string* text;
  size_t at;
};
// libcurl calls this until it returns 0, which ends the message. With 100000 bytes of text and
// room for 65536 it returns 65536, 34464 and then 0.
size_t readBody(char* buffer, size_t size, size_t count, void* user) {
  UPLOAD_T* u = static_cast<UPLOAD_T*>(user);
  size_t n = std::min(size * count, u->text->size() - u->at);
  std::memcpy(buffer, u->text->data() + u->at, n);
  u->at += n;
  return n;
}

// The host the URL really names (as libcurl reads it) is the loopback's.
bool loopbackUrl(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return false;
  char* host = nullptr;
  bool loopback = false;
  // The scheme may be missing from the URL. If parsing fails the answer stays false, and the
  // caller then treats the host as remote.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    std::string h = host;
    for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
    // libcurl gives an IPv6 host with its brackets, hence the form of the last one.
    loopback = h == "127.0.0.1" || h == "localhost" || h == "[::1]";
  }
  curl_free(host);
  curl_url_cleanup(u);
  return loopback;
}
}  // namespace

std::string mapiBase64(const std::string& bytes, bool wrap) {
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes fill 24 bits, read off as four groups of six. For "Ma" v is 0x4D6100, the groups
    // are 19, 22 and 4, and the missing third byte becomes padding: "TWE=".
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
    out += B64[(v >> 18) & 63];
    out += B64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? B64[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? B64[v & 63] : '=';
    // A full line is 19 groups, or 57 input bytes. The count advances only when wrapping.
    if (wrap && (line += 4) >= 76) {
      out += "\r\n";
      line = 0;
    }
  }
  // Ends a short last line; after an exactly full one line is 0, which avoids an extra empty line.
  if (wrap && line) out += "\r\n";
  return out;
}

std::string mapiEncodeHeader(const std::string& utf8) {
  if (ascii(utf8)) return utf8;
  // Words of at most 45 bytes keep each encoded word within 75 characters,
  // split only between whole characters.
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    // 45 bytes make 60 base64 characters, and the 12 around them bring a word to 72. When the cut
    // would fall inside a character, end moves back to its first byte.
    size_t end = std::min(utf8.size(), i + 45);
    while (end < utf8.size() && end > i && (uint8_t(utf8[end]) & 0xC0) == 0x80) --end;
    // Folds between words. Readers drop the blank between two encoded words, so the text joins up
    // again.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + mapiBase64(utf8.substr(i, end - i), false) + "?=";
    i = end;
  }
  return out;
}

namespace {
MAPI_ULONG sendMail(MAPI_LHANDLE session, MapiMessage* message) {
  const MAPI_PROFILE_T* p = mapiSession(session);
  if (!p) return MAPI_E_INVALID_SESSION;
  if (!message) return MAPI_E_FAILURE;
  // The sender comes from the profile alone; the record's originator is not read.
  std::string from = mapiBareAddress(p->from);
  if (!validAddress(from) || p->smtpUrl.empty()) return MAPI_E_FAILURE;

  // Recipients: headers by class, every address into the envelope.
  std::string to, cc;
  std::vector<std::string> envelope;
  if (message->nRecipCount && !message->lpRecips) return MAPI_E_FAILURE;
  for (MAPI_ULONG i = 0; i < message->nRecipCount; ++i) {
    const MapiRecipDesc& r = message->lpRecips[i];
    std::string name = r.lpszName ? r.lpszName : "";
    // A recipient with only a name has that name tried as the address.
    std::string address = mapiBareAddress(r.lpszAddress && *r.lpszAddress ? r.lpszAddress : name);
    if (!validAddress(address)) return MAPI_E_UNKNOWN_RECIPIENT;
    if (r.ulRecipClass < MAPI_TO || r.ulRecipClass > MAPI_BCC) return MAPI_E_BAD_RECIPTYPE;
    // A name with a line break is replaced by the address, and mailbox then shows the address
    // alone.
    std::string shown = mailbox(mapiOemToUtf8(oneLine(name) ? name : address), address);
    if (r.ulRecipClass == MAPI_TO) to += (to.empty() ? "" : ",\r\n ") + shown;
    if (r.ulRecipClass == MAPI_CC) cc += (cc.empty() ? "" : ",\r\n ") + shown;
    // Bcc recipients are added here and to no header, so they get the mail without being shown.
    envelope.push_back(address);
  }
  if (envelope.empty()) return MAPI_E_UNKNOWN_RECIPIENT;

  // Attachments are read whole before anything is sent.
  std::vector<MAPI_PART_T> parts;
  if (message->nFileCount && !message->lpFiles) return MAPI_E_FAILURE;
  for (MAPI_ULONG i = 0; i < message->nFileCount; ++i) {
    const MapiFileDesc& f = message->lpFiles[i];
    if (!f.lpszPathName) return MAPI_E_ATTACHMENT_NOT_FOUND;
    struct stat st;
    // Follows links, and refuses directories and devices before anything is read.
    if (stat(f.lpszPathName, &st) != 0 || !S_ISREG(st.st_mode)) return MAPI_E_ATTACHMENT_NOT_FOUND;
    // The whole message is held as text: a file whose base64 form cannot
    // be is refused before it is read.
    if (uintmax_t(st.st_size) / 3 * 4 >= std::string().max_size() / 2) return MAPI_E_INSUFFICIENT_MEMORY;
    std::ifstream in(f.lpszPathName, std::ios::binary);
    if (!in) return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!bytes && st.st_size) return MAPI_E_INSUFFICIENT_MEMORY;   // an empty file inserts nothing
    parts.push_back({mapiOemToUtf8(fileNameOf(f)), bytes.str()});
  }

  std::string subject = mapiOemToUtf8(message->lpszSubject ? message->lpszSubject : "");
  std::string note = crlf(mapiOemToUtf8(message->lpszNoteText ? message->lpszNoteText : ""));
  // Keeps the first line only, so a subject cannot begin another header.
  if (!oneLine(subject)) subject = subject.substr(0, subject.find_first_of("\r\n"));
  // The profile's From may give a display name before the address.
  std::string fromName = p->from.find('<') == std::string::npos ? std::string() : p->from.substr(0, p->from.find('<'));
  // Strips the quotes that mailbox will add again: "Ann Lee" in quotes becomes Ann Lee. If nothing
  // but blanks and quotes is there, the search gives npos and min limits the erase to the whole
  // text.
  fromName.erase(0, std::min(fromName.size(), fromName.find_first_not_of(" \t\"")));
  while (!fromName.empty() && (fromName.back() == ' ' || fromName.back() == '"')) fromName.pop_back();
  std::string text = "From: " + mailbox(oneLine(fromName) ? fromName : std::string(), from) + "\r\n";
  if (!to.empty()) text += "To: " + to + "\r\n";
  if (!cc.empty()) text += "Cc: " + cc + "\r\n";
  text += "Subject: " + mapiEncodeHeader(subject) + "\r\n";
  text += "Date: " + dateHeader() + "\r\nMIME-Version: 1.0\r\n";
  // As base64 the note keeps to 76 characters a line, whatever its own line lengths or characters.
  const std::string plain = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  if (parts.empty()) {
    text += plain + mapiBase64(note, true);
  } else {
    // Base64 has no "-" or "_", so no encoded line can look like this delimiter.
    std::string boundary = "=_morvex_" + std::to_string(uint32_t(time(nullptr))) + "_" +
                           std::to_string(uint32_t(uintptr_t(message))) + "_=";
    text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    // Wrapped base64 ends in CRLF, which puts the next delimiter at the start of a line.
    text += "--" + boundary + "\r\n" + plain + mapiBase64(note, true);
    for (const MAPI_PART_T& part : parts) {
      std::string name = part.fileName;
      std::string quoted;
      for (char c : name)
        if (c != '"' && c != '\\' && c != '\r' && c != '\n') quoted += c;
      std::string shown = ascii(quoted) ? quoted : mapiEncodeHeader(quoted);
      text += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + shown + "\"\r\n";
      text += "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + shown + "\"\r\n\r\n";
      text += mapiBase64(part.bytes, true);
    }
    text += "--" + boundary + "--\r\n";
  }

  CURL* curl = curl_easy_init();
  if (!curl) return MAPI_E_INSUFFICIENT_MEMORY;
  struct curl_slist* rcpt = nullptr;
  // libcurl copies each string into the list, so the temporaries may go. The list itself is not
  // copied and is freed only after the transfer.
  for (const std::string& a : envelope) rcpt = curl_slist_append(rcpt, ("<" + a + ">").c_str());
  UPLOAD_T upload{&text, 0};
  curl_easy_setopt(curl, CURLOPT_URL, p->smtpUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + from + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // Keeps libcurl from using signals, which would reach into the host process and its threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Limits connecting only; the transfer itself has no time limit set here.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
  // A profile URL with another scheme, such as file or http, makes the transfer fail.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // STARTTLS whenever offered; demanded for a remote host unless the profile
  // allows a plain connection.
  bool mustTls = p->requireTls && !loopbackUrl(p->smtpUrl);
  // With CURLUSESSL_ALL the transfer fails when TLS cannot be had; CURLUSESSL_TRY goes on without
  // it.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, long(mustTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  // Without a password no login is set. The sender address stands in for a missing user name.
  if (!p->password.empty()) {
    std::string user = p->user.empty() ? from : p->user;
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, p->password.c_str());
  }
  CURLcode rc = curl_easy_perform(curl);
  long response = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  // Must come after the transfer, as readBody reads from this very string.
  std::fill(text.begin(), text.end(), '\0');
  if (rc == CURLE_OK) return SUCCESS_SUCCESS;
  if (rc == CURLE_LOGIN_DENIED) return MAPI_E_LOGIN_FAILURE;
  if (rc == CURLE_OUT_OF_MEMORY) return MAPI_E_INSUFFICIENT_MEMORY;
  // A refused mailbox answers at RCPT, before any data goes.
  if (response == 550 || response == 551 || response == 553 || response == 501) return MAPI_E_UNKNOWN_RECIPIENT;
  return MAPI_E_FAILURE;
}
}  // namespace

MAPI_EXPORT MAPI_ULONG MAPISendMail(MAPI_LHANDLE session, MAPI_ULONG, MapiMessage* message, MAPI_ULONG, MAPI_ULONG) {
  // Callers come in through a C interface, so running out of memory is turned into a return code
  // here.
  try {
    return sendMail(session, message);
  } catch (const std::bad_alloc&) {
    return MAPI_E_INSUFFICIENT_MEMORY;   // nothing was sent
  }
}
