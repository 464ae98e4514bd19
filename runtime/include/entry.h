// Entry blocks, windows and the key that ends a data entry: the window-field
// command (codes with bit 15 set), the entry-block commands of group 10, the
// screen-page and window commands of group 7, and the search for a relation
// path between database files. vmCmdWindowField, vmCmdEntryBlock and
// vmCmdGroup7 are declared in mxrun.h.
//
// An entry block is the run of window-field commands from system integer 14
// up to the next return command (or the end of the command table); each
// binds a database field (operand 1) to a window (operand 2). The keyboard
// entry into a window is an empty operation here: a text-mode entry leaves
// its key code for vmKeyEvent.
#pragma once
#include <cstdint>

enum : int32_t {
  // Window-field command code bits.
  WF_AUTO_FIND = 0x001,        // automatic find after function key 1
  WF_FIND_REQUIRED = 0x002,    // a record must be found
  WF_NO_PLAIN_UPDATE = 0x004,  // not updated by an update of every file; with WF_SKIP never updated
  WF_SKIP = 0x008,
  WF_SKIP_WITH_RECORD = 0x010, // skipped when the file has a record
  WF_RETAIN = 0x020,           // kept by the block clear
  WF_RETAIN_UNLESS_13 = 0x040, // kept unless the previous key number is 13
  WF_ALWAYS_UPDATE = 0x080,
  WF_FIND_GE = 0x100,          // the automatic find is greater-or-equal, not equal
  WF_CODE_BIT = 0x8000,
  WF_OPTION_ENTER_EMPTY = 0x04,  // window option: a skipped window with an empty text is entered
  WF_NO_UPDATE_CLASS = 23,       // operand 1 of this class is never updated

  // System integers of the entry state.
  SI_KEY_CODE = 3, SI_KEY_NUMBER = 4, SI_SELECTED_WINDOW = 7, SI_MAIN_FILE = 8, SI_PAGE_TARGET = 12,
  SI_BLOCK_FIRST = 14, SI_ENTRY_LINE = 19, SI_PAGE_COUNT = 28, SI_WINDOW_COUNT = 29,
  SI_KEY_DEPTH = 33, SI_FIND_ROUTINE = 38, SI_KEY_LINES = 40,

  KEY_FUNCTION_BIT = 0x100, KEY_FUNCTION_1 = 257, KEY_NEXT_PAGE = 274, KEY_LAST_FUNCTION = 19,
  IND_FUNCTION_BASE = 100, IND_MAIN_FOUND = 9, IND_FIND_ANYWAY = 10,
  CMD_RETURN_CODE = 67, CMD_READ_WINDOW = 449,

  ENTRY_ERR_NO_BLOCK = 79,       // entry find without a block or before any entry
  ENTRY_ERR_NO_PATH = 87,        // no relation path to the target file
  ENTRY_ERR_REQUIRED = 90,       // a required record was not found
};

// Handles the key that ended a data entry: system integers 3, 4 and 19, the
// function-key indicators 101 to 119, and the key-handler subroutines of
// system integers 40 (every key) and 40 + k (key k), the every-key one
// running first.
void vmKeyEvent(int32_t keyCode);

// Block operations over the window-field commands of the current block.
// Moves the fields of files related by the last find (and expressions) into their windows.
void vmEntryDisplay();
// Stores changed windows into their fields; `file` 0 updates every file.
void vmEntryUpdate(int32_t file);
// Fills the windows with the fill character, keeping the retained ones.
void vmEntryClear();
// The running subroutine returns to the command that called it.
void vmEntryRepeatCaller();
// The find mode from operand 1 and the entry file and field; error 79
// without an entry. False when an error is pending.
bool vmEntryFindArgs(int32_t* mode);
// Finds the entry file by its entry field, or with `relate` the target
// through the relations; indicator 126 tells a failure, after which the
// file's previous record is found again.
void vmEntryFind(int32_t mode, bool relate, int32_t target);
// Shows page n and the continued pages after it while each is left with
// the next-page key, then the page that was current again.
void vmShowPageChain(int32_t page);

// The field of `from` through which `to` is reached over relating fields
// (the to-field when from is to), -1 when there is none; with `find` the
// files on the path are found, `to` first by the to-field and `from` last
// with `mode`. Marks the files it visits in the touched-file set.
int32_t vmFindRelationPath(int32_t from, int32_t to, int32_t toField, int32_t mode, bool find);
