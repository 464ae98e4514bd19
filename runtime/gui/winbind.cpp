// Window parts of GUI objects, binding records of runtime windows, the
// lookups between them, keyboard focus and frozen windows.
#include "runtime/gui/winbind.h"

#include <cstdlib>
#include <cstring>

#include "mxerror.h"
#include "platform/gdi/wingdi.h"
#include "runtime/gui/winclass.h"
#include "items.h"

namespace {
// Two process-wide switches. Their setters answer the old value, so a caller can put it back and
// nested uses work.
struct WIN_BIND_STATE_T {
  int32_t silentLookup;
  int32_t focusSuppressed;
};
WIN_BIND_STATE_T bindState;

// The byte offset of the signature word in the window's extra bytes; -1
// for a handle that is no window or one without room for the two words.
int32_t signatureOffset(HWND window) {
  if (!window || !IsWindow(window)) return -1;
  int32_t extra = int32_t(GetClassLongA(window, GCL_CBWNDEXTRA));
  // The offset counts from the end of the extra bytes, so a class may keep extra bytes of its own
  // in front of the two words.
  return extra >= WIN_WINDOW_EXTRA ? extra - WIN_SIGNATURE_FROM_END : -1;
}
bool isSigned(HWND window, int32_t* at) {
  int32_t s = signatureOffset(window);
  // Room for the words proves nothing, since a foreign class can have as many extra bytes. The
  // signature must match before the next word is used as a pointer.
  if (s < 0 || GetWindowLongA(window, s) != WIN_SIGNATURE) return false;
  *at = s;
  return true;
}
WINDOW_BINDING_T* recordAt(HWND window, int32_t at) {
  // The cast through uint32_t keeps an address with its top bit set from being sign-extended.
  return reinterpret_cast<WINDOW_BINDING_T*>(uintptr_t(uint32_t(GetWindowLongA(window, at + 4))));
}
// The record of a signed window, made (zero-filled) when it has none.
WINDOW_BINDING_T* recordMade(HWND window) {
  int32_t at;
  if (!isSigned(window, &at)) return nullptr;
  WINDOW_BINDING_T* r = recordAt(window, at);
  if (r) return r;
  r = static_cast<WINDOW_BINDING_T*>(std::calloc(1, sizeof(WINDOW_BINDING_T)));
  if (r) SetWindowLongA(window, at + 4, LONG(uintptr_t(r)));
  return r;
}
bool fieldOffsetValid(int32_t offset) {
  // Passes 0, 4, 8, 12 and 16: 16 + 4 just reaches the 20 bytes, while 20 and the unaligned 6 are
  // refused.
  return offset >= 0 && offset + 4 <= int32_t(sizeof(WINDOW_BINDING_T)) && offset % 4 == 0;
}
// Record 0 of the object table stands for the null object, so a non-null pointer can still mean no
// object.
bool isNullObject(OBJECT_T* o) { return !o || (objTable.records && o == objTable.records[0]); }
}  // namespace

WINDOW_PART_T* guiWindowPart(OBJECT_T* object) {
  return object ? reinterpret_cast<WINDOW_PART_T*>(object->windowPart) : nullptr;
}

int32_t* guiOemFlag(OBJECT_T* object) {
  return object ? reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(object) + GUI_OEM_FLAG_OFFSET) : nullptr;
}

bool guiKeepsItemList(const OBJECT_T* object) {
  int32_t kind = objKindOf(object);
  return kind == KIND_MENU || kind == KIND_LIST || kind == KIND_ITEMS;
}

GUI_WINDOW_FIELDS_T* guiWindowFields(OBJECT_T* object) {
  if (isNullObject(object) || guiKeepsItemList(object)) return nullptr;
  if (objClassRecordSize(object->classNumber) < GUI_RECORD_WITH_FIELDS) return nullptr;
  return reinterpret_cast<GUI_WINDOW_FIELDS_T*>(reinterpret_cast<uint8_t*>(object) + GUI_FIELDS_OFFSET);
}

WINDOW_PART_T* guiClearWindowPart(OBJECT_T* object, int32_t size) {
  WINDOW_PART_T* part = guiWindowPart(object);
  if (!part) return nullptr;
  // The OEM flag lies right behind the part: a size of 300 is cut to 204 and leaves it alone.
  if (size > int32_t(sizeof(WINDOW_PART_T))) size = int32_t(sizeof(WINDOW_PART_T));
  if (size > 0) std::memset(part, 0, size_t(size));
  return part;
}

HWND guiWindowHandleOf(OBJECT_T* object) {
  WINDOW_PART_T* part = guiWindowPart(object);
  return part ? part->window : HWND(-1);
}

uint32_t winGetBindingWord(HWND window, int32_t offset) {
  int32_t s = signatureOffset(window);
  // The signature is not compared here, so a foreign window with enough room answers whatever its
  // own words hold. Check word 0 before using word 4.
  if (s < 0 || (offset != 0 && offset != 4)) return 0;
  return uint32_t(GetWindowLongA(window, s + offset));
}

WINDOW_BINDING_T* winBindingRecord(HWND window) {
  int32_t at;
  return isSigned(window, &at) ? recordAt(window, at) : nullptr;
}

int32_t winBindObject(OBJECT_T* object, HWND window, int32_t) {
  WINDOW_PART_T* part = guiWindowPart(object);
  int32_t at = signatureOffset(window);
  if (!part || at < 0) return 0;
  // Stored before the allocation: if that fails, the object knows its window but the window does
  // not lead back.
  part->window = window;
  part->backBrush = 0;
  auto* r = static_cast<WINDOW_BINDING_T*>(std::calloc(1, sizeof(WINDOW_BINDING_T)));
  if (!r) return 1;   // no record: the window stays foreign
  SetWindowLongA(window, at, WIN_SIGNATURE);
  SetWindowLongA(window, at + 4, LONG(uintptr_t(r)));
  if (part->flags & WINF_CUSTOM_CLASS)
    if (WINCLASS_DEF_T* d = winCustomClassDef(part->customClass)) r->savedBaseProc = d->baseProc;
  // The id is kept, not the pointer, so winObjectFromWindow looks the object up afresh on every
  // call.
  r->objectId = object->id;
  return 1;
}

int32_t winRebindWindow(OBJECT_T* object, HWND window) {
  int32_t r = winBindObject(object, window, 0);
  if (r && object) SetWindowLongA(window, GWL_ID, object->id);
  return r;
}

void winFreeBinding(HWND window) {
  int32_t at;
  if (!isSigned(window, &at)) return;
  WINDOW_BINDING_T* r = recordAt(window, at);
  // Cleared before the record is freed, so a later lookup or a second call finds null. The
  // signature stays, so winSetBindingField would hang a new record on the window.
  SetWindowLongA(window, at + 4, 0);
  if (!r) return;
  if (r->snapshot) DeleteObject(r->snapshot);
  std::free(r);
}

OBJECT_T* winObjectFromWindow(HWND window) {
  WINDOW_BINDING_T* r = winBindingRecord(window);
  // A frozen window answers null, which keeps its object out of reach until winThawWindow clears
  // the snapshot.
  if (!r || r->snapshot || !objTable.records || !r->objectId) return nullptr;
  OBJECT_T* o = objFromId(r->objectId);
  return isNullObject(o) ? nullptr : o;
}

int32_t winGetBindingField(HWND window, int32_t offset) {
  if (!fieldOffsetValid(offset)) return 0;
  WINDOW_BINDING_T* r = recordMade(window);
  // The record is read as an array of words: offset 12 is word 3, savedBaseProc.
  return r ? reinterpret_cast<const int32_t*>(r)[offset / 4] : 0;
}

void winSetBindingField(HWND window, int32_t offset, int32_t value) {
  if (!fieldOffsetValid(offset)) return;
  if (WINDOW_BINDING_T* r = recordMade(window)) reinterpret_cast<int32_t*>(r)[offset / 4] = value;
}

int32_t winBindingField(HWND window, int32_t offset) { return winGetBindingField(window, offset); }

WNDPROC winGetSavedBaseProc(HWND window) {
  WINDOW_BINDING_T* r = winBindingRecord(window);
  return r ? r->savedBaseProc : nullptr;
}

int32_t guiSetSilentLookup(int32_t flag) {
  int32_t old = bindState.silentLookup;
  bindState.silentLookup = flag;
  return old;
}

int32_t guiBadObjectIdError() {
  if (!bindState.silentLookup) error(GUI_ERR_BAD_OBJECT_ID);
  return 0;
}

int32_t winSuppressFocus(int32_t flag) {
  int32_t old = bindState.focusSuppressed;
  bindState.focusSuppressed = flag;
  return old;
}

void winFocusWindow(HWND current, HWND window) {
  if (bindState.focusSuppressed || !window || !IsWindow(window)) return;
  // SetFocus sends WM_KILLFOCUS and WM_SETFOCUS before it returns, so it is skipped when nothing
  // would change.
  if (current == window || GetFocus() == window) return;
  SetFocus(window);
}

int32_t guiCheckFocus(OBJECT_T* object) {
  if (!object) return -1;
  HWND focus = GetFocus();
  WINDOW_PART_T* part = guiWindowPart(object);
  HWND own = part ? part->window : HWND(0);
  // GetFocus answers 0 when no window of this thread has the focus. That counts as elsewhere too,
  // and the message then carries 0.
  if (own && IsWindow(own) && focus != own) return objSend(object, MSG_FOCUS_ELSEWHERE, int32_t(focus), int32_t(own));
  return int32_t(focus);
}

bool winFreezeWindow(HWND window) {
  WINDOW_BINDING_T* r = recordMade(window);
  if (!r) return false;
  // A second freeze keeps the first picture.
  if (r->snapshot) return true;
  RECT client{};
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  if (!dc) return false;
  HDC mem = CreateCompatibleDC(dc);
  // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible with
  // it would lose the colours.
  HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, client.right, client.bottom) : 0;
  if (bitmap) {
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    // The bitmap must be out of this DC before winPaintFrozen can select it into another.
    SelectObject(mem, old);
  }
  if (mem) DeleteDC(mem);
  ReleaseDC(window, dc);
  r->snapshot = bitmap;
  return bitmap != 0;
}

void winPaintFrozen(HWND window) {
  WINDOW_BINDING_T* r = winBindingRecord(window);
  if (!r || !r->snapshot) return;
  BITMAP info{};
  // The size comes from the bitmap, not from the present client area: a window frozen 200 wide and
  // since widened to 300 gets only its left 200 pixels drawn.
  GetObjectA(r->snapshot, int(sizeof info), &info);
  HDC dc = GetDC(window);
  if (dc) {
    HDC mem = CreateCompatibleDC(dc);
    if (mem) {
      HGDIOBJ old = SelectObject(mem, r->snapshot);
      BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    ReleaseDC(window, dc);
  }
  // Drawing through GetDC leaves the update region as it was; without this Windows would keep
  // sending WM_PAINT.
  ValidateRect(window, nullptr);
}

void winThawWindow(HWND window) {
  WINDOW_BINDING_T* r = winBindingRecord(window);
  if (!r || !r->snapshot) return;
  DeleteObject(r->snapshot);
  // From here winObjectFromWindow finds the object again. Nothing is invalidated, so a repaint is
  // up to the caller.
  r->snapshot = 0;
}
