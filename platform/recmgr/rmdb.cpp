// Databases named in the registry file, password logins, and files named by
// "btrv://" URIs: open, create, delete and rename. Passwords are compared
// with their stored hashes and never kept or logged.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/fileio/platfile.h"
#include "platform/recmgr/rmpriv.h"

namespace {

struct URI_T {
  std::string user, host, database, table, dbfile, pwd;
  // Tells "pwd=" with an empty value from a URI that gives no password.
  bool hasPwd = false;
};

std::string upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
  return s;
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

bool parseUri(const std::string& text, URI_T* u) {
  if (text.size() < 7 || upper(text.substr(0, 7)) != "BTRV://") return false;
  std::string r = text.substr(7);
  size_t at = r.find('@');
  if (at != std::string::npos) {
    u->user = r.substr(0, at);
    r = r.substr(at + 1);
  }
  at = r.find('/');
  if (at != std::string::npos) {
    u->host = r.substr(0, at);
    r = r.substr(at + 1);
  }
  at = r.find('?');
  u->database = r.substr(0, at);
  r = at == std::string::npos ? "" : r.substr(at + 1);
  // Parameter names match in any letter case, while values are taken as written, without percent
  // decoding. Unknown names and tokens without "=" are skipped, and a repeated name keeps its last
  // value.
  while (!r.empty()) {
    at = r.find('&');
    const std::string token = r.substr(0, at);
    r = at == std::string::npos ? "" : r.substr(at + 1);
    const size_t eq = token.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = upper(token.substr(0, eq)), value = token.substr(eq + 1);
    if (name == "TABLE") u->table = value;
    if (name == "DBFILE") u->dbfile = value;
    if (name == "PWD") {
      u->pwd = value;
      u->hasPwd = true;
    }
  }
  return !u->database.empty();
}

struct DATABASE_T {
  // key is the section name in upper case, as findDatabase and the login list compare it. An empty
  // user and hash mean that the database is not secured.
  std::string key, directory, user, hash;
};

std::string registryPath() {
  const char* dir = std::getenv("VX_RECMGR_CONFIG");
  // A variable that is set but empty counts as unset here and below.
  if (dir && *dir) return std::string(dir) + "/recmgr-databases.ini";
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/recmgr-databases.ini";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/recmgr-databases.ini";
}

// Reads the registry (read only, never rewritten): RM_OK, RM_BAD_NAME when it
// is missing, RM_REGISTRY when it does not parse.
int16_t readRegistry(std::vector<DATABASE_T>* out) {
  std::ifstream in(registryPath());
  if (!in) return RM_BAD_NAME;
  std::string line;
  while (std::getline(in, line)) {
    // trim also drops "\r", so a registry with CRLF line ends parses the same.
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // The size test refuses "[]", which would name no database.
      if (line.back() != ']' || line.size() < 3) return RM_REGISTRY;
      out->push_back(DATABASE_T{upper(trim(line.substr(1, line.size() - 2))), "", "", ""});
      continue;
    }
    const size_t eq = line.find('=');
    // A setting ahead of the first section has no database to belong to, and back() below needs an
    // element.
    if (eq == std::string::npos || out->empty()) return RM_REGISTRY;
    const std::string name = upper(trim(line.substr(0, eq))), value = trim(line.substr(eq + 1));
    DATABASE_T& d = out->back();
    if (name == "DIRECTORY")
      d.directory = value;
    else if (name == "USER")
      d.user = value;
    else if (name == "PASSWORD")
      d.hash = value;
    else
      return RM_REGISTRY;
  }
  // Checked once everything is read, since settings may come in any order. The directory must be
  // absolute, user and password must come together, and the hash must be of the "$6$" kind; one
  // bad entry fails the whole registry.
  for (const auto& d : *out)
    if (d.directory.empty() || d.directory[0] != '/' || d.user.empty() != d.hash.empty() ||
        (!d.hash.empty() && d.hash.compare(0, 3, "$6$") != 0))
      return RM_REGISTRY;
  return RM_OK;
}

int16_t findDatabase(const URI_T& u, DATABASE_T* db) {
  std::vector<DATABASE_T> all;
  const int16_t status = readRegistry(&all);
  if (status != RM_OK) return status;
  // For host "srv" and database "sales", "SRV/SALES" is tried before "SALES", so an entry for a
  // host takes precedence over the general one.
  const std::string keys[2] = {upper(u.host + "/" + u.database), upper(u.database)};
  for (const auto& key : keys) {
    // Without a host the first key would be "/SALES", which is no proper name, so it is passed
    // over.
    if (&key == &keys[0] && u.host.empty()) continue;
    for (const auto& d : all)
      if (d.key == key) {
        *db = d;
        return RM_OK;
      }
  }
  return RM_BAD_NAME;
}

// Logins are pairs of client key and database key; key must be the upper-case form from
// DATABASE_T.
bool loggedIn(const uint8_t* client, const std::string& key) {
  const std::string me = rmClientKey(client);
  for (const auto& l : rmState().logins)
    if (l.first == me && l.second == key) return true;
  return false;
}

// A file name of the directory: no separator and no "..".
bool safeName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

// The location FILE.DDF gives for table `name` ("" when it lists none).
int16_t tableLocation(const std::string& dictionary, const std::string& name, std::string* location) {
  location->clear();
  RM_STORE_T st;
  RM_DEF_T def;
  // Tested first so that a missing dictionary answers RM_NO_FILE and is not left to the store to
  // report.
  if (platFileKind(dictionary.c_str()) != PLAT_KIND_FILE) return RM_NO_FILE;
  int16_t status = rmStoreOpen(dictionary, &st, &def);
  if (status != RM_OK) return status;
  sqlite3_stmt* s = rmStmt(&st, "SELECT data FROM records");
  if (!s) status = rmStoreFail(&st);
  int rc = SQLITE_ERROR;
  while (status == RM_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const char* data = static_cast<const char*>(sqlite3_column_blob(s, 0));
    // The name fills bytes 2 to 21 and the location bytes 22 to 85, so a record under 86 bytes
    // cannot be read as one.
    if (!data || sqlite3_column_bytes(s, 0) < 86) continue;
    // Both fields are padded with blanks, hence the trim before comparing.
    if (upper(trim(std::string(data + 2, 20))) == upper(name)) {
      *location = trim(std::string(data + 22, 64));
      break;
    }
  }
  // The break can leave the query in mid-read; the reset ends it before the store is closed.
  if (s) sqlite3_reset(s);
  rmStoreClose(&st);
  return status;
}

// Takes the text up to the first NUL or the buffer's end, then drops trailing blanks, so NUL-ended
// and blank-padded buffers both work.
std::string keyText(const uint8_t* key, uint32_t length) {
  if (!key) return "";
  uint32_t n = 0;
  while (n < length && key[n] != 0) ++n;
  while (n > 0 && key[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(key), n);
}

}  // namespace

bool rmIsUri(const uint8_t* key, uint8_t keyLength) {
  // The length test comes first because seven bytes are read from the buffer.
  return key && keyLength >= 7 && upper(std::string(reinterpret_cast<const char*>(key), 7)) == "BTRV://";
}

// Settles the file name where the URI alone gives it, then finds the database, checks access, and
// looks up a table name last. path is written just on success.
int16_t rmUriPath(const std::string& text, const uint8_t* client, std::string* path) {
  URI_T u;
  if (!parseUri(text, &u)) return RM_BAD_NAME;
  std::string file;
  const std::string table = upper(u.table);
  // dbfile wins when the URI has both a dbfile and a table.
  if (!u.dbfile.empty()) {
    if (!safeName(u.dbfile)) return RM_BAD_NAME;
    file = u.dbfile;
  } else if (table == "X$FILE" || table == "X$FIELD" || table == "X$INDEX") {
    // "X$FIELD" loses its first two characters and becomes "FIELD.DDF".
    file = table.substr(2) + ".DDF";
  } else if (u.table.empty()) {
    return RM_BAD_NAME;
  }
  DATABASE_T db;
  int16_t status = findDatabase(u, &db);
  if (status != RM_OK) return status;
  // A login made earlier stands in for the password. This comes before the dictionary is opened,
  // so a refused caller does not learn which tables exist.
  if (!db.user.empty() && !loggedIn(client, db.key) &&
      !(u.user == db.user && u.hasPwd && rmSecretMatches(u.pwd, db.hash)))
    return RM_LOGIN_REFUSED;
  if (file.empty()) {
    status = tableLocation(db.directory + "/FILE.DDF", u.table, &file);
    if (status != RM_OK) return status;
    // The dictionary could be read but lists no such table, or gives it a blank location.
    if (file.empty()) return RM_NO_FILE;
    // The location is data from FILE.DDF and has to pass the same test as a name from the URI.
    if (!safeName(file)) return RM_BAD_NAME;
  }
  *path = db.directory + "/" + file;
  return RM_OK;
}

int16_t rmOpLogin(RM_CALL_T* c) {
  if (c->keyNumber != 0 && c->keyNumber != 1) return RM_BAD_ARGUMENT;
  URI_T u;
  if (!parseUri(keyText(c->key, c->keyLength), &u)) return RM_BAD_NAME;
  DATABASE_T db;
  const int16_t status = findDatabase(u, &db);
  if (status != RM_OK) return status;
  auto& logins = rmState().logins;
  const std::string me = rmClientKey(c->client);
  if (c->keyNumber == 1) {
    // i-- hands erase the current index and steps back, so the ++i returns to the element that
    // moved into the gap. At 0 the unsigned wrap is undone by that ++i.
    for (size_t i = 0; i < logins.size(); ++i)
      if (logins[i].first == me && logins[i].second == db.key) logins.erase(logins.begin() + long(i--));
    // Logging out needs no password and succeeds even if the client was not logged in.
    return RM_OK;
  }
  if (!db.user.empty() && !(u.user == db.user && u.hasPwd && rmSecretMatches(u.pwd, db.hash)))
    return RM_LOGIN_REFUSED;
  // A second login adds no second pair.
  if (!loggedIn(c->client, db.key)) logins.emplace_back(me, db.key);
  return RM_OK;
}

// Matches on the client alone and so drops its logins to all databases.
void rmLogoutAll(const uint8_t* client) {
  auto& logins = rmState().logins;
  const std::string me = rmClientKey(client);
  for (size_t i = 0; i < logins.size(); ++i)
    if (logins[i].first == me) logins.erase(logins.begin() + long(i--));
}

int16_t rmOpUriDelete(RM_CALL_T* c) {
  std::string path;
  const int16_t status = rmUriPath(keyText(c->key, c->keyLength), c->client, &path);
  if (status != RM_OK) return status;
  if (platFileKind(path.c_str()) != PLAT_KIND_FILE) return RM_NO_FILE;
  // A file in use is refused before anything is removed.
  if (rmFileBusy(path)) return RM_INCOMPATIBLE_OPEN;
  // The data file goes first and decides the result. SQLite's "-wal" and "-shm" companions may not
  // exist, so their removal is not checked.
  if (::unlink(path.c_str()) != 0) return RM_IO;
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
  return RM_OK;
}

int16_t rmOpUriRename(RM_CALL_T* c) {
  std::string from, to;
  // The data buffer holds the old name and the key buffer the new one. Both pass through
  // rmUriPath, so a move between two databases needs access to both.
  int16_t status = rmUriPath(keyText(c->data, c->capacity()), c->client, &from);
  if (status == RM_OK) status = rmUriPath(keyText(c->key, c->keyLength), c->client, &to);
  if (status != RM_OK) return status;
  if (platFileKind(from.c_str()) != PLAT_KIND_FILE) return RM_NO_FILE;
  if (rmFileBusy(from)) return RM_INCOMPATIBLE_OPEN;
  // Never over an existing file: linked under the new name, then unlinked.
  if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? int16_t(RM_FILE_EXISTS) : int16_t(RM_IO);
  ::unlink(from.c_str());
  return RM_OK;
}
