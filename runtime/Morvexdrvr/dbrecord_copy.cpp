// Copying records from one file into another through a map of the fields
// both have by name.
#include "dbops_priv.h"
#include "dbstruct.h"
#include "mxerror.h"

namespace {
// Copies records between two open files, pairing fields by name and converting values where the
// types differ. The pairs are worked out once per call; then, from the active or first source
// record on, each record is moved field by field into a cleared target record and saved. A pending
// error ends the loops here, but a field the target lacks and the end of the source are cleared as
// normal outcomes. Files, map and text buffer share one static block, so one copy must end before
// another begins.
enum : int32_t {
  COPY_PIECE = 4096,         // long values move in pieces of this size
  COPY_TEXT_MAX = 16384,     // longest value moved as one text
  COPY_MAX_FIELDS = 255,
};

enum FIELD_KIND : int32_t { KIND_ASCII = 0, KIND_NUMERIC = 1, KIND_DATE = 2, KIND_OVERLAP = 3, KIND_TEXT = 5, KIND_BINARY = 6 };

struct COPY_MAP_T {
  int32_t source, target, sourceType, targetType;
};

struct COPY_T {
  int32_t from, to;
  COPY_MAP_T map[COPY_MAX_FIELDS];
  int32_t count;
  char text[COPY_TEXT_MAX + 1];
};

bool isTextLike(int32_t type) { return type == KIND_ASCII || type == KIND_TEXT || type == KIND_BINARY; }
bool isNumeric(int32_t type) { return type == KIND_NUMERIC || type == KIND_DATE; }

bool openForCopy(int32_t file) {
  if (Get_Attribute(file, 0, 0, MX_FILE_HANDLE_TYPE) == HANDLE_OPEN_FILE) return true;
  char context[API_CONTEXT_SIZE];
  apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, "Copy_Records", file));
  return false;
}

void buildMap(COPY_T* c) {
  int32_t fields = Get_Attribute(c->from, 0, 0, MX_FILE_NUMBER_FIELDS);
  if (fields > COPY_MAX_FIELDS) fields = COPY_MAX_FIELDS;
  c->count = 0;
  // Starts at 1, so field 0, the record number that Save assigns, is left out.
  for (int32_t f = 1; f <= fields && !errState.pending; ++f) {
    char name[API_NAME_SIZE] = "";
    Get_Attribute_String(c->from, f, 0, MX_FIELD_NAME, name, sizeof name);
    int32_t t = Field_Map(c->to, name);
    if (errState.pending) {
      // A field the target lacks is skipped; another error stays pending and ends the loop.
      if (apiLastError() == OPS_ERR_NO_SUCH_FIELD) apiClearErrors();
      continue;
    }
    c->map[c->count++] = {f, t, Get_Attribute(c->from, f, 0, MX_FIELD_TYPE), Get_Attribute(c->to, t, 0, MX_FIELD_TYPE)};
  }
}

// Pairs with an overlap field on either side match no branch and are left alone.
void copyField(COPY_T* c, const COPY_MAP_T& m) {
  if (isTextLike(m.sourceType) && isTextLike(m.targetType)) {
    for (int32_t offset = 0; !errState.pending;) {
      int32_t n = Get_Field_Value(c->from, m.source, c->text, offset, COPY_PIECE);
      if (n <= 0) break;
      // The clamp keeps write and step in line: 10000 bytes go as 4096, 4096 and 1808, and the
      // read at offset 10000 then ends the loop.
      if (n > COPY_PIECE) n = COPY_PIECE;
      Set_Field_Value(c->to, m.target, c->text, offset, n, 0);
      offset += n;
    }
  } else if (isTextLike(m.sourceType) && isNumeric(m.targetType)) {
    c->text[0] = 0;
    Get_Field_Value(c->from, m.source, c->text, 0, 0);
    // Bounds the text even when the read filled the buffer to its end.
    c->text[COPY_TEXT_MAX] = 0;
    Set_Field_Value(c->to, m.target, c->text, 0, 0, 0);
  } else if (isNumeric(m.sourceType) && (isNumeric(m.targetType) || isTextLike(m.targetType))) {
    NUMBER_T value;
    numClear(&value);
    Get_Field_BCD(c->from, m.source, &value);
    Set_Field_BCD(c->to, m.target, &value);
  }
}

void copyRecord(COPY_T* c) {
  Clear(c->to);
  for (int32_t i = 0; i < c->count && !errState.pending; ++i) copyField(c, c->map[i]);
  // Save returns at once while an error is pending, so a half-copied record is not stored.
  Save(c->to);
}

// First record when the source has none active; false when there is none.
bool firstRecord(int32_t source, int32_t index) {
  if (Get_Attribute(source, 0, 0, MX_FILE_STATUS) != 0) return true;
  Clear(source);
  Find(source, index, FIND_GT);
  if (errState.pending && apiLastError() == OPS_ERR_NO_RECORD) apiClearErrors();
  else if (!errState.pending) return true;
  return false;
}

COPY_T copyWork;  // one copy at a time; too large for the stack
}  // namespace

int32_t Copy_Records(int32_t source, int32_t target, int32_t maximum, int32_t index, DB_PROGRESS_T progress) {
  if (apiCheckDisabled() != 0 || errState.pending) return 0;
  if (!openForCopy(source) || !openForCopy(target)) return 0;
  // Saving into the file being read would move the reading position under
  // the copy and never end.
  if (source == target) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return 0;
  }
  COPY_T* c = &copyWork;
  c->from = source;
  c->to = target;
  buildMap(c);
  if (errState.pending || !firstRecord(source, index)) return 0;
  int32_t total = Get_Attribute(source, 0, 0, MX_FILE_RECORDS_USED);
  // Below 1 means no limit: with 100 records, 10 gives 10, while 0 or 500 gives 100.
  if (maximum >= 1 && maximum <= total) total = maximum;
  if (apiProgressStart(progress, total, MSG_RECORDS_COPIED) != 0) return 0;
  int32_t count = 0;
  while (!errState.pending) {
    copyRecord(c);
    if (errState.pending) break;
    ++count;
    if (apiProgressStep(count) != 0) break;
    if (count >= total) break;
    // Steps on from the record in the source buffer, so nothing in the loop may move it.
    Find(source, index, FIND_GT);
    if (errState.pending && apiLastError() == OPS_ERR_NO_RECORD) {
      apiClearErrors();
      break;
    }
  }
  return count;
}
