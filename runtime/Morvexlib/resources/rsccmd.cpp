// The resource commands of the channel group: a resource's value and name,
// and the choice of the resource library.
#include <cstring>

#include "rsc.h"
#include "seqdev.h"
#include "vmstate.h"

// A missing resource still stores 0 in operand 2; only the error raised by rscGetValue tells it
// from a resource whose value is 0.
void rscCmdGetValue() {
  int32_t value = rscGetValue(RSC_IMAGE, seqCmdIo.getInt(1));
  seqCmdIo.storeInt(2, value);
}

// The name is always taken from the text register: operand 1, when given, is fetched first,
// otherwise the text already there is used.
void rscCmdOpen() {
  if (seqCmdIo.hasOperand(1)) {
    int32_t n;
    seqCmdIo.fetchText(1, &n);
  }
  int32_t capacity = 0;
  char* text = seqCmdIo.registerText(&capacity);
  int32_t length = seqCmdIo.registerLength();
  if (length < 0) length = 0;
  if (length > capacity - 1) length = capacity - 1;
  char name[VM_RESOURCE_NAME_SIZE];
  int32_t n = length < static_cast<int32_t>(sizeof name) - 1 ? length : static_cast<int32_t>(sizeof name) - 1;
  std::memcpy(name, text, static_cast<size_t>(n));
  name[n] = 0;
  // An empty name is passed as null, which selects the program image; any other name closes the
  // library and yields RSC_NONE.
  int32_t handle = rscOpen(n ? name : nullptr);
  if (sysint.words && SI_RESOURCE < sysint.count) sysint.words[SI_RESOURCE] = handle;
}

// On a miss rscGetName empties the buffer and answers 0, so the register ends up as an empty text.
void rscCmdGetName() {
  int32_t number = seqCmdIo.getInt(1);
  int32_t capacity = 0;
  char* text = seqCmdIo.registerText(&capacity);
  if (!text || capacity <= 0) return;
  int32_t n = rscGetName(RSC_IMAGE, number, text, static_cast<uint32_t>(capacity));
  seqCmdIo.setRegisterLength(n);
}
