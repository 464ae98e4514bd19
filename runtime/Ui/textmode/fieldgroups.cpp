// Field groups (commands 1113 and 1124): a page and a list of items naming
// form fields one by one, as runs of consecutive numbers, or as chains of
// fields that stand in one column.
#include "fieldgroups.h"

#include <vector>

#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "objects.h"
#include "progimage.h"
#include "value.h"
#include "vmstate.h"

FIELD_GROUPS_T fieldGroups;

namespace {
enum : uint32_t { FP_FIRST = 6, FP_LAST = 8, FF_COLUMN = 17 };
enum : int32_t { ITEM_COLUMN = -1, ITEM_RUN = -2, ITEM_COLUMN_RUNS = -3, GROUP_STEP = 8 };

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The numbers the items use: the page's field numbers, or, over a group,
// positions 1 up in that group.
struct SPACE_T {
  const FIELD_GROUP_T* group;
  int32_t first, last;
};

SPACE_T spaceOf(int32_t page, const FIELD_GROUP_T* group) {
  if (group) return {group, 1, group->base};
  if (!prog.pages || page < 1 || static_cast<uint32_t>(page) >= prog.pageCount) return {nullptr, 1, 0};
  const uint8_t* r = prog.pages + static_cast<size_t>(page) * PROG_PAGE_RECORD_SIZE;
  return {nullptr, le16(r + FP_FIRST), le16(r + FP_LAST)};
}

// The form field a number stands for; over a group a position outside it
// is error 12 and stands as 1.
int32_t fieldOf(const SPACE_T& s, int32_t n) {
  if (!s.group) return n;
  if (n < 1 || n > s.group->base) {
    error(FG_ERR_BAD_FIELD);
    n = 1;
  }
  return s.group->base > 0 ? s.group->fields[n - 1] : 0;
}

int32_t columnOf(int32_t field) {
  if (!prog.fields || field < 1 || static_cast<uint32_t>(field) >= prog.fieldCount) return -1;
  return prog.fields[static_cast<size_t>(field) * PROG_FORM_FIELD_SIZE + FF_COLUMN];
}

// The next higher number whose field stands in the column of n's, up to the
// last of the space; none is error 12 (and answers 0).
int32_t nextInColumn(const SPACE_T& s, int32_t n) {
  if (n < s.first || n > s.last) {
    error(FG_ERR_BAD_FIELD);
    return 0;
  }
  int32_t column = s.group ? columnOf(s.group->fields[n - 1]) : columnOf(n);
  for (int32_t m = n + 1; column >= 0 && m <= s.last; ++m)
    if ((s.group ? columnOf(s.group->fields[m - 1]) : columnOf(m)) == column) return m;
  error(FG_ERR_BAD_FIELD);
  return 0;
}

// Appends what the items name; fields beyond the group's room are left out.
// A column walk that finds no next field (error 12) ends the items.
void appendItems(FIELD_GROUP_T* g, const SPACE_T& s, const std::vector<int32_t>& items) {
  bool stopped = false;
  auto add = [&](int32_t n) {
    int32_t field = fieldOf(s, n);
    if (g->base < g->room) g->fields[g->base++] = field;
  };
  // The number after n down its column; over a group n must lie inside it.
  auto next = [&](int32_t n) {
    if (s.group && (n < 1 || n > s.group->base)) {
      error(FG_ERR_BAD_FIELD);
      stopped = true;
      return 0;
    }
    int32_t m = nextInColumn(s, n);
    stopped = m == 0;
    return m;
  };
  size_t i = 0, n = items.size();
  while (i < n && !stopped) {
    int32_t kind = items[i];
    if (kind == ITEM_COLUMN && i + 2 < n) {
      int32_t at = items[i + 1];
      for (int32_t k = 0; k < items[i + 2] && !stopped; ++k) {
        if (k > 0) at = next(at);
        if (!stopped) add(at);
      }
      i += 3;
    } else if (kind == ITEM_RUN && i + 2 < n) {
      for (int32_t k = 0; k < items[i + 2]; ++k) add(items[i + 1] + k);
      i += 3;
    } else if (kind == ITEM_COLUMN_RUNS && i + 3 < n) {
      int32_t start = items[i + 1], run = items[i + 2];
      for (int32_t r = 0; r < items[i + 3] && !stopped; ++r) {
        if (r > 0) start = next(start);
        for (int32_t k = 0; k < run && !stopped; ++k) add(start + k);
      }
      i += 4;
    } else {
      add(kind);
      ++i;
    }
  }
}

FIELD_GROUP_T* newGroup() {
  if (fieldGroups.count == fieldGroups.capacity) {
    int32_t capacity = fieldGroups.capacity + GROUP_STEP;
    void* grown = mx_resize(fieldGroups.groups, size_t(capacity) * sizeof(FIELD_GROUP_T));
    if (!grown) return nullptr;
    fieldGroups.groups = static_cast<FIELD_GROUP_T*>(grown);
    fieldGroups.capacity = capacity;
  }
  FIELD_GROUP_T* g = &fieldGroups.groups[fieldGroups.count++];
  *g = FIELD_GROUP_T{};
  return g;
}

bool growRoom(FIELD_GROUP_T* g, int32_t more) {
  if (more <= 0) return true;
  void* grown = mx_resizezero(g->fields, size_t(g->room) * sizeof(int32_t), size_t(g->room + more) * sizeof(int32_t));
  if (!grown) return false;
  g->fields = static_cast<int32_t*>(grown);
  g->room += more;
  return true;
}
}  // namespace

FIELD_GROUP_T* fgGroup(int32_t number) {
  return number >= 1 && number <= fieldGroups.count ? &fieldGroups.groups[number - 1] : nullptr;
}

void fgBuildCommand(bool extend) {
  int32_t number = extend ? -valGetInt(&vm.op1) : 0;
  int32_t list = objArgValue();
  if (errState.pending) return;
  int32_t count = objArgCount(list);
  std::vector<int32_t> ops;
  for (int32_t i = 0; i < count && !errState.pending; ++i) ops.push_back(objArgFetch(list, i));
  if (errState.pending) return;
  int32_t page = count > 0 ? ops[0] : 0, room = count > 1 ? ops[size_t(count) - 1] : 0;
  // A negative page -g reads numbers as positions in group g, on g's page.
  int32_t overNumber = page < 0 ? -page : 0;
  bool bad = count < 2 || room < 0 || (!extend && room == 0) || (overNumber && !fgGroup(overNumber)) ||
             (extend && !fgGroup(number));
  if (bad) {
    error(FG_ERR_BAD_FIELD);
    return;
  }
  if (overNumber) page = fgGroup(overNumber)->page;
  FIELD_GROUP_T* g = extend ? fgGroup(number) : newGroup();
  if (!g) {
    error(OBJ_ERR_NO_MEMORY);
    return;
  }
  if (!extend) {
    g->page = static_cast<uint16_t>(page);
    number = fieldGroups.count;
  }
  if (!growRoom(g, room)) {
    error(OBJ_ERR_NO_MEMORY);
    return;
  }
  std::vector<int32_t> items(ops.begin() + 1, ops.end() - 1);
  appendItems(g, spaceOf(page, overNumber ? fgGroup(overNumber) : nullptr), items);
  if (errState.pending) return;
  valReg.type = TYPE_INTEGER;
  valReg.integer = -number;
  valStore(&vm.op1, TYPE_INTEGER);
}

void fgFreeAll() {
  for (int32_t n = 0; n < fieldGroups.count; ++n) mx_free(&fieldGroups.groups[n].fields);
  mx_free(&fieldGroups.groups);
  fieldGroups = FIELD_GROUPS_T{};
}
