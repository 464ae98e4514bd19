// One pass over the entries of an application's event log, in the file's
// order (names by length, then without regard to case: oldest first). Other
// threads may write between steps; an entry removed meanwhile comes back
// with empty fields. A stream is read up to 64 KB.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes/wintypes.h"

class CHalyardEventLog;

class EventLogReader {
 public:
  EventLogReader() = default;   // no log: at the end
  explicit EventLogReader(CHalyardEventLog* log);

  // Moves to the next entry; false at the end.
  bool Next();
  bool AtEnd() const { return name_.empty(); }

  const std::u16string& GetName() const { return name_; }   // the entry's stream name
  DWORD GetEventId() const { return eventId_; }
  double GetLogTime() const { return logTime_; }
  const std::u16string& GetSessionId() const { return sessionId_; }
  const std::u16string& GetClientAddress() const { return clientAddress_; }
  const std::u16string& GetMessage() const { return message_; }

 private:
  CHalyardEventLog* log_ = nullptr;
  std::vector<std::u16string> elements_;
  size_t next_ = 0;
  std::u16string name_;
  DWORD eventId_ = 0;
  double logTime_ = 0;
  std::u16string sessionId_, clientAddress_, message_;
};
