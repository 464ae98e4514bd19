/*
 * Knows the fixed size of each message's record and reads or patches single fields in a raw record
 * buffer. A receiver takes the id from the header, gets the record's length from the size table,
 * and then reads fields by their struct offsets. No function here keeps state or checks the
 * buffer's length, so the caller must supply enough bytes.
 */
#include "HalyardServer/wire/MessageProtocol.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "records are read in place as little-endian");

namespace {
// The size covers the 112-byte header and the fields, but not the blob; MSG_CALL with 112 is a
// header alone.
struct RECORD_SIZE_T {
  DWORD id;
  DWORD size;
};

// One row per message id; an id without a row is invalid.
const RECORD_SIZE_T RECORD_SIZES[] = {
    {MSG_COMPLETE, 624},
    {MSG_OPEN_SESSION, 1644},
    {MSG_RESERVED4, 1644},
    {MSG_RESERVED5, 112},
    {MSG_HELLO, 272},
    {MSG_END_SESSION, 272},
    {MSG_SET_FILE_FIELD_VALUE, 948},
    {MSG_SET_FILE_RECORD_ID, 788},
    {MSG_DD_VALUE, 948},
    {MSG_DO_PROCESS, 628},
    {MSG_REQUEST_FIND, 436},
    {MSG_REQUEST_SAVE, 272},
    {MSG_REQUEST_DELETE, 272},
    {MSG_REQUEST_CLEAR, 276},
    {MSG_CALL, 112},
    {MSG_REQUEST_FIND_BY_REC_ID, 784},
    {MSG_REQUEST_DD_UPDATE, 280},
    {MSG_ATTACH_SESSION, 112},
    {MSG_DETACH_SESSION, 112},
    {MSG_REQUEST_FIND_BY_ROW_ID, 784},
    {MSG_SET_FILE_ROW_ID, 788},
    {MSG_REQUEST_FILE_RECORDS, 116},
    {MSG_REQUEST_FILE_FIELD_VALUES, 116},
    {MSG_HTML_FORM_VALUE, 624},
    {MSG_HTML_QUERY_STRING, 624},
    {MSG_OUTPUT, 628},
    {MSG_RESERVED505, 624},
    {MSG_LOG_EVENT, 628},
    {MSG_GET_COOKIE, 1132},
    {MSG_SET_COOKIE, 1644},
    {MSG_SET_COOKIE_ATTRIB, 1656},
    {MSG_HTTP_SERVER_VARIABLE, 624},
    {MSG_GET_WEB_SERVICE_REQUEST_HEADERS, 112},
    {MSG_ADD_WEB_SERVICE_RESPONSE_HEADER, 624},
};

template <class T>
T load(const BYTE* record, size_t offset) {
  T value;
  // Copying the bytes avoids a misaligned access, since the buffer may start at any address.
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}
}  // namespace

DWORD messageRecordSize(DWORD id) {
  for (const RECORD_SIZE_T& r : RECORD_SIZES)
    if (r.id == id) return r.size;
  return 0;
}

WORD recordReplyExpected(const BYTE* record) { return load<WORD>(record, offsetof(MESSAGE_HEADER, replyExpected)); }
WORD recordSenderKind(const BYTE* record) { return load<WORD>(record, offsetof(MESSAGE_HEADER, senderKind)); }
DWORD recordMessageId(const BYTE* record) { return load<DWORD>(record, offsetof(MESSAGE_HEADER, messageId)); }
DWORD recordBlobLength(const BYTE* record) { return load<DWORD>(record, offsetof(MESSAGE_HEADER, blobLength)); }

void recordSetBlobLength(BYTE* record, DWORD length) {
  std::memcpy(record + offsetof(MESSAGE_HEADER, blobLength), &length, sizeof length);
}

std::u16string recordTextField(const BYTE* record, size_t offset, size_t chars) {
  std::u16string text;
  // Bounded by the field's width: the MSG_COMPLETE text starts at 114 and its 255 units end at
  // 624, the record's size.
  for (size_t i = 0; i < chars; ++i) {
    char16_t c = load<char16_t>(record, offset + 2 * i);
    if (!c) break;
    text.push_back(c);
  }
  return text;
}

std::u16string recordObjectName(const BYTE* record) {
  return recordTextField(record, offsetof(MESSAGE_HEADER, objectName), MESSAGE_OBJECT_NAME_CHARS);
}

// Any value other than 1, even another nonzero one, counts as failure.
bool recordCompleteOk(const BYTE* record) { return load<WORD>(record, offsetof(MSG_COMPLETE_T, ok)) == 1; }

std::u16string recordCompleteText(const BYTE* record) {
  return recordTextField(record, offsetof(MSG_COMPLETE_T, text), MESSAGE_COMPLETE_TEXT_CHARS);
}
