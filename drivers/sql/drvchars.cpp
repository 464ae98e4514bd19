// Name conversions through the platform's code pages.
#include "drvchars.h"

#include "platform/codepage/codepage.h"

void drvAnsiToOem(char* text) {
  if (text) CharToOemA(text, text);
}

void drvOemToAnsi(char* text) {
  if (text) OemToCharA(text, text);
}
