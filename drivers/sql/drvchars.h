// OEM and ANSI conversion of names in place, kept apart from the ODBC
// headers (whose Windows type names clash with the platform's).
#pragma once

void drvAnsiToOem(char* text);
void drvOemToAnsi(char* text);
