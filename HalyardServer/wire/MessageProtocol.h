// The message protocol of the web application server family: the header that
// begins every record, the message ids with their fixed record sizes, the
// fields of the records the server itself reads and writes, and the
// out-of-band error record. Little-endian throughout; text is UTF-16 in
// fixed, NUL-terminated arrays. Every record is zero-filled before its
// fields are set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/wintypes/wintypes.h"

// Who wrote a record; fixed per deliverable and kept unchanged by a relay.
enum MessageSenderKind : WORD {
  SENDER_ASP_ENDPOINT = 1,
  SENDER_WEB_SERVICE_ENDPOINT = 2,
  SENDER_SERVER = 3,
  SENDER_RUNTIME_CLIENT = 4,
};

enum MESSAGE_ID : DWORD {
  MSG_COMPLETE = 2,
  MSG_OPEN_SESSION = 3,
  MSG_RESERVED4 = 4,
  MSG_RESERVED5 = 5,
  MSG_HELLO = 10,
  MSG_END_SESSION = 11,
  MSG_SET_FILE_FIELD_VALUE = 12,
  MSG_SET_FILE_RECORD_ID = 13,
  MSG_DD_VALUE = 14,
  MSG_DO_PROCESS = 15,
  MSG_REQUEST_FIND = 16,
  MSG_REQUEST_SAVE = 17,
  MSG_REQUEST_DELETE = 18,
  MSG_REQUEST_CLEAR = 19,
  MSG_CALL = 20,
  MSG_REQUEST_FIND_BY_REC_ID = 21,
  MSG_REQUEST_DD_UPDATE = 22,
  MSG_ATTACH_SESSION = 23,
  MSG_DETACH_SESSION = 24,
  MSG_REQUEST_FIND_BY_ROW_ID = 25,
  MSG_SET_FILE_ROW_ID = 26,
  MSG_REQUEST_FILE_RECORDS = 500,
  MSG_REQUEST_FILE_FIELD_VALUES = 501,
  MSG_HTML_FORM_VALUE = 502,
  MSG_HTML_QUERY_STRING = 503,
  MSG_OUTPUT = 504,
  MSG_RESERVED505 = 505,
  MSG_LOG_EVENT = 506,
  MSG_GET_COOKIE = 507,
  MSG_SET_COOKIE = 508,
  MSG_SET_COOKIE_ATTRIB = 509,
  MSG_HTTP_SERVER_VARIABLE = 510,
  MSG_GET_WEB_SERVICE_REQUEST_HEADERS = 511,
  MSG_ADD_WEB_SERVICE_RESPONSE_HEADER = 512,
};

enum : DWORD {
  MESSAGE_HEADER_SIZE = 112,
  MESSAGE_BUFFER_SIZE = 1656,          // the largest record; every receive buffer
  MESSAGE_OBJECT_NAME_CHARS = 50,      // 49 characters and the NUL
  MESSAGE_COMPLETE_TEXT_CHARS = 255,   // 254 characters and the NUL
  MESSAGE_MAX_BLOB_LENGTH = 16u << 20, // a longer blob is refused unread
  OUT_OF_BAND_MARKER = 0xBAAD,         // bytes AD BA in place of a header
};

// The record size of a message id, 0 for an id that is not in the table.
DWORD messageRecordSize(DWORD id);

struct MESSAGE_HEADER {
  WORD replyExpected;                       // 1: the sender waits for a reply
  WORD senderKind;                          // MessageSenderKind
  WCHAR objectName[MESSAGE_OBJECT_NAME_CHARS];
  DWORD messageId;
  DWORD blobLength;                         // bytes that follow the record
};
static_assert(sizeof(MESSAGE_HEADER) == MESSAGE_HEADER_SIZE);
static_assert(offsetof(MESSAGE_HEADER, objectName) == 4);
static_assert(offsetof(MESSAGE_HEADER, messageId) == 104);
static_assert(offsetof(MESSAGE_HEADER, blobLength) == 108);

struct MSG_COMPLETE_T {
  MESSAGE_HEADER header;
  WORD ok;                                  // 1 success; readers test for 1
  WCHAR text[MESSAGE_COMPLETE_TEXT_CHARS];  // result or error text
};
static_assert(sizeof(MSG_COMPLETE_T) == 624 && offsetof(MSG_COMPLETE_T, text) == 114);

struct MSG_OPEN_SESSION_T {
  MESSAGE_HEADER header;
  WCHAR application[255];
  WCHAR sessionId[255];
  WCHAR clientAddress[256];
};
static_assert(sizeof(MSG_OPEN_SESSION_T) == 1644);
static_assert(offsetof(MSG_OPEN_SESSION_T, sessionId) == 622);
static_assert(offsetof(MSG_OPEN_SESSION_T, clientAddress) == 1132);

struct MSG_LOG_EVENT_T {
  MESSAGE_HEADER header;
  int32_t eventType;
  WCHAR text[256];
};
static_assert(sizeof(MSG_LOG_EVENT_T) == 628 && offsetof(MSG_LOG_EVENT_T, text) == 116);

// Readers of a received record (a buffer of MESSAGE_BUFFER_SIZE bytes, any
// alignment). A text field stops at its NUL or at its width, whichever comes
// first, so a record without terminators is never read past its field.
WORD recordReplyExpected(const BYTE* record);
WORD recordSenderKind(const BYTE* record);
DWORD recordMessageId(const BYTE* record);
DWORD recordBlobLength(const BYTE* record);
std::u16string recordObjectName(const BYTE* record);
// The text field of `chars` characters at byte `offset` of the record.
std::u16string recordTextField(const BYTE* record, size_t offset, size_t chars);
// Sets the blob length of a record built with InitMessage.
void recordSetBlobLength(BYTE* record, DWORD length);

// MSG_COMPLETE: whether the ok flag is 1, and its text.
bool recordCompleteOk(const BYTE* record);
std::u16string recordCompleteText(const BYTE* record);
