// The screen-page buffer: every page's text (or, for a page without text,
// the room of its form fields) laid out one after another, with each form
// field's place in it written into the field's record.
#include <cstdio>
#include <cstring>

#include "mxerror.h"
#include "mxini.h"
#include "mxrun.h"
#include "termstubs.h"

namespace {
enum : uint32_t {
  PAGE_TEXT_BLOCK = 0, PAGE_TEXT_LENGTH = 2, PAGE_FIRST_FIELD = 6, PAGE_LAST_FIELD = 8,
  PAGE_FLAGS = 10, PAGE_HAS_TEXT = 1,
  FIELD_BUFFER_OFFSET = 0, FIELD_LENGTH = 18,
  // Added to the computed size only; the layout itself starts at offset 0.
  FORM_BUFFER_BASE = 8,
};
const char FIELD_MARK = '_';
const char FILL_DEFAULT = '_';

// The entry fill character of the settings ("_" unless set).
char fillChar() { return iniOptions.entryFill ? iniOptions.entryFill : FILL_DEFAULT; }

uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void writeLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void writeLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint8_t* pageRecord(uint32_t page) { return prog.pages + page * PROG_PAGE_RECORD_SIZE; }
uint8_t* fieldRecord(uint32_t field) { return prog.fields + field * PROG_FORM_FIELD_SIZE; }
// The length is a single byte, so a field has at most 255 characters.
uint32_t fieldLength(uint32_t field) { return fieldRecord(field)[FIELD_LENGTH]; }

[[noreturn]] void fieldRangeAbort(const char* kind, uint32_t field, uint32_t page, bool withRange) {
  char text[128];
  std::snprintf(text, sizeof text, "Window %s # error %u\n", kind, field);
  termWriteText(text);
  if (withRange) {
    const uint8_t* p = pageRecord(page);
    std::snprintf(text, sizeof text, "Page %u  from %u to %u\n", page, readLe16(p + PAGE_FIRST_FIELD),
                  readLe16(p + PAGE_LAST_FIELD));
    termWriteText(text);
  }
  errAbort();
}
}  // namespace

// Must count as progBuildFormBuffers lays out: the text length for a page with text, the sum of
// its field lengths for one without. On error it returns 1, so callers have to test the pending
// error rather than the size.
uint32_t progFormBufferSize() {
  uint64_t total = FORM_BUFFER_BASE;
  for (uint32_t page = 0; page < prog.pageCount; ++page) {
    const uint8_t* p = pageRecord(page);
    if (p[PAGE_FLAGS] & PAGE_HAS_TEXT) {
      total += readLe16(p + PAGE_TEXT_LENGTH);
    } else {
      uint32_t last = readLe16(p + PAGE_LAST_FIELD);
      // The range includes `last`; a first above last adds nothing.
      for (uint32_t f = readLe16(p + PAGE_FIRST_FIELD); f <= last && f < prog.fieldCount; ++f)
        total += fieldLength(f);
    }
    // Leaving early keeps the total at or above the limit, so the test after the loop still
    // reports it.
    if (total >= PROG_FORM_BUFFER_LIMIT) break;
  }
  if (total >= PROG_FORM_BUFFER_LIMIT) {
    error(ERR_FORM_BUFFER);
    return 1;
  }
  return static_cast<uint32_t>(total);
}

void progBuildFormBuffers() {
  uint32_t at = 0;
  for (uint32_t page = 0; page < prog.pageCount; ++page) {
    uint8_t* p = pageRecord(page);
    uint32_t first = readLe16(p + PAGE_FIRST_FIELD), last = readLe16(p + PAGE_LAST_FIELD);
    if (!(p[PAGE_FLAGS] & PAGE_HAS_TEXT)) {
      for (uint32_t f = first; f <= last; ++f) {
        if (f >= prog.fieldCount) fieldRangeAbort("disk", f, page, false);
        uint32_t n = fieldLength(f);
        // Checked before the record or the buffer is written, so nothing lands outside the
        // allocation.
        if (uint64_t(at) + n > prog.formBufferSize) {
          error(ERR_FORM_BUFFER);
          return;
        }
        writeLe32(fieldRecord(f) + FIELD_BUFFER_OFFSET, at);
        std::memset(prog.formBuffer + at, fillChar(), n);
        at += n;
      }
      continue;
    }
    uint32_t length = readLe16(p + PAGE_TEXT_LENGTH);
    uint64_t source = uint64_t(readLe16(p + PAGE_TEXT_BLOCK)) * PROG_BLOCK_SIZE;
    if (source + length > prog.imageSize) {
      error(ERR_PROGRAM_FORMAT);
      return;
    }
    if (uint64_t(at) + length > prog.formBufferSize) {
      error(ERR_FORM_BUFFER);
      return;
    }
    uint8_t* text = prog.formBuffer + at;
    std::memcpy(text, prog.image + source, length);
    // From here on the word is a buffer offset and no longer a block number, so the layout can be
    // built only once for each loaded page table.
    writeLe16(p + PAGE_TEXT_BLOCK, at);  // the record keeps the low 16 bits of the offset
    // Marks are matched to fields in order, starting with the page's first. "Name ____ Age __"
    // with lengths 4 and 2 places the fields at at + 5 and at + 14.
    uint32_t f = first;
    for (uint32_t i = 0; i < length;) {
      if (text[i] != FIELD_MARK) {
        ++i;
        continue;
      }
      if (f >= prog.fieldCount) fieldRangeAbort("res", f, page, true);
      uint32_t n = fieldLength(f);
      if (n > length - i) n = length - i;  // a field never reaches past its page's text
      writeLe32(fieldRecord(f) + FIELD_BUFFER_OFFSET, at + i);
      std::memset(text + i, fillChar(), n);
      // Skipping the whole field matters because the fill character may be the mark itself and
      // would be taken for another field. A field of length 0 still uses up its mark, so the scan
      // advances.
      i += n ? n : 1;
      ++f;
    }
    at += length;
  }
}
