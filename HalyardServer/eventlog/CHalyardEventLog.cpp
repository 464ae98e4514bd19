// An application's event log file.
#include "HalyardServer/eventlog/CHalyardEventLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "HalyardServer/wire/ServerEventIds.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "platform/codepage/codepage.h"
#include "platform/com/oledate.h"
#include "platform/fileio/platfile.h"

// Keeps an event log in a compound file: one stream per entry, plus a header stream whose first
// four bytes hold the next sequence number. Opening either accepts the file, creates a new one,
// moves an old format aside or rebuilds a file without a header from its readable streams. Write
// stores an entry and the raised number in one commit, then has Trim drop the entries beyond the
// limit. Write, Trim and Clear take lock_ themselves, and the mutex is not recursive, so none of
// them may be called while it is held.
const char16_t HALYARD_LOG_HEADER[] = u"HalyardServerLogHeader";
const char16_t HALYARD_OLD_LOG_HEADER[] = u"VMXInternetServerLogHeader";

namespace {
// The fixed part of an entry: event id at 0, date at 8, session id at 16 (20 characters, 40 bytes)
// and client address at 56 (16 characters, 32 bytes), which ends at 88, where the message starts.
const size_t RECORD_SIZE = 88;
const size_t SESSION_CHARS = 20, ADDRESS_CHARS = 16;

std::string toUtf8(const std::u16string& s) {
  if (s.empty()) return {};
  // The first call measures and the second converts. A failed conversion gives an empty string,
  // which the constructor treats as a file that can't be opened.
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Widens byte by byte, so it is right for ASCII text alone, such as hex digits and backup
// suffixes.
std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.8X", unsigned(v));
  return ascii(buf);
}

// Low byte first whatever the host's byte order, as ReadSequence expects. The buffer must already
// reach at + 4.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A text into a fixed field of `chars` characters: at most chars - 1 of it,
// then zeros to the end of the field.
void putField(std::vector<uint8_t>& b, size_t at, size_t chars, const std::u16string& text) {
  // A session id of 25 characters is cut to 19. Only the characters are written here, so the
  // terminating zeros depend on the caller passing a zero-filled record.
  size_t n = std::min(text.size(), chars - 1);
  for (size_t i = 0; i < n; i++) {
    b[at + 2 * i] = uint8_t(text[i]);
    b[at + 2 * i + 1] = uint8_t(text[i] >> 8);
  }
}

double localNow() {
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  // tm counts years from 1900 and months from 0, hence the additions. Milliseconds are 0, so
  // entries carry whole seconds of local time.
  SYSTEMTIME st{uint16_t(t.tm_year + 1900), uint16_t(t.tm_mon + 1), uint16_t(t.tm_wday), uint16_t(t.tm_mday),
                uint16_t(t.tm_hour), uint16_t(t.tm_min), uint16_t(t.tm_sec), 0};
  double date = 0;
  SystemTimeToVariantTime(&st, &date);
  return date;
}

bool sameIgnoringCase(const std::u16string& a, const char16_t* b) {
  // Two names are equal when neither sorts before the other.
  CfbNameOrder order;
  return !order(a, b) && !order(b, a);
}

// The sequence number in the first 8 characters of an entry's name.
bool sequenceOf(const std::u16string& name, uint32_t* q) {
  // Anything after the eighth character is ignored: both "0000001A" and "0000001A00000003" give
  // 26. On failure *q is left untouched.
  if (name.size() < 8) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < 8; i++) {
    char16_t c = name[i];
    int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                              : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + uint32_t(d);
  }
  *q = v;
  return true;
}

// Copies a file to a new name (never over an existing one) and removes the
// original: the move of a backup to another file system.
bool copyAndUnlink(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes an existing backup fail the copy instead of being overwritten.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // write may take fewer bytes than asked, so the rest is sent again from where it stopped.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // The copy must be on disk before the original is unlinked, or a crash could lose both.
  ok = ok && fsync(out) == 0;
  close(out);
  close(in);
  // On failure the copy is removed and the original stays. The early return above ensures that the
  // file removed is one created here.
  if (!ok || unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return false;
  }
  return true;
}

bool moveNoReplace(const std::string& from, const std::string& to) {
  // The kernel checks for an existing target and renames in one step. A copy is tried just for
  // EXDEV, a target on another file system; other errors are left to the caller.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  return errno == EXDEV && copyAndUnlink(from, to);
}
}  // namespace

CHalyardEventLog::CHalyardEventLog(const std::u16string& fileName, uint32_t maximumEntries)
    : fileName_(fileName), maximumEntries_(maximumEntries) {
  char mapped[PLAT_PATH_MAX];
  std::string utf8 = toUtf8(fileName);
  if (utf8.empty() || platMapName(utf8.c_str(), mapped, sizeof mapped) != 0)
    throw CEventLogError(ErrorText(u"Unable to open ", STG_E_FILENOTFOUND));
  hostPath_ = mapped;

  HRESULT hr = storage_.Open(hostPath_);
  if (hr == STG_E_FILENOTFOUND) {
    Create();
    return;
  }
  if (FAILED(hr)) throw CEventLogError(ErrorText(u"Unable to open ", hr));
  // The header stream is the sign of a usable file; its content isn't checked here.
  if (storage_.Exists(HALYARD_LOG_HEADER)) return;
  if (storage_.Exists(HALYARD_OLD_LOG_HEADER)) {
    ReportServerEvent(EVT_APPLICATION_LOG_INIT_FAILED, 1,
                      u"Incompatible log file version found, making backup of old log file " + fileName_);
    // Moved while still held, so that no other opener finds it in between.
    Backup();
    storage_.Close();
    Create();
    return;
  }
  ReportServerEvent(EVT_APPLICATION_LOG_INIT_FAILED, 1,
                    u"Failed to open header entry. Attempting to repair log file " + fileName_);
  if (!Repair()) throw CEventLogError(u"Unable to repair log file " + fileName_);
}

CHalyardEventLog::~CHalyardEventLog() {
  std::lock_guard<std::mutex> g(lock_);
  if (storage_.IsOpen()) storage_.Commit();
  storage_.Close();
}

// The prefix must bring its own trailing space: "Unable to open " and STG_E_FILENOTFOUND give
// "Unable to open NAME. Error 0x80030002".
std::u16string CHalyardEventLog::ErrorText(const char16_t* what, HRESULT hr) const {
  char code[32];
  std::snprintf(code, sizeof code, ". Error 0x%x", unsigned(hr));
  return what + fileName_ + ascii(code);
}

void CHalyardEventLog::Create() {
  HRESULT hr = storage_.Create(hostPath_);
  if (FAILED(hr)) {
    // Whatever blocks the name is moved aside and the creation tried once more.
    Backup();
    hr = storage_.Create(hostPath_);
    if (FAILED(hr)) throw CEventLogError(ErrorText(u"Unable to create ", hr));
  }
  if (FAILED(storage_.CreateStream(HALYARD_LOG_HEADER)) || FAILED(SetSequence(1)) || FAILED(storage_.Commit())) {
    storage_.Close();
    throw CEventLogError(u"Unable to write header in " + fileName_);
  }
}

// Tries .bak, then .bak1 to .bak99, and keeps earlier backups. The file moves under its host path,
// but the name returned is in the caller's form; an empty one means that no move succeeded.
std::u16string CHalyardEventLog::Backup() {
  if (moveNoReplace(hostPath_, hostPath_ + ".bak")) return fileName_ + u".bak";
  for (int i = 1; i <= 99; i++) {
    std::string suffix = ".bak" + std::to_string(i);
    if (moveNoReplace(hostPath_, hostPath_ + suffix)) return fileName_ + ascii(suffix);
  }
  return {};
}

bool CHalyardEventLog::Repair() {
  // The damaged file stays open (and held) under its backup name while its
  // entries are copied.
  CompoundFile old;
  // Afterwards storage_ is free to create the new file under the original name.
  old.Swap(storage_);
  if (Backup().empty()) return false;
  if (FAILED(storage_.Create(hostPath_))) return false;
  if (FAILED(storage_.CreateStream(HALYARD_LOG_HEADER)) || FAILED(SetSequence(1))) {
    storage_.Close();
    return false;
  }
  uint32_t n = 1;
  for (const std::u16string& name : old.Elements()) {
    if (sameIgnoringCase(name, HALYARD_LOG_HEADER)) continue;
    std::vector<uint8_t> data;
    if (FAILED(old.ReadStream(name, &data))) continue;
    // Entries are renumbered from 1 and named by that number alone; the event id remains in the
    // copied data. After three copies the next number is 4.
    std::u16string copy = hex8(n);
    if (FAILED(storage_.CreateStream(copy)) || FAILED(storage_.WriteStream(copy, std::move(data)))) continue;
    n++;
  }
  SetSequence(n);
  storage_.Commit();
  return true;
}

// Takes no lock; Write and Trim call it with lock_ held. A missing or short header counts as 1,
// the first number.
uint32_t CHalyardEventLog::ReadSequence() const {
  std::vector<uint8_t> b;
  if (FAILED(storage_.ReadStream(HALYARD_LOG_HEADER, &b)) || b.size() < 4) return 1;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

HRESULT CHalyardEventLog::SetSequence(uint32_t next) {
  std::vector<uint8_t> b;
  // Read first so that bytes after the number survive the rewrite.
  storage_.ReadStream(HALYARD_LOG_HEADER, &b);
  if (b.size() < 4) b.resize(4);
  put32(b, 0, next);   // the start of the stream; anything after it stays
  return storage_.WriteStream(HALYARD_LOG_HEADER, std::move(b));
}

void CHalyardEventLog::Write(DWORD eventId, const std::u16string& sessionId, const std::u16string& clientAddress,
                             const std::u16string& message) {
  // The message is kept whole, with two zero bytes after it: 11 characters make 88 + 24 = 112
  // bytes. The record is built before the lock is taken.
  std::vector<uint8_t> record(RECORD_SIZE + 2 * (message.size() + 1), 0);
  put32(record, 0, eventId);
  double when = localNow();
  std::memcpy(record.data() + 8, &when, 8);
  putField(record, 16, SESSION_CHARS, sessionId);
  putField(record, 56, ADDRESS_CHARS, clientAddress);
  for (size_t i = 0; i < message.size(); i++) {
    record[RECORD_SIZE + 2 * i] = uint8_t(message[i]);
    record[RECORD_SIZE + 2 * i + 1] = uint8_t(message[i] >> 8);
  }

  uint32_t next;
  {
    std::lock_guard<std::mutex> g(lock_);
    uint32_t sequence = ReadSequence();
    // Sequence 5 with event 3 becomes "0000000500000003", so names sort in the order of writing.
    std::u16string name = hex8(sequence) + hex8(eventId);
    bool written = SUCCEEDED(storage_.CreateStream(name));
    if (written && FAILED(storage_.WriteStream(name, std::move(record)))) written = false;
    if (written && (FAILED(SetSequence(sequence + 1)) || FAILED(storage_.Commit()))) {
      storage_.RemoveStream(name);   // not committed: the file keeps the entries it had
      SetSequence(sequence);
      written = false;
    }
    if (!written) {
      ReportServerEvent(EVT_APPLICATION_LOG_WRITE_FAILED, 2, fileName_, message);
      return;
    }
    next = sequence + 1;
  }
  // Outside the block above because Trim locks again. next is one past the newest entry, so a
  // limit of 100 first calls Trim after entry 100, which removes nothing yet.
  if (maximumEntries_ != 0 && maximumEntries_ < next) Trim();
}

void CHalyardEventLog::Trim() {
  if (maximumEntries_ == 0) return;
  std::lock_guard<std::mutex> g(lock_);
  int64_t s = ReadSequence();
  for (const std::u16string& name : storage_.Elements()) {
    uint32_t q;
    if (sameIgnoringCase(name, HALYARD_LOG_HEADER) || !sequenceOf(name, &q)) continue;
    // With a limit of 100 and a next number of 102, entry 1 (101) goes and entry 2 (100) stays,
    // leaving 100. Signed 64-bit arithmetic keeps a number above s negative, so such an entry is
    // not removed.
    if (s - int64_t(q) > int64_t(maximumEntries_)) storage_.RemoveStream(name);
  }
  storage_.Commit();
}

void CHalyardEventLog::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  // The header stays, so numbering goes on from where it was.
  for (const std::u16string& name : storage_.Elements())
    if (!sameIgnoringCase(name, HALYARD_LOG_HEADER)) storage_.RemoveStream(name);
  storage_.Commit();
}
