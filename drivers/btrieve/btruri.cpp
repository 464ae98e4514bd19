// "btrv://" addresses: the parser, the masked form shown in every message,
// and the addresses the driver builds from a table's address: its data-file
// form, delete and rename by address, and free temporary names.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <random>
#include <string>

#include "btrops.h"
#include "platform/clock/clock.h"

// When set, this supplies the numbers for mxbtrUriMakeTemp in place of its random generator; it
// receives the call's seed and the attempt count, which starts at 0.
uint32_t (*mxbtrTempNumberHook)(uint32_t seed, int32_t attempt) = nullptr;

namespace {
// Kept in upper case because the parser raises each input character before comparing. The length
// leaves out the terminator and must change together with the text.
const char SCHEME[] = "BTRV://";
const size_t SCHEME_LENGTH = 7;

bool given(const char* part) { return part && *part; }
std::string text(const char* part) { return part ? part : ""; }

// "btrv://" + user "@" + host "/" + database "?dbfile=" + file + "&pwd=" password.
std::string fileForm(const BTR_URI_T& u, const char* parameter, const std::string& file) {
  std::string uri = "btrv://";
  if (given(u.user)) uri += text(u.user) + "@";
  uri += text(u.host) + "/" + text(u.database) + "?" + parameter + "=" + file;
  if (given(u.pwd)) uri += "&pwd=" + text(u.pwd);
  return uri;
}

// Copies the text when it fits a key buffer and `out`; else 20574 masked.
int16_t emit(char* out, size_t size, const std::string& uri, const char* original) {
  // Equality is refused too, since the terminator needs one more byte. An address that does not
  // fit is rejected rather than cut, because a shortened one would name another file. The message
  // shows the caller's original address, not the built one.
  if (uri.size() >= BTR_KEY_BUFFER || uri.size() >= size) {
    char masked[BTR_PATH_SIZE];
    mxbtrUriMask(masked, sizeof masked, original);
    ldrPostError(BTRERR_BAD_URI, masked);
    return BTRERR_BAD_URI;
  }
  std::memcpy(out, uri.c_str(), uri.size() + 1);
  return 0;
}

// Parses the address; 20574 with the masked address when it does not parse,
// 10 with the function's name without memory.
int16_t parseOrPost(BTR_URI_T* u, const char* uri, const char* function) {
  // After a failure the caller has nothing to free: the parser either returns before it touches
  // the parts or releases them itself.
  int16_t result = mxbtrUriParse(u, uri);
  if (result == 0) return 0;
  if (result == BTRERR_OUT_OF_MEMORY) {
    ldrPostError(BTRERR_OUT_OF_MEMORY, function);
    return BTRERR_OUT_OF_MEMORY;
  }
  char masked[BTR_PATH_SIZE];
  mxbtrUriMask(masked, sizeof masked, uri ? uri : "");
  ldrPostError(BTRERR_BAD_URI, masked);
  return BTRERR_BAD_URI;
}

// A null client is passed on when there is no table or connection, so the address functions can be
// called without an open table.
const uint8_t* clientOf(const BTR_TABLE_T* table) {
  return table && table->connection ? table->connection->client : nullptr;
}

// A part's copy; false without memory (the caller posts the error).
bool copyPart(char** part, const std::string& value) {
  // The new copy is made before the old part is freed, so a failed allocation leaves the old part
  // in place. A repeated parameter replaces the earlier one: "?table=A&table=B" yields B.
  char* copy = static_cast<char*>(std::malloc(value.size() + 1));
  if (!copy) return false;
  std::memcpy(copy, value.c_str(), value.size() + 1);
  std::free(*part);
  *part = copy;
  return true;
}
}  // namespace

// Returns where the next token starts, or the terminating zero after the last one. For "a;bc" and
// ';' it copies "a" and returns "bc". A token too long for the buffer is cut, yet the result still
// steps past all of it; a null buffer just skips the token.
const char* mxbtrUriToken(char* out, size_t size, const char* in, char separator) {
  const char* end = std::strchr(in, separator);
  size_t n = end ? static_cast<size_t>(end - in) : std::strlen(in);
  if (out && size > 0) {
    size_t copied = n < size ? n : size - 1;
    std::memcpy(out, in, copied);
    out[copied] = 0;
  }
  return end ? end + 1 : in + n;
}

int16_t mxbtrUriParse(BTR_URI_T* u, const char* textIn) {
  if (!textIn || std::strlen(textIn) < SCHEME_LENGTH) return -1;
  for (size_t i = 0; i < SCHEME_LENGTH; ++i)
    if (std::toupper(static_cast<unsigned char>(textIn[i])) != SCHEME[i]) return -1;
  *u = BTR_URI_T{};
  std::string rest = textIn + SCHEME_LENGTH;
  bool ok = true;
  size_t at = rest.find('@');
  if (at != std::string::npos) {
    ok = ok && copyPart(&u->user, rest.substr(0, at));
    rest = rest.substr(at + 1);
  }
  at = rest.find('/');
  if (at != std::string::npos) {
    ok = ok && copyPart(&u->host, rest.substr(0, at));
    rest = rest.substr(at + 1);
  }
  if (!rest.empty()) {
    at = rest.find('?');
    // Without a '?' the position is npos, and substr then takes the whole rest as the database.
    ok = ok && copyPart(&u->database, rest.substr(0, at));
    rest = at == std::string::npos ? "" : rest.substr(at + 1);
  }
  while (ok && !rest.empty()) {
    at = rest.find('&');
    std::string token = rest.substr(0, at);
    rest = at == std::string::npos ? "" : rest.substr(at + 1);
    size_t eq = token.find('=');
    // A token without '=' is skipped, and so is an unknown name below; neither makes the address
    // invalid.
    if (eq == std::string::npos) continue;
    std::string name = token.substr(0, eq), value = token.substr(eq + 1);
    // Parameter names match in any case, while the value keeps its own.
    mxbtrStrUpper(name.data());
    if (name == "TABLE") ok = copyPart(&u->table, value);
    else if (name == "DBFILE") ok = copyPart(&u->dbfile, value);
    else if (name == "PWD") ok = copyPart(&u->pwd, value);
  }
  if (!ok) {
    mxbtrUriFree(u);
    return BTRERR_OUT_OF_MEMORY;
  }
  return 0;
}

void mxbtrUriFree(BTR_URI_T* u) {
  for (char** part : {&u->user, &u->host, &u->database, &u->table, &u->dbfile, &u->pwd}) mxbtrFree(part);
}

// Each password character becomes one '*', so "pwd=abc&table=T" turns into "pwd=***&table=T". The
// match ignores case and works on the plain text, so an address that does not parse is masked as
// well.
void mxbtrUriMask(char* out, size_t size, const char* uri) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "%s", uri ? uri : "");
  for (char* p = out; *p; ++p) {
    // Fewer than four characters cannot hold "pwd=", and stopping here keeps the p[3] test inside
    // the string.
    if (std::strlen(p) < 4) break;
    bool pwd = std::toupper(static_cast<unsigned char>(p[0])) == 'P' &&
               std::toupper(static_cast<unsigned char>(p[1])) == 'W' &&
               std::toupper(static_cast<unsigned char>(p[2])) == 'D' && p[3] == '=';
    if (!pwd) continue;
    p += 4;
    while (*p && *p != '&') *p++ = '*';
    // At the terminator the loop must end here, because its increment would step past the string.
    // On a '&' the increment moves on to the next parameter.
    if (!*p) break;
  }
}

int16_t mxbtrConvertTableUriTodbFileUri(char* out, size_t size, const char* uri) {
  BTR_URI_T u{};
  int16_t result = parseOrPost(&u, uri, "mxbtrConvertTableUriTodbFileUri");
  if (result != 0) return result;
  // A data file already named wins over a table name, and the address is then passed through
  // unchanged.
  if (u.dbfile) {
    result = emit(out, size, uri, uri);
  } else if (u.table) {
    result = emit(out, size, fileForm(u, "dbFile", text(u.table) + ".BTR"), uri);
  } else {
    char masked[BTR_PATH_SIZE];
    mxbtrUriMask(masked, sizeof masked, uri);
    ldrPostError(BTRERR_BAD_URI, masked);
    result = BTRERR_BAD_URI;
  }
  mxbtrUriFree(&u);
  return result;
}

// Deletion goes through a create call whose key number asks for removal by address. An address
// with a table name alone is first turned into its data-file form.
int16_t mxbtrUriRemove(BTR_TABLE_T* table, const char* uri) {
  if (!given(uri)) {
    ldrPostError(BTRERR_CANNOT_DELETE, "");
    return BTRERR_CANNOT_DELETE;
  }
  BTR_URI_T u{};
  int16_t result = parseOrPost(&u, uri, "mxbtrUriRemove");
  if (result != 0) return result;
  std::string target;
  if (u.dbfile) target = uri;
  else if (u.table) target = fileForm(u, "dbfile", text(u.table) + ".BTR");
  mxbtrUriFree(&u);
  // The address parsed but names neither a data file nor a table.
  if (target.empty()) {
    ldrPostError(BTRERR_CANNOT_DELETE, "");
    return BTRERR_CANNOT_DELETE;
  }
  char key[BTR_KEY_BUFFER] = {};
  if ((result = emit(key, sizeof key, target, uri)) != 0) return result;
  if (std::strlen(key) < 2) return 0;
  uint8_t scratch[BTR_POSITION_BLOCK] = {};
  int16_t status = mxbtrCall(BOP_CREATE, table ? table->positionBlock : scratch, nullptr, nullptr, key,
                             BKEY_DELETE_BY_URI, clientOf(table));
  // The key may contain the password, so it is wiped as soon as the call returns, before either
  // outcome is handled.
  std::memset(key, 0, sizeof key);
  if (status != 0) {
    char masked[BTR_PATH_SIZE];
    mxbtrUriMask(masked, sizeof masked, uri);
    ldrPostError(BTRERR_CANNOT_DELETE, masked);
    return BTRERR_CANNOT_DELETE;
  }
  return 0;
}

// Both addresses are converted before the engine is called, so a bad target changes nothing. The
// old address travels in the data buffer with its length, the new one in the key buffer.
int16_t UriRename(BTR_TABLE_T* table, const char* from, const char* to) {
  char fromForm[BTR_KEY_BUFFER] = {}, toForm[BTR_KEY_BUFFER] = {};
  int16_t result = mxbtrConvertTableUriTodbFileUri(fromForm, sizeof fromForm, from);
  if (result == 0) result = mxbtrConvertTableUriTodbFileUri(toForm, sizeof toForm, to);
  if (result != 0) return result;
  char masked[BTR_PATH_SIZE];
  mxbtrUriMask(masked, sizeof masked, from);
  if (std::strlen(fromForm) < 2) {
    ldrPostError(BTRERR_CANNOT_RENAME, masked);
    return BTRERR_CANNOT_RENAME;
  }
  uint16_t length = static_cast<uint16_t>(std::strlen(fromForm));
  uint8_t scratch[BTR_POSITION_BLOCK] = {};
  int16_t status = mxbtrCall(BOP_CREATE, table ? table->positionBlock : scratch, fromForm, &length, toForm,
                             BKEY_RENAME_BY_URI, clientOf(table));
  std::memset(fromForm, 0, sizeof fromForm);
  std::memset(toForm, 0, sizeof toForm);
  if (status == 0) return 0;
  if (status == BST_CANNOT_RENAME) {
    // Restructure tells by 21175 that it must copy back instead.
    mxbtrStatusPost(status, "UriRename", masked);
  } else {
    ldrPostError(BTRERR_CANNOT_RENAME, masked);
  }
  // Both branches above have posted an error; the posted code is returned, which differs from the
  // raw status.
  return static_cast<int16_t>(ldrLastError());
}

// Tries names made of the tag, a number in hex and ".BTR" until one cannot be opened: tag "TMP"
// and number 48879 give "TMPBEEF.BTR". Nothing is created under the name that is returned.
int16_t mxbtrUriMakeTemp(BTR_TABLE_T* table, char* out, size_t size, const char* uri, const char* tag) {
  BTR_URI_T u{};
  int16_t result = parseOrPost(&u, uri, "mxbtrUriMakeTemp");
  if (result != 0) return result;
  // A fresh seed at every call; the call counter keeps two calls within one
  // clock step from drawing the same names.
  static uint32_t calls = 0;
  // The multiplier is odd, so different call counts give different products in 32 bits, and equal
  // clock values still lead to different seeds.
  const uint32_t seed = static_cast<uint32_t>(platClockNow()) ^ (++calls * 2654435761u);
  std::minstd_rand generator(seed ? seed : 1);
  std::string candidate;
  for (int32_t attempt = 0; attempt < BTR_TEMP_TRIES; ++attempt) {
    uint32_t number = mxbtrTempNumberHook ? mxbtrTempNumberHook(seed, attempt) : static_cast<uint32_t>(generator());
    char name[64];
    std::snprintf(name, sizeof name, "%s%lX", tag, static_cast<unsigned long>(number));
    candidate = fileForm(u, "dbfile", std::string(name) + ".BTR");
    char key[BTR_KEY_BUFFER] = {};
    // Leaving the loop with the error set skips the "no free name" message below, as emit has
    // already posted one.
    if ((result = emit(key, sizeof key, candidate, uri)) != 0) break;
    uint8_t block[BTR_POSITION_BLOCK] = {};
    int16_t status = mxbtrCall(BOP_OPEN, block, nullptr, nullptr, key, BKEY_OPEN_NORMAL, clientOf(table));
    std::memset(key, 0, sizeof key);
    // An open that fails, whatever its status, marks the candidate as free and ends the search.
    if (status != 0) {
      result = emit(out, size, candidate, uri);
      mxbtrUriFree(&u);
      return result;
    }
    // The open succeeded, so the name is taken; the file is closed again before the next attempt.
    mxbtrCall(BOP_CLOSE, block, nullptr, nullptr, nullptr, 0, clientOf(table));
  }
  mxbtrUriFree(&u);
  if (result != 0) return result;
  char masked[BTR_PATH_SIZE];
  mxbtrUriMask(masked, sizeof masked, candidate.c_str());
  ldrPostError(BTRERR_NO_TEMP_NAME, masked);
  return BTRERR_NO_TEMP_NAME;
}
