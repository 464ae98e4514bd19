// The overlay an intermediate file lays over a native table: its database
// name, primary index and the relations of its fields, read from the lines
// that follow its DRIVER_NAME. Entries are found by number or appended;
// the block's room is checked before every append.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtin.h"
#include "mxerror.h"

namespace {
// Lines are at most 255 characters; the buffers handed to the reader are
// larger so that no reader can write past them or past the overlay.
enum : int32_t { LINE_SIZE = 1024, MAX_FIELD_NUMBER = 255, MAX_INDEX_NUMBER = 16 };

enum STATE_T { TOP, IN_FIELD, IN_INDEX };

// The value as a 32-bit number; 0 for text that is none.
int32_t number(const char* value) {
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || n < INT32_MIN || n > INT32_MAX) return 0;
  return static_cast<int32_t>(n);
}

void refuse(const char* keyword, const char* value) {
  char text[2 * LINE_SIZE + 2];
  std::snprintf(text, sizeof text, "%s %s", keyword, value);
  apiPostError(DBERR_BAD_ARGUMENT, text);
}

INT_FIELD_ENTRY_T* fieldEntry(INT_OVERLAY_T* o, const char* value) {
  int32_t f = number(value);
  if (f < 1 || f > MAX_FIELD_NUMBER) return nullptr;
  for (int32_t i = 0; i < o->fieldCount; ++i)
    if (o->fields[i].field == f) return &o->fields[i];
  if (o->fieldCount >= OVERLAY_MAX_FIELDS) return nullptr;
  INT_FIELD_ENTRY_T* e = &o->fields[o->fieldCount++];
  e->field = f;
  return e;
}

bool indexEntry(INT_OVERLAY_T* o, const char* value) {
  int32_t n = number(value);
  if (n < 1 || n > MAX_INDEX_NUMBER) return false;
  for (int32_t i = 0; i < o->indexCount; ++i)
    if (o->indexes[i].index == n) return true;
  if (o->indexCount >= OVERLAY_MAX_INDEXES) return false;
  o->indexes[o->indexCount++].index = n;
  return true;
}
}  // namespace

bool natReadOverlay(INT_OVERLAY_T* o, INT_LINE_READER_T reader) {
  char keyword[LINE_SIZE], value[LINE_SIZE];
  STATE_T state = TOP;
  INT_FIELD_ENTRY_T* field = nullptr;
  while (!errState.pending) {
    keyword[0] = value[0] = 0;
    if (reader(keyword, value) < 0 || keyword[0] == 0) break;
    keyword[LINE_SIZE - 1] = value[LINE_SIZE - 1] = 0;
    bool opensEntry = std::strcmp(keyword, "FIELD_NUMBER") == 0 || std::strcmp(keyword, "INDEX_NUMBER") == 0;
    if (state != TOP && opensEntry) state = TOP;  // the same line again, at top level
    if (state == IN_FIELD) {
      if (std::strcmp(keyword, "FIELD_RELATED_FILE") == 0) {
        field->relatedFile = number(value);
        field->flags |= OVERLAY_RELATED_FILE;
      } else if (std::strcmp(keyword, "FIELD_RELATED_FIELD") == 0) {
        field->relatedField = number(value);
        field->flags |= OVERLAY_RELATED_FIELD;
      }
      continue;
    }
    if (state == IN_INDEX) continue;
    if (std::strcmp(keyword, "DATABASE_NAME") == 0) {
      if (std::strlen(value) >= OVERLAY_NAME_SIZE) {
        apiPostError(DBERR_TEXT_TOO_LONG, value);
        break;
      }
      std::strcpy(o->databaseName, value);
      o->flags |= OVERLAY_DATABASE_NAME;
    } else if (std::strcmp(keyword, "PRIMARY_INDEX") == 0) {
      o->primaryIndex = number(value);
      o->flags |= OVERLAY_PRIMARY_INDEX;
    } else if (std::strcmp(keyword, "FIELD_NUMBER") == 0) {
      field = fieldEntry(o, value);
      if (!field) refuse(keyword, value);
      state = IN_FIELD;
    } else if (std::strcmp(keyword, "INDEX_NUMBER") == 0) {
      if (!indexEntry(o, value)) refuse(keyword, value);
      state = IN_INDEX;
    }
  }
  return errState.pending != 0;
}
