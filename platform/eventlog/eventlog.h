// The event log. Each event source writes one file, "<source>.log", in the
// log directory: VX_EVENTLOG_DIR, else "/var/log/morvex" for root, else
// "$XDG_STATE_HOME/morvex/eventlog" ("~/.local/state" when XDG_STATE_HOME is
// not set). The directory is made with mode 0700 and must be this user's and
// closed to others' writes; a file is made with mode 0600. One line per
// event, appended under an exclusive flock:
//
//   local time \t type \t 0x%08X id \t category \t text \t string 1 \t ...
//
// The text is the source's message for the id with the insertion strings
// put in (FormatMessage rules, without the closing line break), or the
// strings joined by blanks when the source has no message for it. In every
// field a tab, line feed, carriage return and backslash are written \t, \n,
// \r and \\, any other control character \xHH. With VX_EVENTLOG_SYSLOG=1 the
// text also goes to syslog (facility daemon; info, warning or err by type).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wintypes/wintypes.h"

enum : WORD {
  EVENTLOG_SUCCESS = 0x0000,
  EVENTLOG_ERROR_TYPE = 0x0001,
  EVENTLOG_WARNING_TYPE = 0x0002,
  EVENTLOG_INFORMATION_TYPE = 0x0004,
  EVENTLOG_AUDIT_SUCCESS = 0x0008,
  EVENTLOG_AUDIT_FAILURE = 0x0010,
};
typedef void* PSID;

// A handle of the source on the local machine (server name null or empty);
// 0 with ERROR_INVALID_NAME for a name that cannot name a file ("", ".",
// "..", a slash or a control character), ERROR_INVALID_PARAMETER for another
// machine.
HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName);
// Appends one event. The user and the binary data are not kept. FALSE with
// the last error when the file cannot be opened or written (the event is
// dropped), ERROR_INVALID_HANDLE for a stale handle.
BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                  DWORD dataSize, LPCWSTR* strings, LPVOID rawData);
BOOL DeregisterEventSource(HANDLE eventLog);

// One message of a source's message table.
struct PLAT_EVENT_MESSAGE_T {
  DWORD id;
  const char16_t* text;   // without the closing line break
};
// Installs the message table of a source, as the registration of its
// message file does; the table must outlive its use.
void platEventLogSetMessages(LPCWSTR sourceName, const PLAT_EVENT_MESSAGE_T* table, uint32_t count);
// A message with its inserts, by FormatMessage rules: %1 to %99 take the
// strings (an insert with no string stays as written, and inserted text is
// not scanned again), %n is CR LF, %% %. %! and "% " the character itself,
// %0 ends the text without the closing CR LF that every other text gets.
std::u16string platEventLogFormat(const char16_t* text, const LPCWSTR* strings, WORD count);

// The log directory, made when missing; 0, or -1 when it cannot be made or is
// not private.
int platEventLogDirectory(char* out, uint32_t size);

struct PLAT_EVENT_RECORD_T {
  std::string time;                  // "YYYY-MM-DD HH:MM:SS", local time
  WORD type;
  DWORD eventId;
  WORD category;
  std::string text;                  // UTF-8
  std::vector<std::string> strings;  // UTF-8
};
// The events of a source (UTF-8 name), oldest first; lines that do not parse
// are skipped. 0, or -1 with the last error when there is no log to read.
int platEventLogRead(const char* sourceName, std::vector<PLAT_EVENT_RECORD_T>* records);
