// Field groups: lists of form-field numbers of one screen page that the
// program builds with commands 1113 and 1124 and names by the negative of
// their number (from 1). The table is emptied at the end of every run and
// set aside around a nested run.
#pragma once
#include <cstdint>

enum : int32_t { FG_ERR_BAD_FIELD = 12 };

struct FIELD_GROUP_T {
  uint16_t page;
  uint16_t base;        // fields filled so far
  int32_t room;         // fields the group can hold
  int32_t* fields;      // room form-field numbers
};
struct FIELD_GROUPS_T {
  FIELD_GROUP_T* groups;   // group n is groups[n - 1]
  int32_t count;
  int32_t capacity;
};
extern FIELD_GROUPS_T fieldGroups;

// Group `number` (1 up), null when there is none.
FIELD_GROUP_T* fgGroup(int32_t number);
// The commands: build a new group (its negative number into operand 1) or
// extend group -operand 1, from the page and items of the argument list.
void fgBuildCommand(bool extend);
void fgFreeAll();
