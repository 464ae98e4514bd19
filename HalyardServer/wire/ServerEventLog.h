// The server's entries in the event log: one event with its insertion
// texts, and an exception of the CHalyardServerException family as an
// event. Reporting never throws; an event that cannot be written is dropped.
// Any thread may report at any time.
#pragma once
#include <string>

#include "HalyardServer/wire/CHalyardServerException.h"
#include "platform/eventlog/eventlog.h"

// The event source of the server and its endpoints.
extern const char16_t SERVER_EVENT_SOURCE[];

// The message of an event id in the server's message table (without the
// closing line break), or null for an id that is not in it.
const char16_t* GetServerMessageText(DWORD eventId);
// The server's message table, as installed on its event source.
const PLAT_EVENT_MESSAGE_T* GetServerMessageTable(uint32_t* count);

// The entry type of an event id by its code (low 16 bits): below 200
// information, 200 to 299 warning, else error.
WORD ServerEventType(DWORD eventId);

// Writes one event with the first `count` (at most six) insertion texts.
void ReportServerEvent(DWORD eventId, WORD count, const std::u16string& s1 = {}, const std::u16string& s2 = {},
                       const std::u16string& s3 = {}, const std::u16string& s4 = {},
                       const std::u16string& s5 = {}, const std::u16string& s6 = {});

// Writes the exception: its leading non-empty texts (text 1, 2, 3, up to the
// first empty one), after the session's application, session id and client
// address for a session exception.
void LogServerException(const CHalyardServerException& e);
