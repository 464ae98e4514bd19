/*
 * Turns event ids and server exceptions into event log entries. An exception is first reduced to
 * an ordered list of insertion texts, then written like any other event, with its severity derived
 * from the id.
 */
#include "HalyardServer/wire/ServerEventLog.h"

#include <algorithm>
#include <mutex>

const char16_t SERVER_EVENT_SOURCE[] = u"Visual Morvex 12.0 Web Application Server";

WORD ServerEventType(DWORD eventId) {
  // Higher bits of the id do not affect the type: 0x800000C8 has code 200, a warning.
  DWORD code = eventId & 0xFFFF;
  if (code < 200) return EVENTLOG_INFORMATION_TYPE;
  if (code < 300) return EVENTLOG_WARNING_TYPE;
  return EVENTLOG_ERROR_TYPE;
}

void ReportServerEvent(DWORD eventId, WORD count, const std::u16string& s1, const std::u16string& s2,
                       const std::u16string& s3, const std::u16string& s4, const std::u16string& s5,
                       const std::u16string& s6) {
  // The source's messages, as the service's installation registers them.
  static std::once_flag installed;
  std::call_once(installed, [] {
    uint32_t n = 0;
    const PLAT_EVENT_MESSAGE_T* table = GetServerMessageTable(&n);
    platEventLogSetMessages(SERVER_EVENT_SOURCE, table, n);
  });
  HANDLE source = RegisterEventSourceW(nullptr, SERVER_EVENT_SOURCE);
  if (!source) return;
  LPCWSTR strings[6] = {s1.c_str(), s2.c_str(), s3.c_str(), s4.c_str(), s5.c_str(), s6.c_str()};
  // Catching here lets the source handle be closed even when the write throws.
  try {
    ReportEventW(source, ServerEventType(eventId), 0, eventId, nullptr, std::min<WORD>(count, 6), 0, strings,
                 nullptr);
  } catch (...) {
    // An event that cannot be written is dropped.
  }
  DeregisterEventSource(source);
}

void LogServerException(const CHalyardServerException& e) {
  try {
    std::u16string t1 = e.GetText(), t2 = e.GetText2(), t3 = e.GetText3();
    // Counting stops at the first gap: with text 1 set, text 2 empty and text 3 set, only text 1
    // is written.
    WORD n = t1.empty() ? 0 : t2.empty() ? 1 : t3.empty() ? 2 : 3;
    // Session details take %1 to %3, so the exception's own texts start at %4.
    if (auto* s = dynamic_cast<const CHalyardServerSessionException*>(&e))
      ReportServerEvent(e.GetEventId(), WORD(n + 3), s->GetApplication(), s->GetSessionId(), s->GetFrom(), t1, t2,
                        t3);
    else
      ReportServerEvent(e.GetEventId(), n, t1, t2, t3);
  } catch (...) {
    // Reporting never fails its caller.
  }
}
