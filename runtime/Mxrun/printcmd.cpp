// The print commands of group 8 (codes 512 to 522): the output channel,
// pages, page breaks and control breaks; the window output is in
// printfield.cpp and the word wrap in printwrap.cpp.
#include <cstring>

#include "entrypriv.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxini.h"
#include "mxrun.h"
#include "print.h"
#include "printpriv.h"
#include "seqdev.h"
#include "sysstubs.h"
#include "termstubs.h"
#include "uistubs.h"

namespace {
enum : int32_t {
  CMD_OUTPUT_TO = 512, CMD_OUTPUT_DEFAULT = 513, CMD_PRINT_PAGE = 514, CMD_PAGE_BREAK = 515,
  CMD_CONTROL_BREAK = 516, CMD_TEXT = 517, CMD_NUMBER = 518, CMD_RESET_BREAKS = 519, CMD_REAL = 520,
  CMD_WRAP = 521, CMD_WRAP_LINES = 522,
  SI_LINES = 10, SI_PAGES_PRINTED = 11, SI_PAGE_LENGTH_ = 25, SI_PAGE_END = 26,
  NUMBER_BYTES = 12, BREAK_TEXT_MAX = PRT_BREAK_SIZE - 1,
};
const char PRINT_SOURCE[] = "Printgrp";
const char DEFAULT_OUTPUT[] = "LST:";

void outputTo() {
  char name[VM_ARG_BUFFER_SIZE + 1] = "";
  if (vm.op1.opClass != OPERAND_NONE) {
    valFetchAs(&vm.op1, TYPE_STRING);
    if (errState.pending) return;
    int32_t n = valReg.text ? valReg.textLength : 0;
    if (n > int32_t(VM_ARG_BUFFER_SIZE)) n = VM_ARG_BUFFER_SIZE;
    if (n > 0) std::memcpy(name, valReg.text, static_cast<size_t>(n));
    name[n > 0 ? n : 0] = 0;
  } else {
    vmNextArgument(name);
  }
  if (std::strcmp(name, " ") <= 0) std::strcpy(name, DEFAULT_OUTPUT);
  entrySetSysint(SI_LINES, 0);
  seqClose(outfile);
  seqOpen(outfile, name, SEQ_OUTPUT);
}

void pageBreak() {
  int32_t n = valGetInt(&vm.op1);
  if (errState.pending) return;
  const int32_t length = entrySysint(SI_PAGE_LENGTH_), mode = entrySysint(SI_PAGE_END), lines = entrySysint(SI_LINES);
  if (length <= 0 || int64_t(lines) + n <= length) {
    vm.indicators[IND_PAGE_BREAK] = 0;
    return;
  }
  if (lines < PRT_LINES_UNCOUNTED) {
    if (mode == 0) {
      seqWriteChar(outfile, PRT_FORM_FEED);
    } else if (mode < 0) {
      termWriteText(iniOptions.continuePrompt);
      entrySetSysint(SI_KEY_CODE, termReadKey());
      termPutChar();
    } else {
      for (int32_t c = lines; c < mode; ++c) seqWriteNewline(outfile);
    }
  }
  vm.indicators[IND_PAGE_BREAK] = 1;
  entrySetSysint(SI_LINES, 0);
  entrySetSysint(SI_PAGES_PRINTED, entrySysint(SI_PAGES_PRINTED) + 1);
}

// The value of operand 2 as a break value: a text field's first 255 bytes,
// else the 12 bytes of its NUMBER; answers its length (the terminator follows).
int32_t breakValue(uint8_t* work) {
  std::memset(work, 0xFF, PRT_BREAK_WORK);
  if (vm.op2.opClass == OPERAND_FIELD && valDecodeOperand(&vm.op2) && valReg.type == TYPE_STRING) {
    valFetchAs(&vm.op2, TYPE_STRING);
    int32_t n = valReg.text ? valReg.textLength : 0;
    if (n > BREAK_TEXT_MAX) n = BREAK_TEXT_MAX;
    if (n < 0) n = 0;
    if (n) std::memcpy(work, valReg.text, static_cast<size_t>(n));
    work[n] = 0;
    return n;
  }
  valFetchAs(&vm.op2, TYPE_NUMBER);
  std::memcpy(work, &valReg.number, NUMBER_BYTES);
  work[NUMBER_BYTES] = 0;
  return NUMBER_BYTES;
}

void controlBreak() {
  int32_t level = valGetInt(&vm.op1);
  if (errState.pending || level < 0 || level >= PRT_BREAK_LEVELS) return;
  static uint8_t work[PRT_BREAK_WORK];
  int32_t length = breakValue(work);
  if (errState.pending) return;
  char*& stored = vm.printBuffers[level];
  bool changed = false;
  if (!stored) {
    if (!mx_new(&stored, PRT_BREAK_SIZE)) {
      sysFatalError(PRINT_SOURCE, __LINE__, "breakptr[point] != ((void *)0)");
      return;
    }
    changed = true;
  } else {
    changed = std::memcmp(stored, work, static_cast<size_t>(length) + 1) != 0;
  }
  if (changed) std::memcpy(stored, work, static_cast<size_t>(length) + 1);
  // A break at a higher level forces the lower ones.
  vm.indicators[level] = (changed || (level >= 1 && vm.indicators[level - 1])) ? 1 : 0;
}

// Every break value goes back to the empty state it has after loading, so
// the next check of each level counts as a change. (A cleared first byte
// would not: a NUMBER's first byte is almost always 0 already.)
void resetBreaks() {
  for (char*& b : vm.printBuffers) mx_free(&b);
}
}  // namespace

void vmCmdPrint() {
  switch (vm.code) {
    case CMD_OUTPUT_TO: outputTo(); break;
    case CMD_OUTPUT_DEFAULT:
      seqClose(outfile);
      seqOpen(outfile, DEFAULT_OUTPUT, SEQ_OUTPUT);
      break;
    case CMD_PRINT_PAGE: {
      int32_t page = valGetInt(&vm.op1);
      if (!errState.pending) formPrintPage(outfile, page);
      break;
    }
    case CMD_PAGE_BREAK: pageBreak(); break;
    case CMD_CONTROL_BREAK: controlBreak(); break;
    case CMD_TEXT: prtTextIntoWindow(); break;
    case CMD_NUMBER: prtNumberIntoWindow(); break;
    case CMD_RESET_BREAKS: resetBreaks(); break;
    case CMD_REAL: prtRealIntoWindow(); break;
    case CMD_WRAP: prtOpenWrapWindow(); break;
    case CMD_WRAP_LINES: prtNextWrapLines(); break;
    default: break;
  }
  vm.indicators[SEQ_EOF_INDICATOR] = seqState.eof;
}
