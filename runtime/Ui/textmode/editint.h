// The edit window's record and the line store shared by its modules
// (editstore.cpp: lines, wrapping, blocks, search, channels; editwin.cpp:
// the handler, keys and the redisplay).
#pragma once
#include <cstdint>

#include "objects.h"

enum : int32_t {
  EDIT_RECORD_SIZE = 292, EDIT_LINE_LIMIT = 32766, EDIT_NO_BLOCK = 32766, EDIT_OPEN_BLOCK = 32766,
  EDIT_LINE_STEP = 32, EDIT_BUFFER_START = 256,
  EDIT_BLOCK_STREAM = 0, EDIT_BLOCK_COLUMN = 1, EDIT_BLOCK_LINE = 2,
  EDIT_ERR_OUTPUT = 32,
};
// Flags word.
enum : int32_t {
  EF_BLOCK_MODE = 3, EF_KEY_CHECK = 1 << 2, EF_CHANGED = 1 << 6, EF_LINE_CHANGED = 1 << 7,
  EF_STATUS_ROW = 1 << 8, EF_STATUS_MESSAGE = 1 << 9, EF_STATUS_MASK = 3 << 8,
};
// Redraw flags.
enum : int32_t { RD_CURSOR = 1, RD_LINE = 1 << 2, RD_TO_END = 1 << 3, RD_ALL = 1 << 4 };
enum : int32_t { OUT_AS_STORED = 0x80, OUT_MARGIN = 0x7F };

#pragma pack(push, 4)
struct EDIT_T {
  int32_t lastLine, lineLimit, line, column;
  int32_t blockStartLine, blockStartColumn, blockEndLine, blockEndColumn;
  int32_t output, flags;
  char* name;
  int32_t winRow, winColumn, winRows, winColumns;   // winRows holds rows - 1
  int32_t topLine, leftColumn, step, lastColumn;    // lastColumn: W - 1
  int32_t redraw, normalColour, blockColour;
  char** lines;
  char* buffer;
  int32_t scrollBar;
  int32_t bufferLength, paraEnd;
};
#pragma pack(pop)
static_assert(sizeof(EDIT_T) == 27 * 4, "the edit record is 27 words");

// Frees an edit window's text and edit record without the object's destruction.
void wordFreeEdit(OBJECT_T* object);

// The shared typing mode: 1 insert, 0 overtype.
extern int32_t editInsertMode;

inline EDIT_T* editOf(OBJECT_T* o) {
  return *reinterpret_cast<EDIT_T**>(reinterpret_cast<uint8_t*>(o) + OBJ_RECORD_SIZE);
}
inline int32_t editWidth(const EDIT_T* e) { return e->lastColumn + 1; }

// ---- Line store (a paragraph end keeps a carriage return as its last character) ----
int32_t editLineCount(const EDIT_T* e);
// Line i's text without its paragraph mark; beyond the last line "" and a paragraph end.
const char* editLineText(const EDIT_T* e, int32_t i, int32_t* length, bool* paraEnd);
// Replaces line i (creating empty paragraph ends up to it); false with error 10.
bool editPutLine(EDIT_T* e, int32_t i, const char* text, int32_t length, bool paraEnd);
bool editInsertLine(EDIT_T* e, int32_t at, const char* text, int32_t length, bool paraEnd);
void editDeleteLine(EDIT_T* e, int32_t at);
void editFreeLines(EDIT_T* e);
// Wraps line i and the lines it pushes into until one fits; the cursor follows.
void editWrap(EDIT_T* e, int32_t i);
// Pulls words back into a continuation line i from the lines after it.
void editPull(EDIT_T* e, int32_t i);
// Joins every paragraph and wraps it again at the current width.
void editReflow(EDIT_T* e);
void editMarkChanged(EDIT_T* e);

// ---- Editing at the cursor ----
void editTypeChar(EDIT_T* e, int c);
void editSplitLine(EDIT_T* e);
void editDeleteChar(EDIT_T* e);
void editCutToEnd(EDIT_T* e);
void editInsertText(EDIT_T* e, const char* text);
void editGoTo(EDIT_T* e, int32_t line, int32_t column);
void editRight(EDIT_T* e);
void editLeft(EDIT_T* e);

// ---- Blocks, search, channels ----
// Copies the block to `target` (an edit record; 0: none): cut deletes it here.
void editCopyBlock(EDIT_T* e, EDIT_T* target, bool cut);
void editClearBlock(EDIT_T* e);
int32_t editSearch(EDIT_T* e, const char* pattern, const char* replacement);
void editLoad(EDIT_T* e, const char* name);
void editWrite(EDIT_T* e, const char* name, bool append);
