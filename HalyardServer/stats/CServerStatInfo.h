// The server's statistics class, "HalyardServer.ServerStatInfo": other
// programs list an application's sessions, processes and event-log entries
// through its events, read its counters, end a session and empty the log.
// The server registers its class object as a local server while it runs.
#pragma once
#include <cstdint>

#include "platform/com/interfaces.h"

class CApplicationTable;

// {57B33186-6CC2-4995-8A63-C2509286AE24}
constexpr CLSID CLSID_ServerStatInfo = {0x57B33186, 0x6CC2, 0x4995, {0x8A, 0x63, 0xC2, 0x50, 0x92, 0x86, 0xAE, 0x24}};
// IServerStatInfo_12_0 {F2B47B60-9F15-4689-83DB-E9189FA3D082}
constexpr IID IID_IServerStatInfo_12_0 = {0xF2B47B60, 0x9F15, 0x4689, {0x83, 0xDB, 0xE9, 0x18, 0x9F, 0xA3, 0xD0, 0x82}};
// _IServerStatInfoEvents_12_0 {F7B7BFA6-F7C1-42D4-A86A-ABB6622AC704}
constexpr IID DIID_IServerStatInfoEvents_12_0 = {
    0xF7B7BFA6, 0xF7C1, 0x42D4, {0xA8, 0x6A, 0xAB, 0xB6, 0x62, 0x2A, 0xC7, 0x04}};

enum : int32_t {
  DISPID_STAT_ENUM_SESSIONS = 1, DISPID_STAT_GET_INFO = 2, DISPID_STAT_ENUM_EVENT_LOG = 3,
  DISPID_STAT_ENUM_PROCESSES = 4, DISPID_STAT_TERMINATE_SESSION = 5, DISPID_STAT_CLEAR_EVENT_LOG = 6,
};
enum : int32_t { DISPID_EVENT_SESSION_INFO = 1, DISPID_EVENT_LOG_ENTRY = 2, DISPID_EVENT_PROCESS_INFO = 3 };

// Seconds since 1970 UTC as the local time's OLE date; 0.0 when not convertible.
double statLocalOleDate(uint32_t seconds);

// The class object; `stopping` tells whether the server is stopping.
IClassFactory* newServerStatInfoFactory(CApplicationTable* applications, bool (*stopping)(void*), void* context);
