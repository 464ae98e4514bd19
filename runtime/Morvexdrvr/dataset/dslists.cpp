// The list types of the data sets: link lists of objects, file lists and
// pair lists.
#include <cstdlib>

#include "dataset.h"
#include "mxerror.h"

// Appends at the tail, so positions follow the order of adding. Answers 0 when added, 2 when the
// object is already listed and 1 when memory runs out; the last two leave the list untouched. The
// node refers to the object without owning it.
int32_t dsLinkAdd(DS_LINK_LIST_T* list, OBJECT_T* object) {
  if (dsLinkHas(list, object)) return 2;
  auto* node = static_cast<DS_LINK_NODE_T*>(std::calloc(1, sizeof(DS_LINK_NODE_T)));
  if (!node) return 1;
  node->object = object;
  node->prev = list->last;
  if (list->last) list->last->next = node;
  else list->first = node;
  list->last = node;
  ++list->count;
  return 0;
}

// Frees the node but not the object, and answers -1 when the object is not in the list. A
// neighbour that does not exist is replaced by the list's own first or last pointer.
int32_t dsLinkRemove(DS_LINK_LIST_T* list, OBJECT_T* object) {
  DS_LINK_NODE_T* n = list->first;
  while (n && n->object != object) n = n->next;
  if (!n) return -1;
  if (n->prev) n->prev->next = n->next;
  else list->first = n->next;
  if (n->next) n->next->prev = n->prev;
  else list->last = n->prev;
  std::free(n);
  if (list->count > 0) --list->count;
  return 0;
}

bool dsLinkHas(const DS_LINK_LIST_T* list, const OBJECT_T* object) {
  for (DS_LINK_NODE_T* n = list->first; n; n = n->next)
    if (n->object == object) return true;
  return false;
}

OBJECT_T* dsLinkAt(const DS_LINK_LIST_T* list, int32_t position) {
  if (position < 0 || position >= list->count) return nullptr;
  DS_LINK_NODE_T* n = list->first;
  while (n && position-- > 0) n = n->next;
  return n ? n->object : nullptr;
}

void dsLinkFree(DS_LINK_LIST_T* list) {
  for (DS_LINK_NODE_T* n = list->first; n;) {
    // The successor must be read before the node holding it is freed.
    DS_LINK_NODE_T* next = n->next;
    std::free(n);
    n = next;
  }
  list->first = list->last = nullptr;
  list->count = 0;
}

// Overwrites items without freeing it, so the list must not own storage yet.
int32_t dsIntInit(DS_INT_LIST_T* list) {
  list->count = 0;
  list->items = static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)));
  list->capacity = list->items ? 1 : 0;
  return list->items ? 0 : 1;
}

int32_t dsIntAdd(DS_INT_LIST_T* list, int32_t item) {
  for (int32_t i = 0; i < list->count; ++i)
    if (list->items[i] == item) return 2;
  // Room grows by four: after dsIntInit the capacity is 1, the second distinct item raises it to 5
  // and the sixth to 9.
  if (list->count >= list->capacity) {
    // The result goes to a separate pointer because a failed realloc leaves the old array valid
    // and still owned by the list.
    auto* grown = static_cast<int32_t*>(std::realloc(list->items, (list->capacity + 4) * sizeof(int32_t)));
    if (!grown) return 1;
    list->items = grown;
    list->capacity += 4;
  }
  list->items[list->count++] = item;
  return 0;
}

int32_t dsIntRemove(DS_INT_LIST_T* list, int32_t item) {
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->items[i] != item) continue;
    for (int32_t j = i + 1; j < list->count; ++j) list->items[j - 1] = list->items[j];
    // Removing the last item also gives up the array. A later add starts again from a null
    // pointer, which realloc treats as a new allocation.
    if (--list->count == 0) dsIntFree(list);
    return 0;
  }
  return -1;
}

void dsIntFree(DS_INT_LIST_T* list) {
  std::free(list->items);
  list->items = nullptr;
  list->capacity = list->count = 0;
}

// Keys are unique: a known key gets its value replaced in place, and a new one is appended.
int32_t dsPairSet(DS_PAIR_LIST_T* list, int32_t key, int32_t value) {
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->pairs[i].key == key) {
      list->pairs[i].value = value;
      return 0;
    }
  }
  if (list->count >= list->capacity) {
    auto* grown = static_cast<DS_PAIR_T*>(std::realloc(list->pairs, (list->capacity + 4) * sizeof(DS_PAIR_T)));
    if (!grown) return 1;
    list->pairs = grown;
    list->capacity += 4;
  }
  list->pairs[list->count++] = {key, value};
  return 0;
}

int32_t dsPairCopy(DS_PAIR_LIST_T* target, const DS_PAIR_LIST_T* source) {
  // Without this test, copying a list onto itself would free the pairs before they are read.
  if (target == source) return 0;
  dsPairFree(target);
  for (int32_t i = 0; i < source->count; ++i)
    if (dsPairSet(target, source->pairs[i].key, source->pairs[i].value)) {
      error(DS_ERR_NO_MEMORY);
      return 1;
    }
  return 0;
}

// Keeps the array and its capacity for reuse; dsPairFree is the one that gives the memory back.
void dsPairClear(DS_PAIR_LIST_T* list) { list->count = 0; }

void dsPairFree(DS_PAIR_LIST_T* list) {
  std::free(list->pairs);
  list->pairs = nullptr;
  list->capacity = list->count = 0;
}
