// Reading an application's event log.
#include "HalyardServer/eventlog/EventLogReader.h"

#include <cstring>
#include <mutex>

#include "HalyardServer/eventlog/CHalyardEventLog.h"

namespace {
const size_t RECORD_SIZE = 88;
const size_t MAX_STREAM = 65536;   // what one entry is read up to

// Characters from `at` up to the first NUL, at most `chars` of them.
std::u16string textAt(const std::vector<uint8_t>& b, size_t at, size_t chars) {
  std::u16string s;
  for (size_t i = 0; i < chars && at + 2 * i + 1 < b.size(); i++) {
    char16_t c = char16_t(b[at + 2 * i] | b[at + 2 * i + 1] << 8);
    if (!c) break;
    s.push_back(c);
  }
  return s;
}
}  // namespace

EventLogReader::EventLogReader(CHalyardEventLog* log) : log_(log) {
  if (!log_) return;
  {
    std::lock_guard<std::mutex> g(log_->lock_);
    elements_ = log_->storage_.Elements();
  }
  Next();
}

bool EventLogReader::Next() {
  name_.clear();
  eventId_ = 0;
  logTime_ = 0;
  sessionId_.clear();
  clientAddress_.clear();
  message_.clear();
  if (!log_) return false;
  std::vector<uint8_t> b;
  {
    std::lock_guard<std::mutex> g(log_->lock_);
    while (next_ < elements_.size() && elements_[next_] == HALYARD_LOG_HEADER) next_++;
    if (next_ == elements_.size()) return false;
    name_ = elements_[next_++];
    if (FAILED(log_->storage_.ReadStream(name_, &b))) return true;   // gone meanwhile: empty fields
  }
  if (b.size() > MAX_STREAM) b.resize(MAX_STREAM);
  std::vector<uint8_t> record(b.begin(), b.begin() + long(std::min(b.size(), RECORD_SIZE)));
  record.resize(RECORD_SIZE, 0);   // a shorter stream reads as zeros
  eventId_ = uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 | uint32_t(record[3]) << 24;
  std::memcpy(&logTime_, record.data() + 8, 8);
  sessionId_ = textAt(record, 16, 20);
  clientAddress_ = textAt(record, 56, 16);
  if (b.size() > RECORD_SIZE) message_ = textAt(b, RECORD_SIZE, (b.size() - RECORD_SIZE) / 2);
  return true;
}
