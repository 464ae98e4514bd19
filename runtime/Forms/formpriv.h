// Private helpers of the screen-form module.
#pragma once
#include <cstdint>

#include "forms.h"

enum : int32_t {
  FSI_WINDOW = 7, FSI_PAGE_SHOWN = 9, FSI_LINES_PRINTED = 10, FSI_TRAP_LINE = 31, FSI_WINDOWS = 29,
  FORM_TEXT_MAX = 255,
};

int32_t formSysint(int32_t i);
void formSetSysint(int32_t i, int32_t v);
// The entry fill character ("_" unless set).
char formFill();
// The decimal separator of number texts (the locale's, "." when none is set).
char formDecimalSeparator();
// The colour a window is written in (capture, own colour, page colour, default).
int32_t formWindowColour(const FORM_FIELD_T* f);
// Applies a window colour as text colour when the window's page is current
// and it differs; answers the text colour to restore.
int32_t formApplyWindowColour(const FORM_FIELD_T* f);
// Copies the value register's text, padded or cut to n characters, into out
// (n + 1 bytes).
void formPaddedText(char* out, int32_t n);
