// The event log file of one web application: a compound file whose root
// holds the header stream "HalyardServerLogHeader" (u32, the next sequence
// number) and one stream per entry, named by "%.8X%.8X" from its sequence
// number and event id ("%.8X" alone for entries renumbered by a repair).
// An entry stream is an 88-byte record and the message:
//
//   0 event id (u32) | 4 reserved, 0 | 8 log time, an OLE date in local time
//   16 session id, WCHAR[20] | 56 client address, WCHAR[16] | 88 message, NUL
//
// Texts that do not fill their field are followed by zeros. The file is held
// exclusively (an flock) from construction to destruction: a second log on
// the same file, in any process, cannot open it. Every Write, Trim and Clear
// is committed when it returns, and a commit cut short leaves the entries
// as they were before it.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "HalyardServer/cfb/CompoundFile.h"
#include "platform/wintypes/wintypes.h"

extern const char16_t HALYARD_LOG_HEADER[];      // "HalyardServerLogHeader"
extern const char16_t HALYARD_OLD_LOG_HEADER[];  // the header of an older version's file

class EventLogReader;

class CHalyardEventLog {
 public:
  class CEventLogError {
   public:
    explicit CEventLogError(std::u16string text) : text_(std::move(text)) {}
    const std::u16string& GetText() const { return text_; }

   private:
    std::u16string text_;
  };

  // Opens the file, or creates it when missing. A file of an older version
  // is moved to a backup name (".bak", else ".bak1" to ".bak99", never over
  // an existing file) and a new log begins; a file without a header is
  // moved likewise and its entries are copied into a new file, numbered from
  // 1. Either is reported as event 0xC000013D. Throws CEventLogError when no
  // usable file results. `maximumEntries` 0 keeps every entry.
  CHalyardEventLog(const std::u16string& fileName, uint32_t maximumEntries);
  ~CHalyardEventLog();   // commits and releases the file
  CHalyardEventLog(const CHalyardEventLog&) = delete;
  CHalyardEventLog& operator=(const CHalyardEventLog&) = delete;

  // Adds an entry with the next sequence number: at most 19 characters of
  // the session id and 15 of the client address are kept. An entry that
  // cannot be added is reported as event 0xC000013E and lost. Trims after
  // when the maximum is exceeded.
  void Write(DWORD eventId, const std::u16string& sessionId, const std::u16string& clientAddress,
             const std::u16string& message);
  // Removes every entry; the numbering goes on.
  void Clear();
  // Removes the entries older than the newest `maximumEntries`; a name
  // whose first 8 characters are not hexadecimal digits is left alone.
  void Trim();

  const std::u16string& GetFileName() const { return fileName_; }

 private:
  friend class EventLogReader;
  void Create();
  std::u16string Backup();   // the backup's name, or empty
  bool Repair();
  uint32_t ReadSequence() const;
  HRESULT SetSequence(uint32_t next);
  std::u16string ErrorText(const char16_t* what, HRESULT hr) const;

  std::u16string fileName_;
  std::string hostPath_;   // the file name mapped to this system's form
  uint32_t maximumEntries_;
  mutable std::mutex lock_;   // guards the storage
  CompoundFile storage_;
};
