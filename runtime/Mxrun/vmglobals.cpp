// Saving and restoring the whole interpreter state around re-entrant work
// (a window message handled while a command runs, the error display).
#include <cstring>

#include "dbcmd.h"
#include "dbstubs.h"
#include "mxheap.h"
#include "mxinit.h"
#include "mxrun.h"
#include "termstubs.h"

// Lets nested work run on the interpreter's global state and then puts the outer state back.
// vmPushGlobals copies the program, interpreter, system word, terminal and data set state into one
// heap record and detaches the constraint and data set lists; vmPopGlobals writes it all back and
// frees the record. Calls must pair in last-in, first-out order, because each pop overwrites the
// current globals with what its own push saw.
enum : uint32_t { VM_SAVED_ARGS = 81 };

// The program pointers and print buffers are saved as addresses, not contents. The blocks they
// point to must therefore stay allocated until the pop, and changes made inside them by the nested
// work remain.
struct VM_GLOBALS_T {
  PROG_HEADER_T header;
  uint8_t* data;
  uint8_t* argList;
  uint8_t* fields;
  uint8_t* pages;
  uint8_t* formBuffer;
  uint32_t formBufferSize;
  COMMAND_T* commands;
  uint32_t dataSize, argListSize, fieldCount, pageCount, commandCount;
  uint8_t printBytes[VM_PRINT_BYTES];
  char* printBuffers[VM_PRINT_BUFFERS];
  char resourceName[VM_RESOURCE_NAME_SIZE];
  int32_t nextLine, currentLine, lastLine;
  int32_t currentPage, currentField;
  int32_t keyNumber, prevKey;
  int32_t entryFile, entryField;
  uint8_t trace, skipFlag;
  uint32_t formOptions, runMode;
  uint32_t sysintCount;
  int32_t* sysintWords;              // the second allocation
  uint8_t indicators[INDICATOR_COUNT];
  char args[VM_SAVED_ARGS];
  uint8_t workArea[VAL_WORK_AREA_SIZE];
  uint8_t pageRecord[PROG_PAGE_RECORD_SIZE];
  int32_t textColour, fillColour, normalColour, highlightColour, dialogState;
  uint8_t reread;
  CONSTRAINT_BLOCK_T* constraints;
  int32_t dataSets;
  CONSTRAINT_BLOCK_T* currentConstraints;  // the block the constraint commands add to
};

// Returns null when memory runs out, with the globals still untouched. Otherwise the caller owns
// the record and hands it to vmPopGlobals once.
void* vmPushGlobals() {
  VM_GLOBALS_T* g = nullptr;
  if (!mx_newzero(&g, sizeof *g)) return nullptr;
  // Asks for at least one word, so an empty system block still gives a valid allocation; 100 words
  // take 400 bytes.
  if (!mx_new(&g->sysintWords, (sysint.count ? sysint.count : 1) * sizeof(int32_t))) {
    mx_free(&g);
    return nullptr;
  }
  // The header is copied by value, unlike the pointers after it, so nested changes to it are
  // undone.
  g->header = prog.header;
  g->data = prog.data;
  g->argList = prog.argList;
  g->fields = prog.fields;
  g->pages = prog.pages;
  g->formBuffer = prog.formBuffer;
  g->formBufferSize = prog.formBufferSize;
  g->commands = prog.commands;
  g->dataSize = prog.dataSize;
  g->argListSize = prog.argListSize;
  g->fieldCount = prog.fieldCount;
  g->pageCount = prog.pageCount;
  g->commandCount = prog.commandCount;
  std::memcpy(g->printBytes, vm.printBytes, sizeof g->printBytes);
  std::memcpy(g->printBuffers, vm.printBuffers, sizeof g->printBuffers);
  std::memcpy(g->resourceName, vm.resourceName, sizeof g->resourceName);
  g->nextLine = vm.nextLine;
  g->currentLine = vm.currentLine;
  g->lastLine = vm.lastLine;
  g->currentPage = vm.currentPage;
  g->currentField = vm.currentField;
  g->keyNumber = vm.keyNumber;
  g->prevKey = vm.prevKey;
  g->entryFile = vm.entryFile;
  g->entryField = vm.entryField;
  g->trace = vm.trace;
  g->skipFlag = vm.skipFlag;
  g->formOptions = vm.formOptions;
  g->runMode = vm.runMode;
  g->sysintCount = sysint.count;
  if (sysint.count) std::memcpy(g->sysintWords, sysint.words, sysint.count * sizeof(int32_t));
  std::memcpy(g->indicators, vm.indicators, sizeof g->indicators);
  vmSaveArgumentHead(g->args, VM_SAVED_ARGS);
  valSaveWorkArea(g->workArea);
  std::memcpy(g->pageRecord, vm.pageRecord, sizeof g->pageRecord);
  // The terminal getters return resolved colours. A text colour stored as CON_HIGHLIGHT with
  // highlight 31 is saved as 31, and after the pop it is that fixed number, which no longer
  // follows later highlight changes.
  g->textColour = termGetTextColor();
  g->fillColour = termGetFillColor();
  g->normalColour = termGetNormalColor();
  g->highlightColour = termGetHighlightColor();
  g->dialogState = termGetDialogState();
  g->reread = vm.reread;
  g->constraints = consBlockList;
  g->dataSets = dsCount;
  g->currentConstraints = vmConstraintBlock;
  // The nested work starts with empty lists, so it neither adds to nor walks the outer
  // constraints. Blocks it creates must be released before the pop, which overwrites the list
  // head.
  consBlockList = nullptr;
  dsCount = 0;
  vmConstraintBlock = nullptr;
  return g;
}

// Accepts null, the result of a failed push, and then changes nothing. The result is 1 in both
// cases.
int vmPopGlobals(void* saved) {
  VM_GLOBALS_T* g = static_cast<VM_GLOBALS_T*>(saved);
  if (!g) return 1;
  prog.header = g->header;
  prog.data = g->data;
  prog.argList = g->argList;
  prog.fields = g->fields;
  prog.pages = g->pages;
  prog.formBuffer = g->formBuffer;
  prog.formBufferSize = g->formBufferSize;
  prog.commands = g->commands;
  prog.dataSize = g->dataSize;
  prog.argListSize = g->argListSize;
  prog.fieldCount = g->fieldCount;
  prog.pageCount = g->pageCount;
  prog.commandCount = g->commandCount;
  std::memcpy(vm.printBytes, g->printBytes, sizeof g->printBytes);
  std::memcpy(vm.printBuffers, g->printBuffers, sizeof g->printBuffers);
  std::memcpy(vm.resourceName, g->resourceName, sizeof g->resourceName);
  vm.nextLine = g->nextLine;
  vm.currentLine = g->currentLine;
  vm.lastLine = g->lastLine;
  vm.currentPage = g->currentPage;
  vm.currentField = g->currentField;
  vm.keyNumber = g->keyNumber;
  vm.prevKey = g->prevKey;
  vm.entryFile = g->entryFile;
  vm.entryField = g->entryField;
  vm.trace = g->trace;
  vm.skipFlag = g->skipFlag;
  vm.formOptions = g->formOptions;
  vm.runMode = g->runMode;
  // The words go back into the current block; a block enlarged meanwhile
  // keeps its newer words.
  uint32_t n = g->sysintCount < sysint.count ? g->sysintCount : sysint.count;
  // With 100 words saved and 120 now present, words 0 to 99 are restored and 100 to 119 stay; with
  // 80 present, just the first 80 are restored.
  if (n) std::memcpy(sysint.words, g->sysintWords, n * sizeof(int32_t));
  std::memcpy(vm.indicators, g->indicators, sizeof vm.indicators);
  vmRestoreArgumentHead(g->args, VM_SAVED_ARGS);
  valRestoreWorkArea(g->workArea);
  std::memcpy(vm.pageRecord, g->pageRecord, sizeof vm.pageRecord);
  // The apply calls also send the colour to the logical console, while the normal and highlight
  // setters merely store theirs.
  termApplyTextColor(g->textColour);
  termApplyFillColor(g->fillColour);
  termSetNormalColor(g->normalColour);
  termSetHighlightColor(g->highlightColour);
  termSetDialogState(g->dialogState);
  vm.reread = g->reread;
  consBlockList = g->constraints;
  dsCount = g->dataSets;
  vmConstraintBlock = g->currentConstraints;
  // Needs the name restored above; an empty name is passed as null.
  rscOpen(vm.resourceName[0] ? vm.resourceName : nullptr);
  conSetMode(progHeaderWord(PH_FORMAT) >= CON_WINDOWED_FORMAT ? 1 : 0);
  // The word block goes first, because its address is held in the record freed next.
  mx_free(&g->sysintWords);
  mx_free(&g);
  progSymbolReset();
  return 1;
}
