// The item operations of entry forms: checks, shadows, clears, values shown
// from the record buffers and written back to them, and the automatic find.
#include <cstring>

#include "dataset.h"
#include "datetime.h"
#include "dbapi.h"
#include "dbops.h"
#include "dbstubs.h"
#include "entry.h"
#include "entryform.h"
#include "forms.h"
#include "mxbits.h"
#include "mxerror.h"
#include "mxheap.h"
#include "number.h"
#include "runtime/gui/guientrystore.h"
#include "sysservices.h"
#include "value.h"
#include "vmstate.h"

// Carries values between the items of an entry form and the record buffers or program variables
// behind them, and runs the finds that a changed item starts. The show functions fill item texts,
// entUpdateFields writes them back, and entCheckItem decides whether an item's content is
// accepted. All of them share dsFoundFiles, the set of files whose items are affected:
// entShowItems and entFind rebuild it, while the checks, clears and shows consult it.
// entMarkChanged leaves the item's index in entState before it sends M_AUTO_FIND, and entFind
// takes that index and resets it.
ENTRY_STATE_T entState = {ENT_NONE, 0};

namespace {
enum : int32_t {
  M_SET_CURRENT = 14, M_SET_TEXT = 18, M_SET_SHADOW = 35, M_SELECT = 38, M_SET_SHADOW_ALL = 101,
  M_SET_CHANGED = 146, M_UPDATE = 187, M_VALIDATE = 200, M_AUTO_FIND = 248,
  FIELD_NUMERIC = 1, FIELD_DATE = 2, FIND_EQUAL_RECORD = 2, TEXT_MAX = 4096,
};
enum : uint32_t { D_UPDATING = 1u << 8, I_CHANGED = 1u << 6 };

uint32_t flagsOf(const ITEM_T* item) { return uint32_t(item->words[ENT_W_FLAGS]); }
bool isVariable(const ITEM_T* item) { return flagsOf(item) & ENTF_VARIABLE; }
// The binding word of a database item packs the file in its high half and the field in its low
// half: 0x00030005 is file 3, field 5. For a variable item the same word holds an argument list,
// so the file is given as 0 instead of being unpacked.
int32_t fileOf(const ITEM_T* item) { return isVariable(item) ? 0 : int32_t(uint32_t(item->words[ENT_W_BINDING]) >> 16); }
// Meaningful for database items only, so callers rule out variables first. The cast sign-extends
// the low half.
int32_t fieldOf(const ITEM_T* item) { return int16_t(item->words[ENT_W_BINDING] & 0xFFFF); }
bool isFindItem(const ITEM_T* item) { return flagsOf(item) & (ENTF_FIND | ENTF_FIND_RELATED); }
bool changed(const ITEM_T* item) { return item->flags & I_CHANGED; }

// True while entClearItems is at work; entCheckItem and entMarkChanged then do nothing, so the
// messages a clear sends set off no checks or finds.
bool updating(OBJECT_T* form) {
  ITEM_LIST_T* l = itemList(form);
  return l && (l->displayFlags & D_UPDATING);
}
// The range test comes first because the file number indexes a bit set of FILE_SET_BITS. File 0,
// which stands for a variable, is never in it.
bool inFound(int32_t file) { return file > 0 && file < int32_t(FILE_SET_BITS) && bitsTest(dsFoundFiles, file); }
bool hasRecord(int32_t file) { return file > 0 && Get_Attribute(file, 0, 0, MX_FILE_STATUS) != 0; }

// The operand a variable item is bound to: the first of its argument list.
bool variableOperand(const ITEM_T* item, OPERAND_T* op) {
  return objArgOperand(item->words[ENT_W_BINDING], 0, op);
}

// Half-open range of item positions. With row items only the row at firstShown counts: firstShown
// 8, rowItems 4 and count 10 give 8 up to but not including 10.
void rangeOf(OBJECT_T* form, int32_t* first, int32_t* end) {
  ITEM_LIST_T* l = itemList(form);
  *first = 0;
  *end = l ? l->count : 0;
  if (l && l->rowItems > 0) {
    *first = l->firstShown;
    if (*first + l->rowItems < *end) *end = *first + l->rowItems;
  }
}

void trimRight(char* text) {
  size_t n = std::strlen(text);
  while (n && text[n - 1] == ' ') text[--n] = 0;
}

// The value of a database item as the form shows it.
void fieldText(int32_t file, int32_t field, char* text, size_t room) {
  // Set first so that every error return leaves an empty string.
  text[0] = 0;
  int32_t type = Get_Attribute(file, field, 0, MX_FIELD_TYPE);
  if (errState.pending) return;
  if (type == FIELD_NUMERIC || type == FIELD_DATE) {
    NUMBER_T n;
    numClear(&n);
    Get_Field_BCD(file, field, &n);
    if (errState.pending) return;
    if (type == FIELD_DATE) {
      char date[DATE_TEXT_SIZE];
      dateToText(&n, date);
      std::strncpy(text, date, room - 1);
      // strncpy writes no terminator when the date fills the buffer.
      text[room - 1] = 0;
    } else {
      apiNumberToText(&n, text, 0, 0);
    }
    return;
  }
  // One byte is held back for the terminator. An answer of zero, below zero or beyond the buffer
  // gives an empty text.
  int32_t got = Get_Field_Value(file, field, text, 0, int32_t(room - 1));
  text[got > 0 && size_t(got) < room ? got : 0] = 0;
}
}  // namespace

// Answers 0 when the item may be left and nonzero when it is refused. The window store comes
// first, then the required record, then the validation message, and the first refusal ends the
// check. Without force, a database item whose file is not in the found set passes unchecked.
int32_t entCheckItem(OBJECT_T* form, ITEM_T* item, int32_t index, int32_t windowItem, int32_t force) {
  uint32_t f = flagsOf(item);
  if (updating(form) || (f & ENTF_DISPLAY_ONLY)) return 0;
  int32_t file = fileOf(item);
  if (!force && !isVariable(item) && !inFound(file)) return 0;
  if (windowItem > 0) {
    int32_t g = form->value;
    int32_t window = formItemField(g, windowItem);
    if (errState.pending) return 1;
    // The window flags travel in the high half of the item's flag word and are sign-extended on
    // the way: 0x80010000 is passed as 0xFFFF8001.
    formChangeItemFlags(g, windowItem, uint32_t(int32_t(int16_t(f >> 16))), 2);
    // The item keeps its own copy of the check word, which must be in the form field before the
    // store that follows.
    if (FORM_FIELD_T* w = formField(window)) w->check = uint32_t(item->words[ENT_W_CHECK]);
    if (errState.pending) return 1;
    // The low byte of the window word is the place on the page; only the bits above it are handed
    // on.
    if (guiEntryStoreItem(form, index, window, item->text ? item->text : "", item->words[ENT_W_WINDOW] >> 8)) return 1;
  }
  if ((f & ENTF_FIND_REQUIRED) && !isVariable(item)) {
    bool active = hasRecord(file);
    if (errState.pending) return 1;
    // An active record is not enough for a find item still marked changed: its text has been
    // edited since that record was shown or found.
    if (!active || (isFindItem(item) && changed(item))) {
      error(ENT_ERR_REQUIRED);
      return 1;
    }
  }
  if (item->words[ENT_W_VALID] && objSend(form, M_VALIDATE, item->words[ENT_W_VALID], index)) return 1;
  return 0;
}

// Begins one step away from the start, so -1 with step 1 tries item 0 first. It does not wrap, and
// -1 means that no item qualifies. Step 0 is turned away because the loop would never move past a
// skipped item.
int32_t entNextEnterable(OBJECT_T* form, int32_t from, int32_t step) {
  ITEM_LIST_T* l = itemList(form);
  if (!l || step == 0) return -1;
  for (int32_t i = from + step; i >= 0 && i < l->count; i += step) {
    ITEM_T* item = itemFind(form, i);
    if (!item) return -1;
    uint32_t f = flagsOf(item);
    if (f & ENTF_DISPLAY_ONLY) continue;
    // Such an item is closed to entry as long as its file has an active record, the same condition
    // entUpdateShadow uses.
    if ((f & ENTF_SHADOW_WITH_RECORD) && !isVariable(item) && hasRecord(fileOf(item))) continue;
    return i;
  }
  return -1;
}

void entUpdateShadow(OBJECT_T* form, ITEM_T* item, int32_t index) {
  uint32_t f = flagsOf(item);
  bool shadow = (f & ENTF_DISPLAY_ONLY) ||
                ((f & ENTF_SHADOW_WITH_RECORD) && !isVariable(item) && hasRecord(fileOf(item)));
  // Sent only when the state differs from the flag, which spares needless messages.
  if (shadow != bool(item->flags & ITEMF_SHADOWED)) objSend(form, M_SET_SHADOW, index, shadow ? 1 : 0);
}

void entMarkChanged(OBJECT_T* form, ITEM_T* item, int32_t index) {
  if (!isFindItem(item) || !changed(item) || updating(form)) return;
  // Must be set before the message goes out, since entFind prefers this index to the current item.
  entState.changedItem = index;
  objSend(form, M_AUTO_FIND, (flagsOf(item) & ENTF_FIND) ? 2 : 3, 0);
}

// Answers 1 only when the text was retained. With ENTF_RETAIN alone and no force, the text stays,
// the item is marked changed and the answer is 1; with force the text goes, the mark is taken off
// and the answer is 0. ENTF_ALWAYS_CLEAR empties the text in either case but still leaves the item
// marked changed.
int32_t entClearItem(OBJECT_T* form, ITEM_T* item, int32_t onlyFound, int32_t force, int32_t index) {
  if (onlyFound && !isVariable(item) && !inFound(fileOf(item))) return 0;
  uint32_t f = flagsOf(item);
  bool keep = (f & ENTF_RETAIN) && !force;
  bool always = f & ENTF_ALWAYS_CLEAR;
  if (!keep || always) {
    if (item->flags & ITEMF_MARKED) objSend(form, M_SELECT, index, 0);
    else objSend(form, M_SET_TEXT, index, int32_t(uint32_t(uintptr_t(""))));
  }
  bool mark = keep || always;
  if (mark != changed(item)) objSend(form, M_SET_CHANGED, index, mark ? 1 : 0);
  entUpdateShadow(form, item, index);
  return keep && !always ? 1 : 0;
}

void entClearItems(OBJECT_T* form, int32_t onlyFound, int32_t force) {
  ITEM_LIST_T* l = itemList(form);
  if (!l) return;
  int32_t first, end;
  rangeOf(form, &first, &end);
  // The earlier state of the bit is put back afterwards, so a clear inside another update does not
  // end that update.
  uint32_t saved = l->displayFlags & D_UPDATING;
  l->displayFlags |= D_UPDATING;
  int32_t kept = 0;
  for (int32_t i = first; i < end; ++i)
    if (ITEM_T* item = itemFind(form, i)) kept |= entClearItem(form, item, onlyFound, force, i);
  l->displayFlags = (l->displayFlags & ~D_UPDATING) | saved;
  if (!onlyFound) objSend(form, M_SET_CURRENT, first, 0);
  // One retained item is enough to leave the shadows as entClearItem set them.
  if (!kept) objSend(form, M_SET_SHADOW_ALL, 0, 0);
}

void entShowItem(OBJECT_T* form, ITEM_T* item, int32_t force, int32_t index) {
  int32_t file = fileOf(item);
  if (!isVariable(item) && !inFound(file) && !force) return;
  // Static, so a nested call overwrites it. The messages below therefore carry a heap copy
  // instead.
  static char text[TEXT_MAX];
  text[0] = 0;
  if (isVariable(item)) {
    OPERAND_T op;
    if (!variableOperand(item, &op)) return;
    valFetchAs(&op, TYPE_STRING);
    if (errState.pending) return;
    size_t n = valReg.textLength < int32_t(sizeof text) ? size_t(valReg.textLength) : sizeof text - 1;
    std::memcpy(text, valReg.text, n);
    text[n] = 0;
  } else {
    fieldText(file, fieldOf(item), text, sizeof text);
    if (errState.pending) return;
  }
  trimRight(text);
  char* shown = nullptr;
  mx_stralloc(&shown, text);
  if (!shown) sysFatalError(__FILE__, __LINE__, "disp_val != ((void *)0)");
  entUpdateShadow(form, item, index);
  // A checkbox or radio item takes its value as a number for the select state, not as text.
  if (item->flags & ITEMF_MARKED) objSend(form, M_SELECT, index, strToInt(shown));
  else objSend(form, M_SET_TEXT, index, int32_t(uint32_t(uintptr_t(shown))));
  // The pointer sent above is valid only during that message.
  mx_free(&shown);
  // The text now agrees with its source, so it no longer counts as an edit.
  if (changed(item)) objSend(form, M_SET_CHANGED, index, 0);
}

// Given a file set and no force, the found set is rebuilt first: the set itself, then whatever
// relating its open files touches. Otherwise dsFoundFiles is used as it stands.
void entShowItems(OBJECT_T* form, const uint8_t* fileSet, int32_t force) {
  if (fileSet && !force) {
    std::memcpy(dsFoundFiles, fileSet, FILE_SET_SIZE);
    int32_t count = Get_Attribute(0, 0, 0, MX_OPEN_FILE_COUNT);
    for (int32_t pos = 0; pos < count && !errState.pending; ++pos) {
      int32_t file = Get_Attribute(pos, 0, 0, MX_FILE_OPEN_LIST_ENTRY);
      if (file > 0 && file < int32_t(FILE_SET_BITS) && bitsTest(fileSet, file)) vmRelateAndMarkFiles(file, 1);
    }
    bitsUnion(dsFoundFiles, bitsTouchedFiles);
  }
  int32_t first, end;
  rangeOf(form, &first, &end);
  for (int32_t i = first; i < end && !errState.pending; ++i)
    if (ITEM_T* item = itemFind(form, i)) entShowItem(form, item, force, i);
}

// Mode 0 writes changed items and those with ENTF_ALWAYS_UPDATE; mode 1 writes unchanged database
// items too; mode 3 keeps to files in the found set. File 0 lets every file through, and variable
// items pass the file filter whatever it is.
void entUpdateFields(OBJECT_T* form, int32_t file, int32_t mode) {
  int32_t first, end;
  rangeOf(form, &first, &end);
  for (int32_t i = first; i < end && !errState.pending; ++i) {
    ITEM_T* item = itemFind(form, i);
    if (!item) break;
    uint32_t f = flagsOf(item);
    bool variable = isVariable(item);
    int32_t itemFile = fileOf(item);
    if (mode == 3 && !variable && !inFound(itemFile)) continue;
    if (mode == 0 && (f & ENTF_NO_PLAIN_UPDATE)) continue;
    if ((f & (ENTF_NO_PLAIN_UPDATE | ENTF_DISPLAY_ONLY)) == (ENTF_NO_PLAIN_UPDATE | ENTF_DISPLAY_ONLY)) continue;
    if (!variable && file && itemFile != file) continue;
    if (mode == 0 && !changed(item) && !(f & ENTF_ALWAYS_UPDATE)) continue;
    const char* text = (item->flags & ITEMF_MARKED) ? ((item->flags & ITEMF_SELECTED) ? "1" : "0")
                                                    : (item->text ? item->text : "");
    if (variable) {
      OPERAND_T op;
      if (!variableOperand(item, &op)) return;
      valSetText(text, uint32_t(std::strlen(text)));
      valStoreText(&op);
      continue;
    }
    // Variables have been stored by now, so in the remaining modes this holds back unchanged
    // database items only.
    if (mode != 0 && mode != 1 && !changed(item)) continue;
    int32_t field = fieldOf(item);
    int32_t type = Get_Attribute(itemFile, field, 0, MX_FIELD_TYPE);
    if (errState.pending) return;
    if (type == FIELD_NUMERIC || type == FIELD_DATE) {
      NUMBER_T n;
      numClear(&n);
      if (type == FIELD_DATE) dateFromText(text, &n);
      else apiTextToNumber(text, &n);
      // A text that does not convert leaves the field in the buffer as it was.
      if (!errState.pending) Set_Field_BCD(itemFile, field, &n);
    } else {
      Set_Field_Value(itemFile, field, text, 0, 0, 0);
    }
  }
}

void entFind(OBJECT_T* form, int32_t mode, int32_t related, int32_t file) {
  if (errState.pending) return;
  ITEM_LIST_T* l = itemList(form);
  if (!l) return;
  int32_t index = entState.changedItem != ENT_NONE ? entState.changedItem : itemIndexOf(form, l->current);
  // Used up here, so a later find without a marked item goes by the current one.
  entState.changedItem = ENT_NONE;
  ITEM_T* item = itemFind(form, index);
  if (!item || isVariable(item)) return;
  std::memset(dsFoundFiles, 0, FILE_SET_SIZE);
  int32_t target = fileOf(item), field = fieldOf(item);
  bool hadRecord = false;
  if (related && file && file != target) {
    hadRecord = hasRecord(file);
    if (!errState.pending) {
      // An error already pending is kept in preference to the general one.
      if (vmFindRelationPath(file, target, field, mode, true) < 0 && !errState.pending) error(ENT_ERR_NO_PATH);
      target = file;
    }
  } else {
    hadRecord = hasRecord(target);
    // The order matters: the status is reset, the buffer attached and the form's values sent for
    // before Find reads its key from the buffer. Each step runs only if those before it raised no
    // error.
    if (!errState.pending) Set_Attribute(target, 0, 0, MX_FILE_STATUS, 0);
    if (!errState.pending) Attach(target);
    if (!errState.pending) objSend(form, M_UPDATE, target, 1);
    if (!errState.pending) Find(target, -field, mode);
  }
  entState.foundFlag = errState.pending ? 1 : 0;
  // Emptied again because the steps above may have added files; after a failed find it stays
  // empty.
  std::memset(dsFoundFiles, 0, FILE_SET_SIZE);
  if (errState.pending) {
    if (hadRecord) {
      // The record that was active before is found again; the find's error stays.
      ERROR_STATE_T kept = errState;
      errClear();
      Find(target, 0, FIND_EQUAL_RECORD);
      errState = kept;
    }
    return;
  }
  vmRelateFileAndMark(target);
  bitsUnion(dsFoundFiles, bitsTouchedFiles);
  // If the system words are missing or too short, the main file counts as 0.
  if (target == (sysint.words && SI_MAIN_FILE < int32_t(sysint.count) ? sysint.words[SI_MAIN_FILE] : 0))
    vm.indicators[IND_MAIN_FOUND] = 1;
}
