// The "DBMS" device: the value of one database field of the current record
// as a channel. The argument is "file,field" (reading starts at the first
// digit, so "FS5,2" names file 5, field 2). Input and append read the value
// into the buffer; output clears the field; close writes a changed buffer
// back. The file and field live in the device data, so one "DBMS" channel is
// open at a time.
#include <cctype>
#include <cstring>

#include "dbops.h"
#include "mxerror.h"
#include "seqdev.h"

namespace {
enum : int32_t {
  DBMS_TYPE_NUMERIC = 1, DBMS_TYPE_DATE = 2, DBMS_TYPE_TEXT = 5, DBMS_TYPE_BINARY = 6,
  DBMS_NUMERIC_EXTRA = 2,   // room for sign and decimal point
  DBMS_DATE_EXTRA = 10,     // a date's text is longer than its stored length
  DBMS_NUMBER_MAX = 99999999,
};

struct DBMS_DATA_T {
  sfcbtype* owner;          // the open "DBMS" channel, none when closed
  int32_t file;
  int32_t field;
};
DBMS_DATA_T dbmsData;

DBMS_DATA_T* dataOf(sfcbtype* b) { return static_cast<DBMS_DATA_T*>(b->device->data); }

// Digits at *p as a number (saturating); false when there is none.
bool readNumber(const char** p, int32_t* out) {
  if (!std::isdigit(static_cast<unsigned char>(**p))) return false;
  int32_t n = 0;
  for (; std::isdigit(static_cast<unsigned char>(**p)); ++*p)
    if (n <= DBMS_NUMBER_MAX) n = n * 10 + (**p - '0');
  *out = n;
  return true;
}

// "file,field" from the first digit on; false when there is no field.
bool parseArgument(const char* arg, int32_t* file, int32_t* field) {
  const char* p = arg ? arg : "";
  while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
  if (!readNumber(&p, file)) return false;
  while (*p == ' ') ++p;
  if (*p != ',') return false;
  ++p;
  while (*p == ' ') ++p;
  return readNumber(&p, field);
}

int failOpen(sfcbtype* b) {
  if (b->seqbuf) seqFreeBuffer(b);
  seqResetToDefault(b);
  b->error = 1;
  return 1;
}

int dbmsOpen(sfcbtype* b, const char* arg) {
  DBMS_DATA_T* d = dataOf(b);
  // A block reopened without a close gives up its earlier "DBMS" channel.
  if (d->owner && d->owner != b) return failOpen(b);
  d->owner = nullptr;
  int32_t file = 0, field = 0;
  if (!parseArgument(arg, &file, &field)) {
    error(ERR_SEQ_DBMS_FIELD);
    return failOpen(b);
  }
  apiCheckFieldRef(file, field, 0, 0, 0, 0);
  if (errState.pending) return failOpen(b);
  int32_t type = Get_Attribute(file, field, 0, MX_FIELD_TYPE);
  int64_t size = Get_Attribute(file, field, 0, MX_FIELD_LENGTH);
  if (errState.pending) return failOpen(b);
  if (type == DBMS_TYPE_NUMERIC) size += DBMS_NUMERIC_EXTRA;
  if (type == DBMS_TYPE_DATE) size += DBMS_DATE_EXTRA;
  if (size < 1) size = 1;  // an empty field still gets a buffer to write into
  if (size >= INT32_MAX) size = INT32_MAX - 1;
  if (type == DBMS_TYPE_TEXT || type == DBMS_TYPE_BINARY) b->textMode = SEQ_TEXT_BINARY;
  if (type == DBMS_TYPE_BINARY) {
    b->endOfFile = SEQ_CHAR_BINARY;
    b->carriageReturn = SEQ_CHAR_BINARY;
    b->crlf = 0;
  }
  // One spare byte takes a terminator the driver may write behind the value.
  seqEnsureBuffer(b, static_cast<int32_t>(size) + 1);
  b->seqbufsize = static_cast<int32_t>(size);
  std::memset(b->seqbuf, 0, static_cast<size_t>(size) + 1);
  b->bufStart = b->bufPos = b->dataEnd = 0;
  if (b->mode == SEQ_OUTPUT) {
    Set_Field_Value(file, field, "", 0, 0, 0);
  } else {
    int32_t n = Get_Field_Value(file, field, reinterpret_cast<char*>(b->seqbuf), 0, b->seqbufsize);
    if (n < 0) n = 0;
    if (n > b->seqbufsize) n = b->seqbufsize;
    b->dataEnd = n;
  }
  if (errState.pending) return failOpen(b);
  if (b->mode == SEQ_APPEND) b->flags |= SEQ_F_APPEND_AT_END;
  d->owner = b;
  d->file = file;
  d->field = field;
  return 0;
}

void dbmsFill(sfcbtype* b) { b->error = 1; }

void dbmsFlush(sfcbtype*) { error(ERR_SEQ_READ_ONLY); }

void dbmsClose(sfcbtype* b) {
  DBMS_DATA_T* d = dataOf(b);
  if (d->owner != b) return;
  if (b->is_dirty && b->seqbuf) {
    // Only the bytes the channel holds go back, never the unused room behind them.
    int32_t length = b->bufPos > b->dataEnd ? b->bufPos : b->dataEnd;
    Set_Field_Value(d->file, d->field, reinterpret_cast<const char*>(b->seqbuf), 0, length, 0);
    b->is_dirty = 0;
  }
  seqFreeBuffer(b);
  d->owner = nullptr;
}
}  // namespace

void seqRegisterDbmsDevice() {
  if (seqFindDevice("DBMS")) return;
  SEQ_DEVICE_T* d = seqNewDevice("DBMS");
  seqInitBufferedOps(d);
  d->open = dbmsOpen;
  d->close = dbmsClose;
  d->fill = dbmsFill;
  d->flush = dbmsFlush;
  d->seek = seqMemorySeek;
  dbmsData = DBMS_DATA_T{};
  d->data = &dbmsData;
}
