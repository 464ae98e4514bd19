// Items: the windows of a group or page that menus, lists and entry forms
// show their items in.
#include <cstring>

#include "datetime.h"
#include "fieldgroups.h"
#include "formpriv.h"
#include "mxerror.h"
#include "mxlocale.h"
#include "objects.h"
#include "print.h"
#include "runtime/gui/guientry.h"
#include "value.h"
#include "vmstate.h"

namespace {
// ITEM_FLAG_BITS limits what formShowItemValue takes from its caller to bits 3 to 15; the three
// lowest flags of a window cannot be set that way.
enum : int32_t { MSG_ITEM_GRID = 417, MSG_ITEM_LAYOUT = 127, ITEM_FLAG_BITS = 0xFFF8 };

// Selects window n as the value transfers do.
void selectWindow(int32_t n) {
  // The window number travels in valOperand, and a failure shows only in errState.pending, which
  // callers test before they touch the window's text.
  valOperand.value = n;
  formSelectField();
}

bool blankClass(char c) { return c == ' ' || c == '\t'; }

// A numeric item text normalised for its window: sign, integer digits, the
// decimals of the kind (129: as typed), right-aligned in the window length.
void normaliseNumber(const char* in, const FORM_FIELD_T* f, char* out) {
  // With '.' as separator, 2 decimals and length 8, "-3.5" becomes "-3.50" behind three blanks,
  // and ".5" becomes "0.50" behind four. out must have room for f->length + 1 bytes.
  char sep = formDecimalSeparator(), body[FORM_TEXT_MAX + 1];
  int32_t n = 0, room = FORM_TEXT_MAX;
  while (blankClass(*in)) ++in;
  if (*in == '-') body[n++] = *in++;
  if (*in == sep) body[n++] = '0';
  while (*in && *in != sep && !blankClass(*in) && n < room) body[n++] = *in++;
  if (f->kind == FORM_KIND_REAL_AS_TYPED) {
    while (*in && n < room) body[n++] = *in++;
  } else if (f->kind < FORM_KIND_DATE && f->kind > 0) {
    if (*in == sep) ++in;
    // Stays inside body even after FORM_TEXT_MAX characters, since the array has one cell more.
    // Missing decimals are filled with zeros and surplus ones are dropped, without rounding.
    body[n++] = sep;
    for (int32_t d = 0; d < f->kind && n < room; ++d) body[n++] = (*in >= '0' && *in <= '9') ? *in++ : '0';
  }
  int32_t width = f->length;
  if (n > width) n = width;   // never past the window's cells
  std::memset(out, ' ', size_t(width - n));
  std::memcpy(out + (width - n), body, size_t(n));
  out[width] = 0;
}

// Blanks, zeros and the separator count as zero, so "0.00" and an empty text pass; a minus sign
// does not.
bool zeroText(const char* t) {
  char sep = formDecimalSeparator();
  for (; *t; ++t)
    if (*t != ' ' && *t != '0' && *t != sep) return false;
  return true;
}
}  // namespace

// Zero-based page index for a page (3 gives 2) or for the page a group lies on. A missing group
// and g = 0 both give -1.
int32_t formWindowIndex(int32_t g) {
  if (g < 0) {
    const FIELD_GROUP_T* group = fgGroup(-g);
    return group ? group->page - 1 : -1;
  }
  return g - 1;
}

int32_t formGroupItemCount(int32_t g) {
  if (g < 0) {
    const FIELD_GROUP_T* group = fgGroup(-g);
    return group ? group->base : 0;
  }
  if (g == 0) return guiEntryContextItemCount();
  const SCREEN_PAGE_T* p = formPage(g);
  // Both ends are included: windows 4 to 9 make 6 items. A page whose last lies below its first
  // has none.
  int32_t n = p ? int32_t(p->last) - int32_t(p->first) + 1 : 0;
  return n > 0 ? n : 0;
}

// Turns an item number, counted from 1, into a window number. For g = 0 it selects the entry
// context's item as a side effect and answers 0.
int32_t formItemField(int32_t g, int32_t item) {
  if (g == 0) {
    guiSelectEntryContextItem(item);
    return 0;
  }
  if (g < 0) {
    const FIELD_GROUP_T* group = fgGroup(-g);
    if (!group) {
      error(FORM_ERR_WINDOW);
      return 1;
    }
    // Group items are range-checked here, giving 0 outside; page items are simply counted on from
    // the page's first window, so the caller keeps them within formGroupItemCount.
    return item >= 1 && item <= group->base ? group->fields[item - 1] : 0;
  }
  const SCREEN_PAGE_T* p = formPage(g);
  return p ? int32_t(p->first) + item - 1 : 0;
}

int32_t formItemColor(int32_t g, int32_t item) {
  const FORM_FIELD_T* f = formField(formItemField(g, item));
  return f ? f->colour : 0;
}

void formSetItemColor(int32_t g, int32_t item, int32_t colour) {
  int32_t n = formItemField(g, item);
  FORM_FIELD_T* f = formField(n);
  if (!f) return;
  // Stored before the window is selected, so the new colour stays even if selecting fails; the
  // text is then read and shown again to repaint it.
  f->colour = uint8_t(colour);
  selectWindow(n);
  if (errState.pending) return;
  formReadText();
  formShowText();
}

// Mode 2 replaces all flags, mode 0 clears the given bits, and any other mode sets them. Nothing
// is redrawn.
void formChangeItemFlags(int32_t g, int32_t item, uint32_t bits, int32_t mode) {
  int32_t n = formItemField(g, item);
  selectWindow(n);
  FORM_FIELD_T* f = formField(n);
  if (errState.pending || !f) return;
  if (mode == 2) f->flags = bits;
  else if (mode == 0) f->flags &= ~bits;
  else f->flags |= bits;
}

// With apply 0 this only answers whether the item is centred. Otherwise it stores the choice and
// lays out the present text again.
int32_t formJustifyItem(int32_t g, int32_t item, int32_t apply, int32_t centred) {
  int32_t n = formItemField(g, item);
  FORM_FIELD_T* f = formField(n);
  if (!f) return 0;
  if (apply) {
    f->itemFlags = uint8_t((f->itemFlags & ~1u) | (centred ? 1u : 0u));
    selectWindow(n);
    if (errState.pending) return f->itemFlags & 1;
    formReadText();
    char text[FORM_TEXT_MAX + 1];
    int32_t lead = 0, len = valReg.textLength;
    while (lead < len && valReg.text[lead] == ' ') ++lead;
    len -= lead;
    // Length 10 and a text of 3 give 3 blanks in front. Leading blanks were removed first, so
    // repeated centring does not push the text further right.
    int32_t pad = centred ? (f->length - len) / 2 : 0;
    if (pad < 0) pad = 0;
    std::memset(text, ' ', size_t(pad));
    std::memcpy(text + pad, valReg.text + lead, size_t(len));
    valSetText(text, uint32_t(pad + len));
    formShowText();
  }
  return f->itemFlags & 1;
}

void formItemPosition(int32_t g, int32_t item, int32_t* row, int32_t* column) {
  const FORM_FIELD_T* f = formField(formItemField(g, item));
  if (row) *row = f ? f->row : 0;
  if (column) *column = f ? f->column : 0;
}

// Works out a grid from where the items lie and tells the object its shape.
void formShowItems(OBJECT_T* object) {
  if (!object || object->value == 0) return;
  int32_t g = object->value, count = formGroupItemCount(g);
  int32_t perRow[256] = {0};
  for (int32_t i = 1; i <= count; ++i)
    if (const FORM_FIELD_T* f = formField(formItemField(g, i))) ++perRow[f->row];
  int32_t c = -1, rowsWithItems = 0;
  for (int32_t r = 0; r < 256; ++r) {
    if (!perRow[r]) continue;
    ++rowsWithItems;
    // c is the item count shared by all rows so far. Once two rows differ it becomes 0 and stays
    // 0, because only rows with items get here.
    c = (c < 0 || c == perRow[r]) ? perRow[r] : 0;
  }
  if (c < 0) c = 0;
  int32_t columns, rows;
  if (c > 0) {
    // Three rows of 4 items give 4 columns and 3 rows; rows of 2 and 3 items give one row of 5.
    columns = c;
    rows = count / c;
  } else {
    columns = count;
    rows = 1;
  }
  objSend(object, MSG_ITEM_GRID, rows >= 2 ? c : 0, c >= 2 ? 1 : 0);
  objSend(object, MSG_ITEM_LAYOUT, columns, rows);
}

void formShowItemValue(int32_t g, int32_t item, const char* text, int32_t colour, int32_t force,
                       const uint32_t* itemFlags) {
  // A negative item means the same item, but with an empty text shown as fill characters instead
  // of blank.
  int32_t n = formItemField(g, item < 0 ? -item : item);
  selectWindow(n);
  FORM_FIELD_T* f = formField(n);
  if (errState.pending || !f) return;
  if (itemFlags) f->flags |= *itemFlags & ITEM_FLAG_BITS;
  char shown[FORM_TEXT_MAX + DATE_TEXT_SIZE + 1];
  bool numeric = f->kind != FORM_KIND_TEXT && f->kind != FORM_KIND_DATE;
  if (text && *text) {
    std::strncpy(shown, text, FORM_TEXT_MAX);
    shown[FORM_TEXT_MAX] = 0;
    if (f->kind == FORM_KIND_DATE) {
      // The text may not be a valid date. The error state is put aside for the attempt and
      // restored after it, so a failure leaves the text as given and an earlier error is not lost.
      ERROR_STATE_T aside = errState;
      errState.pending = 0;
      NUMBER_T date;
      dateFromText(text, &date);
      if (!errState.pending) {
        if (f->length < 10) dateToTextShortYear(&date, shown);
        else dateToText(&date, shown);
      }
      errState = aside;
    } else if (numeric) {
      if ((f->flags & FORM_BLANK_WHEN_ZERO) && zeroText(text)) shown[0] = 0;
      else normaliseNumber(text, f, shown);
    }
    valSetText(shown, uint32_t(std::strlen(shown)));
    // Number formatting is left out during editing, so the entry shows the plain digits.
    if (numeric && shown[0] && !formState.editing) {
      prtSetNumberFormat();
      prtFormatNumber();
    }
    // Centring uses the length after formatting, so it must follow the number steps.
    if (f->itemFlags & 1) {
      int32_t len = valReg.textLength, pad = (f->length - len) / 2;
      if (pad > 0) {
        char centred[FORM_TEXT_MAX + 1];
        std::memset(centred, ' ', size_t(pad));
        std::memcpy(centred + pad, valReg.text, size_t(len));
        valSetText(centred, uint32_t(pad + len));
      }
    }
  } else if (item < 0) {
    std::memset(shown, formFill(), f->length);
    valSetText(shown, f->length);
  } else {
    valSetText("", 0);
  }
  int32_t c = colour ? colour : formState.windowColour;
  // With force the colour replaces the window's own; without it only a window still at the default
  // colour takes it. Colour 0 stands for the current window colour.
  if (force) f->colour = uint8_t(c);
  else if (f->colour == FORM_COLOUR_DEFAULT) f->colour = uint8_t(c);
  formShowText();
  if (!formState.editing && numeric && text && *text) {
    // The cells hold the number without thousands separators, right-aligned.
    FORM_WINDOW_T w;
    if (!formCurrentWindow(&w) || !w.cells) return;
    char th = localeFormats.thousandsSeparator, kept[FORM_TEXT_MAX + 1];
    // Collects the number from right to left: in a width of 10, "1,234.50" becomes "1234.50"
    // behind three blanks. Without a thousands separator every character is kept. The cells are
    // changed after the display, and no new display follows.
    int32_t k = w.width, i = w.width;
    while (i > 0 && w.cells[i - 1] == ' ') --i;
    for (; i > 0 && w.cells[i - 1] != ' '; --i)
      if (w.cells[i - 1] != uint8_t(th) || !th) kept[--k] = char(w.cells[i - 1]);
    std::memset(kept, ' ', size_t(k));
    std::memcpy(w.cells, kept, size_t(w.width));
    valSetText(kept, uint32_t(w.width));
  }
}

int32_t formEditItemValue(int32_t g, int32_t item, const char* text, int32_t entryColour, int32_t normalColour) {
  // Makes formShowItemValue leave out number formatting and the rewriting of the cells; it must be
  // reset before the second display, which needs both.
  formState.editing = 1;
  formShowItemValue(g, item, text, entryColour, 1, nullptr);
  formState.editing = 0;
  FORM_FIELD_T* f = formField(vm.currentField);
  if (errState.pending || !f) return vm.keyNumber;
  int32_t type = f->kind == FORM_KIND_DATE ? TYPE_DATE
                 : f->kind == FORM_KIND_REAL_AS_TYPED ? TYPE_REAL
                 : f->kind == FORM_KIND_TEXT ? TYPE_STRING : TYPE_NUMBER;
  (void)type;   // the value stays text: there is no keyboard edit to convert
  formReadText();
  char kept[FORM_TEXT_MAX + 1];
  // Copied with its terminator, because the second display overwrites valReg while it still needs
  // the text.
  std::memcpy(kept, valReg.text, size_t(valReg.textLength) + 1);
  formShowItemValue(g, item, kept, normalColour, 1, nullptr);
  return vm.keyNumber;
}
