// Opening a table: the three name forms, the definition from the cache or
// from the intermediate file, the catalog and the configuration, the choice
// of record identity, registration, activation and the cache write.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "drvattr.h"
#include "drvchars.h"
#include "drvsql.h"
#include "intfile.h"

namespace {
enum : int32_t { NAME_SIZE = 260, INT_TEXT = 256 };

// The field being defined by the body of an intermediate file.
struct SCRATCH_T {
  // Set by FIELD_NUMBER and cleared by fieldMerge through scratchReset; field keywords that arrive
  // while it is false are errors.
  bool active;
  int32_t number;
  char* name;
  int32_t length;         // -1: not given
  int32_t precision;      // -1: not given
  int32_t mainIndex;
  int32_t relatedFile, relatedField;
  int32_t overlapStart, overlapEnd, offsetStart, offsetEnd;
  // A separate flag, because zero and negative store times are both valid and no value is left to
  // mean "not given".
  bool storeTimeGiven;
  int32_t storeTime;
  int32_t readOnly;       // -1: not given
  int32_t nullable;       // -1: not given
  bool nextHidden;
};

struct BODY_T {
  DRV_TABLE_T* t;
  SCRATCH_T field;
  // Points into the table's index array, so it has to be set anew whenever an index is appended or
  // removed, as indexStart and indexNameMatch do.
  DRV_INDEX_T* index;       // index being defined, null none
  int32_t indexNumber;
  bool segmentsGiven;       // INDEX_NUMBER_SEGMENTS seen for it
  int32_t segmentsFilled;
  bool boundToCatalog;      // INDEX_NAME bound it: its segment keywords are ignored
  bool primarySeen, primaryZero, recnumTableSeen, methodSeen;
};

// Frees a name that was not handed on to a column. The -1 values mark fields for which 0 is a real
// setting; the other numbers use 0 for "not given".
void scratchReset(SCRATCH_T* f) {
  drvMemFree(&f->name);
  *f = SCRATCH_T{};
  f->length = f->precision = f->readOnly = f->nullable = -1;
}

const char* tableNameOf(const DRV_TABLE_T* t) { return t->tableName ? t->tableName : ""; }

// The methods the build gives: PRIMARY_INDEX_TRIGGER YES, a column of the
// identity type.
int32_t triggerMethod() { return drvBuild.triggerMethod ? drvBuild.triggerMethod : DRV_RID_EXTERNAL; }
int32_t identityChoiceMethod() {
  return drvBuild.identityChoiceMethod ? drvBuild.identityChoiceMethod : DRV_RID_EXTERNAL;
}

void valueError(BODY_T* b, const char* keyword, const char* value) {
  char text[API_ERROR_TEXT_SIZE];
  std::snprintf(text, sizeof text, "[%s,%s,%s]", tableNameOf(b->t), keyword, value);
  ldrPostError(DRVE_INT_VALUE, text);
}

// A decimal integer value at or above `least`; false with 4278.
bool numberValue(BODY_T* b, const char* keyword, const char* value, int32_t least, int32_t* out) {
  // Both ends are tested: end == value means no digits were found, and a remaining character, as
  // in "12x", means trailing text. On failure the caller's variable keeps its value.
  char* end = nullptr;
  long n = std::strtol(value, &end, 10);
  if (end == value || *end != 0 || n < least || n > 0x7FFFFFFF) {
    valueError(b, keyword, value);
    return false;
  }
  *out = static_cast<int32_t>(n);
  return true;
}

// One of the words; its position, or -1 with 4278.
int32_t wordValue(BODY_T* b, const char* keyword, const char* value, std::initializer_list<const char*> words) {
  int32_t i = 0;
  for (const char* w : words) {
    // drvNameEqual answers 0 for a match, in the manner of strcmp, despite its name.
    if (drvNameEqual(value, w) == 0) return i;
    ++i;
  }
  valueError(b, keyword, value);
  return -1;
}

// Inserts an overlap column at field `position` (1-based; beyond the end: last).
DRV_COLUMN_T* overlapInsert(DRV_TABLE_T* t, int32_t position) {
  // The append comes first, so columnCount already includes the new slot. With 5 columns and
  // position 3 the count becomes 6, the old columns 3 to 5 move to 4 to 6, and slot 3 is free for
  // the overlap field.
  if (!drvColumnAppend(t)) return nullptr;
  if (position < 1 || position > t->columnCount) position = t->columnCount;
  std::memmove(&t->columns[position], &t->columns[position - 1],
               (t->columnCount - position) * sizeof(DRV_COLUMN_T));
  DRV_COLUMN_T* c = &t->columns[position - 1];
  // After the move this slot still holds a bitwise copy of the column that went up. Clearing it,
  // rather than freeing it, leaves that column as the one owner of its pointers.
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  for (int32_t i = position; i < t->columnCount; ++i) ++t->columns[i].field;
  for (int32_t i = 0; i < t->columnCount; ++i) {
    if (i == position - 1) continue;
    DRV_COLUMN_T& o = t->columns[i];
    // Other overlap fields refer to members by number and must follow the shift. One covering 2 to
    // 4 becomes 2 to 5 after an insertion at 3, while one covering 4 to 5 becomes 5 to 6.
    if (o.overlapFirst >= position) ++o.overlapFirst;
    if (o.overlapLast >= position) ++o.overlapLast;
  }
  for (int32_t i = 0; i < t->indexCount; ++i)
    for (int32_t s = 0; s < t->indexes[i].segmentCount; ++s)
      if (t->indexes[i].segments[s].field >= position) ++t->indexes[i].segments[s].field;
  c->field = position;
  c->fieldType = DRV_TYPE_OVERLAP;
  c->active = 1;
  return c;
}

// Ends the field being defined: it becomes a hidden copy, an overlap field
// or the column of its number, and takes the keywords given for it.
void fieldMerge(BODY_T* b) {
  // Runs when the next field or index starts and once more after the last line, because a field
  // block has no end mark. Nothing touches the table's columns until then, so the keywords of one
  // field may come in nearly any order.
  SCRATCH_T* f = &b->field;
  if (!f->active) return;
  DRV_TABLE_T* t = b->t;
  DRV_COLUMN_T* c = nullptr;
  // A start of either kind makes this a new overlap field inserted at the number. Without one, the
  // number must name an existing column.
  bool overlap = f->overlapStart > 0 || f->offsetStart > 0;
  if (overlap) {
    c = overlapInsert(t, f->number);
    if (c) {
      if (f->overlapStart > 0 && f->overlapEnd >= f->overlapStart) {
        c->overlapFirst = f->overlapStart;
        c->overlapLast = f->overlapEnd;
      } else if (f->offsetStart > 0 && f->offsetEnd >= f->offsetStart) {
        c->offset = f->offsetStart;
        c->length = f->offsetEnd - f->offsetStart;
      }
      char name[32];
      // An overlap field has no column in the catalog to take a name from, so an unnamed one at
      // field 3 is called OVERLAP3.
      std::snprintf(name, sizeof name, "OVERLAP%d", static_cast<int>(c->field));
      drvTextCopy(&c->columnName, f->name ? f->name : name);
    }
  } else if (f->number >= 1 && f->number <= t->columnCount) {
    c = &t->columns[f->number - 1];
  } else {
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(f->number));
    valueError(b, "FIELD_NUMBER", number);
  }
  if (c && f->nextHidden) {
    int32_t field = c->field;
    // The copy to hide is the column right after this one, so the last column cannot carry the
    // keyword.
    if (field >= t->columnCount) {
      valueError(b, "NEXT_COLUMN_HIDDEN", "UPPERCASED");
      c = nullptr;
    } else {
      int32_t copyField = field + 1;
      // Segments on the copy are turned into case-ignoring segments on the visible field. This is
      // done before the removal, while the copy can still be recognised by its number.
      for (int32_t i = 0; i < t->indexCount; ++i)
        for (int32_t s = 0; s < t->indexes[i].segmentCount; ++s)
          if (t->indexes[i].segments[s].field == copyField) {
            t->indexes[i].segments[s].field = field;
            t->indexes[i].segments[s].caseIgnored = 1;
          }
      DRV_COLUMN_T removed = drvColumnRemove(t, copyField);
      // The result goes into a separate variable first: when realloc fails the old array is still
      // valid and stays with the table.
      void* grown = std::realloc(t->hidden, (t->hiddenCount + 1) * sizeof(DRV_HIDDEN_COLUMN_T));
      if (grown) {
        t->hidden = static_cast<DRV_HIDDEN_COLUMN_T*>(grown);
        DRV_HIDDEN_COLUMN_T& h = t->hidden[t->hiddenCount++];
        h = DRV_HIDDEN_COLUMN_T{};
        h.kind = 0;
        h.field = field;
        h.columnName = removed.columnName;
        // The name now belongs to the hidden entry; clearing it here keeps drvColumnFree below
        // from releasing it.
        removed.columnName = nullptr;
        c = &t->columns[field - 1];
        // Taken after the increment, so the link is 1-based and 0 can mean that the field has no
        // hidden copy. The first hidden column gives 1.
        c->hiddenCompanion = t->hiddenCount;
      } else {
        ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
        c = nullptr;
      }
      drvColumnFree(&removed);
    }
  }
  // With an error pending, the collected keywords are dropped and only the scratch field is reset.
  if (c && ldrLastError() == 0) {
    if (f->name) {
      drvMemFree(&c->fieldName);
      c->fieldName = f->name;
      // The column has taken over the name, so the pointer is cleared before scratchReset would
      // free it.
      f->name = nullptr;
    }
    if (f->length >= 0) {
      c->length = f->length;
      // Buffers only grow here. A length given below the present buffer size changes the length
      // and leaves the buffer alone.
      if ((c->fieldType == DRV_TYPE_TEXT || c->fieldType == DRV_TYPE_BINARY) && f->length > c->bufferSize) {
        c->bufferSize = f->length;
        drvColumnBuffersAlloc(c);
      }
    }
    if (f->precision >= 0) c->precision = f->precision;
    if (f->mainIndex > 0) c->mainIndex = f->mainIndex;
    if (f->relatedFile > 0) {
      c->relatedFile = f->relatedFile;
      c->relatedField = f->relatedField;
    }
    if (f->storeTimeGiven) c->storeTime = f->storeTime;
    if (f->readOnly >= 0) c->readOnlyMode = f->readOnly;
    if (f->nullable >= 0) c->nullable = static_cast<int16_t>(f->nullable);
  }
  scratchReset(f);
}

// An index with a declared segment count needs exactly that many segment fields; one without a
// count may have none. A catalog-bound index counts as complete, since its segments came from the
// catalog.
bool indexComplete(const BODY_T* b) {
  if (!b->index || b->boundToCatalog) return true;
  return b->segmentsGiven ? b->segmentsFilled == b->index->segmentCount : b->segmentsFilled == 0;
}

void indexStart(BODY_T* b, int32_t number) {
  DRV_TABLE_T* t = b->t;
  // A fresh record is appended even if the number will turn out to belong to a catalog index;
  // indexNameMatch removes it again in that case.
  DRV_INDEX_T* x = drvIndexAppend(t);
  b->index = x;
  b->indexNumber = number;
  b->segmentsGiven = false;
  b->segmentsFilled = 0;
  b->boundToCatalog = false;
  if (!x) return;
  x->number = number;
  // Keeps highestIndex at or above the numbers in the file, because definitionBuild numbers the
  // remaining catalog indexes upwards from it.
  if (number > t->highestIndex) t->highestIndex = number;
}

// Binds the current index number to the catalog index of that name.
void indexNameMatch(BODY_T* b, char* name) {
  DRV_TABLE_T* t = b->t;
  DRV_GLOBALS_T* g = drvGlobals();
  // Converted in place, so the caller's value buffer changes too; the comparison and the stored
  // name both use the converted text.
  if (g->applicationCharFormat == DRV_CHARS_ANSI) drvAnsiToOem(name);
  for (int32_t i = 0; i < t->indexCount; ++i) {
    DRV_INDEX_T& x = t->indexes[i];
    // Number -1 marks a catalog index that no line of the file has claimed yet, so an index
    // already bound cannot be bound to a second number.
    if (&x == b->index || !x.fromCatalog || x.number != -1 || !x.name || drvNameEqual(x.name, name) != 0)
      continue;
    x.number = b->indexNumber;
    // The record appended for the number goes; the catalog index stands in.
    int32_t at = static_cast<int32_t>(b->index - t->indexes);
    // Removing the appended record moves later entries down by one. With the record at 4, a match
    // at 1 stays at 1, while a match at 6 would be found at 5.
    int32_t keep = i < at ? i : i - 1;
    drvIndexRemoveAt(t, at);
    b->index = &t->indexes[keep];
    b->boundToCatalog = true;
    return;
  }
  // No catalog index has this name, so it becomes the name of the index that the file itself
  // defines.
  drvMemFree(&b->index->name);
  drvTextCopy(&b->index->name, name);
}

// The segment that case and direction keywords apply to is the one whose field was read last;
// before the first segment field there is none.
DRV_SEGMENT_T* currentSegment(BODY_T* b) {
  if (!b->index || b->boundToCatalog || b->segmentsFilled < 1) return nullptr;
  return &b->index->segments[b->segmentsFilled - 1];
}

bool fieldKeyword(int32_t id) {
  switch (id) {
    case INT_KW_FIELD_NAME: case INT_KW_FIELD_LENGTH: case INT_KW_FIELD_PRECISION: case INT_KW_FIELD_INDEX:
    case INT_KW_FIELD_RELATED_FILE: case INT_KW_FIELD_RELATED_FIELD: case FIELD_OVERLAP_START:
    case FIELD_OVERLAP_END: case FIELD_OVERLAP_OFFSET_START: case FIELD_OVERLAP_OFFSET_END:
    case FIELD_STORE_TIME: case FIELD_READ_ONLY: case FIELD_NULLABLE: case NEXT_COLUMN_HIDDEN:
      return true;
    default:
      return false;
  }
}

bool indexKeyword(int32_t id) {
  return id == INT_KW_INDEX_NUMBER_SEGMENTS || id == INT_KW_INDEX_SEGMENT_FIELD || id == INT_KW_INDEX_SEGMENT_CASE ||
         id == INT_KW_INDEX_SEGMENT_DIRECTION || id == INDEX_UNIQUE || id == INDEX_NAME;
}

bool textKeyword(BODY_T* b, int32_t id, const char* value) {
  char** slot = id == TABLE_TABLESPACE ? &b->t->tableTablespace
                : id == INDEX_TABLESPACE ? &b->t->indexTablespace : &b->t->longTablespace;
  // Freeing first lets a repeated keyword replace the earlier text, as drvTextCopy would overwrite
  // the pointer.
  drvMemFree(slot);
  return drvTextCopy(slot, value);
}

// One keyword of the body.
void bodyKeyword(BODY_T* b, int32_t id, const char* keyword, char* value) {
  DRV_TABLE_T* t = b->t;
  SCRATCH_T* f = &b->field;
  int32_t n = 0;
  // Field and index keywords depend on context: they need a FIELD_NUMBER or INDEX_NUMBER line
  // before them. The error is posted by valueError, and the read loop in definitionBuild stops on
  // the pending error.
  if (fieldKeyword(id) && !f->active) return valueError(b, keyword, value);
  if (indexKeyword(id) && !b->index) return valueError(b, keyword, value);
  if (indexKeyword(id) && b->boundToCatalog && id != INDEX_NAME) return;
  switch (id) {
    case INT_KW_FIELD_NUMBER:
      if (!numberValue(b, keyword, value, 1, &n)) return;
      // An index block must be finished before a field block starts; a count of 2 with only one
      // segment field is reported here.
      if (!indexComplete(b)) {
        char text[API_ERROR_TEXT_SIZE];
        std::snprintf(text, sizeof text, "RowKeyDefintion not complete [%s]", tableNameOf(t));
        ldrPostError(DRVE_INT_VALUE, text);
        return;
      }
      // Repeating the current number continues the same field instead of merging it and starting
      // over.
      if (f->active && f->number == n) return;
      fieldMerge(b);
      f->active = true;
      f->number = n;
      return;
    case INT_KW_FIELD_NAME:
      drvMemFree(&f->name);
      drvTextCopy(&f->name, value);
      return;
    case INT_KW_FIELD_LENGTH: numberValue(b, keyword, value, 1, &f->length); return;
    case INT_KW_FIELD_PRECISION: numberValue(b, keyword, value, 0, &f->precision); return;
    case INT_KW_FIELD_INDEX: numberValue(b, keyword, value, 1, &f->mainIndex); return;
    case INT_KW_FIELD_RELATED_FILE: numberValue(b, keyword, value, 1, &f->relatedFile); return;
    case INT_KW_FIELD_RELATED_FIELD: numberValue(b, keyword, value, 0, &f->relatedField); return;
    case FIELD_OVERLAP_START: numberValue(b, keyword, value, 1, &f->overlapStart); return;
    case FIELD_OVERLAP_END:
      // The end is compared with a start that was already read; when the start comes later, this
      // test sees 0 and passes, and fieldMerge compares the two again.
      if (numberValue(b, keyword, value, 1, &n) && n < f->overlapStart) return valueError(b, keyword, value);
      f->overlapEnd = n;
      return;
    case FIELD_OVERLAP_OFFSET_START: numberValue(b, keyword, value, 1, &f->offsetStart); return;
    case FIELD_OVERLAP_OFFSET_END:
      if (numberValue(b, keyword, value, 1, &n) && n < f->offsetStart) return valueError(b, keyword, value);
      f->offsetEnd = n;
      return;
    case FIELD_STORE_TIME:
      if (!numberValue(b, keyword, value, INT32_MIN + 1, &n)) return;
      f->storeTimeGiven = true;
      // The remainder keeps the sign of the value: 90000 becomes 3600 and -90000 becomes -3600.
      f->storeTime = n % 86400;
      return;
    case FIELD_READ_ONLY:
      f->readOnly = wordValue(b, keyword, value, {"NO", "IGNORECHANGE", "ACCEPTCHANGE", "ERRORONCHANGE"});
      return;
    case FIELD_NULLABLE:
      n = wordValue(b, keyword, value, {"NO", "YES"});
      if (n >= 0) f->nullable = n;
      return;
    case NEXT_COLUMN_HIDDEN:
      if (wordValue(b, keyword, value, {"UPPERCASED"}) < 0) return;
      if (!t->connection->upperFunction) {
        char text[API_ERROR_TEXT_SIZE];
        std::snprintf(text, sizeof text, "[%s,%s,%s]", tableNameOf(t), keyword, value);
        ldrPostError(DRVE_NO_UPPER_FUNCTION, text);
        return;
      }
      // Only noted here. fieldMerge removes the following column once the block ends, so the
      // numbers of later fields in the file must already leave the hidden column out.
      f->nextHidden = true;
      return;
    case INT_KW_INDEX_NUMBER:
      if (!numberValue(b, keyword, value, 0, &n)) return;
      if (!indexComplete(b)) return valueError(b, keyword, value);
      // The last field is merged before the index record is added. In the other order, a shift
      // caused by that field would also reach the new index.
      fieldMerge(b);
      indexStart(b, n);
      return;
    case INDEX_NAME: indexNameMatch(b, value); return;
    case INT_KW_INDEX_NUMBER_SEGMENTS:
      if (!numberValue(b, keyword, value, 1, &n)) return;
      if (b->segmentsGiven) return valueError(b, keyword, value);
      // The array is sized once per index from this count, which is why a second count is refused
      // above and a segment beyond it is refused below. With a count of 2, the third segment field
      // is an error.
      drvSegmentsFree(b->index);
      if (!drvMemAllocZero(&b->index->segments, n * sizeof(DRV_SEGMENT_T))) return;
      b->index->segmentCount = n;
      b->segmentsGiven = true;
      return;
    case INT_KW_INDEX_SEGMENT_FIELD:
      if (!numberValue(b, keyword, value, 0, &n)) return;
      if (!b->segmentsGiven || b->segmentsFilled >= b->index->segmentCount) return valueError(b, keyword, value);
      b->index->segments[b->segmentsFilled++].field = n;
      return;
    case INT_KW_INDEX_SEGMENT_CASE:
    case INT_KW_INDEX_SEGMENT_DIRECTION: {
      DRV_SEGMENT_T* s = currentSegment(b);
      if (!s) return valueError(b, keyword, value);
      n = id == INT_KW_INDEX_SEGMENT_CASE ? wordValue(b, keyword, value, {"USED", "IGNORED"})
                                          : wordValue(b, keyword, value, {"ASCENDING", "DESCENDING"});
      if (n < 0) return;
      (id == INT_KW_INDEX_SEGMENT_CASE ? s->caseIgnored : s->descending) = n;
      return;
    }
    case INDEX_UNIQUE:
      n = wordValue(b, keyword, value, {"NO", "YES"});
      // The flag is stored the other way round from the keyword: UNIQUE NO gives 1, YES gives 0.
      if (n >= 0) b->index->notUnique = n == 0 ? 1 : 0;
      return;
    case PRIMARY_INDEX:
      if (!numberValue(b, keyword, value, 0, &n)) return;
      t->primaryIndex = n;
      b->primarySeen = true;
      // Index 0 is the record-number index, so choosing it also makes this a record-number table.
      // primaryZero then stops identityChoose from looking for a record-number column on its own.
      if (n == 0) {
        b->primaryZero = true;
        t->recnumTable = 1;
        drvRecnumColumnHide(t, 2);
      }
      return;
    case PRIMARY_INDEX_TRIGGER:
      n = wordValue(b, keyword, value, {"NO", "YES"});
      if (n >= 0) t->identityMethod = n ? triggerMethod() : DRV_RID_NONE;
      // Set for NO as well: an explicit "none" has to keep defaultMethodSet from putting in the
      // build's default.
      b->methodSeen = true;
      return;
    case GENERATE_RECORD_ID_METHOD:
      n = wordValue(b, keyword, value, {"NONE", "IDENTITY_COLUMN", "DISPENSER_TABLE", "EXTERNAL"});
      // The position is stored as the method itself, so the order of the words must follow the
      // DRV_RID values.
      if (n >= 0) t->identityMethod = n;
      b->methodSeen = true;
      return;
    case RECNUM_TABLE:
      n = wordValue(b, keyword, value, {"NO", "YES"});
      if (n >= 0) t->recnumTable = n;
      b->recnumTableSeen = true;
      return;
    case AUTO_SYSTEM_FILE: numberValue(b, keyword, value, 1, &t->header.identityFile); return;
    case AUTO_SYSTEM_FIELD: numberValue(b, keyword, value, 0, &t->header.identityField); return;
    case SYSTEM_FILE:
      n = wordValue(b, keyword, value, {"NO", "YES"});
      if (n >= 0) t->systemFile = n;
      return;
    case MAX_ROWS_FETCHED: numberValue(b, keyword, value, 0, &t->maxRowsFetched); return;
    case TABLE_CHARACTER_FORMAT:
      n = wordValue(b, keyword, value, {"OEM", "ANSI"});
      if (n >= 0) t->characterFormat = n;
      return;
    case REFIND_AFTER_SAVE:
    case GET_RID_AFTER_CREATE:
    case USE_DUMMY_ZERO_DATE:
      n = wordValue(b, keyword, value, {"NO", "YES"});
      if (n < 0) return;
      (id == REFIND_AFTER_SAVE ? t->refindAfterSave
                               : id == GET_RID_AFTER_CREATE ? t->getRidAfterCreate : t->useDummyZeroDate) = n;
      return;
    case DUMMY_UPDATE_COLUMN: numberValue(b, keyword, value, 0, &t->dummyUpdateColumn); return;
    case IDENTITY_CACHE_SIZE: numberValue(b, keyword, value, 0, &t->identityCacheSize); return;
    case TABLE_TABLESPACE:
    case INDEX_TABLESPACE:
    case LONG_TABLESPACE:
      textKeyword(b, id, value);
      return;
    case TRANSLATE_OEM_TO_ANSI:
      ldrPostError(DRVE_INT_KEYWORD,
                   "The intermediate file keyword TRANSLATE_OEM_TO_ANSI is no longer supported, please use "
                   "TABLE_CHARACTER_FORMAT.");
      return;
    default:
      // Reached by unknown keywords, whose id is 0, and by header keywords that appear after the
      // body has started.
      ldrPostError(DRVE_INT_KEYWORD, keyword);
      return;
  }
}

// The keyword id of a line read: the runtime's own, else 1000 + the
// driver's, else 0.
int32_t keywordOf(int16_t runtimeId, const char* keyword) {
  if (runtimeId > 0) return runtimeId;
  char upper[INT_TEXT];
  // The upper-casing works on a copy, because the caller still uses the keyword as it was read in
  // error texts.
  std::snprintf(upper, sizeof upper, "%s", keyword);
  ldrUpperString(0, upper);
  return drvKeywordId(upper);
}

// The intermediate file name of a plain name.
void intPathBuild(const char* name, char* out, size_t size) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  const char* dot = nullptr;
  // Only dots after the last separator count, and the last of them wins: "my.dir/cust.v1.dat"
  // becomes "my.dir/cust.v1.INT", and "my.dir/cust" becomes "my.dir/cust.INT".
  for (const char* p = base; *p; ++p)
    if (*p == '.' && p[1] != '.' && p[1] != '\\') dot = p;
  size_t n = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  std::snprintf(out, size, "%.*s.INT", static_cast<int>(n), name);
}

bool hasAtForm(const char* name) { return std::strchr(name, '@') != nullptr; }


// A record-number table with an index whose definition names no method
// takes the build's default method.
void defaultMethodSet(DRV_TABLE_T* t, const BODY_T* b) {
  // Any keyword that names a method blocks the default, as does a method that identityChoose has
  // already found; it must therefore run after identityChoose.
  if (!drvBuild.defaultIndexedMethod || b->methodSeen || !t->recnumTable || t->identityMethod != DRV_RID_NONE) return;
  for (int32_t i = 0; i < t->indexCount; ++i)
    if (!t->indexes[i].dropped) {
      t->identityMethod = drvBuild.defaultIndexedMethod;
      return;
    }
}

// Step 15: how the table's records are identified.
void identityChoose(DRV_TABLE_T* t, const BODY_T* b) {
  // Works from the strongest evidence down: a column named as a record number, the primary index
  // given in the file, the catalog's primary key, an indexed identity column, and last the
  // shortest unique index.
  DRV_GLOBALS_T* g = drvGlobals();
  DRV_CONNECTION_T* c = t->connection;
  DRV_TYPE_ENTRY_T* identity = drvIdentityTypeFind(c);
  auto isIdentityType = [&](const DRV_COLUMN_T& col) {
    return identity && identity->typeName && col.typeName && std::strcmp(identity->typeName, col.typeName) == 0;
  };
  // Looks at the primary index only if it has one segment on an existing column. A whole-number
  // column then makes this a record-number table when the connection maps to it and the file did
  // not settle the matter.
  auto primaryCheck = [&]() {
    DRV_INDEX_T* x = drvIndexFind(t, t->primaryIndex, 0);
    if (!x || x->segmentCount != 1) return;
    int32_t field = x->segments[0].field;
    if (field < 1 || field > t->columnCount) return;
    const DRV_COLUMN_T& col = t->columns[field - 1];
    if (!b->primaryZero && !b->recnumTableSeen && c->mapToRecnum && col.fieldType == DRV_TYPE_NUMERIC &&
        col.precision == 0)
      t->recnumTable = 1;
    if (isIdentityType(col)) t->identityMethod = identityChoiceMethod();
  };
  if (!b->primaryZero && !b->recnumTableSeen) {
    for (int32_t i = 0; i < t->columnCount; ++i) {
      const DRV_COLUMN_T& col = t->columns[i];
      if (drvNameEqual(col.columnName, "RECNUM") != 0 && drvNameEqual(col.columnName, "MXRECNUM") != 0) continue;
      t->recnumTable = 1;
      if (isIdentityType(col)) t->identityMethod = DRV_RID_IDENTITY_COLUMN;
      int32_t number = drvSingleSegmentIndexFind(t, col.field);
      // The number alone is ambiguous, since 0 may be index 0 or no index at all; the loop settles
      // which it is before the primary index is changed.
      bool indexed = false;
      for (int32_t k = 0; k < t->indexCount; ++k)
        if (!t->indexes[k].dropped && t->indexes[k].segmentCount == 1 && t->indexes[k].segments[0].field == col.field)
          indexed = true;
      if (indexed) {
        t->primaryIndex = number;
        if (g->defaultRecordIdentityHiding == 1 || number == 0) drvRecnumColumnHideField(t, col.field);
      }
      primaryCheck();
      return;
    }
  }
  // The counterpart of settingsWrite, which leaves out the record-number lines for a system file
  // without indexes.
  if (t->systemFile && t->indexCount == 0) t->recnumTable = 1;
  // A primary index from the file is final; the catalog's key and the searches below are only for
  // tables whose file does not name one.
  if (b->primarySeen) return;
  drvPrimaryKeyLoad(c, t);
  if (ldrLastError() != 0) return;
  if (t->primaryIndex == 0 && identity) {
    for (int32_t i = 0; i < t->columnCount; ++i) {
      const DRV_COLUMN_T& col = t->columns[i];
      if (col.fieldType == DRV_TYPE_OVERLAP || !isIdentityType(col)) continue;
      // The loop goes on after a hit, so with several indexed identity columns the last one
      // decides.
      if (int32_t number = drvSingleSegmentIndexFind(t, col.field)) {
        t->primaryIndex = number;
        t->recnumTable = 0;
        t->identityMethod = identityChoiceMethod();
      }
    }
  }
  if (t->primaryIndex == 0) {
    DRV_INDEX_T* best = nullptr;
    for (int32_t i = 0; i < t->indexCount; ++i) {
      DRV_INDEX_T& x = t->indexes[i];
      if (x.dropped || x.notUnique || x.number < 1) continue;
      // The strict comparison keeps the earlier index on a tie. Given unique indexes 1 with three
      // segments, 2 with one and 4 with one, index 2 is chosen.
      if (!best || x.segmentCount < best->segmentCount) best = &x;
    }
    if (best) {
      t->primaryIndex = best->number;
      t->recnumTable = 0;
    }
  }
  // Comes last because it may turn recnumTable on again for a single numeric column, after the
  // searches above have set it to 0.
  if (t->primaryIndex != 0) primaryCheck();
}

void registeredFail(DRV_TABLE_T* t, int32_t file) {
  // Unlinks the table from its connection's list. The head moves only if this table is the newest,
  // and each neighbour is joined to the other, so the list stays whole wherever the table stood.
  if (t->connection && t->file == file) {
    DRV_CONNECTION_T* c = t->connection;
    if (c->tables == t) c->tables = t->older;
    if (t->older) t->older->newer = t->newer;
    if (t->newer) t->newer->older = t->older;
  }
  drvTableFree(t);
  ldrUnregisterFile(file);
}

// Steps 6 to 18: the definition from the intermediate file and the catalog.
void definitionBuild(DRV_TABLE_T* t, const char* name, int32_t fileIn, bool atForm, bool* streamOpen) {
  // The steps depend on each other: names lead to the connection, the connection to columns and
  // indexes, and the body of the file then changes these. Each step returns on a pending error,
  // leaving the clean-up to FileOpen.
  DRV_GLOBALS_T* g = drvGlobals();
  char keyword[INT_TEXT] = "", value[INT_TEXT] = "";
  int16_t runtimeId = 0;
  bool haveBody = false;
  if (atForm) {
    const char* at = std::strrchr(name, '@');
    const char* hash = std::strchr(name, '#');
    // A hash behind the last @ belongs to the server text. "app#orders@main" gives schema app,
    // table orders and server main, while "orders@a#b" gives table orders, server a#b and no
    // schema.
    if (hash && hash > at) hash = nullptr;
    drvTextCopy(&t->serverName, at + 1);
    const char* start = hash ? hash + 1 : name;
    // The extra zeroed byte ends the string, as memcpy copies the characters without a terminator.
    if (hash && drvMemAllocZero(&t->schemaName, static_cast<uint32_t>(hash - name) + 1))
      std::memcpy(t->schemaName, name, hash - name);
    if (drvMemAllocZero(&t->tableName, static_cast<uint32_t>(at - start) + 1))
      std::memcpy(t->tableName, start, at - start);
  } else {
    // From number 1 up the file is opened here; below that the caller's stream is already open and
    // is simply read on.
    if (fileIn >= 1) {
      if (ldrIntFileOpen(t->rootName, 0) != 0) return;
      *streamOpen = true;
    } else {
      *streamOpen = true;
    }
    for (;;) {
      runtimeId = ldrIntFileRead(keyword, value);
      if (runtimeId < 0 || ldrLastError() != 0) return;
      if (!keyword[0]) break;
      int32_t id = keywordOf(runtimeId, keyword);
      if (id == INT_KW_DRIVER_NAME) {
        if (fileIn < 1 || drvNameEqual(value, drvBuild.driverName) != 0) {
          ldrPostError(DRVE_DRIVER_NAME, value);
          return;
        }
      } else if (id == INT_KW_DATABASE_NAME) {
        drvMemFree(&t->tableName);
        drvTextCopy(&t->tableName, value);
      } else if (id == INT_KW_SERVER_NAME) {
        drvMemFree(&t->serverName);
        drvTextCopy(&t->serverName, value);
      } else if (id == SCHEMA_NAME) {
        drvMemFree(&t->schemaName);
        drvTextCopy(&t->schemaName, value);
      } else {
        // This keyword already belongs to the body. It stays in keyword, value and runtimeId, and
        // the body loop handles it before reading another line.
        haveBody = true;
        break;
      }
    }
  }
  if (ldrLastError() != 0) return;
  if (!t->tableName) {
    char root[NAME_SIZE];
    std::snprintf(root, sizeof root, "%s", t->rootName);
    if (char* dot = std::strchr(root, '.')) *dot = 0;
    const char* base = root;
    for (const char* p = root; *p; ++p)
      if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    drvTextCopy(&t->tableName, base);
  }
  if (!t->serverName) drvTextCopy(&t->serverName, "");
  if (ldrLastError() != 0) return;
  DRV_CONNECTION_T* c = drvConnectionFind(t->serverName);
  if (!c) {
    // An unconnected server is logged in to with empty user and password texts; the connection is
    // then looked up again, as the login's result is found through the list.
    DRV_OP(Login)(t->serverName, "", "");
    if (ldrLastError() != 0) return;
    c = drvConnectionFind(t->serverName);
    if (!c) return;
  }
  t->connection = c;
  if (g->applicationCharFormat == DRV_CHARS_ANSI) drvAnsiToOem(t->tableName);
  for (char* text : {t->tableName, t->schemaName}) {
    if (!text) continue;
    // The names are brought to the case the server keeps for quoted identifiers before the catalog
    // is searched; for other case rules they stay as given.
    if (c->quotedIdentifierCase == SQL_IC_UPPER) ldrUpperString(0, text);
    else if (c->quotedIdentifierCase == SQL_IC_LOWER) ldrLowerString(0, text);
  }
  char schema[128] = "", catalog[128] = "";
  int32_t found = drvTableLookup(c, t, schema, catalog);
  if (ldrLastError() != 0) return;
  if (found == 0) {
    ldrPostError(DRVE_TABLE_NOT_FOUND, t->tableName);
    return;
  }
  t->isTable = found == 1 ? 1 : 0;
  // A schema from the file or the name form is kept; otherwise the one found by the lookup is
  // used, and failing that the user name.
  if (!t->schemaName) drvTextCopy(&t->schemaName, schema[0] ? schema : c->userName);
  if (catalog[0]) drvTextCopy(&t->catalogName, catalog);
  drvColumnsLoad(c, t);
  if (ldrLastError() != 0) return;
  if (t->columnCount == 0) {
    ldrPostError(DRVE_NO_COLUMNS, t->tableName);
    return;
  }
  if (drvBuild.indexesLoad) drvBuild.indexesLoad(c, t);
  else drvIndexCatalogRead(c, t);
  if (ldrLastError() != 0) return;
  BODY_T b{};
  b.t = t;
  scratchReset(&b.field);
  if (haveBody) {
    t->characterFormat = g->defaultTableCharFormat;
    while (ldrLastError() == 0) {
      bodyKeyword(&b, keywordOf(runtimeId, keyword), keyword, value);
      if (ldrLastError() != 0) break;
      runtimeId = ldrIntFileRead(keyword, value);
      if (runtimeId < 0 || !keyword[0]) break;
    }
    // Nothing follows the last block to close it, so the checks that a new number would trigger
    // are made here: the last index must be complete and the last field is merged.
    if (ldrLastError() == 0 && !indexComplete(&b)) {
      char text[API_ERROR_TEXT_SIZE];
      std::snprintf(text, sizeof text, "[%s,Index.%d]", tableNameOf(t), static_cast<int>(b.indexNumber));
      ldrPostError(DRVE_INDEX_INCOMPLETE, text);
    }
    if (ldrLastError() == 0) fieldMerge(&b);
  }
  // Also frees a field name left over when the body stopped on an error.
  scratchReset(&b.field);
  if (ldrLastError() != 0) return;
  // Must wait until the body is read, because -1 is how indexNameMatch knows a free catalog index,
  // and must precede identityChoose, which passes over numbers below 1. With highestIndex 3, two
  // unclaimed indexes become 4 and 5.
  for (int32_t i = 0; i < t->indexCount; ++i)
    if (t->indexes[i].number == -1) t->indexes[i].number = ++t->highestIndex;
  identityChoose(t, &b);
  if (ldrLastError() != 0) return;
  defaultMethodSet(t, &b);
  drvKeyBuffersAlloc(t);
  if (g->defaultRecordIdentityHiding == 1 && t->recnumTable) drvRecnumColumnHide(t, 1);
  drvMainIndexSet(t);
  if (t->recnumTable && t->primaryIndex == 0 && t->recnumColumn == 0) drvRecnumPrimaryIndexChoose(t);
  if (ldrLastError() == 0) drvForeignKeysLoad(c, t);
}
}  // namespace

bool drvServerHasPassword(const char* server) {
  if (!server) return false;
  char upper[1024];
  // The search runs on an upper-cased copy, so the keywords match in any case and the caller's
  // text is unchanged. FileOpen uses the answer to keep such a definition out of the cache.
  std::snprintf(upper, sizeof upper, "%s", server);
  for (char* p = upper; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return std::strstr(upper, "PWD=") || std::strstr(upper, "PASSWORD=");
}

DRV_EXPORT void DRV_OP(FileOpen)(char* name, int32_t mode, int32_t* fileNumber) {
  if (!drvIsInitialized() && drvInitialize() != 0) return;
  if (!name || !fileNumber) {
    ldrPostError(DRVE_BAD_ARGUMENT, nullptr);
    return;
  }
  DRV_GLOBALS_T* g = drvGlobals();
  int32_t fileIn = *fileNumber;
  // The sign only tells how the table is opened: -12 means that the stream is already open and the
  // table becomes file 12. The caller gets the positive number back.
  int32_t file = fileIn < 0 ? -fileIn : fileIn;
  *fileNumber = file;
  DRV_TABLE_T* t = nullptr;
  if (!drvMemAllocZero(&t, sizeof *t)) return;
  drvTableInit(t);
  bool atForm = fileIn >= 1 && hasAtForm(name);
  char intPath[NAME_SIZE * 2];
  if (fileIn < 1) std::snprintf(intPath, sizeof intPath, "%s", name);
  else if (!atForm) intPathBuild(name, intPath, sizeof intPath);
  else intPath[0] = 0;
  if (!atForm && g->useCache) {
    uint16_t e = static_cast<uint16_t>(drvCacheRead(t, intPath));
    // These results only mean that the cache cannot be used, so they are cleared and the
    // definition is built in full. Any other error stays pending and ends the open.
    if (e == DRVE_CACHE_STALE || e == DRVE_CACHE_LEVEL || e == DRVE_CACHE_MISSING ||
        (!g->reportCacheErrors && (e == DRVE_CACHE_SHORT || e == DRVE_CACHE_SIGNATURE || e == DRVE_CACHE_OPEN)))
      ldrClearErrors();
  }
  t->openMode = mode;
  bool streamOpen = fileIn < 1;
  if (ldrLastError() == 0 && t->fromCache) {
    drvTextCopy(&t->rootName, name);
    // A cached definition still needs a live connection, so the server is looked up or logged in
    // to just as in definitionBuild.
    DRV_CONNECTION_T* c = drvConnectionFind(t->serverName ? t->serverName : "");
    if (!c) {
      DRV_OP(Login)(t->serverName ? t->serverName : "", "", "");
      c = ldrLastError() == 0 ? drvConnectionFind(t->serverName ? t->serverName : "") : nullptr;
    }
    t->connection = c;
  } else if (ldrLastError() == 0) {
    drvTextCopy(&t->rootName, fileIn < 1 || atForm ? name : intPath);
    definitionBuild(t, name, fileIn, atForm, &streamOpen);
  }
  if (ldrLastError() == 0 && t->connection) {
    drvRelationsBuild(t);
    t->committed = 1;
    t->file = file;
    DRV_CONNECTION_T* c = t->connection;
    // The table goes to the head of the connection's list, newest first, and is registered in the
    // same step; registeredFail undoes both.
    t->older = c->tables;
    t->newer = nullptr;
    if (c->tables) c->tables->newer = t;
    c->tables = t;
    ldrRegisterFile(file, &t->header);
  }
  // After a failure the first error stays pending; the stream closes all the same.
  if (streamOpen) ldrIntFileClose(0);
  if (ldrLastError() == 0) {
    // Activation addresses the table by file number, so it has to follow the registration.
    ldrSetAttribute(file, -1, 0, MX_FIELD_ACTIVE, 1);
    t->columnsActivated = 1;
  }
  if (ldrLastError() != 0 || !t->connection) {
    // Finding this table's own header under the number shows that registration took place; only
    // then is there a list entry and a registration to undo.
    bool registered = ldrGetFileRecord(file) == &t->header;
    if (registered) registeredFail(t, file);
    else drvTableFree(t);
    return;
  }
  if (drvBuild.openEnd) {
    // Runs on a registered and activated table, so a failure here needs the full undo, not just
    // drvTableFree.
    drvBuild.openEnd(t->connection, t);
    if (ldrLastError() != 0) {
      registeredFail(t, file);
      return;
    }
  }
  DRV_OP(FileClear)(file);
  // Only a definition built in this call is written: one that came from the cache is already
  // there, and the name@server form has no intermediate file behind it.
  if (!atForm && g->useCache && !t->fromCache && !drvServerHasPassword(t->serverName))
    drvCacheWrite(t, name);
}
