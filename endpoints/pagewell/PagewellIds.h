// The identity of the ASP endpoint's classes as pages and hosts see them:
// classes, interfaces, ProgIDs, friendly names, the library's AppID and the
// dispatch ids of both interfaces.
#pragma once
#include <cstddef>
#include <string>

#include "platform/com/interfaces.h"
#include "platform/com/variant.h"

constexpr CLSID CLSID_HalyardServerAspSession = {
    0xADD06690, 0x6832, 0x4F95, {0xB1, 0x6F, 0x14, 0xE2, 0xF6, 0xFA, 0x27, 0xEC}};
constexpr CLSID CLSID_WebBusinessProcess = {
    0x1F8957DA, 0x5F3A, 0x409B, {0x94, 0xFB, 0x4F, 0x37, 0x4B, 0x01, 0x13, 0x3A}};
constexpr IID IID_IWebBusinessProcess_12_0 = {
    0x00055FB4, 0x8F10, 0x45B4, {0xAB, 0xDB, 0x56, 0x24, 0x7B, 0x3C, 0xE7, 0x50}};
// The library's AppID (the same GUID names its type library).
constexpr GUID APPID_Pagewell = {0xA634A0BD, 0x2582, 0x4D5A, {0x98, 0x08, 0x43, 0x17, 0xCD, 0x6B, 0xCD, 0x24}};

#define PAGEWELL_FILE "PAGEWELL.DLL"
#define PAGEWELL_APPID_NAME "Pagewell"
#define PAGEWELL_MODULE_ENTRY "Pagewell.DLL"
#define ASP_SESSION_PROGID "HalyardServer.Session.12.0"
#define ASP_SESSION_PROGID_PLAIN "HalyardServer.Session"
#define ASP_SESSION_FRIENDLY_NAME "CHalyardServerAspSession Object"
#define WBP_PROGID "HalyardServer.WebBusinessProcess.12.0"
#define WBP_PROGID_PLAIN "HalyardServer.WebBusinessProcess"
#define WBP_FRIENDLY_NAME "CWebBusinessProcess Object"

enum ASP_SESSION_DISPID : DISPID {
  DISPID_SESSION_ON_START_PAGE = 1,
  DISPID_SESSION_ON_END_PAGE = 2,
  DISPID_SESSION_INITIALIZE = 3,
  DISPID_SESSION_GET_CONTEXT_INFO = 6,
};

enum WBP_DISPID : DISPID {
  DISPID_WBP_ON_START_PAGE = 1,
  DISPID_WBP_ON_END_PAGE = 2,
  DISPID_WBP_NAME = 3,
  DISPID_WBP_DO_PROCESS = 4,
  DISPID_WBP_REQUEST_FIND = 5,
  DISPID_WBP_REQUEST_SAVE = 6,
  DISPID_WBP_REQUEST_CLEAR = 7,
  DISPID_WBP_REQUEST_DELETE = 8,
  DISPID_WBP_DD_VALUE = 9,
  DISPID_WBP_MX_FUNC = 10,
  DISPID_WBP_REQUEST_FIND_BY_REC_ID = 11,
  DISPID_WBP_REQUEST_DD_UPDATE = 12,
  DISPID_WBP_CALL = 13,
  DISPID_WBP_UTF8_TO_STRING = 14,
  DISPID_WBP_STRING_TO_UTF8 = 15,
  DISPID_WBP_REQUEST_FIND_BY_ROW_ID = 16,
};

// A name's dispatch id among `count` (id, name) pairs, compared without
// regard to ASCII letter case; DISPID_UNKNOWN when none matches.
struct PAGEWELL_NAME_T {
  DISPID id;
  const char* name;
};
DISPID pagewellFindName(const char16_t* name, const PAGEWELL_NAME_T* names, size_t count);

// The library's lock count: living objects and class-factory locks.
void pagewellLock();
void pagewellUnlock();
// Sets the thread's error object (description `text`, source `progId`) and
// answers DISP_E_EXCEPTION.
HRESULT pagewellReportError(const char* progId, const std::u16string& text);
// After a member answered DISP_E_EXCEPTION: hands the thread's error object
// over into `excep` (when given).
void pagewellFillException(HRESULT hr, EXCEPINFO* excep);
