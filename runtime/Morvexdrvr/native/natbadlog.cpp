// The ".BAD" log of an index rebuild and the check of ASCII fields.
#include <cstdio>
#include <cstring>

#include "dbapi.h"
#include "dbstruct.h"
#include "natfile.h"
#include "natprivate.h"
#include "natrebuild.h"

namespace {

// Logs what an index rebuild finds wrong and cleans control characters out of ASCII fields.
// dmScrubRecord checks the record in the buffer and reports each bad field through dmLogBad, which
// adds a dump of its bytes. All lines pass through writeLine and this one shared log, so
// dmCloseBadLog has to run before the next rebuild.
struct BAD_LOG_T {
  FIO_FILE_T file;
  bool open;
  bool failed;                 // no further lines this rebuild
  int64_t at;
} badLog;

void writeLine(DM_FILE_T* cf, const char* text) {
  if (badLog.failed) return;
  uint8_t err = FIO_OK;
  // The file is created with the first line, so a rebuild that reports nothing leaves no log.
  if (!badLog.open) {
    char root[NAT_PATH_SIZE], name[NAT_PATH_SIZE];
    dmRootPath(cf, root);
    natCompanionName(root, ".BAD", name);
    fioInitRecord(&badLog.file, name);
    fioCreate(&badLog.file, name, &err);
    if (err != FIO_OK) {
      // Blocks further attempts until dmCloseBadLog, so one failure posts one error instead of one
      // per line.
      badLog.failed = true;
      apiPostError(DMERR_REBUILD_WRITE, name);
      return;
    }
    badLog.open = true;
    badLog.at = 0;
  }
  uint32_t n = static_cast<uint32_t>(std::strlen(text));
  fioWriteAt(&badLog.file, text, &err, n, badLog.at);
  if (err != FIO_OK) {
    badLog.failed = true;
    apiPostError(DMERR_REBUILD_WRITE, badLog.file.name);
    return;
  }
  badLog.at += n;
}

// Lines of 16 bytes: offset from 1, the bytes in hexadecimal, then as text.
void dumpField(DM_FILE_T* cf, const NAT_FIELD_T& d) {
  const uint8_t* p = cf->recordBuffer + d.offset - 1;
  for (uint32_t line = 0; line < d.length; line += 16) {
    char text[128];
    // A field at offset 21 with 20 bytes gives two lines, labelled 0015 and 0025. The second holds
    // 4 bytes, and blanks fill its other 12 places to keep the text column aligned.
    int n = std::snprintf(text, sizeof text, "%04x: ", static_cast<unsigned>(d.offset + line));
    for (uint32_t i = line; i < line + 16; ++i)
      n += i < d.length ? std::snprintf(text + n, sizeof text - n, "%02x ", p[i]) : std::snprintf(text + n, sizeof text - n, "   ");
    n += std::snprintf(text + n, sizeof text - n, "  ");
    for (uint32_t i = line; i < line + 16; ++i) {
      char c = ' ';
      if (i < d.length) c = p[i] < 32 || p[i] >= 128 ? '.' : static_cast<char>(p[i]);
      text[n++] = c;
    }
    text[n++] = '\n';
    text[n] = 0;
    writeLine(cf, text);
  }
}

}  // namespace

void dmLogBad(DM_FILE_T* cf, uint32_t record, uint32_t second, int kind) {
  char text[96];
  switch (kind) {
    case DM_BAD_FIELD: {
      std::snprintf(text, sizeof text, "BAD, Record %ld (Field %ld)\n", static_cast<long>(record), static_cast<long>(second));
      writeLine(cf, text);
      NAT_FIELD_T d;
      dmGetField(cf, second, &d);
      // Offsets count from 1. In a record of 100 bytes, offset 91 with length 10 just fits (90 +
      // 10), while length 11 is logged without a dump.
      if (d.offset >= 1 && d.offset - 1u + d.length <= dmRecordLength(cf)) dumpField(cf, d);
      return;
    }
    case DM_BAD_VLD: std::snprintf(text, sizeof text, "VLD RECORD ERROR, Record %ld \n", static_cast<long>(record)); break;
    case DM_BAD_DATA_FILE: std::snprintf(text, sizeof text, "DATA FILE ERROR, Record %ld \n", static_cast<long>(record)); break;
    default: std::snprintf(text, sizeof text, "DUPLICATE, %ld, %ld\n", static_cast<long>(record), static_cast<long>(second)); break;
  }
  writeLine(cf, text);
}

void dmCloseBadLog() {
  if (badLog.open) {
    uint8_t err = FIO_OK;
    fioClose(&badLog.file, &err);
  }
  badLog.open = false;
  // Cleared even if no file was opened, since a failed create sets it too.
  badLog.failed = false;
}

// Changes only the record buffer, which must already hold the record; true tells the caller that
// it was altered. Bytes below 32 count as bad, those from 128 up do not.
bool dmScrubRecord(DM_FILE_T* cf, uint32_t record) {
  bool found = false;
  const uint32_t length = dmRecordLength(cf);
  for (uint32_t f = 1; f <= dmFieldCount(cf); ++f) {
    NAT_FIELD_T d;
    dmGetField(cf, f, &d);
    if (d.type != NAT_ASCII || d.offset < 1 || d.offset - 1u + d.length > length) continue;
    uint8_t* p = cf->recordBuffer + d.offset - 1;
    bool bad = false;
    for (uint32_t i = 0; i < d.length && !bad; ++i) bad = p[i] < 32;
    if (!bad) continue;
    found = true;
    // Logged before the blanks go in, because the dump reads the same buffer and must show the
    // original bytes.
    dmLogBad(cf, record, f, DM_BAD_FIELD);
    for (uint32_t i = 0; i < d.length; ++i)
      if (p[i] < 32) p[i] = ' ';
  }
  return found;
}

// True means stop: the callback answered nonzero and the cancel error is pending. Without a
// callback the work is never cancelled.
bool dmProgressMessage(DB_PROGRESS_T progress, int32_t n, const char* const* args, int32_t count) {
  if (!progress) return false;
  char text[API_ERROR_TEXT_SIZE];
  apiFormatOptionText(n, text, sizeof text, args, count);
  if (progress(text, apiGetOptionNumber(n)) != 0) {
    apiPostError(DMERR_CANCELLED, nullptr);
    return true;
  }
  return false;
}
