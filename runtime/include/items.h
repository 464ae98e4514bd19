// Item lists of menus, lists and entry forms (objects of kinds 1, 2 and 5):
// the item record, the list's bookkeeping in the object's class data, and
// the item operations every item-holding class builds its messages on.
// Positions are 0-based; -99 (tested on the lower 16 bits) names the
// current item. Errors are posted (4150: a position outside the list).
#pragma once
#include <cstddef>
#include <cstdint>

#include "objects.h"

enum : int32_t {
  ITEM_CURRENT = -99,
  ITEM_ERR_POSITION = 4150,
  ITEM_ERR_WRONG_KIND = 68,
  ITEM_SMALL_SIZE = 48,
  ITEM_ENTRY_SIZE = 84,          // families 10, 11, 21 and 22
  ITEM_DEFINED_DATA = 50,        // data word of items appended by item definition
  ITEM_MARK_CHAR = 254,          // the OEM character of a selected radio mark
};

// Item flag bits.
enum : uint32_t {
  ITEMF_SHADOWED = 1u << 0, ITEMF_SELECTED = 1u << 1, ITEMF_OWNED = 1u << 2, ITEMF_ENTRY = 1u << 4,
  ITEMF_MARKED = 1u << 5, ITEMF_SETTING_TEXT = 1u << 6, ITEMF_BOUND = 1u << 7, ITEMF_RESOLVED = 1u << 8,
  ITEMF_LINKED = 1u << 9,
};
// Bits of the thirteenth word of entry items (prompt and zoom references).
enum : uint32_t { ENTRYF_PROMPT = 1u << 10, ENTRYF_ZOOM = 1u << 11 };
// Display flags of the list.
enum : uint32_t {
  ITEMD_SEARCH_MASK = 3u, ITEMD_CHECK_MASK = 0xCu, ITEMD_RADIO = 8u, ITEMD_WRAP = 1u << 4,
  ITEMD_WINDOW_DRAWN = 1u << 9,
};

#pragma pack(push, 4)
struct ITEM_T {
  char* text;              // owned, 0 for none
  ITEM_T* next;
  int32_t value;           // object id, owned block (ITEMF_OWNED) or plain value
  int32_t data;
  uint32_t flags;
  void* graphic;           // bitmap of the item's control
  int32_t words[15];       // class words from the seventh; entry items only past the sixth
};

// The bookkeeping of an item-holding object, at the start of its class data:
// 13 words, so that the record of a menu or list is 340 bytes (message 337)
// and the class data of classes built on them follows at 340.
struct ITEM_LIST_T {
  ITEM_T* first;
  ITEM_T* current;         // while the items are defined: the item last filled
  ITEM_T* top;
  OBJECT_T* scrollBar;     // the partner: kinds 2 and 5 make it on first use, or message 243 names it
  int32_t menuValue;       // the menu's own value (messages 25, 26)
  int32_t count;
  int32_t displayPos;      // 1-based cell of the current item in the visible grid
  int32_t selected;
  int32_t cursorColumn;    // cursor column in the current item (0: none); the incremental search's length
  int32_t firstShown;      // first item of the shown record range (entry forms), first shown by a list control
  int32_t rowItems;        // entry forms: items per record row (0: one range)
  uint8_t perRow, rows, columns, unused;
  uint32_t displayFlags;
};
#pragma pack(pop)
static_assert(offsetof(ITEM_T, words) == 24 && ITEM_SMALL_SIZE == 48, "the small item is 48 bytes");
static_assert(sizeof(ITEM_T) == ITEM_ENTRY_SIZE, "the entry item is 84 bytes");

enum : int32_t { ITEM_LIST_OFFSET = OBJ_RECORD_SIZE, ITEM_RECORD_SIZE = OBJ_RECORD_SIZE + int32_t(sizeof(ITEM_LIST_T)) };
static_assert(ITEM_RECORD_SIZE == 340, "the record of a menu or list is 340 bytes");

// The object's class kind and static family (0 for none).
int32_t objKindOf(const OBJECT_T* object);
int32_t objFamilyOf(const OBJECT_T* object);
// The list of an object of kind 1, 2 or 5; 0 for other objects.
ITEM_LIST_T* itemList(OBJECT_T* object);
// The record size of an item's family.
int32_t itemSizeFor(const OBJECT_T* object);

ITEM_T* itemInsert(OBJECT_T* object, int32_t position, int32_t data, const char* text);
ITEM_T* itemGet(OBJECT_T* object, int32_t position);
ITEM_T* itemFind(OBJECT_T* object, int32_t position);
int32_t itemIndexOf(OBJECT_T* object, const ITEM_T* item);
// Deletes the item at a position; false (4150) outside the list.
bool itemDelete(OBJECT_T* object, int32_t position);
// Releases an item and all it owns (the list is not touched).
void itemFree(ITEM_T* item);
// Frees every item of the object's list and empties it.
void itemFreeAll(OBJECT_T* object);
void itemSetValue(ITEM_T* item, int32_t value, bool owned);
void itemCopy(OBJECT_T* source, int32_t sourcePos, OBJECT_T* dest, int32_t destPos, int32_t n);
void itemSort(OBJECT_T* object, int32_t direction);
// The first position from `start` (-99: the current item) whose text
// matches the file-name wildcard `pattern`, anchored; -1 when none.
int32_t itemSearch(OBJECT_T* object, const char* pattern, int32_t start);
// The text shown for an item, with its check or radio mark, in a buffer
// valid until the next call.
const char* itemDisplayText(OBJECT_T* object, int32_t position, ITEM_T* item, uint32_t checkStyle);
int32_t itemColour(OBJECT_T* object, const ITEM_T* item, int32_t current);
// Redraws the visible items and answers the current item's cell.
int32_t itemDisplay(OBJECT_T* object);
void itemRedraw(OBJECT_T* object, ITEM_T* item);
// Makes item p current and visible (q: the previous position); the display position.
int32_t itemScrollTo(OBJECT_T* object, int32_t p, int32_t q);
void itemSetTop(OBJECT_T* object, ITEM_T* item);
// The scroll-bar object of a list, made on first use (kinds 2 and 5).
OBJECT_T* itemScrollBar(OBJECT_T* object);
// The keyboard behaviour of text-mode menus and lists; 1 when the key was handled.
int32_t itemKeys(OBJECT_T* object, int32_t key);

// ---- Item link groups ----------------------------------------------------------
struct ITEM_LINK_GROUP_T {
  int32_t* pairs;          // {object id, item number} pairs
  int32_t count;           // pairs in use
  int32_t room;
  ITEM_LINK_GROUP_T* next;
};
struct ITEM_LINKS_T {
  ITEM_LINK_GROUP_T* groups;
  ITEM_LINK_GROUP_T* current;
};
extern ITEM_LINKS_T itemLinks;
// Starts a new group with room for n pairs; false without memory.
bool itemLinkStart(int32_t room);
// Adds item `item` of object `id` to the current group, merging the item's
// old group into it.
void itemLinkAdd(int32_t id, int32_t item);
// Sends the changed text of an item to the other members of its group.
void itemLinkPropagate(OBJECT_T* object, int32_t item, const char* text);
// Takes the texts of an object's linked items from the other members of
// their groups (when the object is shown).
void itemLinkRefresh(OBJECT_T* object);
void itemLinkFreeAll();
