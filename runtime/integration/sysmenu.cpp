// Menus read from a library's menu resource: the items of its first pop-up
// as fixed records (the system-menu template of the start-up is one).
#include <cstring>

#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "sysservices.h"

namespace {
// Item flags of a menu template.
enum : uint16_t {
  MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10, MF_END = 0x80,
  MF_SEPARATOR = 0x800,
  TEMPLATE_HEADER_SIZE = 4,
};

// A bounded reader of the template's little-endian words.
struct MENU_READER_T {
  const uint8_t* data;
  uint32_t size;
  uint32_t at;
  bool failed;

  uint16_t word() {
    if (at + 2 > size) {
      failed = true;
      return 0;
    }
    uint16_t w = uint16_t(data[at] | data[at + 1] << 8);
    at += 2;
    return w;
  }
  // A terminated UTF-16 text; its first SYS_MENU_TEXT_MAX - 1 characters
  // (as GetMenuStringA with 40 places gives them) into text.
  uint8_t text(char* out) {
    uint8_t n = 0;
    for (uint16_t c = word(); c && !failed; c = word())
      if (uint32_t(n) + 1 < SYS_MENU_TEXT_MAX) out[n++] = c < 0x100 ? char(c) : '?';
    out[n] = 0;
    return n;
  }
};

struct MENU_ITEM_READ_T {
  uint16_t flags;
  uint16_t id;
  uint8_t textLength;
  char text[SYS_MENU_TEXT_MAX + 1];
  uint32_t children;   // items of a pop-up
};

bool readItems(MENU_READER_T* r, int depth, SYS_MENU_ITEM_T* out, int32_t capacity, int32_t* count);

// Reads one item; a pop-up's items are read (and counted) but not kept.
bool readItem(MENU_READER_T* r, int depth, MENU_ITEM_READ_T* item) {
  std::memset(item, 0, sizeof *item);
  item->flags = r->word();
  if (!(item->flags & MF_POPUP)) item->id = r->word();
  item->textLength = r->text(item->text);
  if (r->failed) return false;
  if (item->flags & MF_POPUP) {
    int32_t children = 0;
    if (!readItems(r, depth + 1, nullptr, 0, &children)) return false;
    item->children = uint32_t(children);
  }
  return true;
}

// Reads the items of one level up to the one flagged last.
bool readItems(MENU_READER_T* r, int depth, SYS_MENU_ITEM_T* out, int32_t capacity, int32_t* count) {
  enum : int { DEPTH_MAX = 16 };
  if (depth > DEPTH_MAX) return false;
  *count = 0;
  for (;;) {
    MENU_ITEM_READ_T item;
    if (!readItem(r, depth, &item)) return false;
    if (out) {
      if (*count >= capacity) return false;
      SYS_MENU_ITEM_T& rec = out[*count];
      std::memset(&rec, 0, sizeof rec);
      bool popup = item.flags & MF_POPUP;
      bool separator = !popup && item.id == 0 && item.textLength == 0;
      // Sub-menus have no handle of their own here.
      rec.flags = popup ? uint32_t(SYS_MENU_ITEM_IS_POPUP) : item.textLength == 0 ? uint32_t(SYS_MENU_ITEM_NO_TEXT) : 0u;
      rec.state = (item.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) | (separator ? MF_SEPARATOR : 0) |
                  (popup ? (item.children & 0xFF) << 8 : 0);
      rec.id = popup ? 0xFFFFFFFFu : item.id;
      rec.textLength = item.textLength;
      std::memcpy(rec.text, item.text, sizeof rec.text);
    }
    ++*count;
    if (item.flags & MF_END) return true;
  }
}

// The first pop-up's items of a menu template.
int32_t firstPopupItems(const uint8_t* data, uint32_t size, SYS_MENU_ITEM_T* out, int32_t capacity) {
  MENU_READER_T r{data, size, TEMPLATE_HEADER_SIZE, false};
  if (size < TEMPLATE_HEADER_SIZE) return 0;
  r.at += uint16_t(data[2] | data[3] << 8);   // the header's offset to the items
  for (;;) {
    uint16_t flags = r.word();
    if (r.failed) return 0;
    if (flags & MF_POPUP) {
      char text[SYS_MENU_TEXT_MAX + 1];
      r.text(text);
      int32_t count = 0;
      return !r.failed && readItems(&r, 1, out, capacity, &count) ? count : 0;
    }
    MENU_ITEM_READ_T skipped;
    r.at -= 2;
    if (!readItem(&r, 0, &skipped) || (skipped.flags & MF_END)) return 0;
  }
}
}  // namespace

int32_t sysMenuLoadFromLibrary(const char* library, const char* menuName, int32_t, SYS_MENU_ITEM_T* items,
                               int32_t bytes) {
  if (!items || bytes < 0) return 0;
  HMODULE module = LoadLibraryA(library);
  if (!module) return 0;
  int32_t count = 0;
  HRSRC found = FindResourceA(module, menuName, RT_MENU);
  const void* data = found ? LockResource(LoadResource(module, found)) : nullptr;
  if (data)
    count = firstPopupItems(static_cast<const uint8_t*>(data), SizeofResource(module, found), items,
                            bytes / int32_t(sizeof(SYS_MENU_ITEM_T)));
  FreeLibrary(module);
  return count;
}
