// The physical consoles' dialogs and printing, over the scripted least forms.
#include "console.h"
#include "termconsole.h"

// The key-wait dialog: the next scripted answer, OK (1) when none is scripted.
int termKeyDialog() {
  int32_t key = termKeyDialog(nullptr, nullptr);
  return key < 0 ? 1 : key;
}

int termPrintScreen(void*) {
  termPrintScreen();
  return 0;
}
