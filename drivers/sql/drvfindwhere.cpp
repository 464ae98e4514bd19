// The WHERE, ORDER BY, select-list and FOR UPDATE texts of the find statements.
#include <cstdlib>
#include <cstring>

#include "drvfind.h"
#include "drvsql.h"

// Writes the SQL pieces of a find from a table's index and column buffers. drvIndexSegmentsExpand
// first resolves an index into plain columns and stores its ORDER BY texts; drvFindWhereBuild then
// turns the key values into conditions with markers, listing parameters in marker order. Modes 0
// to 4 stand for less, less or equal, equal, greater or equal, and greater. The builders return
// false on failure, and a partly written text must then not be used.
int32_t drvNullDirection(int32_t descending, int32_t nullCollation, int32_t mode) {
  bool forward = mode == 3 || mode == 4, backward = mode == 0 || mode == 1;
  // The result is 1 when nulls lie ahead in the direction of the find and -1 when they lie behind.
  // With nulls sorted low, an ascending segment read forward has passed them already, hence -1;
  // read backward it still meets them, hence 1.
  if (nullCollation == SQL_NC_LOW) return (descending ? backward : forward) ? -1 : 1;
  if (nullCollation == SQL_NC_HIGH) return (descending ? forward : backward) ? -1 : 1;
  return 1;
}

DRV_COLUMN_T* drvSegmentColumn(DRV_TABLE_T* t, const DRV_SEGMENT_T* s) { return drvFieldColumn(t, s->field); }

// The upper-case shadow of a case-ignored segment's column, or null.
static const char* shadowName(DRV_TABLE_T* t, const DRV_SEGMENT_T* s, const DRV_COLUMN_T* c) {
  if (!s->caseIgnored || !c) return nullptr;
  // hiddenCompanion counts from 1, and just a hidden column of kind 0 serves as a shadow.
  int32_t h = c->hiddenCompanion;
  if (h < 1 || h > t->hiddenCount || t->hidden[h - 1].kind != 0) return nullptr;
  return t->hidden[h - 1].columnName;
}

const char* drvSegmentName(DRV_TABLE_T* t, const DRV_SEGMENT_T* s) {
  DRV_COLUMN_T* c = drvSegmentColumn(t, s);
  if (!c) return "";
  const char* shadow = shadowName(t, s, c);
  return shadow ? shadow : c->columnName;
}

// Copies field, case and direction but starts with empty snapshots, so two segments never own the
// same saved text. On failure the old list remains for the caller to free.
static bool segmentAdd(DRV_SEGMENT_T** list, int32_t* count, int32_t field, const DRV_SEGMENT_T& from) {
  void* grown = std::realloc(*list, static_cast<size_t>(*count + 1) * sizeof(DRV_SEGMENT_T));
  if (!grown) {
    ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
    return false;
  }
  *list = static_cast<DRV_SEGMENT_T*>(grown);
  (*list)[(*count)++] = DRV_SEGMENT_T{field, from.caseIgnored, from.descending, nullptr, 0, nullptr, 0};
  return true;
}

static bool orderByBuild(DRV_TABLE_T* t, DRV_INDEX_T* x) {
  for (int32_t k = 0; k < 2; ++k) {
    DRV_TEXT_T text{};
    for (int32_t i = 0; i < x->newSegmentCount; ++i) {
      const DRV_SEGMENT_T& s = x->newSegments[i];
      // The second text flips each direction: "A ASC,B DESC" becomes "A DESC,B ASC", the exact
      // reverse order for reading backward.
      bool down = (s.descending != 0) != (k == 1);
      if (!drvTextAppend(&text, i == 0 ? "ORDER BY " : ",") ||
          !drvTextAppendName(&text, t->connection, drvSegmentName(t, &s)) ||
          !drvTextAppend(&text, down ? " DESC" : " ASC")) {
        drvTextFree(&text);
        return false;
      }
    }
    drvMemFree(&x->texts[k]);
    // Ownership of the buffer passes to the index, so text is not freed here.
    x->texts[k] = text.data;  // null for an index without segments
  }
  return true;
}

// Does its work once per index; later calls return at once and don't notice changes to
// x->segments.
bool drvIndexSegmentsExpand(DRV_TABLE_T* t, DRV_INDEX_T* x) {
  if (x->newSegments || x->texts[0]) return true;
  DRV_SEGMENT_T* list = nullptr;
  int32_t count = 0;
  bool ok = true;
  for (int32_t i = 0; ok && i < x->segmentCount; ++i) {
    const DRV_SEGMENT_T& s = x->segments[i];
    // Field 0 is the record number, which is dropped from the key when the table has no column for
    // it.
    if (s.field == 0) {
      if (t->recnumColumn >= 1) ok = segmentAdd(&list, &count, 0, s);
      continue;
    }
    DRV_COLUMN_T* c = drvFieldColumn(t, s.field);
    if (c && c->fieldType == DRV_TYPE_OVERLAP) {
      // An overlap has no column of its own on the server, so the columns it spans take its place.
      // An overlap of fields 2 to 3 gives segments 2 and 3, both with its case and direction.
      for (int32_t f = c->overlapFirst; ok && f >= 1 && f <= c->overlapLast && f <= t->columnCount; ++f)
        if (t->columns[f - 1].fieldType != DRV_TYPE_OVERLAP) ok = segmentAdd(&list, &count, f, s);
    } else {
      ok = segmentAdd(&list, &count, s.field, s);
    }
  }
  if (!ok) {
    std::free(list);
    return false;
  }
  // Has to be stored before orderByBuild, which reads the segments from the index.
  x->newSegments = list;
  x->newSegmentCount = count;
  return orderByBuild(t, x);
}

// A key value that restricts the find (an empty one, a numeric 0 or a
// dummy zero date does not).
static bool significant(const DRV_CONNECTION_T* cn, const DRV_COLUMN_T* c) {
  if (!c->assigned || !c->value || !c->value[0]) return false;
  if (c->fieldType == DRV_TYPE_NUMERIC) return std::strcmp(c->value, "0") != 0;
  if (c->fieldType == DRV_TYPE_DATE) {
    const char* dummy = cn ? cn->defaults.dummyZeroDate : nullptr;
    return c->nullable || !dummy || std::strcmp(c->value, dummy) != 0;
  }
  return true;
}

// Ties a text to its parameter list so that both grow together. Separate writers let the same
// group be written to the main text and to an alternative.
struct WHERE_WRITER_T {
  DRV_TABLE_T* t;
  DRV_TEXT_T* text;
  DRV_PARAMS_T* params;
};

static bool nameWrite(WHERE_WRITER_T& w, const DRV_SEGMENT_T& s) {
  return drvTextAppendName(w.text, w.t->connection, drvSegmentName(w.t, &s));
}

// The value of a key segment: always a marker. A case-ignored segment on its
// shadow column compares the upper-cased value: through the server's
// upper-case function when it has one, else upper-cased by the runtime.
static bool valueWrite(WHERE_WRITER_T& w, const DRV_SEGMENT_T& s) {
  DRV_COLUMN_T* c = drvSegmentColumn(w.t, &s);
  bool shadow = shadowName(w.t, &s, c) != nullptr;
  const char* function = w.t->connection ? w.t->connection->upperFunction : nullptr;
  bool ok;
  if (shadow && function && function[0]) {
    // A function given as an ODBC escape needs its brace closed: "{fn UCASE" yields "{fn
    // UCASE(?)}", while "UPPER" yields "UPPER(?)".
    ok = drvTextAppend(w.text, function) && drvTextAppend(w.text, "(?)") &&
         (function[0] != '{' || drvTextAppend(w.text, "}"));
  } else {
    ok = drvTextAppend(w.text, "?");
  }
  // The flag asks for an upper-cased value just when the server has no function to do it.
  return ok && drvParamAdd(w.params, s.field, shadow && !(function && function[0]) ? 1 : 0);
}

static bool filterOn(const DRV_TABLE_T* t) { return t->filterActive && t->filter && t->filter[0]; }

// The pointer handed back holds until the next call, which may move the array.
static bool alternativeAdd(DRV_WHERE_T* w, DRV_ALTERNATIVE_T** made) {
  void* grown = std::realloc(w->alternatives, static_cast<size_t>(w->alternativeCount + 1) * sizeof(DRV_ALTERNATIVE_T));
  if (!grown) {
    ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
    return false;
  }
  w->alternatives = static_cast<DRV_ALTERNATIVE_T*>(grown);
  *made = &w->alternatives[w->alternativeCount++];
  **made = DRV_ALTERNATIVE_T{};
  return true;
}

// The conditions of one group (the first g segments): equality on the first
// g-1, the mode's comparison on the last.
static bool groupWrite(WHERE_WRITER_T& w, DRV_INDEX_T* x, int32_t g, int32_t m, bool lastNull, int32_t dir) {
  // The caller supplies the outer parentheses. For two segments and mode 3 this writes "A = ?) AND
  // (B >= ?".
  for (int32_t i = 0; i < g; ++i) {
    const DRV_SEGMENT_T& s = x->newSegments[i];
    DRV_COLUMN_T* c = drvSegmentColumn(w.t, &s);
    if (i > 0 && !drvTextAppend(w.text, ") AND (")) return false;
    if (!nameWrite(w, s)) return false;
    // A leading segment that is null, or nullable and unassigned, gets IS NULL and no marker,
    // because "= ?" matches no row for a null.
    if (i < g - 1) {
      bool ok = !c->isNull && (!c->nullable || c->assigned) ? drvTextAppend(w.text, " = ") && valueWrite(w, s)
                                                            : drvTextAppend(w.text, " IS NULL ");
      if (!ok) return false;
      continue;
    }
    // The caller skips null starts with nulls ahead, so here nulls lie behind and all rows with a
    // value lie ahead.
    if (lastNull) return drvTextAppend(w.text, " IS NOT NULL ");
    // Indexed by mode. In a descending segment the later rows hold smaller values, so the signs
    // are turned round.
    static const char* const up[5] = {" < ", " <= ", " = ", " >= ", " > "};
    static const char* const down[5] = {" > ", " >= ", " = ", " <= ", " < "};
    if (!drvTextAppend(w.text, (s.descending ? down : up)[m]) || !valueWrite(w, s)) return false;
    // SQL comparisons are not true for nulls, so null rows still ahead have to be named: "B >= ?
    // OR B IS NULL".
    if ((c->nullable && dir == 1) || (dir == -1 && !c->assigned)) {
      if (!drvTextAppend(w.text, " OR ") || !nameWrite(w, s) || !drvTextAppend(w.text, " IS NULL")) return false;
    }
  }
  return true;
}

bool drvFindWhereBuild(DRV_TABLE_T* t, DRV_INDEX_T* x, int32_t mode, DRV_WHERE_T* w, bool alternatives) {
  drvTextClear(&w->text);
  w->params.count = 0;
  // Alternatives are dropped just when new ones are asked for; otherwise those from an earlier
  // build stay.
  if (alternatives) {
    drvWhereFree(w);
  }
  if (mode < 0 || mode > 4) {
    ldrPostError(DRVE_BAD_ARGUMENT, nullptr);
    return false;
  }
  // The override stands alone: neither key, filter nor parameters are added to it.
  if (t->overrideCondition) {
    return drvTextAppend(&w->text, "WHERE (((") && drvTextAppend(&w->text, t->overrideCondition) &&
           drvTextAppend(&w->text, ")))");
  }
  if (!x) return true;
  if (!drvIndexSegmentsExpand(t, x)) return false;
  int32_t n = x->newSegmentCount;
  // From here on segment columns are used without a null test, so a missing one has to stop the
  // build now.
  for (int32_t i = 0; i < n; ++i) {
    if (!drvSegmentColumn(t, &x->newSegments[i])) {
      ldrPostError(DRVE_RECNUM_INDEX, t->tableName);
      return false;
    }
  }
  bool any = false;
  for (int32_t i = 0; i < n && !any; ++i) any = significant(t->connection, drvSegmentColumn(t, &x->newSegments[i]));
  // An untouched buffer with no key value means a find from the start or end of the file,
  // restricted by the filter at most. An empty text with a true result is therefore valid.
  if (!t->changed && !t->status && mode != 2 && !any) {
    if (!filterOn(t)) return true;
    return drvTextAppend(&w->text, "WHERE (") && drvTextAppend(&w->text, t->filter) && drvTextAppend(&w->text, ")");
  }
  WHERE_WRITER_T main{t, &w->text, &w->params};
  if (mode == 2) {
    for (int32_t i = 0; i < n; ++i) {
      const DRV_SEGMENT_T& s = x->newSegments[i];
      DRV_COLUMN_T* c = drvSegmentColumn(t, &s);
      if (!drvTextAppend(&w->text, i == 0 ? "WHERE (((" : ") AND (") || !nameWrite(main, s)) return false;
      // An unassigned, empty date is looked up as null too. For A = 5 and a null B the text is
      // "WHERE (((A = ?) AND (B IS NULL)))".
      bool isNull = c->isNull ||
                    (c->fieldType == DRV_TYPE_DATE && !c->assigned && (!c->value || !c->value[0]));
      bool ok = isNull ? drvTextAppend(&w->text, " IS NULL") : drvTextAppend(&w->text, " = ") && valueWrite(main, s);
      if (!ok) return false;
    }
  } else {
    bool withAlternatives = alternatives && n >= 2;
    int32_t m = mode;
    int32_t collation = t->connection ? t->connection->nullCollation : SQL_NC_HIGH;
    // Goes from the full key to its first segment, joining groups with OR. Two plain segments in
    // mode 3 give "WHERE (((A = ?) AND (B >= ?)) OR ((A > ?)))" with parameters A, B, A.
    for (int32_t g = n; g >= 1; --g) {
      if (g < n && w->text.length > 0) {
        // Once a longer group is written it covers the rows with an equal prefix, so shorter
        // groups must be strict or they would bring in rows before the start.
        if (m == 3) m = 4;
        if (m == 1) m = 0;
      }
      const DRV_SEGMENT_T& s = x->newSegments[g - 1];
      DRV_COLUMN_T* c = drvSegmentColumn(t, &s);
      bool lastNull = c->nullable && (c->isNull || (c->fieldType == DRV_TYPE_DATE && !c->assigned));
      int32_t dir = drvNullDirection(s.descending, collation, m);
      // Nothing sorts beyond a null when nulls come last in this direction, so the group is
      // skipped. The next shorter one turns inclusive to keep the rows this group would have
      // covered: with B null, mode 4 becomes "A >= ?".
      if (lastNull && dir == 1) {
        if (m == 4) m = 3;
        else if (m == 0) m = 1;
        continue;
      }
      bool ok;
      if (w->text.length > 0) ok = drvTextAppend(&w->text, ")) OR ((");
      else if (filterOn(t))
        ok = drvTextAppend(&w->text, "WHERE (") && drvTextAppend(&w->text, t->filter) &&
             drvTextAppend(&w->text, ") AND (((");
      else ok = drvTextAppend(&w->text, "WHERE (((");
      if (!ok || !groupWrite(main, x, g, m, lastNull, dir)) return false;
      // Each group is also stored as a statement condition without the OR between groups, longest
      // first: "WHERE ((A = ?) AND (B >= ?))", then "WHERE ((A > ?))". With one segment there
      // would be nothing to split.
      if (withAlternatives) {
        DRV_ALTERNATIVE_T* a = nullptr;
        if (!alternativeAdd(w, &a)) return false;
        a->segments = g;
        WHERE_WRITER_T alt{t, &a->text, &a->params};
        ok = filterOn(t) ? drvTextAppend(&a->text, "WHERE (") && drvTextAppend(&a->text, t->filter) &&
                               drvTextAppend(&a->text, ") AND ((")
                         : drvTextAppend(&a->text, "WHERE ((");
        if (!ok || !groupWrite(alt, x, g, m, lastNull, dir) || !drvTextAppend(&a->text, "))")) return false;
      }
    }
  }
  // The text is still empty if all groups were skipped, and then there are no parentheses to
  // close.
  return w->text.length == 0 || drvTextAppend(&w->text, ")))");
}

static const char* recnumColumnName(const DRV_TABLE_T* t) {
  if (t->recnumColumn < 1 || t->recnumColumn > t->hiddenCount) return nullptr;
  const DRV_HIDDEN_COLUMN_T& h = t->hidden[t->recnumColumn - 1];
  return h.column && h.column->columnName ? h.column->columnName : h.columnName;
}

// Appends to out without clearing it. The order, record-number column first, is what the
// positional binding in drvResultColumnsBind relies on.
bool drvSelectListBuild(DRV_TABLE_T* t, DRV_TEXT_T* out) {
  bool first = true;
  auto item = [&](const char* name) {
    bool ok = (first || drvTextAppend(out, ",  ")) && drvTextAppendName(out, t->connection, name);
    first = false;
    return ok;
  };
  if (const char* rid = recnumColumnName(t))
    if (!item(rid)) return false;
  for (int32_t i = 0; i < t->columnCount; ++i) {
    const DRV_COLUMN_T& c = t->columns[i];
    if (c.fieldType == DRV_TYPE_OVERLAP || (!c.active && !t->selectAllColumns)) continue;
    if (!item(c.columnName)) return false;
  }
  return true;
}

bool drvForUpdateBuild(DRV_TABLE_T* t, DRV_TEXT_T* out) {
  if (!drvTextAppend(out, "FOR UPDATE OF")) return false;
  bool first = true;
  auto item = [&](const char* name) {
    bool ok = drvTextAppend(out, first ? " " : ",  ") && drvTextAppendName(out, t->connection, name);
    first = false;
    return ok;
  };
  // Unlike the select list, this names inactive columns too, followed by the hidden ones.
  for (int32_t i = 0; i < t->columnCount; ++i)
    if (t->columns[i].fieldType != DRV_TYPE_OVERLAP && !item(t->columns[i].columnName)) return false;
  for (int32_t i = 0; i < t->hiddenCount; ++i) {
    const DRV_HIDDEN_COLUMN_T& h = t->hidden[i];
    // A hidden column of kind 1 goes by the name of its attached column when that has one; the
    // rest use their own name.
    const char* name = h.kind == 1 && h.column && h.column->columnName ? h.column->columnName : h.columnName;
    if (!item(name)) return false;
  }
  return true;
}
