// Text-mode entry forms (families 10, 11, 21 and 22): menus and lists whose
// items are bound to database fields or program variables. The handler
// moves only between enterable items, checks and writes the items back to
// the record buffers and runs the automatic find an item's change asks for.
// The found-file set is the data sets' dsFoundFiles.
#pragma once
#include <cstdint>

#include "items.h"
#include "objects.h"

// Words of an entry item, from the thirteenth word of the 84-byte record.
enum : int32_t {
  ENT_W_FLAGS = 6, ENT_W_CHECK = 7, ENT_W_ENTER = 8, ENT_W_EXIT = 9, ENT_W_VALID = 10,
  ENT_W_PROGRAM1 = 11, ENT_W_PROGRAM2 = 12, ENT_W_BINDING = 13, ENT_W_WINDOW = 14,
};
// Entry flags (low half of the flags word; the high half holds the item's
// window options).
enum : uint32_t {
  ENTF_FIND = 1u << 0, ENTF_FIND_REQUIRED = 1u << 1, ENTF_NO_PLAIN_UPDATE = 1u << 2, ENTF_DISPLAY_ONLY = 1u << 3,
  ENTF_SHADOW_WITH_RECORD = 1u << 4, ENTF_ALWAYS_CLEAR = 1u << 5, ENTF_RETAIN = 1u << 6,
  ENTF_ALWAYS_UPDATE = 1u << 7, ENTF_FIND_RELATED = 1u << 8, ENTF_VARIABLE = 1u << 9,
  ENTF_WORDS_SET = (1u << 10) | (1u << 11),
};
enum : int32_t { ENT_ERR_NO_PATH = 87, ENT_ERR_REQUIRED = 90, ENT_NONE = -99 };

// Process-wide state of the automatic find.
struct ENTRY_STATE_T {
  int32_t changedItem;  // the item whose change asked for the find (ENT_NONE: none)
  int32_t foundFlag;    // 1 when the last automatic find failed
};
extern ENTRY_STATE_T entState;

// 1 when the item refuses its value (error 90, a failed window check or a
// non-zero answer to its validation message). windowItem 0 skips the
// window's store.
int32_t entCheckItem(OBJECT_T* form, ITEM_T* item, int32_t index, int32_t windowItem, int32_t force);
// The first enterable index from + step, from + 2 step, ...; -1 at the end.
int32_t entNextEnterable(OBJECT_T* form, int32_t from, int32_t step);
void entUpdateShadow(OBJECT_T* form, ITEM_T* item, int32_t index);
void entMarkChanged(OBJECT_T* form, ITEM_T* item, int32_t index);
int32_t entClearItem(OBJECT_T* form, ITEM_T* item, int32_t onlyFound, int32_t force, int32_t index);
void entClearItems(OBJECT_T* form, int32_t onlyFound, int32_t force);
void entShowItem(OBJECT_T* form, ITEM_T* item, int32_t force, int32_t index);
// fileSet: a 4095-byte file set, or null.
void entShowItems(OBJECT_T* form, const uint8_t* fileSet, int32_t force);
void entUpdateFields(OBJECT_T* form, int32_t file, int32_t mode);
void entFind(OBJECT_T* form, int32_t mode, int32_t related, int32_t file);


// The entry-item command (op1 the form field, op2 the argument list).
void entDefineItem();
