// The identity of the client session class as programs and hosts see it:
// class, ProgIDs, interfaces and the dispatch ids of the events, of the
// internal event source and of the program's interface.
#pragma once
#include "platform/com/interfaces.h"

constexpr CLSID CLSID_HalyardServerClientSession = {
    0xA0CF1C97, 0xC9AB, 0x4F0B, {0x82, 0xB7, 0xA7, 0x1B, 0xA2, 0x7D, 0xEA, 0x25}};
constexpr GUID LIBID_Hookwell = {0xF1B09800, 0xDF0A, 0x41D3, {0xA0, 0x20, 0xB8, 0x6E, 0xCC, 0x12, 0x90, 0x8E}};
constexpr IID IID_IHalyardServerClientSession_12_0 = {
    0x76431523, 0x0A4D, 0x4062, {0x8A, 0x71, 0x4D, 0x9F, 0x93, 0x9D, 0x14, 0xCB}};
constexpr IID DIID_IHalyardServerClientSessionEvents_12_0 = {
    0x5F1E4B2B, 0xC3ED, 0x480F, {0x81, 0xAE, 0xBC, 0x3B, 0x29, 0x09, 0x20, 0xEF}};
constexpr IID IID_IHalyardServerClientSessionEventSource_12_0 = {
    0xC09CE59E, 0xED18, 0x4F61, {0x96, 0xCB, 0xD6, 0x3F, 0x08, 0x6E, 0x3C, 0xAD}};
constexpr IID IID_IPropertyNotifySink = {0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

#define HOOKWELL_PROGID "HalyardServer.ClientSession.12.0"
#define HOOKWELL_PROGID_PLAIN "HalyardServer.ClientSession"
#define HOOKWELL_FRIENDLY_NAME "CHalyardServerClientSession Object"

// The events of the session, by dispatch id.
enum HOOKWELL_EVENT : DISPID {
  EVT_KILL_SESSION = 1,
  EVT_SET_FILE_RECORD_ID = 2,
  EVT_SET_FILE_FIELD_VALUE = 3,
  EVT_DD_VALUE = 4,
  EVT_REQUEST_DELETE = 5,
  EVT_REQUEST_FIND = 6,
  EVT_REQUEST_SAVE = 7,
  EVT_DO_PROCESS = 8,
  EVT_REQUEST_CLEAR = 9,
  EVT_MX_FUNC = 10,
  EVT_REQUEST_FIND_BY_REC_ID = 11,
  EVT_REQUEST_DD_UPDATE = 12,
  EVT_ATTACH_SESSION = 13,
  EVT_DETACH_SESSION = 14,
  EVT_REQUEST_FIND_BY_ROW_ID = 15,
  EVT_SET_FILE_ROW_ID = 16,
  EVT_COUNT = 16,
};

// The event source's Fire methods carry the dispatch id of their event
// plus this (FireKillSession 101 ... FireSetFileRowID 116).
enum : DISPID { EVENT_SOURCE_DISPID_BASE = 100 };

// The name of an event (1 to 16); null for another id.
const char* hookwellEventName(DISPID event);
// The name of a Fire method of the event source (101 to 116); null for another id.
const char* hookwellFireName(DISPID fire);

// The program's interface, by dispatch id.
enum HOOKWELL_METHOD : DISPID {
  MTH_OUTPUT_STRING = 1,
  MTH_REQUEST_FILE_RECORDS = 2,
  MTH_HTML_FORM_VALUE = 3,
  MTH_HTML_QUERY_STRING = 4,
  MTH_LOG_EVENT = 5,
  MTH_OUTPUT_IMAGE = 6,
  MTH_OUTPUT_TEXT_FILE = 7,
  MTH_REQUEST_FILE_FIELD_VALUES = 8,
  MTH_OUTPUT_PLAIN_TEXT = 9,
  MTH_GET_COOKIE = 10,
  MTH_SET_COOKIE_ATTRIB = 11,
  MTH_HTTP_SERVER_VARIABLE = 12,
  MTH_SET_COOKIE = 13,
  MTH_SET_DEVELOPMENT_ONLY = 14,
  MTH_OUTPUT_DATA = 15,
  MTH_CURRENT_ENVIRONMENT = 16,
  MTH_GET_WEB_SERVICE_REQUEST_HEADERS = 17,
  MTH_ADD_WEB_SERVICE_RESPONSE_HEADER = 18,
  MTH_COUNT = 18,
};
// The name of a method (1 to 18); null for another id.
const char* hookwellMethodName(DISPID method);

// EndPointEnvironment of the type library.
enum : int32_t { envNone = 0, envASP = 1, envWebService = 2 };

// The dispatch id of a name (compared without regard to case) among
// `count` names of `names` numbered from `first`; DISPID_UNKNOWN when none.
DISPID hookwellFindName(const char16_t* name, const char* (*nameOf)(DISPID), DISPID first, DISPID count);
