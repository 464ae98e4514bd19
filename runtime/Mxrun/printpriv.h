// What the print command files share.
#pragma once
#include <cstdint>

// Puts a text, a NUMBER or a REAL (operand 1) into the window of operand 2.
void prtTextIntoWindow();
void prtNumberIntoWindow();
void prtRealIntoWindow();
// Copies the register's text into the selected window's place in the
// screen-page buffer (its width, padded with blanks) and shows the window.
void prtPutIntoWindow();
// Opens a word-wrap window (operand 1 the text, operand 2 the window) and
// prints the next lines of the windows of page operand 1.
void prtOpenWrapWindow();
void prtNextWrapLines();
