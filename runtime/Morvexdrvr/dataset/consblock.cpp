// Constraint blocks: the list of blocks, their per-file nodes and entries.
#include <cstdlib>
#include <cstring>

#include "constraint.h"
#include "dbapi.h"
#include "mxerror.h"
#include "sysservices.h"

CONSTRAINT_BLOCK_T* consBlockList;
CONSTRAINT_BLOCK_T* consCurrentBlock;

namespace {
const char* const CONS_SOURCE = "consblock.cpp";

void freeTest(CONS_TEST_T** test) {
  if (!*test) return;
  std::free((*test)->words);
  std::free(*test);
  *test = nullptr;
}

char* copyText(const char* text, size_t length, const char* condition) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) sysFatalError(CONS_SOURCE, __LINE__, condition);
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

CONSTRAINT_ENTRY_T* valueEntry(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t field, int32_t op,
                               const char* text, size_t length) {
  CONSTRAINT_ENTRY_T* e = consAddEntry(block, file, CONS_KIND_VALUE);
  if (!e) return nullptr;
  e->field = field;
  e->op = uint8_t(op);
  e->value = copyText(text, length, "constraint->value != ((void *)0)");
  return e;
}
}  // namespace

void consUnprepare(CONSTRAINT_BLOCK_T* block) { block->prepared = 0; }

CONSTRAINT_BLOCK_T* consNewBlock(int32_t owner) {
  auto* b = static_cast<CONSTRAINT_BLOCK_T*>(std::calloc(1, sizeof(CONSTRAINT_BLOCK_T)));
  if (!b) return nullptr;
  b->owner = owner;
  b->next = consBlockList;
  consBlockList = b;
  return b;
}

CONSTRAINT_BLOCK_T* consFindBlock(int32_t owner) {
  for (CONSTRAINT_BLOCK_T* b = consBlockList; b; b = b->next)
    if (b->owner == owner) return b;
  return nullptr;
}

CONSTRAINT_BLOCK_T* consGetBlock(int32_t owner) {
  CONSTRAINT_BLOCK_T* b = consFindBlock(owner);
  if (!b) b = consNewBlock(owner);
  if (!b) error(DBERR_OUT_OF_MEMORY);
  return b;
}

void consFreeBlock(CONSTRAINT_BLOCK_T* block) {
  if (!block) return;
  bool listed = false;
  for (CONSTRAINT_BLOCK_T** p = &consBlockList; *p; p = &(*p)->next) {
    if (*p != block) continue;
    *p = block->next;
    listed = true;
    break;
  }
  if (!listed) return;
  for (CONSTRAINT_FILE_T* n = block->files; n;) {
    for (CONSTRAINT_ENTRY_T* e = n->first; e;) {
      CONSTRAINT_ENTRY_T* next = e->next;
      std::free(e->value);
      std::free(e);
      e = next;
    }
    CONSTRAINT_FILE_T* next = n->next;
    std::free(n);
    n = next;
  }
  if (consCurrentBlock == block) consCurrentBlock = nullptr;
  freeTest(&block->range);
  freeTest(&block->filter);
  freeTest(&block->afterRelate);
  block->owner = -1;
  std::free(block);
}

void consFreeTests(CONSTRAINT_BLOCK_T* block) {
  freeTest(&block->range);
  freeTest(&block->filter);
  freeTest(&block->afterRelate);
}

uint8_t* consSavedFileSet(CONSTRAINT_BLOCK_T* block) { return block ? block->savedFiles : nullptr; }

CONSTRAINT_FILE_T* consNode(CONSTRAINT_BLOCK_T* block, int32_t file) {
  for (CONSTRAINT_FILE_T* n = block->files; n; n = n->next)
    if (n->file == file) return n;
  auto* n = static_cast<CONSTRAINT_FILE_T*>(std::calloc(1, sizeof(CONSTRAINT_FILE_T)));
  if (!n) return nullptr;
  n->file = file;
  n->next = block->files;
  block->files = n;
  return n;
}

CONSTRAINT_ENTRY_T* consAddEntry(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t kind) {
  if (!block) return nullptr;
  CONSTRAINT_FILE_T* n = consNode(block, file);
  if (!n) return nullptr;
  auto* e = static_cast<CONSTRAINT_ENTRY_T*>(std::calloc(1, sizeof(CONSTRAINT_ENTRY_T)));
  if (!e) return nullptr;
  block->prepared = 0;
  block->relateFlag = 0;
  e->kind = uint8_t(kind);
  e->file = file;
  if (n->last) n->last->next = e;
  else n->first = e;
  n->last = e;
  return e;
}

void consSetValue(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t field, int32_t op, const char* text) {
  if (!block) return;
  if (!text) text = "";
  size_t length = std::strlen(text);
  if (op != CONS_OP_MATCHES) {
    valueEntry(block, file, field, op, text, length);
    return;
  }
  const char* question = std::strchr(text, '?');
  const char* star = std::strchr(text, '*');
  if (!question && !star) {
    valueEntry(block, file, field, CONS_OP_EQ, text, length);
  } else if (!question) {
    valueEntry(block, file, field, CONS_OP_STARTS, text, size_t(star - text));
  } else if (question == text) {
    valueEntry(block, file, field, CONS_OP_MATCHES, text, length);
  } else {
    valueEntry(block, file, field, CONS_OP_MATCHES, text, length);
    const char* cut = star && star < question ? star : question;
    valueEntry(block, file, field, CONS_OP_STARTS, text, size_t(cut - text));
  }
}

void consSetFieldCompare(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t field, int32_t op, int32_t otherFile,
                         int32_t otherField) {
  CONSTRAINT_ENTRY_T* e = consAddEntry(block, file, CONS_KIND_FIELDS);
  if (!e) return;
  e->field = field;
  e->op = uint8_t(op);
  e->otherFile = otherFile;
  e->otherField = otherField;
}

void consSetExpression(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t expression) {
  CONSTRAINT_ENTRY_T* e = consAddEntry(block, file, CONS_KIND_EXPRESSION);
  if (e) e->expression = expression;
}

void consAddRelate(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t field) {
  if (!block) return;
  for (CONSTRAINT_FILE_T* n = block->files; n; n = n->next) {
    if (n->file != file) continue;
    for (CONSTRAINT_ENTRY_T* e = n->first; e; e = e->next)
      if (e->kind == CONS_KIND_RELATE && e->field == field) return;
  }
  int32_t other = Get_Attribute(file, field, 0, MX_FIELD_RELATED_FILE);
  int32_t otherField = Get_Attribute(file, field, 0, MX_FIELD_RELATED_FIELD);
  if (errState.pending) return;
  CONSTRAINT_ENTRY_T* e = consAddEntry(block, file, CONS_KIND_RELATE);
  if (!e) return;
  e->field = field;
  e->op = CONS_OP_EQ;
  e->otherFile = other > 0 ? other : file;
  e->otherField = other > 0 ? otherField : field;
}

int32_t consAddRelatesTo(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t parent) {
  if (!block || file < 1 || Get_Attribute(file, 0, 0, MX_FILE_OPENED) != 1) return 1;
  bitsSet(bitsTouchedFiles, file);
  int32_t fields = Get_Attribute(file, 0, 0, MX_FILE_NUMBER_FIELDS);
  int32_t answer = 1;
  for (int32_t f = 1; f <= fields && !errState.pending; ++f) {
    if (Get_Attribute(file, f, 0, MX_FIELD_RELATED_FILE) != parent) continue;
    consAddRelate(block, file, f);
    answer = 0;
  }
  return answer;
}

int32_t consHasRelate(CONSTRAINT_BLOCK_T* block, int32_t file, int32_t other) {
  if (!block) return 0;
  for (CONSTRAINT_FILE_T* n = block->files; n; n = n->next) {
    if (n->file != file) continue;
    for (CONSTRAINT_ENTRY_T* e = n->first; e; e = e->next)
      if (e->kind == CONS_KIND_RELATE && e->otherFile == other) return 1;
  }
  return 0;
}
