// The driver's keyword table, the configuration file TARNGATE.INT found
// along the open path, and the setting functions behind its keywords (also
// reached through driver functions).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "btrops.h"
#include "platform/fileio/platfile.h"

namespace {
const char CONFIG_FILE[] = "TARNGATE.INT";
// Lines beyond this many bytes of the file are not read.
const int64_t CONFIG_MAX_BYTES = 1 << 20;

// An id is BKW_DDF_NAME plus the position here, so the order must match the BKW_ constants:
// "OWNER", at position 1, is BKW_DDF_NAME + 1. mxbtrKeywordId compares each of the
// BTR_KEYWORD_COUNT entries, so a missing text would leave a null pointer that it would read. The
// texts are upper case because the lookup is case-sensitive.
const char* const KEYWORDS[BTR_KEYWORD_COUNT] = {
    "DDF_NAME", "OWNER", "ACS", "ACS_UPPER", "SYSTEM_FILE", "RECNUM_SUPPORT", "MORVEX_FOR_BTRIEVE", "URI",
    "PRIMARY_INDEX", "TRANSACTION_TYPE", "RENAME_RETRY_COUNT", "AUTO_MARK_SYSFILE", "PAD_STRING", "RECID_NAME",
    "AUTO_LOGOUT", "EXPLICIT_LOCKING", "LOCK_READONLY", "LOCK_TIMEOUT", "LOCK_DELAY", "USE_CACHE",
    "USE_CACHE_EXPIRATION", "CONVERT_LONG_FILENAMES", "RUNTIME_SERVER_SUPPORT", "USE_INT_FILE",
    "REPORT_CACHE_ERRORS", "CACHE_PATH", "URI_OPEN_AS_CACHE_PATH", "DDF_PATH", "BTR_PATH", "INT_PATH",
    "FIELD_TYPE_BTR", "FIELD_TYPE_AUX", "RECNUM_METHOD", "ZEROFILE_METHOD", "LAST_INDEX_NUMBER_METHOD",
    "ALLOW_UNLOCKED_UPDATES", "LOGFILE_PATH", "CHARACTER_SET", "COMP3_SIGN_POS", "COMP3_SIGN_NEG",
    "DETECT_INVALID_COMP3_SIGN_POS", "DETECT_INCOMPATIBLE_SIGN_POS", "DDF_OWNER", "TEXT_TYPE", "DATABASE_MODE",
};

// The position found here is passed on as the BTR_TXN_ value, so the order must follow those
// constants. The null at the end stops mxbtrWordIndex.
const char* const TRANSACTION_WORDS[] = {"NONE", "EXCLUSIVE", "CONCURRENT", nullptr};
const char* const CHARSET_WORDS[] = {"OEM", "CHAR", nullptr};
// The position is stored as the setting itself, so moving a word changes what the stored byte
// means to its readers; the lists below follow the same rule.
const char* const RECNUM_WORDS[] = {"GET_POSITION", "POSITION_BLOCK", "DOUBLE_CHECK", "AUTO_CONFIG", nullptr};
const char* const ZEROFILE_WORDS[] = {"FALLBACK", "DELETE", "CREATE", nullptr};
const char* const TEXT_TYPE_WORDS[] = {"LONGVAR", "NOTE", nullptr};
const char* const LAST_INDEX_WORDS[] = {"REAL", "MAXIMUM", nullptr};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A folder setting: replaced when the value is not empty, ending in "\".
bool setFolder(char** setting, const std::string& value) {
  // An empty value keeps the earlier folder and counts as success, so a line with the keyword
  // alone cannot clear the setting.
  if (value.empty()) return true;
  std::string folder = value;
  // "C:\data" becomes "C:\data\", while "C:\data\" stays as it is. Users such as dictionaryPath
  // append the file name directly and rely on this ending.
  if (folder.back() != '\\') folder += '\\';
  return mxbtrStrReplace(setting, folder.c_str());
}

bool setText(char** setting, const std::string& value) {
  return value.empty() || mxbtrStrReplace(setting, value.c_str());
}

// A value word's position in its list, or the error with the text.
void setWord(uint8_t* setting, const char* const* words, const char* word, uint16_t error) {
  // A word that is not in the list leaves the setting as it was; the error is only posted, and the
  // caller goes on.
  int32_t position = mxbtrWordIndex(words, word);
  if (position < 0)
    ldrPostError(error, word);
  else
    *setting = static_cast<uint8_t>(position);
}

// The quotes are removed in place, in the copy's own buffer, which does not change the size
// std::string keeps. The result is therefore built again up to the terminating zero.
std::string unquoted(std::string value) {
  std::string copy = value;
  mxbtrStrUnquote(copy.data());
  return std::string(copy.c_str());
}

std::string upperWord(const std::string& value) {
  std::string word = unquoted(value);
  mxbtrStrUpper(word.data());
  return word;
}

// One keyword line; 0, or the error that ends the reading.
int16_t takeLine(BTR_CONFIG_T* c, int32_t id, const char* keyword, const std::string& value) {
  // atoi gives 0 for an empty or non-numeric value, so a switch keyword without a value turns its
  // switch off.
  const int32_t number = std::atoi(value.c_str());
  // Only the low 8 bits reach the byte settings: 256 is stored as 0 and -1 as 255.
  const uint8_t byte = static_cast<uint8_t>(number & 0xFF);
  switch (id) {
    // Owner names and collating sequences are the keywords whose result is handed back; an error
    // from them ends the reading, whereas the other cases return 0.
    case BKW_OWNER: return mxbtrOwnerAdd(unquoted(value).c_str());
    case BKW_ACS:
    case BKW_ACS_UPPER: return mxbtrAcsRegister(id, unquoted(value).c_str());
    // The result of mxbtrTransactionTypeSet is not passed on: a refusal is posted there, and the
    // following lines are still read.
    case BKW_TRANSACTION_TYPE: {
      std::string word = upperWord(value);
      int32_t position = mxbtrWordIndex(TRANSACTION_WORDS, word.c_str());
      if (position < 0)
        ldrPostError(BTRERR_TRANSACTION_TYPE, word.c_str());
      else
        mxbtrTransactionTypeSet(position);
      return 0;
    }
    case BKW_RENAME_RETRY_COUNT: c->renameRetryCount = number; return 0;
    case BKW_AUTO_MARK_SYSFILE: c->autoMarkSysfile = byte; return 0;
    case BKW_PAD_STRING: c->padString = byte; return 0;
    case BKW_AUTO_LOGOUT: c->autoLogout = byte; return 0;
    case BKW_USE_CACHE: c->useCache = byte; return 0;
    case BKW_USE_CACHE_EXPIRATION: c->useCacheExpiration = byte; return 0;
    case BKW_CONVERT_LONG_FILENAMES: c->convertLongFilenames = byte; return 0;
    case BKW_USE_INT_FILE: c->useIntFile = byte; return 0;
    case BKW_REPORT_CACHE_ERRORS: c->reportCacheErrors = byte; return 0;
    case BKW_ALLOW_UNLOCKED_UPDATES: c->allowUnlockedUpdates = byte; return 0;
    case BKW_DATABASE_MODE: c->databaseMode = byte; return 0;
    case BKW_RUNTIME_SERVER_SUPPORT:
      c->runtimeServerSupport = byte;
      // Lines take effect in file order, so this clears what earlier lines set, and a later
      // USE_CACHE_EXPIRATION or CONVERT_LONG_FILENAMES line can set it again.
      if (byte != 0) c->useCacheExpiration = c->convertLongFilenames = 0;
      return 0;
    case BKW_RECID_NAME: setText(&c->recidName, unquoted(value)); return 0;
    case BKW_LOGFILE_PATH: setText(&c->logPath, unquoted(value)); return 0;
    // These setters fetch the configuration through mxbtrConfig() instead of using c, and do
    // nothing when it is null. The record being filled must already be the one mxbtrConfig()
    // returns.
    case BKW_EXPLICIT_LOCKING: mxbtrExplicitLockingSet(number); return 0;
    case BKW_LOCK_READONLY: mxbtrLockReadonlySet(number); return 0;
    case BKW_LOCK_TIMEOUT: mxbtrLockTimeoutSet(number); return 0;
    case BKW_LOCK_DELAY: mxbtrLockDelaySet(number); return 0;
    case BKW_CACHE_PATH: setFolder(&c->cachePath, unquoted(value)); return 0;
    case BKW_URI_OPEN_AS_CACHE_PATH: setFolder(&c->uriCachePath, unquoted(value)); return 0;
    case BKW_DDF_PATH: setFolder(&c->ddfPath, unquoted(value)); return 0;
    case BKW_BTR_PATH: setFolder(&c->btrPath, unquoted(value)); return 0;
    case BKW_INT_PATH: setFolder(&c->intPath, unquoted(value)); return 0;
    case BKW_RECNUM_METHOD:
      setWord(&c->recnumMethod, RECNUM_WORDS, upperWord(value).c_str(), BTRERR_RECNUM_METHOD);
      return 0;
    case BKW_ZEROFILE_METHOD:
      setWord(&c->zerofileMethod, ZEROFILE_WORDS, upperWord(value).c_str(), BTRERR_ZEROFILE_METHOD);
      return 0;
    case BKW_LAST_INDEX_NUMBER_METHOD:
      setWord(&c->lastIndexMethod, LAST_INDEX_WORDS, upperWord(value).c_str(), BTRERR_LAST_INDEX_METHOD);
      return 0;
    case BKW_CHARACTER_SET:
      setWord(&c->characterSet, CHARSET_WORDS, upperWord(value).c_str(), BTRERR_CHARACTER_SET);
      return 0;
    case BKW_TEXT_TYPE: setWord(&c->textType, TEXT_TYPE_WORDS, upperWord(value).c_str(), BTRERR_TEXT_TYPE); return 0;
    case BKW_COMP3_SIGN_POS: c->comp3SignPos = byte; return 0;
    case BKW_COMP3_SIGN_NEG: c->comp3SignNeg = byte; return 0;
    case BKW_DETECT_INVALID_COMP3_SIGN_POS:
    case BKW_DETECT_INCOMPATIBLE_SIGN_POS: mxbtrSignCheckSet(number); return 0;
    case BKW_DDF_OWNER: {
      std::string owner = unquoted(value);
      if (!owner.empty()) mxbtrDdfOwnerSet(owner.c_str());
      return 0;
    }
    default:
      // Not a keyword, or one that only a table's .int file takes.
      ldrPostError(BTRERR_CONFIG_KEYWORD, keyword);
      // The error is posted but 0 is returned, so one unknown keyword does not keep the rest of
      // the file from being read.
      return 0;
  }
}

// The file's text (at most CONFIG_MAX_BYTES), false when it cannot be read.
bool loadFile(const char* path, std::string* text) {
  int fd = platOpenFile(path, PLAT_READ | PLAT_FILE_ONLY, PLAT_SHARE_ALL);
  if (fd < 0) return false;
  int64_t size = platFileSize(fd);
  if (size < 0) size = 0;
  // The limit also keeps the size within the 32-bit length and result of the read call.
  if (size > CONFIG_MAX_BYTES) size = CONFIG_MAX_BYTES;
  text->assign(static_cast<size_t>(size), '\0');
  int32_t got = size > 0 ? platReadFile(fd, text->data(), static_cast<uint32_t>(size)) : 0;
  // Closed before the result is looked at, so the handle is released on a failed read too.
  platCloseFile(fd);
  if (got < 0) return false;
  // After a short read the text is cut to the bytes received; otherwise the zero filling would be
  // parsed as part of a line.
  text->resize(static_cast<size_t>(got));
  return true;
}
}  // namespace

const char* mxbtrKeywordName(int32_t id) {
  return id >= BKW_DDF_NAME && id <= BKW_LAST ? KEYWORDS[id - BKW_DDF_NAME] : nullptr;
}

// Matches case exactly, so callers raise the keyword to upper case first. 0 stands for an unknown
// keyword and lands in the default case of takeLine.
int32_t mxbtrKeywordId(const char* keyword) {
  for (int32_t i = 0; i < BTR_KEYWORD_COUNT; ++i)
    if (std::strcmp(KEYWORDS[i], keyword) == 0) return BKW_DDF_NAME + i;
  return 0;
}

int32_t mxbtrWordIndex(const char* const* words, const char* text) {
  for (int32_t i = 0; words[i]; ++i)
    if (std::strcmp(words[i], text) == 0) return i;
  return -1;
}

// Splits the file into lines and hands keyword and value to takeLine. A missing or unreadable file
// is no error: the settings keep the values they had. When a line returns an error, the lines
// before it stay applied.
int16_t mxbtrConfigRead(BTR_CONFIG_T* config) {
  char found[BTR_PATH_SIZE];
  char openPath[BTR_OPEN_PATH_SIZE];
  mxbtrOpenPath(openPath, sizeof openPath);
  // When the open path does not hold the file, the bare name is tried.
  if (mxbtrPathSearch(openPath, CONFIG_FILE, "", sizeof found, found, nullptr) == 0)
    std::snprintf(found, sizeof found, "%s", CONFIG_FILE);
  std::string text;
  if (!loadFile(found, &text)) return 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line end runs to the end of the text; at then lies one past the size,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    // A keyword ends at a blank, a tab or a carriage return only. "=" does not separate, so
    // "OWNER=abc" is looked up as one whole keyword.
    size_t k = i;
    while (k < line.size() && !isBlank(line[k]) && line[k] != '\r') ++k;
    std::string keyword = line.substr(i, k - i);
    if (keyword.empty() || keyword[0] == ';') continue;
    while (k < line.size() && isBlank(line[k])) ++k;
    // In "DDF_PATH C:\data ; note" the value runs from "C" to the ";", and the loop below removes
    // the blank left at its end. Quotes do not shield these end characters.
    size_t v = line.find_first_of(";^\r", k);
    std::string value = line.substr(k, (v == std::string::npos ? line.size() : v) - k);
    while (!value.empty() && isBlank(value.back())) value.pop_back();
    // Only the keyword is raised to upper case; paths and owner names in the value keep their
    // case.
    mxbtrStrUpper(keyword.data());
    int16_t stop = takeLine(config, mxbtrKeywordId(keyword.c_str()), keyword.c_str(), value);
    if (stop != 0) return stop;
  }
  return 0;
}

// Sets the begin operation and the lock bias together, as later engine calls need them to agree.
// Without a configuration it returns 0 and changes nothing.
int16_t mxbtrTransactionTypeSet(int32_t value) {
  BTR_CONFIG_T* c = mxbtrConfig();
  if (!c) return 0;
  // Refused while a transaction is open, so that the begin operation and lock bias do not change
  // in the middle of it.
  if (c->transactionDepth > 0) {
    ldrPostError(BTRERR_TRANSACTION_TYPE_BUSY, nullptr);
    return BTRERR_TRANSACTION_TYPE_BUSY;
  }
  switch (value) {
    case BTR_TXN_NONE: c->beginOperation = 0; c->lockBias = 0; break;
    case BTR_TXN_EXCLUSIVE: c->beginOperation = BOP_BEGIN_EXCLUSIVE; c->lockBias = BTR_LOCK_BIAS; break;
    case BTR_TXN_CONCURRENT: c->beginOperation = BOP_BEGIN_CONCURRENT; c->lockBias = BTR_LOCK_BIAS; break;
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "Value = %ld", static_cast<long>(value));
      ldrPostError(BTRERR_TRANSACTION_TYPE, text);
      return BTRERR_TRANSACTION_TYPE;
    }
  }
  // Reached for a known value only; an unknown one returns above with the earlier settings
  // untouched.
  c->transactionType = value;
  return 0;
}

// Derived from the begin operation, not from the stored transactionType: 0 means none, and the
// concurrent bits tell the two other types apart.
int32_t mxbtrTransactionTypeGet() {
  BTR_CONFIG_T* c = mxbtrConfig();
  if (!c || c->beginOperation == 0) return BTR_TXN_NONE;
  return (c->beginOperation & BTR_CONCURRENT_BITS) ? BTR_TXN_CONCURRENT : BTR_TXN_EXCLUSIVE;
}

int16_t mxbtrExplicitLockingSet(int32_t value) {
  if (BTR_CONFIG_T* c = mxbtrConfig()) c->explicitLocking = static_cast<uint8_t>(value & 0xFF);
  return 0;
}

int16_t mxbtrLockReadonlySet(int32_t value) {
  if (BTR_CONFIG_T* c = mxbtrConfig()) c->lockReadonly = static_cast<uint8_t>(value & 0xFF);
  return 0;
}

int16_t mxbtrSignCheckSet(int32_t value) {
  if (BTR_CONFIG_T* c = mxbtrConfig()) c->signCheck = static_cast<uint8_t>(value & 0xFF);
  return 0;
}

// A negative value is kept and makes mxbtrLockTimeout use the general attribute instead; 0 is a
// real setting. The lock delay works the same way.
int16_t mxbtrLockTimeoutSet(int32_t value) {
  if (BTR_CONFIG_T* c = mxbtrConfig()) c->lockTimeout = value;
  return 0;
}

int16_t mxbtrLockDelaySet(int32_t value) {
  if (BTR_CONFIG_T* c = mxbtrConfig()) c->lockDelay = value;
  return 0;
}

int32_t mxbtrExplicitLockingGet() { return mxbtrConfig() ? mxbtrConfig()->explicitLocking : 0; }
int32_t mxbtrSignCheckGet() { return mxbtrConfig() ? mxbtrConfig()->signCheck : 0; }

int32_t mxbtrLockTimeout() {
  BTR_CONFIG_T* c = mxbtrConfig();
  // The driver's own setting wins from 0 upward; a negative one, or no configuration, falls
  // through to the attribute of the database layer.
  if (c && c->lockTimeout >= 0) return c->lockTimeout;
  return ldrGetAttribute(0, 0, 0, MX_LOCK_TIMEOUT);
}

int32_t mxbtrLockDelay() {
  BTR_CONFIG_T* c = mxbtrConfig();
  if (c && c->lockDelay >= 0) return c->lockDelay;
  return ldrGetAttribute(0, 0, 0, MX_LOCK_DELAY);
}
