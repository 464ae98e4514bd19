// Constraint blocks: the constrained find and the test of the record in
// the buffers.
#include <cstdlib>

#include "consprivate.h"
#include "dbops.h"
#include "expr.h"
#include "mxerror.h"
#include "value.h"
#include "vmstate.h"

namespace {
void countFind(uint32_t index, int32_t step) {
  if (sysint.words && index < sysint.count) sysint.words[index] += step;
}

// Runs a compiled test; true when it gave true (or there is none).
bool passes(const CONS_TEST_T* test) {
  if (!test) return true;
  expRun(test->words);
  return !errState.pending && valReg.integer != 0;
}
}  // namespace

int32_t consFind(CONSTRAINT_BLOCK_T* block) {
  if (!block) return 3;
  if (!block->prepared && consPrepare(block) != 0) return 3;
  const int32_t file = block->file;
  countFind(SI_CONS_FINDS, 1);
  Find(file, block->index, block->mode);
  if (block->mode == FIND_LE) block->mode = FIND_LT;
  else if (block->mode == FIND_GE) block->mode = FIND_GT;
  while (!errState.pending) {
    if (!passes(block->range)) return errState.pending ? 3 : 2;
    bool ok = passes(block->filter);
    if (ok && !errState.pending) {
      if (!block->noRelate) vmRelateFileAndMark(file);
      if (passes(block->afterRelate) && !errState.pending) {
        countFind(SI_CONS_HITS, 1);
        return 0;
      }
    }
    if (errState.pending) break;
    if (block->mode == FIND_EQ) return 1;
    countFind(SI_CONS_FINDS, 1);
    Find(file, block->index, block->mode);
  }
  countFind(SI_CONS_FINDS, -1);
  if (errIsNotFound(errState.number)) apiClearErrors();
  return 3;
}

int32_t consRejectsRecord(CONSTRAINT_BLOCK_T* block) {
  const char* text = consTestText(block, 0xFF);
  if (!*text) return 0;
  CONS_TEST_T* test = consCompile(text);
  if (!test) return errState.pending ? 1 : 0;
  bool ok = passes(test);
  std::free(test->words);
  std::free(test);
  return ok ? 0 : 1;
}
