// Constraint blocks: the choice of the index, the reachability of files
// through relations, and the seeding of the record buffer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "consprivate.h"
#include "collate.h"
#include "datetime.h"
#include "dbops.h"
#include "mxerror.h"
#include "number.h"

namespace {
int32_t attr(int32_t file, int32_t a, int32_t b, int32_t id) { return Get_Attribute(file, a, b, id); }

bool reachFrom(CONSTRAINT_BLOCK_T* block, int32_t s, int32_t t, uint8_t* seen) {
  CONSTRAINT_FILE_T* node = consNode(block, s);
  if (!node || node->joinMark) return false;
  if (s == t) return true;
  bitsSet(seen, s);
  int32_t fields = attr(s, 0, 0, MX_FILE_NUMBER_FIELDS);
  for (int32_t i = 1; i <= fields && !errState.pending; ++i) {
    int32_t r = attr(s, i, 0, MX_FIELD_RELATED_FILE);
    if (r < 1 || r > API_MAX_FILES || bitsTest(seen, r) || attr(r, 0, 0, MX_FILE_OPENED) != 1) continue;
    if (reachFrom(block, r, t, seen)) return true;
  }
  return false;
}

bool startOp(uint8_t op) { return op == CONS_OP_EQ || op == CONS_OP_GE || op == CONS_OP_GT || op == CONS_OP_STARTS; }
bool endOp(uint8_t op) { return op == CONS_OP_LT || op == CONS_OP_LE || op == CONS_OP_EQ || op == CONS_OP_STARTS; }

// The score of index j for the entries of the find file.
int32_t scoreIndex(CONSTRAINT_BLOCK_T* block, CONSTRAINT_FILE_T* node, int32_t file, int32_t j) {
  bool startOpen = true, rangeOpen = true;
  int32_t score = 0;
  int32_t segments = attr(file, j, 0, MX_INDEX_NUMBER_SEGMENTS);
  for (int32_t s = 1; s <= segments && !errState.pending; ++s) {
    int32_t sf = attr(file, j, s, MX_INDEX_SEGMENT_FIELD);
    int32_t covered = 0;
    bool anyStart = false, anyEnd = false;
    for (CONSTRAINT_ENTRY_T* e = node->first; e; e = e->next) {
      if (!consOnField(file, e->field, sf)) continue;
      bool start = false, end = false;
      switch (e->kind) {
        case CONS_KIND_VALUE:
          start = startOp(e->op);
          end = endOp(e->op);
          if (e->op == CONS_OP_EQ) covered += attr(file, e->field, 0, MX_FIELD_NATIVE_LENGTH);
          break;
        case CONS_KIND_RELATE: start = end = true; break;
        case CONS_KIND_FIELDS:
          if (!consReaches(block, e->file, e->otherFile)) {
            start = startOp(e->op);
            end = endOp(e->op);
            if (e->op == CONS_OP_EQ) covered += attr(file, e->field, 0, MX_FIELD_NATIVE_LENGTH);
          }
          break;
        default: break;
      }
      if (e->field != sf && attr(file, e->field, 0, MX_FIELD_OFFSET) != attr(file, sf, 0, MX_FIELD_OFFSET)) end = false;
      anyStart = anyStart || (start && startOpen);
      anyEnd = anyEnd || (end && rangeOpen);
    }
    score += (anyStart ? 1 : 0) + (anyEnd ? 1 : 0);
    startOpen = anyStart;
    rangeOpen = anyEnd && covered >= attr(file, sf, 0, MX_FIELD_NATIVE_LENGTH);
    if (!rangeOpen) break;
    score += covered;
  }
  return score;
}

std::string fieldText(int32_t file, int32_t field) {
  int32_t length = attr(file, field, 0, MX_FIELD_LENGTH);
  if (length < 0 || errState.pending) return {};
  std::string text(size_t(length) + 2, '\0');
  Get_Field_Value(file, field, text.data(), 0, 0);
  text.resize(std::strlen(text.c_str()));
  return text;
}

void writeText(int32_t file, int32_t field, const std::string& text) {
  int32_t length = attr(file, field, 0, MX_FIELD_LENGTH);
  std::string cut = length >= 0 && text.size() > size_t(length) ? text.substr(0, size_t(length)) : text;
  Set_Field_Value(file, field, cut.c_str(), 0, 0, 0);
}

bool numericType(int32_t type) { return type == 1 || type == 2; }
}  // namespace

bool consOnField(int32_t file, int32_t field, int32_t sf) {
  if (field == sf) return true;
  if (field == 0 || sf == 0) return false;
  return attr(file, field, sf, MX_FIELD_OVERLAP) != 0 || attr(file, sf, field, MX_FIELD_OVERLAP) != 0;
}

bool consReaches(CONSTRAINT_BLOCK_T* block, int32_t s, int32_t t) {
  static uint8_t seen[FILE_SET_SIZE];
  std::memset(seen, 0, FILE_SET_SIZE);
  if (s > 0 && s <= API_MAX_FILES) bitsSet(seen, s);
  return reachFrom(block, s, t, seen);
}

int32_t consChooseIndex(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t mode, int32_t index, int32_t relateFlag) {
  if (!block) return 1;
  int32_t chosen = index;
  if (index < 0) {
    chosen = 0;
    int32_t last = attr(file, 0, 0, MX_FILE_LAST_INDEX_NUMBER);
    if (attr(file, 0, 0, MX_FILE_RECNUM_TABLE_TYPE) == 0) {
      for (int32_t j = 1; j <= last; ++j) {
        if (attr(file, j, 0, MX_INDEX_NUMBER_SEGMENTS) > 0) {
          chosen = j;
          break;
        }
      }
    }
    CONSTRAINT_FILE_T* node = nullptr;
    for (CONSTRAINT_FILE_T* n = block->files; n; n = n->next)
      if (n->file == file) node = n;
    if (node && node->first) {
      int32_t best = 0;
      for (int32_t j = 1; j <= last && !errState.pending; ++j) {
        if (attr(file, j, 0, MX_INDEX_NUMBER_SEGMENTS) <= 0 || attr(file, j, 0, MX_INDEX_TYPE) != 0) continue;
        int32_t score = scoreIndex(block, node, file, j);
        if (score > best) {
          best = score;
          chosen = j;
        }
      }
    }
  }
  if (file != block->file || uint8_t(mode) != block->mode || uint8_t(relateFlag != 0) != block->relateFlag) {
    block->prepared = 0;
    block->file = file;
    block->mode = uint8_t(mode);
    block->relateFlag = relateFlag != 0;
  }
  // The classes depend on the index's segments: any change prepares again.
  if (chosen != block->index) block->prepared = 0;
  block->index = chosen;
  return 1;
}

void consSeedValue(int32_t file, CONSTRAINT_ENTRY_T* e, int32_t field, const char* value, int32_t keep) {
  int32_t type = attr(file, field, 0, MX_FIELD_TYPE);
  if (numericType(type)) {
    NUMBER_T wanted, current;
    numClear(&wanted);
    numClear(&current);
    if (type == 2) dateFromText(value, &wanted);
    else apiTextToNumber(value, &wanted);
    if (errState.pending) return;
    Get_Field_BCD(file, field, &current);
    bool kept = numCompare(&current, &wanted) == keep && e->op != CONS_OP_EQ && e->op != CONS_OP_STARTS;
    if (!kept) Set_Field_BCD(file, field, &wanted);
    return;
  }
  std::string buffer = fieldText(file, field);
  int32_t k = keep;
  if (k == 0 && !buffer.empty() && uint8_t(buffer[0]) == 255) k = 2;
  size_t length = std::strlen(value);
  std::string compared = buffer;
  if (e->op == CONS_OP_STARTS) {
    k = 2;
    if (compared.size() > length) compared.resize(length);
  }
  int32_t order = collateCompare(compared.c_str(), value, int32_t(compared.size()), int32_t(length));
  if (order == k && e->op != CONS_OP_EQ) return;
  std::string written = value;
  if (e->op == CONS_OP_STARTS && keep == 0 && buffer.size() > length) written += buffer.substr(length);
  writeText(file, field, written);
}

void consSeedRelate(int32_t file, const CONSTRAINT_ENTRY_T* e) {
  if (e->otherFile == file && e->otherField == e->field) return;
  int32_t type = attr(file, e->field, 0, MX_FIELD_TYPE);
  if (errState.pending) return;
  if (numericType(type)) {
    NUMBER_T n;
    numClear(&n);
    Get_Field_BCD(e->otherFile, e->otherField, &n);
    Set_Field_BCD(file, e->field, &n);
    return;
  }
  if (type == 3) {
    int32_t length = attr(file, e->field, 0, MX_FIELD_LENGTH);
    if (length != attr(e->otherFile, e->otherField, 0, MX_FIELD_LENGTH) || length < 0) return;
    std::string bytes(size_t(length) + 2, '\0');
    int32_t got = Get_Field_Value(e->otherFile, e->otherField, bytes.data(), 0, 0);
    Set_Field_Value(file, e->field, bytes.data(), 0, got, 0);
    return;
  }
  std::string parent = fieldText(e->otherFile, e->otherField);
  std::string own = fieldText(file, e->field);
  if (collateCompare(parent.c_str(), own.c_str(), int32_t(parent.size()), int32_t(own.size())) == 2) return;
  writeText(file, e->field, parent);
}

void consSeedFind(CONSTRAINT_BLOCK_T* block) {
  if (!block) return;
  int32_t file = block->file;
  Clear(file);
  bool backward = block->mode == FIND_LT || block->mode == FIND_LE;
  if (block->index == 0) {
    if (backward) Fill_Field(file, 0, 0);
    return;
  }
  int32_t segments = attr(file, block->index, 0, MX_INDEX_NUMBER_SEGMENTS);
  for (int32_t s = 1; s <= segments && !errState.pending; ++s) {
    int32_t sf = attr(file, block->index, s, MX_INDEX_SEGMENT_FIELD);
    bool descending = attr(file, block->index, s, MX_INDEX_SEGMENT_DIRECTION) == 1;
    Fill_Field(file, sf, descending == backward ? 1 : 0);
  }
}

void consRefreshValues(CONSTRAINT_BLOCK_T* block) {
  if (!block) return;
  for (CONSTRAINT_FILE_T* n = block->files; n; n = n->next)
    for (CONSTRAINT_ENTRY_T* e = n->first; e && !errState.pending; e = e->next)
      if (e->kind == CONS_KIND_RELATE) consSeedRelate(n->file, e);
}
