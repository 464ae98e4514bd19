// Constraint blocks: the preparation of a find (seeding the buffer and
// classifying the entries), the text of the tests and their compilation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "consprivate.h"
#include "dbops.h"
#include "expparse.h"
#include "expr.h"
#include "mxerror.h"
#include "number.h"
#include "sysservices.h"

namespace {
// Turns the entries of a constraint block into buffer seeds and up to three compiled tests.
// consPrepare resets the entry classes, lets classifySegments walk the index segments to seed the
// main file's buffer and mark range and filter entries, and lets classifyRest place the remaining
// ones. consTestText then writes the entries of one class as text, and consCompile turns that text
// into an owned word block. Seeding is repeated on each call, the tests are built only while
// block->prepared is 0. The steps hand on their results in the entries' cls, op and value fields,
// so their order matters.
int32_t attr(int32_t file, int32_t a, int32_t b, int32_t id) { return Get_Attribute(file, a, b, id); }
int32_t nativeLength(int32_t file, int32_t field) { return attr(file, field, 0, MX_FIELD_NATIVE_LENGTH); }

// Operators whose matches begin at the value when reading upwards, so the value can seed the
// buffer. EQ and STARTS are in both groups, because their matches lie together and bound the scan
// at both ends.
bool startOp(uint8_t op) { return op == CONS_OP_EQ || op == CONS_OP_GE || op == CONS_OP_GT || op == CONS_OP_STARTS; }
bool endOp(uint8_t op) { return op == CONS_OP_LT || op == CONS_OP_LE || op == CONS_OP_EQ || op == CONS_OP_STARTS; }

bool hasSameOnField(CONSTRAINT_FILE_T* node, const CONSTRAINT_ENTRY_T* e, int32_t sf) {
  for (CONSTRAINT_ENTRY_T* x = node->first; x; x = x->next)
    if (x->field == sf && x->file == e->file && x->kind == e->kind && x->op == e->op) return true;
  return false;
}

// A copy of an entry on the segment field, comparing its leading characters.
void appendDerived(CONSTRAINT_FILE_T* node, const CONSTRAINT_ENTRY_T* e, int32_t sf, int32_t file) {
  // The copy goes to the tail of the list classifySegments is walking, so the same pass still
  // reaches it and gives it its class on its own segment.
  auto* d = static_cast<CONSTRAINT_ENTRY_T*>(std::calloc(1, sizeof(CONSTRAINT_ENTRY_T)));
  // Without memory the copy is just left out: it only narrows the range, and the original entry
  // still gets its own test.
  if (!d) return;
  *d = *e;
  d->next = nullptr;
  d->field = sf;
  d->cls = CONS_CLASS_NONE;
  d->leftLength = uint8_t(nativeLength(file, sf));
  // The struct copy shares the value pointer. The copy needs its own text, because appendTerm cuts
  // the value in place and would otherwise shorten the original too.
  if (e->value) {
    size_t length = std::strlen(e->value);
    d->value = static_cast<char*>(std::malloc(length + 1));
    if (!d->value) sysFatalError("consprepare.cpp", __LINE__, "constraint->value != ((void *)0)");
    std::memcpy(d->value, e->value, length + 1);
  }
  node->last->next = d;
  node->last = d;
}

// The summed native length of the segments from s on whose fields follow
// each other without a gap.
int32_t contiguousSpan(int32_t file, int32_t index, int32_t s, int32_t segments) {
  int32_t field = attr(file, index, s, MX_INDEX_SEGMENT_FIELD);
  // The offset the next segment's field must have. With fields of length 10 at offset 20, 5 at 30
  // and 3 at 40, the span is 15: after two segments the expected offset is 35, and 40 ends the
  // run.
  int32_t end = attr(file, field, 0, MX_FIELD_OFFSET);
  int32_t span = 0;
  for (int32_t k = s; k <= segments; ++k) {
    int32_t f = attr(file, index, k, MX_INDEX_SEGMENT_FIELD);
    if (f == 0 || attr(file, f, 0, MX_FIELD_OFFSET) != end) break;
    int32_t length = nativeLength(file, f);
    span += length;
    end += length;
  }
  return span;
}

// Segments are taken in index order because a later one can seed or bound the scan only while
// those before it do. An entry is classified by the first segment that can use it; one that no
// segment can use keeps CONS_CLASS_NONE for classifyRest.
void classifySegments(CONSTRAINT_BLOCK_T* block, CONSTRAINT_FILE_T* node) {
  const int32_t file = block->file, index = block->index;
  const bool backward = block->mode == FIND_LT || block->mode == FIND_LE;
  bool seeding = true, ranging = true;
  int32_t segments = attr(file, index, 0, MX_INDEX_NUMBER_SEGMENTS);
  for (int32_t s = 1; s <= segments && !errState.pending; ++s) {
    int32_t sf = index == 0 ? 0 : attr(file, index, s, MX_INDEX_SEGMENT_FIELD);
    bool descending = index != 0 && attr(file, index, s, MX_INDEX_SEGMENT_DIRECTION) == 1;
    // From here on this is the direction in which the scan meets the values: a descending segment
    // read backward runs ascending.
    if (backward) descending = !descending;
    int32_t covered = 0;
    bool anyStart = false, anyEnd = false;
    for (CONSTRAINT_ENTRY_T* e = node->first; e && !errState.pending; e = e->next) {
      if (e->cls != CONS_CLASS_NONE || !consOnField(file, e->field, sf)) continue;
      bool start = false, end = false;
      // The other file's record does not change during the find when no relation leads to it, so
      // such an entry acts like one with a fixed value.
      if (e->kind == CONS_KIND_VALUE ||
          (e->kind == CONS_KIND_FIELDS && !consReaches(block, e->file, e->otherFile))) {
        start = startOp(e->op);
        end = endOp(e->op);
        // In a descending scan the upper bound comes first: LE then seeds the buffer and GE ends
        // the scan.
        if (descending) std::swap(start, end);
        if (e->op == CONS_OP_EQ) covered += nativeLength(file, e->field);
        if (start && seeding) {
          // A field compared with a field of an unrelated file seeds from
          // that field's current value; its test keeps reading the field.
          std::string value;
          if (e->kind == CONS_KIND_FIELDS) value = consFieldValueText(e->otherFile, e->otherField);
          Set_Attribute(file, 0, 0, MX_FILE_STATUS, 0);
          consSeedValue(file, e, e->field, e->kind == CONS_KIND_VALUE ? e->value : value.c_str(), descending ? 0 : 4);
        }
      } else if (e->kind == CONS_KIND_RELATE && !block->relateFlag) {
        start = end = true;
        e->op = CONS_OP_EQ;
        covered += nativeLength(file, e->field);
        if (seeding) {
          Set_Attribute(file, 0, 0, MX_FILE_STATUS, 0);
          consSeedRelate(file, e);
        }
      }
      if (!seeding) start = false;
      if (!ranging) end = false;
      // An overlapping field can end the scan only if it begins where the segment begins and the
      // index holds all of it in one piece. A field of 20 over a lone segment of 5 fails this, so
      // a copy limited to 5 characters bounds the range, while the full entry is tested elsewhere.
      if (end && e->field != sf) {
        if (attr(file, e->field, 0, MX_FIELD_OFFSET) != attr(file, sf, 0, MX_FIELD_OFFSET)) {
          end = false;
        } else if (nativeLength(file, e->field) > contiguousSpan(file, index, s, segments)) {
          end = false;
          if (!hasSameOnField(node, e, sf)) appendDerived(node, e, sf, file);
        }
      }
      // Range is preferred to filter when an entry does both, so an EQ entry is tested once, as a
      // range.
      if (block->relateFlag && e->kind == CONS_KIND_RELATE) e->cls = CONS_CLASS_AFTER;
      else if (end) e->cls = CONS_CLASS_RANGE;
      else if (start) e->cls = CONS_CLASS_FILTER;
      anyStart = anyStart || start;
      anyEnd = anyEnd || end;
    }
    seeding = anyStart;
    // Later segments are ordered only within equal values of this one, so equalities must cover
    // its full length. With city = X, name <= M is a range entry. With city >= X nothing ends the
    // scan on city, ranging stops, and name <= M becomes a filter in classifyRest.
    ranging = anyEnd && covered >= nativeLength(file, sf);
  }
}

void classifyRest(CONSTRAINT_BLOCK_T* block) {
  for (CONSTRAINT_FILE_T* n = block->files; n; n = n->next) {
    for (CONSTRAINT_ENTRY_T* e = n->first; e; e = e->next) {
      // Must run after classifySegments, whose classes are kept.
      if (e->cls != CONS_CLASS_NONE) continue;
      // For an entry of the main file this is provisional, as the switch below sets its class in
      // each case. An entry of another file that no relation reaches stays without a class and
      // enters none of the three tests.
      if (consReaches(block, block->file, e->file)) e->cls = CONS_CLASS_AFTER;
      if (e->file != block->file) continue;
      switch (e->kind) {
        case CONS_KIND_VALUE: e->cls = CONS_CLASS_FILTER; break;
        case CONS_KIND_RELATE: e->cls = block->relateFlag ? CONS_CLASS_AFTER : CONS_CLASS_FILTER; break;
        case CONS_KIND_FIELDS:
          // If a relation leads to the other file, its record is there only after the relate, so
          // the comparison has to wait.
          e->cls = consReaches(block, e->file, e->otherFile) ? CONS_CLASS_AFTER : CONS_CLASS_FILTER;
          break;
        default: e->cls = CONS_CLASS_AFTER; break;
      }
    }
  }
}

// ---- Test texts ---------------------------------------------------------------------
void appendReference(std::string& out, int32_t file, int32_t field) {
  // The letter tells the value type: field 2 of file 3 becomes |FN3,2 for type 1, |FD3,2 for type
  // 2 and |FS3,2 for other types.
  int32_t type = attr(file, field, 0, MX_FIELD_TYPE);
  char text[40];
  std::snprintf(text, sizeof text, "|F%c%d,%d", type == 1 ? 'N' : type == 2 ? 'D' : 'S', file, field);
  out += text;
}

const char* opText(uint8_t op) {
  switch (op) {
    case CONS_OP_LT: return "<";
    case CONS_OP_LE: return "<=";
    case CONS_OP_EQ: return "=";
    case CONS_OP_GE: return ">=";
    case CONS_OP_GT: return ">";
    case CONS_OP_NE: return "<>";
    // STARTS has no operator of its own; appendTerm adds the "*" that makes it a MATCHES pattern.
    case CONS_OP_MATCHES: case CONS_OP_STARTS: return " MATCHES ";
    case CONS_OP_CONTAINS: return " CONTAINS ";
    default: return "?";
  }
}

// 0xFF asks for the entries of all classes in one text. Shortened copies, known by their
// leftLength, are written only for the range, since the full entry they come from is tested
// anyway.
bool qualifies(const CONSTRAINT_ENTRY_T* e, int32_t cls) {
  if (cls == 0xFF) return e->leftLength == 0;
  if (e->cls != cls) return false;
  return cls == CONS_CLASS_RANGE || e->leftLength == 0;
}

void appendTerm(std::string& out, CONSTRAINT_ENTRY_T* e) {
  out += "(";
  switch (e->kind) {
    case CONS_KIND_VALUE: {
      // With leftLength 5 the value SMITHSON is cut to SMITH, and the equality becomes STARTS,
      // since only leading characters are compared: (|FS3,2 MATCHES "SMITH*"). Both changes stay
      // in the entry.
      if (e->leftLength && e->value && std::strlen(e->value) > e->leftLength) e->value[e->leftLength] = 0;
      if (e->leftLength && e->op == CONS_OP_EQ) e->op = CONS_OP_STARTS;
      appendReference(out, e->file, e->field);
      out += opText(e->op);
      std::string value = e->value ? e->value : "";
      if (e->op == CONS_OP_STARTS) value += "*";
      consAppendLiteral(out, value);
      break;
    }
    case CONS_KIND_RELATE: {
      appendReference(out, e->file, e->field);
      out += "=";
      int32_t related = attr(e->file, e->field, 0, MX_FIELD_RELATED_FILE);
      int32_t relatedField = attr(e->file, e->field, 0, MX_FIELD_RELATED_FIELD);
      // With no related file to refer to, the field's present value goes into the text as a
      // constant, fixed when the test is compiled.
      if (related < 1) {
        consAppendLiteral(out, consFieldValueText(e->file, e->field));
        break;
      }
      if (e->leftLength) out += "left(";
      appendReference(out, related, relatedField);
      if (e->leftLength) out += "," + std::to_string(e->leftLength) + ")";
      break;
    }
    case CONS_KIND_FIELDS:
      appendReference(out, e->file, e->field);
      out += opText(e->op);
      if (e->leftLength) out += "left(";
      appendReference(out, e->otherFile, e->otherField);
      if (e->leftLength) out += "," + std::to_string(e->leftLength) + ")";
      break;
    default: {
      char text[24];
      std::snprintf(text, sizeof text, "|EB%u", uint32_t(e->expression));
      out += text;
      break;
    }
  }
  out += ")";
}
}  // namespace

std::string consFieldValueText(int32_t file, int32_t field) {
  int32_t type = attr(file, field, 0, MX_FIELD_TYPE);
  if (errState.pending) return {};
  if (type == 1 || type == 2) {
    NUMBER_T n;
    numClear(&n);
    Get_Field_BCD(file, field, &n);
    char text[64] = "";
    apiNumberToText(&n, text, 0, 0);
    return text;
  }
  int32_t length = attr(file, field, 0, MX_FIELD_LENGTH);
  if (length < 0) return {};
  // The text ends at the first zero byte, so the resize below drops the unused rest of the buffer.
  std::string text(size_t(length) + 2, '\0');
  Get_Field_Value(file, field, text.data(), 0, 0);
  text.resize(std::strlen(text.c_str()));
  return text;
}

void consAppendLiteral(std::string& out, const std::string& value) {
  // A literal ends at its own quote character and knows no escape, so each
  // run of the value goes into a literal whose quote it does not hold, and
  // the runs are joined: the value stays one literal string whatever it holds.
  if (value.find('"') == std::string::npos) {
    out += "\"" + value + "\"";
    return;
  }
  if (value.find('\'') == std::string::npos) {
    out += "'" + value + "'";
    return;
  }
  out += "(";
  size_t at = 0;
  bool first = true;
  while (at < value.size()) {
    // The quote chosen differs from the run's first character, so each run holds at least one
    // character and the loop ends. For a"b'c the runs are a, "b and 'c, giving ("a"+'"b'+"'c").
    char quote = value[at] == '"' ? '\'' : '"';
    size_t end = value.find(quote == '"' ? '"' : '\'', at);
    if (end == std::string::npos) end = value.size();
    if (!first) out += "+";
    out += quote + value.substr(at, end - at) + quote;
    first = false;
    at = end;
  }
  out += ")";
}

// The result lies in a static string and holds only until the next call, so consPrepare compiles
// each text before asking for another. A null block or a class without entries gives an empty
// text, for which consCompile returns null.
const char* consTestText(CONSTRAINT_BLOCK_T* block, int32_t cls) {
  static std::string text;
  text.clear();
  if (!block) return "";
  std::string terms;
  int32_t count = 0;
  for (CONSTRAINT_FILE_T* n = block->files; n; n = n->next) {
    for (CONSTRAINT_ENTRY_T* e = n->first; e; e = e->next) {
      if (!qualifies(e, cls)) continue;
      if (count++) terms += " AND ";
      appendTerm(terms, e);
    }
  }
  if (count) text = "(" + terms + ")";
  return text.c_str();
}

CONS_TEST_T* consCompile(const char* text) {
  if (!text || !*text || errState.pending) return nullptr;
  // Room for the code first: a block whose test cannot fit the code area
  // ends with error 10 and leaves the area as it was.
  size_t length = std::strlen(text);
  // The room asked for grows with the text: 100 characters ask for 464.
  if (length > EXP_AREA_MAX / 8 || expGrowCode(uint32_t(length) * 4 + 64) != 0) {
    if (!errState.pending) error(DBERR_OUT_OF_MEMORY);
    return nullptr;
  }
  int32_t start = expCodeIndex();
  expCompileText(text, 6, 0);
  int32_t end = expCodeIndex();
  if (errState.pending) {
    if (errState.number == EXP_ERR_NO_ROOM) {
      errClear();
      error(DBERR_OUT_OF_MEMORY);
    }
    // The code area serves only as a workplace, so its top goes back to start on each exit after
    // compiling.
    expSetCodeTop(start);
    return nullptr;
  }
  int32_t count = end - start;
  // The count is rounded up to even. For 7 words it becomes 8, calloc makes 9, and the word after
  // the 7 copied ones is zero.
  if (count & 1) ++count;
  auto* test = static_cast<CONS_TEST_T*>(std::calloc(1, sizeof(CONS_TEST_T)));
  int16_t* words = static_cast<int16_t*>(std::calloc(size_t(count) + 1, sizeof(int16_t)));
  if (!test || !words) {
    std::free(test);
    std::free(words);
    expSetCodeTop(start);
    error(DBERR_OUT_OF_MEMORY);
    return nullptr;
  }
  // The words must be copied before the top is reset, which gives their place free for other code.
  std::memcpy(words, expCodeAddress(start), size_t(end - start) * sizeof(int16_t));
  expSetCodeTop(start);
  test->words = words;
  test->count = count;
  return test;
}

// Answers 0 when the block is ready and 1 on a pending error or a missing node.
int32_t consPrepare(CONSTRAINT_BLOCK_T* block) {
  if (!block || errState.pending) return 1;
  CONSTRAINT_FILE_T* node = consNode(block, block->file);
  if (!node) return 1;
  // Old classes must go on each call, because classifySegments passes over entries that have one.
  for (CONSTRAINT_FILE_T* n = block->files; n; n = n->next) {
    n->joinMark = 0;
    for (CONSTRAINT_ENTRY_T* e = n->first; e; e = e->next) e->cls = CONS_CLASS_NONE;
  }
  for (CONSTRAINT_ENTRY_T* e = node->first; e; e = e->next) {
    if (e->kind != CONS_KIND_RELATE || e->otherFile == block->file) continue;
    CONSTRAINT_FILE_T* other = consNode(block, e->otherFile);
    if (!other) return 1;
    // Set before classifying, since consReaches stops at marked files and so decides which entries
    // count as fixed values.
    other->joinMark = block->relateFlag ? 4 : 1;
  }
  classifySegments(block, node);
  if (block->prepared) return 0;
  consFreeTests(block);
  classifyRest(block);
  block->range = consCompile(consTestText(block, CONS_CLASS_RANGE));
  block->filter = consCompile(consTestText(block, CONS_CLASS_FILTER));
  block->afterRelate = consCompile(consTestText(block, CONS_CLASS_AFTER));
  // Set only without an error, so a failed preparation builds its tests again on the next call.
  if (!errState.pending) block->prepared = 1;
  return errState.pending ? 1 : 0;
}
