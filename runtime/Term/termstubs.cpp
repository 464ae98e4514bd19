// Least forms of the console dialogs and printing: no dialog is shown here.
#include "console.h"

// The key-wait dialog answers as if OK was pressed.
int termKeyDialog() { return 1; }
// Nothing is printed: answers failure.
int termPrintScreen(void*) { return 1; }
