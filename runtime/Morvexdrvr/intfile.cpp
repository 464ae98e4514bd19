// Intermediate-file streams: keyword lines read byte by byte from stream 0
// and written to stream 1 through the file layer.
#include <cstring>

#include "dbapi.h"
#include "fileio.h"
#include "intfile.h"
#include "mxerror.h"

namespace {
// Reads and writes text lines of a keyword and a value over two independent streams, each with its
// own byte position. Reading gathers a line, splits it in place and looks the keyword up in this
// table; writing goes from id to keyword. A stream must be opened before use, and an open or close
// resets its slot, so nothing carries over from an earlier file.
const char* const KEYWORDS[INT_KEYWORD_COUNT] = {
    "DRIVER_NAME", "DATABASE_NAME", "SERVER_NAME", "FILE_COMPRESSION", "FILE_MAX_RECORDS",
    "FILE_MULTIUSER", "FILE_NUMBER_FIELDS", "FILE_NUMBER_INDEXES", "FILE_PHYSICAL_NAME",
    "FILE_RECORD_LENGTH", "FILE_RECORDS_USED", "FILE_REUSE_DELETED", "FILE_TRANSACTION", "FILE_TYPE",
    "FIELD_INDEX", "FIELD_LENGTH", "FIELD_NAME", "FIELD_NUMBER", "FIELD_OFFSET", "FIELD_PRECISION",
    "FIELD_RELATED_FIELD", "FIELD_RELATED_FILE", "FIELD_TYPE", "INDEX_NUMBER",
    "INDEX_NUMBER_SEGMENTS", "INDEX_TYPE", "INDEX_SEGMENT_CASE", "INDEX_SEGMENT_DIRECTION",
    "INDEX_SEGMENT_FIELD",
};

struct INT_STREAM_T {
  FIO_FILE_T file;  // name empty while the stream is closed
  uint8_t status;   // of the last operation
  uint32_t position;
};
INT_STREAM_T streams[2];

bool validStream(int32_t stream) { return stream == INT_STREAM_READ || stream == INT_STREAM_WRITE; }
// The name doubles as the open flag, which is why a failed open and every close on a valid stream
// must reset the whole slot.
bool isOpen(const INT_STREAM_T& s) { return s.file.name[0] != 0; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

enum LINE_END_T { LINE_READ, LINE_AT_END, LINE_FAILED };

// Reads one line of at most `max` characters at the stream position. A CR
// or LF ends the line once a character has been read and is skipped before.
LINE_END_T readLine(INT_STREAM_T& s, char* line, int32_t max) {
  int32_t stored = 0;
  bool any = false;
  for (;;) {
    char c;
    uint8_t err = FIO_FAILED;
    int32_t got = fioReadAt(&s.file, &c, &err, 1, s.position);
    s.status = err;
    if (err != FIO_OK || got != 1) {
      line[stored] = 0;
      // Short of the file's end a failed read is an error, not the end.
      int64_t size = fioFileSize(&s.file);
      if (size >= 0 && static_cast<int64_t>(s.position) < size) return LINE_FAILED;
      // A last line without a line break is still delivered; the following call then reports the
      // end.
      return any ? LINE_READ : LINE_AT_END;
    }
    ++s.position;
    // For "A", CR, LF, "B" the CR ends the first line and the LF is skipped at the start of the
    // second, so empty lines never reach the caller.
    if (c == '\r' || c == '\n') {
      if (any) break;
      continue;
    }
    any = true;
    // Characters beyond max are read and dropped, so the next call starts at the next line. The
    // buffer needs max + 1 bytes.
    if (stored < max) line[stored++] = c;
  }
  line[stored] = 0;
  return LINE_READ;
}

bool writeText(INT_STREAM_T& s, const char* text) {
  uint32_t n = static_cast<uint32_t>(std::strlen(text));
  if (n == 0) return true;
  uint8_t err = FIO_FAILED;
  fioWriteAt(&s.file, text, &err, n, s.position);
  s.status = err;
  if (err != FIO_OK) return false;
  // Moves only after success, so the position stays at the end of the text known to be written.
  s.position += n;
  return true;
}

// The target must hold INT_LINE_MAX + 1 bytes, which apiIntFileRead therefore asks of both its
// buffers.
void copyOut(char* out, const char* text) {
  size_t n = strnlen(text, INT_LINE_MAX);
  std::memcpy(out, text, n);
  out[n] = 0;
}
}  // namespace

// Ids count from 1, so 1 gives "DRIVER_NAME". The null for other ids lets apiIntFileWrite fall
// back on the caller's keyword.
const char* intKeywordText(int32_t id) {
  return id >= 1 && id <= INT_KEYWORD_COUNT ? KEYWORDS[id - 1] : nullptr;
}

const char* apiIntFileName(int32_t stream) { return validStream(stream) ? streams[stream].file.name : ""; }

int16_t apiIntFileOpen(const char* name, int32_t stream) {
  if (!validStream(stream)) {
    apiPostError(DBERR_BAD_ARGUMENT, name);
    return -1;
  }
  apiIntFileClose(stream);
  INT_STREAM_T& s = streams[stream];
  // Stays at failure when the name is null or empty, so that case takes the same error path
  // without calling the file layer.
  uint8_t err = FIO_FAILED;
  if (name && *name) {
    if (stream == INT_STREAM_READ)
      fioOpen(&s.file, name, &err);
    else
      fioCreate(&s.file, name, &err);
  }
  if (err != FIO_OK) {
    s = INT_STREAM_T{};
    apiPostError(INTERR_CANT_OPEN, name);
    return -1;
  }
  s.status = FIO_OK;
  s.position = 0;
  return 0;
}

int16_t apiIntFileClose(int32_t stream) {
  if (!validStream(stream)) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return -1;
  }
  INT_STREAM_T& s = streams[stream];
  int16_t answer = 0;
  if (isOpen(s)) {
    uint8_t err = FIO_FAILED;
    fioClose(&s.file, &err);
    if (err != FIO_OK) {
      apiPostError(INTERR_CANT_CLOSE, s.file.name);
      answer = -1;
    }
  }
  // Done even after a failed close, so the stream can be opened again; the error above needs the
  // name first.
  s = INT_STREAM_T{};
  return answer;
}

// Cuts the line in place, so both results point into it and last only as long as it does.
// "file_type  x " gives "FILE_TYPE" and "x"; a blank line or one starting with ';' gives two
// nulls.
void apiIntFileSplitLine(char* line, char** keyword, char** value) {
  *keyword = nullptr;
  *value = nullptr;
  if (!line || !*line) return;
  char* p = line;
  while (isBlank(*p)) ++p;
  if (!*p || *p == ';') return;
  *keyword = p;
  while (*p && !isBlank(*p)) ++p;
  if (!*p) return;  // a keyword alone: no value, not upper-cased
  *p++ = 0;
  apiUpperString(0, *keyword);
  while (isBlank(*p)) ++p;
  // A ';' counts only at the start of the value; "a;b" is kept whole.
  if (!*p || *p == ';') return;
  *value = p;
  char* end = p + std::strlen(p);
  while (end > p && isBlank(end[-1])) --end;
  *end = 0;
}

int16_t apiIntFileRead(char* keyword, char* value) {
  if (!keyword || !value) return -1;
  keyword[0] = value[0] = 0;
  INT_STREAM_T& s = streams[INT_STREAM_READ];
  if (!isOpen(s)) {
    apiPostError(INTERR_NOT_OPEN, s.file.name);
    return -1;
  }
  for (;;) {
    char line[INT_TEXT_SIZE];
    LINE_END_T end = readLine(s, line, INT_LINE_MAX);
    if (end == LINE_FAILED) {
      apiPostError(INTERR_READ, s.file.name);
      return -1;
    }
    // The end of the file and an unknown keyword both answer 0. They differ in the keyword buffer,
    // which is empty here and filled for the unknown one.
    if (end == LINE_AT_END) return 0;
    char* key;
    char* text;
    apiIntFileSplitLine(line, &key, &text);
    if (!key) continue;
    if (!text) {
      apiPostError(INTERR_NO_VALUE, s.file.name);
      return -1;
    }
    copyOut(keyword, key);
    copyOut(value, text);
    for (int16_t id = 1; id <= INT_KEYWORD_COUNT; ++id)
      if (std::strcmp(keyword, KEYWORDS[id - 1]) == 0) return id;
    return 0;
  }
}

int16_t apiIntFileWrite(const char* keyword, const char* value, int16_t id) {
  INT_STREAM_T& s = streams[INT_STREAM_WRITE];
  if (!isOpen(s)) {
    apiPostError(INTERR_NOT_OPEN, s.file.name);
    return -1;
  }
  // A valid id overrides the keyword passed in; with an id such as 0 the caller's own text is
  // written.
  if (const char* text = intKeywordText(id)) keyword = text;
  bool ok = !keyword || writeText(s, keyword);
  if (ok && value && *value) ok = writeText(s, " ") && writeText(s, value);
  if (ok) ok = writeText(s, "\r\n");
  if (!ok) {
    apiPostError(INTERR_WRITE, s.file.name);
    return -1;
  }
  return 0;
}
